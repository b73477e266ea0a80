// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in buttons of the real window over a working directory of test plug-ins.
#include "app/application.h"
#include "app/mainfrm.h"
#include "app/schedulefilemenu.h"
#include "app/translations.h"
#include "modalwatcher.h"
#include "pluginfolder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <signal.h>

#include <cstdio>
#include <cstring>

using namespace lumivo;

namespace {

// Compared with QCOMPARE, so the exact characters matter, including the \r\n pairs.
const QString ConfigureFailed = QStringLiteral(
    "Fehler: Konnte Konfigurationsfunktion nicht ausführen.\r\n\r\nDas Plugin bietet keine Konfiguration an, "
    "oder sie ist fehlgeschlagen.");
const QString AboutFailed = QStringLiteral("Die About-Funktion ist bei diesem Plugin nicht verfügbar!");

// The message boxes open at this moment.
QList<QMessageBox*> OpenBoxes()
{
    // Dialogs are windows, so a QMessageBox appears in topLevelWidgets even when it has a parent.
    // Hidden boxes that are not yet deleted are filtered out by isVisible.
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    return boxes;
}

// Steps run one after the other from a timer, inside whatever event loop runs then: a test
// cannot wait in its own code while a modal box holds the loop.
class Script : public QObject {
public:
    // A step waits until its ready returns true, then runs its action once.
    struct Step {
        std::function<bool()> ready;  // polled every 10 ms
        std::function<void()> action;
    };
    // The timer fires in any event loop that is running, including the nested loop of a modal box
    // the previous action opened. This lets the steps answer boxes the test code cannot reach.
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // At most one step runs per tick. ready is only asked for the current step, and next_
            // advances before the action runs, so an action that reenters the loop cannot run the
            // same step twice.
            if (next_ < steps_.size() && steps_[next_].ready()) steps_[next_++].action();
            // poll runs on every tick, including after all steps are done, so it keeps sampling
            // until the Script is destroyed.
            if (poll) poll();
        });
        timer_.start(10);
    }
    // True once the last action has been started, so QTRY on it waits for the whole sequence.
    bool Done() const { return next_ == steps_.size(); }
    std::function<void()> poll;

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// This test program run as the program itself, in a child process (see main).
const char* const AsProgram = "--als-programm";

}  // namespace

// Each test builds its own PluginFolder first. The window, created afterwards, lists that folder's
// plugins/, and the record file shows which plug-in entry points were called in which order.
class PluginWindowTest : public QObject {
    Q_OBJECT

private:
    // The window shown over folder, with the drop-down list on the entry showing name.
    static std::unique_ptr<Tmainform> ShowForm()
    {
        // Returned in a unique_ptr, so the window is destroyed at the end of the test while the
        // PluginFolder, declared earlier, still exists.
        auto form = std::make_unique<Tmainform>();
        form->show();
        return form;
    }

    static void Pick(Tmainform& form, const QString& name)
    {
        // findText matches the whole text and returns -1 when no entry has it.
        const int index = form.interface_list_box->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        form.interface_list_box->setCurrentIndex(index);
    }

    // The connect button is enabled exactly when not connected. Disconnect, configure and info are
    // enabled exactly when connected.
    static void ExpectState(Tmainform& form, bool connected, const QString& label)
    {
        QCOMPARE(form.interface_lbl->text(), label);
        QCOMPARE(form.interface_con_btn->isEnabled(), !connected);
        QCOMPARE(form.interface_discon_btn->isEnabled(), connected);
        QCOMPARE(form.interface_cfg_btn->isEnabled(), connected);
        QCOMPARE(form.interface_info_btn->isEnabled(), connected);
    }

