// SPDX-License-Identifier: GPL-3.0-or-later
// Where output plug-ins are looked for. A program started from a folder with plugins/
// below it (the build's run folder, a portable copy) uses that folder alone; an installed
// program started from anywhere else uses the user's folder and then the installed one.
#pragma once

#include <string>
#include <vector>

namespace lumivo {

// The three places, each a folder path ending in "/". user is empty when neither
// XDG_DATA_HOME nor HOME names a folder.
struct TPluginPlaces {
    std::string working;    // <working directory>/plugins/
    std::string user;       // $XDG_DATA_HOME/lumivo/plugins/, by default ~/.local/share/lumivo/plugins/
    std::string installed;  // <libdir>/lumivo/plugins/ of the installed program
};

// The user's folder from the values of XDG_DATA_HOME and HOME (null when unset). A relative
// or empty XDG_DATA_HOME is ignored, as the XDG base directory rules say.
std::string UserPluginsFolder(const char* xdgDataHome, const char* home);

// The installed folder for the program file executable: the folder the build put at
// LUMIVO_PLUGIN_DIR_FROM_BINDIR relative to the program's own folder, so that a copy
// installed below any prefix (a DESTDIR too) finds the plug-ins installed with it. Without
// a program path the configured absolute folder.
std::string InstalledPluginsFolder(const std::string& executable);

// The places for this process: its working directory, environment and program file.
TPluginPlaces CurrentPluginPlaces();

// The folders to list, in order: places.working alone when that folder exists, else
// places.user (when known) followed by places.installed.
std::vector<std::string> PluginSearchFolders(const TPluginPlaces& places);

// The German answer of "Verbinden" when no folder holds a plug-in: names the folders.
std::string NoPluginsMessage(const TPluginPlaces& places);

// The German lines for --help and the documentation saying where plug-ins are looked for.
std::string PluginPlacesHelpText();

}  // namespace lumivo
