// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that puts frames on the wire: on change at most 44 times a second, and again after the
// keep-alive period while nothing changes. It opens the output itself and retries while it fails, so the
// host's thread never waits for a device or a network peer.
#pragma once

#include "outputs/common/channelbuffer.h"
#include "outputs/common/framepacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumivo::output {

// One way out (socket, serial device, daemon connection). Used only on the sender thread.
class Output {
public:
    virtual ~Output() = default;
    // False with a German reason when the output cannot be opened now; the sender tries again later.
    virtual bool Open(std::string& error) = 0;
    // False with a German reason when the frame did not go out; the sender closes and reopens.
    virtual bool Send(const DmxFrame& frame, std::string& error) = 0;
    // The output ends on purpose (stop or new settings); last is the frame sent last.
    virtual void Finish(const DmxFrame& last) { (void)last; }
    virtual void Close() = 0;
    // German text for the status while the output works, e.g. where it sends to.
    virtual std::string Describe() const = 0;
    // Frames go out but do not arrive where they should (e.g. olad has no such universe): a German reason,
    // shown like a failure while the output stays open. Empty when there is none.
    virtual std::string Problem() const { return {}; }
    // After Open or Send failed: what outside the plug-in it waits for (e.g. "olad (127.0.0.1:9010)"),
    // or empty when the failure is a fault of its own.
    virtual std::string WaitingFor() const { return {}; }

    // Set by the sender: true once the host wants the output stopped, so that a wait inside Open or Send
    // can give up early.
    virtual void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

protected:
    bool StopRequested() const { return stop_ && stop_->load(); }

private:
    const std::atomic<bool>* stop_ = nullptr;
};

struct OutputStatus {
    enum class State { Idle, Working, Failed };
    OutputStatus(State state_ = State::Idle, std::string text_ = {}, std::string waitingFor_ = {})
        : state(state_), text(std::move(text_)), waitingFor(std::move(waitingFor_))
    {
    }
    State state = State::Idle;
    std::string text;
    std::string waitingFor;  // Failed only: what the output waits for (Output::WaitingFor)
    bool operator==(const OutputStatus&) const = default;
};

using SenderClock = std::function<SteadyClock::time_point()>;

// The sender thread's work without the thread: each step takes the time and returns when the next one is
// due, so tests step the time instead of sleeping. Status changes go to publish, sent frames to sent.
class SendLoop {
public:
    struct Timing {
        std::chrono::nanoseconds keepAlive;
        std::chrono::nanoseconds retryInterval = std::chrono::seconds(1);
        std::chrono::nanoseconds minInterval = kMinFrameInterval;
    };
    using Publish = std::function<void(const OutputStatus&)>;

    SendLoop(ChannelBuffer& buffer, const Timing& timing, Publish publish, std::function<void()> sent = {});
    ~SendLoop();
    SendLoop(const SendLoop&) = delete;
    SendLoop& operator=(const SendLoop&) = delete;

    // Finishes and closes the current output and takes next (opened at the next step).
    SteadyClock::time_point HandOver(std::unique_ptr<Output> next, SteadyClock::time_point now);
    // Opens the output: the first frame is due at once, or the next try after the retry interval.
    SteadyClock::time_point TryOpen(SteadyClock::time_point now);
    // Sends the buffer; on failure closes the output and sets the next try to open it.
    SteadyClock::time_point TrySend(SteadyClock::time_point now);
    // Whatever is due at now (open or send), or nothing; returns the next wake-up (max: none planned).
    SteadyClock::time_point Step(SteadyClock::time_point now);
    // Finishes and closes an open output, and lets it go.
    void End();

    bool HasOutput() const { return output_ != nullptr; }
    bool IsOpen() const { return open_; }
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

private:
    SteadyClock::time_point SendDue() const;
    std::string WaitingFor() const;
    void Report(const OutputStatus& status);

    ChannelBuffer& buffer_;
    Timing timing_;
    Publish publish_;
    std::function<void()> sent_;
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<Output> output_;
    bool open_ = false;
    bool delivered_ = false;  // a send succeeded since the last open
    SteadyClock::time_point nextOpen_ = SteadyClock::time_point::min();
    uint64_t sentVersion_ = 0;
    DmxFrame last_;
    FramePacer pacer_;
};

class Sender {
public:
    using StatusListener = std::function<void(const OutputStatus&)>;
    // How long Stop() waits for the thread; one that still sits in a device or daemon call then ends on
    // its own, so "Trennen" never freezes the window.
    static constexpr std::chrono::milliseconds kStopWait{700};

    explicit Sender(ChannelBuffer& buffer, std::chrono::nanoseconds keepAlive,
                    std::chrono::nanoseconds retryInterval = std::chrono::seconds(1),
                    std::chrono::nanoseconds minInterval = kMinFrameInterval, SenderClock clock = {});
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Called on the sender thread whenever the status changes; set it before Start().
    void SetStatusListener(StatusListener listener);
    // Starts the thread with this output, or hands it over like Replace() when it already runs.
    void Start(std::unique_ptr<Output> output);
    // Does not wait: the thread finishes the old output and opens the new one.
    void Replace(std::unique_ptr<Output> output);
    // Tells the thread that the buffer changed (or, in tests, that the clock moved).
    void Wake();
    // Finishes the output and joins the thread, waiting at most kStopWait. Safe to call more than once.
    // False when the thread had to be left behind.
    bool Stop();

    bool Running() const;
    OutputStatus Status() const;
    // Frames that went out since Start(); for the status text.
    uint64_t FramesSent() const;
    // The time the thread steps by; outputs that time checks of their own take it too.
    const SenderClock& Clock() const { return clock_; }

private:
    // What the thread shares with the Sender; the thread keeps it alive should it be left behind.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wakeup;
        std::condition_variable ended;
        std::atomic<bool> stop{false};
        bool woken = false;
        bool finished = false;
        std::unique_ptr<Output> pending;
        OutputStatus status;
        uint64_t framesSent = 0;
        // Held while the listener runs; a left-behind thread finds it cleared.
        std::mutex listenerMutex;
        StatusListener listener;
    };

    static void Run(std::shared_ptr<Shared> shared, ChannelBuffer& buffer, SendLoop::Timing timing,
                    SenderClock clock);
    static void Publish(Shared& shared, const OutputStatus& status);

    ChannelBuffer& buffer_;
    const SendLoop::Timing timing_;
    const SenderClock clock_;
    std::shared_ptr<Shared> shared_;
    StatusListener listener_;
    std::thread thread_;
};

}  // namespace lumivo::output
