// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own German texts: colour dialog, context menus of the edit fields, standard buttons.
#pragma once

class QCoreApplication;

namespace lumivo {

// Loads qtbase_de.qm from Qt's translations folder into app; false (and a warning in the
// log) when the file is missing, in which case Qt's own texts stay English.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace lumivo
