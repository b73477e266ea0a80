// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/pluginfolders.h"

#include "plugins/pluginhost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef LUMIVO_INSTALLED_PLUGIN_DIR
#error "the build defines LUMIVO_INSTALLED_PLUGIN_DIR (absolute) and LUMIVO_PLUGIN_DIR_FROM_BINDIR (relative)"
#endif

namespace lumivo {
namespace {

// Appends "/" only when it is missing, so "/home/a" and "/home/a/" both give "/home/a/" and
// callers can append names directly; an empty string becomes "/".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a directory counts as a folder; a missing path or
    // a failed stat counts as none.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The running program's file; empty when /proc is not mounted.
std::string ExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

std::string UserPluginsFolder(const char* xdgDataHome, const char* home)
{
    // Only an absolute XDG_DATA_HOME is taken: "/data" gives "/data/lumivo/plugins/", while "data"
    // or "" falls through to HOME.
    if (xdgDataHome && xdgDataHome[0] == '/')
        return WithSlash(xdgDataHome) + "lumivo/plugins/";
    // HOME "/home/a" gives "/home/a/.local/share/lumivo/plugins/"; with neither variable usable,
    // the empty result tells callers there is no user folder.
    if (home && home[0] != '\0')
        return WithSlash(home) + ".local/share/lumivo/plugins/";
    return {};
}

std::string InstalledPluginsFolder(const std::string& executable)
{
    // Without /proc the program's own folder is unknown, so the absolute folder fixed at build
    // time is used instead.
    if (executable.empty())
        return WithSlash(LUMIVO_INSTALLED_PLUGIN_DIR);
    const std::filesystem::path folder =
        std::filesystem::path(executable).parent_path() / LUMIVO_PLUGIN_DIR_FROM_BINDIR;
    // /usr/bin/../lib/lumivo/plugins is shown to the user as /usr/lib/lumivo/plugins.
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the rest as written; on
    // error only a lexical clean-up is done, which removes ".." without touching the file system.
    const std::filesystem::path clean = std::filesystem::weakly_canonical(folder, error);
    return WithSlash(error ? folder.lexically_normal().string() : clean.string());
}

TPluginPlaces CurrentPluginPlaces()
{
    TPluginPlaces places;
    places.working = CurrentPluginsFolder();
    // getenv gives null for an unset variable, and UserPluginsFolder treats null as not given.
    places.user = UserPluginsFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    places.installed = InstalledPluginsFolder(ExecutablePath());
    return places;
}

std::vector<std::string> PluginSearchFolders(const TPluginPlaces& places)
{
    // An existing working plugins/ replaces both other places entirely, so a portable copy never
    // mixes in installed plug-ins.
    if (IsFolder(places.working))
        return {places.working};
    std::vector<std::string> folders;
    if (!places.user.empty())
        folders.push_back(places.user);
    // The user folder comes first, and Scan keeps only the first file of a name, so a user plug-in
    // hides an installed one with the same file name.
    folders.push_back(places.installed);
    return folders;
}

std::string NoPluginsMessage(const TPluginPlaces& places)
{
    std::string text = "Keine Ausgabe-Plugins gefunden.\n\n"
                       "Lumivo sucht Plugins im Ordner \"plugins\" unter dem Arbeitsordner, wenn es ihn gibt:\n    " +
                       places.working +
                       "\nsonst im Plugin-Ordner des Benutzers und im installierten Plugin-Ordner:\n    ";
    if (!places.user.empty())
        text += places.user + "\n    ";
    text += places.installed + "\n\n";
    // Tells apart a working folder that exists but holds no plug-in from the case where every
    // searched folder came up empty, the same test PluginSearchFolders used to choose the folders.
    if (IsFolder(places.working))
        text += "Der Ordner \"plugins\" im Arbeitsordner ist vorhanden, enthält aber kein Plugin";
    else
        text += "Keiner dieser Ordner enthält ein Plugin";
    return text;
}

namespace {

// The folder with links and dots resolved, ending in "/"; as it is when it cannot be resolved.
std::string Resolved(const std::string& folder)
{
    if (folder.empty())
        return folder;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    return WithSlash(error ? std::filesystem::path(folder).lexically_normal().string() : resolved.string());
}

}  // namespace

std::string ProgramPluginsFolder(const std::string& executable)
{
    // With no program path there is no program folder, and FolderNeedingConsent then skips it as a
    // trusted place.
    if (executable.empty())
        return {};
    return WithSlash((std::filesystem::path(executable).parent_path() / "plugins").string());
}

std::string FolderNeedingConsent(const std::vector<std::string>& folders, const TPluginPlaces& places,
                                 const std::string& programFolder)
{
    // Both sides are resolved before comparing, so "./plugins/", a symbolic link and the real path
    // all count as the same folder.
    const std::string working = Resolved(places.working);
    bool used = false;
    for (const std::string& folder : folders)
        used = used || Resolved(folder) == working;
    if (!used)
        return {};
    // A working folder that is also the program's, the user's or the installed folder, for example
    // when the program is started from the build's run folder, is trusted without a question.
    for (const std::string& trusted : {programFolder, places.user, places.installed})
        if (!trusted.empty() && Resolved(trusted) == working)
            return {};
    // The resolved path is returned, and TPluginFolderConsent uses the same form as its key, so a
    // stored answer is found whichever spelling of the folder is current.
    return working;
}

std::vector<std::string> FoldersWithoutWorking(const TPluginPlaces& places)
{
    std::vector<std::string> folders;
    if (!places.user.empty())
        folders.push_back(places.user);
    folders.push_back(places.installed);
    return folders;
}

std::string ConsentQuestion(const std::string& folder, const std::vector<std::string>& files)
{
    std::string text = "Im Arbeitsordner liegt ein Plugin-Ordner:\n    " + folder +
                       "\n\nEr gehört weder zu diesem Programm noch zu den Plugin-Ordnern des Benutzers oder der "
                       "Installation. Ein Plugin ist ein Programm: schon beim Einlesen der Liste läuft sein Code. "
                       "Ein Ordner aus einem heruntergeladenen Archiv kann so fremden Code ausführen.\n\n";
    // An empty folder is still asked about, and the stored answer then also covers files added to
    // it later.
    if (files.empty()) {
        text += "Der Ordner ist zurzeit leer.";
    } else {
        text += "Er enthält:\n";
        for (const std::string& file : files)
            text += "    " + PluginDisplayText(file.c_str()) + "\n";
    }
    text += "\nPlugins aus diesem Ordner laden? Die Antwort gilt für diesen Ordner, bis sie geändert wird.";
    return text;
}

TPluginFolderConsent::TAnswer TPluginFolderConsent::Lookup(const std::string& folder) const
{
    // The key is resolved the same way as in Remember, so a lookup and an earlier answer agree on
    // how the folder is spelled.
    const auto it = answers_.find(Resolved(folder));
    if (it == answers_.end())
        return TAnswer::Unknown;
    return it->second ? TAnswer::Allowed : TAnswer::Refused;
}

void TPluginFolderConsent::Remember(const std::string& folder, bool allowed)
{
    // A later answer for the same folder replaces the earlier one.
    answers_[Resolved(folder)] = allowed;
}

std::string TPluginFolderConsent::Text() const
{
    std::string text;
    // The map keeps folders sorted, so the text lists them in path order, one "ja" or "nein" line
    // each.
    for (const auto& [folder, allowed] : answers_)
        text += std::string(allowed ? "ja " : "nein ") + folder + "\n";
    return text;
}

TPluginFolderConsent TPluginFolderConsent::FromText(std::string_view text)
{
    TPluginFolderConsent consent;
    while (!text.empty()) {
        // The last line may lack "\n": find then gives npos, which the minimum clips to the end of
        // the text, and remove_prefix is clipped the same way, so the loop ends.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only absolute folders: anything else is not an answer this program gave.
        if (line.rfind("ja /", 0) == 0)
            consent.answers_[std::string(line.substr(3))] = true;
        else if (line.rfind("nein /", 0) == 0)
            consent.answers_[std::string(line.substr(5))] = false;
    }
    return consent;
}

std::vector<std::string> ConsentedPluginFolders(const std::vector<std::string>& folders, const TPluginPlaces& places,
                                                const std::string& programFolder, TPluginFolderConsent& consent,
                                                TAskConsent ask, void* context, bool allowWorkingFolder)
{
    const std::string folder = FolderNeedingConsent(folders, places, programFolder);
    // Nothing needs asking, so the list is used as given.
    if (folder.empty())
        return folders;
    // Without a question callback nothing is looked up or remembered; only the caller's flag
    // decides.
    if (!ask)
        return allowWorkingFolder ? folders : FoldersWithoutWorking(places);
    TPluginFolderConsent::TAnswer answer = consent.Lookup(folder);
    if (answer == TPluginFolderConsent::TAnswer::Unknown) {
        std::vector<std::string> files;
        // files stays empty when the folder cannot be read completely.
        ListFiles(folder, files);
        const bool allowed = ask(context, folder, files);
        // The answer is stored only in consent; it lasts across runs only if consent.Text() is
        // saved afterwards.
        consent.Remember(folder, allowed);
        answer = allowed ? TPluginFolderConsent::TAnswer::Allowed : TPluginFolderConsent::TAnswer::Refused;
    }
    // A refusal replaces the whole list with the user and installed folders, just as if the
    // working folder did not exist.
    return answer == TPluginFolderConsent::TAnswer::Allowed ? folders : FoldersWithoutWorking(places);
}

std::string PluginPlacesHelpText()
{
    return "Ausgabe-Plugins werden im Ordner \"plugins\" unter dem Arbeitsordner gesucht, wenn es ihn gibt;\n"
           "sonst in $XDG_DATA_HOME/lumivo/plugins (ohne XDG_DATA_HOME: ~/.local/share/lumivo/plugins)\n"
           "und danach im installierten Ordner " +
           InstalledPluginsFolder(ExecutablePath()) +
           ".\n"
           "Ein Plugin im Benutzerordner verdeckt ein installiertes mit gleichem Dateinamen.\n";
}

}  // namespace lumivo
