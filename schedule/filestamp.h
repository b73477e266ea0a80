// SPDX-License-Identifier: GPL-3.0-or-later
// What a file on disk was when it was opened or saved, so that a save can tell whether
// someone else changed it since.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lumivo {

struct TFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const struct stat& st);

// The stamp of the file at path now (a link followed); nullopt when there is none.
std::optional<TFileStamp> TakeFileStamp(const std::string& path);

// Whether the file at path is still the one stamped: same file, size and modification time
// to the nanosecond. A stamp of no file (nullopt) matches only while there is still none.
bool FileStillMatches(const std::string& path, const std::optional<TFileStamp>& stamp);

}  // namespace lumivo
