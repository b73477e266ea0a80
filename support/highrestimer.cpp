// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/highrestimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace lumivo {

namespace {

constexpr uint64_t NsPerMs = 1000000;
constexpr uint64_t NsPerS = 1000000000;

timespec ToTimespec(uint64_t ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / NsPerS);
    t.tv_nsec = static_cast<long>(ns % NsPerS);
    return t;
}

std::string ErrorText(const char* call, int error)
{
    const char* name = strerrorname_np(error);
    return std::string("Der Zeitgeber konnte nicht gestartet werden (") + call + ": " +
           (name != nullptr ? name : "Fehler " + std::to_string(error)) + ")";
}

}  // namespace

THRTimerFdApi SystemTimerFdApi()
{
    THRTimerFdApi api;
    api.create = [] { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); };
    api.arm = [](int fd, uint64_t firstNs, uint64_t periodNs) {
        itimerspec setting{};
        setting.it_value = ToTimespec(firstNs);
        setting.it_interval = ToTimespec(periodNs);
        return timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
    };
    api.read = [](int fd) -> int64_t {
        uint64_t expirations = 0;
        ssize_t n;
        do {
            n = ::read(fd, &expirations, sizeof expirations);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof expirations))
            return static_cast<int64_t>(expirations);
        return (n < 0 && errno != EAGAIN) ? -1 : 0;
    };
    api.close = [](int fd) { ::close(fd); };
    api.now = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<uint64_t>(t.tv_sec) * NsPerS + static_cast<uint64_t>(t.tv_nsec);
    };
    return api;
}

THRTimerError::THRTimerError(const char* call, int error)
    : std::runtime_error(ErrorText(call, error)), call_(call), error_(error)
{
}

struct THighResTimer::Impl {
    THRWatcherFactory watcherFactory;
    THRTimerFdApi api;
    // The device range. Linux has no resolution request to go with it: Accuracy keeps its
    // rules only, a timerfd expires on time whatever it says.
    uint32_t periodMin = wPeriodMin;
    uint32_t periodMax = wPeriodMax;
    bool enabled = false;
    uint32_t interval = 1000;
    uint32_t accuracy = 0;
    THRTimerEvent onTimer;
    THRTimerEvent onStopTimer;
    // Both fds are made on the first enable and kept until destruction; a stopped timer
    // is merely disarmed.
    int periodicFd = -1;
    int oneShotFd = -1;
    std::unique_ptr<THRFdWatcher> periodicWatcher;
    std::unique_ptr<THRFdWatcher> oneShotWatcher;
    // Periods passed whose ticks are not raised yet; a restart forgets them.
    uint64_t owed = 0;
    // A later turn of the loop is to raise what is owed; the fd's call-backs leave it to that.
    bool turnAsked = false;
    // Marked by destruction; a run of ticks holds on to it to learn that it must stop.
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
    THRTickCounts counts;
    // Batched ticks: the handler, when the next wake-up is due, the grid's period 0 and the
    // periods accounted for since (raised or dropped).
    THRTicksEvent onTicks;
    std::function<uint32_t()> due;
    uint64_t gridNs = 0;
    uint64_t accounted = 0;
    // The last batch took longer than the periods it raised (a plug-in that blocks): catch-ups
    // before events wait until a batch keeps up again.
    bool behind = false;

    void Disarm()
    {
        // Disarming also clears expirations nobody has read yet. It cannot fail on a valid fd.
        if (periodicFd >= 0)
            api.arm(periodicFd, 0, 0);
        if (oneShotFd >= 0)
            api.arm(oneShotFd, 0, 0);
    }

    int CreateFd()
    {
        const int fd = api.create();
        if (fd < 0)
            throw THRTimerError("timerfd_create", errno);
        return fd;
    }

    void CreateFds(THighResTimer* owner)
    {
        if (periodicFd < 0) {
            periodicFd = CreateFd();
            periodicWatcher = watcherFactory(periodicFd, [owner] { owner->PeriodicReadable(); });
        }
        if (oneShotFd < 0) {
            oneShotFd = CreateFd();
            oneShotWatcher = watcherFactory(oneShotFd, [owner] { owner->OneShotReadable(); });
        }
    }

