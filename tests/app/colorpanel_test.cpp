// SPDX-License-Identifier: GPL-3.0-or-later
// The colour chooser of the schedule editor: raw values, marks, clicks, keys and the colour dialog.
#include "app/application.h"
#include "app/colorpanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>

using lumivo::TColorPanel;

// Registers std::optional<QColor> with Qt's meta-type system so that QTest::addColumn and QFETCH
// can carry it as a data column, as customColor_data does for the dialog's answer.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// Stands in for the user at the colour dialog.
class TScriptedPanel : public TColorPanel {
public:
    // The colour the scripted dialog hands back; an empty optional plays a cancelled dialog, as
    // the "cancelled" rows of customColor_data use it.
    std::optional<QColor> answer;
    // The colour the panel offered as the dialog's starting point, checked by
    // customColorStartsFromSelection.
    std::optional<QColor> askedwith;
    // Counts how often the dialog was requested; clickingSelects expects 0, so a click on a cell
    // or on "Automatisch" must never open it.
    int asked = 0;

protected:
    // Replaces the real colour dialog, so no modal window opens during the tests; each call is
    // recorded and the scripted answer returned unchanged.
    std::optional<QColor> PickCustomColor(QColor initial) override
    {
        ++asked;
        askedwith = initial;
        return answer;
    }
};

// The choice marked now: "Automatisch", a cell "cell N", "Keine Farbe", or "" for none.
QString Marked(const TColorPanel& panel)
{
    // Every checked choice is collected, not just the first, so two marks at once show up as e.g.
    // "Automatisch,cell 5"; clickingSelects counts the commas to prove a single mark. The order is
    // Automatisch, Keine Farbe, then the cells by index.
    QStringList marked;
    if (panel.AutoButton()->isChecked())
        marked << QStringLiteral("Automatisch");
    if (panel.NoColorButton()->isChecked())
        marked << QStringLiteral("Keine Farbe");
    for (int i = 0; i < TColorPanel::CellCount; ++i)
        if (panel.ColorCell(i)->isChecked())
            marked << QStringLiteral("cell %1").arg(i);
    return marked.join(QLatin1Char(','));
}

// Packs a colour the way the panel stores it, red in the lowest byte and the top byte zero:
// Raw(255, 0, 0) is 0x000000FF, Raw(0, 0, 255) is 0x00FF0000, and Raw(0x12, 0x34, 0x56) is
// 0x00563412.
uint32_t Raw(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

}  // namespace

// QTest runs the private slots in declaration order; each slot ending in _data fills a table that
// the slot of the same name without the suffix runs once per row.
class TColorPanelTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnAutomatisch();
    void otherColorsShowsTheChosenColourAtOnce_data();
    void otherColorsShowsTheChosenColourAtOnce();
    void fixedSizeAndFlatFrame();
    void everyChoiceFitsInside();
    void paletteIsTheOfficeForty();
    void setSelectedColorMarks_data();
    void setSelectedColorMarks();
    void clickingSelects_data();
    void clickingSelects();
    void clickOnMarkedChoiceEmitsNothing();
    void customColor_data();
    void customColor();
    void customColorStartsFromSelection();
    void realColorDialogIsSolidAndTakesTheChoice();
    void extraButtonsHaveTheirCaptionAsHint();
    void keineFarbeExistsButIsHidden();
    void keyboardMovesAndPicks();
    void takesFocusInTabOrder();
};

void TColorPanelTest::startsOnAutomatisch()
{
    TColorPanel panel;
    // clDefault 0x20000000 and clNone 0x1FFFFFFF both carry a non-zero top byte, so neither can
    // equal a value Raw builds, whose top byte is always zero.
    QCOMPARE(panel.SelectedColor(), 0x20000000u);
    QCOMPARE(TColorPanel::clDefault, 0x20000000u);
    QCOMPARE(TColorPanel::clNone, 0x1FFFFFFFu);
    QCOMPARE(Marked(panel), QStringLiteral("Automatisch"));
}

