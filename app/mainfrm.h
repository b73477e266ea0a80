// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: every control, and the handlers that turn the user's actions into the
// player's commands. It owns no state of the player's; it repaints from its notifications.
#pragma once

#include "engine/player.h"
#include "engine/schedulehistory.h"
#include "engine/statusdisplay.h"
#include "app/application.h"
#include "plugins/pluginoutput.h"
#include "schedule/editor.h"
#include "schedule/effect.h"
#include "schedule/timeentry.h"
#include "support/highrestimer.h"

#include <QImage>
#include <QStyle>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace lumivo {
class TColorPanel;
class Taboutform;
class TScheduleFileMenu;

// A rectangle with a black outline and a fill colour.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent);
    void SetBrushColor(const QColor& color);
    QColor BrushColor() const { return brush_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::white;
};

// Shows the last image copied onto it; has no drawing of its own.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent);
    void CopyFrom(const QImage& image);
    const QImage& Contents() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
}  // namespace lumivo

class Tmainform : public QWidget {
    Q_OBJECT

public:
    // A window with a player of its own (tests, tools).
    explicit Tmainform(QWidget* parent = nullptr);
    // The window of rig's player.
    explicit Tmainform(lumivo::TPlayerRig& rig, QWidget* parent = nullptr);
    ~Tmainform() override;

