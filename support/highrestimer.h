// SPDX-License-Identifier: GPL-3.0-or-later
// A periodic timer with 1 ms resolution whose events arrive on the thread that owns it.
//
// The timer is a timerfd on CLOCK_MONOTONIC, armed on an absolute grid. The owning thread's
// event loop watches the fd (through a watcher the platform layer supplies) and calls back
// when it is readable; one read tells how many periods have passed. So there is one wake-up
// per period, no timer thread and no queue: a late read is made up by raising OnTimer once
// per period passed, at most CatchUpLimitMs worth of periods; the rest is dropped and counted.
// The ticks owed are raised TicksPerTurn at a time, with a turn of the event loop between,
// so input and painting never wait for a whole catch-up.
// In batches (SetOnTicks) the grid stays, but the fd is armed only for the period its owner
// says matters next; that wake-up, or CatchUp before any other event, raises every period
// passed in one call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace lumivo {

// Watches one fd on the owning thread's event loop and calls its onReadable there whenever
// the fd can be read. Destroying the watcher ends the call-backs.
class THRFdWatcher {
public:
    virtual ~THRFdWatcher() = default;
    // Calls call once on a later turn of the loop, after what waits there (input,
    // painting) has been handled; never once the watcher is gone.
    virtual void CallLater(std::function<void()> call) = 0;
};

using THRWatcherFactory =
    std::function<std::unique_ptr<THRFdWatcher>(int fd, std::function<void()> onReadable)>;

// The system calls behind the timer, replaceable to stage failures and late reads.
// Failing calls return -1 and leave the reason in errno.
struct THRTimerFdApi {
    // A non-blocking, close-on-exec timerfd on CLOCK_MONOTONIC.
    std::function<int()> create;
    // Arms fd to expire first at the absolute CLOCK_MONOTONIC time firstNs, then every
    // periodNs (0: once). firstNs 0 disarms it and clears expirations not yet read.
    std::function<int(int fd, uint64_t firstNs, uint64_t periodNs)> arm;
    // The number of expirations since the last read; 0 when there are none.
    std::function<int64_t(int fd)> read;
    std::function<void(int fd)> close;
    // CLOCK_MONOTONIC in ns: the grid starts one interval from now.
    std::function<uint64_t()> now;
};

// timerfd_create, timerfd_settime (TFD_TIMER_ABSTIME), read, close, clock_gettime.
THRTimerFdApi SystemTimerFdApi();

// The timer could not be created or armed; what() is the German text for the user.
class THRTimerError : public std::runtime_error {
public:
    THRTimerError(const char* call, int error);
    const char* Call() const { return call_; }
    int Error() const { return error_; }

private:
    const char* call_;
    int error_;
};

// How the periodic event kept up, for benchmarks and soak runs.
struct THRTickCounts {
    uint64_t wakeups = 0;    // reads that found at least one period passed
    uint64_t delivered = 0;  // OnTimer events raised
    uint64_t madeUp = 0;     // of those, the ones raised late, for a period not the latest
    uint64_t dropped = 0;    // periods passed but never raised (beyond the catch-up limit)
};

class THighResTimer {
public:
    using THRTimerEvent = std::function<void(THighResTimer* Sender)>;

    static constexpr uint32_t wPeriodMin = 1;  // device range, ms
    static constexpr uint32_t wPeriodMax = 1000000;
    // A late read makes up at most this much time; input and painting are never further behind.
    static constexpr uint32_t CatchUpLimitMs = 100;
    // Ticks raised in a row before the loop gets a turn.
    static constexpr uint32_t TicksPerTurn = 10;

    explicit THighResTimer(THRWatcherFactory watcherFactory, THRTimerFdApi api = SystemTimerFdApi());
    virtual ~THighResTimer();
    THighResTimer(const THighResTimer&) = delete;
    THighResTimer& operator=(const THighResTimer&) = delete;

    const THRTimerEvent& OnTimer() const;
    void SetOnTimer(THRTimerEvent handler);
    const THRTimerEvent& OnStopTimer() const;
    void SetOnStopTimer(THRTimerEvent handler);
    uint32_t Interval() const;
    void SetInterval(uint32_t value);
    uint32_t Accuracy() const;
    void SetAccuracy(uint32_t value);
    bool Enabled() const;
    // Throws THRTimerError when the timer cannot be created or armed; Enabled is then false.
    void SetEnabled(bool value);

    // Ticks owed at most at the current Interval; periods beyond are dropped.
    uint32_t CatchUpLimit() const;

    // Batched ticks. With a handler set, the periods passed are raised as one call with
    // their number instead of one OnTimer each, and the timer wakes only when due says: the
    // periods from the last one raised to the next one that matters (at least 1, at most
    // CatchUpLimit). The grid stays the same; a wake-up raises every period passed until then.
    // An empty handler goes back to one OnTimer per period. Restarts the timer.
    using THRTicksEvent = std::function<void(THighResTimer* Sender, uint32_t periods)>;
    void SetOnTicks(THRTicksEvent handler, std::function<uint32_t()> due);
    // With batched ticks: raises the periods passed so far at once, without waiting for the
    // wake-up, so that whatever the loop handles next sees the ticks up to now. Not while the
    // last batch took longer than the periods it raised: then only the wake-ups raise them.
    void CatchUp();
    // With batched ticks: when the last period raised was due, in CLOCK_MONOTONIC ns.
    uint64_t LastPeriodNs() const;
    const THRTickCounts& TickCounts() const;

protected:
    virtual void DoTimer();
    virtual void DoStopTimer();

private:
    struct Impl;
    void PeriodicReadable();
    void RaisePassed();
    void RaiseOwedTicks();
    void OneShotReadable();
    void ArmNextDue();
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivo
