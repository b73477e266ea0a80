// SPDX-License-Identifier: GPL-3.0-or-later
// The window's plug-in list when the working directory has no plugins/: the user's folder
// (XDG_DATA_HOME) is listed and connected from; with nothing anywhere the list and
// "Verbinden" say so in German.
#include "app/application.h"
#include "app/mainfrm.h"
#include "modalwatcher.h"
#include "pluginfolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Each test gets its own XDG_DATA_HOME from init, so the user's plug-in folder starts empty and
// nothing put there outlives the test. PluginFolder additionally moves the working directory into
// a temporary folder for as long as the object lives.
class PluginFoldersWindowTest : public QObject {
    Q_OBJECT

private:
    // Made anew in init and released in cleanup. Its path is the XDG_DATA_HOME every window in the
    // current test sees.
    std::unique_ptr<QTemporaryDir> userData_;

    // The user's plug-in folder below this test's XDG_DATA_HOME, created.
    QString UserFolder() const
    {
        // mkpath creates the missing parents too and also succeeds when the folder already exists,
        // so every call returns an existing folder. Because of this, calling it only to build an
        // expected path is harmless.
        const QString folder = userData_->path() + QStringLiteral("/lumivo/plugins");
        QDir().mkpath(folder);
        return folder;
    }

    void PutUserPlugin(const QString& variant) const
    {
        const QString file = QStringLiteral("lumivo_test_%1.so").arg(variant);
        // QVERIFY inside this void helper returns only from the helper. The failure is recorded
        // and the calling test goes on. QFile::copy also fails when the target file already
        // exists.
        QVERIFY(QFile::copy(qEnvironmentVariable("LUMIVO_TESTPLUGINS") + u'/' + file, UserFolder() + u'/' + file));
    }

    static QStringList Items(const Tmainform& form)
    {
        QStringList items;
        // Texts in list order, so index i here is index i of the combo box.
        for (int i = 0; i < form.interface_list_box->count(); ++i) items << form.interface_list_box->itemText(i);
        return items;
    }

private slots:
    void init()
    {
        userData_ = std::make_unique<QTemporaryDir>();
        // Set before any window is built in the test, because the window's listing looks at the
        // user's folder below this variable.
        qputenv("XDG_DATA_HOME", userData_->path().toLocal8Bit());
    }

    void cleanup()
    {
        // The variable is removed before the directory it names is deleted, so nothing in between
        // can see a path that no longer exists.
        qunsetenv("XDG_DATA_HOME");
        userData_.reset();
    }

    void userFolderListedAndConnected()
    {
        // withFolder false leaves no plugins/ below the working directory, so the window has to
        // fall back to the user's folder.
        PluginFolder folder({}, false, false);  // no plugins/ below the working directory
        PutUserPlugin(QStringLiteral("recording"));
        Tmainform form;
        form.show();
        // The item is the name the plug-in reports, not its file name lumivo_test_recording.so.
        QCOMPARE(Items(form), QStringList{QStringLiteral("Aufzeichnungs-Plugin")});
        QCOMPARE(form.interface_list_box->currentIndex(), 0);

        ModalWatcher watcher;
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        // No message box at all means the connect went through without any error being reported.
        QCOMPARE(watcher.boxes.size(), size_t{0});
        QVERIFY(form.pluginhandle() != nullptr);
        QVERIFY2(form.interface_lbl->text().startsWith(QStringLiteral("Aufzeichnungs-Plugin ")),
                 qPrintable(form.interface_lbl->text()));
        // The plug-in from the user's folder writes to the record file named by
        // LUMIVO_RECORD_FILE, which PluginFolder set, so its start shows up here.
        QVERIFY(folder.Record().contains(QStringLiteral("DLLStart")));
        QTest::mouseClick(form.interface_discon_btn, Qt::LeftButton);
        QVERIFY(form.pluginhandle() == nullptr);
    }

