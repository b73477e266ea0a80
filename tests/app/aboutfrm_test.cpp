// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: layout, banner, gradient, and how it closes and where it reappears.
#include "app/application.h"
#include "app/aboutfrm.h"
#include "app/glyphs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <set>

using lumivo::Taboutform;
using lumivo::TGradientPanel;

namespace {

// Shows the window modally, lets act() play the user once it is up, and returns the modal result.
// A window that does not close in time is closed with -1, so a fault fails instead of hanging.
int ExecWhile(Taboutform& form, const std::function<void()>& act)
{
    // A zero-delay single shot runs only once exec() below has started its modal loop, so act()
    // works on the shown window; the form as context drops the call if the form is gone first.
    QTimer::singleShot(0, &form, [&] {
        if (!QTest::qWaitForWindowActive(&form))
            qWarning("About window did not become active");
        act();
    });
    // The watchdog is local and is destroyed when exec() returns, so it can end only this showing
    // and no later one.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // done(-1) ends exec() with a result that no test expects, so a window left open fails its
    // comparison instead of blocking the run.
    QObject::connect(&watchdog, &QTimer::timeout, &form, [&] { form.done(-1); });
    watchdog.start(5000);
    return form.exec();
}

// Read at the moment of the call, inside act(), while the modal window holds the focus.
QWidget* Focused()
{
    return QApplication::focusWidget();
}

}  // namespace

// Each private slot is one test; a slot with the _data suffix supplies the rows for the slot of
// the same name.
class TAboutformTest : public QObject {
    Q_OBJECT
private slots:
    void windowFrame();
    void childrenPlaced_data();
    void childrenPlaced();
    void labelTexts();
    void versionShown();
    void labelsShowTheGradientThrough();
    void bannerDrawnAtItsOwnSize();
    void gradientRunsFromButtonFaceToHighlight();
    void gradientHasAHundredBands();
    void onlyOkTakesFocus();
    void closes_data();
    void closes();
    void escapeDoesNothing();
    void secondShowingKeepsPlaceAndContent();
};

// Minimum and maximum equal the size, so the window cannot be resized even though the maximize
// button hint is set.
void TAboutformTest::windowFrame()
{
    Taboutform form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Info..."));
    QCOMPARE(form.size(), QSize(340, 184));
    QCOMPARE(form.minimumSize(), QSize(340, 184));
    QCOMPARE(form.maximumSize(), QSize(340, 184));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.backgroundRole(), QPalette::Window);
    QVERIFY(form.autoFillBackground());
}

// Positions are in the form's coordinates; a width of 0 selects the label branch in
// childrenPlaced, which checks the size against the text instead.
void TAboutformTest::childrenPlaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("expected");  // an empty size: sized to the text
    QTest::newRow("Image1") << "Image1" << QRect(0, 0, 340, 65);
    QTest::newRow("JvGradient1") << "JvGradient1" << QRect(0, 65, 340, 119);
    QTest::newRow("Label1") << "Label1" << QRect(8, 72, 0, 0);
    QTest::newRow("Label2") << "Label2" << QRect(8, 88, 0, 0);
    QTest::newRow("Label4") << "Label4" << QRect(8, 112, 0, 0);
    QTest::newRow("Label5") << "Label5" << QRect(8, 128, 0, 0);
    QTest::newRow("Button1") << "Button1" << QRect(8, 152, 75, 25);
}

void TAboutformTest::childrenPlaced()
{
    QFETCH(QString, name);
    QFETCH(QRect, expected);
    Taboutform form;
    // Shown and exposed first, so positions and hint-based sizes are settled before they are read.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* child = form.findChild<QWidget*>(name);
    QVERIFY(child);
    QCOMPARE(child->parentWidget(), &form);
    QCOMPARE(child->pos(), expected.topLeft());
    if (expected.width() > 0) {
        QCOMPARE(child->size(), expected.size());
    } else {
        auto* label = qobject_cast<QLabel*>(child);
        QVERIFY(label);
        QCOMPARE(label->size(), label->sizeHint());
        // The label may be a few pixels wider than its single-line text because of its margins; up
        // to 4 are allowed.
        const QSize text = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        QVERIFY(label->width() >= text.width());
        QVERIFY(label->width() <= text.width() + 4);
        QVERIFY(QRect(0, 65, 340, 119).contains(label->geometry()));  // inside the gradient
    }
}

// Which Lumivo it is, on the title's line, inside the gradient, clear of the title.
void TAboutformTest::versionShown()
{
    // The expected text joins "Version " and the LUMIVO_VERSION macro by string-literal
    // concatenation.
    Taboutform form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.versionlabel->text(), QStringLiteral("Version " LUMIVO_VERSION));
    QVERIFY(form.versionlabel->isVisible());
    QCOMPARE(form.versionlabel->y(), form.Label1->y());
    // The same top as Label1 and a start right of Label1's last pixel column put the version on
    // the title's line without overlapping it.
    QVERIFY(form.versionlabel->x() > form.Label1->geometry().right());
    QVERIFY(QRect(0, 65, 340, 119).contains(form.versionlabel->geometry()));
    QCOMPARE(form.versionlabel->size(), form.versionlabel->sizeHint());
}

