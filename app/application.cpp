// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"
#include "app/logging.h"

#include "plugins/pluginhost.h"

#include <QDialog>
#include <QFont>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>


namespace lumivo {
namespace {
// Set once the program is closing on a signal: no new box may open on the way out.
bool closingOnRequest = false;
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The title set here is the same one that captions every error box.
    setApplicationName(ApplicationTitle);
    ApplyLumivoLook();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Every event is host code, even when a plug-in's own event loop delivers it.
    const TGuardPause hostCode;
    // An exception thrown out of any event handler is caught here, shown, and the program keeps
    // running.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(QStringLiteral("Unbekannter Fehler"));
    }
    // After an error box, the event counts as handled.
    return true;
}

QString TApplication::ErrorBoxText(const QString& message)
{
    // A full stop is added when the last character sorts after '.': "Fehler" becomes "Fehler.",
    // and "Code 5" becomes "Code 5." since digits sort after '.'. "Fehler!" is left as it is,
    // because '!' sorts before '.'.
    if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
    return message;
}

void TApplication::ShowException(const std::exception& e)
{
    ShowException(QString::fromUtf8(e.what()));
}

void TApplication::ShowException(const QString& message)
{
    // Once a signal is closing the program, no one is there to answer a box, so the error is
    // logged instead.
    if (closingOnRequest) {
        qCWarning(lcApp).noquote() << "closing; error not shown:" << message;
        return;
    }
    // The box is parented to the active window and run with exec, which spins a nested event loop
    // until OK is pressed.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), ErrorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ApplyLumivoLook()
{
    // The classic style looks the same on every desktop, so the fixed pixel layout holds
    // everywhere; it also draws the scroll bars the display moves ten times a second cheaply.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(style);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
}

void RunHandler(const std::function<void()>& handler)
{
    const TGuardPause hostCode;
    try {
        handler();
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowException(QStringLiteral("Unbekannter Fehler"));
    }
}

// This handler's box is not opened here: it is queued onto the gate's context, so it opens from
// the event loop after the handler has returned.
void RunHandler(const std::function<void()>& handler, TErrorBoxGate& gate)
{
    const TGuardPause hostCode;
    QString message;
    bool fault = false;
    try {
        handler();
        return;
    } catch (const EPluginFault& e) {
        message = QString::fromUtf8(e.what());
        fault = true;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler");
    }
    if (gate.open_) {
        // Logging is thinned out: the first suppressed failure is logged, then the 10000th,
        // 20000th and so on, counted over the gate's whole life.
        if (gate.suppressed_++ == 0 || gate.suppressed_ % 10000 == 0)
            qCWarning(lcApp).noquote() << "error box still open; not shown:" << message;
        // Only the first plug-in fault that arrives while a box is open is kept; later ones are
        // only counted.
        if (fault && gate.pendingFault_.isEmpty())
            gate.pendingFault_ = message;
        return;
    }
    // open_ is set before the box is queued, so failures that arrive before it is shown are
    // already counted.
    gate.open_ = true;
    // The gate is captured by reference; because context_ lives inside the gate, the queued call
    // is dropped if the gate is destroyed first.
    QMetaObject::invokeMethod(
        &gate.context_, [&gate, message] { gate.ShowBoxes(message); }, Qt::QueuedConnection);
}

void TErrorBoxGate::ShowBoxes(QString message)
{
    // The guard clears open_ on every exit from ShowBoxes, including when ShowException throws.
    struct TClose {
        TErrorBoxGate& gate;
        ~TClose() { gate.open_ = false; }
    } close{*this};
    for (;;) {
        // suppressed_ grows during the box's nested loop; comparing it afterwards tells how many
        // failures that box held back.
        const uint64_t before = suppressed_;
        TApplication::ShowException(message);
        if (suppressed_ != before)
            qCWarning(lcApp) << suppressed_ - before << "further failures while the error box was open";
        if (pendingFault_.isEmpty())
            break;
        // exchange empties pendingFault_, so the loop ends after this box unless another fault
        // arrives while it is open.
        message = std::exchange(pendingFault_, QString());
    }
}

// ---- Termination signals ------------------------------------------------------------------

namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};
// These slots are indexed like TerminationSignals, so the destructor can put each signal's
// previous action back.
struct sigaction previousTermination[3];

void TerminationHandler(int sig)
{
    // The handler restores errno because write can change it under the code that the signal
    // interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a request; nothing else may happen in here.
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // The pipe is non-blocking, so the handler's write never blocks and Read's drain loop ends on
    // EAGAIN.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "no pipe for termination signals:" << std::strerror(errno);
        // On failure notifier_ stays null and no handler is installed, so the destructor does
        // nothing.
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = TerminationHandler;
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(TerminationSignals); ++i) {
        if (sigaction(TerminationSignals[i], &action, &previousTermination[i]) != 0)
            qCWarning(lcApp) << "cannot catch signal" << TerminationSignals[i] << ":" << std::strerror(errno);
    }
}

TTerminationSignals::~TTerminationSignals()
{
    if (!notifier_)
        return;
    // The previous handlers are restored before the pipe is closed, so no handler can write into a
    // closed descriptor.
    for (std::size_t i = 0; i < std::size(TerminationSignals); ++i)
        sigaction(TerminationSignals[i], &previousTermination[i], nullptr);
    delete notifier_;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TTerminationSignals::Read()
{
    unsigned char bytes[64];
    int sig = 0;
    for (;;) {
        // Every byte waiting in the pipe is drained and the last one wins: SIGINT followed by
        // SIGTERM gives SIGTERM. The loop ends on end of data or EAGAIN.
        const ssize_t n = read(signalPipe[0], bytes, sizeof bytes);
        if (n > 0) {
            sig = bytes[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // handled_ makes onSignal run at most once, however many signals follow.
    if (sig == 0 || handled_)
        return;
    handled_ = true;
    qCInfo(lcApp) << "signal" << sig << "- closing";
    RunHandler([&] { onSignal_(sig); });
}

bool ClosingOnRequest() { return closingOnRequest; }

void CloseInOrder(QWidget* window)
{
    // This is set first, so any failure raised from here on is logged rather than shown in a box.
    closingOnRequest = true;
    QPointer<QWidget> target(window);
    // One modal at a time, innermost first; its loop returns once this call is done, and
    // the next look comes from the loop below it.
    struct TStep {
        static void Run(QPointer<QWidget> target, int attempts)
        {
            if (!target)
                return;
            // Each pass closes one modal that is not the target, then looks again 10 ms later,
            // once that modal's loop has returned.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != target) {
                // After 50 tries, about half a second, a modal that refuses to close is ended or
                // hidden by force.
                if (attempts < 50) {
                    modal->close();  // a dialog rejects, a box takes its escape button
                } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    dialog->done(QDialog::Rejected);  // one that refuses to close
                } else {
                    modal->hide();
                }
                // The timer's context is the target, so the next step is dropped if the window is
                // already gone.
                QTimer::singleShot(10, target.data(), [target, attempts] { Run(target, attempts + 1); });
                return;
            }
            // Only the target itself is left, so it is closed the way the user would close it.
            target->close();
        }
    };
    TStep::Run(target, 0);
}

}  // namespace lumivo
