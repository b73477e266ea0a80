// SPDX-License-Identifier: GPL-3.0-or-later
// German wording shared by the plug-ins.
#pragma once

#include <string>

namespace lumivo::output {

// The reason behind an errno value in German with its name, e.g. "Gerät nicht vorhanden (ENODEV)".
std::string ErrnoText(int err);

}  // namespace lumivo::output
