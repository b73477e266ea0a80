// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's few settings as key=value lines in a file of its own below the user's config folder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo::output {

class Settings {
public:
    // A missing or unreadable file gives empty settings: every value then takes its default. Only a
    // regular file is read; path names the file in messages.
    static Settings Load(const std::string& path);
    // The settings of text, the contents of the file at path.
    static Settings Parse(std::string_view text, const std::string& path = {});
    // The file's text.
    std::string Text() const;
    // Writes the whole file anew through the safe writer (a crash leaves the old file, two programs
    // saving at once each leave a whole one, owner and mode stay); creates the folders on the way. False
    // with a German reason on failure.
    bool Save(const std::string& path, std::string& error) const;

    std::string Get(const std::string& key, const std::string& fallback = {}) const;
    // The fallback when the key is missing, not a whole number or outside min..max. A value that is
    // there but wrong is noted in Problems().
    long GetInt(const std::string& key, long fallback, long min, long max) const;
    bool GetBool(const std::string& key, bool fallback) const;
    // German messages, one per key whose value was asked for and could not be used, each naming the
    // file, the key and the value and what is used instead. Setting the key drops its message.
    std::vector<std::string> Problems() const;
    void Set(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, long value);
    void SetBool(const std::string& key, bool value);
    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    void Remove(const std::string& key)
    {
        values_.erase(key);
        problems_.erase(key);
    }

    const std::map<std::string, std::string>& Values() const { return values_; }

private:
    void NoteProblem(const std::string& key, const std::string& allowed, const std::string& used) const;

    std::map<std::string, std::string> values_;
    std::string path_;
    mutable std::map<std::string, std::string> problems_;
};

// The config folder of the user: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string UserConfigDir();
// <config folder>/lumivo/<name>.conf
std::string SettingsPath(const std::string& name);

}  // namespace lumivo::output