void TColorPanelTest::fixedSizeAndFlatFrame()
{
    TColorPanel panel;
    panel.show();
    // Size, minimum and maximum are all 152 x 162, so no layout can stretch or shrink the panel.
    QCOMPARE(panel.size(), QSize(152, 162));
    QCOMPARE(panel.minimumSize(), QSize(152, 162));
    QCOMPARE(panel.maximumSize(), QSize(152, 162));
    QCOMPARE(panel.frameShadow(), QFrame::Plain);
    QCOMPARE(panel.frameWidth(), 1);
}

void TColorPanelTest::everyChoiceFitsInside()
{
    TColorPanel panel;
    panel.show();
    const QRect inside = panel.contentsRect();
    // The hidden "Keine Farbe" button is left out, so only the visible choices are checked for
    // fitting inside the frame and not overlapping.
    QList<QAbstractButton*> shown{panel.AutoButton(), panel.OtherColorsButton()};
    for (int i = 0; i < TColorPanel::CellCount; ++i)
        shown << panel.ColorCell(i);
    for (QAbstractButton* b : shown) {
        QVERIFY2(inside.contains(b->geometry()), qPrintable(b->text()));
        for (QAbstractButton* other : shown)
            if (other != b)
                QVERIFY2(!b->geometry().intersects(other->geometry()), qPrintable(b->text() + " / " + other->text()));
    }
    // The captions must be readable in full at the window font.
    for (QAbstractButton* b : {panel.AutoButton(), panel.OtherColorsButton()}) {
        // A caption needs room for its full text plus 18 pixels on each side, and a height at
        // least 4 pixels above the font's line height; both depend on the font TApplication sets
        // in main.
        const int textwidth = b->fontMetrics().horizontalAdvance(b->text());
        QVERIFY2(textwidth + 2 * 18 <= b->width(), qPrintable(b->text()));
        QVERIFY(b->fontMetrics().height() + 4 <= b->height());
    }
    // The grid is 8 columns by 5 rows, read row by row.
    QCOMPARE(panel.ColorCell(1)->y(), panel.ColorCell(0)->y());
    // Cell 1 sits right of cell 0 in the same row, while cell 8 starts a new row under cell 0,
    // which pins the width at 8 columns; with 40 cells that gives 5 rows.
    QVERIFY(panel.ColorCell(1)->x() > panel.ColorCell(0)->x());
    QCOMPARE(panel.ColorCell(8)->x(), panel.ColorCell(0)->x());
    QVERIFY(panel.ColorCell(8)->y() > panel.ColorCell(0)->y());
    // "Automatisch" must end above the first row and "Weitere Farben..." start below the last
    // cell, 39.
    QVERIFY(panel.AutoButton()->geometry().bottom() < panel.ColorCell(0)->y());
    QVERIFY(panel.OtherColorsButton()->y() > panel.ColorCell(39)->geometry().bottom());
}

void TColorPanelTest::paletteIsTheOfficeForty()
{
    // A few landmarks of the classic palette, in raw (red lowest) form.
    QCOMPARE(TColorPanel::PaletteColor(0), Raw(0, 0, 0));          // black, top left
    QCOMPARE(TColorPanel::PaletteColor(1), Raw(0x99, 0x33, 0x00)); // brown
    QCOMPARE(TColorPanel::PaletteColor(13), Raw(0, 0, 255));       // blue
    QCOMPARE(TColorPanel::PaletteColor(16), Raw(255, 0, 0));       // red starts the third row
    QCOMPARE(TColorPanel::PaletteColor(26), Raw(255, 255, 0));     // yellow
    QCOMPARE(TColorPanel::PaletteColor(39), Raw(255, 255, 255));   // white, bottom right
    std::set<uint32_t> distinct;
    for (int i = 0; i < TColorPanel::CellCount; ++i) {
        // Every palette entry has a zero top byte, so none can collide with clDefault or clNone.
        QCOMPARE(TColorPanel::PaletteColor(i) >> 24, 0u);
        distinct.insert(TColorPanel::PaletteColor(i));
        QVERIFY(!TColorPanel::PaletteColorName(i).isEmpty());
    }
    // All 40 entries must differ, or SetSelectedColor could not name a single cell for a value.
    QCOMPARE(distinct.size(), size_t(40));
}

