// SPDX-License-Identifier: GPL-3.0-or-later
// A built plug-in loaded with dlopen and driven through its exported C entry points, as the host does.
#pragma once

#include "lumivo_plugin.h"
#include "variant.h"

#include <optional>
#include <string>

namespace lumivo::output::test {

// What DLLGetStatus reports: a LUMIVO_STATUS_* level and the German text.
struct PluginStatus {
    int32_t level = LUMIVO_STATUS_ERROR;
    std::string text;
};

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    // All eight entry points a shipped plug-in offers.
    bool HasAllEntryPoints() const;

    void Create();
    void Start();
    void Destroy();
    void Configure();
    void About();
    std::string Name() const;
    std::string Version() const;
    // MSG_CHANNELVALUE with a VT_I4 channel and a VT_I8 value, as the host sends it.
    void Send(int32_t channel, int64_t value);
    void SendRaw(int32_t message, LumivoVariant data1, LumivoVariant data2);
    // The output's state through DLLGetStatus; nothing for a plug-in without it.
    std::optional<PluginStatus> Status() const;

private:
    void* handle_ = nullptr;
    std::string error_;
    LumivoDLLCreate create_ = nullptr;
    LumivoDLLProc start_ = nullptr;
    LumivoDLLProc destroy_ = nullptr;
    LumivoDLLProc configure_ = nullptr;
    LumivoDLLProc about_ = nullptr;
    LumivoDLLText name_ = nullptr;
    LumivoDLLText version_ = nullptr;
    LumivoDLLSendMessage send_ = nullptr;
    LumivoDLLGetStatus status_ = nullptr;
};

}  // namespace lumivo::output::test
