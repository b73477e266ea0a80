// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remotedialog.h"

#include "app/commandline.h"
#include "app/logging.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qrencode.h>

namespace lumivo {

// Encodes in 8-bit byte mode, case-sensitive, with error correction level M; version 0 lets
// libqrencode pick the smallest version that fits. For a version 1 code the width is 21 modules,
// so scale 5 gives (21 + 2·4)·5 = 145 pixels square. A null QImage comes back when encoding fails.
QImage QrCodeImage(const QString& text, int scale)
{
    const QByteArray bytes = text.toUtf8();
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) return {};
    constexpr int Quiet = 4;
    const int size = (code->width + 2 * Quiet) * scale;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.setPixel((x + Quiet) * scale + dx, (y + Quiet) * scale + dy, qRgb(0, 0, 0));
    // The QRcode is freed only after the pixels are copied out; the early return above has nothing
    // to free.
    QRcode_free(code);
    return image;
}

// The command-line PIN is held in pin_ only and is never written. A command-line port turns the
// server on for this run without saving enabled or port.
TRemoteControl::TRemoteControl(const TCommandLine& cl, TPlayer& player, QObject* parent)
    : QObject(parent), player_(player)
{
    QStringList warnings;
    settings_ = ReadRemoteSettings(RemoteSettingsPath(), &warnings);
    for (const QString& warning : warnings) qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << warning;
    pin_ = cl.remotePin;
    if (cl.remotePort) {
        // Asked for on the command line: for this run, on the address given.
        settings_.enabled = true;
        settings_.port = *cl.remotePort;
        host_ = cl.remoteHost;
    }
    // A missing PIN or secret is generated and stored. The file is read again instead of writing
    // settings_, so a command-line port or enabling never ends up in the file; only pin and secret
    // change there.
    if (settings_.pin.isEmpty() || settings_.secret.isEmpty()) {
        if (settings_.pin.isEmpty()) settings_.pin = NewRemotePin();
        if (settings_.secret.isEmpty()) settings_.secret = NewRemoteSecret();
        TRemoteSettings kept = ReadRemoteSettings(RemoteSettingsPath(), nullptr);
        kept.pin = settings_.pin;
        kept.secret = settings_.secret;
        QString error;
        if (!WriteRemoteSettings(RemoteSettingsPath(), kept, &error))
            qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << error;
    }
    if (settings_.enabled) Restart();
}

TRemoteControl::~TRemoteControl() = default;

QString TRemoteControl::Pin() const { return pin_.value_or(settings_.pin); }

// The old server is dropped first so its port is free before a new one binds to it. A server that
// fails to listen is dropped too, so Server() stays null and Error() holds the reason. Changed is
// emitted in every case so the dialog refreshes.
void TRemoteControl::Restart()
{
    server_.reset();
    error_.clear();
    if (settings_.enabled) {
        server_ = std::make_unique<TRemoteServer>(player_, host_, settings_.port, Pin().toStdString(),
                                                  settings_.secret.toStdString());
        if (server_->Listening()) {
            qCInfo(lcRemote).noquote()
                << QStringLiteral("Fernbedienung unter %1").arg(server_->Urls().join(QStringLiteral(", ")));
        } else {
            error_ = server_->Error();
            qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << error_;
            server_.reset();
        }
    }
    emit Changed();
}

void TRemoteControl::Save()
{
    QString error;
    if (!WriteRemoteSettings(RemoteSettingsPath(), settings_, &error))
        qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << error;
}

bool TRemoteControl::Apply(bool enabled, quint16 port)
{
    if (enabled != settings_.enabled || port != settings_.port || (enabled && !server_)) {
        if (port != settings_.port) host_.clear();  // a new port is on every interface
        settings_.enabled = enabled;
        settings_.port = port;
        Save();
        Restart();
    }
    return error_.isEmpty();
}

// The command-line PIN is dropped so the new one is used. The restarted server derives its session
// key from secret and PIN, so every existing session cookie stops matching.
void TRemoteControl::NewPin()
{
    pin_.reset();
    settings_.pin = NewRemotePin();
    Save();
    Restart();
}

TRemoteDialog::TRemoteDialog(TRemoteControl& control, QWidget* parent) : QDialog(parent), control_(control)
{
    setWindowTitle(QStringLiteral("Fernbedienung"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    enabled_ = new QCheckBox(QStringLiteral("Seite und API für das Handy anbieten"), this);
    port_ = new QSpinBox(this);
    port_->setRange(1, 65535);
    port_->setAccessibleName(QStringLiteral("Port"));
    auto* pinRow = new QHBoxLayout;
    pin_ = new QLabel(this);
    pin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* newPin = new QPushButton(QStringLiteral("Neue PIN"), this);
    newPin->setToolTip(QStringLiteral("Erzeugt eine neue PIN; angemeldete Handys müssen sie neu eingeben."));
    pinRow->addWidget(pin_, 1);
    pinRow->addWidget(newPin);
    address_ = new QLabel(this);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    qr_ = new QLabel(this);
    qr_->setAlignment(Qt::AlignCenter);
    qr_->setAccessibleName(QStringLiteral("QR-Code der Adresse"));
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    form->addRow(enabled_);
    form->addRow(QStringLiteral("Port:"), port_);
    form->addRow(QStringLiteral("PIN:"), pinRow);
    form->addRow(QStringLiteral("Adresse:"), address_);
    layout->addLayout(form);
    layout->addWidget(qr_);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The box follows whether a server is running, not settings_.enabled, so a start that failed
    // shows unchecked.
    enabled_->setChecked(control_.Server() != nullptr);
    port_->setValue(control_.Settings().port);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { control_.Apply(on, static_cast<quint16>(port_->value())); });
    // editingFinished instead of valueChanged, so typing a port does not restart the server on
    // each keystroke.
    connect(port_, &QSpinBox::editingFinished, this, [this] {
        control_.Apply(enabled_->isChecked(), static_cast<quint16>(port_->value()));
    });
    connect(newPin, &QPushButton::clicked, this, [this] { control_.NewPin(); });
    // Apply and NewPin both end in Restart, which emits Changed, so every change refreshes the
    // labels.
    connect(&control_, &TRemoteControl::Changed, this, [this] { Show(); });
    Show();
}

// With no server the address and QR code are cleared and the status shows either "Aus." or the
// last error. Otherwise every URL is listed, and only the first is put into the QR code.
void TRemoteDialog::Show()
{
    pin_->setText(control_.Pin());
    TRemoteServer* server = control_.Server();
    if (server == nullptr) {
        address_->setText(QStringLiteral("–"));
        qr_->clear();
        status_->setText(control_.Error().isEmpty() ? QStringLiteral("Aus.")
                                                    : QStringLiteral("Fehler: %1").arg(control_.Error()));
        return;
    }
    const QStringList urls = server->Urls();
    address_->setText(urls.join(u'\n'));
    qr_->setPixmap(QPixmap::fromImage(QrCodeImage(urls.value(0), 5)));
    status_->setText(QStringLiteral("An. Die Adresse im Browser des Handys öffnen (oder den QR-Code mit der "
                                    "Kamera lesen) und die PIN eingeben."));
}

}  // namespace lumivo
