// SPDX-License-Identifier: GPL-3.0-or-later
// GuardedCall: exceptions and crashes inside the call become a result; signals elsewhere
// and the program's own handlers are left alone.
#include "plugins/pluginhost.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>

namespace lumivo {
namespace {

volatile int sink;
volatile int stopDepth = -1;  // never reached; keeps the recursion from looking endless
std::atomic<int> normalCalls{0};

void ReturnsNormally()
{
    ++normalCalls;
}

void ThrowsStdException()
{
    throw std::runtime_error("kaputt");
}

void ThrowsInt()
{
    throw 42;
}

void NullStore()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// The frame's address goes to the callee, so no call can become a jump.
__attribute__((noinline)) int Recurse(int depth, volatile char* previous)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(previous ? previous[0] + 1 : 0);
    if (depth == stopDepth)
        return pad[0];
    return Recurse(depth + 1, pad) + 1;
}

void StackOverflow()
{
    sink = Recurse(0, nullptr);
}

void DivideByZero()
{
#if defined(__x86_64__) || defined(__i386__)
    volatile int zero = 0, dividend = 7;  // both unknown, so that a real idiv runs
    sink = dividend / zero;
#else
    raise(SIGFPE);  // integer division does not trap everywhere
#endif
}

void IllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap();  // ud2
#else
    raise(SIGILL);
#endif
}

// Reading a mapped page that lies beyond the end of its file.
void ReadBeyondFile()
{
    std::FILE* file = std::tmpfile();
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    if (page == MAP_FAILED)
        return;  // the row then fails with Ok
    sink = *static_cast<volatile char*>(page);
}

struct TGuardCase {
    const char* name;
    LumivoDLLProc fn;
    TGuardResult expected;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TGuardCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string ResultText(TGuardResult r)
{
    switch (r) {
    case TGuardResult::Ok: return "Ok";
    case TGuardResult::Missing: return "Missing";
    case TGuardResult::Exception: return "Exception";
    case TGuardResult::Crash: return "Crash";
    }
    return "?";
}

struct TSavedHandlers {
    static constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    struct sigaction actions[4];
    TSavedHandlers()
    {
        for (int i = 0; i < 4; ++i)
            sigaction(Signals[i], nullptr, &actions[i]);
    }
};

void ExpectSameHandlers(const TSavedHandlers& before, const TSavedHandlers& after)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reinterpret_cast<void*>(before.actions[i].sa_handler),
                  reinterpret_cast<void*>(after.actions[i].sa_handler))
            << "signal " << TSavedHandlers::Signals[i];
        // The C library adds its own restorer flag when a handler is set; it says nothing
        // about the handler.
        constexpr int restorer = 0x04000000;
        EXPECT_EQ(before.actions[i].sa_flags & ~restorer, after.actions[i].sa_flags & ~restorer)
            << "signal " << TSavedHandlers::Signals[i];
    }
}

class GuardedCallTest : public testing::TestWithParam<TGuardCase> {};