    // Every restart re-phases the periodic event and arms the one-shot event afresh. A
    // timer that cannot run says so and ends disabled, never enabled without ticks.
    void RestartTimers(THighResTimer* owner)
    {
        owed = 0;
        behind = false;
        Disarm();
        if (!enabled)
            return;
        try {
            CreateFds(owner);
            const uint64_t period = uint64_t{interval} * NsPerMs;
            const uint64_t first = api.now() + period;
            gridNs = first - period;
            accounted = 0;
            if (api.arm(periodicFd, first, period) != 0)
                throw THRTimerError("timerfd_settime", errno);
            if (api.arm(oneShotFd, first, 0) != 0)
                throw THRTimerError("timerfd_settime", errno);
        } catch (const THRTimerError&) {
            enabled = false;
            Disarm();
            throw;
        }
    }

    void CloseFds()
    {
        // Watchers first: the loop must stop watching an fd before it is closed.
        periodicWatcher.reset();
        oneShotWatcher.reset();
        if (periodicFd >= 0)
            api.close(periodicFd);
        if (oneShotFd >= 0)
            api.close(oneShotFd);
        periodicFd = -1;
        oneShotFd = -1;
    }
};

THighResTimer::THighResTimer(THRWatcherFactory watcherFactory, THRTimerFdApi api)
    : impl_(std::make_unique<Impl>())
{
    if (!watcherFactory)
        throw std::invalid_argument("THighResTimer needs a watcher factory");
    if (!api.create || !api.arm || !api.read || !api.close || !api.now)
        throw std::invalid_argument("THighResTimer needs every timerfd call");
    impl_->watcherFactory = std::move(watcherFactory);
    impl_->api = std::move(api);
}

THighResTimer::~THighResTimer()
{
    *impl_->destroyed = true;
    impl_->Disarm();
    impl_->CloseFds();
}

const THighResTimer::THRTimerEvent& THighResTimer::OnTimer() const { return impl_->onTimer; }

void THighResTimer::SetOnTimer(THRTimerEvent handler) { impl_->onTimer = std::move(handler); }

const THighResTimer::THRTimerEvent& THighResTimer::OnStopTimer() const { return impl_->onStopTimer; }

void THighResTimer::SetOnStopTimer(THRTimerEvent handler) { impl_->onStopTimer = std::move(handler); }

uint32_t THighResTimer::Interval() const { return impl_->interval; }

void THighResTimer::SetInterval(uint32_t value)
{
    if (value == impl_->interval || value < impl_->periodMin || value > impl_->periodMax)
        return;
    impl_->interval = value;
    impl_->RestartTimers(this);
}

uint32_t THighResTimer::Accuracy() const { return impl_->accuracy; }

void THighResTimer::SetAccuracy(uint32_t value)
{
    if (value == impl_->accuracy || value > impl_->interval)
        return;
    impl_->accuracy = value;
    impl_->RestartTimers(this);
}

bool THighResTimer::Enabled() const { return impl_->enabled; }

void THighResTimer::SetEnabled(bool value)
{
    if (value == impl_->enabled)
        return;
    impl_->enabled = value;
    impl_->RestartTimers(this);
}

void THighResTimer::SetOnTicks(THRTicksEvent handler, std::function<uint32_t()> due)
{
    impl_->onTicks = std::move(handler);
    impl_->due = std::move(due);
    impl_->RestartTimers(this);
}

void THighResTimer::CatchUp()
{
    // While batches cost more time than they cover, a catch-up before every event would run a
    // batch before each of them, and an event would wait for as many as were queued before it.
    // The wake-ups alone take the ticks then, and an event waits for one batch at most.
    if (!impl_->behind)
        RaisePassed();
}

