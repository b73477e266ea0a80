// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/pluginfolders.h"

#include "plugins/pluginhost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef LUMIVO_INSTALLED_PLUGIN_DIR
#error "the build defines LUMIVO_INSTALLED_PLUGIN_DIR (absolute) and LUMIVO_PLUGIN_DIR_FROM_BINDIR (relative)"
#endif

namespace lumivo {
namespace {

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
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
    if (xdgDataHome && xdgDataHome[0] == '/')
        return WithSlash(xdgDataHome) + "lumivo/plugins/";
    if (home && home[0] != '\0')
        return WithSlash(home) + ".local/share/lumivo/plugins/";
    return {};
}

std::string InstalledPluginsFolder(const std::string& executable)
{
    if (executable.empty())
        return WithSlash(LUMIVO_INSTALLED_PLUGIN_DIR);
    const std::filesystem::path folder =
        std::filesystem::path(executable).parent_path() / LUMIVO_PLUGIN_DIR_FROM_BINDIR;
    // /usr/bin/../lib/lumivo/plugins is shown to the user as /usr/lib/lumivo/plugins.
    std::error_code error;
    const std::filesystem::path clean = std::filesystem::weakly_canonical(folder, error);
    return WithSlash(error ? folder.lexically_normal().string() : clean.string());
}

TPluginPlaces CurrentPluginPlaces()
{
    TPluginPlaces places;
    places.working = CurrentPluginsFolder();
    places.user = UserPluginsFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    places.installed = InstalledPluginsFolder(ExecutablePath());
    return places;
}

std::vector<std::string> PluginSearchFolders(const TPluginPlaces& places)
{
    if (IsFolder(places.working))
        return {places.working};
    std::vector<std::string> folders;
    if (!places.user.empty())
        folders.push_back(places.user);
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
    if (IsFolder(places.working))
        text += "Der Ordner \"plugins\" im Arbeitsordner ist vorhanden, enthält aber kein Plugin";
    else
        text += "Keiner dieser Ordner enthält ein Plugin";
    return text;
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
