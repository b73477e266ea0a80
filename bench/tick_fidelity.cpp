// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the real program's 1 ms tick against its cost floor, from outside, in one run, in
// turns so that every part sees the same load from the rest of the machine:
//  1. floor: a bare timerfd on an absolute 1 ms grid, read in a loop and nothing else; then the
//     same waking every 25 ms, as the program sleeps between output slots;
//  2. lumivo --headless at x1000 with the plug-in "Bench sofort" connected;
//  3. the window, the same, on the offscreen platform;
//  4. the window on a real X server, when DISPLAY is set.
// Each of 2 to 4 is the installed-layout program (LUMIVO_PROGRAM) started anew for every turn,
// with the built-in day: three channels, so every output slot sends exactly one value, every 74
// channel steps of three a tick. The plug-in notes the time of each send (sendplugin.c); from
// these come the ticks delivered and how late each slot's wake-up came. CPU is the child's
// time on a CPU, from /proc. After a settling second, it measures.
// Then, unless --slow 0: the window with "Bench 30 ms", whose every send blocks for 30 ms: the
// clock speed reached, memory at start and end, and how long a command from the remote API
// waits (as input would).
//
//   tick_fidelity [seconds] [--slow S] [--16bit] [--remote-clients N]
//   tick_fidelity --mqtt-flood [seconds]
// seconds: the turns of parts 1 to 4, 60 by default; S: the 30 ms run, 60 by default;
// --16bit: the 30 ms run in 16-bit form (two sends per slot); --remote-clients N: the headless
// program serves the remote API on 127.0.0.1:18180 with N clients reading its event stream.
// Whatever opens a socket (the 30 ms run, --remote-clients, --mqtt-flood) runs only inside a
// network namespace of its own: tests/outputs/netns_run.sh.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One output slot every SlotSteps channel steps; a tick counts StepsPerTick of them (three
// channels). These are the program's own, for the built-in day.
constexpr int SlotSteps = 74;
constexpr int StepsPerTick = 3;
constexpr int SlotFloorMs = 25;  // the floor that sleeps as long as the program between slots
constexpr uint16_t RemotePort = 18180;
constexpr uint16_t MqttPort = 18830;
constexpr const char* RemotePin = "1234";

// This thread's CPU time: the floor's, without the MQTT publisher or the remote clients beside it.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

uint64_t MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The p-th fraction of sorted values.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0.0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

std::vector<double> Sorted(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

double Median(const std::vector<double>& v) { return v.empty() ? 0.0 : Sorted(v)[v.size() / 2]; }

// Lateness measured from the earliest: the grid's phase is not known from outside, so every
// part, the floor too, counts from its own earliest wake-up.
std::vector<double> FromEarliest(std::vector<double> late)
{
    if (late.empty()) return late;
    const double earliest = *std::min_element(late.begin(), late.end());
    for (double& x : late) x -= earliest;
    return Sorted(std::move(late));
}

struct TFloor {
    double seconds = 0;
    double cpu = 0;
    uint64_t reads = 0;
    uint64_t expirations = 0;
    std::vector<double> intervals;  // between wake-ups, one per period (a catch-up counts short)
    std::vector<double> late;       // how late each wake-up came after its period
};

// The least any tick can cost here: one timerfd, one blocking read per wake-up, for ms
// milliseconds, on a grid of periodMs.
void MeasureFloor(int ms, TFloor& floor, int periodMs = 1)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        std::exit(1);
    }
    const uint64_t periodNs = uint64_t(periodMs) * 1000000u;
    const uint64_t firstNs = MonotonicNs() + periodNs;
    itimerspec setting{};
    setting.it_interval.tv_nsec = long(periodNs);
    setting.it_value.tv_sec = time_t(firstNs / 1000000000u);
    setting.it_value.tv_nsec = long(firstNs % 1000000000u);
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    uint64_t expirations = 0, lastNs = 0;
    while (expirations < uint64_t(ms / periodMs)) {
        uint64_t n = 0;
        if (read(fd, &n, sizeof n) != sizeof n) continue;
        const uint64_t now = MonotonicNs();
        for (uint64_t i = 0; i < n; ++i) {
            if (lastNs != 0) floor.intervals.push_back(double(now - lastNs) / 1e6);
            lastNs = now;
        }
        expirations += n;
        floor.late.push_back(double(now - (firstNs + (expirations - 1) * periodNs)) / 1e6);
        ++floor.reads;
    }
    floor.cpu += ThreadCpuSeconds() - cpuStart;
    floor.seconds += Ms(Clock::now() - start) / 1000.0;
    floor.expirations += expirations;
    close(fd);
}

