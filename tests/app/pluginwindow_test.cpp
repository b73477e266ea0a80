// The plug-in buttons of the real window over a working directory of test plug-ins.
#include "app/application.h"
#include "app/mainfrm.h"
#include "modalwatcher.h"
#include "pluginfolder.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace lumivo;

namespace {

const QString ConfigureFailed = QStringLiteral(
    "Fehler: Konnte Konfigurationsfunktion nicht ausführen.\r\n\r\nDas Plugin muss vermutlich zunächst durch "
    "\"DLLCreate\" und \"DLLStart\" aktiviert werden, oder es ist ein Programmplugin!");
const QString AboutFailed = QStringLiteral("Die About-Funktion ist bei diesem Plugin nicht verfügbar!");

}  // namespace

class PluginWindowTest : public QObject {
    Q_OBJECT

private:
    // The window shown over folder, with the drop-down list on the entry showing name.
    static std::unique_ptr<Tmainform> ShowForm()
    {
        auto form = std::make_unique<Tmainform>();
        form->show();
        return form;
    }

    static void Pick(Tmainform& form, const QString& name)
    {
        const int index = form.interface_list_box->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        form.interface_list_box->setCurrentIndex(index);
    }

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
        PluginFolder folder({"recording", "noname", "longname", "nodestroy"}, true);
        auto form = ShowForm();
        QStringList items = Items(*form);
        // Every item belongs to the file at the same index.
        const auto& files = form->plugin.PluginFiles();
        QCOMPARE(size_t(items.size()), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const QString file = QString::fromStdString(files[i]);
            if (file == QStringLiteral("lumivo_test_recording.so")) QCOMPARE(items[int(i)], QStringLiteral("Aufzeichnungs-Plugin"));
            if (file == QStringLiteral("liesmich.txt")) QCOMPARE(items[int(i)], file);
        }
        const QString longName = QString::fromUtf8("äb").repeated(150);
        items.sort();
        QStringList expected{"Aufzeichnungs-Plugin", "lumivo_test_noname.so", longName, "Ohne Destroy", "liesmich.txt"};
        expected.sort();
        QCOMPARE(items, expected);  // no hidden file, no folder, no FIFO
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
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QVERIFY(form->pluginhandle() != nullptr);
        QCOMPARE(folder.Record().mid(0, 5),
                 (QStringList{"DLLCreate", "HostCallback4 ok", "DLLStart", "DLLGetName", "DLLGetVersion"}));
        QTest::mouseClick(form->interface_discon_btn, Qt::LeftButton);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        QVERIFY(form->pluginhandle() == nullptr);
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 1);
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, true, QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QCOMPARE(folder.Record().mid(0, 3), (QStringList{"DLLCreate", "HostCallback4 ok", "DLLStart"}));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("label");
        const QString longName = QString::fromUtf8("äb").repeated(150);
        QTest::newRow("name cut to 255 characters") << "longname" << longName << longName.left(255) + QStringLiteral(" 1.0");
        QTest::newRow("empty version ends in the blank") << "emptyversion" << "Leere Version" << "Leere Version ";
        QTest::newRow("no name shows the file name") << "noname" << "lumivo_test_noname.so" << "lumivo_test_noname.so 1.0";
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
        for (int i = 0; i < 2; ++i)  // a caught crash leaves the plug-in usable: fails the same way again
            QTest::mouseClick(configure ? form->interface_cfg_btn : form->interface_info_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{2});
        QCOMPARE(watcher.boxes[0].text, message);
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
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
        QVERIFY(watcher.boxes.empty());
        QCOMPARE(folder.Record().filter(QRegularExpression("^DLL(Configure|About)$")),
                 (QStringList{"DLLConfigure", "DLLAbout"}));
    }

    void pluginWithoutStartStaysLoaded()
    {
        PluginFolder folder({"nostart"});
        auto form = ShowForm();
        folder.ClearRecord();
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        ExpectState(*form, false, QStringLiteral("Nicht verbunden..."));
        QVERIFY(form->pluginhandle() != nullptr);
        QCOMPARE(folder.Record().mid(0, 1), QStringList{"nostart: DLLCreate"});
        QVERIFY(folder.Record().filter(QStringLiteral("DLLGetName")).isEmpty());
        // Values reach it while it is loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!folder.Record().filter(QStringLiteral("DLLSendMessage")).isEmpty(), 3000);
        // A second connect releases the first library before loading again.
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QVERIFY(form->pluginhandle() != nullptr);
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 1);
        form->close();
        QVERIFY(form->pluginhandle() == nullptr);
        QCOMPARE(folder.Record().filter(QStringLiteral("DLLDestroy")).size(), 2);
    }

    void fileThatIsNoPlugin()
    {
        PluginFolder folder({}, true);
        auto form = ShowForm();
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
        PluginFolder folder({}, false, withFolder);
        QTemporaryDir userData;  // the user's plug-in folder stays empty
        qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
        auto form = ShowForm();
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(form->interface_list_box->count(), 0);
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
        form->close();
        QVERIFY(form->pluginhandle() == nullptr);
        QTest::qWait(100);  // ticks still queued find no plug-in
        QVERIFY(watcher.boxes.empty());
        const QStringList record = folder.Record();
        const int destroyed = record.filter(QRegularExpression("DLL(Destroy|Deactivate)$")).size();
        QCOMPARE(destroyed, destroyLine.isEmpty() ? 0 : 1);
        if (!destroyLine.isEmpty()) QCOMPARE(record.last(), destroyLine);
    }

    void closeWithoutPluginCallsNothing()
    {
        PluginFolder folder({"recording"});
        auto form = ShowForm();
        folder.ClearRecord();
        form->close();
        QTest::qWait(50);
        QVERIFY(folder.Record().isEmpty());
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    PluginWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pluginwindow_test.moc"
