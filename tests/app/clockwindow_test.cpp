// SPDX-License-Identifier: GPL-3.0-or-later
// The window while a layout clock is followed: the bars and Start/Stop give way, the status
// line and the speed label show the source, and all comes back with the own clock.
#include "app/mainfrm.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace lumivo;

class ClockWindowTest : public QObject {
    Q_OBJECT

private slots:
    void followedClockShowsTheSource()
    {
        Tmainform form;
        form.show();
        QVERIFY(!form.clocklabel->isVisible());
        form.player.FollowClockSource("JMRI 127.0.0.1");
        form.player.FollowClock({8 * 3600000u, 4.0, true});
        for (QWidget* w : std::initializer_list<QWidget*>{form.ScrollBar1, form.ScrollBar2, form.PngBitBtn1, form.PngBitBtn2})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(form.clocklabel->isVisible());
        QCOMPARE(form.clocklabel->text(), QStringLiteral("Modelluhr: JMRI 127.0.0.1 – läuft, 1:4"));
        QCOMPARE(form.Label10->text(), QStringLiteral("1:4"));
        QCOMPARE(form.ScrollBar1->value(), 10);  // the rate within the bar's range
        QCOMPARE(form.player.Speed(), 1000);     // the own speed is kept
        QVERIFY(!form.player.Modified());
        // The time bar and the clock follow the source's time.
        QTRY_VERIFY(form.player.Time() > 8 * 3600000u);
        QTRY_VERIFY(form.ScrollBar2->value() >= 8 * 3600);
        QTRY_VERIFY(form.Label12->text().startsWith(QStringLiteral("8h 00min")));
        // Start and Stop cannot be pressed, and clicked anyway they change nothing.
        form.PngBitBtn2->click();
        QVERIFY(form.player.Running());

        form.player.ClockSourceLost();
        QCOMPARE(form.clocklabel->text(), QStringLiteral("Modelluhr: JMRI 127.0.0.1 – getrennt, läuft weiter mit 1:4"));
        form.player.FollowClock({9 * 3600000u, 0.5, false});
        QCOMPARE(form.clocklabel->text(), QStringLiteral("Modelluhr: JMRI 127.0.0.1 – steht"));
        QCOMPARE(form.Label10->text(), QStringLiteral("1:0,5"));

        form.player.FollowOwnClock();
        for (QWidget* w : std::initializer_list<QWidget*>{form.ScrollBar1, form.ScrollBar2, form.PngBitBtn1, form.PngBitBtn2})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!form.clocklabel->isVisible());
        QCOMPARE(form.Label10->text(), QStringLiteral("x1000"));
        QCOMPARE(form.ScrollBar1->value(), 1000);
        QVERIFY(!form.player.Modified());
    }
};

QTEST_MAIN(ClockWindowTest)
#include "clockwindow_test.moc"
