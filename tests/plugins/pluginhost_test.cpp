// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in host over a temporary working folder holding copies of the test plug-ins.
// The recording test plug-ins append a line per call to LUMIVO_RECORD_FILE; whether a
// library is still mapped is asked of the loader itself (RTLD_NOLOAD).
#include "plugins/pluginhost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Tests TPluginHost against copies of prebuilt test libraries placed in a fresh plugins folder per
// test. The fixture creates that folder, points the record variable at a file inside it, and
// always releases the host in TearDown. That way a failing test leaves no library mapped and no
// stray record. Tests follow the host's call order: Scan fills PluginFiles, then Connect by an
// index into that list, then sending, Configure, About or Status, and finally Disconnect or
// Release. Record and ClearRecord split a test into phases so each check sees only the entries
// called since the last clear. Parameterised suites run one check over rows of plug-in variants
// and expected states, labels or messages.
const std::string TestPluginDir = LUMIVO_TESTPLUGIN_DIR;

// Variant names map to files as lumivo_test_<variant>.so. The scan test relies on this layout when
// it cuts the 12-character prefix and the 3-character ".so" back off.
std::string PluginFile(const std::string& variant)
{
    return "lumivo_test_" + variant + ".so";
}

// "äb" 150 times: the 300 characters the longname plug-in reports.
std::string LongName()
{
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "\xc3\xa4" "b";
    return name;
}

class PluginHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp rewrites the X characters in place. The
        // ASSERT stops the test before any file is copied if no folder could be made.
        char pattern[] = "/tmp/lumivo-plugins-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        // Tests append file names straight onto folder_, so the folder string ends with a
        // separator.
        folder_ = PluginsFolder(work_);
        fs::create_directory(folder_);
        record_ = work_ + "/record.txt";
        // Overwrite is on, so a value left from elsewhere cannot send the log to another file.
        setenv("LUMIVO_RECORD_FILE", record_.c_str(), 1);
    }

    void TearDown() override
    {
        // Release runs before the environment is cleared and the files are removed. Any entry it
        // still calls then logs into this test's record, and the library is unmapped before its
        // file disappears.
        host_.Release();
        unsetenv("LUMIVO_RECORD_FILE");
        fs::remove_all(work_);
    }

    // Copies test plug-in lumivo_test_<variant>.so into plugins/, under its own name or
    // fileName. A copy, not a link: the loader knows a library by its file, and each
    // test wants its own.
    std::string AddPlugin(const std::string& variant, const std::string& fileName = "")
    {
        // An empty fileName keeps the variant's own file name.
        const std::string name = fileName.empty() ? PluginFile(variant) : fileName;
        // Fails if the target name is already taken, so each name can be added once per test.
        fs::copy_file(TestPluginDir + "/" + PluginFile(variant), folder_ + name);
        return name;
    }

    // The default content is plain text, giving a file that is listed but can never load.
    void AddTextFile(const std::string& name, const std::string& text = "Kein Plugin.\n")
    {
        std::ofstream(folder_ + name) << text;
    }

    std::vector<std::string> Record() const
    {
        std::vector<std::string> lines;
        // After ClearRecord the file is gone, the stream fails to open, and the result is an empty
        // list.
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Removing a file that is absent is not an error, so this can be called at any time.
    void ClearRecord() { fs::remove(record_); }

    bool IsLoaded(const std::string& fileName) const
    {
        // RTLD_NOLOAD returns a handle only for a library already mapped, and adds a reference to
        // it. dlclose drops that reference again so the probe itself keeps nothing loaded.
        void* handle = dlopen((folder_ + fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        dlclose(handle);
        return true;
    }

    int IndexOf(const std::string& fileName) const
    {
        const auto& files = host_.PluginFiles();
        const auto it = std::find(files.begin(), files.end(), fileName);
        // -1 for a name that is not listed. Connect then receives it as an out-of-range index.
        return it == files.end() ? -1 : static_cast<int>(it - files.begin());
    }

    // Scans, forgets what the scan recorded and connects fileName.
    TPluginState ScanAndConnect(const std::string& fileName)
    {
        // Scanning calls DLLGetName on each library, so the record is cleared afterwards. Record
        // then shows only what Connect called.
        host_.Scan(folder_);
        ClearRecord();
        return host_.Connect(folder_, IndexOf(fileName));
    }

    std::string work_, folder_, record_;
    TPluginHost host_;
};

// --- Listing ---

TEST_F(PluginHostTest, ListsVisibleRegularFilesAndFollowsLinks)
{
    // Files here: a library, a text file, a hidden library, a folder, a FIFO, a link to the
    // library, a dangling link and a link to a folder.
    AddPlugin("recording", "a.so");
    AddTextFile("liesmich.txt");
    AddPlugin("recording", ".versteckt.so");
    fs::create_directory(folder_ + "unterordner.so");
    ASSERT_EQ(mkfifo((folder_ + "fifo.so").c_str(), 0644), 0);
    fs::create_symlink(folder_ + "a.so", folder_ + "verweis.so");
    fs::create_symlink(folder_ + "fehlt.so", folder_ + "tot.so");
    fs::create_directory_symlink(folder_ + "unterordner.so", folder_ + "ordnerverweis");

    std::vector<std::string> list;
    ListFiles(folder_, list);
    // Only regular files, or links resolving to one, are kept, each under its own name. The hidden
    // file, folder, FIFO, dangling link and folder link are all skipped.
    EXPECT_THAT(list, UnorderedElementsAre("a.so", "liesmich.txt", "verweis.so"));
}

TEST_F(PluginHostTest, ListFilesAppendsToTheList)
{
    AddTextFile("liesmich.txt");
    // ListFiles appends to the list and does not clear it first.
    std::vector<std::string> list{"schon da"};
    ListFiles(folder_, list);
    EXPECT_THAT(list, ElementsAre("schon da", "liesmich.txt"));
}

TEST_F(PluginHostTest, FolderThatCannotBeListedLeavesTheListAsItWas)
{
    AddTextFile("liesmich.txt");
    std::vector<std::string> list{"schon da"};
    ListFiles(work_ + "/fehlt/", list);
    // A path running through a regular file cannot be listed either. Both failures leave the list
    // untouched and throw nothing.
    ListFiles(folder_ + "liesmich.txt/", list);  // a file, not a folder
    EXPECT_THAT(list, ElementsAre("schon da"));
}

TEST_F(PluginHostTest, ScanShowsEachFileUnderTheNameItReports)
{
    // The shown name per file. A library without a name entry is shown by its full file name,
    // while one returning a null name is shown as "". A 300-character name is cut to 255
    // characters, and a Latin-1 name arrives as UTF-8. Unloadable files are listed by their file
    // name.
    const std::map<std::string, std::string> expected{
        {PluginFile("recording"), "Aufzeichnungs-Plugin"},
        {PluginFile("noname"), PluginFile("noname")},  // extension included
        {PluginFile("nullname"), ""},
        {PluginFile("longname"), LeftCharacters(LongName(), 255)},  // bounded like the label
        {PluginFile("latin1"), "Ger\xc3\xa4t"},
        {PluginFile("nocreate"), "Ohne Create"},  // listing never asks for DLLCreate
        {"liesmich.txt", "liesmich.txt"},
        {"kaputt.so", "kaputt.so"},
    };
    // Map iteration runs in key order. Each library is added under its variant, which substr
    // recovers from the expected file name.
    for (const auto& [file, name] : expected) {
        if (file == "liesmich.txt")
            AddTextFile(file);
        else if (file == "kaputt.so")
            AddTextFile(file, "\x7f" "ELF kaputt");
        else
            AddPlugin(file.substr(12, file.size() - 15));
    }
    AddPlugin("recording", ".versteckt.so");
    fs::create_directory(folder_ + "unterordner");
    // The hidden file, folder and FIFO must not appear, so the counts below still match the map.
    ASSERT_EQ(mkfifo((folder_ + "fifo").c_str(), 0644), 0);

    const std::vector<std::string> names = host_.Scan(folder_);

    const auto& files = host_.PluginFiles();
    ASSERT_EQ(names.size(), files.size());
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(expected.count(files[i])) << files[i];
        // names and PluginFiles are parallel: names[i] is the shown name of files[i].
        EXPECT_EQ(names[i], expected.at(files[i])) << files[i];
    }
}

TEST_F(PluginHostTest, ScanCallsOnlyGetNameAndLeavesNothingLoaded)
{
    for (const char* variant : {"recording", "nostart", "nullname", "activate"})
        AddPlugin(variant);

    host_.Scan(folder_);

    // The recording variant logs without a prefix, and the others prefix their variant name. One
    // DLLGetName per library and nothing else shows that a scan never creates or starts a plug-in.
    EXPECT_THAT(Record(), UnorderedElementsAre("DLLGetName", "nostart: DLLGetName", "nullname: DLLGetName",
                                               "activate: DLLGetName"));
    for (const auto& file : host_.PluginFiles())
        EXPECT_FALSE(IsLoaded(file)) << file;
    EXPECT_FALSE(host_.Loaded());
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
}

TEST_F(PluginHostTest, EmptyOrMissingFolderGivesAnEmptyList)
{
    EXPECT_THAT(host_.Scan(folder_), IsEmpty());
    // The second scan replaces the first list, so PluginFiles is empty as well.
    EXPECT_THAT(host_.Scan(work_ + "/fehlt/plugins/"), IsEmpty());
    EXPECT_THAT(host_.PluginFiles(), IsEmpty());
}

TEST_F(PluginHostTest, ScanReadsTheFolderOfTheCurrentWorkingDirectory)
{
    AddPlugin("recording");
    const fs::path before = fs::current_path();

    // The working directory is process-wide. EXPECT failures are not fatal, so the restore at the
    // end is always reached.
    fs::current_path(work_);
    EXPECT_THAT(host_.Scan(CurrentPluginsFolder()), ElementsAre("Aufzeichnungs-Plugin"));
    // plugins/ itself has no plugins/ below it, so the scan finds nothing.
    fs::current_path(folder_);  // no plugins/ below this one
    EXPECT_THAT(host_.Scan(CurrentPluginsFolder()), IsEmpty());

    fs::current_path(before);
}

TEST_F(PluginHostTest, SameNameTwiceThePositionDecidesTheFile)
{
    AddPlugin("recording", "erstes.so");
    AddPlugin("recording", "zweites.so");
    EXPECT_THAT(host_.Scan(folder_), ElementsAre("Aufzeichnungs-Plugin", "Aufzeichnungs-Plugin"));

    // Both entries show the same name, and only the index tells them apart. The host must load the
    // file at that position, not the first file with a matching name.
    host_.Connect(folder_, IndexOf("zweites.so"));

    EXPECT_TRUE(IsLoaded("zweites.so"));
    EXPECT_FALSE(IsLoaded("erstes.so"));
}

// --- Connect ---

struct TConnectCase {
    // One Connect case: the variant to load, the state Connect must return, and the label shown
    // afterwards.
    const char* name;
    const char* variant;
    TPluginState state;
    std::string label;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TConnectCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginConnectTest : public PluginHostTest, public testing::WithParamInterface<TConnectCase> {};

TEST_P(PluginConnectTest, ReachesTheStateAndLabel)
{
    // The text file puts a second entry in the list, so the connect really depends on IndexOf.
    const std::string file = AddPlugin(GetParam().variant);
    AddTextFile("liesmich.txt");

    EXPECT_EQ(ScanAndConnect(file), GetParam().state);

    EXPECT_EQ(host_.State(), GetParam().state);
    EXPECT_EQ(host_.Label(), GetParam().label);
    // Even LoadedNotStarted keeps the library mapped.
    EXPECT_TRUE(host_.Loaded());
    EXPECT_TRUE(IsLoaded(file));
}

// The label is the name, a blank and the version. Without DLLStart, the not-connected label is
// shown although the library stays loaded. A missing or null name falls back to the file name. A
// missing or empty version still leaves the blank. The activate variant offers DLLActivate in
// place of DLLCreate.
INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginConnectTest,
    testing::Values(
        TConnectCase{"full", "recording", TPluginState::Connected, "Aufzeichnungs-Plugin 1.0"},
        TConnectCase{"without_start", "nostart", TPluginState::LoadedNotStarted, "Nicht verbunden..."},
        TConnectCase{"without_name_shows_file", "noname", TPluginState::Connected, "lumivo_test_noname.so 1.0"},
        TConnectCase{"null_name_and_version", "nullname", TPluginState::Connected, "lumivo_test_nullname.so "},
        TConnectCase{"empty_version_ends_in_blank", "emptyversion", TPluginState::Connected, "Leere Version "},
        TConnectCase{"long_name_cut_to_255_characters", "longname", TPluginState::Connected,
                     LeftCharacters(LongName(), 255) + " 1.0"},
        TConnectCase{"latin1_name", "latin1", TPluginState::Connected, "Ger\xc3\xa4t 1.0"},
        TConnectCase{"activate_in_place_of_create", "activate", TPluginState::Connected, "Aktivierung 1.0"},
        TConnectCase{"without_version_entry", "bare", TPluginState::Connected, "Nur das N\xc3\xb6tigste "}),
    [](const testing::TestParamInfo<TConnectCase>& info) { return std::string(info.param.name); });

TEST_F(PluginHostTest, LongNameLabelHas255CharactersEndingOnACharacter)
{
    // 255 characters of "äb...": 128 two-byte and 127 one-byte characters.
    const std::string cut = LeftCharacters(LongName(), 255);
    // That is 128 times 2 plus 127, which is 383 bytes.
    EXPECT_EQ(cut.size(), 128u * 2 + 127u);
    // The 255th character is an "ä", so the cut must keep both of its bytes rather than end on a
    // lone lead byte.
    EXPECT_EQ(cut.substr(cut.size() - 2), "\xc3\xa4");
}

TEST_F(PluginHostTest, ConnectCallsCreateStartNameVersionInOrder)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);
    // The "HostCallback4 ok" line shows the plug-in calling back into the host during DLLCreate,
    // before DLLStart.
    EXPECT_THAT(Record(), ElementsAre("DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion"));
}