void TColorPanelTest::setSelectedColorMarks_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("marked");
    QTest::newRow("white marks the last cell") << quint32(0x00FFFFFF) << QStringLiteral("cell 39");
    QTest::newRow("black marks the first cell") << quint32(0x00000000) << QStringLiteral("cell 0");
    QTest::newRow("red is stored with red lowest") << Raw(255, 0, 0) << QStringLiteral("cell 16");
    QTest::newRow("blue is stored with blue highest") << Raw(0, 0, 255) << QStringLiteral("cell 13");
    QTest::newRow("Automatisch") << quint32(0x20000000) << QStringLiteral("Automatisch");
    QTest::newRow("Keine Farbe marks the hidden choice") << quint32(0x1FFFFFFF) << QStringLiteral("Keine Farbe");
    // A colour off the palette is kept but marks nothing, so Marked returns the empty string.
    QTest::newRow("night blue of the schedule is no preset") << Raw(0, 0, 127) << QString();
    // A value with a foreign top byte is stored unchanged; SelectedColor returns it bit for bit.
    QTest::newRow("foreign top byte stays raw") << quint32(0x12345678) << QString();
    // The full 32 bits are compared, so 0x01FFFFFF does not match white's 0x00FFFFFF.
    QTest::newRow("white with a top byte is not the white cell") << quint32(0x01FFFFFF) << QString();
}

void TColorPanelTest::setSelectedColorMarks()
{
    QFETCH(quint32, value);
    QFETCH(QString, marked);
    TColorPanel panel;
    QSignalSpy changes(&panel, &TColorPanel::SelectionChanged);
    // Start from a marked cell so that "marks nothing" has something to clear.
    panel.SetSelectedColor(TColorPanel::PaletteColor(5));
    QCOMPARE(Marked(panel), QStringLiteral("cell 5"));
    panel.SetSelectedColor(value);
    QCOMPARE(panel.SelectedColor(), value);
    QCOMPARE(Marked(panel), marked);
    // Setting the value from code emits no SelectionChanged, whatever the row.
    QCOMPARE(changes.count(), 0);  // only the user's choices are announced
}

void TColorPanelTest::clickingSelects_data()
{
    QTest::addColumn<int>("cell");  // -1 for "Automatisch"
    QTest::addColumn<quint32>("expected");
    QTest::newRow("black cell") << 0 << quint32(0);
    QTest::newRow("orange cell") << 9 << Raw(0xFF, 0x66, 0x00);
    QTest::newRow("sky blue cell") << 29 << Raw(0x00, 0xCC, 0xFF);
    QTest::newRow("white cell") << 39 << quint32(0xFFFFFF);
    QTest::newRow("Automatisch") << -1 << quint32(0x20000000);
}

void TColorPanelTest::clickingSelects()
{
    QFETCH(int, cell);
    QFETCH(quint32, expected);
    TScriptedPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Raw(1, 2, 3) matches no choice, so every row's click is a real change and must emit exactly
    // once.
    panel.SetSelectedColor(Raw(1, 2, 3));  // a value no choice has
    QSignalSpy changes(&panel, &TColorPanel::SelectionChanged);
    QAbstractButton* target = cell < 0 ? panel.AutoButton() : panel.ColorCell(cell);
    // Clicks the button's own centre, so the press lands on the target and not on a neighbour.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    QCOMPARE(panel.SelectedColor(), expected);
    QVERIFY(target->isChecked());
    // No comma in Marked means at most one choice is checked after the click.
    QCOMPARE(Marked(panel).count(QLatin1Char(',')), 0);
    QCOMPARE(changes.count(), 1);
    // The signal's first argument carries the new raw value, the same as SelectedColor.
    QCOMPARE(changes.at(0).at(0).value<quint32>(), expected);
    QCOMPARE(panel.asked, 0);
}

