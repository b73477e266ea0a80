// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/settings.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace lumivo::output {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;

TEST(Settings, SaveThenLoadGivesTheSameValues)
{
    TempDir dir;
    const std::string path = (dir.path() / "deep" / "er" / "artnet.conf").string();
    Settings settings;
    settings.Set("address", "192.168.1.20");
    settings.SetInt("universe", 32767);
    settings.SetBool("multicast", true);
    std::string error;
    ASSERT_TRUE(settings.Save(path, error)) << error;

    const Settings loaded = Settings::Load(path);
    EXPECT_EQ(loaded.Values(), settings.Values());
    EXPECT_EQ(loaded.GetInt("universe", 0, 0, 32767), 32767);
    EXPECT_TRUE(loaded.GetBool("multicast", false));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(Settings, ReadsHandWrittenFilesWithCommentsAndBlanks)
{
    TempDir dir;
    const fs::path path = dir.path() / "x.conf";
    std::ofstream(path) << "# comment\n\n  address = 10.0.0.1  \nbroken line\nuniverse=7\r\n=nokey\n";
    const Settings loaded = Settings::Load(path.string());
    EXPECT_EQ(loaded.Get("address"), "10.0.0.1");
    EXPECT_EQ(loaded.GetInt("universe", 0, 0, 100), 7);
    EXPECT_EQ(loaded.Values().size(), 2u);
}

struct IntRow {
    const char* name;
    const char* text;  // nullptr: key missing
    long expected;
};

// ctest and failure messages show the row by its name, not by its bytes.
void PrintTo(const IntRow& row, std::ostream* os) { *os << row.name; }

class SettingsIntTest : public ::testing::TestWithParam<IntRow> {};

TEST_P(SettingsIntTest, FallsBackForMissingInvalidAndOutOfRange)
{
    Settings settings;
    if (GetParam().text)
        settings.Set("universe", GetParam().text);
    EXPECT_EQ(settings.GetInt("universe", 1, 1, 63999), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsIntTest,
                         ::testing::Values(IntRow{"Missing", nullptr, 1}, IntRow{"Valid", "42", 42},
                                           IntRow{"Upper", "63999", 63999}, IntRow{"AboveMax", "64000", 1},
                                           IntRow{"BelowMin", "0", 1}, IntRow{"Text", "eins", 1},
                                           IntRow{"TrailingJunk", "5x", 1}, IntRow{"Empty", "", 1}),
                         ::testing::PrintToStringParamName());

TEST(Settings, ValuesCannotBreakTheLineFormat)
{
    TempDir dir;
    const std::string path = (dir.path() / "x.conf").string();
    Settings settings;
    settings.Set("device", "/dev/ttyUSB0\nuniverse=9");
    std::string error;
    ASSERT_TRUE(settings.Save(path, error)) << error;
    const Settings loaded = Settings::Load(path);
    EXPECT_FALSE(loaded.Has("universe"));
    EXPECT_EQ(loaded.Get("device"), "/dev/ttyUSB0universe=9");
}

TEST(Settings, MissingFileGivesEmptySettings)
{
    EXPECT_TRUE(Settings::Load("/nonexistent/lumivo/none.conf").Values().empty());
}

TEST(Settings, SaveIntoAnUnwritablePlaceSaysWhyInGerman)
{
    TempDir dir;
    const fs::path blocker = dir.path() / "file";
    std::ofstream(blocker) << "x";
    std::string error;
    EXPECT_FALSE(Settings().Save((blocker / "sub" / "a.conf").string(), error));
    EXPECT_NE(error.find("Die Einstellungen konnten nicht gespeichert werden"), std::string::npos) << error;
}

TEST(SettingsPath, FollowsXdgConfigHome)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SettingsPath("sacn"), "/srv/conf/lumivo/sacn.conf");
}

TEST(SettingsPath, FallsBackToDotConfigForUnsetOrRelativeXdg)
{
    ScopedEnv home("HOME", "/home/anna");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(SettingsPath("ola"), "/home/anna/.config/lumivo/ola.conf");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(SettingsPath("ola"), "/home/anna/.config/lumivo/ola.conf");
}

}  // namespace
}  // namespace lumivo::output
