// A periodic timer with 1 ms resolution whose events arrive on the thread that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace lumivo {

// The hidden window of the timer: queues messages posted from the timer thread and
// hands each one, in order, to the component on the thread that owns the window.
class THRMessageWindow {
public:
    virtual ~THRMessageWindow() = default;
    // Thread-safe and non-blocking; false when the message could not be queued.
    virtual bool Post(uint32_t message) = 0;
};

// Creates a hidden window whose owning thread calls handler(message) for each message.
// Destroying the window drops the messages still queued for it.
using THRWindowFactory =
    std::function<std::unique_ptr<THRMessageWindow>(std::function<void(uint32_t)> handler)>;

class THighResTimer {
public:
    using THRTimerEvent = std::function<void(THighResTimer* Sender)>;

    static constexpr uint32_t WM_HRTIMER = 0x1400;      // periodic event
    static constexpr uint32_t WM_HRSTOPTIMER = 0x1401;  // one-shot event
    static constexpr uint32_t wPeriodMin = 1;           // device range, ms
    static constexpr uint32_t wPeriodMax = 1000000;

    explicit THighResTimer(THRWindowFactory windowFactory);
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
    void SetEnabled(bool value);

protected:
    virtual void DoTimer();
    virtual void DoStopTimer();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivo
