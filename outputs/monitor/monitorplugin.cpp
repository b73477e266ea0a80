// SPDX-License-Identifier: GPL-3.0-or-later
// "DMX-Monitor": a virtual output that shows the channels in a window of its own, for use without hardware.
#include "lumivo_plugin.h"
#include "outputs/common/channelbuffer.h"
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/patch.h"
#include "outputs/common/settings.h"
#include "outputs/common/statusreport.h"
#include "outputs/monitor/monitorwindow.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QThread>

Q_LOGGING_CATEGORY(lcMonitor, "lumivo.output.monitor")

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
        started_ = true;
        if (window_ || !QApplication::instance() || QThread::currentThread() != qApp->thread())
            return;
        LoadSettings();
        window_ = new MonitorWindow(buffer_);
        window_->SetPatch(patch_);
        window_->show();
    }

    void Destroy()
    {
        delete window_;  // at once: the library may be unloaded right after this call
        window_ = nullptr;
        started_ = false;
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

    // The lamp patch: the window shows the universe as the other outputs would send it.
    void Configure()
    {
        if (!QApplication::instance())
            return;
        if (window_) {
            window_->show();
            window_->raise();
        }
        LoadSettings();
        ConfigDialog dialog(QString::fromUtf8("DMX-Monitor – Einstellungen"), QApplication::activeWindow());
        dialog.setObjectName("configDialog");
        dialog.AddNote(QString::fromUtf8("Das Fenster zeigt die Adressen 1 bis 24 des Universums, wie die anderen "
                                         "Ausgaben es mit dieser Leuchtenzuordnung senden. Wurde es geschlossen, "
                                         "ist es jetzt wieder geöffnet."));
        const std::function<LampPatch()> read = dialog.AddLampPatch(patch_);
        dialog.SetStatus({OutputStatus::State::Working, "Zeigt die Werte im eigenen Fenster."});
        if (dialog.exec() != QDialog::Accepted)
            return;
        patch_ = read();
        problems_.clear();
        Settings settings = Settings::Load(SettingsPath(kSettingsName));
        patch_.Store(settings);
        std::string error;
        if (!settings.Save(SettingsPath(kSettingsName), error))
            QMessageBox::warning(QApplication::activeWindow(), "Lumivo", QString::fromStdString(error));
        if (window_)
            window_->SetPatch(patch_);
    }

    int32_t GetStatus(char* text, int32_t size) const
    {
        StatusReport report{LUMIVO_STATUS_WAITING, "wartet auf den Start"};
        if (window_)
            report = ReportFor({OutputStatus::State::Working, "zeigt die Werte im eigenen Fenster"}, problems_);
        else if (started_)
            report = ReportFor({OutputStatus::State::Failed, "Der DMX-Monitor braucht eine Qt-Anwendung auf ihrem "
                                                             "Hauptthread, um sein Fenster zu zeigen."},
                               problems_);
        return CopyStatus(report, text, size);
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
    static constexpr const char* kSettingsName = "monitor";

    void LoadSettings()
    {
        const Settings settings = Settings::Load(SettingsPath(kSettingsName));
        patch_ = LampPatch::FromSettings(settings);
        problems_ = settings.Problems();
        for (const std::string& problem : problems_)
            qCWarning(lcMonitor).noquote() << QString::fromStdString(problem);
    }

    ChannelBuffer buffer_;
    LampPatch patch_;
    MonitorWindow* window_ = nullptr;
    bool started_ = false;
    std::vector<std::string> problems_;  // settings that could not be used
};

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::MonitorPlugin, "DMX-Monitor");
