// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/outputplugin.h"

#include "outputs/common/configdialog.h"
#include "outputs/common/patchnotice.h"
#include "outputs/common/statusreport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcOutput, "lumivo.output")

namespace lumivo::output {

// Lives on the UI thread. The sender thread posts status changes to it; it keeps an open configure
// dialog current and raises a non-modal warning when the output fails, which it closes again once the
// output works. Deleting it drops status events still queued, so nothing runs after Destroy().
class StatusNotifier : public QObject {
public:
    explicit StatusNotifier(QString pluginName) : pluginName_(std::move(pluginName)) {}
    ~StatusNotifier() override
    {
        delete warning_;
        delete settingsWarning_;
        delete patchNotice_;
    }

    void Post(const OutputStatus& status)
    {
        QMetaObject::invokeMethod(this, [this, status] { Show(status); }, Qt::QueuedConnection);
    }

    // One warning for as long as the fault lasts: its text follows the status in place, it never takes the
    // focus from what the user is typing, and it closes once frames go out again.
    void Show(const OutputStatus& status)
    {
        if (dialog_)
            dialog_->SetStatus(status);
        if (status.state == OutputStatus::State::Failed) {
            const QString text = pluginName_ + QString::fromUtf8(": ") + QString::fromStdString(status.text) +
                                 QString::fromUtf8("\n\nDas Plugin bleibt verbunden und versucht es "
                                                   "jede Sekunde erneut.");
            if (!warning_) {
                warning_ = new QMessageBox(QMessageBox::Warning, "Lumivo", text, QMessageBox::Ok,
                                           QApplication::activeWindow());
                warning_->setObjectName("outputWarning");
                warning_->setAttribute(Qt::WA_DeleteOnClose);
                warning_->setAttribute(Qt::WA_ShowWithoutActivating);
                warning_->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
                warning_->setWindowModality(Qt::NonModal);
                for (QAbstractButton* button : warning_->buttons())
                    button->setFocusPolicy(Qt::NoFocus);
                warning_->show();
            } else if (warning_->text() != text) {
                warning_->setText(text);
            }
        } else if (status.state == OutputStatus::State::Working && warning_) {
            warning_->close();
        }
    }

    void SetDialog(ConfigDialog* dialog) { dialog_ = dialog; }

    // Settings that could not be used, once at connect: a box that does not take the focus.
    // The old lamp patch's notice: information, shown once and not in the way.
    void ShowPatchNotice(const QString& text)
    {
        delete patchNotice_;
        patchNotice_ = new QMessageBox(QMessageBox::Information, "Lumivo", text, QMessageBox::Ok,
                                       QApplication::activeWindow());
        patchNotice_->setObjectName("patchNotice");
        patchNotice_->setAttribute(Qt::WA_DeleteOnClose);
        patchNotice_->setAttribute(Qt::WA_ShowWithoutActivating);
        patchNotice_->setWindowModality(Qt::NonModal);
        patchNotice_->show();
    }

    void ShowSettingsProblems(const QString& text)
    {
        delete settingsWarning_;
        settingsWarning_ = new QMessageBox(QMessageBox::Warning, "Lumivo", pluginName_ + QString::fromUtf8(": ") + text,
                                           QMessageBox::Ok, QApplication::activeWindow());
        settingsWarning_->setObjectName("settingsWarning");
        settingsWarning_->setAttribute(Qt::WA_DeleteOnClose);
        settingsWarning_->setAttribute(Qt::WA_ShowWithoutActivating);
        settingsWarning_->setWindowModality(Qt::NonModal);
        settingsWarning_->show();
    }

private:
    QString pluginName_;
    QPointer<QMessageBox> warning_;
    QPointer<QMessageBox> settingsWarning_;
    QPointer<QMessageBox> patchNotice_;
    QPointer<ConfigDialog> dialog_;
};

OutputPlugin::OutputPlugin(const Info& info) : info_(info), sender_(buffer_, info.keepAlive) {}

OutputPlugin::~OutputPlugin()
{
    // Reached at process exit when the host never called DLLDestroy; Qt may be gone by then.
    sender_.SetStatusListener({});
    sender_.Stop();
    if (notifier_ && QCoreApplication::instance())
        delete notifier_;
}

void OutputPlugin::Create() {}

void OutputPlugin::LoadSettings()
{
    settingsPath_ = SettingsPath(info_.settingsName);
    settings_ = Settings::Load(settingsPath_);
    for (const SettingDefault& entry : info_.defaults)
        if (!settings_.Has(entry.key))
            settings_.Set(entry.key, entry.value);
    // The old lamp patch: its notice once, and its keys go, so the notice does not come again.
    bool save = false;
    if (HasLegacyPatchKeys(settings_)) {
        if (const std::optional<LegacyPatch> patch = LegacyPatchOf(settings_))
            patchNotice_ = LegacyPatchNotice(info_.name, *patch);
        RemoveLegacyPatchKeys(settings_);
        save = true;
    }
    if (CompleteSettings(settings_) || save) {
        std::string error;
        settings_.Save(settingsPath_, error);  // kept for the next start; a read-only config only costs that
    }
    settingsLoaded_ = true;
}

void OutputPlugin::Start()
{
    if (started_)
        return;
    LoadSettings();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !notifier_) {
        notifier_ = new StatusNotifier(QString::fromUtf8(info_.name));
        StatusNotifier* notifier = notifier_;
        sender_.SetStatusListener([notifier](const OutputStatus& status) { notifier->Post(status); });
    } else {
        sender_.SetStatusListener({});
    }
    sender_.Start(MakeOutput(settings_));
    started_ = true;
    ReportSettingsProblems();
}

