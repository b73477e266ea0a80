// SPDX-License-Identifier: GPL-3.0-or-later
// The "MQTT" dialog and the service behind it, without a broker: fields, their German
// errors, the settings file and the menu item.
#include "app/mainfrm.h"
#include "app/mqttdialog.h"
#include "app/schedulefilemenu.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivo;

// QtTest runs initTestCase once before the other slots, so every test here sees the configuration
// folder it sets.
class MqttDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    void initTestCase()
    {
        // If the temporary folder could not be made, the run stops here instead of pointing the
        // configuration at an empty path.
        QVERIFY(config_.isValid());
        // Configuration lookups that follow XDG_CONFIG_HOME now land in the temporary folder, so
        // the settings file written later stays out of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    void fieldsShowTheSettings()
    {
        TMqttSettings s;
        s.host = QStringLiteral("anlage.local");
        s.port = 1884;
        s.topic = QStringLiteral("keller/licht");
        s.user = QStringLiteral("zug");
        s.password = QStringLiteral("geheim");
        TMqttDialog dialog(s);
        QCOMPARE(dialog.host->text(), QStringLiteral("anlage.local:1884"));
        QCOMPARE(dialog.password->echoMode(), QLineEdit::Password);
        QString error;
        // Settings parses the fields back and reports any problem through error, so an empty error
        // means each field was accepted and the round trip must return every value unchanged.
        const TMqttSettings back = dialog.Settings(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(back.host, s.host);
        QCOMPARE(back.port, s.port);
        QCOMPARE(back.topic, s.topic);
        QCOMPARE(back.user, s.user);
        QCOMPARE(back.password, s.password);
        s.port = 1883;
        QCOMPARE(TMqttDialog(s).host->text(), QStringLiteral("anlage.local"));  // the usual port goes unsaid
    }

    void badFieldsAreNamed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("error");
        // Each row holds only the start of the expected message, because badFieldsAreNamed
        // compares with startsWith; ports 0 and 65536 are both refused.
        QTest::newRow("port 0") << "anlage:0" << "lumivo" << "Broker: „anlage:0“ ist kein Host oder Host:Port";
        QTest::newRow("port too big") << "anlage:65536" << "lumivo" << "Broker: „anlage:65536“";
        QTest::newRow("port text") << "anlage:zwei" << "lumivo" << "Broker: „anlage:zwei“";
        QTest::newRow("wildcard topic") << "anlage" << "lumivo/#" << "Basis-Topic: „lumivo/#“";
        QTest::newRow("empty topic") << "anlage" << "" << "Basis-Topic: „“ ist leer";
        QTest::newRow("trailing slash") << "anlage" << "lumivo/" << "Basis-Topic: „lumivo/“";
    }

    void badFieldsAreNamed()
    {
        QFETCH(QString, host);
        QFETCH(QString, topic);
        QFETCH(QString, error);
        // Default settings fill the fields first and only host and topic are overwritten, so any
        // error must come from these two.
        TMqttDialog dialog(TMqttSettings{});
        dialog.host->setText(host);
        dialog.topic->setText(topic);
        QString got;
        // The returned settings are ignored; only the message written into got is checked.
        dialog.Settings(&got);
        QVERIFY2(got.startsWith(error), qPrintable(got));
    }

    // No broker named: the settings are saved (0600, the password with them) and MQTT is off.
    void applyWithoutBrokerSavesAndStaysOff()
    {
        TPlayer player;
        TMqttService service(player);
        QSignalSpy told(&service, &TMqttService::StatusChanged);
        TMqttSettings s;
        s.topic = QStringLiteral("halle");
        s.user = QStringLiteral("zug");
        s.password = QStringLiteral("geheim");
        QString error;
        // With no host set, Apply still returns true, and the service stays inactive.
        QVERIFY2(service.Apply(s, &error), qPrintable(error));
        QVERIFY(!service.Active());
        QCOMPARE(service.StatusText(), QStringLiteral("aus"));
        const QFileInfo file(MqttSettingsPath());
        QVERIFY(file.exists());
        // The mask keeps only the group and other read and write bits, so any of them left set
        // makes the value nonzero.
        QCOMPARE(int(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
        QStringList warnings;
        // warnings collects problems met while reading; it must stay empty for the file Apply just
        // wrote.
        const TMqttSettings read = ReadMqttSettings(MqttSettingsPath(), &warnings);
        QCOMPARE(read.topic, QStringLiteral("halle"));
        QCOMPARE(read.password, QStringLiteral("geheim"));
        QVERIFY(warnings.isEmpty());
    }

    void menuItemFollowsTheOtherSettings()
    {
        Tmainform form;
        TMqttService service(form.player);
        // The item's tooltip carries the service's status text, here "aus" because nothing was
        // applied.
        AddMqttItem(*form.schedulefile, service, &form);
        const QList<QAction*> items = form.schedulefile->Menu()->actions();
        const auto item = std::find_if(items.begin(), items.end(),
                                       [](QAction* a) { return a->objectName() == QStringLiteral("mqttAction"); });
        QVERIFY(item != items.end());
        QCOMPARE((*item)->text(), QStringLiteral("MQTT ..."));
        QCOMPARE((*item)->toolTip(), QStringLiteral("aus"));
        // The item must be the last one in the menu and come after the clock action.
        QCOMPARE(items.indexOf(*item), items.size() - 1);
        QVERIFY(items.indexOf(*item) > items.indexOf(form.schedulefile->ClockAction()));
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MqttDialogTest)
#include "mqttdialog_test.moc"
