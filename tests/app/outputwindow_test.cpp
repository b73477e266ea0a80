// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of the output: its state beside the plug-in's name, the list locked
// while connected, the plug-in a file or the first start chooses, and the channels a change
// of schedule leaves dark, as a recording plug-in receives them.
#include "app/mainfrm.h"
#include "app/schedulefilemenu.h"
#include "pluginfolder.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <set>

using namespace lumivo;

Q_DECLARE_METATYPE(TOutputStatus::Level)

namespace {

// The window's own plug-in host behind a status the test decides, as a plug-in of interface
// 1.1 would report it.
class TStatusStandIn : public TOutputBinding {
public:
    TOutputBinding* inner = nullptr;
    std::optional<TOutputStatus> status;

    bool Loaded() const override { return inner->Loaded(); }
    void SendChannelValue(int32_t channel, int64_t value) override { inner->SendChannelValue(channel, value); }
    std::vector<std::string> Names() const override { return inner->Names(); }
    std::string ConnectedName() const override { return inner->ConnectedName(); }
    void ConnectAt(int index) override { inner->ConnectAt(index); }
    void Disconnect() override { inner->Disconnect(); }
    void Release() override { inner->Release(); }
    std::optional<TOutputStatus> Status() override { return status; }
};

// The 8-bit channel messages the recording plug-in received, in order.
std::vector<std::pair<int, qint64>> Sent(const QStringList& record)
{
    static const QRegularExpression line(
        QStringLiteral("^DLLSendMessage 14 vt=3 ch=(-?\\d+) r=0,0,0 hi=0 vt=20 v=(-?\\d+) r=0,0,0$"));
    std::vector<std::pair<int, qint64>> sent;
    for (const QString& l : record)
        if (const auto m = line.match(l); m.hasMatch()) sent.emplace_back(m.captured(1).toInt(), m.captured(2).toLongLong());
    return sent;
}

// Pixels of the label's text whose colour leans clearly to red, green or orange.
int PixelsLike(QLabel* label, TOutputStatus::Level level)
{
    const QImage image = label->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            const bool like = level == TOutputStatus::Level::Error     ? r > g + 80 && r > b + 80
                              : level == TOutputStatus::Level::Running ? g > r + 40 && g > b + 40
                                                                       : r > b + 80 && g > b + 30 && r > g + 20;
            count += like ? 1 : 0;
        }
    return count;
}

void Connect(Tmainform& form, const QString& name)
{
    form.interface_list_box->setCurrentIndex(form.interface_list_box->findText(name));
    QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
}

}  // namespace

class OutputWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qRegisterMetaType<TOutputStatus::Level>(); }

    void outputStateBesideTheName_data()
    {
        QTest::addColumn<TOutputStatus::Level>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("working") << TOutputStatus::Level::Running << QStringLiteral("läuft");
        QTest::newRow("waiting") << TOutputStatus::Level::Waiting << QStringLiteral("wartet auf das USB-Gerät");
        QTest::newRow("failing") << TOutputStatus::Level::Error
                                 << QStringLiteral("Fehler: Kein Gerät an /dev/ttyUSB0 gefunden");
    }

    void outputStateBesideTheName()
    {
        QFETCH(TOutputStatus::Level, level);
        QFETCH(QString, text);
        PluginFolder folder({"recording"});
        TStatusStandIn output;
        auto form = std::make_unique<Tmainform>();
        output.inner = &form->rig.output;
        form->player.SetOutput(&output);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        Connect(*form, QStringLiteral("Aufzeichnungs-Plugin"));
        // A plug-in that reports nothing shows as it always did: the name alone.
        QCOMPARE(form->interface_lbl->text(), QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QVERIFY(!form->outputstatuslabel->isVisible());

        output.status = TOutputStatus{level, text.toStdString()};
        form->player.PollOutputStatus();
        QCOMPARE(form->interface_lbl->text(), QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QVERIFY(form->outputstatuslabel->isVisible());
        // In full, or cut with "…" where the line ends.
        QString shown = form->outputstatuslabel->text();
        if (shown.endsWith(QChar(0x2026))) shown.chop(1);
        QVERIFY2(shown.size() >= 3 && (QStringLiteral("– ") + text).startsWith(shown), qPrintable(shown));
        QCOMPARE(form->outputstatuslabel->toolTip(), text);
        // Beside the name on its line, inside the group box, not over the name.
        QCOMPARE(form->outputstatuslabel->y(), form->interface_lbl->y());
        QVERIFY(form->outputstatuslabel->x() >= form->interface_lbl->geometry().right());
        QVERIFY(form->GroupBox1->rect().contains(form->outputstatuslabel->geometry()));
        QVERIFY2(PixelsLike(form->outputstatuslabel, level) > 10, qPrintable(text));
        for (TOutputStatus::Level other :
             {TOutputStatus::Level::Running, TOutputStatus::Level::Waiting, TOutputStatus::Level::Error})
            if (other != level) QCOMPARE(PixelsLike(form->outputstatuslabel, other), 0);

        // With LUMIVO_SCREENSHOT_DIR set, the window as the user sees it, for docs/screenshots/.
        if (const QString dir = qEnvironmentVariable("LUMIVO_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(form->grab().save(dir + QStringLiteral("/ausgabe-%1.png").arg(QTest::currentDataTag())));

        // Disconnected: no state of a plug-in that is gone.
        QTest::mouseClick(form->interface_discon_btn, Qt::LeftButton);
        QVERIFY(!form->outputstatuslabel->isVisible());
        QCOMPARE(form->interface_lbl->text(), QStringLiteral("Nicht verbunden..."));
        form.reset();
    }

    void aLongReportIsCutAndFullInTheTooltip()
    {
        PluginFolder folder({"longname"});
        TStatusStandIn output;
        auto form = std::make_unique<Tmainform>();
        output.inner = &form->rig.output;
        form->player.SetOutput(&output);
        form->show();
        const QString text = QStringLiteral("Fehler: ") + QStringLiteral("Die Schnittstelle antwortet nicht. ").repeated(6);
        output.status = TOutputStatus{TOutputStatus::Level::Error, text.toStdString()};
        QTest::mouseClick(form->interface_con_btn, Qt::LeftButton);
        QVERIFY(form->outputstatuslabel->isVisible());
        QCOMPARE(form->outputstatuslabel->toolTip(), text);
        QVERIFY(form->GroupBox1->rect().contains(form->outputstatuslabel->geometry()));
        QVERIFY(form->GroupBox1->rect().contains(form->interface_lbl->geometry()));
        QVERIFY(form->outputstatuslabel->width() >= 100);  // the name leaves room for the report
        form.reset();
    }

    void listLockedWhileConnected()
    {
        PluginFolder folder({"recording", "bare"});
        Tmainform form;
        form.show();
        QCOMPARE(form.interface_list_box->count(), 2);
        Connect(form, QStringLiteral("Aufzeichnungs-Plugin"));
        QVERIFY(form.interface_discon_btn->isEnabled());
        QVERIFY(!form.interface_list_box->isEnabled());
        QCOMPARE(form.interface_list_box->currentText(), QStringLiteral("Aufzeichnungs-Plugin"));
        // Connected by name from elsewhere (a file, a remote): the list shows that one.
        form.player.Disconnect();
        const QString other = form.interface_list_box->itemText(form.interface_list_box->findText(
                                  QStringLiteral("Aufzeichnungs-Plugin")) == 0 ? 1 : 0);
        form.player.Connect(other.toStdString());
        QVERIFY(!form.interface_list_box->isEnabled());
        QCOMPARE(form.interface_list_box->currentText(), other);
        QTest::mouseClick(form.interface_discon_btn, Qt::LeftButton);
        QVERIFY(form.interface_list_box->isEnabled());
    }

    void openingAFileChoosesItsPlugin()
    {
        PluginFolder folder({"bare", "recording"});
        Tmainform form;
        form.show();
        QCOMPARE(form.interface_list_box->count(), 2);
        const QString first = form.interface_list_box->itemText(0);
        const QString named = form.interface_list_box->itemText(1);
        QVERIFY(first != named);
        QCOMPARE(form.interface_list_box->currentText(), first);
        const auto write = [](const QString& path, const QString& plugin) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("{\"format\":\"lumivo-schedule\",\"version\":1,\"plugin\":\"%1\",\"autostart\":false,"
                                      "\"entries\":[{\"name\":\"Tag\",\"start\":\"00:00\",\"fadein\":\"00:00\","
                                      "\"color\":\"#FFFFFF\"}]}")
                           .arg(plugin)
                           .toUtf8());
        };
        write(QStringLiteral("a.lumivo"), named);
        QVERIFY(form.schedulefile->LoadFile(QStringLiteral("a.lumivo"), nullptr));
        QCOMPARE(form.interface_list_box->currentText(), named);
        QVERIFY(!form.player.Running());
        QCOMPARE(form.interface_lbl->text(), QStringLiteral("Nicht verbunden..."));  // chosen, not connected

        // The user's own choice stays while they edit the schedule.
        form.interface_list_box->setCurrentIndex(form.interface_list_box->findText(first));
        form.SelectEntry(0);
        QTest::mouseClick(form.deleteentrybtn, Qt::LeftButton);
        QCOMPARE(form.interface_list_box->currentText(), first);
        // A file naming a plug-in that is not there leaves the list alone.
        write(QStringLiteral("b.lumivo"), QStringLiteral("Gibt es nicht"));
        QVERIFY(form.schedulefile->LoadFile(QStringLiteral("b.lumivo"), nullptr));
        QCOMPARE(form.interface_list_box->currentText(), first);
        // Opened again, the file chooses again.
        QVERIFY(form.schedulefile->LoadFile(QStringLiteral("a.lumivo"), nullptr));
        QCOMPARE(form.interface_list_box->currentText(), named);
    }

    void firstStartShowsTheMonitor_data()
    {
        QTest::addColumn<bool>("monitor");
        QTest::newRow("monitor there") << true;
        QTest::newRow("no monitor") << false;
    }

    void firstStartShowsTheMonitor()
    {
        QFETCH(bool, monitor);
        PluginFolder folder({"bare", "recording"});
        // Listed in the folder's order among four others, so the monitor is seldom the first by chance.
        for (const char* copy : {"zweite.so", "dritte.so"})
            QVERIFY(QFile::copy(folder.Path(QStringLiteral("lumivo_test_recording.so")), folder.Path(QString::fromLatin1(copy))));
        if (monitor) QVERIFY(QFile::copy(QStringLiteral(LUMIVO_MONITOR_PLUGIN), folder.Path(QStringLiteral("monitor.so"))));
        Tmainform form;
        form.show();
        QCOMPARE(form.interface_list_box->count(), monitor ? 5 : 4);
        if (monitor)
            QCOMPARE(form.interface_list_box->currentText(), QStringLiteral("DMX-Monitor"));
        else
            QCOMPARE(form.interface_list_box->currentIndex(), 0);
    }

    // docs/examples/modellbahn.lumivo in the evening, then "Standard-Tagesablauf": the houses
    // (4-6) and lamps (7-9) are sent 0 once, then only 1-3 go on.
    void channelsNoLongerDrivenGoDark()
    {
        PluginFolder folder({"recording"});
        Tmainform form;
        form.show();
        form.timer1->SetEnabled(false);  // the test gives the ticks
        QVERIFY(form.schedulefile->LoadFile(QStringLiteral(LUMIVO_EXAMPLES_DIR "/modellbahn.lumivo"), nullptr));
        Connect(form, QStringLiteral("Aufzeichnungs-Plugin"));
        form.player.SetTime(21 * 3600000u);
        form.player.Tick(3000);
        const auto evening = Sent(folder.Record());
        std::map<int, qint64> lit;
        for (const auto& [ch, v] : evening) lit[ch] = v;
        QCOMPARE(int(lit.size()), 9);
        int litlamps = 0;
        for (int ch = 4; ch <= 9; ++ch) litlamps += lit[ch] > 0 ? 1 : 0;
        QVERIFY2(litlamps >= 3, "the evening lights some of channels 4-9");

        folder.ClearRecord();
        form.schedulefile->DefaultDayAction()->trigger();
        QCOMPARE(form.player.Entries().size(), size_t{6});
        form.player.Tick(5000);
        const auto after = Sent(folder.Record());
        QVERIFY(after.size() > 20);
        std::map<int, int> darks;
        for (const auto& [ch, v] : after)
            if (ch >= 4) {
                QCOMPARE(v, qint64{0});
                ++darks[ch];
            }
        QCOMPARE(darks, (std::map<int, int>{{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
        // The six zeros come first, before the built-in day goes on on 1-3.
        for (size_t i = 0; i < 6; ++i) QCOMPARE(after[i].first, int(i) + 4);
    }
};

QTEST_MAIN(OutputWindowTest)
#include "outputwindow_test.moc"
