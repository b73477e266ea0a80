// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the 1 ms tick against its cost floor, in one run, in turns so that every part sees
// the same load from the rest of the machine:
//  1. floor: a bare timerfd on an absolute 1 ms grid, read in a loop and nothing else; then the
//     same waking every 25 ms, as the batched parts sleep between output slots;
//  2. the headless player at x1000 with a plug-in connected that sends at once;
//  3. the window, the same, on the offscreen platform;
//  4. the window on a real X server, when DISPLAY is set.
// Each of 2 to 4 runs in a process of its own (a process has one Qt platform), started anew
// for every turn; it settles for a second, then measures. Printed per part: ticks delivered,
// wake-ups and how late they came (p99, against the floor that sleeps as long), CPU and its
// ratio to the 1 ms floor, with the goals.
// Then, unless --slow 0: the window with a plug-in whose every send blocks for 30 ms: the clock
// speed reached, memory at start and end, the longest wait of an event posted from another
// thread (as input would arrive), and how long a posted click on "Trennen" takes.
//
//   tick_fidelity [seconds] [--slow S] [--16bit] [--remote-clients N]
// seconds: the turns of parts 1 to 4, 60 by default; S: the 30 ms run, 60 by default;
// --16bit: the 30 ms run in 16-bit form (two sends per output); --remote-clients N: the headless
// player serves the remote API on 127.0.0.1:18180 with N clients reading its event stream (run
// it in a network namespace: tests/outputs/netns_run.sh).
#include "app/application.h"
#include "app/mainfrm.h"
#include "app/mqttlink.h"
#include "app/pluginfolderconsent.h"
#include "app/qttimerwatcher.h"
#include "app/remoteserver.h"
#include "plugins/pluginoutput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double RssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The p-th fraction of sorted values.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0.0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// Intervals between ticks, from the times they were raised; a tick made up in a row
// after another counts with the short interval it really had.
class TIntervals {
public:
    void Begin() { last_ = Clock::time_point{}; }
    void Tick(Clock::time_point at)
    {
        if (last_ != Clock::time_point{}) values_.push_back(Ms(at - last_));
        last_ = at;
    }
    // How late a wake-up came after the period it was for, in ms.
    void Late(double ms) { late_.push_back(ms); }
    std::vector<double> Sorted() const
    {
        std::vector<double> v = values_;
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<double> SortedLate() const
    {
        std::vector<double> v = late_;
        std::sort(v.begin(), v.end());
        return v;
    }
    void Reserve(size_t n)
    {
        values_.reserve(n);
        late_.reserve(n);
    }

private:
    Clock::time_point last_;
    std::vector<double> values_;
    std::vector<double> late_;
};

struct TFloor {
    double seconds = 0;
    double cpu = 0;
    uint64_t reads = 0;
    uint64_t expirations = 0;
    TIntervals intervals;
};

// The least any 1 ms tick can cost here: one timerfd, one blocking read per wake-up, for
// ms milliseconds.
uint64_t MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// periodMs: 1 for the 1 ms tick's floor; the batched parts sleep between output slots, and
// a thread woken after a long sleep comes later than one woken every millisecond, so their
// lateness is held against a floor that sleeps as long (SlotFloorMs).
constexpr int SlotFloorMs = 25;

void MeasureFloor(int ms, TFloor& floor, int periodMs = 1)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        std::exit(1);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    itimerspec setting{};
    const long periodNs = long(periodMs) * 1000000;
    setting.it_interval.tv_nsec = periodNs;
    setting.it_value = now;
    setting.it_value.tv_nsec += periodNs;
    if (setting.it_value.tv_nsec >= 1000000000) {
        setting.it_value.tv_sec += 1;
        setting.it_value.tv_nsec -= 1000000000;
    }
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    floor.intervals.Begin();
    uint64_t expirations = 0;
    const uint64_t firstNs = uint64_t(setting.it_value.tv_sec) * 1000000000u + uint64_t(setting.it_value.tv_nsec);
    while (expirations < uint64_t(ms / periodMs)) {
        uint64_t n = 0;
        if (read(fd, &n, sizeof n) == sizeof n) {
            const Clock::time_point at = Clock::now();
            for (uint64_t i = 0; i < n; ++i) floor.intervals.Tick(at);
            expirations += n;
            floor.intervals.Late(double(MonotonicNs() - (firstNs + (expirations - 1) * uint64_t(periodNs))) / 1e6);
            ++floor.reads;
        }
    }
    floor.cpu += CpuSeconds() - cpuStart;
    floor.seconds += Ms(Clock::now() - start) / 1000.0;
    floor.expirations += expirations;
    close(fd);
}

