// SPDX-License-Identifier: GPL-3.0-or-later
// The DMX-Monitor plug-in loaded from its built file and driven through its exported functions; the test
// reads what its window shows.
#include "support/modal.h"
#include "support/pluginlibrary.h"
#include "support/testutil.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <memory>

using lumivo::output::test::BoxText;
using lumivo::output::test::OnNextModal;
using lumivo::output::test::ScopedEnv;
using lumivo::output::test::TempDir;
using lumivo::output::test::PluginLibrary;
using lumivo::output::test::VariantI4;
using lumivo::output::test::VariantI8;

class MonitorTest : public QObject {
    Q_OBJECT

private:
    // The plug-in is created in init() and destroyed in cleanup(), so every test slot gets a fresh
    // instance.
    std::unique_ptr<PluginLibrary> plugin;
    // A config folder of the test's own, so no user's settings leak in.
    TempDir configHome{"lumivo-config"};
    // Members are built in declaration order, so the temporary folder exists before
    // XDG_CONFIG_HOME is pointed at it.
    ScopedEnv xdg{"XDG_CONFIG_HOME", configHome.path().string()};

    // The monitor window is found by its object name. nullptr means it is gone, which the destroy
    // test relies on.
    static QWidget* Window()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "dmxMonitor")
                return widget;
        return nullptr;
    }
    static QString Text(int channel)
    {
        auto* label = Window()->findChild<QLabel*>(QString("value_%1").arg(channel));
        return label ? label->text() : QString("<none>");
    }
    static int Bar(int channel)
    {
        auto* bar = Window()->findChild<QProgressBar*>(QString("bar_%1").arg(channel));
        // -1 marks a missing bar, since a real bar value is 0 to 255.
        return bar ? bar->value() : -1;
    }
    static QColor Swatch()
    {
        // The swatch frame must exist; its window colour is the colour made from addresses 1 to 3.
        return Window()->findChild<QFrame*>("swatch")->palette().color(QPalette::Window);
    }

