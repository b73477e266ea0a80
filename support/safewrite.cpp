// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/safewrite.h"

#include "support/systemtext.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace lumivo {
namespace {

std::string Folder(const std::string& path)
{
    // For example, "a/b.lumivo" gives "a", "/b" gives "/", and a bare name gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(std::string_view text)
{
    // An empty field is not a number, so ".x.-1.tmp" is not taken as a temporary name.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Removes the temporary files of saves into folder whose process is gone. Only ours: our
// naming, a regular file of this user, a process that no longer exists.
void RemoveStaleTempFiles(const std::string& folder, TFileCalls& calls)
{
    DIR* dir = ::opendir(folder.c_str());
    // An unreadable folder is skipped silently; the save goes on without cleanup.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        // The temporary files of this process are kept, since a save here may still be using them.
        if (!IsSafeWriteTempName(entry->d_name, pid) || pid == ::getpid()) continue;
        // Signal 0 only probes the process. Any answer but ESRCH, including EPERM for another
        // user's process, keeps the file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st{};
        // lstat does not follow a link that has a temporary name. Only regular files owned by the
        // effective user are removed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) calls.Unlink(path);
    }
    ::closedir(dir);
}

// Writes all of text to fd; false with errno set.
bool WriteAll(TFileCalls& calls, int fd, std::string_view text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = calls.Write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. A write of zero bytes is reported as ENOSPC, so the
        // caller always has an errno.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// Shared by every save in the process. Being atomic, it keeps names apart across threads.
std::atomic<unsigned> counter{0};

std::string TempName(const std::string& folder, const std::string& base, const char* suffix)
{
    // For example, folder "d", base "s.lumivo" and pid 4321 give "d/.s.lumivo.4321-0.tmp".
    return folder + "/." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
           suffix;
}

// Creates a new file next to path; -1 with errno set.
int CreateBeside(TFileCalls& calls, const std::string& folder, const std::string& base, const char* suffix,
                 mode_t mode, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempName(folder, base, suffix);
        // O_EXCL never opens an existing file or a link; only EEXIST leads to another name, for up
        // to 100 tries.
        const int fd = calls.Open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The old text to a backup beside path, then the new text into path itself: owner, group,
// mode and links of the file stay as they are.
std::optional<TWriteFailure> WriteInPlace(const std::string& path, std::string_view text, TFileCalls& calls)
{
    // existed is true here, because path was found and is about to be opened.
    TWriteFailure failure{"", 0, true, false, {}};
    const auto fail = [&](const char* step, int error) {
        failure.step = step;
        failure.error = error;
        return failure;
    };
    // O_NOFOLLOW refuses a link. An open failure is reported under the step that WriteFailureText
    // turns into the other-owner message.
    const int fd = calls.Open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return fail("Besitzer übernehmen", errno);  // neither replace nor write it: refused
    std::string old;
    if (!ReadAll(fd, old)) {
        const int error = errno;
        calls.Close(fd);
        return fail("Lesen der alten Fassung", error);
    }
    std::string backup;
    // The backup is 0600, so the old text is readable only by the one who saves.
    const int saved = CreateBeside(calls, Folder(path), BaseName(path), ".bak", 0600, backup);
    if (saved < 0) {
        const int error = errno;
        calls.Close(fd);
        return fail("Sicherungskopie anlegen", error);
    }
    const bool copied = WriteAll(calls, saved, old) && calls.Fsync(saved) == 0;
    // Taken before Close can change errno. If only the close failed, its own errno is reported.
    const int copyError = errno;
    if (calls.Close(saved) != 0 || !copied) {
        calls.Unlink(backup);
        calls.Close(fd);
        return fail("Sicherungskopie schreiben", copied ? errno : copyError);
    }
    // From here on a failure leaves the backup for the user.
    failure.backup = backup;
    // Rewrites from offset 0, then truncates to the new length, so a shorter text leaves no tail
    // of the old one.
    if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(calls, fd, text) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        const int error = errno;
        calls.Close(fd);
        return fail("Schreiben", error);
    }
    if (calls.Fsync(fd) != 0) {
        const int error = errno;
        calls.Close(fd);
        return fail("Sichern auf den Datenträger", error);
    }
    if (calls.Close(fd) != 0) return fail("Schließen", errno);
    // The backup is removed only after the new text is flushed and closed.
    calls.Unlink(backup);
    return std::nullopt;
}

}  // namespace

int TFileCalls::Open(const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }
ssize_t TFileCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int TFileCalls::Fsync(int fd) { return ::fsync(fd); }
int TFileCalls::Close(int fd) { return ::close(fd); }
int TFileCalls::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
int TFileCalls::Unlink(const std::string& path) { return ::unlink(path.c_str()); }
int TFileCalls::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

TFileCalls& SystemFileCalls()
{
    // A single instance made on first use and shared by every default call.
    static TFileCalls calls;
    return calls;
}

bool IsSafeWriteTempName(std::string_view name, long& pid)
{
    constexpr std::string_view suffix = ".tmp";
    // Needs a leading dot and the ".tmp" suffix; ".bak" backups never match.
    if (name.size() < 2 || name[0] != '.' || name.size() <= suffix.size() ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());  // .NAME.PID-N
    const size_t dot = stem.rfind('.');
    // dot < 2 requires a non-empty name between the leading dot and the numbers.
    if (dot == std::string_view::npos || dot < 2) return false;
    const std::string_view numbers = stem.substr(dot + 1);
    const size_t dash = numbers.find('-');
    // For example, ".s.lumivo.4321-7.tmp" gives numbers "4321-7" and pid 4321. At most 9 pid
    // digits keep strtol in range.
    if (dash == std::string_view::npos || !AllDigits(numbers.substr(0, dash)) || !AllDigits(numbers.substr(dash + 1)) ||
        dash > 9)
        return false;
    pid = std::strtol(std::string(numbers.substr(0, dash)).c_str(), nullptr, 10);
    return pid > 0;
}

std::string WriteFailureText(const TWriteFailure& failure)
{
    const std::string reason = SystemErrorText(failure.error);
    // Checked first: the new file is in place, and only the folder flush failed.
    if (failure.written)
        return "Die Datei ist geschrieben, aber der Ordner ließ sich nicht auf den Datenträger sichern (" + reason +
               ").";
    if (failure.step == "Besitzer übernehmen")
        return "Die Datei kann nicht gespeichert werden: sie gehört einem anderen Benutzer, und sie zu ersetzen "
               "würde ihren Besitzer ändern (" + reason + "). Die alte Fassung bleibt erhalten.";
    std::string text = "Die Datei kann nicht gespeichert werden (" + failure.step + ": " + reason + ").";
    // A surviving backup is named. Otherwise, a file that existed is said to be unchanged.
    if (!failure.backup.empty())
        text += " Die alte Fassung liegt in „" + failure.backup + "“.";
    else if (failure.existed)
        text += " Die alte Fassung bleibt erhalten.";
    return text;
}

std::optional<TWriteFailure> WriteFileSafely(const std::string& requested, std::string_view text, TFileCalls& calls)
{
    std::string path = requested;
    struct stat st{};
    // A link is resolved so that the rename replaces its target, not the link. If realpath fails,
    // the path stays as given.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // stat follows links; its owner, group and mode are copied to the new file below.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    TWriteFailure failure{"", 0, existed, false, {}};
    const auto fail = [&](const char* step, int error) {
        failure.step = step;
        failure.error = error;
        return failure;
    };

    const std::string folder = Folder(path);
    RemoveStaleTempFiles(folder, calls);
    std::string temp;
    // Created in the same folder as the target, so the rename below stays within one file system.
    int fd = CreateBeside(calls, folder, BaseName(path), ".tmp", 0666, temp);
    if (fd < 0) return fail("Anlegen", errno);

    const auto abandon = [&](const char* step, int error) {
        if (fd >= 0) calls.Close(fd);
        calls.Unlink(temp);
        return fail(step, error);
    };
    if (existed) {
        struct stat made{};
        if (::fstat(fd, &made) != 0) return abandon("Anlegen", errno);
        // Only when owner or group differ and cannot be copied does the save fall back to writing
        // in place, so the file keeps its owner.
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && calls.Fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Replacing would give the file to us: write it in place instead.
            calls.Close(fd);
            fd = -1;
            calls.Unlink(temp);
            return WriteInPlace(path, text, calls);
        }
        // After the owner: changing it clears the set-user-ID bits.
        if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon("Rechte übernehmen", errno);
    }
    if (!WriteAll(calls, fd, text)) return abandon("Schreiben", errno);
    if (calls.Fsync(fd) != 0) return abandon("Sichern auf den Datenträger", errno);
    const int closed = calls.Close(fd);
    fd = -1;
    if (closed != 0) return abandon("Schließen", errno);
    // The rename replaces path in one step: a reader sees either the old file or the complete new
    // one.
    if (calls.Rename(temp, path) != 0) return abandon("Umbenennen", errno);

    // The rename itself lives in the folder; flush it so that it survives a power cut.
    const int dir = calls.Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        const int synced = calls.Fsync(dir);
        const int error = errno;
        calls.Close(dir);
        // EINVAL and EROFS are tolerated: some folders cannot be flushed, and the file is already
        // written.
        if (synced != 0 && error != EINVAL && error != EROFS) {
            failure.written = true;
            return fail("Ordner sichern", error);
        }
    }
    return std::nullopt;
}

}  // namespace lumivo
