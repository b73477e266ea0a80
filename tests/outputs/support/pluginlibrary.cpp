// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginlibrary.h"

#include <dlfcn.h>

namespace lumivo::output::test {
namespace {

// No-op callbacks handed to DLLCreate so the plug-in has something to call. Callback4 answers
// every call with the same fixed value.
void Callback1(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Callback2(int32_t, int32_t) {}
void Callback3(int32_t, int32_t) {}
int32_t Callback4(int32_t) { return 42; }
void Callback5(int32_t, LumivoVariant, LumivoVariant) {}

template <typename Fn>
Fn Lookup(void* handle, const char* name)
{
    // dlsym gives null for a missing symbol, so an absent entry point leaves its pointer null.
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
    // RTLD_NOW resolves every undefined symbol at load, so a plug-in with an unresolved dependency
    // fails here rather than at its first call. RTLD_LOCAL keeps its symbols out of later lookups.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* error = dlerror();
        // dlerror can return null; the fallback keeps Error() non-empty after a failed load.
        error_ = error ? error : "dlopen failed";
        return;
    }
    create_ = Lookup<LumivoDLLCreate>(handle_, "DLLCreate");
    start_ = Lookup<LumivoDLLProc>(handle_, "DLLStart");
    destroy_ = Lookup<LumivoDLLProc>(handle_, "DLLDestroy");
    configure_ = Lookup<LumivoDLLProc>(handle_, "DLLConfigure");
    about_ = Lookup<LumivoDLLProc>(handle_, "DLLAbout");
    name_ = Lookup<LumivoDLLText>(handle_, "DLLGetName");
    version_ = Lookup<LumivoDLLText>(handle_, "DLLGetVersion");
    send_ = Lookup<LumivoDLLSendMessage>(handle_, "DLLSendMessage");
    status_ = Lookup<LumivoDLLGetStatus>(handle_, "DLLGetStatus");
}

PluginLibrary::~PluginLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool PluginLibrary::HasAllEntryPoints() const
{
    // DLLGetStatus is not required here; Status() handles its absence.
    return create_ && start_ && destroy_ && configure_ && about_ && name_ && version_ && send_;
}

// These calls go through their pointers unchecked, so they need a loaded library with
// HasAllEntryPoints true.
void PluginLibrary::Create() { create_(Callback1, Callback2, Callback3, Callback4, Callback5); }
void PluginLibrary::Start() { start_(); }
void PluginLibrary::Destroy() { destroy_(); }
void PluginLibrary::Configure() { configure_(); }
void PluginLibrary::About() { about_(); }
std::string PluginLibrary::Name() const { return name_(); }
std::string PluginLibrary::Version() const { return version_(); }

void PluginLibrary::Send(int32_t channel, int64_t value)
{
    send_(MSG_CHANNELVALUE, VariantI4(channel), VariantI8(value));
}

void PluginLibrary::SendRaw(int32_t message, LumivoVariant data1, LumivoVariant data2)
{
    send_(message, data1, data2);
}

std::optional<PluginStatus> PluginLibrary::Status() const
{
    if (!status_)
        return std::nullopt;
    // The zeroed buffer means a plug-in that writes nothing yields empty text. The text ends at
    // the first NUL.
    char text[1024] = {};
    const int32_t level = status_(text, sizeof text);
    return PluginStatus{level, text};
}

}  // namespace lumivo::output::test