void PrintIntervals(const TIntervals& intervals, double seconds)
{
    const std::vector<double> v = intervals.Sorted();
    std::printf("interval p50          %.3f ms\n", Percentile(v, 0.50));
    std::printf("interval p99          %.3f ms\n", Percentile(v, 0.99));
    std::printf("interval max          %.3f ms\n", v.empty() ? 0.0 : v.back());
    const auto late = std::count_if(v.begin(), v.end(), [](double x) { return x > 1.2; });
    std::printf("intervals over 1.2 ms %ld (%.1f a second)\n", long(late), double(late) / seconds);
}

// Runs the event loop for ms milliseconds.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// An event posted from another thread, as input arrives: it records how long it waited.
const QEvent::Type ProbeType = QEvent::Type(QEvent::registerEventType());

class TProbeEvent : public QEvent {
public:
    TProbeEvent() : QEvent(ProbeType), posted(Clock::now()) {}
    const Clock::time_point posted;
};

class TProbe : public QObject {
public:
    std::vector<double> waitsMs;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != ProbeType) return QObject::event(e);
        waitsMs.push_back(Ms(Clock::now() - static_cast<TProbeEvent*>(e)->posted));
        return true;
    }
};

struct TSnapshot {
    Clock::time_point at;
    double cpu;
    lumivo::THRTickCounts counts;
    uint64_t ticks;
};



double Median(std::vector<double> v);

// One part's figures, as a child prints them on one line.
struct TPart {
    double seconds = 0;
    double cpu = 0;
    uint64_t ticks = 0;
    uint64_t wakeups = 0;
    std::vector<double> p99s;
    double refreshUs = 0;
    int runs = 0;
    bool ok = true;
    bool late = false;  // woken in batches: p99s are how late a wake-up came
};

// Plug-ins in a plugins folder of a working directory of our own.
bool EnterWorkdir(QTemporaryDir& workdir)
{
    QDir(workdir.path()).mkdir(QStringLiteral("plugins"));
    for (const char* name : {"lumivo_bench_quick.so", "lumivo_bench_slow30.so"}) {
        const QString from = QStringLiteral(LUMIVO_BENCH_PLUGIN_DIR "/") + QString::fromUtf8(name);
        if (!QFile::copy(from, workdir.path() + QStringLiteral("/plugins/") + QString::fromUtf8(name))) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
            return false;
        }
    }
    QDir::setCurrent(workdir.path());
    // Settings of its own, where the plug-in folder is already agreed to (the window asks otherwise).
    qputenv("XDG_CONFIG_HOME", (workdir.path() + QStringLiteral("/config")).toLocal8Bit());
    return true;
}

long SendCount(lumivo::TPluginHost& host)
{
    using TCount = long (*)();
    auto count = reinterpret_cast<TCount>(dlsym(host.Library().Handle(), "BenchSendCount"));
    return count != nullptr ? count() : -1;
}

void ConnectOrExit(lumivo::TPlayer& player, const char* name)
{
    try {
        player.Connect(name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plug-in \"%s\" did not connect: %s\n", name, e.what());
        std::exit(1);
    }
}

// Measures ms of ticks after a second to settle, and prints the part's line.
// Ticks in batches, as Lumivo takes them: woken when player says a slot or a poll is due,
// counted into ticks, each batch handed to take. While recording, each wake-up's lateness
// after the period it was asked for goes to intervals; a batch shorter than the one asked for
// was raised early, for an event, and is no wake-up.
void TakeBatches(lumivo::THighResTimer& timer, const lumivo::TPlayer& player, uint64_t& ticks, TIntervals& intervals,
                 const bool& recording, std::function<void(uint32_t)> take)
{
    struct TAsked {
        uint32_t periods = 1;
        uint64_t dueNs = 0;
    };
    const auto asked = std::make_shared<TAsked>();
    timer.SetOnTicks(
        [&ticks, &intervals, &recording, asked, take = std::move(take)](lumivo::THighResTimer*, uint32_t n) {
            ticks += n;
            if (recording && n >= asked->periods) intervals.Late(double(MonotonicNs() - asked->dueNs) / 1e6);
            take(n);
        },
        [&timer, &player, asked] {
            asked->periods = player.TicksUntilDue(timer.CatchUpLimit());
            asked->dueNs = timer.LastPeriodNs() + asked->periods * 1000000u;
            return asked->periods;
        });
}

