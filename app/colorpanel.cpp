// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/colorpanel.h"

#include "support/functions.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace lumivo {

namespace {

// One entry of the preset table: the colour in written 0xRRGGBB order, which PaletteColor turns
// into the raw layout, and the caption its cell uses as tooltip and accessible name.
struct TPresetColor {
    uint32_t rgb;  // 0xRRGGBB, as colours are usually written
    const char* name;
};

// The classic 40-colour office palette, row by row.
constexpr std::array<TPresetColor, TColorPanel::CellCount> Presets{{
    {0x000000, "Schwarz"},      {0x993300, "Braun"},          {0x333300, "Olivgrün"},    {0x003300, "Dunkelgrün"},
    {0x003366, "Dunkelblaugrün"}, {0x000080, "Dunkelblau"},   {0x333399, "Indigo"},      {0x333333, "Grau 80 %"},
    {0x800000, "Dunkelrot"},    {0xFF6600, "Orange"},         {0x808000, "Dunkelgelb"},  {0x008000, "Grün"},
    {0x008080, "Blaugrün"},     {0x0000FF, "Blau"},           {0x666699, "Blaugrau"},    {0x808080, "Grau 50 %"},
    {0xFF0000, "Rot"},          {0xFF9900, "Hellorange"},     {0x99CC00, "Limone"},      {0x339966, "Meeresgrün"},
    {0x33CCCC, "Aquamarin"},    {0x3366FF, "Hellblau"},       {0x800080, "Violett"},     {0x969696, "Grau 40 %"},
    {0xFF00FF, "Rosa"},         {0xFFCC00, "Gold"},           {0xFFFF00, "Gelb"},        {0x00FF00, "Leuchtendes Grün"},
    {0x00FFFF, "Türkis"},       {0x00CCFF, "Himmelblau"},     {0x993366, "Pflaume"},     {0xC0C0C0, "Grau 25 %"},
    {0xFF99CC, "Hellrosa"},     {0xFFCC99, "Hellbraun"},      {0xFFFF99, "Hellgelb"},    {0xCCFFCC, "Hellgrün"},
    {0xCCFFFF, "Helltürkis"},   {0x99CCFF, "Blassblau"},      {0xCC99FF, "Lavendel"},    {0xFFFFFF, "Weiß"},
}};

// Geometry in pixels: 16-pixel cells with 2-pixel gaps, buttons as wide as the grid.
constexpr int CellSize = 16;
constexpr int CellGap = 2;
constexpr int GridWidth = TColorPanel::Columns * CellSize + (TColorPanel::Columns - 1) * CellGap;  // 142
constexpr int GridLeft = (TColorPanel::PanelWidth - GridWidth) / 2;                                 // 5
constexpr int ButtonHeight = 24;
constexpr int AutoTop = 6;
// The vertical layout adds up with equal gaps: the auto button spans 6 to 30, the grid starts 7
// pixels lower at 37 and ends at 37 + 5 × 16 + 4 × 2 = 125, and the lower button starts 7 pixels
// later at 132 and ends at 156, leaving 6 pixels to the panel height of 162.
constexpr int GridTop = 37;
constexpr int OtherTop = 132;

// Items are numbered in keyboard order: 0 for the auto button, 1 to 40 for the cells (cell index
// plus one) and 41 for the lower button, so Left and Right can step by one and std::clamp keeps
// every item in range.
constexpr int AutoItem = 0;
constexpr int OtherItem = TColorPanel::CellCount + 1;

// Blends from a to b on each channel: t = 0 gives a, t = 1 gives b, and 0.35 gives a colour 35 %
// of the way to b; alpha is not carried over.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

// Both directions go through SplitColor and MakeColor, the helpers that also build the palette's
// raw values, so they share one byte order.
QColor ColorFromRaw(uint32_t color)
{
    uint8_t r = 0, g = 0, b = 0;
    SplitColor(color, r, g, b);
    return QColor(r, g, b);
}

uint32_t RawFromColor(const QColor& color)
{
    // toRgb first converts a colour held in another spec such as HSV, so red(), green() and blue()
    // read 0 to 255 components.
    const QColor rgb = color.toRgb();
    return MakeColor(rgb.red(), rgb.green(), rgb.blue());
}

// ---------------------------------------------------------------------------------------------

TColorPanelButton::TColorPanelButton(TColorPanel* panel_, const QString& text, std::optional<QColor> swatch_,
                                     bool cell_)
    : QAbstractButton(panel_), panel(panel_), swatch(swatch_), cell(cell_)
{
    // The caption also serves as tooltip and accessible name, so colour cells, which paint no
    // text, still carry their colour name for hover and screen readers.
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    // Checkable so the exclusive button group can mark the current selection; the panel makes the
    // lower button non-checkable again.
    setCheckable(true);
    // The panel holds the keyboard focus and moves among its choices itself.
    setFocusPolicy(Qt::NoFocus);
    // WA_Hover makes Qt repaint on mouse enter and leave, which the underMouse() branch of
    // paintEvent needs to show and drop the hover tint.
    setAttribute(Qt::WA_Hover);
}

void TColorPanelButton::SetKeyboardCurrent(bool current)
{
    // Repaints only on a real change, since RefreshKeyboardMarks calls this for all 42 buttons on
    // every key move.
    if (keyboardcurrent != current) {
        keyboardcurrent = current;
        update();
    }
}

void TColorPanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor highlight = pal.color(QPalette::Highlight);
    const QRect r = rect();
    // A 1-pixel pen draws one pixel past the rectangle on the right and bottom, so the outline is
    // shrunk by one to stay inside the widget.
    const QRect outline = r.adjusted(0, 0, -1, -1);

    // The branches go by precedence: pressed beats checked or chosen, which beats hover; an idle
    // text button gets the plain button look, while an idle cell leaves fill invalid and draws
    // only its swatch.
    QColor fill;
    QColor border;
    if (isDown()) {
        fill = Mix(pal.color(QPalette::Base), highlight, 0.55);
        border = highlight.darker(130);
    } else if (isChecked() || chosen) {
        fill = Mix(pal.color(QPalette::Base), highlight, 0.35);
        border = highlight;
    } else if (underMouse() && isEnabled()) {
        fill = Mix(pal.color(QPalette::Base), highlight, 0.15);
        border = highlight;
    } else if (!cell) {
        fill = pal.color(QPalette::Button);
        border = pal.color(QPalette::Mid);
    }
    if (fill.isValid()) {
        p.fillRect(r, fill);
        p.setPen(border);
        p.drawRect(outline);
    }

    if (cell) {
        // The swatch is inset by 2 pixels so the selection fill stays visible around it: a
        // 16-pixel cell gives a 12-pixel swatch.
        const QRect sw = r.adjusted(2, 2, -2, -2);
        // A cell made without a swatch falls back to black.
        p.fillRect(sw, swatch.value_or(Qt::black));
        p.setPen(QColor(128, 128, 128));
        p.drawRect(sw.adjusted(0, 0, -1, -1));
    } else {
        if (swatch) {
            // A 12-pixel square 5 pixels from the left edge, centred vertically: in a 24-pixel
            // button it runs from y = 6 to 18.
            const QRect sw(5, (r.height() - 12) / 2, 12, 12);
            p.fillRect(sw, *swatch);
            p.setPen(QColor(128, 128, 128));
            p.drawRect(sw.adjusted(0, 0, -1, -1));
        }
        // The caption takes the Disabled text colour when the button is disabled.
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    if (keyboardcurrent) {
        QPen dots(pal.color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        // Cells draw the focus dots on their edge, text buttons 2 pixels inside it.
        p.drawRect(cell ? outline : outline.adjusted(2, 2, -2, -2));
    }
}

void TColorPanelButton::ShowChosen(std::optional<QColor> color)
{
    // Showing the same colour again changes nothing and triggers no repaint.
    if (swatch == color && chosen == color.has_value()) return;
    swatch = color;
    // chosen lets the non-checkable lower button take the same fill as a checked one.
    chosen = color.has_value();
    update();
}

// ---------------------------------------------------------------------------------------------

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent), group(new QButtonGroup(this))
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setFixedSize(PanelWidth, PanelHeight);
    setFocusPolicy(Qt::StrongFocus);
    // Exclusive, so checking one choice unchecks the previous one; only the auto button, the cells
    // and the hidden no-colour button join the group.
    group->setExclusive(true);

    autobutton = new TColorPanelButton(this, QStringLiteral("Automatisch"), QColor(Qt::black), false);
    autobutton->setGeometry(GridLeft, AutoTop, GridWidth, ButtonHeight);
    group->addButton(autobutton);
    // Clicks go through Activate, so a mouse pick also moves the keyboard mark to the clicked
    // choice.
    connect(autobutton, &QAbstractButton::clicked, this, [this] { Activate(AutoItem); });

    for (int i = 0; i < CellCount; ++i) {
        auto* c = new TColorPanelButton(this, PaletteColorName(i), ColorFromRaw(PaletteColor(i)), true);
        const int col = i % Columns;
        const int row = i / Columns;
        c->setGeometry(GridLeft + col * (CellSize + CellGap), GridTop + row * (CellSize + CellGap), CellSize,
                       CellSize);
        group->addButton(c);
        cells[static_cast<size_t>(i)] = c;
        // i is captured by value, so cell i always reports item i + 1.
        connect(c, &QAbstractButton::clicked, this, [this, i] { Activate(i + 1); });
    }

    otherbutton = new TColorPanelButton(this, QStringLiteral("Weitere Farben..."), std::nullopt, false);
    // Neither checkable nor in the group: it opens the dialog rather than holding a value, and its
    // marked look comes only from ShowChosen.
    otherbutton->setCheckable(false);
    otherbutton->setGeometry(GridLeft, OtherTop, GridWidth, ButtonHeight);
    connect(otherbutton, &QAbstractButton::clicked, this, [this] { Activate(OtherItem); });

    // The no-colour choice exists for completeness but is never offered.
    nonebutton = new TColorPanelButton(this, QStringLiteral("Keine Farbe"), std::nullopt, false);
    // Placed over the lower button but hidden; it is in the group only so SetSelectedColor(clNone)
    // has a button to check.
    nonebutton->setGeometry(GridLeft, OtherTop, GridWidth, ButtonHeight);
    nonebutton->hide();
    group->addButton(nonebutton);
    connect(nonebutton, &QAbstractButton::clicked, this, [this] { Pick(clNone); });

    // Checks the auto button, so the panel starts with a marked choice.
    SetSelectedColor(clDefault);
}

uint32_t TColorPanel::PaletteColor(int index)
{
    // at() throws std::out_of_range for an index outside 0 to 39. The written form keeps red in
    // bits 16 to 23, so the shifts pull out red, green and blue, and MakeColor puts them into raw
    // order.
    const uint32_t rgb = Presets.at(static_cast<size_t>(index)).rgb;
    return MakeColor(static_cast<int32_t>((rgb >> 16) & 0xFF), static_cast<int32_t>((rgb >> 8) & 0xFF),
                     static_cast<int32_t>(rgb & 0xFF));
}

QString TColorPanel::PaletteColorName(int index)
{
    return QString::fromUtf8(Presets.at(static_cast<size_t>(index)).name);
}

void TColorPanel::SetSelectedColor(uint32_t color)
{
    // The value is stored as given even when no choice matches it.
    selectedcolor = color;
    QAbstractButton* match = nullptr;
    // The two special values come first, then the first cell with an equal raw value; a value with
    // bits above the lowest 24 set, other than the two specials, matches no cell.
    if (color == clDefault)
        match = autobutton;
    else if (color == clNone)
        match = nonebutton;
    else
        for (int i = 0; i < CellCount && !match; ++i)
            if (PaletteColor(i) == color)
                match = cells[static_cast<size_t>(i)];

    // A colour of the user's own matches no cell: "Weitere Farben..." shows it, so the choice is
    // seen before the entry is saved.
    otherbutton->ShowChosen(match || color == clNone ? std::nullopt : std::optional<QColor>(ColorFromRaw(color)));
    if (match) {
        match->setChecked(true);
    } else if (QAbstractButton* marked = group->checkedButton()) {
        // An exclusive group refuses to uncheck its last button.
        group->setExclusive(false);
        marked->setChecked(false);
        group->setExclusive(true);
    }
}

QAbstractButton* TColorPanel::KeyboardCurrent() const
{
    return ButtonOf(currentitem);
}

