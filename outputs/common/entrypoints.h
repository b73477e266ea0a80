// SPDX-License-Identifier: GPL-3.0-or-later
// The eight C entry points of an output plug-in, written once for all of them. Each forwards to the
// plug-in's one object and keeps C++ exceptions on this side of the C boundary.
#pragma once

#include "lumivo_plugin.h"

namespace lumivo::output {

// Runs fn and swallows every C++ exception, so none crosses the C boundary into the host.
template <typename Fn>
void Guarded(Fn&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace lumivo::output

// LUMIVO_OUTPUT_ENTRY_POINTS(PluginClass, "Name");
// Defines the plug-in's one instance of PluginClass (made at the first call, which has Create, Start,
// Destroy, Configure, About, SendMessage and GetStatus) and DLLCreate ... DLLSendMessage, DLLGetStatus and
// DLLGetAbiVersion at file scope. DLLGetName
// returns "Name", DLLGetVersion LUMIVO_OUTPUT_VERSION; both are literals, so they stay readable after the call.
#define LUMIVO_OUTPUT_ENTRY_POINTS(PluginClass, PluginName)                                                     \
    namespace {                                                                                                \
    PluginClass& LumivoOutputInstance()                                                                        \
    {                                                                                                          \
        static PluginClass instance;                                                                           \
        return instance;                                                                                       \
    }                                                                                                          \
    }                                                                                                          \
    extern "C" {                                                                                               \
    LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1, LumivoHostCallback2, LumivoHostCallback3,                \
                                 LumivoHostCallback4, LumivoHostCallback5)                                     \
    {                                                                                                          \
        ::lumivo::output::Guarded([] { LumivoOutputInstance().Create(); });                                    \
    }                                                                                                          \
    LUMIVO_EXPORT void DLLStart(void) { ::lumivo::output::Guarded([] { LumivoOutputInstance().Start(); }); }   \
    LUMIVO_EXPORT void DLLDestroy(void) { ::lumivo::output::Guarded([] { LumivoOutputInstance().Destroy(); }); } \
    LUMIVO_EXPORT const char* DLLGetName(void) { return PluginName; }                                          \
    LUMIVO_EXPORT const char* DLLGetVersion(void) { return LUMIVO_OUTPUT_VERSION; }                            \
    LUMIVO_EXPORT void DLLConfigure(void)                                                                      \
    {                                                                                                          \
        ::lumivo::output::Guarded([] { LumivoOutputInstance().Configure(); });                                 \
    }                                                                                                          \
    LUMIVO_EXPORT void DLLAbout(void) { ::lumivo::output::Guarded([] { LumivoOutputInstance().About(); }); }   \
    LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant data1, LumivoVariant data2)               \
    {                                                                                                          \
        ::lumivo::output::Guarded([&] { LumivoOutputInstance().SendMessage(message, data1, data2); });         \
    }                                                                                                          \
    LUMIVO_EXPORT int32_t DLLGetStatus(char* text, int32_t size)                                               \
    {                                                                                                          \
        int32_t level = LUMIVO_STATUS_ERROR;                                                                   \
        ::lumivo::output::Guarded([&] { level = LumivoOutputInstance().GetStatus(text, size); });              \
        return level;                                                                                          \
    }                                                                                                          \
    }                                                                                                          \
    LUMIVO_DEFINE_ABI_VERSION                                                                                  \
    static_assert(true, "LUMIVO_OUTPUT_ENTRY_POINTS(...) is followed by a semicolon")