// late: the part wakes in batches; its p99 is how late a wake-up came, not the interval.
void MeasureTicks(int ms, lumivo::THighResTimer& timer, uint64_t& ticks, TIntervals& intervals, bool& recording,
                  const std::function<double()>& refreshUs, bool late = false)
{
    RunFor(1000);
    const TSnapshot s0{Clock::now(), CpuSeconds(), timer.TickCounts(), ticks};
    intervals.Begin();
    recording = true;
    RunFor(ms);
    recording = false;
    const TSnapshot s1{Clock::now(), CpuSeconds(), timer.TickCounts(), ticks};
    const std::vector<double> v = late ? intervals.SortedLate() : intervals.Sorted();
    std::printf("PART %.6f %.6f %llu %llu %.6f %.3f %d\n", Ms(s1.at - s0.at) / 1000.0, s1.cpu - s0.cpu,
                (unsigned long long)(s1.ticks - s0.ticks), (unsigned long long)(s1.counts.wakeups - s0.counts.wakeups),
                Percentile(v, 0.99), refreshUs(), late ? 1 : 0);
}

// N clients on the remote event stream, each on a thread of its own, until done; counts the
// state events received.
class TEventClients {
public:
    TEventClients(int n, quint16 port)
    {
        for (int i = 0; i < n; ++i) threads_.emplace_back([this, port] { Read(port); });
    }
    ~TEventClients()
    {
        done_ = true;
        for (std::thread& t : threads_) t.join();
    }
    uint64_t Events() const { return events_; }

private:
    void Read(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval timeout{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            std::fprintf(stderr, "remote client: connect: %s\n", std::strerror(errno));
            ::close(fd);
            return;
        }
        const char request[] = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 1234\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, 0) < 0) std::fprintf(stderr, "remote client: send: %s\n", std::strerror(errno));
        char buffer[8192];
        while (!done_) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) break;
            for (ssize_t i = 0; i + 12 <= n; ++i)
                if (std::memcmp(buffer + i, "event: state", 12) == 0) ++events_;
        }
        ::close(fd);
    }
    std::vector<std::thread> threads_;
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> events_{0};
};

int RunHeadlessPart(int argc, char** argv, int ms, int remoteClients)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumivo::TPlayerRig rig;
    rig.output.Scan({QDir::currentPath().toStdString() + "/plugins/"});
    ConnectOrExit(rig.player, "Bench sofort");
    rig.player.Start();
    // With a broker named, the player is on MQTT too (the flood run).
    std::unique_ptr<lumivo::TMqttLink> mqtt;
    if (const char* broker = std::getenv("LUMIVO_BENCH_MQTT_PORT")) {
        lumivo::TMqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = static_cast<quint16>(std::atoi(broker));
        mqtt = std::make_unique<lumivo::TMqttLink>(rig.player, settings);
    }
    const double rssStart = RssMb();
    lumivo::THighResTimer timer(QtHRWatcherFactory());
    TIntervals intervals;
    intervals.Reserve(size_t(ms) + 2000);
    bool recording = false;
    uint64_t ticks = 0;
    // As lumivo --headless runs: ticks in batches, woken when a slot or a poll is due.
    TakeBatches(timer, rig.player, ticks, intervals, recording, [&](uint32_t n) {
        try {
            rig.player.Tick(n);
        } catch (const std::exception&) {
        }
    });
    const TTickCatchUp catchup(timer);
    timer.SetInterval(1);
    timer.SetAccuracy(0);
    StartHRTimer(timer);
    std::unique_ptr<lumivo::TRemoteServer> remote;
    std::unique_ptr<TEventClients> clients;
    if (remoteClients > 0) {
        remote = std::make_unique<lumivo::TRemoteServer>(rig.player, QStringLiteral("127.0.0.1"), 18180, "1234", "bench");
        if (!remote->Listening()) {
            std::fprintf(stderr, "remote: %s\n", remote->Error().toLocal8Bit().constData());
            return 1;
        }
        clients = std::make_unique<TEventClients>(remoteClients, 18180);
    }
    MeasureTicks(ms, timer, ticks, intervals, recording, [] { return 0.0; }, true);
    std::printf("RSS %.2f %.2f\n", rssStart, RssMb());
    if (clients)
        std::fprintf(stderr, "remote: %d clients received %llu state events in %.1f s\n", remoteClients,
                     (unsigned long long)clients->Events(), ms / 1000.0 + 1.0);
    clients.reset();
    remote.reset();
    timer.SetEnabled(false);
    mqtt.reset();
    rig.player.ReleaseOutput();
    return 0;
}