std::optional<QColor> TColorPanel::PickCustomColor(QColor initial)
{
    // exec runs the dialog modally and returns only once it closes.
    QColorDialog dialog(initial, this);
    dialog.setWindowTitle(QStringLiteral("Farbe"));
    // No alpha is offered, as RawFromColor keeps only red, green and blue.
    dialog.setOption(QColorDialog::ShowAlphaChannel, false);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

void TColorPanel::Pick(uint32_t color)
{
    const uint32_t before = selectedcolor;
    // SetSelectedColor runs even without a change so the marks are set again, but only a changed
    // value emits: clicking the already selected cell emits nothing.
    SetSelectedColor(color);
    if (color != before)
        emit SelectionChanged(color);
}

void TColorPanel::OtherColorsClicked()
{
    // The dialog opens on the current selection, which for the auto value is black.
    const std::optional<QColor> chosen = PickCustomColor(ColorFromRaw(selectedcolor));
    // A cancelled dialog leaves both the value and the marks as they were.
    if (chosen && chosen->isValid())
        Pick(RawFromColor(*chosen));
}

void TColorPanel::Activate(int item)
{
    // The keyboard mark moves first, whether the choice came from a click or a key.
    SetCurrentItem(item);
    // Items 1 to 40 map to palette index item - 1.
    if (item == AutoItem)
        Pick(clDefault);
    else if (item == OtherItem)
        OtherColorsClicked();
    else
        Pick(PaletteColor(item - 1));
}

int TColorPanel::ItemOf(const QAbstractButton* button) const
{
    if (button == autobutton)
        return AutoItem;
    if (button == otherbutton)
        return OtherItem;
    for (int i = 0; i < CellCount; ++i)
        if (cells[static_cast<size_t>(i)] == button)
            return i + 1;
    // -1 for the hidden no-colour button or any button not of this panel.
    return -1;
}

QAbstractButton* TColorPanel::ButtonOf(int item) const
{
    if (item == AutoItem)
        return autobutton;
    if (item == OtherItem)
        return otherbutton;
    // at() throws for items outside 0 to 41, which the clamp in SetCurrentItem keeps out.
    return cells.at(static_cast<size_t>(item - 1));
}

void TColorPanel::SetCurrentItem(int item)
{
    // Clamping makes Left on the auto button and Right on the lower button stay put.
    currentitem = std::clamp(item, AutoItem, OtherItem);
    RefreshKeyboardMarks();
}

void TColorPanel::RefreshKeyboardMarks()
{
    // Without focus no button shows the dots, so the keyboard position is shown only while the
    // panel is focused.
    const bool focused = hasFocus();
    for (int item = AutoItem; item <= OtherItem; ++item)
        static_cast<TColorPanelButton*>(ButtonOf(item))->SetKeyboardCurrent(focused && item == currentitem);
}

void TColorPanel::paintEvent(QPaintEvent*)
{
    // A thin flat line in the shadow colour rather than the harsh text colour of a plain box.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorPanel::keyPressEvent(QKeyEvent* event)
{
    const int item = currentitem;
    // oncell and row matter only for cells; on items 0 and 41 row stays 0 and goes unused.
    const bool oncell = item > AutoItem && item < OtherItem;
    const int row = oncell ? (item - 1) / Columns : 0;
    switch (event->key()) {
    case Qt::Key_Left:
        // Left and Right step through the whole item order across row ends: Right on item 8, the
        // last cell of the first row, goes to item 9, the first cell of the second.
        SetCurrentItem(item - 1);
        break;
    case Qt::Key_Right:
        SetCurrentItem(item + 1);
        break;
    case Qt::Key_Up:
        // Up from the lower button lands on the first cell of the last row, 1 + 4 × 8 = 33; Up
        // from the top row goes to the auto button, and Up on that button does nothing.
        if (item == OtherItem)
            SetCurrentItem(1 + (Rows - 1) * Columns);
        else if (oncell)
            SetCurrentItem(row == 0 ? AutoItem : item - Columns);
        break;
    case Qt::Key_Down:
        // Down from the auto button goes to the first cell and from the last row to the lower
        // button; Down on the lower button does nothing.
        if (item == AutoItem)
            SetCurrentItem(1);
        else if (oncell)
            SetCurrentItem(row == Rows - 1 ? OtherItem : item + Columns);
        break;
    case Qt::Key_Home:
        SetCurrentItem(AutoItem);
        break;
    case Qt::Key_End:
        SetCurrentItem(OtherItem);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Auto-repeat is ignored, so holding Enter picks once instead of reopening the dialog
        // again and again.
        if (!event->isAutoRepeat())
            Activate(item);
        break;
    default:
        // Other keys such as Tab go on to QFrame unaccepted, so focus moves and shortcuts still
        // work.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

// When the no-colour button is checked, or nothing is, currentitem keeps its last value.
void TColorPanel::focusInEvent(QFocusEvent* event)
{
    // Start the keyboard where the selection is, if it is on show.
    if (QAbstractButton* marked = group->checkedButton(); marked && marked != nonebutton)
        currentitem = ItemOf(marked);
    RefreshKeyboardMarks();
    QFrame::focusInEvent(event);
}

void TColorPanel::focusOutEvent(QFocusEvent* event)
{
    // The panel no longer has focus when this runs, so every dot mark is cleared.
    RefreshKeyboardMarks();
    QFrame::focusOutEvent(event);
}

}  // namespace lumivo
