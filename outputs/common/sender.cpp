#include "outputs/common/sender.h"

#include <exception>
#include <pthread.h>
#include <signal.h>

namespace lumivo::output {

Sender::Sender(ChannelBuffer& buffer, std::chrono::nanoseconds keepAlive, std::chrono::nanoseconds retryInterval,
               std::chrono::nanoseconds minInterval)
    : buffer_(buffer), keepAlive_(keepAlive), retryInterval_(retryInterval), minInterval_(minInterval)
{
}

Sender::~Sender()
{
    Stop();
}

void Sender::SetStatusListener(StatusListener listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void Sender::Start(std::unique_ptr<Output> output)
{
    std::lock_guard lock(mutex_);
    pending_ = std::move(output);
    if (thread_.joinable()) {
        wakeup_.notify_all();
        return;
    }
    stop_ = false;
    framesSent_ = 0;
    status_ = OutputStatus{OutputStatus::State::Idle, "Wird gestartet..."};
    thread_ = std::thread([this] { Run(); });
}

void Sender::Replace(std::unique_ptr<Output> output)
{
    std::lock_guard lock(mutex_);
    pending_ = std::move(output);
    wakeup_.notify_all();
}

void Sender::Wake()
{
    std::lock_guard lock(mutex_);
    woken_ = true;
    wakeup_.notify_all();
}

void Sender::Stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        stop_ = true;
        wakeup_.notify_all();
    }
    thread_.join();
    std::lock_guard lock(mutex_);
    pending_.reset();
    status_ = OutputStatus{OutputStatus::State::Idle, "Angehalten."};
}

bool Sender::Running() const
{
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stop_;
}

OutputStatus Sender::Status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

uint64_t Sender::FramesSent() const
{
    std::lock_guard lock(mutex_);
    return framesSent_;
}

void Sender::Publish(const OutputStatus& status)
{
    StatusListener listener;
    {
        std::lock_guard lock(mutex_);
        if (status_ == status)
            return;
        status_ = status;
        listener = listener_;
    }
    if (listener)
        listener(status);
}

namespace {

// An output that throws counts as failing; nothing may escape the thread and end the host.
template <typename Fn>
bool Attempt(Fn&& fn, std::string& error) noexcept
{
    try {
        return fn();
    } catch (const std::exception& e) {
        error = std::string("Interner Fehler: ") + e.what();
    } catch (...) {
        error = "Interner Fehler";
    }
    return false;
}

}  // namespace

void Sender::Run()
{
    // A peer that goes away must give EPIPE on this thread, not end the host with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), "lumivo-output");

    std::unique_ptr<Output> output;
    bool open = false;
    SteadyClock::time_point nextOpen = SteadyClock::time_point::min();
    uint64_t sentVersion = 0;
    DmxFrame last;
    FramePacer pacer(minInterval_, keepAlive_);

    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (pending_) {
            std::unique_ptr<Output> next = std::move(pending_);
            lock.unlock();
            if (output && open) {
                std::string ignored;
                Attempt([&] { output->Finish(last); output->Close(); return true; }, ignored);
            }
            output = std::move(next);
            open = false;
            nextOpen = SteadyClock::time_point::min();
            lock.lock();
            continue;
        }
        if (!output) {
            wakeup_.wait(lock, [this] { return stop_ || pending_; });
            continue;
        }

        const SteadyClock::time_point now = SteadyClock::now();
        SteadyClock::time_point wakeAt;
        if (!open) {
            if (now >= nextOpen) {
                lock.unlock();
                std::string error;
                open = Attempt([&] { return output->Open(error); }, error);
                if (open) {
                    pacer.Reset();  // the first frame goes out at once
                    Publish({OutputStatus::State::Working, output->Describe()});
                } else {
                    nextOpen = now + retryInterval_;
                    Publish({OutputStatus::State::Failed, error});
                }
                lock.lock();
                continue;
            }
            wakeAt = nextOpen;
        } else {
            const bool changed = buffer_.Version() != sentVersion;
            const SteadyClock::time_point due = pacer.NextDue(changed);
            if (now >= due) {
                lock.unlock();
                const DmxFrame frame = buffer_.Snapshot();
                std::string error;
                if (Attempt([&] { return output->Send(frame, error); }, error)) {
                    pacer.Sent(now);
                    sentVersion = frame.version;
                    last = frame;
                    lock.lock();
                    ++framesSent_;
                    continue;
                }
                std::string ignored;
                Attempt([&] { output->Close(); return true; }, ignored);
                open = false;
                nextOpen = now + retryInterval_;
                Publish({OutputStatus::State::Failed, error});
                lock.lock();
                continue;
            }
            wakeAt = due;
        }
        wakeup_.wait_until(lock, wakeAt, [this] { return stop_ || pending_ || woken_; });
        woken_ = false;
    }
    lock.unlock();
    if (output && open) {
        std::string ignored;
        Attempt([&] { output->Finish(last); output->Close(); return true; }, ignored);
    }
}

}  // namespace lumivo::output