int RunWindowPart(int argc, char** argv, int ms, int slowSeconds, bool slow16bit)
{
    lumivo::TApplication app(argc, argv);
    lumivo::RememberPluginFolderAnswer(QDir::currentPath().toStdString() + "/plugins/", true);
    lumivo::TPlayerRig rig;
    Tmainform form(rig);
    form.show();  // lists the plug-ins
    lumivo::TPlayer& player = rig.player;
    const auto sendCount = [&rig] { return SendCount(rig.host); };
    const auto connectTo = [&](const char* name) {
        form.interface_list_box->setCurrentIndex(form.interface_list_box->findText(QString::fromUtf8(name)));
        ConnectOrExit(player, name);
    };
    connectTo("Bench sofort");
    player.Start();  // the clock runs at x1000, as in use

    TIntervals intervals;
    intervals.Reserve(size_t(ms) + 2000);
    bool recording = false;
    uint64_t ticks = 0;
    // The window's own batches, counted and timed on the way.
    TakeBatches(*form.timer1, player, ticks, intervals, recording, [&](uint32_t n) {
        form.timer1periods = n;
        form.timer1Timer(nullptr);
    });
    double refreshMs = 0;
    long refreshes = 0;
    form.timer2->disconnect(&form);
    QObject::connect(form.timer2, &QTimer::timeout, &form, [&] {
        const Clock::time_point t = Clock::now();
        form.timer2Timer(form.timer2);
        if (recording) {
            refreshMs += Ms(Clock::now() - t);
            ++refreshes;
        }
    });
    const auto snapshot = [&] { return TSnapshot{Clock::now(), CpuSeconds(), form.timer1->TickCounts(), ticks}; };
    if (ms > 0)
        MeasureTicks(
            ms, *form.timer1, ticks, intervals, recording,
            [&] { return refreshes ? 1000.0 * refreshMs / double(refreshes) : 0.0; }, true);

    if (slowSeconds > 0) {
        // 3. A plug-in whose every send blocks for 30 ms.
        form.interface_discon_btnClick(nullptr);
        form.use16bitcheckbox->setChecked(slow16bit);
        connectTo("Bench 30 ms");
        TProbe probe;
        const double rssStart = RssMb();
        const long slowSendsStart = sendCount();
        const TSnapshot s0 = snapshot();
        double rssMax = rssStart;
        QTimer rssSampler;
        QObject::connect(&rssSampler, &QTimer::timeout, [&] { rssMax = std::max(rssMax, RssMb()); });
        rssSampler.start(1000);

        std::atomic<bool> stop{false};
        double posterLateMs = 0;  // how late the poster woke: stalls of the machine, not of the loop
        std::thread poster([&] {
            // Every 50 ms, on a grid of its own, as clicks and keys would come.
            Clock::time_point next = Clock::now();
            while (!stop.load()) {
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
                posterLateMs = std::max(posterLateMs, Ms(Clock::now() - next));
                QCoreApplication::postEvent(&probe, new TProbeEvent);
            }
        });
        RunFor(slowSeconds * 1000);
        stop = true;
        poster.join();
        rssSampler.stop();
        const TSnapshot s1 = snapshot();
        const long slowSends = sendCount() - slowSendsStart;
        const double rssEnd = RssMb();

        // "Trennen", clicked through the event queue while the ticks run on.
        Clock::time_point clickPosted, clickHandled;
        QEventLoop waitForClick;
        QObject::connect(form.interface_discon_btn, &QPushButton::clicked, &waitForClick, [&] {
            clickHandled = Clock::now();
            waitForClick.quit();
        });
        std::thread clicker([&] {
            clickPosted = Clock::now();
            QMetaObject::invokeMethod(form.interface_discon_btn, "click", Qt::QueuedConnection);
        });
        QTimer::singleShot(10000, &waitForClick, &QEventLoop::quit);
        waitForClick.exec();
        clicker.join();
        const bool disconnected = form.pluginhandle() == nullptr;

        std::vector<double> waits = probe.waitsMs;
        std::sort(waits.begin(), waits.end());
        const double slowMs = Ms(s1.at - s0.at);
        std::printf("== window at x1000, plug-in \"Bench 30 ms\" connected (every send blocks 30 ms), %s form\n",
                    slow16bit ? "16-bit" : "8-bit");
        std::printf("seconds measured      %.1f\n", slowMs / 1000.0);
        std::printf("clock speed reached   %.1f%% (%llu ticks in %.0f ms)\n", 100.0 * double(s1.ticks - s0.ticks) / slowMs,
                    (unsigned long long)(s1.ticks - s0.ticks), slowMs);
        std::printf("wake-ups              %llu\n", (unsigned long long)(s1.counts.wakeups - s0.counts.wakeups));
        std::printf("ticks made up         %llu\n", (unsigned long long)(s1.counts.madeUp - s0.counts.madeUp));
        std::printf("ticks dropped         %llu\n", (unsigned long long)(s1.counts.dropped - s0.counts.dropped));
        std::printf("plug-in sends         %ld (%.1f a second)\n", slowSends, 1000.0 * double(slowSends) / slowMs);
        std::printf("RSS start / end / max %.1f / %.1f / %.1f MB (growth %.2f MB, goal < 1)\n", rssStart, rssEnd,
                    rssMax, rssEnd - rssStart);
        std::printf("posted events         %zu, wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal <= 250)\n",
                    waits.size(), Percentile(waits, 0.50), Percentile(waits, 0.99), waits.empty() ? 0.0 : waits.back());
        std::printf("poster thread woke    up to %.1f ms late (the machine's own stalls)\n", posterLateMs);
        if (clickHandled != Clock::time_point{})
            std::printf("Trennen handled after %.1f ms, %s (goal <= 250)\n", Ms(clickHandled - clickPosted),
                        disconnected ? "disconnected" : "STILL CONNECTED");
        else
            std::printf("Trennen not handled within 10 s\n");
        std::printf("CPU                   %.2f%% of one core\n", 100.0 * (s1.cpu - s0.cpu) / (slowMs / 1000.0));
        std::fflush(stdout);
        }
    form.FormClose(&form);
    return 0;
}

