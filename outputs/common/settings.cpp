// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/settings.h"

#include "outputs/common/texts.h"
#include "support/safewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivo::output {
namespace {

// Far more than any plug-in's settings; what is beyond is not read.
constexpr size_t kMaxSettingsSize = 1024 * 1024;

// Also strips \r, so files with CRLF line ends parse the same. A line of only blanks gives empty.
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
    // Searching from index 1 skips the leading slash of an absolute path. For example,
    // "/a/b/c.conf" creates "/a" and then "/a/b", but never the file itself; folders that already
    // exist are fine.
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
    // Non-blocking and regular files only: a FIFO in its place must not hold the host.
    std::string text;
    // O_NONBLOCK keeps the open from waiting for a FIFO writer; fstat then rejects anything not
    // regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buffer[4096];
            ssize_t n;
            // Reading stops once the text reaches 1 MiB; the chunk read at that moment is dropped.
            // A read error ends reading with what was read so far.
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < kMaxSettingsSize)
                text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    // A failed open gives empty text, so the settings are empty but still carry path for messages.
    return Parse(text, path);
}

Settings Settings::Parse(std::string_view text, const std::string& path)
{
    Settings settings;
    settings.path_ = path;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(std::string(text.substr(begin, end - begin)));
        begin = end + 1;
        // Only whole lines starting with '#' are comments; a '#' after a value belongs to the
        // value.
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so values may contain '='. A repeated key keeps its last value.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        if (!key.empty())
            settings.values_[key] = Trim(line.substr(eq + 1));
    }
    return settings;
}

std::string Settings::Text() const
{
    // The header line is skipped by Parse. Keys are written in map order, so the file's own
    // comments and order are lost on save.
    std::string text = "# Lumivo plug-in settings\n";
    for (const auto& [key, value] : values_)
        text += key + '=' + value + '\n';
    return text;
}

bool Settings::Save(const std::string& path, std::string& error) const
{
    int err = 0;
    if (!MakeParentDirs(path, err)) {
        error = "Die Einstellungen konnten nicht gespeichert werden (" + path + "): " + ErrnoText(err);
        return false;
    }
    if (const auto failure = WriteFileSafely(path, Text())) {
        error = "Die Einstellungen konnten nicht gespeichert werden (" + path + "): " + WriteFailureText(*failure);
        return false;
    }
    return true;
}

void Settings::NoteProblem(const std::string& key, const std::string& allowed, const std::string& used) const
{
    const std::string file = path_.empty() ? std::string("Einstellungen") : "Einstellungsdatei „" + path_ + "“";
    // values_.at throws for a missing key, so this is only called for keys present. A newer
    // message for the same key replaces the old one.
    problems_[key] = file + ": Der Wert „" + values_.at(key) + "“ für „" + key + "“ ist ungültig (erlaubt: " + allowed +
                     "); verwendet wird " + used + ".";
}

std::vector<std::string> Settings::Problems() const
{
    std::vector<std::string> list;
    for (const auto& [key, text] : problems_)
        list.push_back(text);
    return list;
}

std::string Settings::Get(const std::string& key, const std::string& fallback) const
{
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

long Settings::GetInt(const std::string& key, long fallback, long min, long max) const
{
    const auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    // strtol reports range errors only through errno.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    // The whole value: a NUL inside it must not end the number early.
    if (it->second.empty() || errno != 0 || end != it->second.c_str() + it->second.size() || value < min ||
        value > max) {
        NoteProblem(key, "ganze Zahl von " + std::to_string(min) + " bis " + std::to_string(max),
                    std::to_string(fallback));
        return fallback;
    }
    // A usable value clears an earlier note for the key.
    problems_.erase(key);
    return value;
}

bool Settings::GetBool(const std::string& key, bool fallback) const
{
    if (!Has(key))
        return fallback;
    const std::string value = Get(key);
    // Erased first and noted again if the value is invalid. Matching is case-sensitive, so "True"
    // is invalid.
    problems_.erase(key);
    if (value == "1" || value == "true" || value == "yes")
        return true;
    if (value == "0" || value == "false" || value == "no")
        return false;
    NoteProblem(key, "true oder false", fallback ? "true" : "false");
    return fallback;
}

void Settings::Set(const std::string& key, const std::string& value)
{
    std::string clean;
    // Line breaks are removed so a value cannot become extra lines when saved; it is trimmed as
    // Parse would trim it.
    for (char c : value)
        if (c != '\n' && c != '\r')
            clean += c;
    values_[key] = Trim(clean);
    problems_.erase(key);
}

void Settings::SetInt(const std::string& key, long value)
{
    values_[key] = std::to_string(value);
    problems_.erase(key);
}

void Settings::SetBool(const std::string& key, bool value)
{
    values_[key] = value ? "true" : "false";
    problems_.erase(key);
}

std::string UserConfigDir()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config";
    // The password entry is used when HOME is unset or empty, and /tmp when it is missing too.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/.config";
    return "/tmp";
}

std::string SettingsPath(const std::string& name)
{
    return UserConfigDir() + "/lumivo/" + name + ".conf";
}

}  // namespace lumivo::output