void OutputPlugin::ReportSettingsProblems()
{
    if (!patchNotice_.empty()) {
        qCWarning(lcOutput).noquote() << QString::fromStdString(patchNotice_);
        if (notifier_)
            notifier_->ShowPatchNotice(QString::fromStdString(patchNotice_));
        patchNotice_.clear();
    }
    const std::vector<std::string> problems = settings_.Problems();
    if (problems.empty())
        return;
    QString text;
    for (const std::string& problem : problems) {
        qCWarning(lcOutput).noquote() << QString::fromUtf8(info_.name) << QString::fromStdString(problem);
        text += QString::fromStdString(problem) + QString::fromUtf8("\n");
    }
    if (notifier_)
        notifier_->ShowSettingsProblems(text.trimmed());
}

int32_t OutputPlugin::GetStatus(char* text, int32_t size) const
{
    if (!started_)
        return CopyStatus({LUMIVO_STATUS_WAITING, "wartet auf den Start"}, text, size);
    return CopyStatus(ReportFor(sender_.Status(), settings_.Problems()), text, size);
}

void OutputPlugin::Destroy()
{
    sender_.Stop();  // joined: no status event is posted after this
    delete notifier_;
    notifier_ = nullptr;
    started_ = false;
}

void OutputPlugin::SendMessage(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2)
{
    if (buffer_.Apply(message, data1, data2))
        sender_.Wake();
}

void OutputPlugin::Configure()
{
    if (!QApplication::instance())
        return;
    if (!settingsLoaded_)
        LoadSettings();
    ConfigDialog dialog(QString::fromUtf8(info_.name) + QString::fromUtf8(" – Einstellungen"),
                        QApplication::activeWindow());
    dialog.setObjectName("configDialog");
    Settings edited = settings_;
    const DialogReader reader = BuildDialog(dialog, settings_);
    dialog.SetValidator([&](QString& error) {
        edited = settings_;
        return reader(edited, error);
    });
    dialog.SetStatus(sender_.Status());
    if (notifier_)
        notifier_->SetDialog(&dialog);
    const int result = dialog.exec();
    if (notifier_)
        notifier_->SetDialog(nullptr);
    if (result != QDialog::Accepted)
        return;

    settings_ = edited;
    std::string error;
    if (!settings_.Save(settingsPath_, error))
        QMessageBox::warning(QApplication::activeWindow(), "Lumivo", QString::fromStdString(error));
    if (started_)
        sender_.Replace(MakeOutput(settings_));
}

void OutputPlugin::About()
{
    if (!QApplication::instance())
        return;
    const QString text = QString::fromUtf8(info_.name) + QString::fromUtf8(" ") + QString::fromUtf8(info_.version) +
                         QString::fromUtf8("\n\n") + QString::fromUtf8(info_.description) +
                         QString::fromUtf8("\n\n") + StatusLine(sender_.Status()) +
                         QString::fromUtf8("\nEinstellungen: ") +
                         QString::fromStdString(settingsPath_.empty() ? SettingsPath(info_.settingsName)
                                                                      : settingsPath_);
    QMessageBox box(QMessageBox::Information, "Lumivo", text, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("aboutBox");
    box.exec();
}

}  // namespace lumivo::output