TPart& Add(TPart& part, const char* line)
{
    double seconds = 0, cpu = 0, p99 = 0, refresh = 0;
    unsigned long long ticks = 0, wakeups = 0;
    int late = 0;
    if (std::sscanf(line, "PART %lf %lf %llu %llu %lf %lf %d", &seconds, &cpu, &ticks, &wakeups, &p99, &refresh,
                    &late) != 7) {
        part.ok = false;
        return part;
    }
    part.seconds += seconds;
    part.cpu += cpu;
    part.ticks += ticks;
    part.wakeups += wakeups;
    part.p99s.push_back(p99);
    part.late = late != 0;
    part.refreshUs += refresh;
    ++part.runs;
    return part;
}

// Runs this program for one part in a child with env set, and adds its figures.
std::string childOptions;  // passed on to every part (--remote-clients)

void RunChild(const char* self, const std::string& env, const char* part, int ms, TPart& into)
{
    const std::string command =
        env + " '" + self + "' --part " + part + " --ms " + std::to_string(ms) + " --slow 0" + childOptions;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        into.ok = false;
        return;
    }
    char line[512];
    bool seen = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, "PART ", 5) == 0) {
            Add(into, line);
            seen = true;
        }
    }
    if (pclose(pipe) != 0 || !seen) into.ok = false;
}

