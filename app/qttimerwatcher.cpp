// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qttimerwatcher.h"
#include "app/logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {


class TQtHRFdWatcher : public lumivo::THRFdWatcher {
public:
    TQtHRFdWatcher(int fd, std::function<void()> onReadable)
        : onReadable_(std::move(onReadable)), notifier_(fd, QSocketNotifier::Read)
    {
        // The notifier owns the connection: no call-back once it is gone.
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { onReadable_(); });
    }

    // A posted call: it waits behind the events already queued, and dies with the notifier.
    void CallLater(std::function<void()> call) override
    {
        QMetaObject::invokeMethod(&notifier_, std::move(call), Qt::QueuedConnection);
    }

private:
    std::function<void()> onReadable_;
    QSocketNotifier notifier_;
};

}  // namespace

lumivo::THRWatcherFactory QtHRWatcherFactory()
{
    return [](int fd, std::function<void()> onReadable) -> std::unique_ptr<lumivo::THRFdWatcher> {
        return std::make_unique<TQtHRFdWatcher>(fd, std::move(onReadable));
    };
}

void StartHRTimer(lumivo::THighResTimer& timer)
{
    try {
        timer.SetEnabled(true);
    } catch (const lumivo::THRTimerError& e) {
        qCWarning(lcTimer, "%s failed: %s", e.Call(), std::strerror(e.Error()));
        throw;
    }
}

bool TTickCatchUp::ComesFromTheLoop(const QEvent& event)
{
    // Events a handler sends on its way (a button enabled, a label resized, a repaint) arrive
    // in the middle of that handler: a batch there would run the tick inside a command or an
    // observer and change what it was about to show.
    if (event.spontaneous()) return true;
    switch (event.type()) {
    case QEvent::MetaCall:       // a queued call: a command from a network or plug-in thread
    case QEvent::Timer:          // delivered by the dispatcher
    case QEvent::SockAct:        // a socket's or the timer's own fd became readable
    case QEvent::UpdateRequest:  // the window's repaint, posted
        return true;
    default:
        return false;
    }
}

TTickCatchUp::TTickCatchUp(lumivo::THighResTimer& timer) : timer_(timer)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TTickCatchUp::~TTickCatchUp()
{
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool TTickCatchUp::eventFilter(QObject* watched, QEvent* event)
{
    if (!ComesFromTheLoop(*event)) return QObject::eventFilter(watched, event);
    try {
        timer_.CatchUp();
    } catch (const std::exception& e) {
        // The tick handler reports its own failures; nothing may leave an event filter.
        qCWarning(lcTimer, "tick failed: %s", e.what());
    }
    return QObject::eventFilter(watched, event);
}