// ---- the program, as a child --------------------------------------------------------------

// A working folder of its own: the bench plug-ins in the user's plug-in folder (which the
// program searches without asking), empty settings, a trace file and the program's log.
class TWorkdir {
public:
    TWorkdir()
    {
        char name[] = "/tmp/lumivo-tick-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        root_ = name;
        const fs::path plugins = root_ / "data/lumivo/plugins";
        fs::create_directories(plugins);
        fs::create_directories(root_ / "config");
        for (const char* file : {"lumivo_bench_quick.so", "lumivo_bench_slow30.so"})
            fs::copy_file(fs::path(LUMIVO_BENCH_PLUGIN_DIR) / file, plugins / file);
    }
    ~TWorkdir()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }
    fs::path Trace() const { return root_ / "trace"; }
    fs::path Log() const { return root_ / "lumivo.log"; }

private:
    fs::path root_;
};

// How a part runs the program: the environment (NAME=VALUE to set, NAME alone to unset) and
// the arguments after the program's name.
struct TLaunch {
    std::vector<std::string> env;
    std::vector<std::string> args;
};

const std::vector<std::string> NoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TLaunch Headless(std::vector<std::string> more = {})
{
    TLaunch l{NoDisplay, {"--headless", "--connect", "Bench sofort", "--start", "--speed", "1000"}};
    l.args.insert(l.args.end(), more.begin(), more.end());
    return l;
}

TLaunch Window(const char* platform, const char* plugin = "Bench sofort")
{
    return {{"WAYLAND_DISPLAY", std::string("QT_QPA_PLATFORM=") + platform},
            {"--connect", plugin, "--start", "--speed", "1000"}};
}

class TProgram {
public:
    TProgram(const TWorkdir& dir, const TLaunch& launch)
    {
        pid_ = fork();
        if (pid_ != 0) return;
        if (chdir(dir.Root().c_str()) != 0) _exit(126);
        for (const std::string& e : launch.env) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        setenv("HOME", dir.Root().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.Root() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.Root() / "config").c_str(), 1);
        setenv("LUMIVO_BENCH_TRACE", dir.Trace().c_str(), 1);
        const int log = open(dir.Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> argv{const_cast<char*>(LUMIVO_PROGRAM)};
        for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMIVO_PROGRAM, argv.data());
        _exit(127);
    }
    ~TProgram() { Stop(); }

    pid_t Pid() const { return pid_; }

    // Time on a CPU of every thread the program has, in seconds.
    double CpuSeconds() const
    {
        double total = 0;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
            std::ifstream in(task.path() / "schedstat");
            uint64_t ns = 0;
            if (in >> ns) total += double(ns) / 1e9;
        }
        return total;
    }

    double RssMb() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/statm");
        long pages = 0, resident = 0;
        in >> pages >> resident;
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }

    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // SIGTERM ends the program in order; true when it did so within 10 s with status 0.
    bool Stop()
    {
        if (pid_ <= 0) return stoppedCleanly_;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                stoppedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                pid_ = -1;
                return stoppedCleanly_;
            }
            if (done < 0) break;
            SleepMs(10);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
    bool stoppedCleanly_ = false;
};

std::vector<uint64_t> ReadTrace(const fs::path& path)
{
    std::vector<uint64_t> times;
    std::ifstream in(path, std::ios::binary);
    uint64_t ns = 0;
    while (in.read(reinterpret_cast<char*>(&ns), sizeof ns)) times.push_back(ns);
    return times;
}

// Waits until the plug-in has seen n sends; false after timeoutMs or when the program ended.
bool WaitForSends(const TWorkdir& dir, const TProgram& program, size_t n, int timeoutMs = 20000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        std::error_code error;
        if (fs::file_size(dir.Trace(), error) >= n * sizeof(uint64_t)) return true;
        if (!program.Alive()) return false;
        SleepMs(50);
    }
    return false;
}

std::vector<uint64_t> Between(const std::vector<uint64_t>& times, uint64_t from, uint64_t to)
{
    std::vector<uint64_t> in;
    for (uint64_t t : times)
        if (t >= from && t <= to) in.push_back(t);
    return in;
}

