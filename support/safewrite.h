// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer for every file Lumivo saves (schedule files, plug-in settings): a file is
// never left half written, keeps its owner, group and mode, and two programs saving the
// same file at once each leave a whole file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

// The system calls of a safe save. Tests replace single steps to make them fail.
class TFileCalls {
public:
    virtual ~TFileCalls() = default;
    virtual int Open(const std::string& path, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
    virtual int Unlink(const std::string& path);
    virtual int Fchown(int fd, uid_t owner, gid_t group);
};

TFileCalls& SystemFileCalls();

// Why a save failed; the caller words it for its file.
struct TWriteFailure {
    std::string step;   // German: "Anlegen", "Schreiben", "Umbenennen", ...
    int error = 0;      // errno of the failed call
    bool existed = false;  // a file was there before; it stays as it was
    bool written = false;  // the new text is in place, only flushing the folder failed
    std::string backup;    // after a failed write in place: the copy of the old text
};

// German for a failure, e.g. "Die Datei kann nicht gespeichert werden (Schreiben: Kein
// Speicherplatz mehr auf dem Datenträger (ENOSPC)). Die alte Fassung bleibt erhalten."
std::string WriteFailureText(const TWriteFailure& failure);

// Writes text to path. A symbolic link is followed and stays. The text goes to a new file in
// the same folder, flushed and renamed over path, and the folder is flushed too; the new file
// gets the old one's mode and, where the old file belongs to someone else, its owner and
// group. Where the owner cannot be kept, the old text is copied to a backup beside it and the
// file is written in place, so it keeps owner, group and mode; the backup goes once that
// worked. Our own temporary files that a killed save left in the folder are removed first.
// nullopt when all went well.
std::optional<TWriteFailure> WriteFileSafely(const std::string& path, std::string_view text,
                                             TFileCalls& calls = SystemFileCalls());

// Whether name is one of the temporary files WriteFileSafely makes (".NAME.PID-N.tmp"); pid
// receives the PID in it.
bool IsSafeWriteTempName(std::string_view name, long& pid);

}  // namespace lumivo