    // A working folder that is neither beside the program nor a plug-in folder of the user's or the
    // system's: the window asks, naming the folder and its files; "Nicht laden" keeps its plug-ins out
    // of the list, and the answer is kept, so a second window does not ask again.
    void strangeWorkingFolderAskedAndRefused()
    {
        // Consent::Ask stores no answer beforehand, so the window has to ask about this plugins/
        // folder.
        PluginFolder folder({QStringLiteral("recording")}, false, true, PluginFolder::Consent::Ask);
        QStringList questions;
        QTimer answer;
        // The question is a modal box that runs its own event loop inside the window's constructor
        // or show. Only a timer can answer it while that loop runs, so it polls every 5 ms.
        answer.setInterval(5);
        connect(&answer, &QTimer::timeout, [&questions] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Any other modal widget, or the moment before the box is visible, is skipped, so only
            // the consent question is counted and answered.
            if (!box || !box->isVisible() || box->objectName() != QStringLiteral("pluginFolderConsent")) return;
            questions << box->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Nicht laden")) button->click();
        });
        answer.start();
        {
            Tmainform form;
            form.show();
            QTRY_COMPARE(questions.size(), 1);
            // chopped(1) drops the trailing slash of Folder(), so the question only has to name
            // the folder itself.
            QVERIFY2(questions.front().contains(folder.Folder().chopped(1)), qPrintable(questions.front()));
            QVERIFY2(questions.front().contains(QStringLiteral("lumivo_test_recording.so")), qPrintable(questions.front()));
            QVERIFY2(!Items(form).contains(QStringLiteral("Aufzeichnungs-Plugin")), qPrintable(Items(form).join(u',')));
        }
        QVERIFY2(folder.Record().isEmpty(), qPrintable(folder.Record().join(u',')));  // the library was never called
        // The timer is still running, so a second question would be answered and counted. The
        // count must stay at 1.
        Tmainform again;
        again.show();
        // Gives a second question time to appear, if the answer had not been kept.
        QTest::qWait(100);
        QCOMPARE(questions.size(), 1);
        QVERIFY(!Items(again).contains(QStringLiteral("Aufzeichnungs-Plugin")));
    }

    void workingFolderWinsEvenWhenEmpty()
    {
        // An empty plugins/ exists below the working directory. The plug-in in the user's folder
        // must still stay out of the list.
        PluginFolder folder({}, false, true);  // an empty plugins/ below the working directory
        PutUserPlugin(QStringLiteral("recording"));
        Tmainform form;
        form.show();
        QCOMPARE(form.interface_list_box->count(), 0);
        QCOMPARE(form.interface_list_box->currentIndex(), -1);
        QCOMPARE(form.interface_list_box->placeholderText(), QStringLiteral("Keine Ausgabe-Plugins gefunden"));

        ModalWatcher watcher;
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        // Exactly one box, naming both the working folder and the user's folder.
        QCOMPARE(watcher.boxes.size(), size_t{1});
        const QString text = watcher.boxes[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Keine Ausgabe-Plugins gefunden.\n\n")), qPrintable(text));
        QVERIFY2(text.contains(QDir::currentPath() + QStringLiteral("/plugins/")), qPrintable(text));
        QVERIFY2(text.contains(UserFolder() + u'/'), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("ist vorhanden, enthält aber kein Plugin.")), qPrintable(text));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(form.interface_lbl->text(), QStringLiteral("Nicht verbunden..."));
        QVERIFY(form.pluginhandle() == nullptr);
    }

    void nothingAnywhereNamesEveryFolder()
    {
        // No plugins/ below the working directory, and nothing in the user's folder either.
        PluginFolder folder({}, false, false);
        Tmainform form;
        form.show();
        QCOMPARE(form.interface_list_box->count(), 0);

        ModalWatcher watcher;
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        const QString text = watcher.boxes[0].text;
        QVERIFY2(text.contains(QDir::currentPath() + QStringLiteral("/plugins/")), qPrintable(text));
        // UserFolder() creates the folder only now, after the window has built its message. It is
        // used here solely to spell the expected path.
        QVERIFY2(text.contains(UserFolder() + u'/'), qPrintable(text));
        // The last folder named ends in /lumivo/plugins/ and is followed directly by the closing
        // sentence.
        QVERIFY2(text.contains(QStringLiteral("/lumivo/plugins/\n\nKeiner dieser Ordner enthält ein Plugin.")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Listenindex")));
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before any widget is built by the tests that qExec runs.
    lumivo::TApplication app(argc, argv);
    PluginFoldersWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pluginfolders_window_test.moc"
