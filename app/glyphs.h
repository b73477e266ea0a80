// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures, all drawn by code: icon, button glyphs and the About banner.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace lumivo {

QIcon LumivoProgramIcon();  // 32 by 32 (with a 16 by 16 variant): a track into the dawn
QPixmap AddGlyph();         // 16 by 16, green plus on transparent ground
QPixmap DeleteGlyph();      // 16 by 16, red minus
QPixmap StartGlyph();       // 16 by 16, green play triangle
QPixmap StopGlyph();        // 16 by 16, red square
QPixmap AboutBanner();      // 341 by 62, night turning into day with a train and the word "Lumivo"

}  // namespace lumivo
