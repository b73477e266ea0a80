// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule file (.lumivo): UTF-8 JSON that keeps a layout's entries and settings.
// The format is public and described in docs/schedule-file.md.
#pragma once

#include "schedule/filestamp.h"
#include "schedule/timeentry.h"
#include "support/exceptions.h"
#include "support/limits.h"
#include "support/safewrite.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

inline constexpr const char* ScheduleFileFormat = "lumivo-schedule";
// The newest version read and written; files whose groups are all one RGB lamp are written
// as version 1.
inline constexpr int ScheduleFileVersion = 3;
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
    std::optional<std::string> clock;  // the clock to follow (schedule/clocksource.h); none: as now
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

// Reads the file at path (named by its path in messages) and parses it. Only a regular file
// is read: a folder, a FIFO, a device or a socket is refused with a German message, checked
// without waiting on it. stamp, when given, receives the stamp of the file as it was read.
TScheduleFile ReadScheduleFile(const std::string& path, TFileStamp* stamp = nullptr);

// The file's text. Throws EScheduleFileError (naming displayname) for what the format
// cannot hold: a time outside the day, a fade-in over 24 hours, a bad channel or speed.
std::string FormatScheduleFile(const TScheduleFile& file, const std::string& displayname);

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm", whichever is the shortest exact form.
std::string FormatClockTime(uint32_t ms);
// The reverse of FormatClockTime; false for anything else (no range check beyond the
// fields: hours 0..99, minutes and seconds 0..59).
bool ParseClockTime(std::string_view text, uint32_t& ms);


// Writes file to path through WriteFileSafely, so a schedule is never left half written and
// keeps its owner, group and mode. On failure the old file stays as it was; throws
// EScheduleFileError with the reason in German.
void WriteScheduleFile(const std::string& path, const TScheduleFile& file, TFileCalls& calls = SystemFileCalls());

}  // namespace lumivo
