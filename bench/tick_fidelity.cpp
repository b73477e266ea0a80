// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the 1 ms tick against its cost floor, in one run:
//  1. floor: a bare timerfd on an absolute 1 ms grid, read in a loop and nothing else;
//  2. the real window at x1000 with a plug-in connected that sends at once: tick count and
//     intervals, ticks made up and dropped, the process's CPU and its ratio to the floor
//     (1 and 2 take turns of 10 s, so both see the same load from the rest of the machine);
//     then the same window with the 100 ms display refresh stopped, to show its share;
//  3. the window with a plug-in whose every send blocks for 30 ms: the clock speed reached,
//     memory at start and end, the longest wait of an event posted from another thread
//     (as input would arrive), and how long a posted click on "Trennen" takes.
//
//   tick_fidelity [seconds] [--slow S] [--refresh-off R] [--16bit]
// seconds: floor and window runs, 60 by default; S: the 30 ms run, 60 by default (0 skips
// it); R: the run without the refresh, 20 by default (0 skips it); --16bit: the 30 ms run
// in 16-bit form (two sends per output). Use QT_QPA_PLATFORM=offscreen without a display.
#include "app/application.h"
#include "app/mainfrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::vector<double> Sorted() const
    {
        std::vector<double> v = values_;
        std::sort(v.begin(), v.end());
        return v;
    }
    void Reserve(size_t n) { values_.reserve(n); }

