// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/pluginoutput.h"

#include "plugins/pluginfolders.h"

static_assert(LUMIVO_MAX_CHANNELS == lumivo::DMXChannels, "the plug-in header and the engine agree on the universe");

namespace lumivo {

// Keeps the folders and the names the host returns, one per file and in the host's order, so an
// index into Names is the same index ConnectAt hands to the host.
const std::vector<std::string>& TPluginOutput::Scan(const std::vector<std::string>& folders)
{
    folders_ = folders;
    names_ = host_.Scan(folders);
    return names_;
}

std::string TPluginOutput::ConnectedName() const
{
    return host_.State() == TPluginState::Connected ? connected_ : std::string();
}

void TPluginOutput::ConnectAt(int index)
{
    // With nothing listed, the error names the places that were searched, and the host is not
    // touched.
    if (names_.empty()) throw EPluginError(NoPluginsMessage(CurrentPluginPlaces()));
    // Cleared first, so a failed connect, or one left LoadedNotStarted, reports no name.
    connected_.clear();
    try {
        host_.Connect(index);
    } catch (const std::exception& e) {
        if (log) log("nicht verbunden: " + std::string(e.what()));
        throw;
    }
    // Only a started plug-in records its listed name. The index is in range here because the host
    // throws for one outside its list.
    if (host_.State() == TPluginState::Connected) {
        connected_ = names_[static_cast<size_t>(index)];
        if (log) log("verbunden: " + host_.Label() + " (" + host_.LoadedFile() + ")");
    }
}

std::optional<TOutputStatus> TPluginOutput::Status()
{
    const std::optional<TPluginStatus> status = host_.Status();
    if (!status) return std::nullopt;
    TOutputStatus out;
    out.text = status->text;
    switch (status->level) {
    case TPluginStatus::Level::Running: out.level = TOutputStatus::Level::Running; break;
    case TPluginStatus::Level::Waiting: out.level = TOutputStatus::Level::Waiting; break;
    case TPluginStatus::Level::Error: out.level = TOutputStatus::Level::Error; break;
    }
    return out;
}

}  // namespace lumivo
