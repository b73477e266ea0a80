// SPDX-License-Identifier: GPL-3.0-or-later
// The configure dialogs, About boxes and failure warnings of the shipped plug-ins, each loaded from its
// built file. Runs in a network namespace of its own: the network plug-ins send to 127.0.0.1 there.
#include "support/modal.h"
#include "support/olad.h"
#include "support/pluginlibrary.h"
#include "support/testutil.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>

using namespace lumivo::output::test;
namespace fs = std::filesystem;

namespace {

// Returns the first visible top-level widget named "outputWarning" as a QMessageBox, or null when
// none is visible, so QTRY_VERIFY(Warning()) waits for a warning to appear and
// QTRY_VERIFY(!Warning()) waits for it to close.
QMessageBox* Warning()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "outputWarning" && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

// Clicks the Ok button of the first button box found in the dialog, as a user would, so the
// dialog's own handling of Ok runs. In the invalid-address test that handling shows a warning and
// keeps the dialog open.
void ClickOk(QDialog* dialog)
{
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// A UDP socket on 127.0.0.1:port that collects what the plug-in sends.
class UdpReceiver {
public:
    // Binds to loopback on the given port and records in bound_ whether bind succeeded. Tests
    // check Bound() first, because a port already in use would leave the socket receiving nothing.
    explicit UdpReceiver(int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // 0 s plus 50000 µs gives a 50 ms receive timeout, so Next() returns within about 50 ms
        // even when nothing arrives and cannot stall a QTRY_VERIFY loop.
        timeval timeout{0, 50000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~UdpReceiver() { close(fd_); }
    bool Bound() const { return bound_; }
    // Returns one datagram of at most 2048 bytes, or nullopt when recv times out, fails or reads
    // an empty datagram.
    std::optional<QByteArray> Next()
    {
        char buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        return QByteArray(buffer, static_cast<int>(n));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

}  // namespace

class PluginDialogsTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a fresh directory, and init points XDG_CONFIG_HOME at it, so the plug-ins
    // read and write their settings under it and every test starts without settings files.
    std::unique_ptr<TempDir> configHome;
    std::unique_ptr<ScopedEnv> xdg;
    // Set by Connect. cleanup calls Destroy on it, and tests that reconnect or must stop it early
    // call Destroy and reset themselves.
    std::unique_ptr<PluginLibrary> plugin;

    // For "artnet" this gives <configHome>/lumivo/artnet.conf, the same path the About test
    // expects the box to name.
    fs::path SettingsFile(const char* name) const { return configHome->path() / "lumivo" / (std::string(name) + ".conf"); }

    // Loads the library at path, replacing any previous one, then calls Create and Start in that
    // order and returns the loaded library. Tests that connect twice call Destroy and reset before
    // the second Connect.
    PluginLibrary& Connect(const char* path)
    {
        plugin = std::make_unique<PluginLibrary>(path);
        plugin->Create();
        plugin->Start();
        return *plugin;
    }

private slots:
    // QtTest calls this before each test function and each data row, so every row gets its own
    // config directory.
    void init()
    {
        configHome = std::make_unique<TempDir>("lumivo-config");
        xdg = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome->path().string());
    }

    // Destroys the plug-in before releasing it, then waits for its warning box to vanish before
    // the environment is restored and the directory deleted, in reverse order of creation. plugin
    // may already be null when a test reset it.
    void cleanup()
    {
        if (plugin)
            plugin->Destroy();
        plugin.reset();
        QTRY_VERIFY(!Warning());  // Destroy takes its warning with it
        xdg.reset();
        configHome.reset();
    }

    // One row per built plug-in file with the display name it must report. The Monitor is among
    // them here but not in the About rows.
    void namesAndVersions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("Art-Net") << LUMIVO_DMX_ARTNET_PLUGIN << "Art-Net";
        QTest::newRow("sACN") << LUMIVO_DMX_SACN_PLUGIN << "sACN (E1.31)";
        QTest::newRow("OLA") << LUMIVO_DMX_OLA_PLUGIN << "OLA";
        QTest::newRow("USB Pro") << LUMIVO_DMX_USBPRO_PLUGIN << "Enttec DMX USB Pro";
        QTest::newRow("Monitor") << LUMIVO_DMX_MONITOR_PLUGIN << "DMX-Monitor";
    }

    // As the host's listing does: load, ask for the name, unload, without DLLCreate.
    void namesAndVersions()
    {
        // A library that fails to load reports its loader error as the failure message. Every
        // plug-in must report the shared LUMIVO_OUTPUT_VERSION.
        QFETCH(QString, path);
        QFETCH(QString, name);
        PluginLibrary library(path.toStdString());
        QVERIFY2(library.Loaded(), library.Error().c_str());
        QVERIFY(library.HasAllEntryPoints());
        QCOMPARE(QString::fromStdString(library.Name()), name);
        QCOMPARE(QString::fromStdString(library.Version()), QString(LUMIVO_OUTPUT_VERSION));
    }

    // The heading is the name, a space and the version, joined by string-literal concatenation;
    // for example "OLA " LUMIVO_OUTPUT_VERSION.
    void aboutTellsNameVersionStatusAndSettingsFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("settings");
        QTest::newRow("Art-Net") << LUMIVO_DMX_ARTNET_PLUGIN << "Art-Net " LUMIVO_OUTPUT_VERSION << "artnet.conf";
        QTest::newRow("sACN") << LUMIVO_DMX_SACN_PLUGIN << "sACN (E1.31) " LUMIVO_OUTPUT_VERSION << "sacn.conf";
        QTest::newRow("OLA") << LUMIVO_DMX_OLA_PLUGIN << "OLA " LUMIVO_OUTPUT_VERSION << "ola.conf";
        QTest::newRow("USB Pro") << LUMIVO_DMX_USBPRO_PLUGIN << "Enttec DMX USB Pro " LUMIVO_OUTPUT_VERSION
                                 << "usbpro.conf";
    }

    // The expected text is the window title "Lumivo", a "|", the heading and a blank line. It then
    // holds a Status or a Fehler line, depending on whether the output runs, and the full path of
    // the settings file under the temporary config home.
    void aboutTellsNameVersionStatusAndSettingsFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, heading);
        QFETCH(QString, settings);
        Connect(path.toUtf8().constData());
        const QString text = BoxText([&] { plugin->About(); });
        QVERIFY2(text.startsWith("Lumivo|" + heading + "\n\n"), qPrintable(text));
        QVERIFY2(text.contains("\nStatus: ") || text.contains("\nFehler: "), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString(configHome->path().string()) + "/lumivo/" + settings),
                 qPrintable(text));
    }

    void artnetConfigureRetargetsTheRunningOutput()
    {
        UdpReceiver receiver(6454);
        QVERIFY(receiver.Bound());
        Connect(LUMIVO_DMX_ARTNET_PLUGIN);
        plugin->Send(1, 1);
        bool received = false;  // QTRY_VERIFY evaluates once more at the end: keep what was seen
        QTRY_VERIFY(received || (received = receiver.Next().has_value()));

        QString status;
        // The handler runs while the dialog of Configure is open. Its QTRY_VERIFY waits until the
        // status label has been filled with the running output's state before reading it.
        OnNextModal<QDialog>([&status](QDialog* dialog) {
            QTRY_VERIFY(dialog->findChild<QLabel*>("statusLabel")->text().startsWith("Status: Sendet an"));
            status = dialog->findChild<QLabel*>("statusLabel")->text();
            dialog->findChild<QLineEdit*>("address")->setText("127.0.0.1");
            // 0x105 is 256 + 5 = 261. The label shows it as a decimal port address split into its
            // parts.
            dialog->findChild<QSpinBox*>("universe")->setValue(0x105);  // Sub-Net 0, Net 1, Universe 5
            QCOMPARE(dialog->findChild<QLabel*>("portAddressLabel")->text(),
                     QString("Port-Adresse 261 (Net 1, Sub-Net 0, Universe 5)"));
            ClickOk(dialog);
        });
        plugin->Configure();
        // The status was read before the changes, so it still shows the defaults: loopback, port
        // 6454 and port address 0.
        QCOMPARE(status, QString("Status: Sendet an 127.0.0.1:6454, Port-Adresse 0 (Net 0, Sub-Net 0, Universe 0)."));

        // The saved file keeps the port address in decimal (261) and the address as typed.
        const QString saved = QString::fromStdString(ReadFile(SettingsFile("artnet")));
        QVERIFY2(saved.contains("universe=261\n") && saved.contains("address=127.0.0.1\n"), qPrintable(saved));
        // The running output follows at once: frames now carry SubUni 0x05 and Net 0x01.
        bool retargeted = false;
        // Bytes 14 and 15 of an ArtDmx header are SubUni and Net. 0x105 gives low byte 0x05 and
        // high byte 0x01. The size check guarantees that index 15 exists.
        const auto nextIsRetargeted = [&receiver] {
            const auto packet = receiver.Next();
            return packet && packet->size() > 16 && uint8_t(packet->at(14)) == 0x05 && uint8_t(packet->at(15)) == 0x01;
        };
        // Frames sent to the old port address may still be queued. Each try reads one packet until
        // a retargeted one arrives, and the flag keeps the result for QTRY_VERIFY's final
        // evaluation.
        QTRY_VERIFY(retargeted || (retargeted = nextIsRetargeted()));
    }

    // The file is read after Connect, so the comparison at the end covers only what Configure
    // does. An octet of 300 does not fit in IPv4.
    void artnetConfigureRejectsAnInvalidAddressAndKeepsTheFile()
    {
        Connect(LUMIVO_DMX_ARTNET_PLUGIN);
        const std::string before = ReadFile(SettingsFile("artnet"));
        QString warning;
        bool stillOpen = false;
        OnNextModal<QDialog>([&](QDialog* dialog) {
            dialog->findChild<QLineEdit*>("address")->setText("300.1.2.3");
            // The handler for the warning box is registered before Ok is clicked, so it answers
            // the box that the click raises. stillOpen is read after that box returns. reject then
            // closes the dialog so that Configure can return.
            OnNextModal<QMessageBox>([&warning](QMessageBox* box) {
                warning = box->windowTitle() + "|" + box->text();
                box->accept();
            });
            ClickOk(dialog);
            stillOpen = dialog->isVisible();
            dialog->reject();
        });
        plugin->Configure();
        // fromUtf8 is needed because the message holds "ü".
        QCOMPARE(warning, QString::fromUtf8("Lumivo|\"300.1.2.3\" ist keine gültige IPv4-Adresse für Art-Net."));
        QVERIFY(stillOpen);
        QCOMPARE(ReadFile(SettingsFile("artnet")), before);
    }

    void sacnConfigureSwitchesToMulticastAndShowsTheKeptCid()
    {
        Connect(LUMIVO_DMX_SACN_PLUGIN);
        QString cidShown;
        OnNextModal<QDialog>([&cidShown](QDialog* dialog) {
            cidShown = dialog->findChild<QLabel*>("cidLabel")->text();
            dialog->findChild<QComboBox*>("mode")->setCurrentIndex(1);
            dialog->findChild<QSpinBox*>("universe")->setValue(7);
            QCOMPARE(dialog->findChild<QLabel*>("groupLabel")->text(), QString("Multicast-Gruppe: 239.255.0.7"));
            dialog->findChild<QLineEdit*>("interface")->setText("127.0.0.1");
            ClickOk(dialog);
        });
        plugin->Configure();
        const QString saved = QString::fromStdString(ReadFile(SettingsFile("sacn")));
        QVERIFY2(saved.contains("multicast=true\n") && saved.contains("universe=7\n") &&
                     saved.contains("interface=127.0.0.1\n"),
                 qPrintable(saved));
        // 36 characters is the hyphenated text form of the 16-byte CID. The file must hold the
        // same CID, so the dialog shows the kept CID and Ok does not make a new one.
        QCOMPARE(cidShown.size(), 36);
        QVERIFY(saved.contains("cid=" + cidShown + "\n"));
        QString about;
        // The About status is polled because the output takes its new multicast target only after
        // Configure returns.
        QTRY_VERIFY((about = BoxText([&] { plugin->About(); })).contains("Status: Sendet per Multicast an 239.255.0.7:5568"));
    }

    // The configured device path lies in a temporary directory and does not exist yet, so the
    // plug-in must report it at connect.
    void usbproMissingDeviceIsReportedAndClearedWhenItAppears()
    {
        TempDir devices("lumivo-dev");
        const fs::path device = devices.path() / "ttyUSB-widget";
        WriteFile(SettingsFile("usbpro"), "device=" + device.string() + "\n");
        Connect(LUMIVO_DMX_USBPRO_PLUGIN);

        QTRY_VERIFY(Warning());
        const QString expected = QString::fromStdString("Das Gerät " + device.string() +
                                                        " wurde nicht gefunden. Ist das DMX USB Pro angeschlossen?");
        QCOMPARE(Warning()->windowTitle(), QString("Lumivo"));
        QVERIFY2(Warning()->text().startsWith("Enttec DMX USB Pro: " + expected), qPrintable(Warning()->text()));
        QString status;
        // The dialog's status label repeats the warning's message with the prefix "Fehler: "
        // instead of the plug-in name.
        OnNextModal<QDialog>([&status](QDialog* dialog) {
            status = dialog->findChild<QLabel*>("statusLabel")->text();
            dialog->reject();
        });
        plugin->Configure();
        QCOMPARE(status, "Fehler: " + expected);

        int master = -1, slave = -1;
        // A pseudo terminal stands in for the widget. Creating the symlink at the configured path
        // makes the device appear. The slave end is closed so that only the plug-in holds it,
        // while the master stays open so the terminal lives on.
        QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fs::create_symlink(ttyname(slave), device);
        close(slave);
        // The long timeout gives the plug-in time to find the device on a later attempt.
        QTRY_VERIFY_WITH_TIMEOUT(!Warning(), 15000);  // it closes itself once the device works
        QString about;
        QTRY_VERIFY((about = BoxText([&] { plugin->About(); })).contains("Status: Sendet an " + QString::fromStdString(device.string())));
        // Destroy comes before the master is closed, so the pseudo terminal exists for as long as
        // the plug-in holds it.
        plugin->Destroy();
        close(master);
    }

    void olaWithoutOladSaysSo()
    {
        Connect(LUMIVO_DMX_OLA_PLUGIN);
        QTRY_VERIFY(Warning());
        QVERIFY2(Warning()->text().startsWith("OLA: Der OLA-Dienst (olad) ist nicht erreichbar (127.0.0.1:9010)."),
                 qPrintable(Warning()->text()));
    }

    // olad throws away the frames of a universe it does not have; the warning says so, with the command that
    // mends it, and closes once the universe is patched.
    void olaUnpatchedUniverseIsReportedUntilItIsPatched()
    {
        // The settings are written before Connect so the plug-in starts on universe 7. Sending 42
        // on channel 1 makes it send frames that olad drops until the universe exists.
        if (!Olad::CanRun())
            QSKIP("olad cannot run here: root of a user namespace without an olad user");
        WriteFile(SettingsFile("ola"), "universe=7\nport=9010\n");
        Olad olad("dummy", {});
        QVERIFY2(olad.Start("Dummy"), olad.Log().c_str());
        Connect(LUMIVO_DMX_OLA_PLUGIN);
        plugin->Send(1, 42);
        QTRY_VERIFY_WITH_TIMEOUT(Warning(), 10000);
        const QString missing = QString::fromUtf8(
            "OLA: Universum 7 gibt es in olad nicht: olad verwirft alle Werte. Abhilfe: \"ola_patch --device "
            "<Gerät> --port <Port> --universe 7\"");
        QVERIFY2(Warning()->text().startsWith(missing), qPrintable(Warning()->text()));

        // DeviceId is empty when olad has no device named "Dummy". The patch puts port 0 of that
        // device on universe 7.
        const std::optional<int> device = olad.DeviceId("Dummy");
        QVERIFY(device);
        QVERIFY(olad.Patch(*device, 0, 7, false));
        QTRY_VERIFY_WITH_TIMEOUT(!Warning(), 15000);  // the next check finds the universe with its output
        // olad must now receive channel 1 = 42 on universe 7, proving the frames arrive once the
        // universe is patched.
        QVERIFY(olad.WaitForDmx(7, {42}));
        QString about;
        QTRY_VERIFY((about = BoxText([&] { plugin->About(); }))
                        .contains("Status: Verbunden mit olad (127.0.0.1:9010), sendet an Universum 7."));
        // The plug-in is stopped and released while the local olad object is still in scope.
        plugin->Destroy();
        plugin.reset();
    }

    // The universe the dialog offers is the one the settings keep, up to the largest a spin box holds.
    void olaDialogKeepsALargeUniverse()
    {
        // 1234567 is far above 16 bits. The spin box's maximum, 2147483647, is the largest int.
        WriteFile(SettingsFile("ola"), "universe=1234567\n");
        Connect(LUMIVO_DMX_OLA_PLUGIN);
        int shown = 0, maximum = 0;
        OnNextModal<QDialog>([&](QDialog* dialog) {
            auto* universe = dialog->findChild<QSpinBox*>("universe");
            shown = universe->value();
            maximum = universe->maximum();
            ClickOk(dialog);
        });
        plugin->Configure();
        QCOMPARE(shown, 1234567);
        QCOMPARE(maximum, 2147483647);
        // Ok with the value unchanged writes it back exactly, without clamping it.
        QVERIFY(ReadFile(SettingsFile("ola")).find("universe=1234567\n") != std::string::npos);
    }

    // A settings file that still holds a lamp patch: at connect each plug-in says once which lamp group
    // gives the same result, drops the keys, and its dialog has no patch fields.
    void oldLampPatchGivesANoticeOnce_data()
    {
        // settings is the base name of each plug-in's .conf file.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("name");
        QTest::newRow("Art-Net") << LUMIVO_DMX_ARTNET_PLUGIN << "artnet" << "Art-Net";
        QTest::newRow("sACN") << LUMIVO_DMX_SACN_PLUGIN << "sacn" << "sACN (E1.31)";
        QTest::newRow("OLA") << LUMIVO_DMX_OLA_PLUGIN << "ola" << "OLA";
        QTest::newRow("USB Pro") << LUMIVO_DMX_USBPRO_PLUGIN << "usbpro" << "Enttec DMX USB Pro";
        QTest::newRow("Monitor") << LUMIVO_DMX_MONITOR_PLUGIN << "monitor" << "DMX-Monitor";
    }

    // The old patch gives 4 lamps × 3 channels = 12 channels, hence "1-12". An entry after the
    // first lamp's three channels moves up 12 − 3 = 9, so channel 4 becomes 13.
    void oldLampPatchGivesANoticeOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, settings);
        QFETCH(QString, name);
        const fs::path file = SettingsFile(settings.toUtf8().constData());
        WriteFile(file, "start_address=1\nchannels_per_lamp=3\nlamp_count=4\n");
        // The cast to QMessageBox* gives both returns the same type, so the lambda's return type
        // can be deduced.
        const auto notice = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "patchNotice" && widget->isVisible())
                    return qobject_cast<QMessageBox*>(widget);
            return static_cast<QMessageBox*>(nullptr);
        };
        Connect(path.toUtf8().constData());
        QTRY_VERIFY(notice());
        QCOMPARE(notice()->text(),
                 name + QString::fromUtf8(": Die Leuchtenzuordnung dieser Ausgabe (Startadresse 1, 3 Kanäle je "
                                          "Leuchte, 4 Leuchten) wird nicht mehr angewendet: Die DMX-Adressen legen "
                                          "jetzt allein die Lampengruppen des Zeitplans fest, für jede Ausgabe "
                                          "gleich. Dasselbe Ergebnis geben die Einträge auf den Kanälen 1-3 mit den "
                                          "Kanälen „1-12“ (RGB-Leuchten); Einträge auf späteren Kanälen liegen 9 "
                                          "Kanäle höher (Kanal 4 wird 13)."));
        // The notice is already visible, so by now each of the three keys must be gone from the
        // file.
        const std::string saved = ReadFile(file);
        for (const char* key : {"start_address", "channels_per_lamp", "lamp_count"})
            QVERIFY2(saved.find(key) == std::string::npos, saved.c_str());
        // The notice is closed before Configure, so the dialog opened there is the next modal one.
        notice()->close();
        bool fields = true;
        OnNextModal<QDialog>([&](QDialog* dialog) {
            fields = dialog->findChild<QSpinBox*>("startAddress") || dialog->findChild<QSpinBox*>("lampCount") ||
                     dialog->findChild<QSpinBox*>("channelsPerLamp");
            dialog->reject();
        });
        plugin->Configure();
        QVERIFY(!fields);
        // The next connect says nothing.
        plugin->Destroy();
        plugin.reset();
        Connect(path.toUtf8().constData());
        // The test expects nothing to appear, so a fixed 200 ms wait gives the plug-in the chance
        // to show a notice it should not show. The keys are no longer in the file.
        QTest::qWait(200);
        QVERIFY(!notice());
    }

    // Another program holds the widget (olad's USB serial plug-in, say): the warning names the device.
    void usbproHeldByAnotherProgramIsReported()
    {
        // An flock lock belongs to the open file description. The exclusive lock taken through the
        // slave therefore makes any separate open of the same terminal fail to get its own lock,
        // as another program holding the widget would.
        int master = -1, slave = -1;
        QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        TempDir devices("lumivo-dev");
        const fs::path device = devices.path() / "ttyUSB-widget";
        fs::create_symlink(ttyname(slave), device);
        QCOMPARE(flock(slave, LOCK_EX | LOCK_NB), 0);
        WriteFile(SettingsFile("usbpro"), "device=" + device.string() + "\n");
        Connect(LUMIVO_DMX_USBPRO_PLUGIN);
        QTRY_VERIFY(Warning());
        const QString busy = QString::fromStdString("Enttec DMX USB Pro: Das Gerät " + device.string() +
                                                    " wird bereits von einem anderen Programm benutzt");
        QVERIFY2(Warning()->text().startsWith(busy), qPrintable(Warning()->text()));

        close(slave);  // the other program lets go
        // The lock is released when the slave, its only descriptor, is closed. The plug-in can
        // then open and lock the device.
        QTRY_VERIFY_WITH_TIMEOUT(!Warning(), 5000);
        // Now the plug-in holds it: a second program is turned away.
        const int other = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        // flock fails here because the plug-in now holds the exclusive lock.
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), -1);
        close(other);
        plugin->Destroy();
        plugin.reset();
        close(master);
    }

    // Only the four plug-ins that send from a thread are listed.
    void connectAndDisconnectRepeatedly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Art-Net") << LUMIVO_DMX_ARTNET_PLUGIN;
        QTest::newRow("sACN") << LUMIVO_DMX_SACN_PLUGIN;
        QTest::newRow("OLA") << LUMIVO_DMX_OLA_PLUGIN;
        QTest::newRow("USB Pro") << LUMIVO_DMX_USBPRO_PLUGIN;
    }

    // The threads of this process named as the sender names its own.
    static int SenderThreads()
    {
        // comm holds a thread's name followed by a newline. rfind(…, 0) == 0 tests only the
        // prefix, so the newline does not matter.
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name = ReadFile(task.path() / "comm");
            if (name.rfind("lumivo-output", 0) == 0)
                ++count;
        }
        return count;
    }

    // What the host's "Verbinden" and "Trennen" do, several times over, with values in between: each
    // "Verbinden" runs one sender thread, each "Trennen" ends it, none is left behind or piles up.
    void connectAndDisconnectRepeatedly()
    {
        QFETCH(QString, path);
        // Zero at the start shows that no sender from an earlier test or row is still running.
        QCOMPARE(SenderThreads(), 0);
        for (int round = 0; round < 3; ++round) {
            Connect(path.toUtf8().constData());
            for (int channel = 1; channel <= 3; ++channel)
                plugin->Send(channel, round * 10 + channel);
            // The wait gives the sender time to run. The count is then checked right after Destroy
            // with no wait, so Destroy must have ended the thread when it returns.
            QTest::qWait(100);
            QCOMPARE(SenderThreads(), 1);
            plugin->Destroy();
            QCOMPARE(SenderThreads(), 0);
            plugin.reset();
        }
    }
};

// Creates the QApplication and runs every private slot as a test, with init and cleanup around
// each.
QTEST_MAIN(PluginDialogsTest)
#include "plugin_dialogs_test.moc"