TEST_F(PluginHostTest, WithoutStartOnlyCreateIsCalledAndValuesStillArrive)
{
    const std::string file = AddPlugin("nostart");
    EXPECT_EQ(ScanAndConnect(file), TPluginState::LoadedNotStarted);

    // Values are sent even though the plug-in never started.
    host_.SendChannelValue(2, 17);

    // vt=3 and vt=20 are the VARIANT types VT_I4 and VT_I8, carrying channel 2 and value 17.
    EXPECT_THAT(Record(), ElementsAre("nostart: DLLCreate", "nostart: HostCallback4 ok",
                                      "nostart: DLLSendMessage 14 vt=3 ch=2 r=0,0,0 hi=0 vt=20 v=17 r=0,0,0"));
}

TEST_F(PluginHostTest, DisconnectAndConnectAgainLoadsAfresh)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);

    host_.Disconnect();
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(host_.Label(), "Nicht verbunden...");
    EXPECT_FALSE(host_.Loaded());
    EXPECT_FALSE(IsLoaded(file));

    EXPECT_EQ(host_.Connect(folder_, IndexOf(file)), TPluginState::Connected);
    EXPECT_EQ(host_.Label(), "Aufzeichnungs-Plugin 1.0");
    // The record is not cleared after Disconnect, so the one DLLDestroy appears between two
    // complete connect sequences.
    EXPECT_THAT(Record(), ElementsAre("DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion",
                                      "DLLDestroy",  //
                                      "DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion"));
}

TEST_F(PluginHostTest, DisconnectCallsDeactivateInPlaceOfDestroy)
{
    const std::string file = AddPlugin("activate");
    ScanAndConnect(file);
    host_.Disconnect();
    // A library loaded through DLLActivate is closed through DLLDeactivate.
    EXPECT_EQ(Record().back(), "activate: DLLDeactivate");
    EXPECT_FALSE(IsLoaded(file));
}

TEST_F(PluginHostTest, DisconnectWithoutDestroyEntryStillFrees)
{
    const std::string file = AddPlugin("nodestroy");
    ScanAndConnect(file);
    host_.Disconnect();
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(host_.Label(), "Nicht verbunden...");
    EXPECT_FALSE(IsLoaded(file));
    // The last line is still the connect's DLLGetVersion, so Disconnect called nothing, yet it
    // unloaded the library.
    EXPECT_EQ(Record().back(), "nodestroy: DLLGetVersion");
}

TEST_F(PluginHostTest, FailingDestroyAtDisconnectLeavesItConnected)
{
    const std::string file = AddPlugin("destroythrows");
    ScanAndConnect(file);

    // A throwing destroy at Disconnect reaches the caller, and the plug-in stays connected, loaded
    // and labelled.
    EXPECT_THROW(host_.Disconnect(), std::runtime_error);
    EXPECT_EQ(host_.State(), TPluginState::Connected);
    EXPECT_EQ(host_.Label(), "Destroy wirft 1.0");
    EXPECT_TRUE(IsLoaded(file));

    host_.Release();  // at close the same failure is ignored
    EXPECT_FALSE(IsLoaded(file));
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
}

TEST_F(PluginHostTest, FailingStartLeavesItLoadedButNotConnected)
{
    const std::string file = AddPlugin("startthrows");
    // The exception from DLLStart reaches the caller, but the library created before it stays
    // loaded.
    EXPECT_THROW(ScanAndConnect(file), std::runtime_error);

    EXPECT_EQ(host_.State(), TPluginState::LoadedNotStarted);
    EXPECT_EQ(host_.Label(), "Nicht verbunden...");
    EXPECT_TRUE(IsLoaded(file));

    host_.Release();
    EXPECT_FALSE(IsLoaded(file));
    // Release still runs DLLDestroy for a plug-in that was created but failed to start.
    EXPECT_THAT(Record(), ElementsAre("startthrows: DLLCreate", "startthrows: HostCallback4 ok", "startthrows: DLLStart",
                                      "startthrows: DLLDestroy"));
}

TEST_F(PluginHostTest, ConnectWhileLoadedNotStartedReleasesTheFirstLibrary)
{
    const std::string first = AddPlugin("nostart");
    const std::string second = AddPlugin("recording");
    ScanAndConnect(first);

    // While the first plug-in is only loaded, connecting another destroys and unloads it before
    // the second is created, as the record order shows.
    EXPECT_EQ(host_.Connect(folder_, IndexOf(second)), TPluginState::Connected);

    EXPECT_FALSE(IsLoaded(first));
    EXPECT_TRUE(IsLoaded(second));
    EXPECT_THAT(Record(), ElementsAre("nostart: DLLCreate", "nostart: HostCallback4 ok", "nostart: DLLDestroy",
                                      "DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion"));
}

// --- Configure and About ---

enum class TEntry { Configure, About };

