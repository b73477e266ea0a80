// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer of saved files: owner, group and mode kept, the write in place after a
// backup where they cannot be, the stale temporary files of killed saves, German reasons.
#include "support/safewrite.h"
#include "support/systemtext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

using testing::HasSubstr;

// An owner and group other than root, given to the file under test so that keeping them on a
// replacement needs root's chown.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Makes a fresh folder under /tmp for one test and deletes it with its contents when the object
// goes out of scope.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/lumivo-safewrite-XXXXXX";
        // mkdtemp fills in the X's of the local buffer and returns that buffer, which is copied
        // into path_ before the buffer is gone.
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Sorted because readdir gives no fixed order, and the tests compare against sorted vectors.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path_.c_str());
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// Reads the whole file as raw bytes, so the exact content written, including non-ASCII text, is
// compared.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the next statement runs.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A failing stat is reported as a test failure naming the path, and the zero-filled struct is
// returned so the test can go on.
struct stat Stat(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Fails the named steps with the given errors.
class RefusingCalls : public TFileCalls {
public:
    // Nonzero makes every Fchown fail with this errno without calling the real one.
    int chownError = 0;
    int inPlaceOpenError = 0;  // opening the file itself for writing
    int writeError = 0;        // every write into the file itself
    // Open and write errors apply only to calls on exactly this path; left empty, they never
    // trigger.
    std::string target;

    int Fchown(int fd, uid_t owner, gid_t group) override
    {
        if (chownError) {
            errno = chownError;
            return -1;
        }
        return TFileCalls::Fchown(fd, owner, group);
    }
    int Open(const std::string& path, int flags, mode_t mode) override
    {
        // The real open runs first so a descriptor it produced can be closed before the refusal is
        // reported.
        const int fd = TFileCalls::Open(path, flags, mode);
        if (path == target && inPlaceOpenError) {
            if (fd >= 0) TFileCalls::Close(fd);
            errno = inPlaceOpenError;
            return -1;
        }
        // The descriptor is remembered so Write can tell the file itself apart from temporary or
        // backup files.
        if (path == target) targetFd_ = fd;
        return fd;
    }
    ssize_t Write(int fd, const void* data, size_t size) override
    {
        if (writeError && fd == targetFd_) {
            errno = writeError;
            return -1;
        }
        return TFileCalls::Write(fd, data, size);
    }

private:
    // -1 matches no descriptor until the target has been opened.
    int targetFd_ = -1;
};

TEST(SafeWrite, AFileOfAnotherUserKeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    Put(path, "alt");
    ASSERT_EQ(::chown(path.c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    // A false result means the save succeeded; a failure value is returned otherwise.
    ASSERT_FALSE(WriteFileSafely(path, "neu"));
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(st.st_gid, NoGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Contents(path), "neu");
    // No temporary or backup file may be left beside the saved file.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"anlage.lumivo"});
}

// A refused chown (EPERM) forces the in-place write. The old content is longer than the new, so
// the content check also proves the file was cut to the new length.
TEST(SafeWrite, WhereTheOwnerCannotBeKeptTheFileIsWrittenInPlace)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    Put(path, "die alte, längere Fassung");
    ASSERT_EQ(::chown(path.c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    const ino_t inode = Stat(path).st_ino;

    RefusingCalls calls;
    calls.chownError = EPERM;
    ASSERT_FALSE(WriteFileSafely(path, "neu", calls));
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_ino, inode);  // the same file, not a replacement
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(st.st_gid, NoGroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(Contents(path), "neu");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"anlage.lumivo"});  // backup gone after success
}

// The chown is refused and every write into the file itself fails with ENOSPC, so the save must
// stop after the backup was made and report where it is.
TEST(SafeWrite, AFailedWriteInPlaceLeavesTheBackupAndNamesIt)
{
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    Put(path, "alt");
    ASSERT_EQ(::chown(path.c_str(), Nobody, NoGroup), 0);
    RefusingCalls calls;
    calls.chownError = EPERM;
    calls.writeError = ENOSPC;
    calls.target = path;
    const auto failure = WriteFileSafely(path, "neu", calls);
    ASSERT_TRUE(failure);
    ASSERT_FALSE(failure->backup.empty());
    EXPECT_EQ(Contents(failure->backup), "alt");
    // The reason and the backup path both appear in the German text, the path inside German
    // quotation marks.
    EXPECT_THAT(WriteFailureText(*failure),
                HasSubstr("(Schreiben: Kein Speicherplatz mehr auf dem Datenträger (ENOSPC)). Die alte Fassung liegt in „" +
                          failure->backup + "“."));
}

// Both ways are closed: replacing needs the refused chown, and the in-place open is refused with
// EACCES. The file stays untouched, and no backup is left behind.
TEST(SafeWrite, AFileThatCanNeitherBeReplacedNorWrittenIsRefused)
{
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    Put(path, "alt");
    ASSERT_EQ(::chown(path.c_str(), Nobody, NoGroup), 0);
    RefusingCalls calls;
    calls.chownError = EPERM;
    calls.inPlaceOpenError = EACCES;
    calls.target = path;
    const auto failure = WriteFileSafely(path, "neu", calls);
    ASSERT_TRUE(failure);
    EXPECT_EQ(WriteFailureText(*failure),
              "Die Datei kann nicht gespeichert werden: sie gehört einem anderen Benutzer, und sie zu ersetzen würde "
              "ihren Besitzer ändern (Zugriff verweigert (EACCES)). Die alte Fassung bleibt erhalten.");
    EXPECT_EQ(Contents(path), "alt");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"anlage.lumivo"});
}

