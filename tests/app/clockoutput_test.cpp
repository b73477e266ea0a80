// SPDX-License-Identifier: GPL-3.0-or-later
// The real 1 ms timer driving the clock, the throttled output to a recording plug-in,
// the display refresh and the clock's controls.
#include "app/application.h"
#include "app/mainfrm.h"
#include "pluginfolder.h"
#include "support/functions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

using namespace lumivo;

namespace {

// One channel message as the plug-in recorded it: the channel number and the value sent to it.
struct Sent {
    int channel;
    qint64 value;
};

// The channel messages the recording plug-in saw, checking the raw variant fields on the way.
std::vector<Sent> SentValues(const QStringList& record)
{
    // Static, so the pattern is compiled once for the many calls QTRY makes while polling.
    static const QRegularExpression line(QStringLiteral(
        "^DLLSendMessage (\\d+) vt=(\\d+) ch=(-?\\d+) r=0,0,0 hi=(\\d+) vt=(\\d+) v=(-?\\d+) r=0,0,0$"));
    std::vector<Sent> sent;
    for (const QString& l : record) {
        // Other lines of the record, such as DLLDestroy, are passed over.
        if (!l.startsWith(QStringLiteral("DLLSendMessage"))) continue;
        const auto m = line.match(l);
        if (!m.hasMatch()) {
            qWarning() << "unexpected message line" << l;
            // An empty result on any unexpected line makes the callers' size checks fail or time
            // out instead of testing wrong values.
            return {};
        }
        // Captures 1, 2, 4 and 5 must be 14, 3, 0 and 20 in every message; only the channel and
        // the value vary.
        if (m.captured(1) != QStringLiteral("14") || m.captured(2) != QStringLiteral("3") ||
            m.captured(4) != QStringLiteral("0") || m.captured(5) != QStringLiteral("20")) {
            qWarning() << "unexpected message fields" << l;
            return {};
        }
        sent.push_back({m.captured(3).toInt(), m.captured(6).toLongLong()});
    }
    return sent;
}

}  // namespace

class ClockOutputTest : public QObject {
    Q_OBJECT

private slots:
    void eightBitStreamRotatesThroughTheChannels()
    {
        PluginFolder folder({"recording"});
        Tmainform form;
        form.show();
        // 25200000 ms is seven hours after midnight.
        form.player.SetTime(25200000);  // 07:00: 191.0, 63.5, 63.5
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        QVERIFY(form.pluginhandle() != nullptr);
        // Nine messages are three full turns through the three channels.
        QTRY_VERIFY_WITH_TIMEOUT(SentValues(folder.Record()).size() >= 9, 5000);
        const std::vector<Sent> sent = SentValues(folder.Record());
        const int rotation[3] = {3, 2, 1};
        // The plug-in joins the rotation where it stands: find channel 3 and follow from there.
        size_t start = 0;
        while (start < sent.size() && sent[start].channel != 3) ++start;
        // The first channel 3 must come within the first three messages, or the order is not a
        // rotation.
        QVERIFY(start < 3);
        for (size_t i = start; i < sent.size(); ++i) {
            // Example: the message at start is channel 3, the next 2, then 1, and the fourth is 3
            // again.
            const int channel = rotation[(i - start) % 3];
            QCOMPARE(sent[i].channel, channel);
            QCOMPARE(sent[i].value, channel == 1 ? 191 : 64);  // 63.5 rounds to the even 64
        }
    }

