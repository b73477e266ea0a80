// SPDX-License-Identifier: GPL-3.0-or-later
// The window while a layout clock is followed: the bars and Start/Stop give way, the status
// line and the speed label show the source, and all comes back with the own clock.
#include "app/clockdialog.h"
#include "app/mainfrm.h"
#include "app/schedulefilemenu.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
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

    void dialogSetsTheDocumentsClockAndATypedRate()
    {
        Tmainform form;
        form.show();
        QVERIFY(form.schedulefile->ClockAction() != nullptr);
        QCOMPARE(form.schedulefile->ClockAction()->text(), QStringLiteral("Modelluhr..."));
        TClockDialog dialog(form.player, &form);
        QCOMPARE(dialog.source->text(), QStringLiteral("intern"));
        // Faults keep the dialog open with the reason and change nothing.
        struct Row {
            const char* source;
            const char* rate;
            const char* error;
        };
        const Row bad[] = {{"jmri:/x", "", "Modelluhr „jmri:/x“: erwartet wird intern"},
                           {"intern", "0", "Rate: „0“ ist keine Zahl über 0 bis 10000."},
                           {"intern", "vier", "Rate: „vier“ ist keine Zahl über 0 bis 10000."},
                           {"intern", "10001", "Rate: „10001“ ist keine Zahl über 0 bis 10000."}};
        for (const Row& row : bad) {
            dialog.source->setText(QString::fromUtf8(row.source));
            dialog.rate->setText(QString::fromUtf8(row.rate));
            QVERIFY(!dialog.Apply());
            QVERIFY2(dialog.error->text().startsWith(QString::fromUtf8(row.error)), qPrintable(dialog.error->text()));
            QVERIFY(!form.player.OwnRate());
            QVERIFY(!form.player.DocumentClock());
        }
        // A typed rate below the bar's range: the own clock runs at 1:4, the bar and its label say so.
        dialog.source->setText(QStringLiteral("intern"));
        dialog.rate->setText(QStringLiteral("1:4"));
        QVERIFY(dialog.Apply());
        QCOMPARE(form.player.OwnRate(), 4.0);
        QVERIFY(!form.player.DocumentClock());  // intern for a file without the key: left out
        QCOMPARE(form.Label10->text(), QStringLiteral("1:4"));
        QCOMPARE(form.ScrollBar1->value(), 10);
        QCOMPARE(form.player.Speed(), 1000);
        form.player.SetTime(0);
        form.player.Start();
        QTRY_VERIFY(form.player.Time() > 0);
        const uint32_t t0 = form.player.Time();
        const uint64_t k0 = form.player.Ticks();
        QTest::qWait(200);
        const uint64_t ticks = form.player.Ticks() - k0;
        QVERIFY(std::abs(static_cast<double>(form.player.Time() - t0) - 4.0 * ticks) <= 1.0);
        dialog.rate->setText(QStringLiteral("0,5"));
        QVERIFY(dialog.Apply());
        QCOMPARE(form.player.OwnRate(), 0.5);
        QCOMPARE(form.Label10->text(), QStringLiteral("1:0,5"));
        // The bar ends a typed rate.
        form.ScrollBar1->setValue(500);
        QVERIFY(!form.player.OwnRate());
        QCOMPARE(form.Label10->text(), QStringLiteral("x500"));
        QCOMPARE(form.player.Speed(), 500);
        // A source goes into the document, in its plain form.
        dialog.source->setText(QStringLiteral(" rocrail://anlage:8051/ "));
        dialog.rate->clear();
        QVERIFY(dialog.Apply());
        QCOMPARE(form.player.DocumentClock(), std::optional<std::string>("rocrail://anlage"));
        QVERIFY(form.player.Modified());
    }
};

QTEST_MAIN(ClockWindowTest)
#include "clockwindow_test.moc"
