// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/timeentry.h"

namespace lumivo {

std::string CutName(const std::string& name)
{
    // Count characters: a UTF-8 character starts at every byte that is not 10xxxxxx.
    int characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
            if (characters == MaxNameLength) return name.substr(0, i);
            ++characters;
        }
    }
    return name;
}

}  // namespace lumivo
