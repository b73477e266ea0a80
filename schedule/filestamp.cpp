// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/filestamp.h"

namespace lumivo {

TFileStamp StampOf(const struct stat& st)
{
    // Uses st_mtim from POSIX.1-2008, so nanoseconds take part in the comparison.
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<TFileStamp> TakeFileStamp(const std::string& path)
{
    struct stat st{};
    // stat follows links, and any failure counts as no file.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return StampOf(st);
}

bool FileStillMatches(const std::string& path, const std::optional<TFileStamp>& stamp)
{
    // Compares optionals: two nullopt are equal, and nullopt never equals a stamp.
    return TakeFileStamp(path) == stamp;
}

}  // namespace lumivo
