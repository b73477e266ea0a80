// Runs the real window with its real 1 ms timer for a number of seconds and prints how
// faithfully the ticks arrived: count against elapsed milliseconds, interval percentiles
// and the process's CPU use.
//
//   tick_fidelity [seconds] [--no-refresh]
// (default 60 s; QT_QPA_PLATFORM=offscreen works too; --no-refresh stops the 100 ms display
// refresh to tell its share from the tick's)
#include "app/application.h"
#include "app/mainfrm.h"

#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    lumivo::TApplication app(argc, argv);
    Tmainform form;
    form.show();
    form.PngBitBtn1Click(nullptr);  // the clock runs, as in use
    if (argc > 2 && std::string(argv[2]) == "--no-refresh") form.timer2->stop();

    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> ticks;
    ticks.reserve(size_t(seconds) * 1100 + 1000);
    bool measuring = false;
    form.timer1->SetOnTimer([&](lumivo::THighResTimer*) {
        if (measuring) ticks.push_back(Clock::now());
        form.timer1Timer(nullptr);
    });

    // Let start-up settle for a second, then measure.
    Clock::time_point start;
    double cpuStart = 0;
    QTimer::singleShot(1000, Qt::PreciseTimer, &app, [&] {
        measuring = true;
        start = Clock::now();
        cpuStart = CpuSeconds();
    });
    QTimer::singleShot(1000 + seconds * 1000, Qt::PreciseTimer, &app, [&] { app.quit(); });
    app.exec();
    const Clock::time_point end = Clock::now();
    const double cpu = CpuSeconds() - cpuStart;
    form.FormClose(&form);

    const double elapsedMs = std::chrono::duration<double, std::milli>(end - start).count();
    std::vector<double> intervals;
    for (size_t i = 1; i < ticks.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    std::sort(intervals.begin(), intervals.end());
    const auto percentile = [&](double p) {
        return intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, size_t(p * double(intervals.size())))];
    };
    std::printf("seconds measured      %.1f\n", elapsedMs / 1000.0);
    std::printf("ticks delivered       %zu of %.0f nominal (%.2f%%)\n", ticks.size(), elapsedMs,
                100.0 * double(ticks.size()) / elapsedMs);
    std::printf("interval p50          %.3f ms\n", percentile(0.50));
    std::printf("interval p99          %.3f ms\n", percentile(0.99));
    std::printf("interval max          %.3f ms\n", intervals.empty() ? 0.0 : intervals.back());
    const auto late = std::count_if(intervals.begin(), intervals.end(), [](double v) { return v > 1.5; });
    std::printf("intervals over 1.5 ms %ld (%.1f a second)\n", long(late), double(late) / (elapsedMs / 1000.0));
    std::printf("CPU                   %.2f%% of one core\n", 100.0 * cpu / (elapsedMs / 1000.0));
    return 0;
}
