// SPDX-License-Identifier: GPL-3.0-or-later
// Options every executable of a sanitizer build starts with, so that a plain `ctest` in the
// build folder runs them as CI does. ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS from the
// environment (a test's ctest ENVIRONMENT) come after these and win.
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    // Stop at the first finding; leaks count as findings.
    return "halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:"
           "detect_stack_use_after_return=1:check_initialization_order=1";
}

// Leaks inside OLA's client library, not ours to free. Its RPC channel keeps the close handler
// it is given and the request of a call still unanswered, and frees neither when the client is
// torn down first (as at every reconnect of the OLA plug-in while a universe check is open).
__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:NewSingleCallback<lumivo::output::(anonymous namespace)::OlaOutput, void>\n"
           "leak:ola::rpc::RpcChannel::CallMethod\n"
           "leak:ola::client::OlaClientCore::FetchUniverseList\n"
           // D-Bus, loaded by Qt's X11 platform, keeps a buffer for the whole process.
           "leak:libdbus-1.so\n";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" LUMIVO_TSAN_SUPPRESSIONS;
}

}
