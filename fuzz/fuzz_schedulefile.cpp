// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule file reader on any bytes: it either refuses them with its own error or returns
// a schedule the format can hold, and writing that schedule and reading it back gives the same.
#include "schedule/schedulefile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool SameEntry(const lumivo::TTimeEntry& a, const lumivo::TTimeEntry& b)
{
    return a.name == b.name && a.starttime == b.starttime && a.color == b.color && a.fadeintime == b.fadeintime &&
           SameLampGroup(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumivo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TScheduleFile file;
    try {
        file = ParseScheduleFile(bytes, "fuzz.lumivo");
    } catch (const EScheduleFileError& e) {
        Check(std::string_view(e.what()).find("fuzz.lumivo") != std::string_view::npos);
        return 0;
    }
    for (const TTimeEntry& entry : file.entries) {
        Check(CutName(entry.name) == entry.name);
        Check(entry.starttime < 86400000u);
        Check(entry.fadeintime <= 86400000u);
        for (uint16_t channel : entry.channel) Check(channel >= 1 && channel <= 512);
    }
    if (file.speed) Check(*file.speed >= MinSpeed && *file.speed <= MaxSpeed);

    // What was read can be written, and reads back the same.
    const TScheduleFile again = ParseScheduleFile(FormatScheduleFile(file, "fuzz.lumivo"), "fuzz.lumivo");
    Check(again.entries.size() == file.entries.size());
    for (size_t i = 0; i < file.entries.size(); ++i) Check(SameEntry(again.entries[i], file.entries[i]));
    Check(again.speed == file.speed && again.use16bit == file.use16bit && again.plugin == file.plugin &&
          again.autostart == file.autostart);
    return 0;
}
