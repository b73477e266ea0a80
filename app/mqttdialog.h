// SPDX-License-Identifier: GPL-3.0-or-later
// The "MQTT" dialog of the "Zeitplan" menu, and the service behind it that owns the broker
// link: the window and the headless program both start MQTT through it; the dialog changes
// the settings file and connects anew.
#pragma once

#include "app/mqttlink.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace lumivo {

class TPlayer;
struct TCommandLine;

// Owns the link to the broker, if any, and tells the state of the connection.
class TMqttService : public QObject {
    Q_OBJECT
public:
    explicit TMqttService(TPlayer& player, QObject* parent = nullptr);
    ~TMqttService() override;

    // As the command line and the settings file ask (StartMqtt).
    void Start(const TCommandLine& commandline);
    // Saves settings (mode 0600) and connects anew with them; an empty host ends MQTT.
    // False with a German message when the file cannot be written; then nothing changed.
    bool Apply(const TMqttSettings& settings, QString* error);
    // Publishes offline and lets go of the broker.
    void Stop();

    bool Active() const { return link_ != nullptr; }
    bool Connected() const { return link_ && link_->Connected(); }
    // The link now; null while MQTT is off.
    TMqttLink* Link() const { return link_.get(); }
    // Told before a link goes (with null) and after a new one came, for whoever shares it.
    std::function<void(TMqttLink*)> onLinkChanged;
    // German: "aus", "verbunden mit …", "keine Verbindung …".
    QString StatusText() const;

signals:
    void StatusChanged(const QString& text);

private:
    void Take(std::unique_ptr<TMqttLink> link);
    TPlayer& player_;
    std::unique_ptr<TMqttLink> link_;
};

// The broker's settings as fields, the state of the connection beneath them.
class TMqttDialog : public QDialog {
    Q_OBJECT
public:
    TMqttDialog(const TMqttSettings& settings, QWidget* parent = nullptr);

    // What the fields say; when they cannot be used, a German message naming the field.
    TMqttSettings Settings(QString* error) const;
    void SetStatus(const QString& text);

    QLineEdit* host = nullptr;      // "HOST" or "HOST:PORT"; empty: no broker
    QLineEdit* topic = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* cafile = nullptr;
    QLabel* status = nullptr;

    void accept() override;
};

class TScheduleFileMenu;

// The menu item "MQTT ..." of menu; its text says whether the broker is connected.
void AddMqttItem(TScheduleFileMenu& menu, TMqttService& service, QWidget* window);

// Opens the dialog over parent for service; OK saves and connects anew, a fault is shown
// and the dialog stays open.
void ShowMqttDialog(QWidget* parent, TMqttService& service);

}  // namespace lumivo
