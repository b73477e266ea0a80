// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"
#include "app/logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace lumivo {

bool InstallQtTranslations(QCoreApplication& app)
{
    // The program speaks German whatever the desktop's language, so Qt's texts must too.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_de"), folder)) {
        qCWarning(lcApp) << "qtbase_de.qm not found in" << folder << "(Debian package qt6-translations-l10n)";
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace lumivo
