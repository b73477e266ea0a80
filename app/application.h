// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, look, and the default error box for failures that
// escape an event handler.
#pragma once

#include <QApplication>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace lumivo {

inline constexpr const char* ApplicationTitle = "Lumivo";

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Failures escaping an event's handler end here instead of ending the program.
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the default error box for e: caption "Lumivo", error icon, OK.
    static void ShowException(const std::exception& e);
    static void ShowException(const QString& message);

    // The box's text: message with a full stop added when its last character sorts after ".".
    static QString ErrorBoxText(const QString& message);
};

// Applies the program's look (style and the 8-point sans font) to the running application.
void ApplyLumivoLook();

// Runs handler; a failure it raises is shown in the default error box and the program
// carries on. Every event handler of the windows is wired through this. Plug-in code is
// not guarded while the handler runs (TGuardPause): a handler is host code, also when an
// event loop inside a plug-in call delivers it.
void RunHandler(const std::function<void()>& handler);

// One error box at a time for a handler that runs again while its box is open (the 1 ms
// tick runs on inside the box's own event loop): further failures are counted, not shown
// on top of it; once the box is answered the next failure may show again. A plug-in that
// was let go while the box was open (EPluginFault) is told right after it, since no later
// failure would tell it. The box opens from the event loop, after the handler has returned:
// ticks also run just before another event is delivered, and a box opened there would hold
// that event (a click, a remote command, a timer) until it is answered.
class TErrorBoxGate {
public:
    bool BoxOpen() const { return open_; }
    // Failures counted while a box was open, over the gate's life.
    uint64_t Suppressed() const { return suppressed_; }

private:
    friend void RunHandler(const std::function<void()>& handler, TErrorBoxGate& gate);
    void ShowBoxes(QString message);
    bool open_ = false;  // from the failure until its box, and any it brings, are answered
    uint64_t suppressed_ = 0;
    QString pendingFault_;
    QObject context_;  // the box not yet shown is dropped with the gate
};

// RunHandler with a gate.
void RunHandler(const std::function<void()>& handler, TErrorBoxGate& gate);

// Closes the program in order on SIGTERM, SIGINT and SIGHUP. The signal handler only writes
// the signal number into a pipe; the Qt loop reads it and calls onSignal on its own thread,
// once, however many signals follow. While an instance lives the handlers stay installed.
class TTerminationSignals : public QObject {
public:
    explicit TTerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TTerminationSignals() override;

private:
    void Read();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool handled_ = false;
};

// Closes window as the user would, after every modal box and dialog open over it has been
// closed and its event loop has returned (so that no plug-in call or box is left on the
// stack when the window lets go of the plug-in). From then on no error box opens: failures
// on the way out are logged.
void CloseInOrder(QWidget* window);
// True once CloseInOrder has begun: nobody is there to answer a question.
bool ClosingOnRequest();

}  // namespace lumivo