TEST_P(GuardedCallTest, TurnsTheOutcomeIntoAResultAndRestoresTheHandlers)
{
    for (int sig : TSavedHandlers::Signals)
        signal(sig, SIG_DFL);
    const TSavedHandlers before;
    EXPECT_EQ(ResultText(GuardedCall(GetParam().fn)), ResultText(GetParam().expected));
    ExpectSameHandlers(before, TSavedHandlers());

    // The guard is left in order: the same failure is caught again, and a good call works.
    EXPECT_EQ(ResultText(GuardedCall(GetParam().fn)), ResultText(GetParam().expected));
    const int calls = normalCalls;
    EXPECT_EQ(GuardedCall(ReturnsNormally), TGuardResult::Ok);
    EXPECT_EQ(normalCalls, calls + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, GuardedCallTest,
    testing::Values(TGuardCase{"returns_normally", ReturnsNormally, TGuardResult::Ok},
                    TGuardCase{"missing_entry", nullptr, TGuardResult::Missing},
                    TGuardCase{"throws_std_exception", ThrowsStdException, TGuardResult::Exception},
                    TGuardCase{"throws_int", ThrowsInt, TGuardResult::Exception},
                    TGuardCase{"null_store_sigsegv", NullStore, TGuardResult::Crash},
                    TGuardCase{"stack_overflow_sigsegv", StackOverflow, TGuardResult::Crash},
                    TGuardCase{"division_by_zero_sigfpe", DivideByZero, TGuardResult::Crash},
                    TGuardCase{"trap_instruction_sigill", IllegalInstruction, TGuardResult::Crash},
                    TGuardCase{"beyond_mapped_file_sigbus", ReadBeyondFile, TGuardResult::Crash}),
    [](const testing::TestParamInfo<TGuardCase>& info) { return std::string(info.param.name); });

std::atomic<int> previousHandlerCalls{0};
std::atomic<bool> previousHandlerOnOtherThread{false};
pthread_t guardingThread;

void PreviousHandler(int)
{
    ++previousHandlerCalls;
    previousHandlerOnOtherThread = !pthread_equal(pthread_self(), guardingThread);
}

class GuardedCallHandlersTest : public testing::Test {
protected:
    void SetUp() override
    {
        previousHandlerCalls = 0;
        previousHandlerOnOtherThread = false;
        guardingThread = pthread_self();
    }
    void Install(int sig)
    {
        struct sigaction mine;
        std::memset(&mine, 0, sizeof mine);
        mine.sa_handler = PreviousHandler;
        sigemptyset(&mine.sa_mask);
        ASSERT_EQ(sigaction(sig, &mine, &saved_), 0);
        sig_ = sig;
    }
    void TearDown() override
    {
        if (sig_)
            sigaction(sig_, &saved_, nullptr);
    }
    int sig_ = 0;
    struct sigaction saved_{};
};

TEST_F(GuardedCallHandlersTest, CrashInsideTheCallDoesNotReachTheProgramsHandler)
{
    Install(SIGSEGV);
    EXPECT_EQ(GuardedCall(NullStore), TGuardResult::Crash);
    EXPECT_EQ(previousHandlerCalls, 0);

    struct sigaction now;
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler), reinterpret_cast<void*>(PreviousHandler));
}

void RaiseFpeOnAnotherThread()
{
    std::thread other([] { raise(SIGFPE); });  // raise() targets the calling thread
    other.join();
}

TEST_F(GuardedCallHandlersTest, SignalOnAnotherThreadGoesToThePreviousHandler)
{
    Install(SIGFPE);
    EXPECT_EQ(GuardedCall(RaiseFpeOnAnotherThread), TGuardResult::Ok);
    EXPECT_EQ(previousHandlerCalls, 1);
    EXPECT_TRUE(previousHandlerOnOtherThread);
}

void CrashOnAnotherThread()
{
    std::thread other(NullStore);
    other.join();
}

TEST(GuardedCallDeathTest, CrashOnAnotherThreadStillEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GuardedCall(CrashOnAnotherThread), testing::KilledBySignal(SIGSEGV), "");
}

TGuardResult innerResult;

void GuardedCrashInside()
{
    innerResult = GuardedCall(NullStore);
    ++normalCalls;
}

void CrashAfterNestedGuards()
{
    EXPECT_EQ(GuardedCall(GuardedCrashInside), TGuardResult::Ok);
    EXPECT_EQ(innerResult, TGuardResult::Crash);
    NullStore();  // no guard is left that could swallow this
}

TEST(GuardedCallDeathTest, NestedCallsLeaveNoGuardBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CrashAfterNestedGuards(), testing::KilledBySignal(SIGSEGV), "");
}

