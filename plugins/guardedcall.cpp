// SPDX-License-Identifier: GPL-3.0-or-later
// GuardedCall: a call into a plug-in that may throw or crash. A crash is a synchronous
// signal on the calling thread; the handler jumps back to the call site with siglongjmp.
// The handlers are installed only while at least one guarded call runs, and a signal on
// any other thread goes to whatever handler was there before, so the guard never swallows
// a fault it does not own.
#include "plugins/pluginhost.h"

#include <cxxabi.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace lumivo {
namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int SignalSlots = 65;  // indexed by signal number

// The jump target of the guarded call running on this thread, or null. Initial-exec TLS:
// the handler reads it, and it must not allocate there.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* currentJump = nullptr;

std::mutex installMutex;
int activeGuards = 0;                     // guarded calls running, over all threads
struct sigaction previousAction[SignalSlots];  // what was installed before the first guard

// Hands the signal to the handler found before: the default action or an ignored
// synchronous fault is made to happen once the handler returns.
void ForwardSignal(int sig, siginfo_t* info, void* context)
{
    const struct sigaction& prev = previousAction[sig];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    // The kernel does not let a synchronous fault be ignored (si_code > 0 is a fault,
    // <= 0 came from kill/raise).
    if (prev.sa_handler == SIG_IGN && !(prev.sa_flags & SA_SIGINFO) && info && info->si_code <= 0)
        return;
    // Default action: it ends the process, so resetting it for everyone does no harm. The
    // signal is blocked in here; it is taken when the handler returns (a fault also
    // recurs when its instruction runs again).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    pthread_kill(pthread_self(), sig);
}

void CrashHandler(int sig, siginfo_t* info, void* context)
{
    if (sigjmp_buf* target = currentJump) {
        currentJump = nullptr;
        siglongjmp(*target, sig);
    }
    ForwardSignal(sig, info, context);
}

void InstallHandlers()
{
    std::lock_guard<std::mutex> lock(installMutex);
    if (activeGuards++ > 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : GuardedSignals)
        sigaction(sig, nullptr, &previousAction[sig]);
    for (int sig : GuardedSignals)
        sigaction(sig, &action, nullptr);
}

void RestoreHandlers()
{
    std::lock_guard<std::mutex> lock(installMutex);
    if (--activeGuards > 0)
        return;
    for (int sig : GuardedSignals)
        sigaction(sig, &previousAction[sig], nullptr);
}

std::size_t AltStackSize()
{
    std::size_t size = 64 * 1024;
#ifdef _SC_SIGSTKSZ
    const long min = sysconf(_SC_SIGSTKSZ);
    if (min > 0)
        size = std::max<std::size_t>(size, static_cast<std::size_t>(min) * 4);
#endif
    return size;
}

// Everything a guarded call sets up and puts back, in the order it must be put back.
class TGuardScope {
public:
    TGuardScope()
        : outerJump_(currentJump)
    {
        // A stack of our own for the handler, so that a stack overflow can be caught too.
        // Left alone when this thread already runs on its alternate stack.
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_ONSTACK)) {
            stackSize_ = AltStackSize();
            stack_ = std::make_unique<char[]>(stackSize_);
            stack_t own;
            own.ss_sp = stack_.get();
            own.ss_size = stackSize_;
            own.ss_flags = 0;
            if (sigaltstack(&own, &previousStack_) == 0)
                stackSet_ = true;
        }
        InstallHandlers();
    }
    ~TGuardScope()
    {
        currentJump = outerJump_;
        RestoreHandlers();
        if (stackSet_) {
            // A disabled previous stack must be given back with only SS_DISABLE set.
            if (previousStack_.ss_flags & SS_DISABLE) {
                previousStack_.ss_flags = SS_DISABLE;
            } else {
                previousStack_.ss_flags = 0;
            }
            sigaltstack(&previousStack_, nullptr);
        }
    }
    TGuardScope(const TGuardScope&) = delete;
    TGuardScope& operator=(const TGuardScope&) = delete;

private:
    sigjmp_buf* outerJump_;
    std::unique_ptr<char[]> stack_;
    std::size_t stackSize_ = 0;
    stack_t previousStack_{};
    bool stackSet_ = false;
};

// Kept apart from GuardedInvoke so that no local of the caller lives across sigsetjmp.
TGuardResult CallWithJump(void (*thunk)(void*), void* context, TGuardExceptions exceptions, int* signal)
{
    sigjmp_buf jump;
    const int sig = sigsetjmp(jump, 1);
    if (sig != 0) {
        if (signal)
            *signal = sig;
        return TGuardResult::Crash;  // the mask saved above is back in force
    }
    currentJump = &jump;
    try {
        thunk(context);
    } catch (abi::__forced_unwind&) {
        currentJump = nullptr;
        throw;  // thread cancellation must go on unwinding
    } catch (...) {
        currentJump = nullptr;
        if (exceptions == TGuardExceptions::PassOn)
            throw;
        return TGuardResult::Exception;
    }
    currentJump = nullptr;
    return TGuardResult::Ok;
}

}  // namespace

TGuardResult GuardedInvoke(void (*thunk)(void*), void* context, TGuardExceptions exceptions, int* signal)
{
    TGuardScope scope;
    return CallWithJump(thunk, context, exceptions, signal);
}

TGuardResult GuardedCall(LumivoDLLProc fn)
{
    if (!fn)
        return TGuardResult::Missing;
    auto call = [fn] { fn(); };
    return Guarded(call, TGuardExceptions::Catch);
}

bool CrashGuardArmed()
{
    return currentJump != nullptr;
}

TGuardPause::TGuardPause()
    : saved_(currentJump)
{
    currentJump = nullptr;
}

TGuardPause::~TGuardPause()
{
    currentJump = static_cast<sigjmp_buf*>(saved_);
}

std::string FaultSignalText(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Speicherzugriffsfehler, SIGSEGV";
    case SIGBUS:
        return "Busfehler, SIGBUS";
    case SIGFPE:
        return "Rechenfehler, SIGFPE";
    case SIGILL:
        return "ungültiger Maschinenbefehl, SIGILL";
    default:
        return "Signal " + std::to_string(signal);
    }
}

}  // namespace lumivo
