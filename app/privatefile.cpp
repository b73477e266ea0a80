// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/privatefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lumivo {

bool WritePrivateFile(const QString& path, const QString& text, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The mode is set on the new file before anything is written into it.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(text.toUtf8()) >= 0 && file.commit();
    if (!written && error) *error = QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(path, file.errorString());
    return written;
}

}  // namespace lumivo