// The headless player on Debian's mosquitto while a client publishes BASE/cmd/time 1,000 times
// a second: floor and player in turns as above, with the player's memory at start and end of
// each turn. Run it where only loopback is reachable (tests/outputs/netns_run.sh).
int RunMqttFlood(const char* self, int seconds)
{
    constexpr int Port = 18830;
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/mosquitto.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray("listener ") + QByteArray::number(Port) +
               " 127.0.0.1\npersistence false\nallow_anonymous true\nlog_type none\n" +
               (getuid() == 0 ? "user root\n" : ""));
    file.close();
    const pid_t broker = fork();
    if (broker == 0) {
        execlp("mosquitto", "mosquitto", "-c", config.toLocal8Bit().constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mosquitto_lib_init();
    mosquitto* flood = mosquitto_new(nullptr, true, nullptr);
    if (mosquitto_connect(flood, "127.0.0.1", Port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "no broker on 127.0.0.1:%d (run inside tests/outputs/netns_run.sh)\n", Port);
        kill(broker, SIGTERM);
        return 1;
    }
    mosquitto_loop_start(flood);
    std::atomic<bool> stop{false};
    std::atomic<long> published{0};
    std::thread publisher([&] {
        Clock::time_point next = Clock::now();
        long n = 0;
        while (!stop.load()) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            char time[8];
            std::snprintf(time, sizeof time, "%02ld:%02ld", (n / 60) % 24, n % 60);
            if (mosquitto_publish(flood, nullptr, "lumivo/cmd/time", static_cast<int>(std::strlen(time)), time, 0,
                                  false) == MOSQ_ERR_SUCCESS)
                ++published;
            ++n;
        }
    });
    const int turns = std::max(1, seconds / 10);
    const int turnMs = seconds * 1000 / turns;
    TFloor floor;
    TPart player;
    double rssStart = 0, rssEnd = 0, rssGrowth = 0;
    const Clock::time_point begin = Clock::now();
    for (int turn = 0; turn < turns; ++turn) {
        MeasureFloor(turnMs, floor);
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LUMIVO_BENCH_MQTT_PORT=" +
                                    std::to_string(Port) + " '" + self + "' --part headless --ms " +
                                    std::to_string(turnMs) + " --slow 0";
        FILE* pipe = popen(command.c_str(), "r");
        char line[512];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
            double a = 0, b = 0;
            if (std::strncmp(line, "PART ", 5) == 0) Add(player, line);
            else if (std::sscanf(line, "RSS %lf %lf", &a, &b) == 2) {
                rssStart = a;
                rssEnd = b;
                rssGrowth = std::max(rssGrowth, b - a);
            }
        }
        if (pipe == nullptr || pclose(pipe) != 0) player.ok = false;
    }
    const double floodSeconds = Ms(Clock::now() - begin) / 1000.0;
    stop = true;
    publisher.join();
    mosquitto_disconnect(flood);
    mosquitto_loop_stop(flood, false);
    mosquitto_destroy(flood);
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
    const double floorCpu = 100.0 * floor.cpu / floor.seconds;
    std::printf("== headless player on MQTT while BASE/cmd/time is published %.0f times a second\n",
                double(published.load()) / floodSeconds);
    if (!player.ok || player.runs == 0) {
        std::printf("FAILED: a run did not report\n");
        return 1;
    }
    const double share = 100.0 * double(player.ticks) / (player.seconds * 1000.0);
    const double cpu = 100.0 * player.cpu / player.seconds;
    std::printf("ticks delivered       %llu of %.0f nominal (%.2f%%, goal >= 99.9)\n",
                (unsigned long long)player.ticks, player.seconds * 1000.0, share);
    std::printf("interval p99          %.3f ms (floor %.3f)\n", Median(player.p99s),
                Percentile(floor.intervals.Sorted(), 0.99));
    std::printf("CPU                   %.2f%% of one core (floor %.2f%%)\n", cpu, floorCpu);
    std::printf("RSS                   %.1f MB after connecting, %.1f MB after the last turn; largest growth "
                "in a turn %.2f MB\n", rssStart, rssEnd, rssGrowth);
    return share >= 99.9 ? 0 : 1;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60, slowSeconds = 60, ms = 0, remoteClients = 0;
    bool slow16bit = false, mqttFlood = false;
    std::string part;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--slow" && i + 1 < argc) slowSeconds = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--part" && i + 1 < argc) part = argv[++i];
        else if (arg == "--ms" && i + 1 < argc) ms = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--16bit") slow16bit = true;
        else if (arg == "--mqtt-flood") mqttFlood = true;
        else if (arg == "--remote-clients" && i + 1 < argc) remoteClients = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--refresh-off" && i + 1 < argc) ++i;  // the refresh repaints only what changed now
        else seconds = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir workdir;
    if (mqttFlood) return RunMqttFlood(argv[0], seconds);
    if (part == "headless") return EnterWorkdir(workdir) ? RunHeadlessPart(argc, argv, ms, remoteClients) : 1;
    if (part == "window") return EnterWorkdir(workdir) ? RunWindowPart(argc, argv, ms, slowSeconds, slow16bit) : 1;

    if (remoteClients > 0) childOptions = " --remote-clients " + std::to_string(remoteClients);
    const bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
    const int turns = std::max(1, seconds / 10);
    const int turnMs = seconds * 1000 / turns;
    TFloor floor, slotFloor;
    floor.intervals.Reserve(size_t(seconds) * 1100 + 1000);
    TPart headless, offscreen, onx;
    for (int turn = 0; turn < turns; ++turn) {
        MeasureFloor(turnMs, floor);
        MeasureFloor(turnMs, slotFloor, SlotFloorMs);
        RunChild(argv[0], "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "headless", turnMs, headless);
        RunChild(argv[0], "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen", "window", turnMs, offscreen);
        if (x11) RunChild(argv[0], "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb", "window", turnMs, onx);
    }
    const double floorCpu = 100.0 * floor.cpu / floor.seconds;
    const std::vector<double> fv = floor.intervals.Sorted();
    const double floorP99 = Percentile(fv, 0.99);
    const double floorLateP99 = Percentile(slotFloor.intervals.SortedLate(), 0.99);
    std::printf("== floor: bare timerfd, absolute 1 ms grid, one blocking read per wake-up (%d turns of %d s)\n",
                turns, turnMs / 1000);
    std::printf("seconds measured      %.1f\n", floor.seconds);
    std::printf("wake-ups              %llu for %llu periods\n", (unsigned long long)floor.reads,
                (unsigned long long)floor.expirations);
    PrintIntervals(floor.intervals, floor.seconds);
    std::printf("wake-up late p99      %.3f ms after its period; %.3f ms when it wakes every %d ms\n",
                Percentile(floor.intervals.SortedLate(), 0.99), floorLateP99, SlotFloorMs);
    std::printf("CPU                   %.2f%% of one core, %.1f us a wake-up\n", floorCpu,
                1e6 * floor.cpu / double(std::max<uint64_t>(1, floor.reads)));

    bool met = true;
    const auto print = [&](const char* title, const TPart& p, double cpuGoal) {
        std::printf("== %s at x1000, plug-in \"Bench sofort\" connected (turns between the floor's)\n", title);
        if (!p.ok || p.runs == 0) {
            std::printf("FAILED: a run did not report\n");
            met = false;
            return;
        }
        const double cpu = 100.0 * p.cpu / p.seconds;
        const double share = 100.0 * double(p.ticks) / (p.seconds * 1000.0);
        const double p99 = Median(p.p99s);
        std::printf("seconds measured      %.1f in %d runs\n", p.seconds, p.runs);
        std::printf("ticks delivered       %llu of %.0f nominal (%.2f%%, goal >= 99.9)\n", (unsigned long long)p.ticks,
                    p.seconds * 1000.0, share);
        const double floorp99 = p.late ? floorLateP99 : floorP99;
        if (p.late)
            std::printf("wake-ups              %.0f a second, each %.3f ms late at p99 (floor waking every 25 ms %.3f; goal within 0.25)\n",
                        double(p.wakeups) / p.seconds, p99, floorp99);
        else
            std::printf("interval p99          %.3f ms (floor %.3f; goal within 0.25)\n", p99, floorp99);
        if (p.refreshUs > 0) std::printf("refresh handler       %.1f us a call\n", p.refreshUs / p.runs);
        std::printf("CPU                   %.2f%% of one core, ratio to floor %.2f (goal <= %.1f)\n", cpu,
                    cpu / floorCpu, cpuGoal);
        met = met && share >= 99.9 && p99 - floorp99 <= 0.25 && cpu / floorCpu <= cpuGoal;
    };
    const std::string headlessTitle =
        remoteClients > 0 ? "headless player, " + std::to_string(remoteClients) + " clients on the remote event stream"
                          : std::string("headless player");
    print(headlessTitle.c_str(), headless, 1.2);
    print("window, offscreen", offscreen, 1.5);
    if (x11) print("window on X", onx, 1.5);
    else std::printf("== window on X: not measured (DISPLAY is not set)\n");
    std::printf("goals %s\n", met ? "met" : "NOT met");
    std::fflush(stdout);

    if (slowSeconds > 0) {
        TPart none;
        const std::string command = std::string("env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen '") + argv[0] +
                                    "' --part window --ms 0 --slow " + std::to_string(slowSeconds) +
                                    (slow16bit ? " --16bit" : "");
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0) return 1;
    }
    return 0;
}