// The panel starts on clDefault, so this click hits the choice already marked.
void TColorPanelTest::clickOnMarkedChoiceEmitsNothing()
{
    TColorPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy changes(&panel, &TColorPanel::SelectionChanged);
    QTest::mouseClick(panel.AutoButton(), Qt::LeftButton);
    QCOMPARE(panel.SelectedColor(), TColorPanel::clDefault);
    // The click neither toggles the button off nor announces a change.
    QVERIFY(panel.AutoButton()->isChecked());  // a second click does not unmark it
    QCOMPARE(changes.count(), 0);
}

void TColorPanelTest::customColor_data()
{
    QTest::addColumn<quint32>("before");
    QTest::addColumn<std::optional<QColor>>("answer");
    QTest::addColumn<quint32>("after");
    QTest::addColumn<QString>("marked");
    QTest::newRow("accepted colour, highest byte 0")
        << quint32(0x20000000) << std::optional<QColor>(QColor(0x12, 0x34, 0x56)) << Raw(0x12, 0x34, 0x56)
        << QString();
    // The alpha of 40 is dropped: only red, green and blue reach the stored value Raw(10, 20, 30).
    QTest::newRow("accepted colour drops the alpha")
        << quint32(0x20000000) << std::optional<QColor>(QColor(10, 20, 30, 40)) << Raw(10, 20, 30) << QString();
    // A dialog answer equal to a palette colour, here red, marks that cell just as a click on it
    // would.
    QTest::newRow("accepted preset colour marks its cell")
        << quint32(0x20000000) << std::optional<QColor>(QColor(255, 0, 0)) << Raw(255, 0, 0)
        << QStringLiteral("cell 16");
    QTest::newRow("cancelled keeps Automatisch")
        << quint32(0x20000000) << std::optional<QColor>() << quint32(0x20000000) << QStringLiteral("Automatisch");
    // Cancelling keeps even a raw value with a foreign top byte unchanged.
    QTest::newRow("cancelled keeps a raw value")
        << quint32(0x12345678) << std::optional<QColor>() << quint32(0x12345678) << QString();
}

void TColorPanelTest::customColor()
{
    QFETCH(quint32, before);
    QFETCH(std::optional<QColor>, answer);
    QFETCH(quint32, after);
    QFETCH(QString, marked);
    TScriptedPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.SetSelectedColor(before);
    panel.answer = answer;
    QSignalSpy changes(&panel, &TColorPanel::SelectionChanged);
    QTest::mouseClick(panel.OtherColorsButton(), Qt::LeftButton);
    QCOMPARE(panel.asked, 1);
    QCOMPARE(panel.SelectedColor(), after);
    QCOMPARE(Marked(panel), marked);
    // SelectionChanged fires only when the value changed; the cancelled rows leave before equal to
    // after and expect none.
    QCOMPARE(changes.count(), before == after ? 0 : 1);
    // Whatever the dialog answered, the "Weitere Farben..." button is not left checked afterwards.
    QVERIFY(!panel.OtherColorsButton()->isChecked());
}

void TColorPanelTest::otherColorsShowsTheChosenColourAtOnce_data()
{
    QTest::addColumn<quint32>("color");
    QTest::addColumn<bool>("shown");
    // Colours matching no cell expect a swatch on the button; a palette colour, as in the last
    // row, expects none.
    QTest::newRow("own colour") << Raw(0x12, 0x9A, 0x56) << true;
    QTest::newRow("another own colour") << Raw(0xF0, 0x10, 0x80) << true;
    QTest::newRow("a cell's colour") << TColorPanel::PaletteColor(5) << false;
}