// One guarded-entry case: succeeds is the value Configure or About must return for this variant.
struct TGuardedEntryCase {
    const char* name;
    const char* variant;
    TEntry entry;
    bool succeeds;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TGuardedEntryCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginGuardedEntryTest : public PluginHostTest, public testing::WithParamInterface<TGuardedEntryCase> {
protected:
    // Runs Configure or About as chosen by the case.
    bool Call(TEntry entry) { return entry == TEntry::Configure ? host_.Configure() : host_.About(); }
};

TEST_P(PluginGuardedEntryTest, ReportsFailureAndLeavesThePluginUsable)
{
    const std::string file = AddPlugin(GetParam().variant);
    ScanAndConnect(file);
    const std::string label = host_.Label();

    EXPECT_EQ(Call(GetParam().entry), GetParam().succeeds);
    // The second call repeats the first, so a failing entry must neither disable later calls nor
    // change the state.
    EXPECT_EQ(Call(GetParam().entry), GetParam().succeeds);  // and again, the same way

    EXPECT_EQ(host_.State(), TPluginState::Connected);
    EXPECT_EQ(host_.Label(), label);
    EXPECT_TRUE(IsLoaded(file));

    // Still usable: channel values arrive and the other entry works.
    ClearRecord();
    host_.SendChannelValue(1, 200);
    const TEntry other = GetParam().entry == TEntry::Configure ? TEntry::About : TEntry::Configure;
    EXPECT_TRUE(Call(other));
    // The recording variant logs without a prefix, and every other variant prefixes its own name.
    const std::string tag = GetParam().variant == std::string("recording") ? "" : GetParam().variant + std::string(": ");
    EXPECT_THAT(Record(), ElementsAre(tag + "DLLSendMessage 14 vt=3 ch=1 r=0,0,0 hi=0 vt=20 v=200 r=0,0,0",
                                      tag + (other == TEntry::Configure ? "DLLConfigure" : "DLLAbout")));

    host_.Disconnect();
    // A plug-in whose Configure or About failed is still destroyed normally at Disconnect.
    EXPECT_EQ(Record().back(), tag + "DLLDestroy");
    EXPECT_FALSE(IsLoaded(file));
}

// cfgthrows throws from its Configure entry, and aboutcrash crashes in About. Both must only make
// the call return false.
INSTANTIATE_TEST_SUITE_P(
    Entries, PluginGuardedEntryTest,
    testing::Values(TGuardedEntryCase{"configure_works", "recording", TEntry::Configure, true},
                    TGuardedEntryCase{"about_works", "recording", TEntry::About, true},
                    TGuardedEntryCase{"configure_throws", "cfgthrows", TEntry::Configure, false},
                    TGuardedEntryCase{"about_crashes", "aboutcrash", TEntry::About, false}),
    [](const testing::TestParamInfo<TGuardedEntryCase>& info) { return std::string(info.param.name); });

TEST_F(PluginHostTest, MissingConfigureAndAboutFailWithoutHarm)
{
    const std::string file = AddPlugin("bare");
    ScanAndConnect(file);

    // The bare variant lacks Configure, About and DLLSendMessage, so both calls return false and
    // the send does nothing.
    EXPECT_FALSE(host_.Configure());
    EXPECT_FALSE(host_.About());
    host_.SendChannelValue(1, 1);  // no DLLSendMessage: nothing to call

    EXPECT_EQ(host_.State(), TPluginState::Connected);
    EXPECT_TRUE(IsLoaded(file));
    // No DLLGetVersion line appears, which matches the bare label ending in a blank.
    EXPECT_THAT(Record(), ElementsAre("bare: DLLCreate", "bare: HostCallback4 ok", "bare: DLLStart", "bare: DLLGetName"));
}

TEST_F(PluginHostTest, NothingIsCalledWhileNoLibraryIsLoaded)
{
    AddPlugin("recording");
    host_.Scan(folder_);
    ClearRecord();

    // After a scan alone nothing is loaded. Every call below, including Release and Disconnect,
    // must do nothing and throw nothing.
    EXPECT_FALSE(host_.Configure());
    EXPECT_FALSE(host_.About());
    host_.SendChannelValue(1, 1);
    host_.Release();
    host_.Disconnect();

    EXPECT_THAT(Record(), IsEmpty());
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
}

// --- Release at close ---

TEST_F(PluginHostTest, ReleaseCallsDestroyOnceAndNothingAfterIt)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);
    ClearRecord();

    host_.Release();
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_FALSE(host_.Loaded());
    EXPECT_FALSE(IsLoaded(file));

    // A tick still waiting, or a second close, must reach nothing.
    host_.SendChannelValue(3, 1);
    EXPECT_FALSE(host_.Configure());
    EXPECT_FALSE(host_.About());
    // A second Release must not call DLLDestroy again: the record holds exactly one.
    host_.Release();
    EXPECT_THAT(Record(), ElementsAre("DLLDestroy"));
}

TEST_F(PluginHostTest, ReleaseInLoadedNotStartedDestroysAndFrees)
{
    const std::string file = AddPlugin("nostart");
    ScanAndConnect(file);
    ClearRecord();

    // Release does not depend on DLLStart having run. A created plug-in is destroyed either way.
    host_.Release();

    EXPECT_THAT(Record(), ElementsAre("nostart: DLLDestroy"));
    EXPECT_FALSE(IsLoaded(file));
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
}

// The parameter is the variant name.
class PluginReleaseFailureTest : public PluginHostTest, public testing::WithParamInterface<const char*> {};

TEST_P(PluginReleaseFailureTest, IgnoresTheFailureAndFreesTheLibrary)
{
    const std::string file = AddPlugin(GetParam());
    ScanAndConnect(file);

    // Whether destroy throws, crashes or is absent, Release swallows it and still unloads.
    EXPECT_NO_THROW(host_.Release());

    EXPECT_FALSE(IsLoaded(file));
    EXPECT_FALSE(host_.Loaded());
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
}

INSTANTIATE_TEST_SUITE_P(DestroyEntries, PluginReleaseFailureTest,
                         testing::Values("destroythrows", "destroycrash", "nodestroy"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// --- Files that cannot be connected ---

TEST_F(PluginHostTest, FileThatDoesNotLoadIsRefusedNamingTheFile)
{
    AddTextFile("liesmich.txt");
    host_.Scan(folder_);

    try {
        // The text file is the only entry, so index 0 names it.
        host_.Connect(folder_, 0);
        FAIL() << "no error";
    } catch (const EPluginError& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"liesmich.txt\" konnte nicht geladen werden"));
        // The error includes the dynamic loader's own message, which names the full path.
        EXPECT_THAT(e.what(), HasSubstr(folder_ + "liesmich.txt"));  // the loader's own words
    }
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(host_.Label(), "Nicht verbunden...");
    EXPECT_FALSE(host_.Loaded());
}

TEST_F(PluginHostTest, LibraryWithoutCreateEntryIsRefusedAndFreed)
{
    const std::string file = AddPlugin("nocreate");
    host_.Scan(folder_);
    ClearRecord();

    try {
        host_.Connect(folder_, 0);
        FAIL() << "no error";
    } catch (const EPluginError& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"lumivo_test_nocreate.so\""));
        // The library loads but offers neither create entry, so it is refused and unloaded before
        // any entry runs.
        EXPECT_THAT(e.what(), HasSubstr("weder \"DLLCreate\" noch \"DLLActivate\""));
    }
    EXPECT_FALSE(IsLoaded(file));
    EXPECT_FALSE(host_.Loaded());
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    // Empty because the scan's DLLGetName was cleared and Connect called nothing.
    EXPECT_THAT(Record(), IsEmpty());
}

