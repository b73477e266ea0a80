// SPDX-License-Identifier: GPL-3.0-or-later
// Where plug-ins are looked for, and the host listing and connecting over several folders.
#include "plugins/pluginfolders.h"
#include "plugins/pluginhost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

// Checks how plug-in folders are chosen and how the host scans and connects across several of
// them. It covers the user folder taken from the XDG and HOME values, the installed folder derived
// from the program path, and the list PluginSearchFolders returns. It also covers when a working
// folder needs the user's consent, how that answer is stored as text, and the German messages and
// help text. Every test builds its folders below a TempFolder, so nothing outside a fresh
// temporary tree is touched. Put copies prebuilt test libraries out of the folder the build passes
// in as LUMIVO_TESTPLUGIN_DIR. The consent functions take the result of PluginSearchFolders as
// input, so each consent test computes that list first and hands it on.
const std::string TestPluginDir = LUMIVO_TESTPLUGIN_DIR;

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    // mkdtemp rewrites the trailing XXXXXX in the buffer it is given, which is why the pattern
    // lives in a mutable std::string whose data() is passed. It creates the folder with owner-only
    // permissions.
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "lumivo-folders-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // Removes the whole tree, including every plug-in copy and every nested folder that Make
    // created.
    ~TempFolder() { fs::remove_all(path_); }
    // path below the folder, created, ending in "/".
    std::string Make(const std::string& sub) const
    {
        // create_directories creates every missing level, so "work/plugins" needs no separate
        // "work" first. It does nothing when the folder already exists, so calling Make twice for
        // one path is harmless.
        fs::create_directories(path_ / sub);
        // The trailing "/" lets callers append a file name directly, as Put does with folder + as.
        return (path_ / sub).string() + "/";
    }
    // Gives the same spelling as Make but creates nothing, so a test can name a folder that must
    // stay absent. Path("") is the root itself with a slash.
    std::string Path(const std::string& sub) const { return (path_ / sub).string() + "/"; }

private:
    fs::path path_;
};

// Copies test plug-in variant into folder under the file name as.
void Put(const std::string& folder, const std::string& variant, const std::string& as)
{
    // copy_file with default options fails if the target already exists, so each file name can be
    // put only once per folder.
    fs::copy_file(TestPluginDir + "/lumivo_test_" + variant + ".so", folder + as);
}

// One case for UserPluginsFolder. xdg and home are passed as the two environment values, and
// nullptr models an unset variable. An empty expected string means no user folder can be formed.
// label becomes the test name.
struct UserFolderRow {
    const char* label;
    const char* xdg;
    const char* home;
    std::string expected;
};

class UserFolder : public testing::TestWithParam<UserFolderRow> {};

TEST_P(UserFolder, FromEnvironment)
{
    // Only the two passed values decide the result, so the real environment of the test process
    // plays no part.
    EXPECT_EQ(UserPluginsFolder(GetParam().xdg, GetParam().home), GetParam().expected);
}

