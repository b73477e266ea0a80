// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/sender.h"

#include <exception>
#include <pthread.h>
#include <signal.h>

namespace lumivo::output {
namespace {

// An output that throws counts as failing; nothing may escape the thread and end the host.
template <typename Fn>
bool Attempt(Fn&& fn, std::string& error) noexcept
{
    // Returns fn's own result when it completes; any exception becomes false, with a German error
    // text where the exception carries a message. Callers therefore treat a throwing output like
    // one that reported failure.
    try {
        return fn();
    } catch (const std::exception& e) {
        error = std::string("Interner Fehler: ") + e.what();
    } catch (...) {
        error = "Interner Fehler";
    }
    return false;
}

// The clock a Sender uses when none is passed in.
SteadyClock::time_point RealNow()
{
    return SteadyClock::now();
}

}  // namespace

SendLoop::SendLoop(ChannelBuffer& buffer, const Timing& timing, Publish publish, std::function<void()> sent)
    : buffer_(buffer),
      timing_(timing),
      publish_(std::move(publish)),
      sent_(std::move(sent)),
      pacer_(timing.minInterval, timing.keepAlive)
{
}

SendLoop::~SendLoop()
{
    // An output still open when the loop is destroyed gets Finish with the last frame sent, then
    // Close.
    End();
}

void SendLoop::Report(const OutputStatus& status)
{
    if (publish_)
        publish_(status);
}

void SendLoop::End()
{
    // Finish and Close run only for an opened output, because TrySend already closed an output
    // whose send failed. Their exceptions are dropped; the output is released in every case.
    if (output_ && open_) {
        std::string ignored;
        Attempt([&] { output_->Finish(last_); output_->Close(); return true; }, ignored);
    }
    open_ = false;
    output_.reset();
}

SteadyClock::time_point SendLoop::HandOver(std::unique_ptr<Output> next, SteadyClock::time_point now)
{
    // The old output ends before next takes its place. nextOpen_ set to min makes the next Step
    // open next at once, and returning now asks for that step straight away.
    End();
    output_ = std::move(next);
    if (output_)
        output_->SetStopFlag(stop_);
    nextOpen_ = SteadyClock::time_point::min();
    return now;
}

SteadyClock::time_point SendLoop::TryOpen(SteadyClock::time_point now)
{
    std::string error;
    // An exception thrown by Open counts as a failed open, with the error text Attempt wrote.
    open_ = Attempt([&] { return output_->Open(error); }, error);
    if (!open_) {
        // For example, a failure at 10 s with a 1 s retry interval gives the next try at 11 s;
        // Step waits until then.
        nextOpen_ = now + timing_.retryInterval;
        Report({OutputStatus::State::Failed, error, WaitingFor()});
        return nextOpen_;
    }
    // Not "working" yet: that takes a frame that went out.
    delivered_ = false;
    // Returning now makes the caller step again at once, and SendDue then asks the freshly reset
    // pacer when the first frame is due.
    pacer_.Reset();
    return now;
}

SteadyClock::time_point SendLoop::TrySend(SteadyClock::time_point now)
{
    // One snapshot is taken, so the frame that goes out, the version recorded and last_ all agree
    // even if the buffer changes meanwhile.
    const DmxFrame frame = buffer_.Snapshot();
    std::string error;
    if (Attempt([&] { return output_->Send(frame, error); }, error)) {
        pacer_.Sent(now);
        // SendDue compares this against the buffer's version to tell whether anything changed
        // since this send.
        sentVersion_ = frame.version;
        last_ = frame;
        delivered_ = true;
        if (sent_)
            sent_();
        // This is checked after every good send. A non-empty problem is reported as Failed with no
        // waitingFor while the output stays open.
        const std::string problem = output_->Problem();
        Report(problem.empty() ? OutputStatus{OutputStatus::State::Working, output_->Describe()}
                               : OutputStatus{OutputStatus::State::Failed, problem});
        return SendDue();
    }
    // Taken while the output is still open, before Close.
    const std::string waitingFor = WaitingFor();
    std::string ignored;
    // Exceptions from Close are dropped; the send error is what gets reported.
    Attempt([&] { output_->Close(); return true; }, ignored);
    open_ = false;
    nextOpen_ = now + timing_.retryInterval;
    Report({OutputStatus::State::Failed, error, waitingFor});
    return nextOpen_;
}

std::string SendLoop::WaitingFor() const
{
    std::string waitingFor, ignored;
    // An exception leaves this empty, which ReportFor shows as an error rather than a wait.
    Attempt([&] { waitingFor = output_->WaitingFor(); return true; }, ignored);
    return waitingFor;
}

SteadyClock::time_point SendLoop::SendDue() const
{
    // The pacer is told whether the buffer changed since the last send, so it can choose between
    // the minimum interval and the keep-alive.
    return pacer_.NextDue(buffer_.Version() != sentVersion_);
}

// With no output this returns max, meaning sleep until woken. A closed output is opened once
// nextOpen_ has come; for example, with nextOpen_ at 11 s and now at 10.5 s it returns 11 s
// without trying.
SteadyClock::time_point SendLoop::Step(SteadyClock::time_point now)
{
    if (!output_)
        return SteadyClock::time_point::max();
    if (!open_)
        return now >= nextOpen_ ? TryOpen(now) : nextOpen_;
    const SteadyClock::time_point due = SendDue();
    return now >= due ? TrySend(now) : due;
}

Sender::Sender(ChannelBuffer& buffer, std::chrono::nanoseconds keepAlive, std::chrono::nanoseconds retryInterval,
               std::chrono::nanoseconds minInterval, SenderClock clock)
    : buffer_(buffer),
      timing_{keepAlive, retryInterval, minInterval},
      clock_(clock ? std::move(clock) : SenderClock(RealNow)),
      shared_(std::make_shared<Shared>())
{
}

Sender::~Sender()
{
    Stop();
}

void Sender::SetStatusListener(StatusListener listener)
{
    // Kept here as well, because Start builds a new Shared and copies the listener from listener_.
    listener_ = listener;
    std::lock_guard lock(shared_->listenerMutex);
    shared_->listener = std::move(listener);
}

void Sender::Start(std::unique_ptr<Output> output)
{
    if (thread_.joinable()) {
        Replace(std::move(output));
        return;
    }
    // Each start gets a fresh Shared, because a thread left behind by Stop still holds the old one
    // with stop set.
    shared_ = std::make_shared<Shared>();
    shared_->listener = listener_;
    shared_->pending = std::move(output);
    shared_->status = OutputStatus{OutputStatus::State::Idle, "Wird gestartet..."};
    thread_ = std::thread(&Sender::Run, shared_, std::ref(buffer_), timing_, clock_);
}

void Sender::Replace(std::unique_ptr<Output> output)
{
    std::lock_guard lock(shared_->mutex);
    // An output not yet taken by the thread is replaced and destroyed without ever being opened.
    shared_->pending = std::move(output);
    shared_->wakeup.notify_all();
}

void Sender::Wake()
{
    std::lock_guard lock(shared_->mutex);
    // The flag keeps a wake that arrives while Step runs from being lost; the thread clears it
    // after each wait.
    shared_->woken = true;
    shared_->wakeup.notify_all();
}

bool Sender::Stop()
{
    if (!thread_.joinable())
        return true;
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stop = true;
        shared_->wakeup.notify_all();
        // Waits at most kStopWait for the thread to set finished.
        finished = shared_->ended.wait_for(lock, kStopWait, [this] { return shared_->finished; });
        // Pending output is dropped here. Idle is stored directly, since Publish ignores every
        // status once stop is set.
        shared_->pending.reset();
        shared_->status = OutputStatus{OutputStatus::State::Idle, "Angehalten."};
    }
    // Joins only a thread that finished. Otherwise the listener is cleared under listenerMutex,
    // which also waits for a listener call still running, and the thread is detached.
    if (finished) {
        thread_.join();
    } else {
        // Stuck in a device or daemon call: it may report nothing more and ends when that call returns.
        {
            std::lock_guard lock(shared_->listenerMutex);
            shared_->listener = {};
        }
        thread_.detach();
    }
    return finished;
}

