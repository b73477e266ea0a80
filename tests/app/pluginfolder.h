// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary working directory whose plugins/ holds chosen test plug-ins, for the
// window tests. The process works in it while the object lives. Its plugins/ is a working
// folder the window asks about; the answer "Plugins laden" is stored beforehand in the
// settings of this process (and of children that share its XDG_CONFIG_HOME), unless the
// test wants the question.
#pragma once

#include "app/pluginfolderconsent.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class PluginFolder {
public:
    // plugins: test plug-in names without prefix, e.g. "recording" for lumivo_test_recording.so.
    enum class Consent { Given, Ask };
    explicit PluginFolder(const QStringList& plugins, bool extras = false, bool withFolder = true,
                          Consent consent = Consent::Given)
        : previous_(QDir::currentPath())
    {
        if (consent == Consent::Given)
            lumivo::RememberPluginFolderAnswer((root_.path() + QStringLiteral("/plugins/")).toStdString(), true);
        const QString source = qEnvironmentVariable("LUMIVO_TESTPLUGINS");
        QDir dir(root_.path());
        if (withFolder) dir.mkdir(QStringLiteral("plugins"));
        for (const QString& p : plugins) {
            const QString file = QStringLiteral("lumivo_test_%1.so").arg(p);
            QFile::copy(source + u'/' + file, Path(file));
        }
        if (extras) {
            QFile text(Path(QStringLiteral("liesmich.txt")));
            text.open(QIODevice::WriteOnly);
            text.write("Kein Plugin\n");
            text.close();
            QFile::copy(source + QStringLiteral("/lumivo_test_recording.so"), Path(QStringLiteral(".versteckt.so")));
            QDir(Path(QString())).mkdir(QStringLiteral("unterordner"));
            mkfifo(Path(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600);
        }
        record_ = root_.path() + QStringLiteral("/record.txt");
        qputenv("LUMIVO_RECORD_FILE", record_.toLocal8Bit());
        QDir::setCurrent(root_.path());
    }

    ~PluginFolder()
    {
        QDir::setCurrent(previous_);
        qunsetenv("LUMIVO_RECORD_FILE");
    }

    QString Folder() const { return root_.path() + QStringLiteral("/plugins/"); }
    QString Path(const QString& file) const { return root_.path() + QStringLiteral("/plugins/") + file; }

    // The lines the plug-ins recorded so far.
    QStringList Record() const
    {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

    void ClearRecord() const { QFile::remove(record_); }

private:
    QString previous_;
    QTemporaryDir root_;
    QString record_;
};
