// The thread that puts frames on the wire: on change at most 44 times a second, and again after the
// keep-alive period while nothing changes. It opens the output itself and retries while it fails, so the
// host's thread never waits for a device or a network peer.
#pragma once

#include "outputs/common/channelbuffer.h"
#include "outputs/common/framepacer.h"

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
};

struct OutputStatus {
    enum class State { Idle, Working, Failed };
    State state = State::Idle;
    std::string text;
    bool operator==(const OutputStatus&) const = default;
};

class Sender {
public:
    using StatusListener = std::function<void(const OutputStatus&)>;

    explicit Sender(ChannelBuffer& buffer, std::chrono::nanoseconds keepAlive,
                    std::chrono::nanoseconds retryInterval = std::chrono::seconds(1),
                    std::chrono::nanoseconds minInterval = kMinFrameInterval);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Called on the sender thread whenever the status changes; set it before Start().
    void SetStatusListener(StatusListener listener);
    // Starts the thread with this output, or hands it over like Replace() when it already runs.
    void Start(std::unique_ptr<Output> output);
    // Does not wait: the thread finishes the old output and opens the new one.
    void Replace(std::unique_ptr<Output> output);
    // Tells the thread that the buffer changed.
    void Wake();
    // Finishes the output and joins the thread. Safe to call more than once.
    void Stop();

    bool Running() const;
    OutputStatus Status() const;
    // Frames that went out since Start(); for the status text.
    uint64_t FramesSent() const;

private:
    void Run();
    void Publish(const OutputStatus& status);

    ChannelBuffer& buffer_;
    const std::chrono::nanoseconds keepAlive_;
    const std::chrono::nanoseconds retryInterval_;
    const std::chrono::nanoseconds minInterval_;

    mutable std::mutex mutex_;
    std::condition_variable wakeup_;
    bool stop_ = false;
    bool woken_ = false;
    std::unique_ptr<Output> pending_;
    OutputStatus status_;
    uint64_t framesSent_ = 0;
    StatusListener listener_;
    std::thread thread_;
};

}  // namespace lumivo::output
