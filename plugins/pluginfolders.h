// SPDX-License-Identifier: GPL-3.0-or-later
// Where output plug-ins are looked for. A program started from a folder with plugins/
// below it (the build's run folder, a portable copy) uses that folder alone; an installed
// program started from anywhere else uses the user's folder and then the installed one.
#pragma once

#include <map>
#include <string>
#include <string_view>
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

// ---- Plug-ins from the working folder ----
// A plugins/ below the working folder runs its libraries' code as soon as the list is filled, so one
// that came with an unpacked archive would run before any click. Such a folder is used only after the
// user agreed, once per folder; the build's run folder (beside the program file) and the user's and
// installed folders need no question.

// The folder beside the program file: <folder of executable>/plugins/.
std::string ProgramPluginsFolder(const std::string& executable);

// The folder of folders that needs the user's consent before anything in it is loaded, or empty: the
// working folder when it is in folders and is none of the program's, the user's or the installed
// folder (compared after resolving links).
std::string FolderNeedingConsent(const std::vector<std::string>& folders, const TPluginPlaces& places,
                                 const std::string& programFolder);

// The folders to list when the working folder was refused: the user's (when known) and the installed.
std::vector<std::string> FoldersWithoutWorking(const TPluginPlaces& places);

// The German question naming the folder and its files.
std::string ConsentQuestion(const std::string& folder, const std::vector<std::string>& files);

// The answers given so far, by folder (resolved), kept as text lines "ja <folder>" / "nein <folder>"
// that the window stores with its settings.
class TPluginFolderConsent {
public:
    enum class TAnswer { Unknown, Allowed, Refused };
    TAnswer Lookup(const std::string& folder) const;
    void Remember(const std::string& folder, bool allowed);
    std::string Text() const;
    static TPluginFolderConsent FromText(std::string_view text);

private:
    std::map<std::string, bool> answers_;
};

// The folders to list after asking: folders as they are when none needs consent or the answer (stored
// or asked now) is yes; else FoldersWithoutWorking. ask is called only for a folder without an answer,
// with the folder and its files, and its answer is remembered; without ask (headless) the working
// folder is used only when allowWorkingFolder is set.
using TAskConsent = bool (*)(void* context, const std::string& folder, const std::vector<std::string>& files);
std::vector<std::string> ConsentedPluginFolders(const std::vector<std::string>& folders, const TPluginPlaces& places,
                                                const std::string& programFolder, TPluginFolderConsent& consent,
                                                TAskConsent ask, void* context, bool allowWorkingFolder = false);

// The German lines for --help and the documentation saying where plug-ins are looked for.
std::string PluginPlacesHelpText();

}  // namespace lumivo
