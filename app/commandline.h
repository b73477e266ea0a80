// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: lumivo [--headless] [DATEI.lumivo] [--connect NAME] [--start] [--time HH:MM]
// [--speed N] [--mqtt HOST[:PORT]] [--mqtt-topic BASE] [--remote [ADDRESS:]PORT] [--remote-pin PIN]
// [--clock SOURCE].
#pragma once

#include "schedule/clocksource.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumivo {

class TPlayer;
class TScheduleFileMenu;

struct TCommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;           // play without a window
    bool allowworkingfolder = false; // headless: plug-ins from a plugins folder of any working folder
    QString file;                    // empty: the built-in day
    std::optional<QString> connect;  // a plug-in's reported name
    bool start = false;
    std::optional<uint32_t> time;    // ms after midnight
    std::optional<int> speed;
    std::optional<QString> mqttHost;  // the broker; its port in mqttPort
    quint16 mqttPort = 1883;
    std::optional<QString> mqttTopic;
    QString remoteHost;                  // --remote: empty for every interface
    std::optional<quint16> remotePort;   // set when --remote was given
    std::optional<QString> remotePin;
    std::optional<TClockSource> clock;  // --clock: the source to follow, whatever files say
    QStringList errors;              // one German message per argument that cannot be used
};

// Reads the arguments after the program's name. What cannot be used is left out and
// reported in errors; the rest stays valid.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The texts of --help and --version.
QString CommandLineHelp();
QString VersionText();

// What carrying out a command line left undone: one German message each. failed is set when
// the file or the plug-in could not be used (not for arguments that were merely left out).
struct TApplyResult {
    QStringList errors;
    bool failed = false;
};

// Carries out the command line on player: the file first through openFile (with its
// autostart), then speed, time, plug-in and start. Then the player's state counts as
// unmodified. openFile returns false with a message when the file cannot be opened.
TApplyResult ApplyToPlayer(const TCommandLine& commandline, TPlayer& player,
                           const std::function<bool(const QString& path, QString* error)>& openFile);

// ApplyToPlayer for the shown window: the file through its menu; messages go to standard
// error and into a box that does not hold up the start.
void ApplyCommandLine(const TCommandLine& commandline, TPlayer& player, TScheduleFileMenu& files);

}  // namespace lumivo
