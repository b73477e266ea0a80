// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule file (.lumivo): UTF-8 JSON that keeps a layout's entries and settings.
// The format is public and described in docs/schedule-file.md.
#pragma once

#include "schedule/timeentry.h"
#include "support/exceptions.h"
#include "support/limits.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

inline constexpr const char* ScheduleFileFormat = "lumivo-schedule";
inline constexpr int ScheduleFileVersion = 1;
inline constexpr const char* ScheduleFileExtension = ".lumivo";
// The colour chooser's "Automatisch"; written as "automatisch".
inline constexpr uint32_t AutomaticColor = 0x20000000;
// Larger files are refused before they are parsed.
inline constexpr size_t MaxScheduleFileSize = 16 * 1024 * 1024;

// Everything a schedule file holds. Optional keys the file leaves out stay empty, so that
// the window keeps its own setting for them.
struct TScheduleFile {
    TTimeEntries entries;              // list order, as the user arranged them
    std::optional<int32_t> speed;      // MinSpeed..MaxSpeed
    std::optional<bool> use16bit;
    std::string plugin;                // a plug-in's reported name; empty: none
    bool autostart = false;            // connect plugin and start the clock on open
};

// A schedule file that cannot be read or written. The message is German and names the
// file, the place and what is wrong.
class EScheduleFileError : public Exception {
public:
    using Exception::Exception;
};

// Reads a schedule file from its bytes. displayname names the file in messages. Checks
// everything before it returns; throws EScheduleFileError on the first fault found.
TScheduleFile ParseScheduleFile(std::string_view bytes, const std::string& displayname);

// Reads the file at path (named by its path in messages) and parses it.
TScheduleFile ReadScheduleFile(const std::string& path);

// The file's text. Throws EScheduleFileError (naming displayname) for what the format
// cannot hold: a time outside the day, a fade-in over 24 hours, a bad channel or speed.
std::string FormatScheduleFile(const TScheduleFile& file, const std::string& displayname);

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm", whichever is the shortest exact form.
std::string FormatClockTime(uint32_t ms);
// The reverse of FormatClockTime; false for anything else (no range check beyond the
// fields: hours 0..99, minutes and seconds 0..59).
bool ParseClockTime(std::string_view text, uint32_t& ms);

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
};

TFileCalls& SystemFileCalls();

// Writes file to path without ever leaving a half-written schedule: the text goes to a
// new file in the same folder, is flushed to disk and then renamed over path; the folder
// is flushed as well. On failure the old file stays as it was and the temporary file is
// removed; throws EScheduleFileError with the system's reason.
void WriteScheduleFile(const std::string& path, const TScheduleFile& file, TFileCalls& calls = SystemFileCalls());

}  // namespace lumivo