void THighResTimer::RaisePassed()
{
    Impl& d = *impl_;
    if (!d.onTicks || !d.enabled)
        return;
    const uint64_t period = uint64_t{d.interval} * NsPerMs;
    const uint64_t now = d.api.now();
    const uint64_t periods = now > d.gridNs ? (now - d.gridNs) / period : 0;
    if (periods <= d.accounted)
        return;
    uint64_t passed = periods - d.accounted;
    d.accounted = periods;
    ++d.counts.wakeups;
    if (passed > CatchUpLimit()) {
        d.counts.dropped += passed - CatchUpLimit();
        passed = CatchUpLimit();
    }
    d.counts.delivered += passed;
    // The periods are accounted for before the handler runs: a nested loop in it (an error
    // box) raises only the periods after them. The handler may stop or destroy the timer.
    const std::shared_ptr<bool> destroyed = d.destroyed;
    try {
        d.onTicks(this, static_cast<uint32_t>(passed));
    } catch (...) {
        if (!*destroyed)
            ArmNextDue();
        throw;
    }
    if (*destroyed)
        return;
    d.behind = d.api.now() - now > passed * period;
    ArmNextDue();
}

uint64_t THighResTimer::LastPeriodNs() const
{
    return impl_->gridNs + impl_->accounted * uint64_t{impl_->interval} * NsPerMs;
}

void THighResTimer::ArmNextDue()
{
    // A handler may have stopped or restarted the timer; then it is armed as that left it.
    Impl& d = *impl_;
    if (!d.enabled || !d.onTicks || d.periodicFd < 0)
        return;
    const uint64_t period = uint64_t{d.interval} * NsPerMs;
    const uint64_t next = std::clamp<uint64_t>(d.due ? d.due() : 1, 1, CatchUpLimit());
    // The wake-up repeats at that spacing until the next batch asks again. Arming a valid fd
    // does not fail; if it did, the fd would go on at its last spacing and no tick is lost.
    d.api.arm(d.periodicFd, d.gridNs + (d.accounted + next) * period, next * period);
}

uint32_t THighResTimer::CatchUpLimit() const { return std::max<uint32_t>(1, CatchUpLimitMs / impl_->interval); }

const THRTickCounts& THighResTimer::TickCounts() const { return impl_->counts; }

void THighResTimer::PeriodicReadable()
{
    Impl& d = *impl_;
    const int64_t passed = d.api.read(d.periodicFd);
    if (passed <= 0)
        return;
    if (!d.enabled) {
        d.owed = 0;
        return;
    }
    if (d.onTicks) {
        RaisePassed();
        return;
    }
    ++d.counts.wakeups;
    const uint64_t total = d.owed + static_cast<uint64_t>(passed);
    d.owed = std::min<uint64_t>(total, CatchUpLimit());
    d.counts.dropped += total - d.owed;
    if (!d.turnAsked)
        RaiseOwedTicks();
}

void THighResTimer::RaiseOwedTicks()
{
    // One tick per period owed, oldest first, at most TicksPerTurn before the loop gets a
    // turn. A handler may stop, restart or destroy the timer, also from a modal loop that
    // raises further ticks; what was owed then is not raised.
    Impl& d = *impl_;
    const std::shared_ptr<bool> destroyed = d.destroyed;
    for (uint32_t raised = 0; d.enabled && d.owed > 0; ++raised) {
        if (raised == TicksPerTurn) {
            if (!d.turnAsked) {
                d.turnAsked = true;
                d.periodicWatcher->CallLater([this] {
                    impl_->turnAsked = false;
                    RaiseOwedTicks();
                });
            }
            return;
        }
        if (d.owed > 1)
            ++d.counts.madeUp;
        --d.owed;
        ++d.counts.delivered;
        // An exception goes on to the event loop; what is still owed comes next time.
        DoTimer();
        if (*destroyed)
            return;
    }
}

void THighResTimer::OneShotReadable()
{
    if (impl_->api.read(impl_->oneShotFd) <= 0 || !impl_->enabled)
        return;
    DoStopTimer();
}

void THighResTimer::DoTimer()
{
    if (impl_->onTimer)
        impl_->onTimer(this);
}

void THighResTimer::DoStopTimer()
{
    if (impl_->onStopTimer)
        impl_->onStopTimer(this);
}

}  // namespace lumivo