// The ticks between the first and the last of consecutive slots, and how late each slot came.
// A slot falls on the tick where its 74th channel step is counted; the phase of that pattern
// is not known from outside, so it is the one of the 74 that the times fit best.
struct TSlots {
    bool ok = false;
    uint64_t ticks = 0;
    double ms = 0;  // from the first slot to the last
    std::vector<double> late;
};

TSlots FitSlots(const std::vector<uint64_t>& times)
{
    TSlots best;
    if (times.size() < 3) return best;
    double bestSpread = 0;
    for (int phase = 0; phase < SlotSteps; ++phase) {
        const auto tick = [phase](size_t j) {
            return (uint64_t(phase) + SlotSteps * j) / StepsPerTick - uint64_t(phase) / StepsPerTick;
        };
        std::vector<double> late;
        late.reserve(times.size());
        for (size_t j = 0; j < times.size(); ++j)
            late.push_back(double(times[j] - times[0]) / 1e6 - double(tick(j)));
        const auto [lo, hi] = std::minmax_element(late.begin(), late.end());
        if (!best.ok || *hi - *lo < bestSpread) {
            best.ok = true;
            bestSpread = *hi - *lo;
            best.ticks = tick(times.size() - 1);
            best.late = std::move(late);
        }
    }
    best.ms = double(times.back() - times.front()) / 1e6;
    best.late = FromEarliest(std::move(best.late));
    return best;
}

// One part's figures over its runs.
struct TPart {
    double seconds = 0;  // from the first slot to the last, summed
    double cpuSeconds = 0;
    double cpuWall = 0;  // the wall time the CPU was read over
    uint64_t ticks = 0;
    std::vector<double> p99s;
    uint64_t slotsOver1Ms = 0;  // slots more than 1 ms late
    double cpuMax = 0;          // the highest share of one core in a turn
    double rssEnd = 0;          // MB at the end of the last turn
    double rssGrowth = 0;       // the largest growth in a turn, MB
    int runs = 0;
    bool ok = true;
    std::string failure;

    double TickShare() const { return 100.0 * double(ticks) / (seconds * 1000.0); }  // % of nominal
    double CpuShare() const { return 100.0 * cpuSeconds / cpuWall; }                  // % of one core
    // Prints why the part has no figures; false when it has them.
    bool PrintedFailure() const
    {
        if (ok && runs > 0) return false;
        std::printf("FAILED: %s\n", failure.empty() ? "no run reported" : failure.c_str());
        return true;
    }
};

// A connection to the remote API on 127.0.0.1, reads timing out after timeout; -1 when refused.
int ConnectRemote(timeval timeout)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(RemotePort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// N clients on the remote event stream, each on a thread of its own, until destroyed; counts the
// state events received.
class TEventClients {
public:
    explicit TEventClients(int n)
    {
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Read(); });
    }
    ~TEventClients()
    {
        done_ = true;
        for (std::thread& t : threads_) t.join();
    }
    uint64_t Events() const { return events_; }

private:
    void Read()
    {
        const int fd = ConnectRemote({0, 200000});
        if (fd < 0) {
            std::fprintf(stderr, "remote client: connect: %s\n", std::strerror(errno));
            return;
        }
        const std::string request = std::string("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ") +
                                    RemotePin + "\r\n\r\n";
        if (::send(fd, request.data(), request.size(), 0) < 0)
            std::fprintf(stderr, "remote client: send: %s\n", std::strerror(errno));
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

// One request to the remote API on its own connection; the milliseconds until the whole
// answer came, or nothing when it was no 200.
std::optional<double> RemoteRoundTrip(const std::string& method, const std::string& path, const std::string& body)
{
    const Clock::time_point start = Clock::now();
    const int fd = ConnectRemote({5, 0});
    if (fd < 0) return std::nullopt;
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                "Authorization: Bearer " + RemotePin + "\r\nContent-Type: application/json\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string answer;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
    }
    ::close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) return std::nullopt;
    return Ms(Clock::now() - start);
}

