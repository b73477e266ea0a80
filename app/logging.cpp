// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/logging.h"

// Categories given QtWarningMsg show only warnings and worse by default. The others show every
// level, including debug.
Q_LOGGING_CATEGORY(lcApp, "lumivo.app")
Q_LOGGING_CATEGORY(lcPlugins, "lumivo.plugins", QtWarningMsg)
Q_LOGGING_CATEGORY(lcScheduleFile, "lumivo.schedulefile", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTimer, "lumivo.timer")
Q_LOGGING_CATEGORY(lcHeadless, "lumivo.headless")
Q_LOGGING_CATEGORY(lcMqtt, "lumivo.mqtt")
Q_LOGGING_CATEGORY(lcRemote, "lumivo.remote")
Q_LOGGING_CATEGORY(lcClock, "lumivo.clock")
