// SPDX-License-Identifier: GPL-3.0-or-later
// Settings that hold a secret (a broker's password, the remote PIN): written whole and
// readable by their owner alone from the first byte on.
#pragma once

#include <QString>

namespace lumivo {

// Writes text to path (its folder made where missing) with mode 0600, replacing the file in
// one step. False with a German message naming the file when it cannot.
bool WritePrivateFile(const QString& path, const QString& text, QString* error);

}  // namespace lumivo
