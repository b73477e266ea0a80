// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/schedulefilemenu.h"
#include "app/logging.h"

#include "app/application.h"
#include "app/clockdialog.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>


namespace lumivo {

namespace {

// Settings value holding a list of absolute paths, newest first; AddRecentFile keeps it free of
// duplicates and at most MaxRecentFiles long.
const QString RecentFilesKey = QStringLiteral("recentFiles");
// Qt file-dialog filter: the two entries are separated by ";;", and the first one is preselected.
const QString FileFilter = QStringLiteral("Lumivo-Zeitpläne (*.lumivo);;Alle Dateien (*)");

// Settings of the program, in the user's configuration folder (Lumivo/Lumivo.conf).
QSettings Settings() { return QSettings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo")); }

// Paths reach the player as std::string in the local file-name encoding; FilePath() decodes them
// back with QFile::decodeName, so SaveTo can compare a path with the player's path byte for byte.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "anlage.lumivo – ~/Modellbahn" for the list of files used last.
QString RecentItemText(int number, const QString& path)
{
    // Builds a menu label such as "&1 a&&b.lumivo – ~/Modellbahn" for number 1, path
    // /home/u/Modellbahn/a&b.lumivo and home /home/u. The "&1" makes the digit the item's
    // mnemonic.
    const QFileInfo info(path);
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString home = QDir::homePath();
    // Testing against home + '/' keeps /home/u2 from being shortened to "~2" when home is /home/u.
    if (folder == home || folder.startsWith(home + u'/')) folder = u'~' + folder.mid(home.size());
    QString name = info.fileName();
    // Ampersands are doubled so that Qt shows them as text and not as mnemonic markers.
    name.replace(u'&', QStringLiteral("&&"));
    folder.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2 – %3").arg(number).arg(name, folder);
}

}  // namespace

// Compares the suffix with ScheduleFileExtension without regard to case, so "PLAN.LUMIVO" counts
// as well.
bool IsScheduleFileName(const QString& path)
{
    return path.endsWith(QString::fromLatin1(ScheduleFileExtension), Qt::CaseInsensitive);
}

// Builds the "Zeitplan" button and its menu and wires each action to the player. It also installs
// itself as the window's event filter for drag and drop, then shows the document's title and
// autostart state.
TScheduleFileMenu::TScheduleFileMenu(TPlayer& player, QWidget& window, QWidget* parent)
    : QObject(parent), player_(player), form_(window)
{
    button_ = new QPushButton(QStringLiteral("Zeitplan"), parent);
    button_->setGeometry(8, 56, 171, 25);
    button_->setAutoDefault(false);
    menu_ = new QMenu(button_);
    menu_->setToolTipsVisible(true);
    button_->setMenu(menu_);

    // The shortcuts work in the whole window, not only while the menu is open.
    open_ = menu_->addAction(QStringLiteral("Öffnen..."));
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    save_ = menu_->addAction(QStringLiteral("Speichern"));
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveas_ = menu_->addAction(QStringLiteral("Speichern unter..."));
    saveas_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    recentseparator_ = menu_->addSeparator();
    defaultday_ = menu_->addAction(QStringLiteral("Standard-Tagesablauf"));
    menu_->addSeparator();
    autostart_ = menu_->addAction(QStringLiteral("Beim Öffnen verbinden und starten"));
    autostart_->setCheckable(true);
    menu_->addSeparator();
    remote_ = menu_->addAction(QStringLiteral("Fernbedienung..."));
    clock_ = menu_->addAction(QStringLiteral("Modelluhr..."));
    // Adding these actions to the window as well, with window context, is what lets their
    // shortcuts fire while the menu is closed.
    for (QAction* action : {open_, save_, saveas_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        form_.addAction(action);
    }

    connect(open_, &QAction::triggered, this, [this] {
        RunHandler([this] {
            // When askopenpath is set, it supplies the path instead of the dialog. An empty result
            // means cancel, and nothing is opened.
            const QString path = askopenpath ? askopenpath()
                                             : QFileDialog::getOpenFileName(&form_, QStringLiteral("Zeitplan öffnen"),
                                                                            QFileInfo(FilePath()).absolutePath(), FileFilter);
            if (!path.isEmpty()) OpenFile(path);
        });
    });
    connect(save_, &QAction::triggered, this, [this] { RunHandler([this] { Save(); }); });
    connect(saveas_, &QAction::triggered, this, [this] { RunHandler([this] { SaveAs(); }); });
    connect(defaultday_, &QAction::triggered, this, [this] { RunHandler([this] { UseDefaultDay(); }); });
    // Writes straight to the player. ShowDocument blocks this signal while it syncs the check
    // mark, so loading a document does not write the value back.
    connect(autostart_, &QAction::toggled, this, [this](bool checked) { player_.SetAutostart(checked); });
    connect(clock_, &QAction::triggered, this, [this] {
        TClockDialog dialog(player_, &form_);
        dialog.exec();
    });
    // The settings are read when the menu opens, never at start-up.
    connect(menu_, &QMenu::aboutToShow, this, [this] { FillRecentItems(); });

    form_.setAcceptDrops(true);
    form_.installEventFilter(this);
    ShowDocument();
}

QList<QAction*> TScheduleFileMenu::RecentActions() const { return recent_; }

QAction* TScheduleFileMenu::AddSettingsAction(const QString& text)
{
    return menu_->addAction(text);
}

// Empty while the document has no file, which Title, Save and SaveAs treat as "untitled".
QString TScheduleFileMenu::FilePath() const { return QFile::decodeName(QByteArray::fromStdString(player_.FilePath())); }

bool TScheduleFileMenu::Modified() const { return player_.Modified(); }

// For example, a modified document at /x/anlage.lumivo gives "*anlage.lumivo – " followed by
// ApplicationTitle.
QString TScheduleFileMenu::Title() const
{
    const QString path = FilePath();
    const QString title = path.isEmpty() ? QString::fromUtf8(ApplicationTitle)
                                         : QFileInfo(path).fileName() + QStringLiteral(" – ") +
                                                QString::fromUtf8(ApplicationTitle);
    return Modified() ? u'*' + title : title;
}

void TScheduleFileMenu::UpdateTitle()
{
    const QString title = Title();
    // The title is only set when it differs, so repeated calls after snapshots and saves cost
    // nothing.
    if (form_.windowTitle() != title) form_.setWindowTitle(title);
}

void TScheduleFileMenu::TakeSnapshot()
{
    // Taking a snapshot may change the player's modified state, so the title's star is recomputed
    // right after.
    player_.TakeSnapshot();
    UpdateTitle();
}

void TScheduleFileMenu::ShowDocument()
{
    // QSignalBlocker keeps the toggled handler from calling SetAutostart with the value just read
    // from the player.
    if (autostart_->isChecked() != player_.Autostart()) {
        const QSignalBlocker blocker(autostart_);
        autostart_->setChecked(player_.Autostart());
    }
    UpdateTitle();
}

// Returns true when there are no changes, when the user picks Verwerfen, or when Speichern
// succeeds. Abbrechen, Escape and a failed save all return false.
bool TScheduleFileMenu::MayDiscardChanges()
{
    if (!Modified()) return true;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ApplicationTitle),
                    QStringLiteral("Änderungen am Zeitplan speichern?"), QMessageBox::NoButton, &form_);
    QPushButton* save = box.addButton(QStringLiteral("Speichern"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard) return true;
    if (box.clickedButton() == save) return Save();
    return false;
}

// Asks about unsaved changes before loading. After a failed load, the path is dropped from the
// recent list only if the file no longer exists; a file that exists but cannot be read stays
// listed.
bool TScheduleFileMenu::OpenFile(const QString& path)
{
    if (!MayDiscardChanges()) return false;
    QString error;
    if (LoadFile(path, &error)) return true;
    ShowError(error);
    if (!QFileInfo::exists(path)) RemoveRecentFile(QFileInfo(path).absoluteFilePath());
    return false;
}

// Does not ask about changes; callers do. Only EScheduleFileError is caught here, so other
// exceptions reach the caller. An autostart problem reported by ApplyFile does not fail the load:
// the document is shown first, then the message.
bool TScheduleFileMenu::LoadFile(const QString& given, QString* error)
{
    const QString path = QFileInfo(given).absoluteFilePath();
    std::string autostarterror;
    try {
        // Messages name the file as it was given; the document keeps where it is.
        TFileStamp stamp;
        // The stamp filled by the read is handed to ApplyFile together with the absolute path.
        const TScheduleFile file = ReadScheduleFile(LocalPath(given), &stamp);
        autostarterror = player_.ApplyFile(file, LocalPath(path), &stamp);
    } catch (const EScheduleFileError& e) {
        // The caller reports it to the user, once; the log keeps it for who asks.
        qCInfo(lcScheduleFile) << "not opened:" << e.what();
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    AddRecentFile(path);
    ShowDocument();
    if (!autostarterror.empty()) ShowError(QString::fromStdString(autostarterror));
    return true;
}

// Any std::exception from the player becomes the optional error text and a false result.
bool TScheduleFileMenu::ConnectPlugin(const QString& name, QString* error)
{
    try {
        player_.Connect(name.toStdString());
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// A document without a file path goes through SaveAs, so the first save always asks for a name.
bool TScheduleFileMenu::Save()
{
    if (player_.FilePath().empty()) return SaveAs();
    return SaveTo(FilePath());
}

bool TScheduleFileMenu::SaveAs()
{
    // Without a file, the dialog starts at Zeitplan.lumivo in the home folder; otherwise it starts
    // at the current file.
    const QString start = player_.FilePath().empty() ? QDir::homePath() + QStringLiteral("/Zeitplan.lumivo") : FilePath();
    QString path = asksavepath ? asksavepath()
                               : QFileDialog::getSaveFileName(&form_, QStringLiteral("Zeitplan speichern unter"), start,
                                                              FileFilter);
    if (path.isEmpty()) return false;
    // The extension is appended only when missing: "plan" gets it, while "plan.LUMIVO" is kept as
    // it is.
    if (!IsScheduleFileName(path)) path += QString::fromLatin1(ScheduleFileExtension);
    return SaveTo(path);
}

bool TScheduleFileMenu::SaveTo(const QString& given)
{
    const QString path = QFileInfo(given).absoluteFilePath();
    // Another program or instance may have saved the open file meanwhile: its changes would be lost unseen.
    if (LocalPath(path) == player_.FilePath() && player_.FileChangedOnDisk()) {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(ApplicationTitle),
                        QStringLiteral("Die Datei wurde inzwischen geändert. Überschreiben?"),
                        QMessageBox::Yes | QMessageBox::No, &form_);
        box.setObjectName(QStringLiteral("fileChangedOnDisk"));
        box.setInformativeText(path);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Überschreiben"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Nicht speichern"));
        // No is the default, and any answer other than Yes, such as closing the box, keeps the
        // file on disk untouched.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            qCInfo(lcScheduleFile) << "not saved: changed on disk since read or written";
            return false;
        }
    }
    try {
        player_.SaveFile(LocalPath(path));
    } catch (const EScheduleFileError& e) {
        qCWarning(lcScheduleFile) << "not saved:" << e.what();
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    // On success the path moves to the front of the recent list, and the title is refreshed
    // because the path and the modified state may have changed.
    AddRecentFile(path);
    UpdateTitle();
    return true;
}

bool TScheduleFileMenu::UseDefaultDay()
{
    if (!MayDiscardChanges()) return false;
    player_.UseDefaultDay();
    ShowDocument();
    return true;
}

// A missing key yields an empty list. The list is read fresh on each call, never cached.
QStringList TScheduleFileMenu::RecentFiles() const { return Settings().value(RecentFilesKey).toStringList(); }

// Moves the path to the front. For example, [a, b, c] plus b gives [b, a, c]; the list is trimmed
// from the end to MaxRecentFiles.
void TScheduleFileMenu::AddRecentFile(const QString& path)
{
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecentFiles) files.removeLast();
    QSettings settings = Settings();
    settings.setValue(RecentFilesKey, files);
}

void TScheduleFileMenu::RemoveRecentFile(const QString& path)
{
    QStringList files = RecentFiles();
    // Settings are written only when the path was actually in the list.
    if (files.removeAll(path) == 0) return;
    QSettings settings = Settings();
    settings.setValue(RecentFilesKey, files);
}

// Rebuilds the file items each time the menu opens. The old actions are freed with deleteLater
// because this runs inside the menu's aboutToShow.
void TScheduleFileMenu::FillRecentItems()
{
    for (QAction* action : recent_) {
        menu_->removeAction(action);
        action->deleteLater();
    }
    recent_.clear();
    const QStringList files = RecentFiles();
    // The cap applies here too, in case the stored list is longer than MaxRecentFiles.
    for (int i = 0; i < files.size() && i < MaxRecentFiles; ++i) {
        auto* action = new QAction(RecentItemText(i + 1, files[i]), menu_);
        action->setToolTip(files[i]);
        const QString path = files[i];
        // The path is captured by value, so each item opens its own file even after the list is
        // rebuilt.
        connect(action, &QAction::triggered, this, [this, path] { RunHandler([this, path] { OpenFile(path); }); });
        // Inserting before recentseparator_ places the files between the save items and the
        // default-day item.
        menu_->insertAction(recentseparator_, action);
        recent_.append(action);
    }
    if (!recent_.isEmpty()) {
        // A line between the save items and the files.
        auto* line = new QAction(menu_);
        line->setSeparator(true);
        menu_->insertAction(recent_.first(), line);
        // The extra separator is kept in recent_, so the next rebuild removes it along with the
        // files.
        recent_.prepend(line);
    }
}

// Uses open() instead of exec(), so the caller continues at once. WA_DeleteOnClose frees the box
// when it is closed.
void TScheduleFileMenu::ShowError(const QString& message) const
{
    // Window-modal but not blocking: an unattended start goes on with what is valid.
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle),
                                message, QMessageBox::Ok, &form_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Only a drag of exactly one local file with the schedule extension is accepted and consumed.
// Every other event goes on to QObject's default filter.
bool TScheduleFileMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_ && event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (urls.size() == 1 && urls.first().isLocalFile() && IsScheduleFileName(urls.first().toLocalFile())) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (watched == &form_ && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.first().isLocalFile() && IsScheduleFileName(urls.first().toLocalFile())) {
            drop->acceptProposedAction();
            // Opened once the drag has finished, so the question about changes is no part of it.
            const QString path = urls.first().toLocalFile();
            // Deferring to the event loop lets the drop finish before MayDiscardChanges can show
            // its question box.
            QTimer::singleShot(0, this, [this, path] { RunHandler([this, path] { OpenFile(path); }); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumivo
