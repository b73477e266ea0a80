#include "app/qtmessagewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace {

QEvent::Type HRMessageEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One timer message; the number travels inside the event.
class THRMessageEvent : public QEvent {
public:
    explicit THRMessageEvent(uint32_t message) : QEvent(HRMessageEventType()), message_(message) {}
    uint32_t Message() const { return message_; }

private:
    uint32_t message_;
};

class THRWindowObject : public QObject {
public:
    explicit THRWindowObject(std::function<void(uint32_t)> handler) : handler_(std::move(handler)) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != HRMessageEventType())
            return QObject::event(event);
        handler_(static_cast<THRMessageEvent*>(event)->Message());
        return true;
    }

private:
    std::function<void(uint32_t)> handler_;
};

class TQtHRMessageWindow : public lumivo::THRMessageWindow {
public:
    explicit TQtHRMessageWindow(std::function<void(uint32_t)> handler)
        : object_(std::make_unique<THRWindowObject>(std::move(handler))) {}

    // QCoreApplication::postEvent is thread-safe and keeps the posting order. The timer
    // joins its threads before it deletes the window, so object_ is alive here.
    bool Post(uint32_t message) override {
        QCoreApplication::postEvent(object_.get(), new THRMessageEvent(message));
        return true;
    }

private:
    // ~QObject removes the events still posted to it.
    std::unique_ptr<THRWindowObject> object_;
};

}  // namespace

lumivo::THRWindowFactory QtHRWindowFactory() {
    return [](std::function<void(uint32_t)> handler) -> std::unique_ptr<lumivo::THRMessageWindow> {
        return std::make_unique<TQtHRMessageWindow>(std::move(handler));
    };
}
