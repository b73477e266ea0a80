// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: lumivo [DATEI.lumivo] [--connect NAME] [--start] [--time HH:MM] [--speed N].
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class Tmainform;

namespace lumivo {

class TScheduleFileMenu;

struct TCommandLine {
    bool help = false;
    bool version = false;
    QString file;                    // empty: the built-in day
    std::optional<QString> connect;  // a plug-in's reported name
    bool start = false;
    std::optional<uint32_t> time;    // ms after midnight
    std::optional<int> speed;
    QStringList errors;              // one German message per argument that cannot be used
};

// Reads the arguments after the program's name. What cannot be used is left out and
// reported in errors; the rest stays valid.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The texts of --help and --version.
QString CommandLineHelp();
QString VersionText();

// Carries out the command line on the shown window: the file first (with its autostart),
// then speed, time, plug-in and start. Messages go to standard error and into a box that
// does not hold up the start. Then the window's state counts as unmodified.
void ApplyCommandLine(const TCommandLine& commandline, Tmainform& form, TScheduleFileMenu& files);

}  // namespace lumivo