TEST_F(PluginHostTest, RefusedFileAfterLoadedNotStartedLeavesNothingLoaded)
{
    const std::string first = AddPlugin("nostart");
    AddTextFile("liesmich.txt");
    ScanAndConnect(first);

    // The first plug-in is destroyed before the second file fails to load, so nothing stays loaded
    // afterwards.
    EXPECT_THROW(host_.Connect(folder_, IndexOf("liesmich.txt")), EPluginError);

    EXPECT_FALSE(IsLoaded(first));
    EXPECT_FALSE(host_.Loaded());
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(Record().back(), "nostart: DLLDestroy");
}

TEST_F(PluginHostTest, PluginErrorIsALumivoException)
{
    AddTextFile("liesmich.txt");
    host_.Scan(folder_);
    // Catching by the base Exception type shows that EPluginError can be handled together with the
    // program's other errors.
    EXPECT_THROW(host_.Connect(folder_, 0), Exception);
}

struct TBadIndexCase {
    const char* name;
    int files;
    int index;
    const char* message;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TBadIndexCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginBadIndexTest : public PluginHostTest, public testing::WithParamInterface<TBadIndexCase> {};

TEST_P(PluginBadIndexTest, GivesTheListIndexErrorAndChangesNothing)
{
    // Names the copies p0.so, p1.so and so on.
    for (int i = 0; i < GetParam().files; ++i)
        AddPlugin("recording", std::string(1, 'p').append(std::to_string(i)).append(".so"));
    host_.Scan(folder_);
    ClearRecord();

    try {
        host_.Connect(folder_, GetParam().index);
        FAIL() << "no error";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_FALSE(host_.Loaded());
    EXPECT_THAT(Record(), IsEmpty());
}

// -1 on an empty list is the case where nothing is selected. 2 is one past the end of two entries.
// -5 is negative. Each message repeats the index.
INSTANTIATE_TEST_SUITE_P(
    Indexes, PluginBadIndexTest,
    testing::Values(TBadIndexCase{"empty_list_nothing_selected", 0, -1, "Listenindex überschreitet das Maximum (-1)"},
                    TBadIndexCase{"one_past_the_end", 2, 2, "Listenindex überschreitet das Maximum (2)"},
                    TBadIndexCase{"negative", 2, -5, "Listenindex überschreitet das Maximum (-5)"}),
    [](const testing::TestParamInfo<TBadIndexCase>& info) { return std::string(info.param.name); });

TEST_F(PluginHostTest, BadIndexWhileConnectedKeepsTheConnection)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);
    ClearRecord();

    // An index check fails before anything is torn down, so the existing connection survives
    // untouched.
    EXPECT_THROW(host_.Connect(folder_, 7), EStringListError);

    EXPECT_EQ(host_.State(), TPluginState::Connected);
    EXPECT_EQ(host_.Label(), "Aufzeichnungs-Plugin 1.0");
    EXPECT_TRUE(IsLoaded(file));
    EXPECT_THAT(Record(), IsEmpty());
}

// --- Channel values ---

struct TChannelCase {
    // One send case: channel and value as given to SendChannelValue, and the line the recording
    // plug-in logs.
    const char* name;
    int32_t channel;
    int64_t value;
    const char* line;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TChannelCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginChannelValueTest : public PluginHostTest, public testing::WithParamInterface<TChannelCase> {};

TEST_P(PluginChannelValueTest, ArrivesAsMessage14WithExactVariants)
{
    ScanAndConnect(AddPlugin("recording"));
    ClearRecord();

    // No clamping is expected: channel 512, channel -1 and a value above 32 bits all arrive
    // unchanged.
    host_.SendChannelValue(GetParam().channel, GetParam().value);

    EXPECT_THAT(Record(), ElementsAre(GetParam().line));
}

// 4294967296 is 2^32, one more than a 32-bit unsigned value holds, so it can only arrive whole
// through VT_I8.
INSTANTIATE_TEST_SUITE_P(
    Values, PluginChannelValueTest,
    testing::Values(
        TChannelCase{"channel_3_dark", 3, 0, "DLLSendMessage 14 vt=3 ch=3 r=0,0,0 hi=0 vt=20 v=0 r=0,0,0"},
        TChannelCase{"channel_1_half", 1, 128, "DLLSendMessage 14 vt=3 ch=1 r=0,0,0 hi=0 vt=20 v=128 r=0,0,0"},
        TChannelCase{"channel_512_full", 512, 255, "DLLSendMessage 14 vt=3 ch=512 r=0,0,0 hi=0 vt=20 v=255 r=0,0,0"},
        // Upper bytes of VT_I4 stay zero even for a negative number; VT_I8 carries all 64 bits.
        TChannelCase{"negative_channel_upper_bytes_zero", -1, -1,
                     "DLLSendMessage 14 vt=3 ch=-1 r=0,0,0 hi=0 vt=20 v=-1 r=0,0,0"},
        TChannelCase{"value_beyond_32_bits", 2, 4294967296LL,
                     "DLLSendMessage 14 vt=3 ch=2 r=0,0,0 hi=0 vt=20 v=4294967296 r=0,0,0"}),
    [](const testing::TestParamInfo<TChannelCase>& info) { return std::string(info.param.name); });

TEST_F(PluginHostTest, CallbacksHandedToCreateWorkAndUnusedEntriesAreNeverCalled)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);
    host_.SendChannelValue(1, 1);
    host_.Configure();
    host_.About();
    host_.Disconnect();

    const std::vector<std::string> lines = Record();
    // The plug-in reports a working callback, which shows that the callbacks handed to create
    // work.
    EXPECT_THAT(lines, testing::Contains("HostCallback4 ok"));
    for (const char* never : {"DLLIdentify", "DLLShow", "DLLSendData", "DLLIsSending"})
        EXPECT_THAT(lines, testing::Not(testing::Contains(never)));
}

TEST_F(PluginHostTest, SlotsAreFilledAtConnectAndKeptAfterDisconnect)
{
    const std::string file = AddPlugin("recording");
    ScanAndConnect(file);
    // A reference into the host's own library record, so it shows later changes made by
    // Disconnect.
    TPluginLibrary& library = host_.Library();
    EXPECT_NE(library.DLLCreate, nullptr);
    EXPECT_NE(library.DLLIdentify, nullptr);
    EXPECT_NE(library.DLLShow, nullptr);
    EXPECT_NE(library.DLLSendData, nullptr);
    EXPECT_NE(library.DLLIsSending, nullptr);
    const auto send = library.DLLSendMessage;
    ASSERT_NE(send, nullptr);

    host_.Disconnect();
    // Disconnect clears only the handle and leaves the resolved slots in place. A non-null slot
    // therefore does not prove that a library is loaded.
    EXPECT_EQ(library.DLLSendMessage, send);
    EXPECT_EQ(library.Handle(), nullptr);
}