    static QStringList Items(Tmainform& form)
    {
        QStringList items;
        for (int i = 0; i < form.interface_list_box->count(); ++i) items << form.interface_list_box->itemText(i);
        return items;
    }

private slots:
    void listing()
    {
        // extras adds liesmich.txt, a hidden .versteckt.so, a subfolder and a FIFO beside the four
        // plug-ins.
        PluginFolder folder({"recording", "noname", "longname", "nodestroy"}, true);
        auto form = ShowForm();
        QStringList items = Items(*form);
        // Every item belongs to the file at the same index.
        const auto& files = form->plugin.PluginFiles();
        // The list and PluginFiles have to stay parallel. A skipped or extra entry would shift
        // every later index.
        QCOMPARE(size_t(items.size()), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const QString file = QString::fromStdString(files[i]);
            // A plug-in that reports a name is shown by that name; a file that is no plug-in is
            // shown by its file name.
            if (file == QStringLiteral("lumivo_test_recording.so")) QCOMPARE(items[int(i)], QStringLiteral("Aufzeichnungs-Plugin"));
            if (file == QStringLiteral("liesmich.txt")) QCOMPARE(items[int(i)], file);
        }
        // "äb" repeated 150 times is 300 characters; the expected item keeps the first 255.
        const QString longName = QString::fromUtf8("äb").repeated(150);
        // Both sides are sorted, so only the set of entries is compared, not the listing order.
        items.sort();
        // The list shows a long name cut to 255 characters, as the label does.
        QStringList expected{"Aufzeichnungs-Plugin", "lumivo_test_noname.so", longName.left(255), "Ohne Destroy",
                             "liesmich.txt"};
        expected.sort();
        QCOMPARE(items, expected);  // no hidden file, no folder, no FIFO
        // After listing, the first entry is selected but nothing is loaded yet.
        QCOMPARE(form->interface_list_box->currentIndex(), 0);
        QVERIFY(form->pluginhandle() == nullptr);
        // Listing calls nothing but the name.
        for (const QString& line : folder.Record()) QVERIFY2(line.endsWith(QStringLiteral("DLLGetName")), qPrintable(line));
    }

