// SPDX-License-Identifier: GPL-3.0-or-later
// The high-resolution timer on Qt: its fds are watched by QSocketNotifiers of the creating
// (user-interface) thread, so every tick runs in that thread's event loop.
#pragma once

#include "support/highrestimer.h"

#include <QEvent>
#include <QObject>

// Makes watchers that live on the thread that calls the factory.
lumivo::THRWatcherFactory QtHRWatcherFactory();

// Enables the timer; a timer that cannot be started is logged with its errno and the
// German error goes on to the caller.
void StartHRTimer(lumivo::THighResTimer& timer);

// With batched ticks: raises what the timer owes before the main thread's loop handles an
// event from outside (input, a queued command from a network thread, a timer, a socket, a
// repaint), so each sees the ticks up to its own moment; never before an event that a handler
// sends synchronously while it runs. Installs itself on the application; gone, it stops.
class TTickCatchUp : public QObject {
public:
    explicit TTickCatchUp(lumivo::THighResTimer& timer);
    ~TTickCatchUp() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the loop dispatches the event, rather than a handler sending it while it runs.
    static bool ComesFromTheLoop(const QEvent& event);

    lumivo::THighResTimer& timer_;
};