// --- The example plug-in of the author's guide ---

TEST_F(PluginHostTest, ExamplePluginConnects)
{
    // LUMIVO_EXAMPLE_PLUGIN is the built example's path, copied under another file name.
    fs::copy_file(LUMIVO_EXAMPLE_PLUGIN, folder_ + "beispiel.so");
    EXPECT_THAT(host_.Scan(folder_), ElementsAre("Beispiel-Plugin"));
    EXPECT_EQ(host_.Connect(folder_, 0), TPluginState::Connected);
    EXPECT_EQ(host_.Label(), "Beispiel-Plugin 1.0");
    // The example declares the interface version the host itself is built for.
    EXPECT_EQ(host_.Library().AbiVersion, LUMIVO_PLUGIN_ABI_VERSION);
    host_.SendChannelValue(1, 255);
    host_.Disconnect();
    EXPECT_FALSE(IsLoaded("beispiel.so"));
}

// --- Damaged files ---

std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file into memory, byte for byte.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PluginDamagedFileTest : public PluginHostTest {
protected:
    // A copy of the recording plug-in cut to length bytes, as an interrupted copy leaves it.
    std::string AddCut(std::size_t length)
    {
        const std::vector<char> bytes = ReadBytes(TestPluginDir + "/" + PluginFile("recording"));
        const std::string name = "abgeschnitten_" + std::to_string(length) + ".so";
        // Writes min(length, size) bytes, so a length beyond the file gives a whole copy. The
        // temporary stream closes at the end of the statement, so the file is complete before it
        // is scanned.
        std::ofstream(folder_ + name, std::ios::binary).write(bytes.data(), std::streamsize(std::min(length, bytes.size())));
        return name;
    }
    std::size_t FullSize() const { return fs::file_size(TestPluginDir + "/" + PluginFile("recording")); }
};

TEST_F(PluginDamagedFileTest, IntactPluginHasNoProblem)
{
    EXPECT_EQ(PluginFileProblem(TestPluginDir + "/" + PluginFile("recording")), "");
    EXPECT_EQ(PluginFileProblem(LUMIVO_EXAMPLE_PLUGIN), "");
}

TEST_F(PluginDamagedFileTest, EveryCutIsListedByFileNameAndRefusedAtConnect)
{
    // The loader maps what the headers point to: any cut from the ELF header on up to the
    // last byte must be caught before dlopen. Below 16 bytes the loader refuses by itself.
    const std::size_t full = FullSize();
    // The lengths cover: empty, inside and just at the 16-byte ELF identity, around the 64-byte
    // ELF64 header, around 4096, fractions of the file, and just short of the end.
    std::vector<std::size_t> lengths{0, 3, 15, 16, 63, 64, 65, 200, 4095, 4096, full / 3, full / 2, full - 64, full - 1};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        // The folder is rebuilt each round, so it holds only this cut file and index 0 is always
        // it.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const std::string name = AddCut(length);
        // PluginFileProblem is checked only from 64 bytes on. Shorter cuts are checked only by the
        // refusal at connect.
        if (length >= 64) {
            EXPECT_THAT(PluginFileProblem(folder_ + name), HasSubstr("unvollständig oder beschädigt"));
        }
        // A damaged file is listed by its file name and not skipped.
        EXPECT_THAT(host_.Scan(folder_), ElementsAre(name));
        try {
            host_.Connect(folder_, 0);
            ADD_FAILURE() << "connected";
        } catch (const EPluginError& e) {
            EXPECT_THAT(e.what(), HasSubstr("\"" + name + "\" konnte nicht geladen werden"));
        }
        EXPECT_FALSE(host_.Loaded());
        EXPECT_FALSE(IsLoaded(name));
        EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    }
    EXPECT_THAT(Record(), IsEmpty());  // not a single entry of a damaged file ran
}

TEST_F(PluginDamagedFileTest, ListingSurvivesCutsAllOverTheFile)
{
    // In this process: a cut that got past the check would end the test with SIGBUS.
    const std::size_t full = FullSize();
    // Steps of 7 bytes up to 1024, then 331. The lengths run 0, 7, …, 1022, 1029, 1360 and on,
    // hitting many header offsets early and the rest of the file more coarsely.
    for (std::size_t length = 0; length < full; length += length < 1024 ? 7 : 331) {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const std::string name = AddCut(length);
        // ProbePluginName must fall back to the file name for every cut, without the process
        // dying.
        ASSERT_EQ(ProbePluginName(folder_, name), name) << length;
    }
}