private:
    Clock::time_point last_;
    std::vector<double> values_;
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
void MeasureFloor(int ms, TFloor& floor)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        std::exit(1);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    itimerspec setting{};
    setting.it_interval.tv_nsec = 1000000;
    setting.it_value = now;
    setting.it_value.tv_nsec += 1000000;
    if (setting.it_value.tv_nsec >= 1000000000) {
        setting.it_value.tv_sec += 1;
        setting.it_value.tv_nsec -= 1000000000;
    }
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    floor.intervals.Begin();
    uint64_t expirations = 0;
    while (expirations < uint64_t(ms)) {
        uint64_t n = 0;
        if (read(fd, &n, sizeof n) == sizeof n) {
            const Clock::time_point at = Clock::now();
            for (uint64_t i = 0; i < n; ++i) floor.intervals.Tick(at);
            expirations += n;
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

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60, slowSeconds = 60, refreshOffSeconds = 20;
    bool slow16bit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--slow" && i + 1 < argc) slowSeconds = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--refresh-off" && i + 1 < argc) refreshOffSeconds = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--16bit") slow16bit = true;
        else seconds = std::max(1, std::atoi(argv[i]));
    }

    // The plug-ins in a plugins folder of a working directory of our own.
    QTemporaryDir workdir;
    QDir(workdir.path()).mkdir(QStringLiteral("plugins"));
    for (const char* name : {"lumivo_bench_quick.so", "lumivo_bench_slow30.so"}) {
        const QString from = QStringLiteral(LUMIVO_BENCH_PLUGIN_DIR "/") + QString::fromUtf8(name);
        if (!QFile::copy(from, workdir.path() + QStringLiteral("/plugins/") + QString::fromUtf8(name))) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
            return 1;
        }
    }
    QDir::setCurrent(workdir.path());

    lumivo::TApplication app(argc, argv);
    Tmainform form;
    form.show();  // lists the plug-ins
    const auto connectTo = [&form](const char* name) {
        form.interface_list_box->setCurrentIndex(
            form.interface_list_box->findText(QString::fromUtf8(name), Qt::MatchContains));
        form.interface_con_btnClick(nullptr);
        if (form.pluginhandle() == nullptr) {
            std::fprintf(stderr, "plug-in \"%s\" did not connect\n", name);
            std::exit(1);
        }
    };
    const auto sendCount = [&form]() -> long {
        using TCount = long (*)();
        auto count = reinterpret_cast<TCount>(dlsym(form.pluginhandle(), "BenchSendCount"));
        return count != nullptr ? count() : -1;
    };
    form.PngBitBtn1Click(nullptr);  // the clock runs at x1000, as in use

    // Every tick, and its time while recording.
    TIntervals windowIntervals;
    windowIntervals.Reserve(size_t(seconds) * 1100 + 1000);
    bool recording = false;
    uint64_t ticks = 0;
    form.timer1->SetOnTimer([&](lumivo::THighResTimer*) {
        ++ticks;
        if (recording) windowIntervals.Tick(Clock::now());
        lumivo::RunHandler([&form] { form.timer1Timer(nullptr); });
    });
    // The refresh handler, timed.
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

    // 1 and 2. The floor and the window with a plug-in that sends at once, in turns of 10 s
    // each, so that both see the same load from whatever else runs on the machine.
    connectTo("Bench sofort");
    RunFor(1000);  // start-up settles
    const int turns = std::max(1, seconds / 10);
    const int turnMs = seconds * 1000 / turns;
    TFloor floor;
    floor.intervals.Reserve(size_t(seconds) * 1100 + 1000);
    double windowMs = 0, windowCpuSeconds = 0;
    uint64_t windowTicks = 0;
    lumivo::THRTickCounts windowCounts;
    long sends = 0;
    for (int turn = 0; turn < turns; ++turn) {
        form.timer1->SetEnabled(false);
        form.timer2->stop();
        MeasureFloor(turnMs, floor);

        const long sendsStart = sendCount();
        form.timer2->start();
        const TSnapshot w0 = snapshot();
        form.timer1->SetEnabled(true);
        windowIntervals.Begin();
        recording = true;
        RunFor(turnMs);
        recording = false;
        const TSnapshot w1 = snapshot();
        sends += sendCount() - sendsStart;
        windowMs += Ms(w1.at - w0.at);
        windowCpuSeconds += w1.cpu - w0.cpu;
        windowTicks += w1.ticks - w0.ticks;
        windowCounts.wakeups += w1.counts.wakeups - w0.counts.wakeups;
        windowCounts.madeUp += w1.counts.madeUp - w0.counts.madeUp;
        windowCounts.dropped += w1.counts.dropped - w0.counts.dropped;
    }
    const double floorCpu = 100.0 * floor.cpu / floor.seconds;
    std::printf("== floor: bare timerfd, absolute 1 ms grid, one blocking read per wake-up (%d turns of %d s)\n",
                turns, turnMs / 1000);
    std::printf("seconds measured      %.1f\n", floor.seconds);
    std::printf("wake-ups              %llu for %llu periods\n", (unsigned long long)floor.reads,
                (unsigned long long)floor.expirations);
    PrintIntervals(floor.intervals, floor.seconds);
    std::printf("CPU                   %.2f%% of one core, %.1f us a wake-up\n", floorCpu,
                1e6 * floor.cpu / double(std::max<uint64_t>(1, floor.reads)));

    const double windowSeconds = windowMs / 1000.0;
    const double windowCpu = 100.0 * windowCpuSeconds / windowSeconds;
    std::printf("== window at x1000, plug-in \"Bench sofort\" connected, 100 ms refresh on (turns between the floor's)\n");
    std::printf("seconds measured      %.1f\n", windowSeconds);
    std::printf("ticks delivered       %llu of %.0f nominal (%.2f%%)\n", (unsigned long long)windowTicks, windowMs,
                100.0 * double(windowTicks) / windowMs);
    std::printf("wake-ups              %llu\n", (unsigned long long)windowCounts.wakeups);
    std::printf("ticks made up         %llu\n", (unsigned long long)windowCounts.madeUp);
    std::printf("ticks dropped         %llu\n", (unsigned long long)windowCounts.dropped);
    PrintIntervals(windowIntervals, windowSeconds);
    std::printf("plug-in sends         %ld (%.1f a second)\n", sends, double(sends) / windowSeconds);
    std::printf("refresh handler       %.1f us a call, %ld calls\n", refreshes ? 1000.0 * refreshMs / double(refreshes) : 0.0,
                refreshes);
    std::printf("CPU                   %.2f%% of one core, %.1f us a wake-up\n", windowCpu,
                1e6 * windowCpuSeconds / double(std::max<uint64_t>(1, windowCounts.wakeups)));
    std::printf("CPU ratio to floor    %.2f (goal <= 1.5); a wake-up's CPU %.2f times the floor's\n",
                windowCpu / floorCpu,
                (windowCpuSeconds / double(std::max<uint64_t>(1, windowCounts.wakeups))) /
                    (floor.cpu / double(std::max<uint64_t>(1, floor.reads))));
    std::fflush(stdout);

    if (refreshOffSeconds > 0) {
        form.timer2->stop();
        const TSnapshot r0 = snapshot();
        RunFor(refreshOffSeconds * 1000);
        const TSnapshot r1 = snapshot();
        form.timer2->start();
        const double offSeconds = Ms(r1.at - r0.at) / 1000.0;
        const double offCpu = 100.0 * (r1.cpu - r0.cpu) / offSeconds;
        std::printf("== the same window, 100 ms refresh stopped\n");
        std::printf("seconds measured      %.1f\n", offSeconds);
        std::printf("ticks delivered       %llu of %.0f nominal\n", (unsigned long long)(r1.ticks - r0.ticks),
                    Ms(r1.at - r0.at));
        std::printf("CPU                   %.2f%% of one core (refresh's share %.2f points)\n", offCpu,
                    windowCpu - offCpu);
        std::printf("CPU ratio to floor    %.2f\n", offCpu / floorCpu);
        std::fflush(stdout);
    }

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