TEST(GuardedCallNestingTest, InnerCrashIsTheInnerCallsFailure)
{
    innerResult = TGuardResult::Ok;
    const int calls = normalCalls;
    EXPECT_EQ(GuardedCall(GuardedCrashInside), TGuardResult::Ok);
    EXPECT_EQ(innerResult, TGuardResult::Crash);
    EXPECT_EQ(normalCalls, calls + 1);  // the outer call went on after the inner crash
}

TEST(GuardedCallStackTest, PutsBackTheThreadsOwnAlternateStack)
{
    static char own[256 * 1024];
    stack_t mine{}, before{}, after{};
    mine.ss_sp = own;
    mine.ss_size = sizeof own;
    ASSERT_EQ(sigaltstack(&mine, &before), 0);

    EXPECT_EQ(GuardedCall(StackOverflow), TGuardResult::Crash);
    ASSERT_EQ(sigaltstack(nullptr, &after), 0);
    EXPECT_EQ(after.ss_sp, static_cast<void*>(own));
    EXPECT_EQ(after.ss_size, sizeof own);

    before.ss_flags &= SS_DISABLE;
    sigaltstack(&before, nullptr);
}

TEST(GuardedCallStackTest, WorksOnAnyThread)
{
    TGuardResult overflow = TGuardResult::Ok, store = TGuardResult::Ok;
    std::thread worker([&] {
        overflow = GuardedCall(StackOverflow);
        store = GuardedCall(NullStore);
    });
    worker.join();
    EXPECT_EQ(overflow, TGuardResult::Crash);
    EXPECT_EQ(store, TGuardResult::Crash);
}

// --- Host code inside a plug-in call ---

// A plug-in entry that runs host code (as an event loop inside a dialog does), which then
// faults: the fault is the host's own.
void PluginRunsHostCodeThatFaults()
{
    const TGuardPause hostCode;
    NullStore();
}

TEST(GuardedCallPauseDeathTest, FaultInHostCodeUnderAPluginCallIsNotTakenForThePlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GuardedCall(PluginRunsHostCodeThatFaults), testing::KilledBySignal(SIGSEGV), "");
}

// Host code inside a plug-in call calls another plug-in entry (the tick inside a dialog
// sends a channel value): that call is guarded on its own, and when the host code is done
// the outer call's guard is in force again.
void PluginRunsHostCodeThatCallsAPlugin()
{
    {
        const TGuardPause hostCode;
        EXPECT_FALSE(CrashGuardArmed());
        innerResult = GuardedCall(NullStore);
        EXPECT_FALSE(CrashGuardArmed());
    }
    EXPECT_TRUE(CrashGuardArmed());
    NullStore();  // the plug-in's own fault, caught by the outer call
}

TEST(GuardedCallPauseTest, GuardsNestInsideAPauseAndComeBackAfterIt)
{
    innerResult = TGuardResult::Ok;
    EXPECT_FALSE(CrashGuardArmed());
    EXPECT_EQ(GuardedCall(PluginRunsHostCodeThatCallsAPlugin), TGuardResult::Crash);
    EXPECT_EQ(innerResult, TGuardResult::Crash);
    EXPECT_FALSE(CrashGuardArmed());
}

TEST(GuardedCallPassOnTest, ExceptionsPassOnAndCrashesGiveTheSignal)
{
    auto throwing = [] { throw std::runtime_error("weiter"); };
    EXPECT_THROW(Guarded(throwing, TGuardExceptions::PassOn), std::runtime_error);
    EXPECT_FALSE(CrashGuardArmed());
    int signal = 0;
    auto crashing = [] { NullStore(); };
    EXPECT_EQ(Guarded(crashing, TGuardExceptions::PassOn, &signal), TGuardResult::Crash);
    EXPECT_EQ(signal, SIGSEGV);
    EXPECT_EQ(FaultSignalText(signal), "Speicherzugriffsfehler, SIGSEGV");
}

}  // namespace
}  // namespace lumivo
