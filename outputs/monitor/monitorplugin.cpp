// SPDX-License-Identifier: GPL-3.0-or-later
// "DMX-Monitor": a virtual output that shows the channels in a window of its own, for use without hardware.
#include "lumivo_plugin.h"
#include "outputs/common/channelbuffer.h"
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/patchnotice.h"
#include "outputs/common/settings.h"
#include "outputs/common/statusreport.h"
#include "outputs/monitor/monitorwindow.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcMonitor, "lumivo.output.monitor")

namespace lumivo::output {
namespace {

// The channel buffer is owned here and only referenced by the window, so the window must be
// deleted before the buffer goes, which the destructor and Destroy both do.
class MonitorPlugin {
public:
    ~MonitorPlugin()
    {
        // Only reached when the host unloads without DLLDestroy; widgets can go only while Qt lives.
        if (QApplication::instance())
            delete window_;
    }

    void Create() {}  // the window waits for DLLStart

    // started_ is set even when no window can be made, so GetStatus reports the failure instead of
    // waiting; a second Start keeps the existing window.
    void Start()
    {
        started_ = true;
        if (window_ || !QApplication::instance() || QThread::currentThread() != qApp->thread())
            return;
        // Settings are loaded before the window, so a legacy patch notice found now is shown right
        // below it.
        LoadSettings();
        window_ = new MonitorWindow(buffer_);
        window_->show();
        if (!patchNotice_.empty()) {
            // The notice is non-modal and deletes itself on close; the QPointer becomes null then,
            // so the delete in Destroy is harmless either way.
            auto* notice = new QMessageBox(QMessageBox::Information, "Lumivo", QString::fromStdString(patchNotice_),
                                           QMessageBox::Ok, QApplication::activeWindow());
            notice->setObjectName("patchNotice");
            notice->setAttribute(Qt::WA_DeleteOnClose);
            notice->setWindowModality(Qt::NonModal);
            notice_ = notice;
            notice->show();
            // The legacy keys were already removed from the settings, so this notice appears at
            // most once.
            patchNotice_.clear();
        }
    }

    void Destroy()
    {
        delete window_;  // at once: the library may be unloaded right after this call
        window_ = nullptr;
        delete notice_;
        // With started_ false and no window, GetStatus falls back to waiting.
        started_ = false;
    }

    void SendMessage(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2)
    {
        // Nothing reaches the window when Apply returns false or no window exists yet.
        if (!buffer_.Apply(message, data1, data2) || !window_)
            return;
        // Widgets may only be touched on their own thread, so calls from other threads are queued;
        // with the window as context, Qt drops the queued call if the window is deleted first.
        if (QThread::currentThread() == window_->thread())
            window_->BufferChanged();
        else
            QMetaObject::invokeMethod(window_, [window = window_] { window->BufferChanged(); },
                                      Qt::QueuedConnection);
    }

    // Nothing to set: the window shows the universe as every output sends it. It comes back if it was closed.
    void Configure()
    {
        if (!QApplication::instance())
            return;
        // A window closed by the user is shown again, but Configure does not create one before
        // Start.
        if (window_) {
            window_->show();
            window_->raise();
        }
        // Reloading here refreshes problems_ for the status, and may prepare a patch notice for
        // the next Start.
        LoadSettings();
        ConfigDialog dialog(QString::fromUtf8("DMX-Monitor – Einstellungen"), QApplication::activeWindow());
        dialog.setObjectName("configDialog");
        dialog.AddNote(QString::fromUtf8("Das Fenster zeigt die Adressen 1 bis 24 des Universums, so wie jede "
                                         "Ausgabe sie sendet; welche Adressen eine Lampengruppe belegt, legt der "
                                         "Zeitplan fest. Wurde das Fenster geschlossen, ist es jetzt wieder "
                                         "geöffnet."));
        dialog.SetStatus({OutputStatus::State::Working, "Zeigt die Werte im eigenen Fenster."});
        dialog.exec();
    }

    // Three cases: a window means working, started without a window means failed (no Qt main
    // thread), otherwise waiting; settings problems are added to the first two.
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

    // The old lamp patch: its notice for the next start, and its keys go (once).
    void LoadSettings()
    {
        Settings settings = Settings::Load(SettingsPath(kSettingsName));
        // Legacy keys are removed whether or not they form a usable patch, and the file is written
        // only when such keys were present.
        if (HasLegacyPatchKeys(settings)) {
            if (const std::optional<LegacyPatch> patch = LegacyPatchOf(settings)) {
                patchNotice_ = LegacyPatchNotice("DMX-Monitor", *patch);
                qCWarning(lcMonitor).noquote() << QString::fromStdString(patchNotice_);
            }
            RemoveLegacyPatchKeys(settings);
            std::string error;
            // A failed save is only logged; the keys then remain and the notice comes again at the
            // next load.
            if (!settings.Save(SettingsPath(kSettingsName), error))
                qCWarning(lcMonitor).noquote() << QString::fromStdString(error);
        }
        // problems_ is replaced on each load, not added to.
        problems_ = settings.Problems();
        for (const std::string& problem : problems_)
            qCWarning(lcMonitor).noquote() << QString::fromStdString(problem);
    }

    ChannelBuffer buffer_;
    MonitorWindow* window_ = nullptr;
    QPointer<QMessageBox> notice_;
    std::string patchNotice_;  // said once at the next start
    bool started_ = false;
    std::vector<std::string> problems_;  // settings that could not be used
};

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::MonitorPlugin, "DMX-Monitor");
