// SPDX-License-Identifier: GPL-3.0-or-later
// The "Zeitplan" button: menu, title, the unsaved-changes question, opening and saving,
// files used last, dropping a file, autostart; the channel fields and the preview's lamp group.
#include "app/application.h"
#include "app/colorpanel.h"
#include "app/mainfrm.h"
#include "app/schedulefilemenu.h"
#include "engine/sceneeval.h"
#include "engine/statusdisplay.h"
#include "pluginfolder.h"
#include "schedule/schedule.h"
#include "schedule/schedulefile.h"
#include "support/functions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <fstream>
#include <sstream>

using namespace lumivo;

namespace {

// H and Min are one hour and one minute in milliseconds (60·60·1000 and 60·1000). For example, 19
// * H + 30 * Min is 68,400,000 + 1,800,000 = 70,200,000, which is the 19:30 start of "Laternen
// an".
constexpr uint32_t H = 3600000, Min = 60000;

// Answers the next modal question by the button with the given text, noting the question.
class Answer {
public:
    // Polling starts in the constructor, so an Answer must exist before the call that opens the
    // box. While the caller is blocked, the box's own event loop keeps this timer firing.
    explicit Answer(const QString& button)
    {
        // Each tick looks for a visible modal message box and does nothing when there is none. One
        // Answer can therefore answer every question asked while it lives, and a test can count
        // how many came.
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // The question and button texts are recorded before any click. If no button text
            // matches, the box stays open and the next tick records it again.
            questions << box->text();
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text();
                // Matching is by exact button text, so the expected German labels must equal what
                // the application shows.
                if (b->text() == button) {
                    b->click();
                    return;
                }
            }
        });
        // The timer fires every 5 ms and stops when the Answer is destroyed. Tests put an Answer
        // in its own braces to limit it to one call.
        timer_.start(5);
    }
    QStringList questions;
    QStringList buttons;

private:
    QTimer timer_;
};

// The texts of the error boxes open now (they do not block), closing them.
QStringList TakeErrorBoxes()
{
    // Only boxes with the Critical icon are collected, so question boxes answered by Answer never
    // appear here. Closing each box keeps a later call from counting it again.
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->icon() == QMessageBox::Critical) {
            texts << box->text();
            box->close();
        }
    }
    return texts;
}

// Reads the whole file as UTF-8. The result of open is not checked, so an unreadable path gives an
// empty string.
QString Contents(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Truncate makes a shorter content replace a longer one completely. A failed open is recorded by
// QVERIFY and only returns from this helper.
void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Item texts in row order, for comparing the list box with expected entry names.
QStringList ListTexts(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Sky on 1, 2, 3 (the built-in day) and street lamps on 4, 5, 6.
QByteArray TwoGroups(bool autostart = false, const char* plugin = "Aufzeichnungs-Plugin", int speed = 1000)
{
    // Starts from the built-in entries, six of them as the other tests show, on channels 1, 2, 3.
    // It then appends three street-lamp entries, giving the nine entries that the opening and
    // dropping tests expect.
    TScheduleFile file;
    file.entries = CreateDefaultTimeEntries();
    // One TTimeEntry is reused. Each push_back stores a copy, and later lines change only the
    // fields they name, so "Laternen an" keeps the 15-minute fade-in set for "Laternen aus".
    TTimeEntry lamp;
    lamp.channel[0] = 4, lamp.channel[1] = 5, lamp.channel[2] = 6;
    // Starting at 0 with the lamp colour keeps the lamps on from midnight. At 6 * H = 21,600,000
    // ms, "Laternen aus" fades them to colour 0 over 15 minutes.
    lamp.name = "Laternen nachts", lamp.starttime = 0, lamp.color = MakeColor(255, 192, 96);
    file.entries.push_back(lamp);
    lamp.name = "Laternen aus", lamp.starttime = 6 * H, lamp.fadeintime = 15 * Min, lamp.color = 0;
    file.entries.push_back(lamp);
    lamp.name = "Laternen an", lamp.starttime = 19 * H + 30 * Min, lamp.color = MakeColor(255, 192, 96);
    file.entries.push_back(lamp);
    // Speed, 16-bit and plug-in are written into the file. Opening it sets the window from them;
    // for example, speed 500 gives scroll bar value 500 and the label "x500".
    file.speed = speed;
    file.use16bit = false;
    file.plugin = plugin;
    file.autostart = autostart;
    return QByteArray::fromStdString(FormatScheduleFile(file, "x"));
}

}  // namespace

// Each test builds its own Tmainform. The two temporary directories hold the test's settings and
// schedule files, and both are removed with the test object.
class ScheduleFileMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    // Several tests reuse a file name such as "zwei.lumivo", so each writes it again with Put
    // before using it.
    QTemporaryDir files_;

    QString File(const QString& name) const { return files_.filePath(name); }

private slots:
    // Runs once before all tests. XDG_CONFIG_HOME is set before any QSettings object is made, so
    // the recent-files list is written under config_.
    void initTestCase()
    {
        // The files used last go to a settings file of this test only.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        ApplyLumivoLook();
    }

    // Runs before every test function and every data row. The cleared settings give an empty
    // recent-files list, which the exact list comparisons below rely on.
    void init() { QSettings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo")).clear(); }

    void buttonAndMenu()
    {
        Tmainform form;
        // Exact sizes and positions are compared, so any layout change to the form or the
        // "Sonstiges" group shows up here.
        QCOMPARE(form.size(), QSize(617, 521));
        QPushButton* button = form.schedulefile->Button();
        QCOMPARE(button->text(), QStringLiteral("Zeitplan"));
        QCOMPARE(button->parentWidget(), form.GroupBox2);
        QCOMPARE(button->geometry(), QRect(8, 56, 171, 25));
        QVERIFY(!button->geometry().intersects(form.use16bitcheckbox->geometry()));
        QVERIFY(!button->geometry().intersects(form.Button1->geometry()));
        QCOMPARE(form.Button1->geometry(), QRect(8, 96, 171, 25));
        // The menu is attached to the button, so pressing the button opens it.
        QCOMPARE(button->menu(), form.schedulefile->Menu());

        QStringList texts;
        // Separators are skipped, so only the entries and their order are compared.
        for (QAction* a : form.schedulefile->Menu()->actions())
            if (!a->isSeparator()) texts << a->text();
        QCOMPARE(texts, (QStringList{"Öffnen...", "Speichern", "Speichern unter...", "Standard-Tagesablauf",
                                     "Beim Öffnen verbinden und starten", "Fernbedienung...", "Modelluhr..."}));
        QCOMPARE(form.schedulefile->OpenAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(form.schedulefile->SaveAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(form.schedulefile->SaveAsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        // The autostart entry is a check item and starts unchecked in a new form.
        QVERIFY(form.schedulefile->AutostartAction()->isCheckable());
        QVERIFY(!form.schedulefile->AutostartAction()->isChecked());
        // Tab order in " Sonstiges ": check box, "Zeitplan", "Info".
        QCOMPARE(form.use16bitcheckbox->nextInFocusChain(), static_cast<QWidget*>(button));
    }

    void channelFieldsBesideTheColourPanel()
    {
        Tmainform form;
        QCOMPARE(form.Label18->text(), QStringLiteral("Kanäle:"));
        QCOMPARE(form.Label18->pos(), QPoint(472, 24));
        QCOMPARE(form.Label19->text(), QStringLiteral("Leuchten:"));
        const QRect panel = form.timeentry_colorpanel->geometry();
        QCOMPARE(panel.topLeft(), QPoint(312, 24));
        // The four channel widgets are checked against every other child of GroupBox3, but not
        // against each other.
        QWidget* fields[] = {form.Label18, form.timeentry_channels_edit, form.Label19, form.timeentry_lampkind_box};
        for (QWidget* w : fields) {
            QCOMPARE(w->parentWidget(), form.GroupBox3);
            QVERIFY2(form.GroupBox3->contentsRect().contains(w->geometry()), qPrintable(w->objectName()));
            // Nothing of the existing layout is covered.
            for (QObject* o : form.GroupBox3->children()) {
                // children() also returns objects that are not widgets. The cast and the null
                // check skip them.
                auto* other = qobject_cast<QWidget*>(o);
                if (!other || other == w || std::find(std::begin(fields), std::end(fields), other) != std::end(fields))
                    continue;
                QVERIFY2(!other->geometry().intersects(w->geometry()),
                         qPrintable(QStringLiteral("%1 covers %2").arg(w->metaObject()->className(),
                                                                      other->metaObject()->className())));
            }
        }
        // Each label must be at least as wide as its text in its own font, so the text is not cut
        // off.
        for (QLabel* label : {form.Label18, form.Label19})
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        // Index 0 is RGB and index 1 is single lamps; the tests below set index 1 for single
        // lamps.
        QCOMPARE(form.timeentry_lampkind_box->count(), 2);
        QCOMPARE(form.timeentry_lampkind_box->itemText(0), QStringLiteral("RGB-Leuchten"));
        QCOMPARE(form.timeentry_lampkind_box->itemText(1), QStringLiteral("Einfarbige Leuchten"));
        // Tab order: fade-in minutes, channels, kind of lamps, then the effect (mainfrm_test goes on from there).
        const auto nextStop = [](QWidget* w) {
            // Widgets in the focus chain without tab focus, such as labels, are passed over, so
            // the lambda returns the next real tab stop.
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        QCOMPARE(nextStop(form.timeentry_fadein_min_edit), form.timeentry_channels_edit);
        QCOMPARE(nextStop(form.timeentry_channels_edit), form.timeentry_lampkind_box);
        QCOMPARE(nextStop(form.timeentry_lampkind_box), form.timeentry_effect_box);
    }

    void channelFieldsShowAndStoreTheEntry()
    {
        Tmainform form;
        // With no entry selected the channel field is empty.
        QCOMPARE(form.timeentry_channels_edit->text(), QString());
        // Row 3 is "Tag" in the default order Nacht, Morgendämmerung, Sonnenaufgang, Tag,
        // Dämmerung, Nacht.
        form.timeentrylistbox->setCurrentRow(3);  // "Tag", as the user selects it
        QCOMPARE(form.timeentry_channels_edit->text(), QStringLiteral("1, 2, 3"));
        QCOMPARE(form.timeentry_lampkind_box->currentIndex(), 0);
        form.timeentry_channels_edit->setText(QStringLiteral("7, 8, 512"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        // Entries() keeps list order. SortedEntries() is checked as well, and in this schedule
        // "Tag" is also at index 3 there.
        QCOMPARE(form.player.Entries()[3].channel, (std::vector<uint16_t>{7, 8, 512}));
        QCOMPARE(form.player.SortedEntries()[3].channel[2], uint16_t{512});
        // Twelve windows of single lamps.
        form.timeentrylistbox->setCurrentRow(4);
        form.timeentry_channels_edit->setText(QStringLiteral("10-21"));
        form.timeentry_lampkind_box->setCurrentIndex(1);
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        // "10-21" expands to 21 − 10 + 1 = 12 channels, each one lamp of its own because index 1
        // (single lamps) is chosen.
        QCOMPARE(form.player.Entries()[4].channel.size(), size_t{12});
        QVERIFY(form.player.Entries()[4].kind == TLampKind::Single);
        form.timeentrylistbox->setCurrentRow(0);
        // Selecting another row reloads both fields from that entry. Row 0 shows its own channels,
        // not what was typed before.
        QCOMPARE(form.timeentry_channels_edit->text(), QStringLiteral("1, 2, 3"));
        QCOMPARE(form.timeentry_lampkind_box->currentIndex(), 0);
        form.timeentrylistbox->setCurrentRow(3);
        QCOMPARE(form.timeentry_channels_edit->text(), QStringLiteral("7, 8, 512"));
        form.timeentrylistbox->setCurrentRow(4);
        // The stored range is shown again as "10-21", while the three channels 1, 2, 3 of row 0
        // are shown as a list.
        QCOMPARE(form.timeentry_channels_edit->text(), QStringLiteral("10-21"));
        QCOMPARE(form.timeentry_lampkind_box->currentIndex(), 1);
    }

    void badChannelFieldStoresNothing_data()
    {
        // Columns are the lamp-kind index, the typed channel text and the exact message expected
        // in the box.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << 0 << "1, 2, 0" << "Kanäle: Der Kanal 0 liegt nicht zwischen 1 und 512.";
        QTest::newRow("513") << 1 << "513" << "Kanäle: Der Kanal 513 liegt nicht zwischen 1 und 512.";
        QTest::newRow("empty") << 0 << ""
                               << "Kanäle: Bitte die Kanäle eingeben, z. B. „1, 2, 3“ oder „10-21“.";
        QTest::newRow("letters") << 0 << "B"
                                 << "Kanäle: „B“ ist weder eine Kanalnummer noch ein Bereich wie „10-21“.";
        // "1-4" gives 4 channels, and 4 = 3·1 + 1 does not divide into whole RGB lamps of three
        // channels each.
        QTest::newRow("rgb of four") << 0 << "1-4"
                                     << "Kanäle: RGB-Leuchten haben je drei Kanäle (Rot, Grün, Blau); 4 Kanäle "
                                        "ergeben keine ganze Zahl von Leuchten. Für Leuchten mit einem Kanal bitte "
                                        "„Einfarbige Leuchten“ wählen.";
    }

    void badChannelFieldStoresNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Tmainform form;
        // The form is shown so the message box can appear as a modal over it and the focus check
        // at the end means something.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.timeentrylistbox->setCurrentRow(3);
        // The entries are copied before the save so the channel list and lamp kind can be compared
        // after the rejected save.
        const TTimeEntries before = form.player.Entries();
        // The name is changed as well. The test shows that a rejected channel field stores none of
        // the fields, not only the channels.
        form.timeentry_name_edit->setText(QStringLiteral("Mittag"));
        form.timeentry_channels_edit->setText(text);
        form.timeentry_lampkind_box->setCurrentIndex(kind);
        // The answer is armed before the click, because the error box blocks inside mouseClick
        // until it is answered.
        Answer ok(QStringLiteral("OK"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(ok.questions, QStringList{message});
        QCOMPARE(form.player.Entries()[3].name, std::string("Tag"));  // not even the name
        QCOMPARE(form.player.Entries()[3].channel, before[3].channel);
        QVERIFY(form.player.Entries()[3].kind == before[3].kind);
        // After the message, focus goes back to the channel field so the user can correct it.
        QCOMPARE(form.focusWidget(), form.timeentry_channels_edit);
    }

    void titleFollowsFileAndChanges()
    {
        Tmainform form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Lumivo"));
        QVERIFY(!form.schedulefile->Modified());
        // QTRY_COMPARE polls while running the event loop, so the title may change after the click
        // returns.
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("*Lumivo"));
        // Deleting the added entry brings back the saved schedule.
        form.SelectEntry(6);
        QTest::mouseClick(form.deleteentrybtn, Qt::LeftButton);
        // Removing the change clears the star again. Modified therefore compares the schedule with
        // the saved state instead of staying set after any edit.
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("Lumivo"));

        QVERIFY(form.schedulefile->SaveTo(File(QStringLiteral("anlage.lumivo"))));
        // The title uses the file name without its folder, followed by " – Lumivo".
        QCOMPARE(form.windowTitle(), QStringLiteral("anlage.lumivo – Lumivo"));
        // The scroll bar value, which is saved as the speed, counts as part of the saved state.
        form.ScrollBar1->setValue(500);
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("*anlage.lumivo – Lumivo"));
        QVERIFY(form.schedulefile->Save());
        QCOMPARE(form.windowTitle(), QStringLiteral("anlage.lumivo – Lumivo"));
        form.use16bitcheckbox->setChecked(true);
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("*anlage.lumivo – Lumivo"));
        form.use16bitcheckbox->setChecked(false);
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("anlage.lumivo – Lumivo"));
        // The autostart toggle marks the schedule at once, so no polling is needed.
        form.schedulefile->AutostartAction()->trigger();
        QCOMPARE(form.windowTitle(), QStringLiteral("*anlage.lumivo – Lumivo"));
        {
            // UseDefaultDay asks first because of the unsaved autostart change. "Verwerfen"
            // discards the change and lets it go on, so it returns true.
            Answer discard(QStringLiteral("Verwerfen"));
            QVERIFY(form.schedulefile->UseDefaultDay());
            QCOMPARE(discard.questions, QStringList{"Änderungen am Zeitplan speichern?"});
            // The buttons are sorted so the check does not depend on the order the platform style
            // lays them out in.
            discard.buttons.sort();
            QCOMPARE(discard.buttons, (QStringList{"Abbrechen", "Speichern", "Verwerfen"}));
        }
        QCOMPARE(form.windowTitle(), QStringLiteral("Lumivo"));
        // The built-in day is not tied to any file, so the title and path are cleared.
        QCOMPARE(form.schedulefile->FilePath(), QString());
        // The discarded change did not reach the file.
        QVERIFY(!ReadScheduleFile(File(QStringLiteral("anlage.lumivo")).toStdString()).autostart);
    }

    void closeAsksAboutChanges_data()
    {
        // Each row gives the button pressed, whether close() is accepted and whether the file on
        // disk changes.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Speichern") << "Speichern" << true << true;
        QTest::newRow("Verwerfen") << "Verwerfen" << true << false;
        QTest::newRow("Abbrechen") << "Abbrechen" << false << false;
    }

    void closeAsksAboutChanges()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        const QString path = File(QStringLiteral("schliessen.lumivo"));
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Saving first gives the form a file, so "Speichern" writes there without asking for a
        // path.
        QVERIFY(form.schedulefile->SaveTo(path));
        const QString before = Contents(path);
        // The added entry is the seventh entry and the only unsaved change.
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);
        Answer reply(answer);
        // close() returns whether the close was accepted. The armed Answer replies to the question
        // asked while the window closes.
        const bool accepted = form.close();
        QCOMPARE(reply.questions, QStringList{"Änderungen am Zeitplan speichern?"});
        QCOMPARE(accepted, closed);
        QCOMPARE(form.isVisible(), !closed);
        // Closing stops the timers; a refused close leaves them running.
        QCOMPARE(form.timer2->isActive(), !closed);
        // The file content changes only in the "Speichern" row, and then it holds all 7 entries.
        QCOMPARE(Contents(path) != before, saved);
        if (saved) QCOMPARE(ReadScheduleFile(path.toStdString()).entries.size(), size_t{7});
        // In every row the form still has 7 entries, so closing does not reset the schedule.
        QCOMPARE(form.player.Entries().size(), size_t{7});
    }

    void closeWithoutChangesAsksNothing()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // If a question were asked, "Abbrechen" would refuse the close. The close succeeding with
        // nothing recorded shows no question came.
        Answer reply(QStringLiteral("Abbrechen"));
        QVERIFY(form.close());
        QVERIFY(reply.questions.isEmpty());
    }

    void openAppliesTheFileAndRemembersIt()
    {
        const QString path = File(QStringLiteral("zwei.lumivo"));
        // Speed 500 is written here and checked below.
        Put(path, TwoGroups(false, "Aufzeichnungs-Plugin", 500));
        Tmainform form;
        // The snapshot makes the checked box count as saved, so opening asks nothing; no Answer is
        // armed here. The file's use16bit false must then replace the checked state.
        form.use16bitcheckbox->setChecked(true);
        form.schedulefile->TakeSnapshot();
        // askopenpath stands in for the file dialog and returns the path.
        form.schedulefile->askopenpath = [&] { return path; };
        form.schedulefile->OpenAction()->trigger();
        QCOMPARE(ListTexts(form.timeentrylistbox),
                 (QStringList{"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht",
                              "Laternen nachts", "Laternen aus", "Laternen an"}));
        QCOMPARE(form.player.SortedEntries().size(), size_t{9});
        // After opening, no entry is selected.
        QCOMPARE(form.SelectedEntry(), -1);
        QCOMPARE(form.ScrollBar1->value(), 500);
        QCOMPARE(form.Label10->text(), QStringLiteral("x500"));
        QVERIFY(!form.use16bitcheckbox->isChecked());
        QCOMPARE(form.windowTitle(), QStringLiteral("zwei.lumivo – Lumivo"));
        QVERIFY(!form.schedulefile->Modified());
        QCOMPARE(form.schedulefile->RecentFiles(), QStringList{path});
        // The menu lists it when it opens.
        emit form.schedulefile->Menu()->aboutToShow();
        QStringList recent;
        for (QAction* a : form.schedulefile->RecentActions())
            if (!a->isSeparator()) recent << a->toolTip();
        QCOMPARE(recent, QStringList{path});
    }

    void badFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The second entry's "25:00" is out of range, and the message counts entries from 1.
        QTest::newRow("bad start")
            << QByteArray("{\"format\": \"lumivo-schedule\", \"version\": 1, \"speed\": 10, \"entries\": [\n"
                          "  {\"name\": \"A\", \"start\": \"01:00\", \"fadein\": \"00:00\", \"color\": \"#FF0000\"},\n"
                          "  {\"name\": \"B\", \"start\": \"25:00\", \"fadein\": \"00:00\", \"color\": \"#FF0000\"}]}")
            << "Eintrag 2, „start“: „25:00“ liegt nicht zwischen 00:00 und 23:59:59.999.";
        QTest::newRow("newer version")
            << QByteArray("{\"format\": \"lumivo-schedule\", \"version\": 4, \"entries\": []}")
            << "„version“: Die Datei hat das Format der Version 4; dieses Lumivo liest nur die "
               "Versionen 1 bis 3. Bitte eine neuere Version von Lumivo verwenden.";
        QTest::newRow("broken JSON") << QByteArray("{\"format\": \"lumivo-schedule\",\n\"version\" 1}")
                                     << "Zeile 2, Spalte 11: Kein gültiger JSON-Text (bei „1“); fehlt davor ein Komma, "
                                        "ein Doppelpunkt, ein Anführungszeichen oder eine Klammer?";
    }

    void badFileChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = File(QStringLiteral("kaputt.lumivo"));
        Put(path, bytes);
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The unsaved change makes OpenFile ask first. "Verwerfen" lets it go on to read the file,
        // which then fails.
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);  // an unsaved change
        const TTimeEntries before = form.player.Entries();
        Answer discard(QStringLiteral("Verwerfen"));
        // Error boxes do not block, so they are collected after OpenFile returns. The message is
        // prefixed with "Zeitplandatei „path“, ".
        QVERIFY(!form.schedulefile->OpenFile(path));
        QCOMPARE(TakeErrorBoxes(), QStringList{QStringLiteral("Zeitplandatei „%1“, %2").arg(path, message)});
        QCOMPARE(form.player.Entries().size(), before.size());
        QCOMPARE(ListTexts(form.timeentrylistbox).size(), int(before.size()));
        // Speed stays at 1000, the value of a new form.
        QCOMPARE(form.ScrollBar1->value(), 1000);
        QCOMPARE(form.schedulefile->FilePath(), QString());
        // The change that was answered with "Verwerfen" is still there, because the failed file
        // replaced nothing.
        QTRY_COMPARE(form.windowTitle(), QStringLiteral("*Lumivo"));
        // A file that failed to open is not added to the recent files.
        QVERIFY(form.schedulefile->RecentFiles().isEmpty());
    }

    void openAsksAndAbbrechenKeepsEverything()
    {
        const QString path = File(QStringLiteral("zwei.lumivo"));
        Put(path, TwoGroups());
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);
        {
            Answer cancel(QStringLiteral("Abbrechen"));
            // "Abbrechen" makes OpenFile return false after exactly one question, and the seventh
            // entry stays.
            QVERIFY(!form.schedulefile->OpenFile(path));
            QCOMPARE(cancel.questions.size(), 1);
        }
        QCOMPARE(form.player.Entries().size(), size_t{7});
        {
            Answer cancel(QStringLiteral("Abbrechen"));
            // UseDefaultDay gives the same refusal when answered with "Abbrechen".
            QVERIFY(!form.schedulefile->UseDefaultDay());
        }
        QCOMPARE(form.player.Entries().size(), size_t{7});
        // "Speichern" without a file asks where; no answer is like "Abbrechen".
        form.schedulefile->asksavepath = [] { return QString(); };
        {
            // The form has no file yet, so "Speichern" calls asksavepath. Its empty answer cancels
            // the open.
            Answer save(QStringLiteral("Speichern"));
            QVERIFY(!form.schedulefile->OpenFile(path));
        }
        QCOMPARE(form.player.Entries().size(), size_t{7});
        // The path is given without an extension.
        const QString target = File(QStringLiteral("neu"));
        form.schedulefile->asksavepath = [&] { return target; };
        {
            Answer save(QStringLiteral("Speichern"));
            // The seven-entry schedule is saved to target plus ".lumivo" first, then the file
            // opens with its 9 entries.
            QVERIFY(form.schedulefile->OpenFile(path));
        }
        QCOMPARE(form.player.Entries().size(), size_t{9});
        // The extension was added to the name given.
        QCOMPARE(ReadScheduleFile((target + QStringLiteral(".lumivo")).toStdString()).entries.size(), size_t{7});
    }

    void recentFilesKeepTheFiveUsedLast()
    {
        Tmainform form;
        QStringList paths;
        // Each SaveTo puts its path first, so after six saves f6 leads and f1 has been dropped.
        for (int i = 1; i <= 6; ++i) {
            paths << File(QStringLiteral("f%1.lumivo").arg(i));
            QVERIFY(form.schedulefile->SaveTo(paths.last()));
        }
        QCOMPARE(form.schedulefile->RecentFiles(), (QStringList{paths[5], paths[4], paths[3], paths[2], paths[1]}));
        // Opening a listed file moves it to the front without making a second copy; the others
        // keep their order.
        QVERIFY(form.schedulefile->OpenFile(paths[2]));
        QCOMPARE(form.schedulefile->RecentFiles(), (QStringList{paths[2], paths[5], paths[4], paths[3], paths[1]}));
        emit form.schedulefile->Menu()->aboutToShow();
        QStringList items;
        for (QAction* a : form.schedulefile->RecentActions())
            if (!a->isSeparator()) items << a->text();
        QCOMPARE(items.size(), 5);
        // Items start with "&" and a number, giving a keyboard accelerator, then the file name.
        QVERIFY2(items[0].startsWith(QStringLiteral("&1 f3.lumivo – ")), qPrintable(items[0]));
        // Choosing an item opens that file.
        form.schedulefile->RecentActions().last()->trigger();
        // The last item is f2 (paths[1]), and choosing it opens that file.
        QCOMPARE(form.schedulefile->FilePath(), paths[1]);
        // A file that is gone is reported and leaves the list.
        QFile::remove(paths[5]);
        // The missing file gives one error box and is taken out of the list.
        QVERIFY(!form.schedulefile->OpenFile(paths[5]));
        QCOMPARE(TakeErrorBoxes().size(), 1);
        QVERIFY(!form.schedulefile->RecentFiles().contains(paths[5]));
        // Stored for the next start, in the program's settings.
        QCOMPARE(QSettings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo")).value(QStringLiteral("recentFiles"))
                     .toStringList()
                     .first(),
                 paths[1]);
    }

    void savedFileHoldsTheWindowsState()
    {
        const QString path = File(QStringLiteral("stand.lumivo"));
        Tmainform form;
        // The window's own state is set here, with no file opened, so each saved value can only
        // come from the window.
        form.ScrollBar1->setValue(250);
        form.use16bitcheckbox->setChecked(true);
        form.schedulefile->AutostartAction()->setChecked(true);
        form.schedulefile->asksavepath = [&] { return path; };
        // SaveAction with no file yet asks for a path.
        form.schedulefile->SaveAction()->trigger();  // no file yet: asks where
        const TScheduleFile file = ReadScheduleFile(path.toStdString());
        QCOMPARE(file.entries.size(), size_t{6});
        QCOMPARE(file.speed.value(), 250);
        QCOMPARE(file.use16bit.value(), true);
        QCOMPARE(file.autostart, true);
        // No plug-in is connected, so the stored plug-in name is empty.
        QCOMPARE(file.plugin, std::string());
        QCOMPARE(form.schedulefile->FilePath(), path);
    }

    // Another instance saved the open file meanwhile: "Speichern" asks before overwriting it, and
    // "Nicht speichern" leaves the other save on disk. An unchanged file is saved without a word.
    void changedOnDiskAsksBeforeSaving_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("Überschreiben") << QStringLiteral("Überschreiben") << true;
        QTest::newRow("Nicht speichern") << QStringLiteral("Nicht speichern") << false;
    }

    void changedOnDiskAsksBeforeSaving()
    {
        QFETCH(QString, button);
        QFETCH(bool, written);
        const QString path = File(QStringLiteral("geteilt.lumivo"));
        Put(path, TwoGroups());
        Tmainform form;
        QString error;
        // LoadFile reports through the error string. The form is unchanged, so loading asks
        // nothing.
        QVERIFY2(form.schedulefile->LoadFile(path, &error), qPrintable(error));
        {
            // The file was not changed by anyone else, so the save writes at once. The armed
            // Answer records no question.
            Answer none(QStringLiteral("Überschreiben"));
            form.ScrollBar1->setValue(300);
            form.schedulefile->SaveAction()->trigger();
            QCOMPARE(none.questions, QStringList());
            QCOMPARE(ReadScheduleFile(path.toStdString()).speed.value(), 300);
        }

        // The file on disk is replaced, standing for another instance saving speed 77.
        const QByteArray other = TwoGroups(false, "Aufzeichnungs-Plugin", 77);  // the other instance's save
        Put(path, other);
        form.ScrollBar1->setValue(250);
        Answer answer(button);
        form.schedulefile->SaveAction()->trigger();
        // The file changed on disk after this form's last save, so the save asks before writing.
        QCOMPARE(answer.questions, QStringList{QStringLiteral("Die Datei wurde inzwischen geändert. Überschreiben?")});
        if (written) {
            QCOMPARE(ReadScheduleFile(path.toStdString()).speed.value(), 250);
            QVERIFY(!form.schedulefile->Modified());
            // What was written is the file now: the next save asks nothing.
            form.ScrollBar1->setValue(200);
            form.schedulefile->SaveAction()->trigger();
            // After overwriting, the next save asks nothing, so the count stays at one question.
            QCOMPARE(answer.questions.size(), 1);
            QCOMPARE(ReadScheduleFile(path.toStdString()).speed.value(), 200);
        } else {
            // "Nicht speichern" leaves the other save byte for byte, and the form still counts as
            // changed.
            QCOMPARE(Contents(path).toUtf8(), other);
            QVERIFY(form.schedulefile->Modified());
        }
    }

    void dropOpensTheFile()
    {
        const QString path = File(QStringLiteral("gezogen.lumivo"));
        Put(path, TwoGroups());
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // The drag enter must be accepted before a drop counts. Both events are sent straight to
        // the form.
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QVERIFY(drop.isAccepted());
        // The path is polled, so the file may open after the drop event has returned.
        QTRY_COMPARE(form.schedulefile->FilePath(), path);
        QCOMPARE(form.player.Entries().size(), size_t{9});
        // Other files are not taken.
        QMimeData text;
        text.setUrls({QUrl::fromLocalFile(File(QStringLiteral("bild.png")))});
        QDragEnterEvent other(QPoint(300, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // A new event starts out accepted, so it is set to unaccepted first. Otherwise the check
        // below would pass whatever the form does.
        other.setAccepted(false);
        QApplication::sendEvent(&form, &other);
        QVERIFY(!other.isAccepted());
    }

    void previewShowsTheSelectedEntrysLampGroup()
    {
        const QString path = File(QStringLiteral("zwei.lumivo"));
        Put(path, TwoGroups());
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.schedulefile->OpenFile(path));
        // 20 * H = 72,000,000 ms is 20:00, after "Laternen an" at 19:30, so the street lamps are
        // on.
        form.player.SetTime(20 * H);
        // Reads the preview image's pixel in column x on row 16.
        const auto column = [&](int x) { return form.PaintBox1->Contents().pixelColor(x, 16); };
        const auto swatch = [&] { return form.Shape1->BrushColor(); };
        // Computes the expected colour for column x directly with CalcGroupColor over the sorted
        // entries, using the time PreviewColumnTime gives for that column.
        const auto expected = [&](int x, TLampGroup group) {
            uint8_t r, g, b;
            SplitColor(CalcGroupColor(form.player.SortedEntries(),
                                      PreviewColumnTime(x, form.player.DayLength()), group),
                       r, g, b);
            return QColor(r, g, b);
        };
        // Nothing selected: the sky, whatever the street lamps do.
        QTRY_COMPARE(swatch(), QColor(0, 0, 127));
        QCOMPARE(form.PreviewLampGroup(), DefaultLampGroup);
        QCOMPARE(column(100), QColor(255, 255, 255));  // 08:05, day; the lamps are off then
        QCOMPARE(column(290), QColor(0, 0, 127));      // 23:26, night; the lamps are on then
        // A street lamp entry selected: its channels 4, 5, 6.
        form.timeentrylistbox->setCurrentRow(8);
        // Row 8 is "Laternen an", so the preview follows its channels 4, 5, 6.
        QCOMPARE(form.PreviewLampGroup(), (TLampGroup{4, 5, 6}));
        QTRY_COMPARE(swatch(), QColor(255, 192, 96));
        // At column 100 (08:05) the lamps have been off since the 06:00 fade, so the column is
        // black.
        QTRY_COMPARE(column(100), QColor(0, 0, 0));
        // Each listed column must match the colour computed independently for group 4, 5, 6.
        for (int x : {0, 1, 74, 75, 76, 100, 240, 241, 242, 296}) QCOMPARE(column(x), expected(x, {4, 5, 6}));
        // Back to a sky entry.
        form.timeentrylistbox->setCurrentRow(2);
        QTRY_COMPARE(swatch(), QColor(0, 0, 127));
        // With a sky entry selected, the columns follow the default group again.
        for (int x : {0, 1, 74, 75, 100, 240, 296}) QCOMPARE(column(x), expected(x, DefaultLampGroup));
    }

    void builtInDayPreviewDoesNotDependOnTheSelection()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // 7 * H = 25,200,000 ms is 07:00.
        form.player.SetTime(7 * H);
        QTRY_COMPARE(form.Shape1->BrushColor(), QColor(191, 64, 64));
        const QImage none = form.PaintBox1->Contents();
        for (int row : {0, 3, 5}) {
            form.timeentrylistbox->setCurrentRow(row);
            // The wait lets any pending repaint happen before the image is compared with the one
            // taken with nothing selected.
            QTest::qWait(250);
            QCOMPARE(form.PaintBox1->Contents(), none);
            QCOMPARE(form.Shape1->BrushColor(), QColor(191, 64, 64));
        }
    }

    void autostartConnectsThePluginAndStartsTheClock()
    {
        PluginFolder folder({"recording"});
        const QString path = File(QStringLiteral("auto.lumivo"));
        Put(path, TwoGroups(true));
        Tmainform form;
        form.show();  // fills the plug-in list
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.player.Running());
        // Opening a file with autostart set both connects its plug-in and starts the clock.
        QVERIFY(form.schedulefile->OpenFile(path));
        QVERIFY(form.schedulefile->AutostartAction()->isChecked());
        QVERIFY(form.player.Running());
        QVERIFY(form.pluginhandle() != nullptr);
        // The label shows the connected plug-in's name and version.
        QCOMPARE(form.interface_lbl->text(), QStringLiteral("Aufzeichnungs-Plugin 1.0"));
        QVERIFY(folder.Record().contains(QStringLiteral("DLLStart")));
        // Saving keeps the plug-in's name.
        QVERIFY(form.schedulefile->SaveTo(path));
        // Saving writes the connected plug-in's name back into the file.
        QCOMPARE(ReadScheduleFile(path.toStdString()).plugin, std::string("Aufzeichnungs-Plugin"));
        form.close();
    }

    void autostartWithAMissingPluginStillStartsTheClock()
    {
        PluginFolder folder({"recording"});
        const QString path = File(QStringLiteral("fehlt.lumivo"));
        Put(path, TwoGroups(true, "Gibt es nicht"));
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.schedulefile->OpenFile(path));
        // The error lists the plug-ins that are there, and opening still returns true.
        QCOMPARE(TakeErrorBoxes(), QStringList{"Das Plugin „Gibt es nicht“ wurde nicht gefunden (vorhanden: "
                                               "Aufzeichnungs-Plugin)."});
        QVERIFY(form.player.Running());
        // No plug-in is connected, yet the clock runs.
        QVERIFY(form.pluginhandle() == nullptr);
    }
};

// QTEST_MAIN makes the application object and runs each private slot as a test. The moc include is
// needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(ScheduleFileMenuTest)
#include "schedulefilemenu_test.moc"
