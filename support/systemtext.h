// SPDX-License-Identifier: GPL-3.0-or-later
// A system call's failure in words for a German message.
#pragma once

#include <string>

namespace lumivo {

// The reason behind an errno value in German with its name beside it, e.g.
// "Ist ein Verzeichnis (EISDIR)"; unusual ones keep the system's own text.
std::string SystemErrorText(int error);

}  // namespace lumivo