bool Sender::Running() const
{
    std::lock_guard lock(shared_->mutex);
    return thread_.joinable() && !shared_->stop;
}

OutputStatus Sender::Status() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

uint64_t Sender::FramesSent() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->framesSent;
}

void Sender::Publish(Shared& shared, const OutputStatus& status)
{
    {
        std::lock_guard lock(shared.mutex);
        // Equal statuses are not repeated, and nothing is published after stop.
        if (shared.status == status || shared.stop)
            return;
        shared.status = status;
    }
    // The listener runs outside mutex, so it may call Status or FramesSent without deadlock.
    std::lock_guard lock(shared.listenerMutex);
    if (shared.listener)
        shared.listener(status);
}

void Sender::Run(std::shared_ptr<Shared> shared, ChannelBuffer& buffer, SendLoop::Timing timing, SenderClock clock)
{
    // A peer that goes away must give EPIPE on this thread, not end the host with SIGPIPE.
    sigset_t pipe;
    // SIGPIPE is blocked for this thread only.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), "lumivo-output");

    {
        // The loop lives in this scope, so outputs are ended and the loop destroyed before
        // finished is set.
        SendLoop loop(
            buffer, timing, [&shared](const OutputStatus& status) { Publish(*shared, status); },
            [&shared] {
                std::lock_guard lock(shared->mutex);
                ++shared->framesSent;
            });
        // The same atomic as shared->stop, so a Stop is seen by outputs waiting inside Open or
        // Send.
        loop.SetStopFlag(&shared->stop);
        std::unique_lock lock(shared->mutex);
        while (!shared->stop) {
            if (shared->pending) {
                // A new output is handled before any step. The mutex is released during HandOver,
                // because Finish and Close may block.
                std::unique_ptr<Output> next = std::move(shared->pending);
                lock.unlock();
                loop.HandOver(std::move(next), clock());
                lock.lock();
                continue;
            }
            // Step runs without the mutex, so Replace, Wake and Stop never wait on a device call.
            lock.unlock();
            const SteadyClock::time_point now = clock();
            const SteadyClock::time_point wakeAt = loop.Step(now);
            lock.lock();
            // State is checked again after relocking; a wake time already reached loops at once.
            if (shared->stop || shared->pending || wakeAt <= now)
                continue;
            const auto wake = [&shared] { return shared->stop || shared->pending || shared->woken; };
            if (wakeAt == SteadyClock::time_point::max())
                shared->wakeup.wait(lock, wake);
            else
                shared->wakeup.wait_for(lock, wakeAt - now, wake);
            // A Wake made while Step ran makes the wait's predicate true at once, so the change is
            // not missed.
            shared->woken = false;
        }
        lock.unlock();
        loop.End();
    }
    std::lock_guard lock(shared->mutex);
    // Set only after End has closed the output; Stop's wait ends on this.
    shared->finished = true;
    shared->ended.notify_all();
}

}  // namespace lumivo::output