// A colour picked under "Weitere Farben..." matches no cell: the button shows it as its swatch
// and is marked, before anything is saved; a cell or "Automatisch" takes both away again.
void TColorPanelTest::otherColorsShowsTheChosenColourAtOnce()
{
    QFETCH(quint32, color);
    QFETCH(bool, shown);
    TScriptedPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // ColorFromRaw turns the packed value into the QColor the scripted dialog returns.
    panel.answer = lumivo::ColorFromRaw(color);
    QTest::mouseClick(panel.OtherColorsButton(), Qt::LeftButton);
    QCOMPARE(panel.SelectedColor(), color);
    auto* other = static_cast<lumivo::TColorPanelButton*>(panel.OtherColorsButton());
    // Swatch() holds a value only when the chosen colour matched no cell.
    QCOMPARE(other->Swatch().has_value(), shown);
    // What the user sees: the swatch's middle on the button in that very colour.
    const QImage image = other->grab().toImage();
    // Samples one pixel of the rendered button to check what is drawn, not just the stored state.
    const QColor middle = image.pixelColor(11, image.height() / 2);
    QCOMPARE(middle == lumivo::ColorFromRaw(color), shown);
    // Any other choice takes the swatch away.
    QTest::mouseClick(panel.AutoButton(), Qt::LeftButton);
    // Choosing "Automatisch" clears the swatch again.
    QVERIFY(!other->Swatch().has_value());
}

void TColorPanelTest::customColorStartsFromSelection()
{
    TScriptedPanel panel;
    panel.show();
    panel.SetSelectedColor(Raw(0x11, 0x22, 0x33));
    QTest::mouseClick(panel.OtherColorsButton(), Qt::LeftButton);
    // The current selection is what the dialog receives as its start: Raw(0x11, 0x22, 0x33)
    // arrives as QColor(0x11, 0x22, 0x33), confirming the byte order.
    QCOMPARE(panel.askedwith, std::optional<QColor>(QColor(0x11, 0x22, 0x33)));
}

void TColorPanelTest::realColorDialogIsSolidAndTakesTheChoice()
{
    TColorPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.SetSelectedColor(Raw(0x40, 0x80, 0xC0));
    bool seen = false;
    bool alpha = true;
    QColor offered;
    // The user answers the dialog once it is up.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // The dialog may not be active yet when the timer fires; the lambda then polls again
            // every 20 ms until it is.
            QTimer::singleShot(20, answer);
            return;
        }
        seen = true;
        alpha = dialog->testOption(QColorDialog::ShowAlphaChannel);
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
        dialog->accept();
    };
    // Queued before the click so that it fires once the dialog's event loop is running.
    QTimer::singleShot(0, answer);
    QTest::mouseClick(panel.OtherColorsButton(), Qt::LeftButton);
    QVERIFY(seen);
    // The real dialog must offer no alpha channel, matching the stored value, which has no room
    // for one.
    QVERIFY(!alpha);
    QCOMPARE(offered, QColor(0x40, 0x80, 0xC0));
    QCOMPARE(panel.SelectedColor(), Raw(0xAB, 0xCD, 0xEF));
    // 0xABCDEF matches no palette entry, so no choice is marked.
    QCOMPARE(Marked(panel), QString());
}

void TColorPanelTest::extraButtonsHaveTheirCaptionAsHint()
{
    TColorPanel panel;
    QCOMPARE(panel.AutoButton()->text(), QStringLiteral("Automatisch"));
    QCOMPARE(panel.OtherColorsButton()->text(), QStringLiteral("Weitere Farben..."));
    QCOMPARE(panel.NoColorButton()->text(), QStringLiteral("Keine Farbe"));
    // Each extra button's tooltip repeats its caption word for word.
    for (QAbstractButton* b : {panel.AutoButton(), panel.OtherColorsButton(), panel.NoColorButton()})
        QCOMPARE(b->toolTip(), b->text());
}

