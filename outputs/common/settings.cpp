// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/settings.h"

#include "outputs/common/texts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivo::output {
namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// mkdir -p for the folders above path.
bool MakeParentDirs(const std::string& path, int& err)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            err = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

Settings Settings::Load(const std::string& path)
{
    Settings settings;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        const auto eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(text.substr(0, eq));
        if (!key.empty())
            settings.values_[key] = Trim(text.substr(eq + 1));
    }
    return settings;
}

bool Settings::Save(const std::string& path, std::string& error) const
{
    int err = 0;
    if (!MakeParentDirs(path, err)) {
        error = "Die Einstellungen konnten nicht gespeichert werden (" + path + "): " + ErrnoText(err);
        return false;
    }
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "# Lumivo plug-in settings\n";
        for (const auto& [key, value] : values_)
            out << key << '=' << value << '\n';
        out.flush();
        if (!out) {
            err = errno;
            std::remove(temp.c_str());
            error = "Die Einstellungen konnten nicht gespeichert werden (" + path + "): " + ErrnoText(err);
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        std::remove(temp.c_str());
        error = "Die Einstellungen konnten nicht gespeichert werden (" + path + "): " + ErrnoText(err);
        return false;
    }
    return true;
}

std::string Settings::Get(const std::string& key, const std::string& fallback) const
{
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

long Settings::GetInt(const std::string& key, long fallback, long min, long max) const
{
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.empty())
        return fallback;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return fallback;
    return value;
}

bool Settings::GetBool(const std::string& key, bool fallback) const
{
    const std::string value = Get(key);
    if (value == "1" || value == "true" || value == "yes")
        return true;
    if (value == "0" || value == "false" || value == "no")
        return false;
    return fallback;
}

void Settings::Set(const std::string& key, const std::string& value)
{
    std::string clean;
    for (char c : value)
        if (c != '\n' && c != '\r')
            clean += c;
    values_[key] = Trim(clean);
}

void Settings::SetInt(const std::string& key, long value)
{
    values_[key] = std::to_string(value);
}

void Settings::SetBool(const std::string& key, bool value)
{
    values_[key] = value ? "true" : "false";
}

std::string UserConfigDir()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/.config";
    return "/tmp";
}

std::string SettingsPath(const std::string& name)
{
    return UserConfigDir() + "/lumivo/" + name + ".conf";
}

}  // namespace lumivo::output
