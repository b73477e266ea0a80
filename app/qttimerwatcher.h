// SPDX-License-Identifier: GPL-3.0-or-later
// The high-resolution timer on Qt: its fds are watched by QSocketNotifiers of the creating
// (user-interface) thread, so every tick runs in that thread's event loop.
#pragma once

#include "support/highrestimer.h"

// Makes watchers that live on the thread that calls the factory.
lumivo::THRWatcherFactory QtHRWatcherFactory();

// Enables the timer; a timer that cannot be started is logged with its errno and the
// German error goes on to the caller.
void StartHRTimer(lumivo::THighResTimer& timer);
