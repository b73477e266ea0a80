// SPDX-License-Identifier: GPL-3.0-or-later
// The program's logging categories, one per area (QT_LOGGING_RULES="lumivo.*=true" shows all).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)           // lumivo.app: start, close, errors of the window
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)       // lumivo.plugins: folders searched, plug-ins found and connected
Q_DECLARE_LOGGING_CATEGORY(lcScheduleFile)  // lumivo.schedulefile: files opened and saved
Q_DECLARE_LOGGING_CATEGORY(lcTimer)         // lumivo.timer: the 1 ms timer
Q_DECLARE_LOGGING_CATEGORY(lcHeadless)      // lumivo.headless: the player without a window
Q_DECLARE_LOGGING_CATEGORY(lcClock)         // lumivo.clock: the followed layout clock, refused messages
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)          // lumivo.mqtt: the broker connection, refused commands
Q_DECLARE_LOGGING_CATEGORY(lcRemote)        // lumivo.remote: the phone's page and API