// A PID that belonged to a process which has ended.
pid_t EndedPid()
{
    // The child exits at once; waitpid reaps it, so its PID no longer belongs to a running
    // process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A save in the folder deletes only temporary files named with a leading dot, a PID, a dash, a
// counter and .tmp, whose PID has ended and which belong to the current user.
TEST(SafeWrite, StaleTemporaryFilesOfEndedSavesAreRemovedOnlyWhenTheyAreOurs)
{
    TempFolder folder;
    const std::string dead = std::to_string(EndedPid());
    // The test's parent process runs for the whole test, so its PID stands for a save that may
    // still be running.
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> stale = {".anlage.lumivo." + dead + "-3.tmp", ".andere.conf." + dead + "-0.tmp"};
    // Kept: a living PID, a PID that is not a number, a name without the leading dot, and a .bak
    // instead of .tmp.
    const std::vector<std::string> kept = {".anlage.lumivo." + alive + "-1.tmp",  // its save may still run
                                           ".anlage.lumivo.x-1.tmp", "anlage.lumivo." + dead + "-1.tmp",
                                           ".anlage.lumivo." + dead + "-1.bak"};
    for (const auto& name : stale) Put(folder.File(name), std::string(1000, 'x'));
    for (const auto& name : kept) Put(folder.File(name), "x");
    std::string foreign;
    // Only root can give a file to another user, so that case is checked only when running as
    // root.
    if (::geteuid() == 0) {
        foreign = ".fremd.lumivo." + dead + "-2.tmp";  // another user's
        Put(folder.File(foreign), "x");
        ASSERT_EQ(::chown(folder.File(foreign).c_str(), Nobody, NoGroup), 0);
    }

    ASSERT_FALSE(WriteFileSafely(folder.File("anlage.lumivo"), "neu"));
    std::vector<std::string> expected = kept;
    expected.push_back("anlage.lumivo");
    if (!foreign.empty()) expected.push_back(foreign);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
}

struct TempNameRow {
    const char* name;
    bool ours;
    long pid;
};

class TempNameTest : public testing::TestWithParam<TempNameRow> {};

TEST_P(TempNameTest, RecognisesOnlyTheWritersOwnNaming)
{
    long pid = -1;
    // The PID is returned through the out-parameter and checked only for names that are accepted.
    EXPECT_EQ(IsSafeWriteTempName(GetParam().name, pid), GetParam().ours);
    if (GetParam().ours) {
        EXPECT_EQ(pid, GetParam().pid);
    }
}

// ".a.lumivo.123-4.tmp" is accepted with PID 123. The rejections cover a missing leading dot, a
// missing or empty counter, a PID with a letter, the .bak ending and malformed name parts.
INSTANTIATE_TEST_SUITE_P(Names, TempNameTest,
                         testing::Values(TempNameRow{".a.lumivo.123-4.tmp", true, 123},
                                         TempNameRow{".ola.conf.9-0.tmp", true, 9},
                                         TempNameRow{"a.lumivo.123-4.tmp", false, 0},
                                         TempNameRow{".a.lumivo.123.tmp", false, 0},
                                         TempNameRow{".a.lumivo.12x-4.tmp", false, 0},
                                         TempNameRow{".a.lumivo.123-.tmp", false, 0},
                                         TempNameRow{".a.lumivo.123-4.bak", false, 0},
                                         TempNameRow{"..123-4.tmp", false, 0},
                                         TempNameRow{".a.0-4.tmp", false, 0}));

struct ReasonRow {
    int error;
    const char* text;
};

class SystemErrorTextTest : public testing::TestWithParam<ReasonRow> {};

TEST_P(SystemErrorTextTest, CommonReasonsAreGermanWithTheirName)
{
    // Common errno values get a German reason followed by their symbolic name in parentheses;
    // EACCES and EPERM share the same words and differ only in the name.
    EXPECT_EQ(SystemErrorText(GetParam().error), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SystemErrorTextTest,
    testing::Values(ReasonRow{EISDIR, "Ist ein Ordner (EISDIR)"}, ReasonRow{EACCES, "Zugriff verweigert (EACCES)"},
                    ReasonRow{EPERM, "Zugriff verweigert (EPERM)"},
                    ReasonRow{ENOENT, "Datei oder Ordner nicht gefunden (ENOENT)"},
                    ReasonRow{ENOSPC, "Kein Speicherplatz mehr auf dem Datenträger (ENOSPC)"},
                    ReasonRow{EROFS, "Dateisystem ist schreibgeschützt (EROFS)"},
                    // A rare one keeps the system's words, still named.
                    ReasonRow{ENOLINK, "Link has been severed (ENOLINK)"}));

}  // namespace
}  // namespace lumivo