    void sixteenBitStreamSendsCoarseAndFinePairs()
    {
        PluginFolder folder({"recording"});
        Tmainform form;
        form.show();
        form.use16bitcheckbox->setChecked(true);
        form.player.SetTime(25200000);
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        // Twelve messages are two full turns through three coarse-and-fine pairs.
        QTRY_VERIFY_WITH_TIMEOUT(SentValues(folder.Record()).size() >= 12, 5000);
        const std::vector<Sent> sent = SentValues(folder.Record());
        // 63.5 splits into coarse 63 and fine 128, as 63 * 256 + 128 = 16256 = 63.5 * 256; 191.0
        // has fine byte 0.
        const std::map<int, qint64> expected = {{1, 191}, {2, 0}, {3, 63}, {4, 128}, {5, 63}, {6, 128}};
        size_t start = 0;
        while (start < sent.size() && sent[start].channel != 5) ++start;
        // As in the 8-bit case, the first coarse channel 5 must appear within one turn, here six
        // messages.
        QVERIFY(start < 6);
        const int pairs[3] = {5, 3, 1};  // channel 3, 2, 1 as coarse channels 5, 3, 1
        // i + 1 < size leaves out a trailing coarse message whose fine partner has not been read
        // yet.
        for (size_t i = start; i + 1 < sent.size(); i += 2) {
            // Each pair takes two messages, so (i - start) / 2 steps through 5, 3, 1; e.g.
            // messages start+2 and start+3 must be channels 3 and 4.
            const int coarse = pairs[((i - start) / 2) % 3];
            QCOMPARE(sent[i].channel, coarse);
            QCOMPARE(sent[i + 1].channel, coarse + 1);
            QCOMPARE(sent[i].value, expected.at(coarse));
            QCOMPARE(sent[i + 1].value, expected.at(coarse + 1));
        }
    }

    void firstSlotIsTheTwentyFifthTick()
    {
        // Counting from a fresh window: ticks 1..24 send nothing, tick 25 sends channel 3.
        PluginFolder folder({"nostart"});
        Tmainform form;
        // With the timer off, only the hand calls below tick, so the number of ticks is exact.
        form.timer1->SetEnabled(false);
        form.show();
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        QCOMPARE(form.player.Clock().sendcounter, 0);  // no tick yet
        // Drops what the connection itself recorded, so only what the ticks send is left.
        folder.ClearRecord();
        for (int tick = 1; tick <= 24; ++tick) form.timer1Timer(nullptr);
        QVERIFY(SentValues(folder.Record()).empty());
        form.timer1Timer(nullptr);
        QStringList record = folder.Record();
        QCOMPARE(record.size(), 1);
        // The line is checked as raw text, with the plug-in's name in front of the message.
        QVERIFY2(record[0].startsWith(QStringLiteral("nostart: DLLSendMessage 14 vt=3 ch=3 ")), qPrintable(record[0]));
    }

    void nothingArrivesAfterDisconnectOrClose()
    {
        PluginFolder folder({"recording"});
        Tmainform form;
        form.show();
        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SentValues(folder.Record()).size() >= 3, 5000);
        QTest::mouseClick(form.interface_discon_btn, Qt::LeftButton);
        // DLLDestroy is the last line right after the click, so disconnecting tears the plug-in
        // down at once.
        const int lines = folder.Record().size();
        QCOMPARE(folder.Record().last(), QStringLiteral("DLLDestroy"));
        // 300 ms leaves room for many timer ticks; none of them may add a line.
        QTest::qWait(300);
        QCOMPARE(folder.Record().size(), lines);

