// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mqttdialog.h"

#include "app/application.h"
#include "app/logging.h"
#include "app/schedulefilemenu.h"

#include <QAction>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace lumivo {

TMqttService::TMqttService(TPlayer& player, QObject* parent) : QObject(parent), player_(player) {}

// Stop runs the teardown through Take, so onLinkChanged and StatusChanged still fire for a link
// that exists when the service is destroyed.
TMqttService::~TMqttService() { Stop(); }

// Swaps in a new link, which may be null. onLinkChanged hears of the old link's removal before
// that link is destroyed, and of the new one after its StatusChanged is forwarded. StatusChanged
// is emitted on every call, even when both links are null.
void TMqttService::Take(std::unique_ptr<TMqttLink> link)
{
    if (link_) {
        if (onLinkChanged) onLinkChanged(nullptr);
        link_.reset();  // publishes offline first
    }
    link_ = std::move(link);
    if (link_) {
        connect(link_.get(), &TMqttLink::StatusChanged, this, &TMqttService::StatusChanged);
        if (onLinkChanged) onLinkChanged(link_.get());
    }
    emit StatusChanged(StatusText());
}

// Whatever StartMqtt builds from the command line becomes the link; a null result leaves MQTT off.
void TMqttService::Start(const TCommandLine& commandline) { Take(StartMqtt(commandline, player_)); }

bool TMqttService::Apply(const TMqttSettings& settings, QString* error)
{
    // The file is written before anything is stopped, so a failed write returns false and leaves
    // the running link untouched.
    if (!WriteMqttSettings(MqttSettingsPath(), settings, error)) return false;
    Stop();
    // An empty host means no broker: the old link is gone and StatusText reports "aus".
    if (!settings.host.isEmpty()) Take(std::make_unique<TMqttLink>(player_, settings));
    qCInfo(lcMqtt).noquote() << QStringLiteral("MQTT-Einstellungen gespeichert; %1").arg(StatusText());
    return true;
}

void TMqttService::Stop()
{
    // Guarded so that stopping an already stopped service emits no StatusChanged.
    if (link_) Take(nullptr);
}

QString TMqttService::StatusText() const { return link_ ? link_->StatusText() : QStringLiteral("aus"); }

TMqttDialog::TMqttDialog(const TMqttSettings& settings, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("MQTT"));
    auto* form = new QFormLayout;
    // The port is shown only when it is not 1883 and a host is set. For example, host "broker"
    // with port 8883 shows "broker:8883", but with port 1883 shows just "broker".
    host = new QLineEdit(settings.host.isEmpty() || settings.port == 1883
                             ? settings.host
                             : QStringLiteral("%1:%2").arg(settings.host).arg(settings.port),
                         this);
    host->setPlaceholderText(QStringLiteral("leer: kein Broker"));
    topic = new QLineEdit(settings.topic, this);
    user = new QLineEdit(settings.user, this);
    password = new QLineEdit(settings.password, this);
    password->setEchoMode(QLineEdit::Password);
    cafile = new QLineEdit(settings.cafile, this);
    cafile->setPlaceholderText(QStringLiteral("leer: ohne TLS"));
    status = new QLabel(this);
    status->setWordWrap(true);
    form->addRow(QStringLiteral("Broker (Host[:Port]):"), host);
    form->addRow(QStringLiteral("Basis-Topic:"), topic);
    form->addRow(QStringLiteral("Benutzer:"), user);
    form->addRow(QStringLiteral("Passwort:"), password);
    form->addRow(QStringLiteral("CA-Datei (TLS):"), cafile);
    form->addRow(QStringLiteral("Verbindung:"), status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TMqttDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TMqttDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// Any invalid input returns default settings with error set, so callers must check error rather
// than the result. An empty address is allowed and leaves host empty. The topic is still checked
// in that case, and user and password are kept untrimmed.
TMqttSettings TMqttDialog::Settings(QString* error) const
{
    TMqttSettings s;
    const QString address = host->text().trimmed();
    if (!address.isEmpty() && !ParseMqttAddress(address, s.host, s.port)) {
        if (error) *error = QStringLiteral("Broker: „%1“ ist kein Host oder Host:Port (Port 1 bis 65535).").arg(address);
        return {};
    }
    s.topic = topic->text().trimmed();
    if (!ValidMqttTopic(s.topic)) {
        if (error)
            *error = QStringLiteral("Basis-Topic: „%1“ ist leer, enthält + oder # oder beginnt oder endet mit /.")
                         .arg(s.topic);
        return {};
    }
    s.user = user->text();
    s.password = password->text();
    s.cafile = cafile->text().trimmed();
    return s;
}

void TMqttDialog::SetStatus(const QString& text) { status->setText(text); }

void TMqttDialog::accept()
{
    QString error;
    // Only the error matters here; the settings are read again by the caller after exec returns.
    Settings(&error);
    if (!error.isEmpty()) {
        QMessageBox::critical(this, QString::fromUtf8(ApplicationTitle), error);
        return;
    }
    QDialog::accept();
}

// The item's text shows whether the service is off, connected or not connected, and its tooltip
// carries the status text.
void AddMqttItem(TScheduleFileMenu& menu, TMqttService& service, QWidget* window)
{
    QAction* item = menu.AddSettingsAction(QStringLiteral("MQTT ..."));
    item->setObjectName(QStringLiteral("mqttAction"));
    const auto show = [item, &service](const QString& status) {
        item->setText(!service.Active()      ? QStringLiteral("MQTT ...")
                      : service.Connected() ? QStringLiteral("MQTT ... (verbunden)")
                                            : QStringLiteral("MQTT ... (keine Verbindung)"));
        item->setToolTip(status);
    };
    // The item is the connection's context, so the update stops when the item is destroyed.
    QObject::connect(&service, &TMqttService::StatusChanged, item, show);
    QObject::connect(item, &QAction::triggered, window,
                     [window, &service] { RunHandler([window, &service] { ShowMqttDialog(window, service); }); });
    // Sets the text and tooltip at once, before any StatusChanged arrives.
    show(service.StatusText());
}

void ShowMqttDialog(QWidget* parent, TMqttService& service)
{
    QStringList warnings;
    TMqttDialog dialog(ReadMqttSettings(MqttSettingsPath(), &warnings), parent);
    dialog.SetStatus(service.StatusText());
    // While the dialog is open, its status line follows the service.
    const QMetaObject::Connection follow =
        QObject::connect(&service, &TMqttService::StatusChanged, &dialog, &TMqttDialog::SetStatus);
    // The same dialog is reopened after invalid input or a failed Apply, so the typed values
    // survive. Only a successful Apply or Cancel ends the loop.
    while (dialog.exec() == QDialog::Accepted) {
        QString error;
        const TMqttSettings settings = dialog.Settings(&error);
        if (error.isEmpty() && service.Apply(settings, &error)) break;
        QMessageBox::critical(parent, QString::fromUtf8(ApplicationTitle), error);
    }
    QObject::disconnect(follow);
}

}  // namespace lumivo