TEST_F(PluginDamagedFileTest, HeadersPointingOutsideTheFileAreRefused)
{
    // Whole length, but a program header claims more than the file holds.
    std::vector<char> bytes = ReadBytes(TestPluginDir + "/" + PluginFile("recording"));
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    Elf64_Phdr ph;
    // e_phoff gives the offset of the first program header, which is copied out, changed and
    // written back.
    std::memcpy(&ph, bytes.data() + header.e_phoff, sizeof ph);
    // The file keeps its full length, so only checking the headers against the file size can catch
    // this.
    ph.p_filesz = bytes.size() * 4;
    std::memcpy(bytes.data() + header.e_phoff, &ph, sizeof ph);
    std::ofstream(folder_ + "gross.so", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_THAT(PluginFileProblem(folder_ + "gross.so"), HasSubstr("unvollständig oder beschädigt"));
    // Even so, the listing shows the file under its name.
    EXPECT_THAT(host_.Scan(folder_), ElementsAre("gross.so"));
}

TEST_F(PluginHostTest, CrashInGetNameWhileListingListsTheFileByName)
{
    const std::string file = AddPlugin("namecrash");
    AddPlugin("recording");
    // The crash in DLLGetName costs only that file's name: it is listed by file name, and the
    // other plug-in keeps its reported name.
    EXPECT_THAT(host_.Scan(folder_), UnorderedElementsAre(file, "Aufzeichnungs-Plugin"));
    // The entry did run, so the crash was survived rather than avoided.
    EXPECT_THAT(Record(), testing::Contains("namecrash: DLLGetName"));
    EXPECT_FALSE(host_.Loaded());
}

TEST_F(PluginHostTest, CrashAtConnectLetsGoOfThePlugin)
{
    const std::string file = AddPlugin("namecrash");
    host_.Scan(folder_);
    ClearRecord();
    try {
        host_.Connect(folder_, 0);
        FAIL() << "connected";
    } catch (const EPluginFault& e) {
        // A crash raises EPluginFault, naming both the file and the entry that crashed.
        EXPECT_THAT(e.what(), HasSubstr("\"lumivo_test_namecrash.so\" ist beim Verbinden in \"DLLGetName\" abgestürzt"));
    }
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_FALSE(host_.Loaded());
    // After a crash the plug-in is dropped without calling it again, so even Release adds no
    // DLLDestroy.
    host_.Release();
    EXPECT_THAT(Record(), ElementsAre("namecrash: DLLCreate", "namecrash: HostCallback4 ok", "namecrash: DLLStart",
                                      "namecrash: DLLGetName"));  // no destroy after the crash
}

// --- Faults in the output call ---

TEST_F(PluginHostTest, CrashInSendLetsGoOfThePluginWithoutCallingItAgain)
{
    const std::string file = AddPlugin("sendcrash");
    ASSERT_EQ(ScanAndConnect(file), TPluginState::Connected);
    ClearRecord();

    try {
        host_.SendChannelValue(1, 100);
        FAIL() << "no error";
    } catch (const EPluginFault& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"lumivo_test_sendcrash.so\""));
        EXPECT_THAT(e.what(), HasSubstr("\"DLLSendMessage\" abgestürzt (Speicherzugriffsfehler, SIGSEGV)"));
        // The message also says the plug-in was disconnected.
        EXPECT_THAT(e.what(), HasSubstr("getrennt"));
    }
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(host_.Label(), "Nicht verbunden...");
    EXPECT_FALSE(host_.Loaded());
    // LoadedFile is cleared along with the state, so nothing still points at the crashed library.
    EXPECT_EQ(host_.LoadedFile(), "");

    EXPECT_NO_THROW(host_.SendChannelValue(2, 100));  // nothing loaded: nothing sent
    host_.Release();
    // Only the crashing send was recorded. Neither the later send nor Release called into the
    // dropped plug-in.
    EXPECT_THAT(Record(), ElementsAre(testing::StartsWith("sendcrash: DLLSendMessage 14 vt=3 ch=1")));  // no destroy

    // Another plug-in connects and receives values.
    const std::string other = AddPlugin("recording");
    ClearRecord();
    // The lambda rescans first, because the recording copy was added after the last scan, and then
    // yields its index.
    EXPECT_EQ(host_.Connect(folder_, [&] { host_.Scan(folder_); return IndexOf(other); }()), TPluginState::Connected);
    host_.SendChannelValue(3, 7);
    EXPECT_THAT(Record(), testing::Contains("DLLSendMessage 14 vt=3 ch=3 r=0,0,0 hi=0 vt=20 v=7 r=0,0,0"));
}

TEST_F(PluginHostTest, ExceptionFromSendReachesTheCallerAndThePluginStays)
{
    ScanAndConnect(AddPlugin("sendthrows"));
    for (int i = 0; i < 3; ++i) {
        try {
            // A plain exception from DLLSendMessage is not a crash. It reaches the caller each
            // time and does not drop the plug-in.
            host_.SendChannelValue(1, 1);
            FAIL() << "no error";
        } catch (const EPluginFault&) {
            FAIL() << "taken for a crash";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "DLLSendMessage ist fehlgeschlagen");
        }
    }
    EXPECT_EQ(host_.State(), TPluginState::Connected);
    EXPECT_TRUE(host_.Loaded());
}

// --- Interface version ---

TEST_F(PluginHostTest, InterfaceVersionIsReadAndAbsentMeansOne)
{
    ScanAndConnect(AddPlugin("recording"));
    EXPECT_EQ(host_.Library().AbiVersion, LUMIVO_PLUGIN_ABI_VERSION);
    host_.Disconnect();
    ScanAndConnect(AddPlugin("noname"));
    // The noname variant has no version entry, and the host records 0x10000 for it.
    EXPECT_EQ(host_.Library().AbiVersion, 0x10000u);
}

TEST_F(PluginHostTest, PluginForANewerMajorVersionIsRefused)
{
    const std::string file = AddPlugin("newerabi");
    try {
        ScanAndConnect(file);
        FAIL() << "connected";
    } catch (const EPluginError& e) {
        // The plug-in is refused before DLLCreate, with a message giving both its interface
        // version and the versions this host accepts.
        EXPECT_THAT(e.what(), HasSubstr("\"lumivo_test_newerabi.so\" wurde für die Plugin-Schnittstelle Version 2.0 gebaut"));
        EXPECT_THAT(e.what(), HasSubstr("nur Version 1.1 und ältere"));
    }
    EXPECT_FALSE(host_.Loaded());
    EXPECT_FALSE(IsLoaded(file));
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_THAT(Record(), IsEmpty());  // DLLCreate never ran
}

// --- The output's state (interface 1.1) ---

struct TStatusCase {
    // One status case: reported is what the status plug-in is told to report through
    // LUMIVO_TEST_STATUS, a level number followed by text. The expected level and text are what
    // Status must return.
    const char* name;
    const char* reported;  // LUMIVO_TEST_STATUS
    TPluginStatus::Level level;
    std::string text;
};

// gtest prints a case through this, showing the row name only.
std::ostream& operator<<(std::ostream& out, const TStatusCase& c) { return out << c.name; }

class PluginStatusTest : public PluginHostTest, public testing::WithParamInterface<TStatusCase> {
protected:
    void TearDown() override
    {
        // The variable is cleared before the base TearDown releases the host and removes the
        // folder.
        unsetenv("LUMIVO_TEST_STATUS");
        PluginHostTest::TearDown();
    }
};

TEST_P(PluginStatusTest, LevelAndTextAreTakenAsTheWindowShowsThem)
{
    setenv("LUMIVO_TEST_STATUS", GetParam().reported, 1);
    ASSERT_EQ(ScanAndConnect(AddPlugin("status")), TPluginState::Connected);
    ClearRecord();
    const std::optional<TPluginStatus> status = host_.Status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->level, GetParam().level);
    EXPECT_EQ(status->text, GetParam().text);
    // DLLGetStatus is called exactly once per Status and is handed the buffer size
    // PluginStatusBufferSize.
    EXPECT_THAT(Record(), ElementsAre("status: DLLGetStatus " + std::to_string(PluginStatusBufferSize)));
}

