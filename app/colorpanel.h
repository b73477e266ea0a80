// SPDX-License-Identifier: GPL-3.0-or-later
// An office-style colour chooser: "Automatisch", a grid of 40 preset colours and "Weitere Farben...".
// The selection is a raw 32-bit colour value: red in the lowest byte, then green, then blue.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>

#include <array>
#include <cstdint>
#include <optional>

class QButtonGroup;

namespace lumivo {

class TColorPanel;

// One choice of the panel: a colour cell or a text button; painted flat, highlighted when marked.
class TColorPanelButton : public QAbstractButton {
    Q_OBJECT
public:
    // A colour cell shows a swatch; a text button shows its caption (and a swatch when swatch is given).
    TColorPanelButton(TColorPanel* panel, const QString& text, std::optional<QColor> swatch, bool cell);

    bool IsCell() const { return cell; }
    // The colour shown beside the caption, none for a plain text button.
    std::optional<QColor> Swatch() const { return swatch; }
    // Shows color beside the caption and marks the button as chosen; none takes both away.
    void ShowChosen(std::optional<QColor> color);
    void SetKeyboardCurrent(bool current);
    bool IsKeyboardCurrent() const { return keyboardcurrent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColorPanel* panel;
    std::optional<QColor> swatch;
    bool cell;
    bool keyboardcurrent = false;
    bool chosen = false;  // marked without being a checkable choice
};

class TColorPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr uint32_t clDefault = 0x20000000;  // "Automatisch"
    static constexpr uint32_t clNone = 0x1FFFFFFF;     // "Keine Farbe", never offered
    static constexpr int Columns = 8;
    static constexpr int Rows = 5;
    static constexpr int CellCount = Columns * Rows;
    static constexpr int PanelWidth = 152;
    static constexpr int PanelHeight = 162;

    explicit TColorPanel(QWidget* parent = nullptr);

    uint32_t SelectedColor() const { return selectedcolor; }
    // Keeps the raw value as given and marks the matching choice, or none.
    void SetSelectedColor(uint32_t color);

    // The preset palette in reading order, as raw colour values (highest byte 0).
    static uint32_t PaletteColor(int index);
    static QString PaletteColorName(int index);

    QAbstractButton* AutoButton() const { return autobutton; }
    QAbstractButton* OtherColorsButton() const { return otherbutton; }
    QAbstractButton* NoColorButton() const { return nonebutton; }
    QAbstractButton* ColorCell(int index) const { return cells.at(static_cast<size_t>(index)); }
    // The choice the arrow keys stand on, in the order "Automatisch", the cells, "Weitere Farben...".
    QAbstractButton* KeyboardCurrent() const;

signals:
    // The user picked a choice that changed the value.
    void SelectionChanged(quint32 color);

protected:
    // Asks the user for a colour of their own; nothing when the dialog is cancelled.
    virtual std::optional<QColor> PickCustomColor(QColor initial);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Pick(uint32_t color);
    void OtherColorsClicked();
    void Activate(int item);
    void SetCurrentItem(int item);
    void RefreshKeyboardMarks();
    int ItemOf(const QAbstractButton* button) const;
    QAbstractButton* ButtonOf(int item) const;

    uint32_t selectedcolor = clDefault;
    QButtonGroup* group;
    TColorPanelButton* autobutton;
    TColorPanelButton* otherbutton;
    TColorPanelButton* nonebutton;
    std::array<TColorPanelButton*, CellCount> cells{};
    int currentitem = 0;  // 0 "Automatisch", 1..40 the cells, 41 "Weitere Farben..."
};

// Raw colour value <-> QColor. The highest byte is dropped on the way to QColor, so
// "Automatisch" (clDefault) comes out black, as the light engine reads it.
QColor ColorFromRaw(uint32_t color);
uint32_t RawFromColor(const QColor& color);

}  // namespace lumivo