    void connectDisconnectReconnect()
    {
        PluginFolder folder({"recording"});
        auto form = ShowForm();
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        // Drops the DLLGetName lines of the listing, so the record starts with what the connect
        // calls.
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QVERIFY(form->pluginhandle() != nullptr);
        // Only the first five lines are compared: the order of calls during a connect, up to the
        // label's name and version.
        QCOMPARE(folder.Record().mid(0, 5),
                 (QStringList{"DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion"}));
        QTest::mouseClick(form->interface_discon_btn, Qt::LeftButton);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        QVERIFY(form->pluginhandle() == nullptr);
        // A disconnect calls DLLDestroy exactly once.
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 1);
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        // Reconnecting loads the library again from its creation, rather than reusing the old
        // instance.
        QCOMPARE(folder.Record().mid(0, 3), (QStringList{"DLLCreate", "HostCallback4 ok", "DLLStart"}));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("label");
        const QString longName = QString::fromUtf8("äb").repeated(150);
        // The label is the item, a blank and the version: 255 characters plus " 1.0".
        QTest::newRow("name cut to 255 characters")
            << "longname" << longName.left(255) << longName.left(255) + QStringLiteral(" 1.0");
        // With an empty version the blank before it is still there.
        QTest::newRow("empty version ends in the blank") << "emptyversion" << "Leere Version" << "Leere Version ";
        QTest::newRow("no name shows the file name") << "noname" << "lumivo_test_noname.so" << "lumivo_test_noname.so 1.0";
        // The plug-in reports its name in Latin-1; both the list and the label must show "Gerät"
        // correctly.
        QTest::newRow("Latin-1 name") << "latin1" << QString::fromUtf8("Gerät") << QString::fromUtf8("Gerät 1.0");
    }

    void labels()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, item);
        QFETCH(QString, label);
        PluginFolder folder({plugin});
        auto form = ShowForm();
        QCOMPARE(Items(*form), QStringList{item});
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, label);
    }

    void configureAndAboutFailures_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<bool>("configure");
        QTest::addColumn<QString>("message");
        QTest::newRow("configure throws") << "cfgthrows" << true << ConfigureFailed;
        QTest::newRow("about crashes") << "aboutcrash" << false << AboutFailed;
        QTest::newRow("configure missing") << "bare" << true << ConfigureFailed;
        QTest::newRow("about missing") << "bare" << false << AboutFailed;
    }

    void configureAndAboutFailures()
    {
        QFETCH(QString, plugin);
        QFETCH(bool, configure);
        QFETCH(QString, message);
        PluginFolder folder({plugin});
        auto form = ShowForm();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        const QString label = form->interface_lbl->text();
        ModalWatcher watcher;
        // Two clicks: the second checks that the first failure, even a caught crash, left the
        // plug-in callable.
        for (int i = 0; i < 2; ++i)  // a caught crash leaves the plug-in usable: fails the same way again
            QTest::mouseClick(configure ? form->interface_cfg_btn : form->interface_info_btn, Qt::LeftButton);
        // One box per click; the texts of both are the same failure.
        QCOMPARE(watcher.boxes.size(), size_t{2});
        QCOMPARE(watcher.boxes[0].text, message);
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
        // A failed configure or about call keeps the connection and the label unchanged.
        ExpectState(*form, true, label);
        QTest::mouseClick(form->interface_discon_btn, Qt::LeftButton);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
    }

    void configureAndAboutReachThePlugin()
    {
        PluginFolder folder({"recording"});
        auto form = ShowForm();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ModalWatcher watcher;
        QTest::mouseClick(form->interface_cfg_btn, Qt::LeftButton);
        QTest::mouseClick(form->interface_info_btn, Qt::LeftButton);
        // The recording plug-in offers both calls, so no failure box opens.
        QVERIFY(watcher.boxes.empty());
        // The anchored pattern counts only the recording plug-in's own unprefixed lines.
        QCOMPARE(folder.Record().filter(QRegularExpression("^DLL(Configure|About)$")),
                 (QStringList{"DLLConfigure", "DLLAbout"}));
    }

    void pluginWithoutStartStaysLoaded()
    {
        // The nostart plug-in's record lines carry the prefix "nostart: ".
        PluginFolder folder({"nostart"});
        auto form = ShowForm();
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        // The label and buttons say not connected, yet the library stays loaded (handle non-null).
        // The next lines show it still receives values.
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        QVERIFY(form->pluginhandle() != nullptr);
        QCOMPARE(folder.Record().mid(0, 1), QStringList{"nostart: DLLCreate"});
        QVERIFY(folder.Record().filter(QStringLiteral("DLLGetName")).isEmpty());
        // Values reach it while it is loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!folder.Record().filter(QStringLiteral("DLLSendMessage")).isEmpty(), 3000);
        // A second connect releases the first library before loading again.
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QVERIFY(form->pluginhandle() != nullptr);
        // The second connect destroys the first instance before the new one is made: one
        // DLLDestroy so far.
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 1);
        form->close();
        // Closing the window releases the second instance, bringing the count to two.
        QVERIFY(form->pluginhandle() == nullptr);
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 2);
    }

    void fileThatIsNoPlugin()
    {
        // Only the extras: the text file is the one entry a connect can pick besides the hidden
        // .so, which is not listed.
        PluginFolder folder({}, true);
        auto form = ShowForm();
        // Picking fails the test, via QVERIFY in Pick, if the file is not in the list.
        Pick(*form, QStringLiteral("liesmich.txt"));
        ModalWatcher watcher;
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QVERIFY2(watcher.boxes[0].text.contains(QStringLiteral("liesmich.txt")), qPrintable(watcher.boxes[0].text));
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
        QVERIFY(form->pluginhandle() == nullptr);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
    }

    void connectWithEmptyList_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("empty plugins folder") << true;
        QTest::newRow("no plugins folder") << false;
    }

    void connectWithEmptyList()
    {
        QFETCH(bool, withFolder);
        // Both rows end with an empty list, whether or not plugins/ exists below the working
        // directory.
        PluginFolder folder({}, false, withFolder);
        QTemporaryDir userData;  // the user's plug-in folder stays empty
        // Set only while the window is built, since the listing reads it then; userData is deleted
        // when the test returns.
        qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
        auto form = ShowForm();
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(form->interface_list_box->count(), 0);
        // An empty combo box has current index -1, so the connect cannot pick a file.
        QCOMPARE(form->interface_list_box->currentIndex(), -1);
        ModalWatcher watcher;
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QVERIFY2(watcher.boxes[0].text.startsWith(QStringLiteral("Keine Ausgabe-Plugins gefunden.\n\n")),
                 qPrintable(watcher.boxes[0].text));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
    }

    void releaseAtClose_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("destroyLine");
        QTest::newRow("destroy called once") << "recording" << "DLLDestroy";
        // An empty destroyLine means the plug-in has no DLLDestroy, and no destroy line may
        // appear.
        QTest::newRow("no destroy entry") << "nodestroy" << "";
        QTest::newRow("destroy throws") << "destroythrows" << "destroythrows: DLLDestroy";
        QTest::newRow("destroy crashes") << "destroycrash" << "destroycrash: DLLDestroy";
    }

    void releaseAtClose()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, destroyLine);
        PluginFolder folder({plugin});
        auto form = ShowForm();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QVERIFY(form->pluginhandle() != nullptr);
        ModalWatcher watcher;
        // Closing alone has to release the plug-in, without any disconnect click.
        form->close();
        QVERIFY(form->pluginhandle() == nullptr);
        QTest::qWait(100);  // ticks still queued find no plug-in
        QVERIFY(watcher.boxes.empty());
        const QStringList record = folder.Record();
        // DLLDeactivate is counted too, so a release through a different entry point would also
        // make the count differ.
        const int destroyed = record.filter(QRegularExpression("DLL(Destroy|Deactivate)$")).size();
        QCOMPARE(destroyed, destroyLine.isEmpty() ? 0 : 1);
        // The destroy line is the last line, so nothing reached the plug-in after its release, not
        // even a throwing or crashing destroy.
        if (!destroyLine.isEmpty()) QCOMPARE(record.last(), destroyLine);
    }

    void closeWithoutPluginCallsNothing()
    {
        PluginFolder folder({"recording"});
        auto form = ShowForm();
        // Drops the listing's DLLGetName lines, so anything left is a call made by the close.
        folder.ClearRecord();
        form->close();
        QTest::qWait(50);
        // Without a connection, closing calls nothing in the listed plug-ins.
        QVERIFY(folder.Record().isEmpty());
    }

    // ---- Faulty plug-ins ------------------------------------------------------------------

    void oneErrorBoxAtATimeFromTheTick()
    {
        // Every DLLSendMessage of this plug-in fails, so each tick after the connect produces an
        // error.
        PluginFolder folder({"sendthrows"});
        auto form = ShowForm();
        QElapsedTimer clock;
        int mostOpen = 0;
        uint64_t suppressedWhileFirstOpen = 0;
        QString firstText;
        // Builds a ready predicate for a step: true once ms milliseconds have passed since
        // clock.start(). ms is captured by value, clock by reference.
        const auto openFor = [&](int ms) { return [&clock, ms] { return clock.elapsed() >= ms; }; };
        Script script({
            {[] { return OpenBoxes().size() == 1; }, [&] { firstText = OpenBoxes()[0]->text(); }},
            // The box stays open for a second while the tick keeps failing.
            {openFor(1200), [&] {
                 // Read while the first box is still open; failures during that time are counted
                 // instead of shown.
                 suppressedWhileFirstOpen = form->tickerrors.Suppressed();
                 // The first button of the box is its only button, OK.
                 OpenBoxes()[0]->buttons().first()->click();
             }},
            // After OK the next failure shows again, alone.
            {[&] { return clock.elapsed() >= 1500 && OpenBoxes().size() == 1; },
             [&] { form->interface_discon_btn->click(); }},
            {[] { return true; }, [&] { OpenBoxes()[0]->buttons().first()->click(); }},
        });
        // Sampled every 10 ms throughout, so a second box open at the same time would raise this
        // above 1.
        script.poll = [&] { mostOpen = std::max(mostOpen, int(OpenBoxes().size())); };
        // Started before the connect, so the step times count from the connect, not from the first
        // box.
        clock.start();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        // QTRY keeps the event loop running, so the Script's timer can act.
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 10000);
        QTest::qWait(300);  // disconnected: no further box
        QCOMPARE(mostOpen, 1);
        QCOMPARE(firstText, QStringLiteral("DLLSendMessage ist fehlgeschlagen."));
        // ~13 outputs a second reach the plug-in, each one fails: a second of them was counted.
        QVERIFY2(suppressedWhileFirstOpen >= 5, qPrintable(QString::number(suppressedWhileFirstOpen)));
        QVERIFY(OpenBoxes().isEmpty());
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
    }

    void pluginLetGoWhileABoxIsOpenIsToldAfterIt()
    {
        // The tick's box is open; meanwhile another tick finds the plug-in crashed. That
        // message must not be lost among the counted ones.
        TErrorBoxGate gate;
        // Box texts in the order they appeared.
        std::vector<QString> shown;
        int runs = 0;
        const auto tick = [&] {
            // RunHandler reports what the handler throws through gate: the text plus ".", as the
            // expected texts show.
            RunHandler(
                [&] {
                    ++runs;
                    // The second run throws a plug-in failure; runs 1 and 3 throw an ordinary
                    // exception.
                    if (runs == 2) throw EPluginFault("abgestürzt");
                    throw std::runtime_error("wirft");
                },
                gate);
        };
        Script script({
            {[] { return OpenBoxes().size() == 1; }, [&] { shown.push_back(OpenBoxes()[0]->text()); tick(); tick(); }},
            {[] { return true; }, [&] { OpenBoxes()[0]->buttons().first()->click(); }},
            {[] { return OpenBoxes().size() == 1; }, [&] { shown.push_back(OpenBoxes()[0]->text()); }},
            {[] { return true; }, [&] { OpenBoxes()[0]->buttons().first()->click(); }},
        });
        // Run 1 starts from the event loop; its box then opens where the Script's timer can answer
        // it.
        QTimer::singleShot(0, this, tick);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 5000);
        QTRY_VERIFY(!gate.BoxOpen());
        QCOMPARE(shown, (std::vector<QString>{QStringLiteral("wirft."), QString::fromUtf8("abgestürzt.")}));
        // Runs 2 and 3 were both counted while the first box was open, although run 2's text is
        // shown later.
        QCOMPARE(gate.Suppressed(), uint64_t{2});
    }

    // Ticks also run just before another event is delivered (here a timer's). The box of a
    // failure there opens after that event, which goes on meanwhile, not inside it.
    void aTickFailingBeforeAnEventHoldsNotThatEvent()
    {
        TErrorBoxGate gate;
        QTimer other;
        int fired = 0;
        bool handlerReturned = false;
        // Only the first timeout fails; the later ones just count, measuring whether the timer
        // goes on while the box is open.
        QObject::connect(&other, &QTimer::timeout, [&] {
            if (++fired == 1) {
                RunHandler([] { throw std::runtime_error("wirft"); }, gate);
                // Reached only if RunHandler returns before its box opens.
                handlerReturned = true;
            }
        });
        QElapsedTimer clock;
        int firedWhenShown = -1, firedWhenAnswered = -1;
        bool returnedWhenShown = false;
        Script script({
            {[] { return OpenBoxes().size() == 1; },
             [&] {
                 clock.start();
                 firedWhenShown = fired;
                 // If the handler had already returned when the box appeared, the box was opened
                 // after the event, not inside it.
                 returnedWhenShown = handlerReturned;
             }},
            {[&] { return clock.elapsed() >= 300; },
             [&] {
                 firedWhenAnswered = fired;
                 OpenBoxes()[0]->buttons().first()->click();
             }},
        });
        // Every 10 ms, so in the 300 ms the box stays open about 30 timeouts are expected, and at
        // least 10 are required.
        other.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 5000);
        // Waits until the gate has seen the box closed before the stack-local gate and timer go
        // away.
        QTRY_VERIFY(!gate.BoxOpen());
        QVERIFY(returnedWhenShown);
        QVERIFY2(firedWhenAnswered - firedWhenShown >= 10,
                 qPrintable(QStringLiteral("%1 timeouts while the box was open").arg(firedWhenAnswered - firedWhenShown)));
    }

    void aliveAfterASegfaultingSend()
    {
        // Two plug-ins: the crashing one, picked first, and recording, picked afterwards to show
        // the program still works.
        PluginFolder folder({"sendcrash", "recording"});
        auto form = ShowForm();
        Pick(*form, QString::fromUtf8("Senden stürzt ab"));
        // Starting the clock makes the window send channel values, which is where the crash
        // happens.
        QTest::mouseClick(form->PngBitBtn1, Qt::LeftButton);  // the clock runs
        ModalWatcher watcher;
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        // The crash shows up asynchronously on a send, hence the wait of up to 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), size_t{1}, 3000);
        // Copied, since later checks read watcher.boxes again.
        const SeenBox box = watcher.boxes[0];
        QCOMPARE(box.title, QStringLiteral("Lumivo"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.startsWith(QStringLiteral("Das Interface-Plugin \"lumivo_test_sendcrash.so\" ist beim Senden "
                                                    "eines Kanalwerts in \"DLLSendMessage\" abgestürzt "
                                                    "(Speicherzugriffsfehler, SIGSEGV) und wurde getrennt")),
                 qPrintable(box.text));
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        QVERIFY(form->pluginhandle() == nullptr);

        // Time() has to advance after the crash box: the program goes on running the clock without
        // the plug-in.
        const uint32_t before = form->player.Time();
        QTest::qWait(300);
        QVERIFY(form->player.Time() != before);  // the clock keeps running
        QCOMPARE(watcher.boxes.size(), size_t{1});
        const QStringList record = folder.Record();
        QCOMPARE(record.filter(QStringLiteral("sendcrash: DLLSendMessage")).size(), 1);
        // After the crash the library is not called again, not even to destroy it.
        QVERIFY(record.filter(QStringLiteral("sendcrash: DLLDestroy")).isEmpty());  // not called again

        // Another plug-in connects and gets values.
        Pick(*form, QStringLiteral("Aufzeichnungs-Plugin"));
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        // The anchored pattern matches the recording plug-in's lines, not those prefixed
        // "sendcrash: ".
        QTRY_VERIFY_WITH_TIMEOUT(!folder.Record().filter(QRegularExpression("^DLLSendMessage")).isEmpty(), 3000);
    }

    void truncatedPluginsListedByFileName()
    {
        PluginFolder folder({"recording"});
        // LUMIVO_MONITOR_PLUGIN is a build-time path to a real plug-in library, used as the source
        // of the truncated copies.
        QFile source(QStringLiteral(LUMIVO_MONITOR_PLUGIN));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QStringList cuts;
        // Cuts inside the headers, the code, the data and the last byte.
        for (qsizetype length : {qsizetype(0), qsizetype(100), qsizetype(4096), qsizetype(20000), qsizetype(29000),
                                 bytes.size() / 2, bytes.size() - 1}) {
            // Each cut gets its length in the name and the .so suffix, so it is listed as a
            // plug-in candidate.
            const QString name = QStringLiteral("dmx_monitor_%1.so").arg(length);
            QFile cut(folder.Path(name));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(bytes.left(length));
            cuts << name;
        }
        auto form = ShowForm();
        QVERIFY(form->isVisible());
        QStringList items = Items(*form);
        // A cut library reports no name, so each is listed by its file name, and the window still
        // comes up.
        for (const QString& name : cuts) QVERIFY2(items.contains(name), qPrintable(name));
        QVERIFY(items.contains(QStringLiteral("Aufzeichnungs-Plugin")));
        QVERIFY(form->pluginhandle() == nullptr);

        for (const QString& name : cuts) {
            Pick(*form, name);
            ModalWatcher watcher;
            QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
            // Each failed load gives exactly one box naming the file; the window stays
            // disconnected after it.
            QCOMPARE(watcher.boxes.size(), size_t{1});
            QVERIFY2(watcher.boxes[0].text.startsWith(QStringLiteral("Das Interface-Plugin \"%1\" konnte nicht geladen "
                                                                      "werden: ").arg(name)),
                     qPrintable(watcher.boxes[0].text));
            ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
            QVERIFY(form->pluginhandle() == nullptr);
        }
    }

    void labelAndListBounded()
    {
        // This plug-in reports a name far longer than 255 characters, containing characters that
        // cannot be shown.
        PluginFolder folder({"hugename"});
        auto form = ShowForm();
        // U+FFFD, the replacement character, which the expected texts are built from.
        const QString replacement(QChar(0xFFFD));
        QCOMPARE(form->interface_list_box->count(), 1);
        const QString item = form->interface_list_box->itemText(0);
        QCOMPARE(item.size(), 255);
        // The item starts with "Name", three replacement characters and "[31m"; the loop below
        // checks that no NUL or control character is left anywhere.
        QVERIFY(item.startsWith(QStringLiteral("Name") + replacement.repeated(3) + QStringLiteral("[31m")));
        for (QChar c : item) QVERIFY(!c.isNull() && c.category() != QChar::Other_Control);
        // Opening and closing the popup makes the list lay out its item with this text, so a
        // layout problem would show here.
        form->interface_list_box->showPopup();  // lays out what the list shows
        form->interface_list_box->hidePopup();

        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        const QString label = form->interface_lbl->text();
        // 255 characters of name, " 1.0" and two replacement characters: 261 in all.
        QCOMPARE(label, item + QStringLiteral(" 1.0") + replacement.repeated(2));
        // The label ends inside its group box; the whole text is in its tooltip.
        QVERIFY(form->interface_lbl->geometry().right() < form->GroupBox1->width());
        QCOMPARE(form->interface_lbl->toolTip(), label);
    }

    // ---- The program as a child process ------------------------------------------------

    void closesInOrderOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("destroyLine");
        QTest::addColumn<QString>("scenario");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "recording" << "DLLDestroy" << "connect";
        QTest::newRow("SIGINT") << int(SIGINT) << "recording" << "DLLDestroy" << "connect";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "recording" << "DLLDestroy" << "connect";
        // An error box of the tick is open when the signal comes.
        QTest::newRow("SIGTERM over an error box") << int(SIGTERM) << "sendthrows" << "sendthrows: DLLDestroy"
                                                   << "connect";
        // Nobody is there to answer "save changes?": the signal still ends the program.
        QTest::newRow("SIGTERM with unsaved changes") << int(SIGTERM) << "recording" << "DLLDestroy" << "unsaved";
    }

    void closesInOrderOnSignal()
    {
        QFETCH(int, signal);
        QFETCH(QString, plugin);
        QFETCH(QString, destroyLine);
        QFETCH(QString, scenario);
        // QProcess by default inherits the environment and the current directory, so the child
        // sees this plugins/ folder and LUMIVO_RECORD_FILE.
        PluginFolder folder({plugin});
        QProcess program;
        // Only stderr is forwarded; stdout stays readable here for the "bereit" line.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // This same binary started with AsProgram and the scenario; main then runs RunAsProgram
        // instead of the tests.
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(AsProgram), scenario});
        QVERIFY(program.waitForStarted());
        QByteArray out;
        // out grows on every retry, because "bereit" may arrive split across reads.
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("bereit"), 10000);
        // For sendthrows, waits until a send has failed, so an error box is open when the signal
        // comes.
        if (plugin == QStringLiteral("sendthrows"))
            QTRY_VERIFY_WITH_TIMEOUT(!folder.Record().filter(QStringLiteral("DLLSendMessage")).isEmpty(), 5000);
        QTest::qWait(200);
        // kill returns 0 when the signal was sent.
        QCOMPARE(kill(pid_t(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(10000));
        // A normal exit with code 0 means the signal ended the program through its handler, not by
        // the signal's default action.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QStringList record = folder.Record();
        QCOMPARE(record.filter(QRegularExpression("DLLDestroy$")).size(), 1);
        // DLLDestroy came exactly once and is the last line: nothing reached the plug-in after its
        // release.
        QCOMPARE(record.last(), destroyLine);  // nothing reached the plug-in after it
    }

    void realProgramEndsInOrderOnSigterm()
    {
        // The shipped program itself: its main wires the signals the same way.
        PluginFolder folder({"recording"});
        QProcess program;
        // Both channels are forwarded, since nothing is read from the program's output.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // LUMIVO_PROGRAM is a build-time path to the program itself, run with no arguments in the
        // folder set up above.
        program.start(QStringLiteral(LUMIVO_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // The listing asks each plug-in for its name: then the window is up.
        QTRY_VERIFY_WITH_TIMEOUT(!folder.Record().filter(QStringLiteral("DLLGetName")).isEmpty(), 10000);
        // Lets the window finish coming up after the listing before the signal arrives.
        QTest::qWait(200);
        QCOMPARE(kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void hostFaultInsidePluginDialogIsNotTakenForThePlugins()
    {
        // While the plug-in's configure call runs an event loop, a handler of the window
        // faults. That is the program's own fault: it must not be reported as a failure of
        // the configure call (and the program carry on on top of a broken stack).
        PluginFolder folder({"qtloop"});
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs the "hostfault" scenario of RunAsProgram.
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(AsProgram), QStringLiteral("hostfault")});
        // No signal is sent: the child has to end on its own within 20 s, either through the crash
        // or through the 3 s timer.
        QVERIFY(program.waitForFinished(20000));
        const QByteArray out = program.readAllStandardOutput();
        // Neither a box report nor "weiter" may appear: the crash must end the program, not be
        // turned into a configure failure box.
        QVERIFY2(!out.contains("Kasten") && !out.contains("weiter"), out.constData());
        // A crash exit shows the null write ended the process.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        // The configure call started but never returned.
        QCOMPARE(folder.Record().filter(QStringLiteral("qtloop: DLLConfigure")).size(), 1);
        QVERIFY(folder.Record().filter(QStringLiteral("qtloop: DLLConfigure done")).isEmpty());
    }
};

namespace {

// The program as main.cpp starts it, over the plugins/ folder of the working directory,
// with the first plug-in connected; prints "bereit" when it is.
int RunAsProgram(int argc, char** argv)
{
    // main only calls this with argc > 2, so argv[2] is the scenario.
    const QByteArray scenario = argv[2];
    TApplication application(argc, argv);
    InstallQtTranslations(application);
    // Lives until this function returns. On a termination signal it closes mainform in order;
    // mainform is only assigned on the next line, before exec runs.
    const TTerminationSignals terminationSignals([](int) { CloseInOrder(mainform); });
    mainform = new Tmainform;
    mainform->show();
    // Connects the entry selected after listing: the first one, the only plug-in in these
    // scenarios.
    mainform->interface_con_btn->click();
    if (scenario == "unsaved") {
        // Adding an entry changes the schedule. If it did not, exit code 2 makes the parent's
        // exit-code check fail.
        mainform->addnewentrybtn->click();
        if (!mainform->schedulefile->Modified()) return 2;
    }
    if (scenario == "hostfault") {
        // Says so when a box opens: the fault must not end up as the configure failure's box.
        struct TBoxReporter : QObject {
            // Reports every QMessageBox when it is shown; returns false so the event is still
            // delivered.
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
                    std::printf("Kasten: %s\n", qPrintable(static_cast<QMessageBox*>(watched)->text()));
                    std::fflush(stdout);
                }
                return false;
            }
        };
        // Installed on the application, so it sees the Show events of boxes anywhere in the
        // program.
        application.installEventFilter(new TBoxReporter);
        // Runs once exec has started: the qtloop plug-in's configure runs its own event loop,
        // inside which the later timers fire.
        QTimer::singleShot(0, mainform, [] { mainform->interface_cfg_btn->click(); });
        // At 200 ms a write through a null pointer in the window's own code, while the plug-in's
        // loop is running; volatile keeps the write from being optimized away.
        QTimer::singleShot(200, mainform, [] {
            // A fault of the window's own code, while the plug-in's loop runs.
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        });
        // Reached only if the program survived the null write: prints "weiter" and ends at once,
        // without any cleanup.
        QTimer::singleShot(3000, mainform, [] {
            std::puts("weiter");
            std::fflush(stdout);
            std::_Exit(0);
        });
    }
    // Flushed, because stdout to a pipe is fully buffered and the parent waits for this line.
    std::puts("bereit");
    std::fflush(stdout);
    application.exec();
    // Deleted after exec returns; it is set to null afterwards.
    delete mainform;
    mainform = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A child started with AsProgram runs as the program; every other start runs the tests.
    if (argc > 2 && std::strcmp(argv[1], AsProgram) == 0) return RunAsProgram(argc, argv);
    TApplication app(argc, argv);
    PluginWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pluginwindow_test.moc"