        QTest::mouseClick(form.interface_con_btn, Qt::LeftButton);
        // Six is three more than before the disconnect, so the new connection sends again.
        QTRY_VERIFY_WITH_TIMEOUT(SentValues(folder.Record()).size() >= 6, 5000);
        form.close();
        // Closing the window also ends with DLLDestroy.
        QCOMPARE(folder.Record().last(), QStringLiteral("DLLDestroy"));
        const int closed = folder.Record().size();
        QTest::qWait(300);  // ticks still queued run, and send nothing
        QCOMPARE(folder.Record().size(), closed);
    }

    void clockRunsWithTheSpeedBarAndWraps()
    {
        Tmainform form;
        form.timer1->SetEnabled(false);  // ticks driven by hand
        // The speed bar's value is both the factor shown in Label10 and the milliseconds each tick
        // adds.
        form.ScrollBar1->setValue(10000);
        QCOMPARE(form.Label10->text(), QStringLiteral("x10000"));
        form.ScrollBar1->setValue(10);
        QCOMPARE(form.Label10->text(), QStringLiteral("x10"));
        form.ScrollBar1->setValue(10000);
        // The clock has not been started, so a tick leaves it at 0.
        form.timer1Timer(nullptr);
        QCOMPARE(form.player.Time(), 0u);  // stopped
        QTest::mouseClick(form.PngBitBtn1, Qt::LeftButton);
        QTest::mouseClick(form.PngBitBtn1, Qt::LeftButton);  // twice changes nothing
        form.player.SetTime(86395000);
        // 86395000 + 10000 = 86405000 is past the day's 86400000 ms, and the clock lands on 0, not
        // on 5000.
        form.timer1Timer(nullptr);
        QCOMPARE(form.player.Time(), 0u);
        // From 0 the next tick adds 10000.
        form.timer1Timer(nullptr);
        QCOMPARE(form.player.Time(), 10000u);
        // PngBitBtn2 stops the clock, so the following tick changes nothing.
        QTest::mouseClick(form.PngBitBtn2, Qt::LeftButton);
        form.timer1Timer(nullptr);
        QCOMPARE(form.player.Time(), 10000u);
    }

    void realTimerAdvancesTheClock()
    {
        Tmainform form;
        form.show();
        QTest::mouseClick(form.PngBitBtn1, Qt::LeftButton);
        // Polls for up to 5 s, leaving room for a timer that ticks slower than its 1 ms.
        QTRY_VERIFY_WITH_TIMEOUT(form.player.Time() >= 100000u, 5000);  // 100 ticks at x1000
        // Each tick adds exactly 1000 ms, so no remainder appears.
        QCOMPARE(form.player.Time() % 1000u, 0u);
    }

    void timeBarSetsTheClockOnlyForUserActions()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Arrow click: one hour.
        form.ScrollBar2->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // The bar counts seconds and the clock milliseconds: 3600 on the bar is 3600000 ms.
        QCOMPARE(form.ScrollBar2->value(), 3600);
        QCOMPARE(form.player.Time(), 3600000u);
        form.ScrollBar2->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // A page step also moves one hour, from 3600000 to 7200000.
        QCOMPARE(form.player.Time(), 7200000u);
        // Keyboard on the focused bar.
        form.ScrollBar2->setFocus();
        // Focus arrives through the event loop, so the flag is polled.
        QTRY_VERIFY(form.timebarfocused);
        QTest::keyClick(form.ScrollBar2, Qt::Key_Right);
        QCOMPARE(form.ScrollBar2->value(), 10800);
        QCOMPARE(form.player.Time(), 10800000u);
        QTest::keyClick(form.ScrollBar2, Qt::Key_Left);
        QCOMPARE(form.player.Time(), 7200000u);
        QTest::keyClick(form.ScrollBar2, Qt::Key_Right);
        // A drag ends at the final position.
        form.ScrollBar2->setSliderDown(true);
        form.ScrollBar2->setSliderPosition(23400);
        form.ScrollBar2->setSliderDown(false);
        QCOMPARE(form.player.Time(), 23400000u);
        // While focused the display leaves the bar alone.
        form.player.SetTime(50000000);
        // 250 ms lets display refreshes run; the bar must stay at 23400 while it has focus.
        QTest::qWait(250);
        QCOMPARE(form.ScrollBar2->value(), 23400);
        QCOMPARE(form.player.Time(), 50000000u);
        // Focus elsewhere: the display moves the bar, which does not feed back.
        form.timeentry_name_edit->setFocus();
        QTRY_VERIFY(!form.timebarfocused);
        // 50000000 ms shows as 50000 on the bar.
        QTRY_COMPARE(form.ScrollBar2->value(), 50000);
        QCOMPARE(form.player.Time(), 50000000u);
    }

    void refreshShowsTimeColourAndValues_data()
    {
        QTest::addColumn<uint>("time");
        QTest::addColumn<bool>("sixteen");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        QTest::addColumn<QColor>("swatch");
        QTest::addColumn<int>("bar");
        QTest::newRow("midnight") << 0u << false << "DMX Ch1=0 Ch2=0 Ch3=0" << "..." << QColor(0, 0, 0) << 0;
        // The swatch shows 64 where the DMX line shows 63 for the value 63.5.
        QTest::newRow("07:00 8-bit") << 25200000u << false << "DMX Ch1=191 Ch2=63 Ch3=63" << "..."
                                     << QColor(191, 64, 64) << 25200;
        QTest::newRow("07:00 16-bit") << 25200000u << true << "DMX Ch1=191 Ch3=63 Ch5=63"
                                      << "DMX Ch2=0 Ch4=128 Ch6=128" << QColor(191, 64, 64) << 25200;
        // The bar shows 86399 for 86400000 ms, one below the 86400 seconds of the day.
        QTest::newRow("end of day") << 86400000u << false << "DMX Ch1=0 Ch2=0 Ch3=127" << "..."
                                    << QColor(0, 0, 127) << 86399;
    }

    void refreshShowsTimeColourAndValues()
    {
        QFETCH(uint, time);
        QFETCH(bool, sixteen);
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        QFETCH(QColor, swatch);
        QFETCH(int, bar);
        Tmainform form;
        form.timer1->SetEnabled(false);
        form.use16bitcheckbox->setChecked(sixteen);
        form.player.SetTime(time);
        // With the clock not started timer1Timer leaves the time as set; timer2Timer then
        // refreshes labels, swatch and bar.
        form.timer1Timer(nullptr);
        form.timer2Timer(nullptr);
        // Label12 must show the same text MSecToTimeText makes from the time.
        QCOMPARE(form.Label12->text(), QString::fromStdString(MSecToTimeText(int32_t(time))));
        QCOMPARE(form.Label7->text(), line1);
        QCOMPARE(form.Label17->text(), line2);
        QCOMPARE(form.Shape1->BrushColor(), swatch);
        QCOMPARE(form.ScrollBar2->value(), bar);
        QCOMPARE(form.player.Time(), time);  // the display's bar write does not feed back
        // Switching the box off brings back "..." at the next refresh.
        form.use16bitcheckbox->setChecked(false);
        form.timer2Timer(nullptr);
        QCOMPARE(form.Label17->text(), QStringLiteral("..."));
    }

    void previewStripShowsTheDay()
    {
        Tmainform form;
        form.timer1->SetEnabled(false);
        // One refresh paints the strip for the whole day from the schedule.
        form.timer2Timer(nullptr);
        const QImage strip = form.PaintBox1->Contents();
        QCOMPARE(strip.size(), QSize(297, 33));
        // Rows 0, 16 and 32 span the strip's height, so each sampled column has one colour from
        // top to bottom.
        for (int y : {0, 16, 32}) {
            QCOMPARE(QColor(strip.pixel(0, y)), QColor(0, 0, 0));      // 00:00, still at progress 0
            QCOMPARE(QColor(strip.pixel(1, y)), QColor(0, 0, 127));    // 00:04:50
            QCOMPARE(QColor(strip.pixel(148, y)), QColor(255, 255, 255));  // noon
        }
        // An empty schedule paints the whole strip black.
        form.player.SetEntries({});
        form.timer2Timer(nullptr);
        const QImage empty = form.PaintBox1->Contents();
        // Every 37th column across the 297 pixels is sampled.
        for (int x = 0; x < 297; x += 37) QCOMPARE(QColor(empty.pixel(x, 20)), QColor(0, 0, 0));
        // The box repaints its last copy when it is uncovered.
        QImage painted(form.PaintBox1->size(), QImage::Format_RGB32);
        // render makes the box paint itself as it does when uncovered, which draws its kept copy
        // of the strip.
        form.PaintBox1->render(&painted);
        QCOMPARE(QColor(painted.pixel(100, 10)), QColor(0, 0, 0));
    }
};

int main(int argc, char** argv)
{
    // Made before the test object, so every form the slots create gets the program's style and
    // font.
    TApplication app(argc, argv);
    ClockOutputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clockoutput_test.moc"