// No show() is needed here: texts and fonts are set when the form is built.
void TAboutformTest::labelTexts()
{
    Taboutform form;
    QCOMPARE(form.Label1->text(), QStringLiteral("Lumivo für Modelleisenbahnen"));
    QVERIFY(form.Label1->font().bold());
    // Only Label1 is bold; the three other labels use the plain font.
    for (QLabel* plain : {form.Label2, form.Label4, form.Label5})
        QVERIFY(!plain->font().bold());
    QVERIFY(form.Label2->text().startsWith(QStringLiteral("©")));
    QVERIFY(form.Label2->text().contains(QStringLiteral("Lumivo")));
    // Contact and web address of the project, under a domain that can never reach anyone.
    QVERIFY(form.Label4->text().contains(QLatin1Char('@')));
    QVERIFY(form.Label4->text().endsWith(QStringLiteral(".invalid")));
    QVERIFY(form.Label5->text().startsWith(QStringLiteral("https://")));
    QVERIFY(form.Label5->text().contains(QStringLiteral(".invalid")));
    QCOMPARE(form.Button1->text(), QStringLiteral("OK"));
}

void TAboutformTest::labelsShowTheGradientThrough()
{
    Taboutform form;
    // Strong end colours, so that a label's own background would stand out.
    QPalette strong = form.JvGradient1->palette();
    strong.setColor(QPalette::Window, QColor(200, 0, 0));
    strong.setColor(QPalette::Light, QColor(0, 0, 200));
    form.JvGradient1->setPalette(strong);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage window = form.grab().toImage();
    const QImage gradient = form.JvGradient1->grab().toImage();
    for (QLabel* label : {form.Label1, form.Label2, form.Label4, form.Label5}) {
        QVERIFY(!label->autoFillBackground());
        // The top right corner of a label lies above its last glyph.
        const QPoint corner = label->geometry().topRight();
        // The corner is in window coordinates; subtracting the gradient's position finds the same
        // spot in the gradient's own grab, e.g. Label1's top at y 72 becomes y 7 there.
        QCOMPARE(window.pixelColor(corner), gradient.pixelColor(corner - form.JvGradient1->pos()));
    }
}

// The banner is 341 by 62 pixels but Image1 is 340 by 65, so, drawn unscaled from the top left, it
// loses its last column and leaves three rows free.
void TAboutformTest::bannerDrawnAtItsOwnSize()
{
    Taboutform form;
    const QPixmap banner = lumivo::AboutBanner();
    QCOMPARE(banner.size(), QSize(341, 62));
    QCOMPARE(form.Image1->pixmap().size(), QSize(341, 62));
    // Unscaled contents and top-left alignment are what let the pixel comparison below use the
    // same coordinates in the shot and in the art.
    QVERIFY(!form.Image1->hasScaledContents());
    QCOMPARE(form.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    const QImage art = banner.toImage();
    // Pixel for pixel from the top-left corner: its last column is cut off.
    for (QPoint at : {QPoint(0, 0), QPoint(20, 20), QPoint(170, 31), QPoint(339, 10), QPoint(339, 61), QPoint(300, 50)})
        QCOMPARE(shot.pixelColor(at), art.pixelColor(at));
    // The 3 pixels below it show the window's background.
    const QColor face = form.palette().color(QPalette::Window);
    // Rows 62 to 64 lie between the banner's last row and the gradient, which starts at y 65.
    for (int y = 62; y < 65; ++y)
        for (int x : {0, 170, 339})
            QCOMPARE(shot.pixelColor(x, y), face);
}

// The grab is of JvGradient1 alone, so rows 0 and 118 are its first and last rows.
void TAboutformTest::gradientRunsFromButtonFaceToHighlight()
{
    Taboutform form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.JvGradient1->grab().toImage();
    QCOMPARE(shot.size(), QSize(340, 119));
    const QPalette pal = form.JvGradient1->palette();
    for (int x : {0, 200, 339}) {
        QCOMPARE(shot.pixelColor(x, 0), pal.color(QPalette::Window));
        QCOMPARE(shot.pixelColor(x, 118), pal.color(QPalette::Light));
    }
    // The gradient's Window colour matches the form's, so the gradient starts in the same colour
    // as the form's background.
    QCOMPARE(pal.color(QPalette::Window), form.palette().color(QPalette::Window));
}

void TAboutformTest::gradientHasAHundredBands()
{
    // Black to white, so every one of the 100 bands gets a colour of its own.
    TGradientPanel panel;
    // A bare panel with the gradient's size, 340 by 119, so its rows match those of the form's
    // gradient.
    panel.setGeometry(0, 0, 340, 119);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Light, Qt::white);
    panel.setPalette(pal);
    // BandCount is checked apart from the picture; the loop below proves 100 distinct colours in
    // the pixels themselves.
    QCOMPARE(panel.BandCount(), 100);
    const QImage shot = panel.grab().toImage();

    // run counts consecutive rows of one colour; previous starts at -1, below any channel value,
    // so row 0 opens the first run.
    std::set<QRgb> distinct;
    int run = 0;
    int previous = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const QColor c = shot.pixelColor(0, y);
        QCOMPARE(shot.pixelColor(339, y), c);  // each band spans the full width
        // Black to white passes only through greys, so red equals green in every row.
        QCOMPARE(c.red(), c.green());
        QVERIFY(c.red() >= previous);  // darker never follows lighter
        if (c.red() == previous) {
            ++run;
        } else {
            run = 1;
        }
        // Bands of one or two rows that fill 119 rows with 100 distinct colours means 19 bands of
        // two rows and 81 of one.
        QVERIFY2(run <= 2, "119 rows in 100 bands: one or two rows each");
        previous = c.red();
        distinct.insert(c.rgb());
    }
    QCOMPARE(distinct.size(), size_t(100));
    QCOMPARE(shot.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(0, 118), QColor(Qt::white));
}

