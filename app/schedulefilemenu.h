// SPDX-License-Identifier: GPL-3.0-or-later
// The "Zeitplan" button of the main window: the menu with open, save, the files used last,
// the built-in day and autostart; the window title; the question about unsaved changes;
// opening a file dropped on the window. The document itself is the player's.
#pragma once

#include "engine/player.h"
#include "schedule/schedulefile.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QWidget;

namespace lumivo {

class TScheduleFileMenu : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxRecentFiles = 5;

    // Builds the button inside parent for window, which shows player.
    TScheduleFileMenu(TPlayer& player, QWidget& window, QWidget* parent);

    QPushButton* Button() const { return button_; }
    QMenu* Menu() const { return menu_; }
    QAction* OpenAction() const { return open_; }
    QAction* SaveAction() const { return save_; }
    QAction* SaveAsAction() const { return saveas_; }
    QAction* DefaultDayAction() const { return defaultday_; }
    QAction* AutostartAction() const { return autostart_; }
    // Adds an item for a peer's settings ("MQTT ...") after "Fernbedienung..." and "Modelluhr...".
    QAction* AddSettingsAction(const QString& text);
    // "Fernbedienung...": whoever owns the remote control opens its dialog.
    QAction* RemoteAction() const { return remote_; }
    QAction* ClockAction() const { return clock_; }
    // The items of the files used last, as the menu shows them now.
    QList<QAction*> RecentActions() const;

    // The open file, empty for the built-in day.
    QString FilePath() const;
    // Whether the schedule or its settings differ from what was opened or saved last.
    bool Modified() const;
    // "Lumivo", "NAME.lumivo – Lumivo", with a leading "*" while Modified().
    QString Title() const;
    void UpdateTitle();

    // Asks "Änderungen am Zeitplan speichern?" when Modified(). True when the caller may go
    // on: nothing to save, saved, or discarded; false for "Abbrechen" or a failed save.
    bool MayDiscardChanges();
    // Opens path after asking about unsaved changes. Any fault is shown; then nothing changed.
    bool OpenFile(const QString& path);
    // Opens path without asking; on a fault returns false and sets error to the message.
    bool LoadFile(const QString& path, QString* error);
    // Saves to the open file, or asks for one when there is none.
    bool Save();
    bool SaveAs();
    bool SaveTo(const QString& path);
    // The built-in day, after asking about unsaved changes.
    bool UseDefaultDay();
    // Takes what the player holds now as the saved state (after the command line's changes).
    void TakeSnapshot();
    // The autostart item follows the player's document.
    void ShowDocument();

    QStringList RecentFiles() const;

    // Connects the plug-in whose reported name is name, releasing another one first; nothing
    // when it is connected already. False with a German message when it cannot.
    bool ConnectPlugin(const QString& name, QString* error);
    // A German error box that does not hold up the caller (window-modal, not blocking).
    void ShowError(const QString& message) const;

    // Where the file dialogs are asked; tests answer them without a dialog.
    std::function<QString()> askopenpath;
    std::function<QString()> asksavepath;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);
    void FillRecentItems();

    TPlayer& player_;
    QWidget& form_;
    QPushButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* saveas_ = nullptr;
    QAction* recentseparator_ = nullptr;
    QAction* defaultday_ = nullptr;
    QAction* clock_ = nullptr;
    QAction* autostart_ = nullptr;
    QAction* remote_ = nullptr;
    QList<QAction*> recent_;
};

// Whether a dropped or given file is a schedule file by its name.
bool IsScheduleFileName(const QString& path);

}  // namespace lumivo