void TColorPanelTest::keineFarbeExistsButIsHidden()
{
    TColorPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.AutoButton()->isVisible());
    QVERIFY(panel.OtherColorsButton()->isVisible());
    QVERIFY(!panel.NoColorButton()->isVisible());
    // The button exists but stays hidden after show(), so Marked can still report it when clNone
    // is set from code.
    QVERIFY(panel.NoColorButton()->isHidden());
    // Nothing the user can reach produces the no-colour value.
    for (int i = 0; i < TColorPanel::CellCount; ++i)
        QVERIFY(TColorPanel::PaletteColor(i) != TColorPanel::clNone);
}

void TColorPanelTest::keyboardMovesAndPicks()
{
    TScriptedPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    panel.setFocus(Qt::TabFocusReason);
    QVERIFY(panel.hasFocus());
    // Keyboard navigation starts on the marked choice, here "Automatisch".
    QCOMPARE(panel.KeyboardCurrent(), panel.AutoButton());  // starts on the marked choice

    // Down from "Automatisch" goes to cell 0, Right to cell 1, Down one row to cell 1 + 8 = 9.
    QTest::keyClick(&panel, Qt::Key_Down);   // first cell
    QTest::keyClick(&panel, Qt::Key_Right);  // second cell
    QTest::keyClick(&panel, Qt::Key_Down);   // second row, second column
    QCOMPARE(panel.KeyboardCurrent(), panel.ColorCell(9));
    QCOMPARE(panel.SelectedColor(), TColorPanel::clDefault);  // moving alone picks nothing
    // Space selects the keyboard current choice; moving alone did not.
    QTest::keyClick(&panel, Qt::Key_Space);
    QCOMPARE(panel.SelectedColor(), TColorPanel::PaletteColor(9));
    QVERIFY(panel.ColorCell(9)->isChecked());

    // From cell 9, three Downs reach cells 17, 25 and 33; the fourth leaves the last row for
    // "Weitere Farben...".
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&panel, Qt::Key_Down);  // past the last row onto "Weitere Farben..."
    QCOMPARE(panel.KeyboardCurrent(), panel.OtherColorsButton());
    panel.answer = QColor(1, 2, 3);
    // Return on "Weitere Farben..." opens the dialog as a click would; the scripted answer Raw(1,
    // 2, 3) is taken.
    QTest::keyClick(&panel, Qt::Key_Return);
    QCOMPARE(panel.asked, 1);
    QCOMPARE(panel.SelectedColor(), Raw(1, 2, 3));

    QTest::keyClick(&panel, Qt::Key_Home);
    QCOMPARE(panel.KeyboardCurrent(), panel.AutoButton());
    // Up on the top choice stays put rather than wrapping around.
    QTest::keyClick(&panel, Qt::Key_Up);  // nothing above "Automatisch"
    QCOMPARE(panel.KeyboardCurrent(), panel.AutoButton());
    // Key_Enter works like Key_Return and picks "Automatisch" again.
    QTest::keyClick(&panel, Qt::Key_Enter);
    QCOMPARE(panel.SelectedColor(), TColorPanel::clDefault);
}

void TColorPanelTest::takesFocusInTabOrder()
{
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("davor"), &window);
    auto* panel = new TColorPanel(&window);
    panel->move(0, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The panel itself takes focus by Tab, so keyboard users can reach its choices.
    QVERIFY(panel->focusPolicy() & Qt::TabFocus);
    before->setFocus();
    // Tab from the button in front moves the focus onto the panel.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(panel->hasFocus());
    // The choices themselves never take the focus away from the panel.
    QTest::mouseClick(panel->ColorCell(3), Qt::LeftButton);
    QCOMPARE(panel->SelectedColor(), TColorPanel::PaletteColor(3));
    // After the click the focus is still on the panel, not on the cell.
    QVERIFY(panel->hasFocus());
}

int main(int argc, char** argv)
{
    // The size and caption checks above measure with the font this application sets, so the tests
    // run under TApplication rather than a plain QApplication.
    lumivo::TApplication app(argc, argv);  // the program's own style and font
    TColorPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "colorpanel_test.moc"
