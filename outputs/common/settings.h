// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's few settings as key=value lines in a file of its own below the user's config folder.
#pragma once

#include <map>
#include <string>

namespace lumivo::output {

class Settings {
public:
    // A missing or unreadable file gives empty settings: every value then takes its default.
    static Settings Load(const std::string& path);
    // Writes the whole file anew (through a temporary file, so a crash leaves the old one); creates the
    // folders on the way. False with a German reason on failure.
    bool Save(const std::string& path, std::string& error) const;

    std::string Get(const std::string& key, const std::string& fallback = {}) const;
    // The fallback when the key is missing, not a whole number or outside min..max.
    long GetInt(const std::string& key, long fallback, long min, long max) const;
    bool GetBool(const std::string& key, bool fallback) const;
    void Set(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, long value);
    void SetBool(const std::string& key, bool value);
    bool Has(const std::string& key) const { return values_.count(key) != 0; }

    const std::map<std::string, std::string>& Values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

// The config folder of the user: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string UserConfigDir();
// <config folder>/lumivo/<name>.conf
std::string SettingsPath(const std::string& name);

}  // namespace lumivo::output
