// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/settings.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo::output {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;

TEST(Settings, SaveThenLoadGivesTheSameValues)
{
    TempDir dir;
    // The directories "deep" and "er" do not exist yet, so Save must create the parent
    // directories.
    const std::string path = (dir.path() / "deep" / "er" / "artnet.conf").string();
    Settings settings;
    settings.Set("address", "192.168.1.20");
    // 32767 is the upper bound passed to GetInt below, so the read shows the bound is inclusive.
    settings.SetInt("universe", 32767);
    settings.SetBool("multicast", true);
    std::string error;
    ASSERT_TRUE(settings.Save(path, error)) << error;

    const Settings loaded = Settings::Load(path);
    EXPECT_EQ(loaded.Values(), settings.Values());
    EXPECT_EQ(loaded.GetInt("universe", 0, 0, 32767), 32767);
    EXPECT_TRUE(loaded.GetBool("multicast", false));
    // Save leaves no file at path + ".tmp" behind.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(Settings, ReadsHandWrittenFilesWithCommentsAndBlanks)
{
    TempDir dir;
    const fs::path path = dir.path() / "x.conf";
    // Trace: the comment and blank lines are skipped, spaces around key and value are trimmed,
    // "broken line" has no '=' and is ignored, the "\r" before the newline is dropped so the value
    // is "7", and "=nokey" has an empty key and is ignored. Two values remain.
    std::ofstream(path) << "# comment\n\n  address = 10.0.0.1  \nbroken line\nuniverse=7\r\n=nokey\n";
    const Settings loaded = Settings::Load(path.string());
    EXPECT_EQ(loaded.Get("address"), "10.0.0.1");
    EXPECT_EQ(loaded.GetInt("universe", 0, 0, 100), 7);
    EXPECT_EQ(loaded.Values().size(), 2u);
}

struct IntRow {
    const char* name;
    // A null text means the key is never set, which differs from an empty string.
    const char* text;  // nullptr: key missing
    long expected;
};

// ctest and failure messages show the row by its name, not by its bytes.
void PrintTo(const IntRow& row, std::ostream* os) { *os << row.name; }

class SettingsIntTest : public ::testing::TestWithParam<IntRow> {};

// Fallback 1 and range 1 to 63999: any missing, non-numeric, partly numeric or out-of-range text
// gives 1.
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

struct ProblemRow {
    const char* name;
    const char* value;  // nullptr: key missing
    long min, max, fallback;
    long expected;
    std::string problem;  // empty: none
};

void PrintTo(const ProblemRow& row, std::ostream* os) { *os << row.name; }

class SettingsProblemTest : public ::testing::TestWithParam<ProblemRow> {};

TEST_P(SettingsProblemTest, AValueThatCannotBeUsedIsNamedWithFileKeyAndValue)
{
    const ProblemRow& row = GetParam();
    // A null value gives a file with only a comment line, so the key is missing instead of empty.
    const std::string text = row.value ? std::string("universe=") + row.value + "\n" : "# nichts\n";
    const Settings settings = Settings::Parse(text, "/home/anna/.config/lumivo/artnet.conf");
    // The path passed to Parse is used only in the problem messages.
    EXPECT_EQ(settings.GetInt("universe", row.fallback, row.min, row.max), row.expected);
    if (row.problem.empty())
        EXPECT_TRUE(settings.Problems().empty());
    else
        EXPECT_EQ(settings.Problems(), std::vector<std::string>{"Einstellungsdatei „/home/anna/.config/lumivo/artnet.conf“: "
                                                                "Der Wert „" + std::string(row.value) + "“ für „universe“ "
                                                                "ist ungültig (erlaubt: ganze Zahl von " + row.problem});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsProblemTest,
    ::testing::Values(
        ProblemRow{"ArtNet99999", "99999", 0, 32767, 0, 0, "0 bis 32767); verwendet wird 0."},
        ProblemRow{"ArtNetMinus1", "-1", 0, 32767, 0, 0, "0 bis 32767); verwendet wird 0."},
        ProblemRow{"ArtNetLetterO", "1O", 0, 32767, 0, 0, "0 bis 32767); verwendet wird 0."},
        ProblemRow{"SacnZero", "0", 1, 63999, 1, 1, "1 bis 63999); verwendet wird 1."},
        ProblemRow{"Sacn64000", "64000", 1, 63999, 1, 1, "1 bis 63999); verwendet wird 1."},
        ProblemRow{"SacnText", "abc", 1, 63999, 1, 1, "1 bis 63999); verwendet wird 1."},
        ProblemRow{"Empty", "", 1, 63999, 1, 1, "1 bis 63999); verwendet wird 1."},
        ProblemRow{"BeyondLong", "99999999999999999999", 1, 63999, 1, 1, "1 bis 63999); verwendet wird 1."},
        ProblemRow{"Valid", "42", 1, 63999, 1, 42, ""},
        // A key that is simply missing keeps its default without a word.
        ProblemRow{"Missing", nullptr, 1, 63999, 7, 7, ""}),
    ::testing::PrintToStringParamName());

TEST(Settings, ANulInsideAValueIsNoNumber)
{
    // The length is given explicitly because the literal contains NUL bytes, and without it the
    // string would end after "universe=1". The value then holds bytes after the "1", so it is not
    // a number and gives the fallback 5.
    const Settings settings = Settings::Parse(std::string("universe=1\0\0M\n", 14), "s.conf");
    EXPECT_EQ(settings.GetInt("universe", 5, 1, 9), 5);
    EXPECT_EQ(settings.Problems().size(), 1u);
}

TEST(Settings, SettingTheKeyDropsItsProblem)
{
    Settings settings = Settings::Parse("universe=x\nmulticast=vielleicht\n", "s.conf");
    // Reading an unusable value records a problem; both reads here do.
    EXPECT_EQ(settings.GetInt("universe", 1, 1, 9), 1);
    EXPECT_FALSE(settings.GetBool("multicast", false));
    EXPECT_EQ(settings.Problems().size(), 2u);
    // The multicast message comes first although universe was read first.
    EXPECT_EQ(settings.Problems()[0], "Einstellungsdatei „s.conf“: Der Wert „vielleicht“ für „multicast“ ist ungültig "
                                      "(erlaubt: true oder false); verwendet wird false.");
    // Setting a key through SetInt or SetBool removes that key's recorded problem.
    settings.SetInt("universe", 3);
    settings.SetBool("multicast", true);
    EXPECT_TRUE(settings.Problems().empty());
}

// Two programs pressing OK at once: every save succeeds and the file is always one of them, whole.
TEST(Settings, TwoWritersOfOneFileEachLeaveAWholeFile)
{
    TempDir dir;
    const std::string path = (dir.path() / "artnet.conf").string();
    const auto writer = [&](const std::string& address) {
        Settings settings;
        settings.Set("address", address);
        // 4000 copies of the address's first character, so a file that mixes both writers would
        // show a padding that does not match the address.
        settings.Set("padding", std::string(4000, address[0]));  // more than one write
        for (int i = 0; i < 300; ++i) {
            std::string error;
            if (!settings.Save(path, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        return 0;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(writer("1.1.1.1"));
    const int mine = writer("2.2.2.2");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(mine, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Settings loaded = Settings::Load(path);
    const std::string address = loaded.Get("address");
    EXPECT_TRUE(address == "1.1.1.1" || address == "2.2.2.2") << address;
    // The padding must belong to the same writer as the address, so the file was never a mix of
    // both.
    EXPECT_EQ(loaded.Get("padding"), std::string(4000, address[0]));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);  // no temporary left
}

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
    // The newline is removed from the value, so no second key appears when the file is read back.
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
    // A plain file where Save would need a directory, so creating the parent directories must
    // fail.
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
        // nullopt unsets the variable; ScopedEnv restores it at the end of the scope.
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(SettingsPath("ola"), "/home/anna/.config/lumivo/ola.conf");
    }
    // A relative value is ignored just like an unset one.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(SettingsPath("ola"), "/home/anna/.config/lumivo/ola.conf");
}

}  // namespace
}  // namespace lumivo::output
