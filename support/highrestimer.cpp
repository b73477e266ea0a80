#include "support/highrestimer.h"

#include <sys/prctl.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace lumivo {

namespace {

// Wake-ups may come this much after a deadline (ns); the default 50 µs would blur a 1 ms tick.
constexpr unsigned long TimerSlackNs = 1000;

// One running event: a thread that sleeps to absolute steady-clock deadlines and calls
// back once per deadline. A deadline it wakes late for is still called back (it catches
// up), and the next one stays on the original grid, so lateness never adds up.
class TTimerEvent {
public:
    TTimerEvent(uint32_t delay, bool periodic, std::function<void()> callback)
        : delay_(delay), periodic_(periodic), callback_(std::move(callback)) {
        thread_ = std::thread(&TTimerEvent::Run, this);
    }

    ~TTimerEvent() { Kill(); }
    TTimerEvent(const TTimerEvent&) = delete;
    TTimerEvent& operator=(const TTimerEvent&) = delete;

    // Wakes the thread at once, however long the delay, and waits until it has left:
    // no call-back runs after this returns.
    void Kill() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run() {
        prctl(PR_SET_TIMERSLACK, TimerSlackNs, 0, 0, 0);
        pthread_setname_np(pthread_self(), "hrtimer");
        auto deadline = std::chrono::steady_clock::now() + delay_;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (wake_.wait_until(lock, deadline, [this] { return stop_; }))
                return;
            lock.unlock();
            callback_();
            if (!periodic_)
                return;
            deadline += delay_;
            lock.lock();
        }
    }

    const std::chrono::milliseconds delay_;
    const bool periodic_;
    const std::function<void()> callback_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// The timer events by identifier, 0 meaning none; each event runs on a thread of its own.
class TTimerService {
public:
    // Starts an event; 0 when its thread could not be started.
    uint32_t SetEvent(uint32_t delay, bool periodic, std::function<void()> callback) {
        uint32_t id = NextId();
        try {
            events_.emplace(id, std::make_unique<TTimerEvent>(delay, periodic, std::move(callback)));
        } catch (const std::system_error&) {
            return 0;
        }
        return id;
    }

    void KillEvent(uint32_t id) {
        auto it = events_.find(id);
        if (it == events_.end())
            return;
        it->second->Kill();
        events_.erase(it);
    }

private:
    uint32_t NextId() {
        do {
            ++lastId_;
        } while (lastId_ == 0 || events_.count(lastId_) != 0);
        return lastId_;
    }

    uint32_t lastId_ = 0;
    std::map<uint32_t, std::unique_ptr<TTimerEvent>> events_;
};

}  // namespace

struct THighResTimer::Impl {
    std::unique_ptr<THRMessageWindow> window;
    // The device range. Linux offers no resolution request to go with it: Accuracy is
    // kept by its rules only, and the timer threads ask for a small slack instead.
    uint32_t periodMin = wPeriodMin;
    uint32_t periodMax = wPeriodMax;
    bool enabled = false;
    uint32_t interval = 1000;
    uint32_t accuracy = 0;
    uint32_t periodicId = 0;
    uint32_t oneShotId = 0;
    THRTimerEvent onTimer;
    THRTimerEvent onStopTimer;
    TTimerService service;

    void KillEvents() {
        if (periodicId != 0)
            service.KillEvent(periodicId);
        if (oneShotId != 0)
            service.KillEvent(oneShotId);
        periodicId = 0;
        oneShotId = 0;
    }

    // Every restart re-phases the periodic event and arms the one-shot event afresh.
    void RestartTimers() {
        KillEvents();
        if (!enabled)
            return;
        // The call-backs only see the window, never the component.
        THRMessageWindow* target = window.get();
        periodicId = service.SetEvent(interval, true, [target] { target->Post(WM_HRTIMER); });
        oneShotId = service.SetEvent(interval, false, [target] { target->Post(WM_HRSTOPTIMER); });
    }
};

THighResTimer::THighResTimer(THRWindowFactory windowFactory) : impl_(std::make_unique<Impl>()) {
    if (!windowFactory)
        throw std::invalid_argument("THighResTimer needs a window factory");
    impl_->window = windowFactory([this](uint32_t message) {
        switch (message) {
            case WM_HRTIMER:
                DoTimer();
                break;
            case WM_HRSTOPTIMER:
                DoStopTimer();
                break;
            default:
                break;
        }
    });
    if (!impl_->window)
        throw std::invalid_argument("THighResTimer got no window from its factory");
}

THighResTimer::~THighResTimer() {
    // Threads first: nothing may post to the window once it is gone.
    impl_->KillEvents();
    impl_->window.reset();
}

const THighResTimer::THRTimerEvent& THighResTimer::OnTimer() const { return impl_->onTimer; }

void THighResTimer::SetOnTimer(THRTimerEvent handler) { impl_->onTimer = std::move(handler); }

const THighResTimer::THRTimerEvent& THighResTimer::OnStopTimer() const { return impl_->onStopTimer; }

void THighResTimer::SetOnStopTimer(THRTimerEvent handler) { impl_->onStopTimer = std::move(handler); }

uint32_t THighResTimer::Interval() const { return impl_->interval; }

void THighResTimer::SetInterval(uint32_t value) {
    if (value == impl_->interval || value < impl_->periodMin || value > impl_->periodMax)
        return;
    impl_->interval = value;
    impl_->RestartTimers();
}

uint32_t THighResTimer::Accuracy() const { return impl_->accuracy; }

void THighResTimer::SetAccuracy(uint32_t value) {
    if (value == impl_->accuracy || value > impl_->interval)
        return;
    impl_->accuracy = value;
    impl_->RestartTimers();
}

bool THighResTimer::Enabled() const { return impl_->enabled; }

void THighResTimer::SetEnabled(bool value) {
    if (value == impl_->enabled)
        return;
    impl_->enabled = value;
    impl_->RestartTimers();
}

void THighResTimer::DoTimer() {
    if (impl_->onTimer)
        impl_->onTimer(this);
}

void THighResTimer::DoStopTimer() {
    if (impl_->onStopTimer)
        impl_->onStopTimer(this);
}

}  // namespace lumivo