// Runs the program for one turn: it settles (the plug-in has sent for a second, then one more
// second), then ms are measured.
void RunTurn(const TLaunch& launch, int ms, TPart& into, int remoteClients = 0)
{
    const TWorkdir dir;
    TProgram program(dir, launch);
    const auto fail = [&](const std::string& why) {
        into.ok = false;
        std::ifstream log(dir.Log());
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (into.failure.empty()) into.failure = why + (text.empty() ? "" : "; the program wrote:\n" + text);
    };
    if (!WaitForSends(dir, program, 40)) return fail("the plug-in saw no sends");
    std::optional<TEventClients> clients;
    if (remoteClients > 0) {
        // The remote API may start listening after the first sends.
        for (int waited = 0; !RemoteRoundTrip("GET", "/api/state", "") && waited < 10000; waited += 50) SleepMs(50);
        clients.emplace(remoteClients);
    }
    SleepMs(1000);
    const uint64_t from = MonotonicNs();
    const double cpu0 = program.CpuSeconds(), rss0 = program.RssMb();
    SleepMs(ms);
    const double cpu1 = program.CpuSeconds(), rss1 = program.RssMb();
    const uint64_t to = MonotonicNs();
    if (clients)
        std::fprintf(stderr, "remote: %d clients received %llu state events\n", remoteClients,
                     (unsigned long long)clients->Events());
    clients.reset();
    const TSlots slots = FitSlots(Between(ReadTrace(dir.Trace()), from, to));
    if (!program.Stop()) return fail("SIGTERM did not end the program with status 0");
    if (!slots.ok) return fail("too few sends in the measured time");
    into.seconds += slots.ms / 1000.0;
    into.ticks += slots.ticks;
    into.cpuSeconds += cpu1 - cpu0;
    into.cpuWall += double(to - from) / 1e9;
    into.cpuMax = std::max(into.cpuMax, (cpu1 - cpu0) / (double(to - from) / 1e9));
    into.p99s.push_back(Percentile(slots.late, 0.99));
    into.slotsOver1Ms += uint64_t(std::count_if(slots.late.begin(), slots.late.end(), [](double x) { return x > 1.0; }));
    into.rssEnd = rss1;
    into.rssGrowth = std::max(into.rssGrowth, rss1 - rss0);
    ++into.runs;
}

bool InNetworkNamespace()
{
    const char* netns = std::getenv("LUMIVO_OUTPUTS_NETNS");
    if (netns != nullptr && std::strcmp(netns, "1") == 0) return true;
    std::fprintf(stderr, "this opens sockets: run it inside tests/outputs/netns_run.sh\n");
    return false;
}

// ---- the 30 ms plug-in ---------------------------------------------------------------------

int RunSlow(int seconds, bool sixteen)
{
    const TWorkdir dir;
    TLaunch launch = Window("offscreen", "Bench 30 ms");
    launch.args.insert(launch.args.end(), {"--remote", "127.0.0.1:" + std::to_string(RemotePort), "--remote-pin",
                                           RemotePin});
    if (sixteen) {
        // The built-in day's colours, in 16-bit form.
        const fs::path file = dir.Root() / "tag16.lumivo";
        std::ofstream(file) << R"({"format": "lumivo-schedule", "version": 1, "use16bit": true, "entries": [
  {"name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#000040"},
  {"name": "Morgen", "start": "05:00", "fadein": "01:00", "color": "#FF8040"},
  {"name": "Tag", "start": "07:00", "fadein": "01:00", "color": "#FFFFFF"},
  {"name": "Abend", "start": "19:00", "fadein": "01:30", "color": "#FF6020"},
  {"name": "Nacht", "start": "21:00", "fadein": "01:00", "color": "#000040"}]})";
        launch.args.push_back(file.string());
    }
    TProgram program(dir, launch);
    if (!WaitForSends(dir, program, 10)) {
        std::printf("== 30 ms plug-in: FAILED, the plug-in saw no sends\n");
        return 1;
    }
    SleepMs(1000);
    const uint64_t from = MonotonicNs();
    const double cpu0 = program.CpuSeconds();
    const double rssStart = program.RssMb();
    double rssMax = rssStart;
    std::vector<double> waits;
    int refused = 0;
    // Every 50 ms a command through the remote API, as input would come; the speed it sets is the
    // one running.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    Clock::time_point next = Clock::now(), rssNext = next;
    while (Clock::now() < end) {
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
        if (const auto ms = RemoteRoundTrip("PUT", "/api/speed", R"({"speed": 1000})")) waits.push_back(*ms);
        else ++refused;
        if (Clock::now() >= rssNext) {
            rssMax = std::max(rssMax, program.RssMb());
            rssNext += std::chrono::seconds(1);
        }
    }
    const double rssEnd = program.RssMb();
    const double cpu1 = program.CpuSeconds();
    const uint64_t to = MonotonicNs();
    const std::optional<double> stopMs = RemoteRoundTrip("POST", "/api/stop", "");
    const std::vector<uint64_t> sends = Between(ReadTrace(dir.Trace()), from, to);
    const bool stopped = program.Stop();
    const double measuredMs = double(to - from) / 1e6;
    const double slots = double(sends.size()) / (sixteen ? 2.0 : 1.0);
    waits = Sorted(waits);
    std::printf("== window at x1000, plug-in \"Bench 30 ms\" connected (every send blocks 30 ms), %s form\n",
                sixteen ? "16-bit" : "8-bit");
    std::printf("seconds measured      %.1f\n", measuredMs / 1000.0);
    std::printf("clock speed reached   %.1f%% (from %.0f output slots)\n",
                100.0 * slots * SlotSteps / StepsPerTick / measuredMs, slots);
    std::printf("plug-in sends         %zu (%.1f a second)\n", sends.size(), 1000.0 * double(sends.size()) / measuredMs);
    std::printf("RSS start / end / max %.1f / %.1f / %.1f MB (growth %.2f MB, goal < 1)\n", rssStart, rssEnd, rssMax,
                rssEnd - rssStart);
    std::printf("remote commands       %zu answered, %d not; wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal <= 250)\n",
                waits.size(), refused, Percentile(waits, 0.50), Percentile(waits, 0.99),
                waits.empty() ? 0.0 : waits.back());
    if (stopMs) std::printf("stop through the API  answered after %.1f ms\n", *stopMs);
    else std::printf("stop through the API  NOT answered\n");
    std::printf("CPU                   %.2f%% of one core\n", 100.0 * (cpu1 - cpu0) / (measuredMs / 1000.0));
    std::printf("ended on SIGTERM      %s\n", stopped ? "in order, status 0" : "NOT in order");
    return stopped && refused == 0 && stopMs ? 0 : 1;
}