    // Handlers and methods, in the program's order of declaration.
    void interface_con_btnClick(QObject* Sender);
    void interface_cfg_btnClick(QObject* Sender);
    void interface_discon_btnClick(QObject* Sender);
    void interface_info_btnClick(QObject* Sender);
    void FormClose(QObject* Sender);
    void FormShow(QObject* Sender);
    void addnewentrybtnClick(QObject* Sender);
    void UpdateTimeEntrySettings();
    void timeentrylistboxClick(QObject* Sender);
    void timeentrylistboxKeyUp(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void timeentry_save_btnClick(QObject* Sender);
    void timeentry_effect_boxChange(QObject* Sender);
    void ScrollBar1Change(QObject* Sender);
    void PngBitBtn1Click(QObject* Sender);
    void PngBitBtn2Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void timer1Timer(QObject* Sender);
    void timer2Timer(QObject* Sender);
    void Button1Click(QObject* Sender);
    void ScrollBar2Scroll(QObject* Sender, int ScrollCode, int ScrollPos);
    void ScrollBar2Exit(QObject* Sender);
    void ScrollBar2Enter(QObject* Sender);
    void deleteentrybtnClick(QObject* Sender);
    void timeentrylistboxDrawItem(QWidget* Control, int Index, const QRect& Rect, QStyle::State State,
                                  QPainter* Canvas);
    void FillTimeEntryListBox();

    // The plug-in library while one is loaded, else null.
    void* pluginhandle() { return plugin.Library().Handle(); }
    // The index of the selected entry, -1 when none is.
    int SelectedEntry() const;
    // Selects an entry without counting as a selection by the user.
    void SelectEntry(int index);
    // The edit field that shows field of the selected entry.
    QLineEdit* EntryFieldEdit(lumivo::TEntryField field) const;
    // The lamp group the swatch and the preview show: the selected entry's channels, else 1, 2, 3.
    lumivo::TLampGroup PreviewLampGroup() const;
    // What the effect fields hold: the chosen kind, the setting as typed, the seed (0 while its
    // field holds no number).
    lumivo::TEffectFields EffectFields() const;
    // Undo and redo of the entries' deletes and saves (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y).
    void UndoEntryEdit();
    void RedoEntryEdit();
    lumivo::TScheduleHistory& History() { return history_; }

    // Controls.
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* interface_con_btn = nullptr;
    QPushButton* interface_cfg_btn = nullptr;
    QPushButton* interface_discon_btn = nullptr;
    QPushButton* interface_info_btn = nullptr;
    QComboBox* interface_list_box = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* interface_lbl = nullptr;
    QLabel* outputstatuslabel = nullptr;  // the connected output's own report, beside its name
    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* use16bitcheckbox = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label4 = nullptr;
    QListWidget* timeentrylistbox = nullptr;
    QToolButton* addnewentrybtn = nullptr;
    QToolButton* deleteentrybtn = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* timeentry_name_edit = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* timeentry_time_h_edit = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* timeentry_time_min_edit = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* timeentry_fadein_h_edit = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* timeentry_fadein_min_edit = nullptr;
    QLabel* Label16 = nullptr;
    lumivo::TColorPanel* timeentry_colorpanel = nullptr;
    QPushButton* timeentry_save_btn = nullptr;
    QLabel* Label18 = nullptr;  // "Kanäle:"
    QLineEdit* timeentry_channels_edit = nullptr;  // "1, 2, 3", "10-21"
    QLabel* Label19 = nullptr;  // "Leuchten:"
    QComboBox* timeentry_lampkind_box = nullptr;  // RGB-Leuchten, Einfarbige Leuchten
    QLabel* Label20 = nullptr;  // "Effekt:"
    QComboBox* timeentry_effect_box = nullptr;  // "Keiner", "Häuser", … in the order of Effects()
    QLabel* Label21 = nullptr;  // the effect's setting, e.g. "Stärke (%)"
    QLineEdit* timeentry_effectparam_edit = nullptr;
    QLabel* Label22 = nullptr;  // "Zufallswert:"
    QLineEdit* timeentry_effectseed_edit = nullptr;  // 0 … 4294967295
    lumivo::TScheduleFileMenu* schedulefile = nullptr;  // the "Zeitplan" button and its menu
    lumivo::TShape* Shape2 = nullptr;
    QLabel* Label3 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    lumivo::TPaintBox* PaintBox1 = nullptr;
    QScrollBar* ScrollBar2 = nullptr;
    QPushButton* PngBitBtn1 = nullptr;
    QPushButton* PngBitBtn2 = nullptr;
    QLabel* Label14 = nullptr;
    lumivo::TShape* Shape1 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* clocklabel = nullptr;  // "Modelluhr: JMRI 127.0.0.1 – läuft, 1:4" while one is followed
    std::unique_ptr<lumivo::THighResTimer> timer1;
    uint32_t timer1periods = 1;  // the 1 ms periods the current timer1Timer call stands for
    std::unique_ptr<QObject> timer1catchup;  // ticks owed come before any other event
    QTimer* timer2 = nullptr;

private:
    std::unique_ptr<lumivo::TPlayerRig> ownrig_;  // only for a window with a player of its own

public:
    // What the window shows and steers.
    lumivo::TPlayerRig& rig;
    lumivo::TPlayer& player;             // schedule, clock, speed, output form, values, document
    lumivo::TPluginHost& plugin;         // for the plug-in's own dialogs
    bool timebarfocused = false;
    QImage previewbitmap;
    lumivo::TErrorBoxGate tickerrors;    // one error box at a time from the 1 ms tick

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildInterfaceBox();
    void BuildMiscBox();
    void BuildScheduleEditor();
    void BuildClockControls();
    void SetTabOrder();
    void ConnectHandlers();
    void ShowPluginState();
    void SetCaption(QLabel* label, const QString& text);
    void ClearTimeEntrySettings();
    // The effect fields of kind: visible unless it is None, with the setting's label and range.
    void ShowEffectKind(lumivo::TEffectKind kind);
    void ShowEffectFields(const lumivo::TEffectFields& fields);
    lumivo::TEffectKind ChosenEffect() const;
    void PlayerChanged(unsigned changes);
    void ShowPlayerState();
    // While a layout clock is followed, the time and speed bars, Start and Stop give way.
    void ShowClockState();
    void DrawPreview(const lumivo::TLampGroup& group);
    void ChoosePluginInList(bool start);
    void ShowOutputStatus();
    void ShowHistoryStep();

    lumivo::TPreviewColumns previewcolumns_{};
    int observer_ = 0;
    bool ownedit_ = false;            // the window's own schedule command is running
    uint64_t previewrevision_ = 0;    // what the preview was drawn from
    lumivo::TLampGroup previewgroup_{};
    bool previewdrawn_ = false;
    bool shown_ = false;
    bool centred_ = false;
    lumivo::TScheduleHistory history_{player};
    uint64_t filerevision_ = 0;  // the player's document the plug-in list was chosen for
};

// The two windows of the program.
extern Tmainform* mainform;
extern lumivo::Taboutform* aboutform;