// Worked cases: "/data/xdg" and "/data/xdg/" give the same folder, with no doubled slash. An
// unset, empty or relative XDG value falls back to HOME plus ".local/share/lumivo/plugins/". When
// no usable HOME remains, the result is "" rather than a relative path.
INSTANTIATE_TEST_SUITE_P(
    Rows, UserFolder,
    testing::Values(UserFolderRow{"xdg_set", "/data/xdg", "/home/anna", "/data/xdg/lumivo/plugins/"},
                    UserFolderRow{"xdg_with_slash", "/data/xdg/", "/home/anna", "/data/xdg/lumivo/plugins/"},
                    UserFolderRow{"xdg_unset", nullptr, "/home/anna", "/home/anna/.local/share/lumivo/plugins/"},
                    UserFolderRow{"xdg_empty", "", "/home/anna", "/home/anna/.local/share/lumivo/plugins/"},
                    UserFolderRow{"xdg_relative_ignored", "data", "/home/anna",
                                  "/home/anna/.local/share/lumivo/plugins/"},
                    UserFolderRow{"home_with_slash", nullptr, "/home/anna/", "/home/anna/.local/share/lumivo/plugins/"},
                    UserFolderRow{"neither", nullptr, nullptr, ""},
                    UserFolderRow{"xdg_relative_no_home", "data", nullptr, ""},
                    UserFolderRow{"home_empty", nullptr, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The test program path is prefix/bin/lumivo, where bin exists but the plugins folder does not
// yet.
TEST(InstalledFolder, BelowTheProgramsPrefixWithoutDotDot)
{
    TempFolder prefix;
    prefix.Make("bin");
    const std::string folder = InstalledPluginsFolder(prefix.Path("bin") + "lumivo");
    // The temporary folder can be reached through a symbolic link, so the prefix is compared in
    // canonical form, which is what the result is expected to start with.
    const std::string root = fs::canonical(prefix.Path("")).string() + "/";
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(folder.rfind(root, 0), 0u) << folder;
    EXPECT_THAT(folder, Not(HasSubstr("/../")));
    EXPECT_THAT(folder, testing::EndsWith("/lumivo/plugins/"));
    // Existing or not, the same folder.
    fs::create_directories(folder);
    // Once the folder exists, its canonical spelling must equal the first answer, so the result is
    // already fully resolved before the folder is created.
    EXPECT_EQ(InstalledPluginsFolder(prefix.Path("bin") + "lumivo"), fs::canonical(folder).string() + "/");
}

TEST(InstalledFolder, WithoutProgramPathTheConfiguredOne)
{
    // With an empty program path, the function falls back to a fixed absolute folder that still
    // ends in lumivo/plugins/.
    const std::string folder = InstalledPluginsFolder("");
    EXPECT_EQ(folder.front(), '/');
    EXPECT_THAT(folder, testing::EndsWith("/lumivo/plugins/"));
}

// While the working folder is missing, the list is user then installed. Once it exists, it
// replaces both others entirely rather than being added in front.
TEST(SearchFolders, WorkingFolderAloneWhileItExists)
{
    TempFolder root;
    const TPluginPlaces places{root.Path("work/plugins"), root.Path("user"), root.Path("installed")};
    EXPECT_THAT(PluginSearchFolders(places), ElementsAre(places.user, places.installed));
    root.Make("work/plugins");
    EXPECT_THAT(PluginSearchFolders(places), ElementsAre(places.working));
}

TEST(SearchFolders, WithoutUserFolderOnlyTheInstalledOne)
{
    TempFolder root;
    // An empty user entry means there is no user folder, and the list then holds the installed
    // folder alone.
    const TPluginPlaces places{root.Path("work/plugins"), "", root.Path("installed")};
    EXPECT_THAT(PluginSearchFolders(places), ElementsAre(places.installed));
}

TEST(SearchFolders, AFileNamedPluginsIsNoFolder)
{
    TempFolder root;
    root.Make("work");
    const TPluginPlaces places{root.Path("work/plugins"), root.Path("user"), root.Path("installed")};
    // A regular file stands where the working folder would be. The temporary ofstream writes and
    // closes at the end of the statement, and the search must still ignore the file.
    std::ofstream(root.Path("work") + "plugins") << "kein Ordner";
    EXPECT_THAT(PluginSearchFolders(places), ElementsAre(places.user, places.installed));
}

// ---- Plug-ins from the working folder ----

// Records what it was asked and answers as told.
struct TAsker {
    bool answer = false;
    std::vector<std::string> folders;
    std::vector<std::vector<std::string>> files;

    // Has the shape of the callback ConsentedPluginFolders takes: an opaque context plus the
    // folder and its file names. The context is cast back to the TAsker passed as &asker. Each
    // call appends one entry to both vectors, so folders[i] and files[i] always belong together.
    static bool Ask(void* context, const std::string& folder, const std::vector<std::string>& files)
    {
        auto* self = static_cast<TAsker*>(context);
        self->folders.push_back(folder);
        self->files.push_back(files);
        return self->answer;
    }
};

// Every path is relative to the temporary root and is created with Make, so the working folder
// exists and wins the search. asks says whether FolderNeedingConsent must name the working folder.
struct ConsentRow {
    const char* name;
    const char* working;  // below the temporary root
    const char* program;  // the program folder's plugins/, below the root
    const char* user;
    const char* installed;
    bool asks;
};

// gtest prints a failing case through this, showing only the row name.
void PrintTo(const ConsentRow& row, std::ostream* os) { *os << row.name; }

class ConsentFolderTest : public testing::TestWithParam<ConsentRow> {};

TEST_P(ConsentFolderTest, OnlyAForeignWorkingFolderNeedsAnAnswer)
{
    TempFolder root;
    const ConsentRow& row = GetParam();
    const TPluginPlaces places{root.Make(row.working), root.Make(row.user), root.Make(row.installed)};
    const std::string program = root.Make(row.program);
    const std::vector<std::string> folders = PluginSearchFolders(places);
    // An empty result means no question. The only row with a question is a working folder that is
    // neither the program's plugins folder, the user folder nor the installed folder.
    EXPECT_EQ(FolderNeedingConsent(folders, places, program), row.asks ? places.working : "");
}

// In the dotted row, "build/run/./plugins" and "build/x/../run/plugins" both resolve to
// build/run/plugins through folders that exist. The comparison therefore has to see them as the
// same folder.
INSTANTIATE_TEST_SUITE_P(
    Places, ConsentFolderTest,
    testing::Values(
        ConsentRow{"unpacked_archive", "download/archiv/plugins", "build/run/plugins", "user", "installed", true},
        ConsentRow{"beside_the_program_file", "build/run/plugins", "build/run/plugins", "user", "installed", false},
        ConsentRow{"the_users_folder", "home/.local/share/lumivo/plugins", "bin/plugins",
                   "home/.local/share/lumivo/plugins", "installed", false},
        ConsentRow{"the_installed_folder", "usr/lib/lumivo/plugins", "usr/bin/plugins", "user",
                   "usr/lib/lumivo/plugins", false},
        ConsentRow{"same_folder_spelled_with_dots", "build/run/./plugins", "build/x/../run/plugins", "user",
                   "installed", false}),
    [](const testing::TestParamInfo<ConsentRow>& info) { return std::string(info.param.name); });

TEST(Consent, AWorkingFolderThatIsNotUsedNeedsNoAnswer)
{
    TempFolder root;
    const TPluginPlaces places{root.Path("work/plugins"), root.Make("user"), root.Make("installed")};
    // The working folder is named but never created, so the search does not use it and there is
    // nothing to ask about.
    EXPECT_EQ(FolderNeedingConsent(PluginSearchFolders(places), places, root.Make("bin/plugins")), "");
}

// Trace: answer is false, so the refused working folder drops out and user plus installed are
// used. The asker saw one folder with one file. After a Text/FromText round trip, a true answer is
// never asked for, so the count stays 1 and the folder stays refused. A new folder is asked (count
// 2), and its yes survives another round trip.
TEST(Consent, AskedOnceNamingTheFilesAndRemembered)
{
    TempFolder root;
    const TPluginPlaces places{root.Make("archiv/plugins"), root.Make("user"), root.Make("installed")};
    Put(places.working, "recording", "evil.so");
    const std::vector<std::string> folders = PluginSearchFolders(places);
    TPluginFolderConsent consent;
    TAsker asker;
    EXPECT_THAT(ConsentedPluginFolders(folders, places, root.Make("bin/plugins"), consent, TAsker::Ask, &asker),
                ElementsAre(places.user, places.installed));  // refused: the other folders instead
    ASSERT_THAT(asker.folders, ElementsAre(places.working));
    EXPECT_THAT(asker.files[0], ElementsAre("evil.so"));
    // Asked no more: the answer is kept, also through its text form.
    TPluginFolderConsent stored = TPluginFolderConsent::FromText(consent.Text());
    asker.answer = true;
    // asker.answer is true here, so the result staying user and installed shows that the
    // remembered refusal, not a new question, decided.
    EXPECT_THAT(ConsentedPluginFolders(folders, places, root.Make("bin/plugins"), stored, TAsker::Ask, &asker),
                ElementsAre(places.user, places.installed));
    EXPECT_EQ(asker.folders.size(), 1u);
    // Another folder is asked about anew, and a yes is kept too.
    const TPluginPlaces other{root.Make("zweites/plugins"), places.user, places.installed};
    EXPECT_THAT(ConsentedPluginFolders(PluginSearchFolders(other), other, root.Make("bin/plugins"), stored,
                                       TAsker::Ask, &asker),
                ElementsAre(other.working));
    EXPECT_EQ(asker.folders.size(), 2u);
    EXPECT_EQ(TPluginFolderConsent::FromText(stored.Text()).Lookup(other.working),
              TPluginFolderConsent::TAnswer::Allowed);
}

TEST(Consent, HeadlessUsesTheWorkingFolderOnlyWhenAllowedExplicitly)
{
    TempFolder root;
    const TPluginPlaces places{root.Make("archiv/plugins"), root.Make("user"), root.Make("installed")};
    const std::vector<std::string> folders = PluginSearchFolders(places);
    TPluginFolderConsent consent;
    consent.Remember(places.working, true);  // an answer given in the window does not count headless
    EXPECT_THAT(ConsentedPluginFolders(folders, places, "", consent, nullptr, nullptr),
                ElementsAre(places.user, places.installed));
    // Only the trailing true argument lets a headless run use the working folder. The remembered
    // answer and the null callback do not.
    EXPECT_THAT(ConsentedPluginFolders(folders, places, "", consent, nullptr, nullptr, true),
                ElementsAre(places.working));
}

TEST(Consent, StoredTextIgnoresWhatThisProgramDidNotWrite)
{
    const TPluginFolderConsent consent =
        TPluginFolderConsent::FromText("ja relativ/plugins/\nvielleicht /a/\nnein /b/plugins/\nja /c/plugins/");
    EXPECT_EQ(consent.Lookup("/b/plugins/"), TPluginFolderConsent::TAnswer::Refused);
    EXPECT_EQ(consent.Lookup("/c/plugins/"), TPluginFolderConsent::TAnswer::Allowed);
    EXPECT_EQ(consent.Lookup("/a/"), TPluginFolderConsent::TAnswer::Unknown);
    EXPECT_EQ(consent.Lookup("relativ/plugins/"), TPluginFolderConsent::TAnswer::Unknown);
}

TEST(Consent, QuestionNamesTheFolderAndItsFilesInGerman)
{
    // The second file name holds an ESC byte.
    const std::string text = ConsentQuestion("/home/anna/Downloads/x/plugins/", {"evil.so", "b\x1b.so"});
    EXPECT_THAT(text, HasSubstr("/home/anna/Downloads/x/plugins/"));
    // Each file is listed on its own line, indented by four spaces.
    EXPECT_THAT(text, HasSubstr("    evil.so\n"));
    EXPECT_THAT(text, HasSubstr("    b\xef\xbf\xbd.so\n"));  // an escape in a file name cannot recolour the box
    EXPECT_THAT(text, HasSubstr("Plugins aus diesem Ordner laden?"));
}

// Listing order is user folder first. Within one folder the order is not fixed, hence the
// unordered check over the first two names.
TEST(ScanFolders, UserFolderFirstAndItsCopyHidesTheInstalledOne)
{
    TempFolder root;
    const std::string user = root.Make("user");
    const std::string installed = root.Make("installed");
    Put(user, "recording", "monitor.so");
    Put(user, "emptyversion", "eigenes.so");
    Put(installed, "latin1", "monitor.so");  // hidden by the user's monitor.so
    Put(installed, "nostart", "artnet.so");

    TPluginHost host;
    // Three entries come from four files: the installed monitor.so is dropped because the user
    // folder already has that file name.
    const std::vector<std::string> names = host.Scan(std::vector<std::string>{user, installed});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2),
                UnorderedElementsAre("Aufzeichnungs-Plugin", "Leere Version"));
    EXPECT_EQ(names[2], "Ohne Start");
    // PluginFiles holds bare file names without their folder, so the host must remember separately
    // which folder each came from.
    EXPECT_THAT(host.PluginFiles(), UnorderedElementsAre("monitor.so", "eigenes.so", "artnet.so"));
}

TEST(ScanFolders, ConnectLoadsFromTheFolderTheFileWasFoundIn)
{
    TempFolder root;
    const std::string user = root.Make("user");
    const std::string installed = root.Make("installed");
    Put(installed, "emptyversion", "only-installed.so");

    TPluginHost host;
    EXPECT_THAT(host.Scan(std::vector<std::string>{user, installed}), ElementsAre("Leere Version"));
    // The user folder is empty, so index 0 can only load from installed. A host that looked only
    // in the first folder would fail here.
    EXPECT_EQ(host.Connect(0), TPluginState::Connected);
    // An empty version leaves a trailing blank after the name.
    EXPECT_EQ(host.Label(), "Leere Version ");
    host.Disconnect();
}

TEST(ScanFolders, ConnectOutsideTheListNamesTheIndex)
{
    TempFolder root;
    TPluginHost host;
    // The missing folder adds nothing and raises no error, so the list is empty.
    EXPECT_TRUE(host.Scan(std::vector<std::string>{root.Make("user"), root.Path("missing")}).empty());
    // Both -1 and 0 are out of range for an empty list. ADD_FAILURE records the miss and lets the
    // loop go on to the next index.
    for (int index : {-1, 0}) {
        try {
            host.Connect(index);
            ADD_FAILURE() << index;
        } catch (const EStringListError& e) {
            // The message carries the offending index, including a negative one.
            EXPECT_EQ(std::string(e.what()), "Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
        }
    }
    // A refused index leaves nothing loaded.
    EXPECT_FALSE(host.Loaded());
}

TEST(NoPlugins, MessageNamesEveryFolderAndWhyTheWorkingOneWon)
{
    TempFolder root;
    const TPluginPlaces places{root.Path("work/plugins"), root.Path("user"), root.Path("installed")};
    // With no working folder present, the text lists all three folders and says that none of them
    // holds a plug-in.
    std::string text = NoPluginsMessage(places);
    EXPECT_EQ(text.rfind("Keine Ausgabe-Plugins gefunden.", 0), 0u) << text;
    for (const std::string& folder : {places.working, places.user, places.installed}) EXPECT_THAT(text, HasSubstr(folder));
    EXPECT_THAT(text, HasSubstr("Keiner dieser Ordner enthält ein Plugin"));

    // Once the working folder exists it is the only one searched, and the message has to say that
    // it exists but is empty.
    root.Make("work/plugins");
    text = NoPluginsMessage(places);
    EXPECT_THAT(text, HasSubstr("ist vorhanden, enthält aber kein Plugin"));
}

TEST(NoPlugins, WithoutUserFolderNoEmptyLine)
{
    // No temporary folder is needed here: the message is built from the paths alone.
    const TPluginPlaces places{"/w/plugins/", "", "/usr/lib/lumivo/plugins/"};
    const std::string text = NoPluginsMessage(places);
    // With no user folder, the folder list holds only the installed path, followed by a single
    // blank line and no empty entry for the user.
    EXPECT_THAT(text, HasSubstr("Plugin-Ordner:\n    /usr/lib/lumivo/plugins/\n\n"));
}

TEST(HelpText, NamesTheThreePlacesAndThisProgramsInstalledFolder)
{
    // The help text has to match the same rules UserPluginsFolder and InstalledPluginsFolder
    // apply.
    const std::string text = PluginPlacesHelpText();
    EXPECT_THAT(text, HasSubstr("Ordner \"plugins\" unter dem Arbeitsordner"));
    EXPECT_THAT(text, HasSubstr("$XDG_DATA_HOME/lumivo/plugins"));
    EXPECT_THAT(text, HasSubstr("~/.local/share/lumivo/plugins"));
    // /proc/self/exe links to the running test binary on Linux, so the help must name the
    // installed folder derived from this very program.
    EXPECT_THAT(text, HasSubstr(InstalledPluginsFolder(fs::read_symlink("/proc/self/exe").string())));
}

}  // namespace
}  // namespace lumivo
