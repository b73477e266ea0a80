// SPDX-License-Identifier: GPL-3.0-or-later
// The warning of a network plug-in whose target has no route (Wi-Fi off, wrong subnet): here 127.0.0.1 in
// a network namespace whose lo stays down. While the user types in the host's window, exactly one warning
// may appear, keep its text, never take the keyboard, and close itself once frames go out again.
#include "support/pluginlibrary.h"
#include "support/process.h"
#include "support/testutil.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace lumivo::output::test;

namespace {

QMessageBox* Warning()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "outputWarning" && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

// Counts the warning windows that get shown, each window once.
class WarningCounter : public QObject {
public:
    int created = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType() && object->objectName() == "outputWarning" &&
            !alive_.contains(object)) {
            alive_.insert(object);
            connect(object, &QObject::destroyed, this, [this, object] { alive_.remove(object); });
            ++created;
        }
        return false;
    }

private:
    QSet<QObject*> alive_;
};

// Can this namespace reach 127.0.0.1 at all? Only when lo is up.
bool LoopbackRoutes()
{
    return RunCommand({"ip", "route", "get", "127.0.0.1"}, std::chrono::seconds(10)).has_value();
}

}  // namespace

class WarningTest : public QObject {
    Q_OBJECT

private slots:
    void oneSteadyWarningThatNeverTakesTheKeyboard()
    {
        if (LoopbackRoutes())
            QSKIP("needs a network namespace whose lo is down (ctest runs it so)");
        if (QGuiApplication::platformName() == "offscreen")
            QSKIP("the offscreen platform activates every window it shows; ctest runs this on Xvfb");
        TempDir configHome("lumivo-config");
        ScopedEnv xdg("XDG_CONFIG_HOME", configHome.path().string());

        // The host's window with the user typing a schedule name.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* name = new QLineEdit;
        layout->addWidget(name);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        name->setFocus();

        WarningCounter counter;
        qApp->installEventFilter(&counter);
        // Another build of the plug-in can be measured the same way.
        const char* other = std::getenv("LUMIVO_WARNING_TEST_ARTNET");
        PluginLibrary plugin(other ? other : LUMIVO_DMX_ARTNET_PLUGIN);
        QVERIFY2(plugin.Loaded(), plugin.Error().c_str());
        plugin.Create();
        plugin.Start();
        plugin.Send(1, 100);

        QString typed;
        int focusLost = 0;
        QSet<QString> texts;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 12000) {
            const char letter = static_cast<char>('a' + typed.size() % 26);
            if (QWindow* target = QGuiApplication::focusWindow())
                QTest::keyClick(target, letter);
            typed += letter;
            QTest::qWait(100);
            if (QApplication::activeWindow() != &host || QApplication::focusWidget() != name) {
                if (focusLost == 0)
                    qInfo() << "keyboard went to" << QApplication::activeWindow() << QApplication::focusWidget();
                ++focusLost;
            }
            if (QMessageBox* warning = Warning())
                texts.insert(warning->text());
        }
        qInfo("warning windows created in 12 s: %d; samples without the keyboard in the host: %d; "
              "warning texts: %lld",
              counter.created, focusLost, static_cast<long long>(texts.size()));
        QCOMPARE(counter.created, 1);
        QCOMPARE(focusLost, 0);
        QCOMPARE(name->text(), typed);
        QCOMPARE(texts.size(), 1);
        QVERIFY2(Warning() && Warning()->text().startsWith("Art-Net: Senden an 127.0.0.1:6454 fehlgeschlagen: "
                                                           "Netzwerk nicht erreichbar"),
                 qPrintable(Warning() ? Warning()->text() : QString("no warning")));

        // The route comes back: frames go out and the warning closes by itself.
        QVERIFY(RunCommand({"ip", "link", "set", "lo", "up"}, std::chrono::seconds(10)).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!Warning(), 5000);
        QCOMPARE(counter.created, 1);
        plugin.Destroy();
        qApp->removeEventFilter(&counter);
    }
};

QTEST_MAIN(WarningTest)
#include "warning_test.moc"