private slots:
    void init()
    {
        plugin = std::make_unique<PluginLibrary>(LUMIVO_DMX_MONITOR_PLUGIN);
        QVERIFY2(plugin->Loaded(), plugin->Error().c_str());
        QVERIFY(plugin->HasAllEntryPoints());
        plugin->Create();
        // Create followed by Start opens the window that every test reads.
        plugin->Start();
        QVERIFY(Window());
        // The library stays loaded between tests and keeps its buffer; start from black.
        for (int channel = 1; channel <= 25; ++channel)
            plugin->Send(channel, 0);
        // The window redraws later, so QTRY waits until it shows the zeros just sent.
        QTRY_COMPARE(Text(1), QString("0"));
    }

    void cleanup()
    {
        // Destroy runs before the library object is released.
        plugin->Destroy();
        plugin.reset();
        // Removing monitor.conf keeps a setting changed by one test from reaching the next.
        std::filesystem::remove(configHome.path() / "lumivo" / "monitor.conf");  // back to the defaults
    }

    void nameAndVersion()
    {
        QCOMPARE(QString::fromStdString(plugin->Name()), QString("DMX-Monitor"));
        QCOMPARE(QString::fromStdString(plugin->Version()), QString(LUMIVO_OUTPUT_VERSION));
    }

    void windowShowsAtStartAndGoesAtDestroy()
    {
        QWidget* window = Window();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("DMX-Monitor"));
        // Destroy closes the window; Start alone opens it again without a new Create.
        plugin->Destroy();
        QVERIFY(!Window());
        plugin->Start();  // cleanup() destroys it again
        QVERIFY(Window());
    }

    void showsValuesBarsAndColour_data()
    {
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("colour");
        // Only channels 1 to 3 make the colour. Channel 24 alone gives black, and channel 25 is
        // held but has no widgets, so the row with 1 on channel 1 gives #010000.
        QTest::newRow("orange on 1..3") << QList<int>{1, 2, 3} << QList<int>{255, 128, 0} << "#FF8000";
        QTest::newRow("blue only") << QList<int>{3} << QList<int>{255} << "#0000FF";
        QTest::newRow("last shown channel 24") << QList<int>{24} << QList<int>{7} << "#000000";
        QTest::newRow("channel 25 kept, not shown") << QList<int>{25, 1} << QList<int>{9, 1} << "#010000";
    }

    void showsValuesBarsAndColour()
    {
        QFETCH(QList<int>, channels);
        QFETCH(QList<int>, values);
        QFETCH(QString, colour);
        for (int i = 0; i < channels.size(); ++i)
            plugin->Send(channels[i], values[i]);
        for (int i = 0; i < channels.size(); ++i) {
            // Channels above 24 have no label or bar to check.
            if (channels[i] > 24)
                continue;
            QTRY_COMPARE(Text(channels[i]), QString::number(values[i]));
            QCOMPARE(Bar(channels[i]), values[i]);
        }
        // name() gives lower-case hex, so it is upper-cased to match the rows.
        QTRY_COMPARE(Swatch().name().toUpper(), colour);
        QCOMPARE(Window()->findChild<QLabel*>("swatchText")->text(), colour);
        QVERIFY(!Window()->findChild<QLabel*>("value_25"));
    }

    void ignoresMalformedMessages()
    {
        plugin->Send(1, 100);
        QTRY_COMPARE(Text(1), QString("100"));
        // Each of these is out of range or has the wrong message id or variant type, so channel 1
        // must keep 100.
        plugin->Send(0, 50);
        plugin->Send(513, 50);
        plugin->Send(1, 256);
        plugin->Send(1, -1);
        plugin->SendRaw(13, VariantI4(1), VariantI8(50));
        plugin->SendRaw(MSG_CHANNELVALUE, VariantI8(1), VariantI8(50));
        plugin->SendRaw(MSG_CHANNELVALUE, VariantI4(1), VariantI4(50));
        plugin->Send(2, 1);  // a well-formed one after them, to know the window caught up
        QTRY_COMPARE(Text(2), QString("1"));
        QCOMPARE(Text(1), QString("100"));
        QCOMPARE(Bar(1), 100);
    }

    void repaintsAreDeferredAndCoalesced()
    {
        const QString counterBefore = Window()->findChild<QLabel*>("counterLabel")->text();
        // 500 changes arrive before the window's next refresh; the last value is 500 % 256 = 244.
        for (int i = 1; i <= 500; ++i)
            plugin->Send(1, i % 256);
        // Nothing is drawn inside the host's call; the window catches up once, at its next refresh.
        QCOMPARE(Text(1), QString("0"));
        QTRY_COMPARE(Text(1), QString::number(500 % 256));
        // The counter label changes once the deferred refresh has run.
        QTRY_VERIFY(Window()->findChild<QLabel*>("counterLabel")->text() != counterBefore);
    }

    void configureAndAboutShowGermanBoxes()
    {
        QString title;
        // The handler is set up before Configure, because Configure runs its dialog modally and
        // returns only after the dialog is rejected.
        OnNextModal<QDialog>([&title](QDialog* dialog) {
            title = dialog->windowTitle();
            dialog->reject();
        });
        plugin->Configure();
        QCOMPARE(title, QString::fromUtf8("DMX-Monitor – Einstellungen"));
        // BoxText runs About and returns the text of the message box it opens.
        const QString about = BoxText([&] { plugin->About(); });
        QVERIFY2(about.startsWith("Lumivo|DMX-Monitor " LUMIVO_OUTPUT_VERSION), qPrintable(about));
        QVERIFY(about.contains("Virtuelle Ausgabe ohne DMX-Hardware"));
    }

    void configureShowsAClosedWindowAgain()
    {
        Window()->close();
        QVERIFY(!Window()->isVisible());
        OnNextModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
        // Configure brings the closed window back even though its dialog is rejected.
        plugin->Configure();
        QVERIFY(Window()->isVisible());
    }

    // The window shows the universe as every output sends it: the addresses are the schedule's channels.
    void showsTheUniverseAsSent()
    {
        plugin->Send(1, 255);
        plugin->Send(2, 128);
        plugin->Send(3, 1);
        plugin->Send(19, 9);
        QTRY_COMPARE(Text(19), QString("9"));
        QCOMPARE(Text(1), QString("255"));
        QCOMPARE(Text(2), QString("128"));
        QCOMPARE(Text(3), QString("1"));
        QCOMPARE(Bar(2), 128);
        QCOMPARE(Text(10), QString("0"));
        // The swatch takes its colour from addresses 1 to 3: (255, 128, 1).
        QCOMPARE(Swatch(), QColor(255, 128, 1));
        QCOMPARE(Window()->findChild<QLabel*>("swatchLabel")->text(), QString("Farbe (Adresse 1-3):"));
        // Channel 19 is put back to 0 so the test ends with the value it started with.
        plugin->Send(19, 0);
        QTRY_COMPARE(Text(19), QString("0"));
    }

    void reconnectAfterUnloadShowsTheWindowAgain()
    {
        plugin->Send(2, 42);
        plugin->Destroy();
        // After the unload and reload, the test expects the window to show the 42 sent before.
        plugin.reset();  // dlclose, as the host's "Trennen" does
        plugin = std::make_unique<PluginLibrary>(LUMIVO_DMX_MONITOR_PLUGIN);
        plugin->Create();
        plugin->Start();
        QVERIFY(Window());
        QTRY_COMPARE(Text(2), QString("42"));
    }
};

// QTEST_MAIN creates the QApplication that the plug-in's widgets need.
QTEST_MAIN(MonitorTest)
#include "monitor_test.moc"