// Button1 being the default button and the only child that takes focus is what lets the closes
// test send keys to the focused widget and reach OK.
void TAboutformTest::onlyOkTakesFocus()
{
    Taboutform form;
    QVERIFY(form.Button1->isDefault());
    QVERIFY(form.Button1->focusPolicy() & Qt::TabFocus);
    for (QWidget* child : form.findChildren<QWidget*>())
        if (child != form.Button1)
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
}

// The test expects result 1 from every way through OK and 2 from the title bar's close button.
void TAboutformTest::closes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("click on OK") << "click" << 1;
    QTest::newRow("Enter on the focused OK") << "enter" << 1;
    QTest::newRow("Return on the focused OK") << "return" << 1;
    QTest::newRow("space bar on the focused OK") << "space" << 1;
    QTest::newRow("title bar close button") << "close" << 2;
}

void TAboutformTest::closes()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    Taboutform form;
    QWidget* focusedwhenup = nullptr;
    const int got = ExecWhile(form, [&] {
        // Taken before any input, to prove the window opens with OK focused.
        focusedwhenup = Focused();
        // The key rows send to whatever has focus, so they reach OK only because it holds the
        // focus; the close row goes through the window handle as the title bar button would.
        if (how == "click")
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(Focused(), Qt::Key_Enter);
        else if (how == "return")
            QTest::keyClick(Focused(), Qt::Key_Return);
        else if (how == "space")
            QTest::keyClick(Focused(), Qt::Key_Space);
        else
            form.windowHandle()->close();
    });
    QCOMPARE(focusedwhenup, form.Button1);
    QCOMPARE(got, result);
    // result() is read after exec() returned, showing that the form keeps the value it ended with.
    QCOMPARE(form.result(), result);
    QVERIFY(!form.isVisible());
}

void TAboutformTest::escapeDoesNothing()
{
    Taboutform form;
    bool stillopen = false;
    const int got = ExecWhile(form, [&] {
        // Escape goes both to the focused widget and to the form itself, and pending events then
        // run, so a close reacting to either would already have hidden the window.
        QTest::keyClick(Focused(), Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        QCoreApplication::processEvents();
        stillopen = form.isVisible();
        // Closing through OK ends this showing with 1 instead of waiting for the watchdog's -1.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    QVERIFY(stillopen);
    QCOMPARE(got, 1);
}

void TAboutformTest::secondShowingKeepsPlaceAndContent()
{
    // A small owner at 10,10 has a centre away from the screen's, so the check below tells
    // centring on the owner from centring on the screen.
    QWidget owner;
    owner.setGeometry(10, 10, 200, 100);
    owner.show();
    Taboutform form(&owner);

    QPoint first;
    const QPoint moved(123, 77);
    QCOMPARE(ExecWhile(form,
                       [&] {
                           first = form.frameGeometry().center();
                           // The move and processEvents run before the close, so the window has
                           // its new place when this showing ends.
                           form.move(moved);
                           QCoreApplication::processEvents();
                           form.windowHandle()->close();
                       }),
             2);
    // Centred on the screen, not on the owner.
    const QPoint centre = form.screen()->availableGeometry().center();
    // Up to 2 pixels of distance are allowed for rounding of the centre.
    QVERIFY2((first - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre %1,%2").arg(first.x()).arg(first.y())));

    QPoint second;
    QString title;
    QCOMPARE(ExecWhile(form,
                       [&] {
                           second = form.pos();
                           title = form.Label1->text();
                           QTest::mouseClick(form.Button1, Qt::LeftButton);
                       }),
             1);
    // The second showing opens where the first one was moved to rather than being centred again.
    QCOMPARE(second, moved);
    QCOMPARE(title, QStringLiteral("Lumivo für Modelleisenbahnen"));
}

int main(int argc, char** argv)
{
    // Must exist before any widget is made; qExec then runs every private slot in the order of
    // declaration.
    lumivo::TApplication app(argc, argv);  // the program's own style and font
    TAboutformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "aboutfrm_test.moc"
