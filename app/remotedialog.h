// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the remote page: TRemoteControl keeps the server running as the settings
// or the command line say, and the "Fernbedienung" dialog switches it, shows the PIN, the
// address to type and a QR code of that address (libqrencode) for the phone's camera.
#pragma once

#include "app/remoteserver.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace lumivo {

// A QR code of text, each module scale pixels, with the quiet zone of 4 modules; null when
// text cannot be encoded.
QImage QrCodeImage(const QString& text, int scale);

class TRemoteControl : public QObject {
    Q_OBJECT
public:
    // Starts the server when the command line (--remote) or the settings ask for it.
    TRemoteControl(const TCommandLine& commandline, TPlayer& player, QObject* parent = nullptr);
    ~TRemoteControl() override;

    const TRemoteSettings& Settings() const { return settings_; }
    // The PIN in use (the command line's, else the settings').
    QString Pin() const;
    TRemoteServer* Server() const { return server_.get(); }
    // Switches the server on or off at port and keeps the choice. False with a German reason in
    // Error() when it cannot listen.
    bool Apply(bool enabled, quint16 port);
    // A new random PIN, kept; every session ends.
    void NewPin();
    QString Error() const { return error_; }

signals:
    void Changed();

private:
    void Restart();
    void Save();

    TPlayer& player_;
    TRemoteSettings settings_;
    std::optional<QString> pin_;  // from the command line
    QString host_;                // from the command line; empty: every interface
    std::unique_ptr<TRemoteServer> server_;
    QString error_;
};

class TRemoteDialog : public QDialog {
    Q_OBJECT
public:
    TRemoteDialog(TRemoteControl& control, QWidget* parent = nullptr);

    QCheckBox* EnabledBox() const { return enabled_; }
    QSpinBox* PortBox() const { return port_; }
    QLabel* PinLabel() const { return pin_; }
    QLabel* AddressLabel() const { return address_; }
    QLabel* QrLabel() const { return qr_; }
    QLabel* StatusLabel() const { return status_; }

private:
    void Show();
    TRemoteControl& control_;
    QCheckBox* enabled_;
    QSpinBox* port_;
    QLabel* pin_;
    QLabel* address_;
    QLabel* qr_;
    QLabel* status_;
};

}  // namespace lumivo
