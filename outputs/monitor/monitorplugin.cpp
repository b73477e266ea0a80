// "DMX-Monitor": a virtual output that shows the channels in a window of its own, for use without hardware.
#include "lumivo_plugin.h"
#include "outputs/common/channelbuffer.h"
#include "outputs/common/entrypoints.h"
#include "outputs/monitor/monitorwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace lumivo::output {
namespace {

class MonitorPlugin {
public:
    ~MonitorPlugin()
    {
        // Only reached when the host unloads without DLLDestroy; widgets can go only while Qt lives.
        if (QApplication::instance())
            delete window_;
    }

    void Create() {}  // the window waits for DLLStart

    void Start()
    {
        if (window_ || !QApplication::instance() || QThread::currentThread() != qApp->thread())
            return;
        window_ = new MonitorWindow(buffer_);
        window_->show();
    }

    void Destroy()
    {
        delete window_;  // at once: the library may be unloaded right after this call
        window_ = nullptr;
    }

    void SendMessage(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2)
    {
        if (!buffer_.Apply(message, data1, data2) || !window_)
            return;
        if (QThread::currentThread() == window_->thread())
            window_->BufferChanged();
        else
            QMetaObject::invokeMethod(window_, [window = window_] { window->BufferChanged(); },
                                      Qt::QueuedConnection);
    }

    void Configure()
    {
        if (!QApplication::instance())
            return;
        if (window_) {
            window_->show();
            window_->raise();
        }
        QMessageBox box(QMessageBox::Information, "Lumivo",
                        QString::fromUtf8("Der DMX-Monitor hat keine Einstellungen.\n\nSein Fenster zeigt die "
                                          "Werte der Kanäle 1 bis 24 und die Farbe aus den Kanälen 1 bis 3. "
                                          "Wurde es geschlossen, ist es jetzt wieder geöffnet."),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName("configureBox");
        box.exec();
    }

    void About()
    {
        if (!QApplication::instance())
            return;
        QMessageBox box(QMessageBox::Information, "Lumivo",
                        QString::fromUtf8("DMX-Monitor " LUMIVO_OUTPUT_VERSION "\n\nVirtuelle Ausgabe ohne "
                                          "DMX-Hardware: zeigt die Kanalwerte, die Lumivo sendet, in einem "
                                          "eigenen Fenster an."),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName("aboutBox");
        box.exec();
    }

private:
    ChannelBuffer buffer_;
    MonitorWindow* window_ = nullptr;
};

MonitorPlugin& Plugin()
{
    static MonitorPlugin plugin;
    return plugin;
}

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::Plugin, "DMX-Monitor");