// Levels 0, 1 and 2 map to Running, Waiting and Error, and any other level, above or negative,
// becomes Error. A newline is shown as U+FFFD, and a Latin-1 byte is decoded. An unterminated
// buffer is cut to MaxShownCharacters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginStatusTest,
    testing::Values(TStatusCase{"Running", "0 läuft", TPluginStatus::Level::Running, "läuft"},
                    TStatusCase{"Waiting", "1 wartet auf olad", TPluginStatus::Level::Waiting, "wartet auf olad"},
                    TStatusCase{"Error", "2 Fehler: kein Gerät", TPluginStatus::Level::Error, "Fehler: kein Gerät"},
                    TStatusCase{"LevelAboveTwoIsError", "3 läuft", TPluginStatus::Level::Error, "läuft"},
                    TStatusCase{"NegativeLevelIsError", "-1 läuft", TPluginStatus::Level::Error, "läuft"},
                    TStatusCase{"ControlCharactersShown", "2 Fehler:\nzwei Zeilen", TPluginStatus::Level::Error,
                                "Fehler:\xef\xbf\xbdzwei Zeilen"},
                    TStatusCase{"Latin1Decoded", "0 l\xe4uft", TPluginStatus::Level::Running, "läuft"},
                    TStatusCase{"UnterminatedBufferIsCutAt255", "fill", TPluginStatus::Level::Running,
                                std::string(MaxShownCharacters, 'x')}),
    [](const testing::TestParamInfo<TStatusCase>& info) { return std::string(info.param.name); });

TEST_F(PluginHostTest, StatusIsAskedOnlyOfAConnectedPluginThatOffersIt)
{
    // With nothing connected, Status is empty and ConnectedName is "".
    EXPECT_FALSE(host_.Status().has_value());  // nothing connected
    EXPECT_EQ(host_.ConnectedName(), "");
    const std::string status = AddPlugin("status");
    const std::string old = AddPlugin("recording");  // offers no DLLGetStatus
    ASSERT_EQ(ScanAndConnect(old), TPluginState::Connected);
    EXPECT_EQ(host_.ConnectedName(), "Aufzeichnungs-Plugin");
    // A connected plug-in without DLLGetStatus yields no status rather than an error.
    EXPECT_FALSE(host_.Status().has_value());
    host_.Disconnect();
    EXPECT_EQ(host_.ConnectedName(), "");
    ASSERT_EQ(host_.Connect(folder_, IndexOf(status)), TPluginState::Connected);
    EXPECT_EQ(host_.ConnectedName(), "Zustand");
    EXPECT_TRUE(host_.Status().has_value());
    host_.Disconnect();
    ClearRecord();
    EXPECT_FALSE(host_.Status().has_value());
    // After Disconnect, Status calls nothing, as the empty record shows.
    EXPECT_THAT(Record(), IsEmpty());
}

TEST_F(PluginHostTest, LoadedButNotStartedHasNoStatus)
{
    ASSERT_EQ(ScanAndConnect(AddPlugin("nostart")), TPluginState::LoadedNotStarted);
    // Status and ConnectedName both require the Connected state, not merely a loaded library.
    EXPECT_FALSE(host_.Status().has_value());
    EXPECT_EQ(host_.ConnectedName(), "");
}

TEST_F(PluginHostTest, CrashInStatusLetsGoOfThePlugin)
{
    const std::string file = AddPlugin("statuscrash");
    ASSERT_EQ(ScanAndConnect(file), TPluginState::Connected);
    EXPECT_EQ(host_.ConnectedName(), "Zustand stürzt ab");
    ClearRecord();
    try {
        host_.Status();
        FAIL() << "no error";
    } catch (const EPluginFault& e) {
        // A crash in DLLGetStatus is treated like a crash in sending: the plug-in is dropped, and
        // no DLLDestroy follows, even at Release.
        EXPECT_THAT(e.what(), HasSubstr("\"DLLGetStatus\" abgestürzt (Speicherzugriffsfehler, SIGSEGV)"));
    }
    EXPECT_EQ(host_.State(), TPluginState::NotConnected);
    EXPECT_EQ(host_.ConnectedName(), "");
    EXPECT_FALSE(host_.Status().has_value());
    host_.Release();
    EXPECT_THAT(Record(), ElementsAre(testing::StartsWith("statuscrash: DLLGetStatus")));  // no destroy
}

// --- What the window shows of a plug-in's texts ---

TEST_F(PluginHostTest, HugeNameWithControlCharactersIsBoundedAndMadeVisible)
{
    const std::string file = AddPlugin("hugename");
    const std::vector<std::string> names = host_.Scan(folder_);
    ASSERT_EQ(names.size(), 1u);
    const std::string replacement = "\xEF\xBF\xBD";
    // "Name\t\x01\x1b[31m\x7f\r\n": 14 characters, 6 of them control characters.
    std::string expected;
    // One repeat is 14 characters and 26 bytes: "Name", three replacements, "[31m", three
    // replacements.
    const std::string pattern = "Name" + replacement + replacement + replacement + "[31m" + replacement + replacement + replacement;
    while (expected.size() < 255 * 4) expected += pattern;
    expected = LeftCharacters(expected, 255);
    EXPECT_EQ(names[0], expected);

    ASSERT_EQ(host_.Connect(folder_, 0), TPluginState::Connected);
    // The version text carries two control characters as well, each shown as U+FFFD after the "
    // 1.0".
    EXPECT_EQ(host_.Label(), expected + " 1.0" + replacement + replacement);
}

struct TDisplayCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const TDisplayCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginDisplayTextTest : public testing::TestWithParam<TDisplayCase> {};

TEST_P(PluginDisplayTextTest, ShowsTheText)
{
    // The limit here is 5 characters, not 255.
    EXPECT_EQ(PluginDisplayText(GetParam().text.c_str(), 5), GetParam().shown);
}

// The cut counts characters, not bytes: six multi-byte characters go in and the first five come
// out whole. Controls are replaced before counting, so six controls leave five replacement
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginDisplayTextTest,
    testing::Values(TDisplayCase{"plain", "DMX", "DMX"},
                    TDisplayCase{"cut_to_five_characters", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xe2\x82\xac\xc3\xa4",
                                 "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xe2\x82\xac"},
                    TDisplayCase{"tab_and_newline", "a\tb\nc", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
                    TDisplayCase{"escape_and_delete", "\x1b\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    // Latin-1 0x85 is the C1 control NEL; U+00A0 after it is printable.
                    TDisplayCase{"latin1_c1_control", "a\x85\xa0", "a\xEF\xBF\xBD\xc2\xa0"},
                    TDisplayCase{"utf8_c1_control", "\xc2\x9f!", "\xEF\xBF\xBD!"},
                    TDisplayCase{"controls_count_before_the_cut", "\x01\x02\x03\x04\x05\x06", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<TDisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo
