// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/schedulefilemenu.h"

#include "app/application.h"
#include "app/colorpanel.h"
#include "app/mainfrm.h"
#include "schedule/schedule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

Q_LOGGING_CATEGORY(lcScheduleFile, "lumivo.schedulefile")

namespace lumivo {

namespace {

const QString RecentFilesKey = QStringLiteral("recentFiles");
const QString FileFilter = QStringLiteral("Lumivo-Zeitpläne (*.lumivo);;Alle Dateien (*)");

// Settings of the program, in the user's configuration folder (Lumivo/Lumivo.conf).
QSettings Settings() { return QSettings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo")); }

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool SameEntries(const TTimeEntries& a, const TTimeEntries& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const TTimeEntry& x = a[i];
        const TTimeEntry& y = b[i];
        if (x.name != y.name || x.starttime != y.starttime || x.color != y.color || x.fadeintime != y.fadeintime ||
            x.channel[0] != y.channel[0] || x.channel[1] != y.channel[1] || x.channel[2] != y.channel[2])
            return false;
    }
    return true;
}

// The reported name of the connected plug-in: the list's name that its label starts with.
QString ConnectedPluginName(Tmainform& form)
{
    if (form.plugin.State() != TPluginState::Connected) return {};
    const QString label = QString::fromStdString(form.plugin.Label());
    QString best;
    for (int i = 0; i < form.interface_list_box->count(); ++i) {
        const QString name = form.interface_list_box->itemText(i);
        if ((label == name || label.startsWith(name + u' ')) && name.size() > best.size()) best = name;
    }
    return best;
}

// "anlage.lumivo – ~/Modellbahn" for the list of files used last.
QString RecentItemText(int number, const QString& path)
{
    const QFileInfo info(path);
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString home = QDir::homePath();
    if (folder == home || folder.startsWith(home + u'/')) folder = u'~' + folder.mid(home.size());
    QString name = info.fileName();
    name.replace(u'&', QStringLiteral("&&"));
    folder.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2 – %3").arg(number).arg(name, folder);
}

}  // namespace

bool IsScheduleFileName(const QString& path)
{
    return path.endsWith(QString::fromLatin1(ScheduleFileExtension), Qt::CaseInsensitive);
}

TScheduleFileMenu::TScheduleFileMenu(Tmainform& form, QWidget* parent) : QObject(parent), form_(form)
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
    for (QAction* action : {open_, save_, saveas_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        form_.addAction(action);
    }

    connect(open_, &QAction::triggered, this, [this] {
        RunHandler([this] {
            const QString path = askopenpath ? askopenpath()
                                             : QFileDialog::getOpenFileName(&form_, QStringLiteral("Zeitplan öffnen"),
                                                                            QFileInfo(path_).absolutePath(), FileFilter);
            if (!path.isEmpty()) OpenFile(path);
        });
    });
    connect(save_, &QAction::triggered, this, [this] { RunHandler([this] { Save(); }); });
    connect(saveas_, &QAction::triggered, this, [this] { RunHandler([this] { SaveAs(); }); });
    connect(defaultday_, &QAction::triggered, this, [this] { RunHandler([this] { UseDefaultDay(); }); });
    connect(autostart_, &QAction::toggled, this, [this] { UpdateTitle(); });
    // The settings are read when the menu opens, never at start-up.
    connect(menu_, &QMenu::aboutToShow, this, [this] { FillRecentItems(); });

    // The built-in day as the window creates it is the unmodified state.
    saved_.entries = CreateDefaultTimeEntries();
    saved_.speed = 1000;
    saved_.use16bit = false;

    form_.setAcceptDrops(true);
    form_.installEventFilter(this);
    // Edits, the speed bar and the check box change what a save would write; the title follows
    // within one display refresh.
    QTimer* titletimer = new QTimer(this);
    titletimer->setInterval(100);
    connect(titletimer, &QTimer::timeout, this, [this] { UpdateTitle(); });
    titletimer->start();
}

QList<QAction*> TScheduleFileMenu::RecentActions() const { return recent_; }

TScheduleFile TScheduleFileMenu::Current() const
{
    TScheduleFile file;
    file.entries = form_.timeentries;
    file.speed = form_.ScrollBar1->value();
    file.use16bit = form_.use16bitcheckbox->isChecked();
    const QString connected = ConnectedPluginName(form_);
    file.plugin = (connected.isEmpty() ? plugin_ : connected).toStdString();
    file.autostart = autostart_->isChecked();
    return file;
}

bool TScheduleFileMenu::Modified() const
{
    const TScheduleFile now = Current();
    return !SameEntries(now.entries, saved_.entries) || now.speed != saved_.speed || now.use16bit != saved_.use16bit ||
           now.autostart != saved_.autostart;
}

QString TScheduleFileMenu::Title() const
{
    const QString title = path_.isEmpty() ? QString::fromUtf8(ApplicationTitle)
                                          : QFileInfo(path_).fileName() + QStringLiteral(" – ") +
                                                QString::fromUtf8(ApplicationTitle);
    return Modified() ? u'*' + title : title;
}

void TScheduleFileMenu::UpdateTitle()
{
    const QString title = Title();
    if (form_.windowTitle() != title) form_.setWindowTitle(title);
}

void TScheduleFileMenu::TakeSnapshot()
{
    saved_ = Current();
    UpdateTitle();
}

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

bool TScheduleFileMenu::OpenFile(const QString& path)
{
    if (!MayDiscardChanges()) return false;
    QString error;
    if (LoadFile(path, &error)) return true;
    ShowError(error);
    if (!QFileInfo::exists(path)) RemoveRecentFile(QFileInfo(path).absoluteFilePath());
    return false;
}

bool TScheduleFileMenu::LoadFile(const QString& given, QString* error)
{
    const QString path = QFileInfo(given).absoluteFilePath();
    TScheduleFile file;
    try {
        file = ReadScheduleFile(LocalPath(given));
    } catch (const EScheduleFileError& e) {
        qCWarning(lcScheduleFile) << "not opened:" << e.what();
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    // Everything was checked; only now does the window change.
    Apply(file);
    path_ = path;
    saved_ = Current();
    AddRecentFile(path);
    UpdateTitle();
    if (file.autostart) Autostart(file);
    return true;
}

void TScheduleFileMenu::Apply(const TScheduleFile& file)
{
    form_.timeentries = file.entries;
    form_.UpdateSortedTimeEntries();
    form_.FillTimeEntryListBox();
    // No entry is selected, so the fields show none.
    for (QLineEdit* edit : form_.findChildren<QLineEdit*>()) {
        if (edit->parentWidget() == static_cast<QWidget*>(form_.GroupBox3)) edit->clear();
    }
    form_.timeentry_colorpanel->SetSelectedColor(TColorPanel::clDefault);
    if (file.speed) form_.ScrollBar1->setValue(*file.speed);
    if (file.use16bit) form_.use16bitcheckbox->setChecked(*file.use16bit);
    {
        const QSignalBlocker blocker(autostart_);
        autostart_->setChecked(file.autostart);
    }
    plugin_ = QString::fromStdString(file.plugin);
}

bool TScheduleFileMenu::ConnectPlugin(const QString& name, QString* error)
{
    if (ConnectedPluginName(form_) == name) return true;
    const int index = form_.interface_list_box->findText(name, Qt::MatchExactly);
    if (index < 0) {
        QStringList names;
        for (int i = 0; i < form_.interface_list_box->count(); ++i) names << form_.interface_list_box->itemText(i);
        if (error)
            *error = QStringLiteral("Das Plugin „%1“ wurde nicht gefunden (vorhanden: %2).")
                         .arg(name, names.isEmpty() ? QStringLiteral("keines") : names.join(QStringLiteral(", ")));
        return false;
    }
    try {
        if (form_.plugin.Loaded()) form_.interface_discon_btnClick(form_.interface_discon_btn);
        form_.interface_list_box->setCurrentIndex(index);
        form_.interface_con_btnClick(form_.interface_con_btn);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    if (ConnectedPluginName(form_) != name) {
        if (error) *error = QStringLiteral("Das Plugin „%1“ ließ sich nicht starten.").arg(name);
        return false;
    }
    return true;
}

void TScheduleFileMenu::Autostart(const TScheduleFile& file)
{
    const QString name = QString::fromStdString(file.plugin);
    QString error;
    if (!name.isEmpty() && !ConnectPlugin(name, &error)) ShowError(error);
    form_.PngBitBtn1Click(form_.PngBitBtn1);
}

bool TScheduleFileMenu::Save()
{
    if (path_.isEmpty()) return SaveAs();
    return SaveTo(path_);
}

bool TScheduleFileMenu::SaveAs()
{
    const QString start = path_.isEmpty() ? QDir::homePath() + QStringLiteral("/Zeitplan.lumivo") : path_;
    QString path = asksavepath ? asksavepath()
                               : QFileDialog::getSaveFileName(&form_, QStringLiteral("Zeitplan speichern unter"), start,
                                                              FileFilter);
    if (path.isEmpty()) return false;
    if (!IsScheduleFileName(path)) path += QString::fromLatin1(ScheduleFileExtension);
    return SaveTo(path);
}

bool TScheduleFileMenu::SaveTo(const QString& given)
{
    const QString path = QFileInfo(given).absoluteFilePath();
    const TScheduleFile file = Current();
    try {
        WriteScheduleFile(LocalPath(path), file);
    } catch (const EScheduleFileError& e) {
        qCWarning(lcScheduleFile) << "not saved:" << e.what();
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    path_ = path;
    plugin_ = QString::fromStdString(file.plugin);
    saved_ = file;
    AddRecentFile(path);
    UpdateTitle();
    return true;
}

bool TScheduleFileMenu::UseDefaultDay()
{
    if (!MayDiscardChanges()) return false;
    TScheduleFile day;
    day.entries = CreateDefaultTimeEntries();
    Apply(day);
    path_.clear();
    saved_ = Current();
    UpdateTitle();
    return true;
}

QStringList TScheduleFileMenu::RecentFiles() const { return Settings().value(RecentFilesKey).toStringList(); }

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
    if (files.removeAll(path) == 0) return;
    QSettings settings = Settings();
    settings.setValue(RecentFilesKey, files);
}

void TScheduleFileMenu::FillRecentItems()
{
    for (QAction* action : recent_) {
        menu_->removeAction(action);
        action->deleteLater();
    }
    recent_.clear();
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size() && i < MaxRecentFiles; ++i) {
        auto* action = new QAction(RecentItemText(i + 1, files[i]), menu_);
        action->setToolTip(files[i]);
        const QString path = files[i];
        connect(action, &QAction::triggered, this, [this, path] { RunHandler([this, path] { OpenFile(path); }); });
        menu_->insertAction(recentseparator_, action);
        recent_.append(action);
    }
    if (!recent_.isEmpty()) {
        // A line between the save items and the files.
        auto* line = new QAction(menu_);
        line->setSeparator(true);
        menu_->insertAction(recent_.first(), line);
        recent_.prepend(line);
    }
}

void TScheduleFileMenu::ShowError(const QString& message) const
{
    // Window-modal but not blocking: an unattended start goes on with what is valid.
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle),
                                message, QMessageBox::Ok, &form_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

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
            QTimer::singleShot(0, this, [this, path] { RunHandler([this, path] { OpenFile(path); }); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumivo
