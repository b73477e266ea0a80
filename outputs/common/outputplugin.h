// SPDX-License-Identifier: GPL-3.0-or-later
// What the plug-ins with a sender thread share: the channel buffer, the sender, the settings file, the
// German dialogs and the warning shown when the output cannot be opened. The exported C entry points
// of each plug-in forward to one instance; all of them run on the host's UI thread.
#pragma once

#include "lumivo_plugin.h"
#include "outputs/common/channelbuffer.h"
#include "outputs/common/sender.h"
#include "outputs/common/settings.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QObject;

namespace lumivo::output {

class ConfigDialog;
class StatusNotifier;

// One key of a plug-in's settings with the value it takes when missing.
struct SettingDefault {
    const char* key;
    const char* value;
};

class OutputPlugin {
public:
    struct Info {
        const char* name;          // DLLGetName
        const char* version;       // DLLGetVersion
        const char* settingsName;  // file name of the settings below lumivo/
        const char* description;   // German, for the About box
        std::chrono::nanoseconds keepAlive;
        // Every key, with its default.
        std::span<const SettingDefault> defaults;
    };

    explicit OutputPlugin(const Info& info);
    virtual ~OutputPlugin();
    OutputPlugin(const OutputPlugin&) = delete;
    OutputPlugin& operator=(const OutputPlugin&) = delete;

    const char* Name() const { return info_.name; }
    const char* Version() const { return info_.version; }

    void Create();
    // Reads the settings and starts the sender; a second call only reports.
    void Start();
    // Stops and joins the sender and removes every window of the plug-in.
    void Destroy();
    void SendMessage(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2);
    void Configure();
    void About();

    OutputStatus Status() const { return sender_.Status(); }
    // DLLGetStatus: the output's state and any settings that could not be used.
    int32_t GetStatus(char* text, int32_t size) const;
    const Settings& CurrentSettings() const { return settings_; }

protected:
    // Called after the missing keys got their defaults; true when something was added that must be kept
    // (the sACN CID).
    virtual bool CompleteSettings(Settings& settings) { (void)settings; return false; }
    virtual std::unique_ptr<Output> MakeOutput(const Settings& settings) = 0;
    // The sender's time, for outputs with time checks of their own.
    const SenderClock& Clock() const { return sender_.Clock(); }
    // Adds the plug-in's fields to the dialog and returns what reads them back into settings on OK
    // (false with a German error keeps the dialog open).
    using DialogReader = std::function<bool(Settings& settings, QString& error)>;
    virtual DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) = 0;

private:
    void LoadSettings();
    // Logs the settings that could not be used and shows them once, and the old lamp patch's notice.
    void ReportSettingsProblems();

    Info info_;
    ChannelBuffer buffer_;
    Sender sender_;
    Settings settings_;
    std::string settingsPath_;
    bool settingsLoaded_ = false;
    std::string patchNotice_;  // said once at the next start, then empty
    bool started_ = false;
    StatusNotifier* notifier_ = nullptr;
};

}  // namespace lumivo::output