// ---- MQTT flood ----------------------------------------------------------------------------

// lumivo --headless on Debian's mosquitto while a client publishes BASE/cmd/time 1,000 times a
// second: floor and program in turns, with the program's memory at start and end of each turn.
int RunMqttFlood(int seconds)
{
    const TWorkdir brokerDir;
    const fs::path config = brokerDir.Root() / "mosquitto.conf";
    std::ofstream(config) << "listener " << MqttPort << " 127.0.0.1\npersistence false\nallow_anonymous true\n"
                          << "log_type none\n" << (getuid() == 0 ? "user root\n" : "");
    const pid_t broker = fork();
    if (broker == 0) {
        execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    SleepMs(500);
    mosquitto_lib_init();
    mosquitto* flood = mosquitto_new(nullptr, true, nullptr);
    if (mosquitto_connect(flood, "127.0.0.1", MqttPort, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "no broker on 127.0.0.1:%d\n", MqttPort);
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
    const Clock::time_point begin = Clock::now();
    for (int turn = 0; turn < turns; ++turn) {
        MeasureFloor(turnMs, floor);
        RunTurn(Headless({"--mqtt", "127.0.0.1:" + std::to_string(MqttPort)}), turnMs, player);
    }
    const double floodSeconds = Ms(Clock::now() - begin) / 1000.0;
    stop = true;
    publisher.join();
    mosquitto_disconnect(flood);
    mosquitto_loop_stop(flood, false);
    mosquitto_destroy(flood);
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
    std::printf("== lumivo --headless on MQTT while BASE/cmd/time is published %.0f times a second\n",
                double(published.load()) / floodSeconds);
    if (player.PrintedFailure()) return 1;
    const double share = player.TickShare();
    std::printf("ticks delivered       %llu of %.0f nominal (%.2f%%, goal >= 99.9)\n",
                (unsigned long long)player.ticks, player.seconds * 1000.0, share);
    std::printf("slot late p99         %.3f ms (floor %.3f); %llu slots over 1 ms late\n", Median(player.p99s),
                Percentile(FromEarliest(floor.late), 0.99), (unsigned long long)player.slotsOver1Ms);
    std::printf("CPU                   %.2f%% of one core (floor %.2f%%; highest turn %.2f%%)\n",
                player.CpuShare(), 100.0 * floor.cpu / floor.seconds, 100.0 * player.cpuMax);
    std::printf("RSS                   %.1f MB after the last turn; largest growth in a turn %.2f MB\n",
                player.rssEnd, player.rssGrowth);
    return share >= 99.9 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60, slowSeconds = 60, remoteClients = 0;
    bool slow16bit = false, mqttFlood = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--slow" && i + 1 < argc) slowSeconds = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--16bit") slow16bit = true;
        else if (arg == "--mqtt-flood") mqttFlood = true;
        else if (arg == "--remote-clients" && i + 1 < argc) remoteClients = std::max(0, std::atoi(argv[++i]));
        else seconds = std::max(1, std::atoi(argv[i]));
    }
    signal(SIGPIPE, SIG_IGN);
    if (mqttFlood) return InNetworkNamespace() ? RunMqttFlood(seconds) : 2;
    if ((slowSeconds > 0 || remoteClients > 0) && !InNetworkNamespace()) return 2;

    const bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
    const int turns = std::max(1, seconds / 10);
    const int turnMs = seconds * 1000 / turns;
    TFloor floor, slotFloor;
    TPart headless, offscreen, onx;
    const TLaunch headlessLaunch =
        remoteClients > 0 ? Headless({"--remote", "127.0.0.1:" + std::to_string(RemotePort), "--remote-pin", RemotePin})
                          : Headless();
    for (int turn = 0; turn < turns; ++turn) {
        MeasureFloor(turnMs, floor);
        MeasureFloor(turnMs, slotFloor, SlotFloorMs);
        RunTurn(headlessLaunch, turnMs, headless, remoteClients);
        RunTurn(Window("offscreen"), turnMs, offscreen);
        if (x11) RunTurn(Window("xcb"), turnMs, onx);
    }
    const double floorCpu = 100.0 * floor.cpu / floor.seconds;
    const std::vector<double> intervals = Sorted(floor.intervals);
    const double floorLateP99 = Percentile(FromEarliest(slotFloor.late), 0.99);
    std::printf("== floor: bare timerfd, absolute 1 ms grid, one blocking read per wake-up (%d turns of %d s)\n",
                turns, turnMs / 1000);
    std::printf("seconds measured      %.1f\n", floor.seconds);
    std::printf("wake-ups              %llu for %llu periods\n", (unsigned long long)floor.reads,
                (unsigned long long)floor.expirations);
    std::printf("interval p50 / p99    %.3f / %.3f ms, max %.3f ms\n", Percentile(intervals, 0.50),
                Percentile(intervals, 0.99), intervals.empty() ? 0.0 : intervals.back());
    std::printf("wake-up late p99      %.3f ms after the earliest; %.3f ms when it wakes every %d ms\n",
                Percentile(FromEarliest(floor.late), 0.99), floorLateP99, SlotFloorMs);
    std::printf("CPU                   %.2f%% of one core, %.1f us a wake-up\n", floorCpu,
                1e6 * floor.cpu / double(std::max<uint64_t>(1, floor.reads)));

    bool met = true;
    const auto print = [&](const std::string& title, const TPart& p, double cpuGoal) {
        std::printf("== %s at x1000, plug-in \"Bench sofort\" connected (turns between the floor's)\n", title.c_str());
        if (p.PrintedFailure()) {
            met = false;
            return;
        }
        const double cpu = p.CpuShare();
        const double share = p.TickShare();
        const double p99 = Median(p.p99s);
        std::printf("seconds measured      %.1f in %d runs\n", p.seconds, p.runs);
        std::printf("ticks delivered       %llu of %.0f nominal (%.2f%%, goal >= 99.9)\n", (unsigned long long)p.ticks,
                    p.seconds * 1000.0, share);
        std::printf("output slots          each %.3f ms late at p99 (floor waking every %d ms %.3f; goal within 0.25)\n",
                    p99, SlotFloorMs, floorLateP99);
        std::printf("CPU                   %.2f%% of one core, ratio to floor %.2f (goal <= %.1f)\n", cpu,
                    cpu / floorCpu, cpuGoal);
        met = met && share >= 99.9 && p99 - floorLateP99 <= 0.25 && cpu / floorCpu <= cpuGoal;
    };
    print(remoteClients > 0 ? "lumivo --headless, " + std::to_string(remoteClients) + " clients on the remote event stream"
                            : std::string("lumivo --headless"),
          headless, 1.2);
    print("window, offscreen", offscreen, 1.5);
    if (x11) print("window on X", onx, 1.5);
    else std::printf("== window on X: not measured (DISPLAY is not set)\n");
    std::printf("goals %s\n", met ? "met" : "NOT met");
    std::fflush(stdout);
    if (slowSeconds > 0 && RunSlow(slowSeconds, slow16bit) != 0) return 1;
    return met ? 0 : 1;
}
