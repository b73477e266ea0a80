// SPDX-License-Identifier: GPL-3.0-or-later
// The drop-down list of output plug-ins.
#pragma once

#include <string>
#include <vector>

class QComboBox;

namespace lumivo {

// The output that works without hardware: what the list shows at the start with no other choice.
inline constexpr const char* MonitorPluginName = "DMX-Monitor";

// What the empty list shows.
inline constexpr const char* NoPluginsListText = "Keine Ausgabe-Plugins gefunden";

// Fills box with names, the first one chosen; with no names box shows NoPluginsListText and
// nothing is chosen. Logs the folders searched and the names found (lumivo.plugins, info
// level: QT_LOGGING_RULES="lumivo.plugins.info=true").
void ShowPluginList(QComboBox* box, const std::vector<std::string>& names, const std::vector<std::string>& folders);

}  // namespace lumivo
