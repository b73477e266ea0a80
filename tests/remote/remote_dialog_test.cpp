// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Fernbedienung" dialog: switching the server on and off, the port, the PIN kept
// in the 0600 settings file, the address and its QR code, a port in use. The server is real and
// asked through a real socket on 127.0.0.1 (in a network namespace of its own).
#include "app/commandline.h"
#include "app/remotedialog.h"
#include "engine/player.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lumivo;

namespace {

// Each test binds its own port: Port for the dialog's server, Port + 1 for the server asked for on
// the command line, and Port + 2 for the one another listener already holds.
constexpr quint16 Port = 18091;

// The status code of GET /api/state with pin; 0 when nothing answers.
int StateStatus(quint16 port, const QString& pin)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A refused or silent port gives up after 3 s and reports 0, which the tests use to show that
    // the server is off.
    if (!socket.waitForConnected(3000)) return 0;
    // "Connection: close" asks the server to hang up after its answer, so the read loop below ends
    // when the socket closes instead of waiting out its 3 s.
    socket.write(QStringLiteral("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %1\r\n"
                                "Connection: close\r\n\r\n")
                     .arg(pin)
                     .toLatin1());
    QByteArray answer;
    while (socket.waitForReadyRead(3000)) answer += socket.readAll();
    // Picks up whatever is still buffered once waitForReadyRead reports no more data.
    answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 ")) return 0;
    // The three characters after "HTTP/1.1 " are the status code, e.g. "HTTP/1.1 401 Unauthorized"
    // gives 401.
    return answer.mid(9, 3).toInt();
}

QString KeptPin()
{
    // Gives an empty string when the file or its "pin" key is missing.
    return QSettings(RemoteSettingsPath(), QSettings::IniFormat).value(QStringLiteral("pin")).toString();
}

}  // namespace

class RemoteDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    void init()
    {
        QVERIFY(config_.isValid());
        // Points XDG_CONFIG_HOME at the temporary folder before every test.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        // The temporary folder lives for the whole run, so the file is removed to stop one test's
        // kept PIN, port or enabled flag from reaching the next.
        QFile::remove(RemoteSettingsPath());
    }

    void onOffPortPinAddressAndQrCode()
    {
        TPlayer player;
        TRemoteControl control(TCommandLine{}, player);
        QVERIFY(control.Server() == nullptr);  // off unless asked for
        // A PIN is made once and kept for the owner alone.
        const QString pin = KeptPin();
        QVERIFY2(pin.size() == 6 && ValidRemotePin(pin), qPrintable(pin));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(RemoteSettingsPath()).constData(), &st), 0);
        // Only the owner's read and write bits may be set.
        QCOMPARE(st.st_mode & 0777, 0600u);

        TRemoteDialog dialog(control);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Fernbedienung"));
        QVERIFY(!dialog.EnabledBox()->isChecked());
        QCOMPARE(dialog.PinLabel()->text(), pin);
        QCOMPARE(dialog.StatusLabel()->text(), QStringLiteral("Aus."));
        QVERIFY(dialog.QrLabel()->pixmap().isNull());
        QCOMPARE(StateStatus(Port, pin), 0);

        // The port is set before the box is checked, because checking the box is what starts the
        // server here.
        dialog.PortBox()->setValue(Port);
        dialog.EnabledBox()->setChecked(true);
        QVERIFY(control.Server() != nullptr);
        QCOMPARE(dialog.AddressLabel()->text(), QStringLiteral("http://127.0.0.1:%1/").arg(Port));
        // The QR image is compared pixel for pixel with QrCodeImage at scale 5, converted to the
        // pixmap's format so that a format difference alone cannot fail the comparison.
        QCOMPARE(dialog.QrLabel()->pixmap().toImage(),
                 QrCodeImage(QStringLiteral("http://127.0.0.1:%1/").arg(Port), 5).convertToFormat(
                     dialog.QrLabel()->pixmap().toImage().format()));
        QVERIFY(dialog.StatusLabel()->text().startsWith(QStringLiteral("An.")));
        QCOMPARE(StateStatus(Port, pin), 200);
        // A wrong PIN gives 401, not 0, so the server answers but refuses it.
        QCOMPARE(StateStatus(Port, QStringLiteral("000000")), 401);
        {
            QSettings kept(RemoteSettingsPath(), QSettings::IniFormat);
            QCOMPARE(kept.value(QStringLiteral("enabled")).toBool(), true);
            QCOMPARE(kept.value(QStringLiteral("port")).toInt(), int(Port));
        }

        // A new PIN: shown, kept, and the old one no longer opens anything.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Neue PIN")) button->click();
        const QString newPin = KeptPin();
        QVERIFY(newPin != pin);
        QCOMPARE(dialog.PinLabel()->text(), newPin);
        // The server still answers but now refuses the old PIN.
        QCOMPARE(StateStatus(Port, pin), 401);
        QCOMPARE(StateStatus(Port, newPin), 200);

        dialog.EnabledBox()->setChecked(false);
        QVERIFY(control.Server() == nullptr);
        QCOMPARE(StateStatus(Port, newPin), 0);
        QCOMPARE(dialog.AddressLabel()->text(), QStringLiteral("–"));
    }

    void keptSettingStartsTheServer()
    {
        TPlayer player;
        {
            TRemoteControl control(TCommandLine{}, player);
            // Apply stores the enabled flag and the port; the block ends this control, so only the
            // kept setting carries over to `again`.
            QVERIFY(control.Apply(true, Port));
        }
        TRemoteControl again(TCommandLine{}, player);
        QVERIFY(again.Server() != nullptr);
        QCOMPARE(StateStatus(Port, KeptPin()), 200);
        // The command line's PIN wins for this run and is not kept.
        TCommandLine cl = ParseCommandLine({QStringLiteral("--remote"), QStringLiteral("127.0.0.1:%1").arg(Port + 1),
                                            QStringLiteral("--remote-pin"), QStringLiteral("2468")});
        // This control runs alongside `again`, on Port + 1 with PIN 2468.
        TRemoteControl asked(cl, player);
        QVERIFY(asked.Server() != nullptr);
        QCOMPARE(StateStatus(Port + 1, QStringLiteral("2468")), 200);
        QVERIFY(KeptPin() != QStringLiteral("2468"));
    }

    void portInUseIsToldInGerman()
    {
        QTcpServer other;
        // Holds Port + 2 on all addresses, so the dialog's attempt to listen there must fail.
        QVERIFY(other.listen(QHostAddress::Any, Port + 2));
        TPlayer player;
        TRemoteControl control(TCommandLine{}, player);
        TRemoteDialog dialog(control);
        dialog.PortBox()->setValue(Port + 2);
        dialog.EnabledBox()->setChecked(true);
        QVERIFY(control.Server() == nullptr);
        // Only the German prefix is checked; the rest is the system's error text, and the full
        // label is printed if the check fails.
        QVERIFY2(dialog.StatusLabel()->text().startsWith(QStringLiteral("Fehler: kann nicht auf Port %1 (alle Adressen) lauschen: ")
                                                             .arg(Port + 2)),
                 qPrintable(dialog.StatusLabel()->text()));
        QCOMPARE(dialog.AddressLabel()->text(), QStringLiteral("–"));
    }
};

QTEST_MAIN(RemoteDialogTest)
#include "remote_dialog_test.moc"
