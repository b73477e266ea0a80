// SPDX-License-Identifier: GPL-3.0-or-later
// Reading only regular files without waiting on anything else, and the stamp that tells a
// save whether the file on disk is still the one opened or saved.
#include "schedule/filestamp.h"
#include "schedule/schedulefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace lumivo {
namespace {

// A fresh directory for one test, made unique by mkdtemp filling in the X's, and removed with
// everything in it when the object goes away.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/lumivo-filestamp-XXXXXX";
        // mkdtemp rewrites the pattern in place, and the path is copied into the string before the
        // array leaves scope.
        path_ = ::mkdtemp(pattern);
    }
    // rm -rf through the shell also removes the fifo and the subfolder that some tests create.
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
// the caller reads or stamps the file.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The smallest schedule, with no entries, used wherever a file only needs to exist and read
// without error.
const std::string Schedule = R"({"format": "lumivo-schedule", "version": 1, "entries": []})";

struct NotAFileRow {
    const char* name;
    std::string message;  // after "Zeitplandatei „<path>“: "
};

void PrintTo(const NotAFileRow& row, std::ostream* os) { *os << row.name; }

// Rows are told apart only by their name; any name other than fifo or folder uses /dev/zero, a
// character device that never ends.
class ReadNotAFileTest : public testing::TestWithParam<NotAFileRow> {
protected:
    // The path of the row's kind of file.
    std::string Make(const TempFolder& folder)
    {
        const std::string kind = GetParam().name;
        if (kind == "fifo") {
            const std::string path = folder.File("x.lumivo");
            // EXPECT is used rather than ASSERT, because ASSERT cannot be used in a function that
            // returns a value.
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            return path;
        }
        if (kind == "folder") {
            const std::string path = folder.File("ordner.lumivo");
            EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
            return path;
        }
        return "/dev/zero";
    }
};

// In a child process, so that a read that waits forever ends the test by its timeout
// instead of hanging the suite: the refusal must come at once.
TEST_P(ReadNotAFileTest, IsRefusedAtOnceWithAGermanMessage)
{
    TempFolder folder;
    const std::string path = Make(folder);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // The child sends through the pipe either the error text or "no error". It leaves with _exit,
    // so it runs no exit handlers and no destructors, TempFolder's removal included.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipefd[0]);
        std::string message = "no error";
        try {
            ReadScheduleFile(path);
        } catch (const EScheduleFileError& e) {
            message = e.what();
        }
        (void)!::write(pipefd[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    int status = 0;
    pid_t done = 0;
    // Polls up to 100 times at 50 ms, about 5 s in all; waitpid with WNOHANG returns 0 while the
    // child still runs.
    for (int i = 0; i < 100 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The child is killed and reaped so that it neither keeps running nor lingers as a zombie.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the read of " << path << " still waits after 5 s";
    }
    std::string message;
    char buffer[512];
    // Reads to end of file, which comes once both write ends are closed: the parent's above, and
    // the child's when it exits.
    for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    ::close(pipefd[0]);
    EXPECT_EQ(message, "Zeitplandatei „" + path + "“: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadNotAFileTest,
    testing::Values(NotAFileRow{"fifo", "Dies ist eine Pipe (FIFO), keine gewöhnliche Datei; sie wird nicht gelesen."},
                    NotAFileRow{"folder", "Dies ist ein Ordner, keine Datei."},
                    NotAFileRow{"dev_zero", "Dies ist ein Gerät, keine gewöhnliche Datei; es wird nicht gelesen."}),
    [](const testing::TestParamInfo<NotAFileRow>& info) { return std::string(info.param.name); });

// Sets the modification time of path to seconds.nanoseconds.
void SetMtime(const std::string& path, time_t seconds, long nanoseconds)
{
    // The first timespec is the access time and the second the modification time; both get the
    // same value.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The stamp that ReadScheduleFile fills in equals one taken afterwards, and checking it again does
// not change the result.
TEST(FileStamp, TheStampOfTheReadMatchesUntilTheFileChanges)
{
    TempFolder folder;
    const std::string path = folder.File("a.lumivo");
    Put(path, Schedule);
    SetMtime(path, 1700000000, 100);
    TFileStamp stamp;
    ReadScheduleFile(path, &stamp);
    EXPECT_EQ(TakeFileStamp(path), stamp);
    EXPECT_TRUE(FileStillMatches(path, stamp));
    EXPECT_TRUE(FileStillMatches(path, stamp));  // asking changes nothing
}

struct ChangeRow {
    const char* name;
    void (*change)(const std::string& path);
};

void PrintTo(const ChangeRow& row, std::ostream* os) { *os << row.name; }

class FileStampChangeTest : public testing::TestWithParam<ChangeRow> {};

// The stamp is taken at a fixed time with nanoseconds. Each row then changes the file in one way,
// and the check must notice.
TEST_P(FileStampChangeTest, AnyChangeOnDiskIsSeen)
{
    TempFolder folder;
    const std::string path = folder.File("a.lumivo");
    Put(path, Schedule);
    SetMtime(path, 1700000000, 100);
    const std::optional<TFileStamp> stamp = TakeFileStamp(path);
    ASSERT_TRUE(stamp);
    GetParam().change(path);
    EXPECT_FALSE(FileStillMatches(path, stamp));
}

// The replacing file has the same text and the same time, so the stamp must compare more than size
// and modification time to notice the rename.
INSTANTIATE_TEST_SUITE_P(
    Changes, FileStampChangeTest,
    testing::Values(
        // The same size, one nanosecond later: another instance saving the same text length.
        ChangeRow{"one_nanosecond_later", [](const std::string& p) { SetMtime(p, 1700000000, 101); }},
        ChangeRow{"same_time_other_size",
                  [](const std::string& p) {
                      Put(p, Schedule + "\n");
                      SetMtime(p, 1700000000, 100);
                  }},
        // Another program's safe save: a new file renamed over it, with the old time.
        ChangeRow{"replaced_by_another_file",
                  [](const std::string& p) {
                      Put(p + ".neu", Schedule);
                      SetMtime(p + ".neu", 1700000000, 100);
                      ASSERT_EQ(::rename((p + ".neu").c_str(), p.c_str()), 0);
                  }},
        ChangeRow{"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }}),
    [](const testing::TestParamInfo<ChangeRow>& info) { return std::string(info.param.name); });

// A missing stamp stands for no file. It matches while the path stays absent and stops matching
// once any file appears there.
TEST(FileStamp, NoFileMatchesOnlyWhileThereIsStillNone)
{
    TempFolder folder;
    const std::string path = folder.File("neu.lumivo");
    const std::optional<TFileStamp> none = TakeFileStamp(path);
    EXPECT_FALSE(none);
    EXPECT_TRUE(FileStillMatches(path, none));
    Put(path, Schedule);
    EXPECT_FALSE(FileStillMatches(path, none));
}

// A stamp taken right after one's own save matches. A second save to the same path, standing for
// another instance, breaks the match.
TEST(FileStamp, TheStampAfterASaveMatchesAndASecondWriterBreaksIt)
{
    TempFolder folder;
    const std::string path = folder.File("a.lumivo");
    TScheduleFile file;
    WriteScheduleFile(path, file);
    const std::optional<TFileStamp> mine = TakeFileStamp(path);
    EXPECT_TRUE(FileStillMatches(path, mine));
    file.speed = 200;
    WriteScheduleFile(path, file);  // the other instance saves
    EXPECT_FALSE(FileStillMatches(path, mine));
}

}  // namespace
}  // namespace lumivo
