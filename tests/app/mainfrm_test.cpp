// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built: start state, layout, tab order, the "Effekt:" choice, the default
// error box, the sort.
#include "app/application.h"
#include "app/colorpanel.h"
#include "app/mainfrm.h"
#include "engine/schedulehistory.h"
#include "modalwatcher.h"
#include "schedule/channelfields.h"
#include "schedule/effect.h"
#include "support/exceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <map>

using namespace lumivo;

// Each test builds its own Tmainform, so no state carries from one test to the next. The
// TApplication built in main supplies the error box dispatch that several tests rely on.
class MainformTest : public QObject {
    Q_OBJECT

private:
    // Collects the item texts from top to bottom, so the list can be compared as a whole with an
    // expected QStringList.
    static QStringList ListTexts(QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }

    // Builds an entry with fixed channels 1, 2 and 3, so the sort tests' entries differ only by
    // name and start. start goes into starttime, which the sort rows give in milliseconds (3600000
    // is one hour).
    static TTimeEntry Entry(const char* name, uint32_t start)
    {
        TTimeEntry e;
        e.name = name;
        e.starttime = start;
        e.channel[0] = 1;
        e.channel[1] = 2;
        e.channel[2] = 3;
        return e;
    }

private slots:
    // Checks the window as constructed, before it is shown or any timer has fired.
    void startState()
    {
        Tmainform form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Lumivo"));
        QCOMPARE(form.Label12->text(), QStringLiteral("0"));
        QCOMPARE(form.Label10->text(), QStringLiteral("x1000"));
        QCOMPARE(form.ScrollBar1->value(), 1000);
        QCOMPARE(ListTexts(form.timeentrylistbox),
                 (QStringList{"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        // -1 means no entry is selected, so all entry fields below start empty.
        QCOMPARE(form.SelectedEntry(), -1);
        for (QLineEdit* edit : {form.timeentry_name_edit, form.timeentry_time_h_edit, form.timeentry_time_min_edit,
                                form.timeentry_fadein_h_edit, form.timeentry_fadein_min_edit})
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->text()));
        QCOMPARE(form.timeentry_colorpanel->SelectedColor(), uint32_t{TColorPanel::clDefault});
        // Only Verbinden is usable before a plugin is connected; the other three interface buttons
        // wait for a connection.
        QVERIFY(form.interface_con_btn->isEnabled());
        QVERIFY(!form.interface_discon_btn->isEnabled());
        QVERIFY(!form.interface_cfg_btn->isEnabled());
        QVERIFY(!form.interface_info_btn->isEnabled());
        QCOMPARE(form.interface_lbl->text(), QStringLiteral("Nicht verbunden..."));
        QVERIFY(!form.use16bitcheckbox->isChecked());
        QCOMPARE(form.Label7->text(), QStringLiteral("..."));
        QCOMPARE(form.Label17->text(), QStringLiteral("..."));
        QCOMPARE(form.player.Time(), 0u);
        // 86400000 ms is 24 hours.
        QCOMPARE(form.player.DayLength(), 86400000u);
        QCOMPARE(form.player.Clock().senddivider, 75);
        QVERIFY(!form.player.Running());
        // The preview bitmap has the size of PaintBox1 in the layout rows, 297 by 33.
        QCOMPARE(form.previewbitmap.size(), QSize(297, 33));
        QVERIFY(form.pluginhandle() == nullptr);
        // timer1 is the high-resolution timer at 1 ms and timer2 is a QTimer at 100 ms. Both
        // already run in the constructor, before show.
        QVERIFY(form.timer1->Enabled());
        QCOMPARE(form.timer1->Interval(), 1u);
        QCOMPARE(form.timer2->interval(), 100);
        QVERIFY(form.timer2->isActive());
    }

    void clockStandsAfterStart()
    {
        Tmainform form;
        form.show();
        // 300 ms is enough for several 100 ms refreshes, but the clock is not running.
        QTest::qWait(300);  // ticks and refreshes run, the clock does not
        QCOMPARE(form.player.Time(), 0u);
        // The refresh has replaced the start text "0" with the formatted time, which shows that
        // timer2 ran while the clock stayed at 0.
        QCOMPARE(form.Label12->text(), QStringLiteral("0h 00min 00s "));
        QCOMPARE(form.Label7->text(), QStringLiteral("DMX Ch1=0 Ch2=0 Ch3=0"));
    }

    void fixedSize()
    {
        Tmainform form;
        form.show();
        // Minimum and maximum equal the size, so the resize below is ignored.
        QCOMPARE(form.size(), QSize(617, 521));
        QCOMPARE(form.minimumSize(), QSize(617, 521));
        QCOMPARE(form.maximumSize(), QSize(617, 521));
        form.resize(800, 700);
        QCOMPARE(form.size(), QSize(617, 521));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        // Each row gives the control's name, its geometry relative to its parent, its caption and
        // whether it starts enabled. enabled defaults to true; only the three interface buttons
        // that need a connection pass false.
        const auto row = [](const char* name, QRect r, const char* caption, bool enabled = true) {
            QTest::newRow(name) << QString::fromLatin1(name) << r << QString::fromUtf8(caption) << enabled;
        };
        // Group boxes are placed in the form; the other controls are placed in their group box.
        row("GroupBox1", {8, 8, 409, 129}, " DMX512-Interface ");
        row("GroupBox2", {424, 8, 185, 129}, " Sonstiges ");
        row("GroupBox3", {8, 144, 601, 369}, " Zeitsteuerung ");
        row("interface_con_btn", {8, 24, 105, 25}, "Verbinden");
        row("interface_cfg_btn", {184, 56, 105, 25}, "Konfiguration", false);
        row("interface_discon_btn", {8, 56, 105, 25}, "Trennen", false);
        row("interface_info_btn", {296, 56, 105, 25}, "Info", false);
        row("interface_list_box", {120, 24, 281, 21}, "");
        row("use16bitcheckbox", {8, 24, 169, 17}, "16-Bit-LED-Modus");
        row("Button1", {8, 96, 171, 25}, "Info");
        row("timeentrylistbox", {8, 40, 161, 113}, "");
        row("addnewentrybtn", {8, 160, 25, 25}, "");
        row("deleteentrybtn", {40, 160, 25, 25}, "");
        row("timeentry_name_edit", {176, 40, 129, 21}, "");
        row("timeentry_time_h_edit", {176, 80, 25, 21}, "");
        row("timeentry_time_min_edit", {216, 80, 25, 21}, "");
        row("timeentry_fadein_h_edit", {176, 120, 25, 21}, "");
        row("timeentry_fadein_min_edit", {216, 120, 25, 21}, "");
        row("timeentry_colorpanel", {312, 24, 152, 162}, "");
        row("timeentry_save_btn", {176, 160, 129, 25}, "Änderungen speichern");
        row("timeentry_channels_edit", {472, 40, 121, 21}, "");
        row("timeentry_lampkind_box", {472, 80, 121, 21}, "");
        row("timeentry_effect_box", {472, 120, 121, 21}, "");
        row("timeentry_effectparam_edit", {568, 145, 25, 21}, "");
        row("timeentry_effectseed_edit", {523, 170, 70, 21}, "");
        row("Shape2", {8, 200, 585, 1}, "");
        row("ScrollBar1", {8, 232, 249, 17}, "");
        row("PaintBox1", {8, 272, 297, 33}, "");
        row("ScrollBar2", {8, 312, 297, 17}, "");
        row("PngBitBtn1", {8, 336, 75, 25}, "Start");
        row("PngBitBtn2", {88, 336, 75, 25}, "Stop");
        row("Shape1", {312, 232, 281, 89}, "");
    }

    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        Tmainform form;
        // at() throws for a name that is not in the map, so each data row must name a control
        // listed here.
        const std::map<QString, QWidget*> widgets = {
            {"GroupBox1", form.GroupBox1}, {"GroupBox2", form.GroupBox2}, {"GroupBox3", form.GroupBox3},
            {"interface_con_btn", form.interface_con_btn}, {"interface_cfg_btn", form.interface_cfg_btn},
            {"interface_discon_btn", form.interface_discon_btn}, {"interface_info_btn", form.interface_info_btn},
            {"interface_list_box", form.interface_list_box}, {"use16bitcheckbox", form.use16bitcheckbox},
            {"Button1", form.Button1}, {"timeentrylistbox", form.timeentrylistbox},
            {"addnewentrybtn", form.addnewentrybtn}, {"deleteentrybtn", form.deleteentrybtn},
            {"timeentry_name_edit", form.timeentry_name_edit}, {"timeentry_time_h_edit", form.timeentry_time_h_edit},
            {"timeentry_time_min_edit", form.timeentry_time_min_edit},
            {"timeentry_fadein_h_edit", form.timeentry_fadein_h_edit},
            {"timeentry_fadein_min_edit", form.timeentry_fadein_min_edit},
            {"timeentry_colorpanel", form.timeentry_colorpanel}, {"timeentry_save_btn", form.timeentry_save_btn},
            {"timeentry_channels_edit", form.timeentry_channels_edit},
            {"timeentry_lampkind_box", form.timeentry_lampkind_box},
            {"timeentry_effect_box", form.timeentry_effect_box},
            {"timeentry_effectparam_edit", form.timeentry_effectparam_edit},
            {"timeentry_effectseed_edit", form.timeentry_effectseed_edit}, {"Shape2", form.Shape2}, {"ScrollBar1", form.ScrollBar1}, {"PaintBox1", form.PaintBox1},
            {"ScrollBar2", form.ScrollBar2}, {"PngBitBtn1", form.PngBitBtn1}, {"PngBitBtn2", form.PngBitBtn2},
            {"Shape1", form.Shape1}};
        QWidget* widget = widgets.at(control);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->isEnabled(), enabled);
        // For group boxes the caption is the title; for other widgets, the cast yields null and
        // the check is skipped.
        if (auto* box = qobject_cast<QGroupBox*>(widget)) QCOMPARE(box->title(), caption);
        // Buttons with an empty caption, such as the plus and minus, show only a picture and are
        // not measured.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !caption.isEmpty()) {
            QCOMPARE(button->text(), caption);
            // The caption must fit inside the button, beside its glyph if it has one.
            const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
            // A button with an icon needs room for a 16 px glyph plus 4 px spacing, and 6 px
            // margin is added on top. For example, "Verbinden" without a glyph must measure at
            // most 99 px in its 105 px button.
            const int glyph = button->icon().isNull() ? 0 : 16 + 4;
            QVERIFY2(textWidth + glyph + 6 <= geometry.width(), qPrintable(button->text()));
        }
    }

    void labels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("bold");
        // Each row gives the label's position in its parent, its text and whether it is bold. Only
        // interface_lbl and Label12 pass true.
        const auto row = [](const char* name, QPoint p, const char* caption, bool bold = false) {
            QTest::newRow(name) << QString::fromLatin1(name) << p << QString::fromUtf8(caption) << bold;
        };
        row("Label1", {8, 88}, "Verbundenes Interface-Plugin:");
        row("interface_lbl", {8, 104}, "Nicht verbunden...", true);
        row("Label4", {8, 24}, "Ereignisse:");
        row("Label5", {176, 24}, "Name:");
        row("Label6", {176, 64}, "Startzeit:");
        row("Label9", {203, 82}, "h");
        row("Label13", {243, 82}, "min");
        row("Label8", {176, 104}, "Einblendzeit:");
        row("Label15", {203, 122}, "h");
        row("Label16", {243, 122}, "min");
        row("Label18", {472, 24}, "Kanäle:");
        row("Label19", {472, 64}, "Leuchten:");
        row("Label20", {472, 104}, "Effekt:");
        row("Label22", {472, 172}, "Zufall:");
        row("Label3", {8, 216}, "Zeit-Beschleunigung im Verhältnis zur Realität:");
        row("Label10", {264, 232}, "x1000");
        row("Label11", {8, 256}, "Aktuelle Uhrzeit:");
        row("Label12", {96, 256}, "0", true);
        row("Label14", {312, 216}, "Vorschau:");
        row("Label7", {312, 328}, "...");
        row("Label17", {312, 344}, "...");
    }

    void labels()
    {
        QFETCH(QString, label);
        QFETCH(QPoint, position);
        QFETCH(QString, caption);
        QFETCH(bool, bold);
        Tmainform form;
        const std::map<QString, QLabel*> labels = {
            {"Label1", form.Label1}, {"interface_lbl", form.interface_lbl}, {"Label4", form.Label4},
            {"Label5", form.Label5}, {"Label6", form.Label6}, {"Label9", form.Label9}, {"Label13", form.Label13},
            {"Label8", form.Label8}, {"Label15", form.Label15}, {"Label16", form.Label16}, {"Label3", form.Label3},
            {"Label18", form.Label18}, {"Label19", form.Label19}, {"Label20", form.Label20}, {"Label22", form.Label22},
            {"Label10", form.Label10}, {"Label11", form.Label11}, {"Label12", form.Label12},
            {"Label14", form.Label14}, {"Label7", form.Label7}, {"Label17", form.Label17}};
        QLabel* l = labels.at(label);
        QCOMPARE(l->pos(), position);
        QCOMPARE(l->text(), caption);
        QCOMPARE(l->font().bold(), bold);
        // Every label uses an 11 px font.
        QCOMPARE(l->font().pixelSize(), 11);
        // Sized to its text, and inside its group box.
        QVERIFY(l->width() >= l->fontMetrics().horizontalAdvance(caption));
        // The label must lie entirely inside its parent's rectangle.
        QVERIFY(l->parentWidget()->rect().contains(l->geometry()));
    }

    void tabOrderPerGroupBox_data()
    {
        // The group number picks GroupBox1, 2 or 3 in the test.
        QTest::addColumn<int>("group");
        QTest::newRow("DMX512-Interface") << 1;
        QTest::newRow("Sonstiges") << 2;
        QTest::newRow("Zeitsteuerung") << 3;
    }

    void tabOrderPerGroupBox()
    {
        QFETCH(int, group);
        Tmainform form;
        std::vector<QWidget*> expected;
        QGroupBox* box = nullptr;
        if (group == 1) {
            box = form.GroupBox1;
            // The expected order follows the buttons' order, not their place on screen: cfg sits
            // right of discon, yet comes before it.
            expected = {form.interface_con_btn, form.interface_cfg_btn, form.interface_discon_btn,
                        form.interface_info_btn, form.interface_list_box};
        } else if (group == 2) {
            box = form.GroupBox2;
            expected = {form.use16bitcheckbox, form.Button1};
        } else {
            box = form.GroupBox3;
            // The order the eye reads: the entry's fields, colour, save; then the clock.
            expected = {form.timeentrylistbox, form.timeentry_name_edit, form.timeentry_time_h_edit,
                        form.timeentry_time_min_edit, form.timeentry_fadein_h_edit, form.timeentry_fadein_min_edit,
                        form.timeentry_channels_edit, form.timeentry_lampkind_box, form.timeentry_effect_box,
                        form.timeentry_effectparam_edit, form.timeentry_effectseed_edit, form.timeentry_colorpanel,
                        form.timeentry_save_btn, form.ScrollBar1, form.ScrollBar2, form.PngBitBtn1, form.PngBitBtn2};
        }
        // Walk the focus chain from the group's first control and keep the group's tab stops.
        std::vector<QWidget*> seen;
        // The chain is circular, so starting at the group's first control and walking until back
        // there visits every widget once.
        QWidget* w = expected.front();
        do {
            // A widget is kept only if it is inside this group, takes Tab focus and is expected.
            // Other focusable widgets may sit between them without breaking the check, but the
            // order of the kept ones must match.
            if (box->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
                std::find(expected.begin(), expected.end(), w) != expected.end())
                seen.push_back(w);
            w = w->nextInFocusChain();
        } while (w != expected.front() && seen.size() < expected.size());
        QCOMPARE(seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(seen[i], expected[i]);
        // Controls that take no focus.
        for (QWidget* w2 : {static_cast<QWidget*>(form.addnewentrybtn), static_cast<QWidget*>(form.deleteentrybtn),
                            static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.PaintBox1)})
            QVERIFY(!(w2->focusPolicy() & Qt::TabFocus));
    }

    // Tab from each control of " Zeitsteuerung " reaches the next one the user expects.
    void tabKeyMovesOn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The effect setting and seed are missing from this list: entry 1 has no effect, so those
        // fields are hidden and Tab passes them by.
        const QStringList order = {"timeentrylistbox",       "timeentry_name_edit",      "timeentry_time_h_edit",
                                   "timeentry_time_min_edit", "timeentry_fadein_h_edit",  "timeentry_fadein_min_edit",
                                   "timeentry_channels_edit", "timeentry_lampkind_box", "timeentry_effect_box",
                                   "timeentry_colorpanel",   "timeentry_save_btn",       "ScrollBar1",
                                   "ScrollBar2",             "PngBitBtn1",               "PngBitBtn2"};
        // One row per neighbouring pair, 14 in all; the last control is not wrapped back to the
        // first.
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QTest::newRow(qPrintable(order[i] + " -> " + order[i + 1])) << order[i] << order[i + 1];
    }

    void tabKeyMovesOn()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Tmainform form;
        const std::map<QString, QWidget*> controls = {
            {"timeentrylistbox", form.timeentrylistbox},
            {"timeentry_name_edit", form.timeentry_name_edit},
            {"timeentry_time_h_edit", form.timeentry_time_h_edit},
            {"timeentry_time_min_edit", form.timeentry_time_min_edit},
            {"timeentry_fadein_h_edit", form.timeentry_fadein_h_edit},
            {"timeentry_fadein_min_edit", form.timeentry_fadein_min_edit},
            {"timeentry_channels_edit", form.timeentry_channels_edit},
            {"timeentry_lampkind_box", form.timeentry_lampkind_box},
            {"timeentry_effect_box", form.timeentry_effect_box},
            {"timeentry_colorpanel", form.timeentry_colorpanel},
            {"timeentry_save_btn", form.timeentry_save_btn},
            {"ScrollBar1", form.ScrollBar1},
            {"ScrollBar2", form.ScrollBar2},
            {"PngBitBtn1", form.PngBitBtn1},
            {"PngBitBtn2", form.PngBitBtn2}};
        form.show();
        // Key events move focus only in the active window, so each keyboard test waits until the
        // form is active.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Fills the fields with entry 1's values first, so the editor is in the state a user would
        // meet.
        form.SelectEntry(1);
        form.UpdateTimeEntrySettings();
        controls.at(from)->setFocus(Qt::TabFocusReason);
        // The focus change may need the event loop, hence QTRY.
        QTRY_COMPARE(QApplication::focusWidget(), controls.at(from));
        // The key goes to whichever widget actually holds focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), controls.at(to));
    }

    // "6 Tab 30 Tab 0 Tab 15" after the start hours lands in the four time fields.
    void typedTimesLandInTheirFields()
    {
        Tmainform form;
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.SelectEntry(1);
        form.UpdateTimeEntrySettings();
        const QString channels = form.timeentry_channels_edit->text();
        form.timeentry_time_h_edit->setFocus(Qt::TabFocusReason);
        // Selecting all lets the first typed digit replace the hour, as it would in a field
        // reached by Tab.
        form.timeentry_time_h_edit->selectAll();
        for (const char* typed : {"6", "30", "0", "15"}) {
            // Each round types into whatever holds focus now, so the texts land where Tab actually
            // put the cursor.
            QWidget* field = QApplication::focusWidget();
            QTest::keyClicks(field, QString::fromLatin1(typed));
            QTest::keyClick(field, Qt::Key_Tab);
            // A field entered by Tab has its text selected: typing replaces it.
        }
        QCOMPARE(form.timeentry_time_h_edit->text(), QStringLiteral("6"));
        QCOMPARE(form.timeentry_time_min_edit->text(), QStringLiteral("30"));
        QCOMPARE(form.timeentry_fadein_h_edit->text(), QStringLiteral("0"));
        QCOMPARE(form.timeentry_fadein_min_edit->text(), QStringLiteral("15"));
        // The last Tab moves into the channels field but types nothing there, so its text is
        // unchanged.
        QCOMPARE(form.timeentry_channels_edit->text(), channels);
        QCOMPARE(QApplication::focusWidget(), form.timeentry_channels_edit);
    }

    void pictureButtonsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("accessible");
        // Each row gives a picture button, its tooltip and its accessible name. These are the only
        // words such a button has, since it shows no caption.
        QTest::newRow("plus") << "addnewentrybtn" << "Neues Ereignis anlegen" << "Ereignis hinzufügen";
        QTest::newRow("minus") << "deleteentrybtn" << "Ausgewähltes Ereignis löschen (Entf)" << "Ereignis löschen";
        QTest::newRow("Start") << "PngBitBtn1" << "Uhr starten: der Tagesablauf läuft" << "Uhr starten";
        QTest::newRow("Stop") << "PngBitBtn2" << "Uhr anhalten: das Licht bleibt, wie es ist" << "Uhr anhalten";
    }

    void pictureButtonsSayWhatTheyDo()
    {
        QFETCH(QString, button);
        QFETCH(QString, tooltip);
        QFETCH(QString, accessible);
        Tmainform form;
        const std::map<QString, QAbstractButton*> buttons = {{"addnewentrybtn", form.addnewentrybtn},
                                                             {"deleteentrybtn", form.deleteentrybtn},
                                                             {"PngBitBtn1", form.PngBitBtn1},
                                                             {"PngBitBtn2", form.PngBitBtn2}};
        QCOMPARE(buttons.at(button)->toolTip(), tooltip);
        QCOMPARE(buttons.at(button)->accessibleName(), accessible);
    }

    // Delete and the red minus remove the selected entry; Ctrl+Z takes deletes and saves back
    // several steps deep, Ctrl+Shift+Z and Ctrl+Y bring them again.
    void deleteAndUndoRedoByKeyboard()
    {
        Tmainform form;
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Keeps the built-in day to compare against after everything is undone.
        const QStringList day = ListTexts(form.timeentrylistbox);
        form.timeentrylistbox->setFocus();
        form.timeentrylistbox->setCurrentRow(1);  // "Morgendämmerung"
        // Delete while the list has focus removes the selected entry, not text.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Delete);
        QCOMPARE(ListTexts(form.timeentrylistbox),
                 (QStringList{"Nacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        // The player's entries shrink with the list, so both stay in step.
        QCOMPARE(form.player.Entries().size(), size_t{5});
        // The selection stays on row 1, and the fields now show the entry that moved up into it.
        QCOMPARE(form.timeentry_name_edit->text(), QStringLiteral("Sonnenaufgang"));  // the one now in its place

        // A save: "Tag" becomes "Mittag".
        form.timeentrylistbox->setCurrentRow(2);
        form.timeentry_name_edit->setText(QStringLiteral("Mittag"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(form.player.Entries()[2].name, std::string("Mittag"));

        // The minus: "Dämmerung".
        form.timeentrylistbox->setCurrentRow(3);
        QTest::mouseClick(form.deleteentrybtn, Qt::LeftButton);
        const QStringList last = ListTexts(form.timeentrylistbox);
        QCOMPARE(last, (QStringList{"Nacht", "Sonnenaufgang", "Mittag", "Nacht"}));

        form.timeentrylistbox->setFocus();
        // The first undo takes back the last step, the minus, and "Dämmerung" returns.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ListTexts(form.timeentrylistbox), (QStringList{"Nacht", "Sonnenaufgang", "Mittag", "Dämmerung", "Nacht"}));
        // The second undo takes back the save, and "Mittag" becomes "Tag" again.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ListTexts(form.timeentrylistbox), (QStringList{"Nacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        // The third undo takes back the first delete, and the whole day is back.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ListTexts(form.timeentrylistbox), day);
        // After all steps are undone, the schedule counts as unmodified again.
        QVERIFY(!form.player.Modified());
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
        QCOMPARE(ListTexts(form.timeentrylistbox), day);

        // Ctrl+Shift+Z redoes the first delete.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ListTexts(form.timeentrylistbox), (QStringList{"Nacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        // Ctrl+Y is a second redo key: these two presses bring back the save and the second
        // delete.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(ListTexts(form.timeentrylistbox), last);
        QCOMPARE(form.player.Entries().size(), size_t{4});
        // The fields never keep an entry that is gone.
        if (form.SelectedEntry() >= 0)
            QCOMPARE(form.timeentry_name_edit->text(),
                     QString::fromStdString(form.player.Entries()[size_t(form.SelectedEntry())].name));
    }

    // Delete in a field deletes text, not the entry; Ctrl+Z there is the field's own.
    void keysInAFieldStayTheFields()
    {
        Tmainform form;
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.timeentrylistbox->setCurrentRow(0);
        form.timeentry_name_edit->setFocus();
        form.timeentry_name_edit->setCursorPosition(0);
        // With the cursor at 0, Delete removes the "N" of "Nacht" in the field.
        QTest::keyClick(form.timeentry_name_edit, Qt::Key_Delete);
        QCOMPARE(form.timeentry_name_edit->text(), QStringLiteral("acht"));
        // All six entries remain, so Delete did not reach the list.
        QCOMPARE(form.player.Entries().size(), size_t{6});
        // Ctrl+Z undoes the field's own edit, and the schedule's history is left alone.
        QTest::keyClick(form.timeentry_name_edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.timeentry_name_edit->text(), QStringLiteral("Nacht"));
        QCOMPARE(form.player.Entries().size(), size_t{6});
    }

    // A file opened or the built-in day taken leaves nothing to undo from before.
    void aNewScheduleEndsTheUndo()
    {
        Tmainform form;
        form.SelectEntry(0);
        // Calls the click handler directly with a null sender; this delete leaves a step to undo.
        form.deleteentrybtnClick(nullptr);
        QVERIFY(form.History().CanUndo());
        // Taking the built-in day clears the history.
        form.player.UseDefaultDay();
        QVERIFY(!form.History().CanUndo());
        // With nothing to undo, the call changes nothing, and the built-in six entries stay.
        form.UndoEntryEdit();
        QCOMPARE(form.player.Entries().size(), size_t{6});
    }

    // ---- "Effekt:" ----------------------------------------------------------------------

    void effectChoiceListsTheEffectsInOrder()
    {
        Tmainform form;
        const QStringList names = {"Keiner",   "Häuser",    "Fernseher", "Feuer",
                                   "Schweißen", "Gewitter", "Neonröhre", "Natriumdampf"};
        QComboBox* box = form.timeentry_effect_box;
        QCOMPARE(box->count(), names.size());
        QStringList tips;
        for (int i = 0; i < box->count(); ++i) {
            QCOMPARE(box->itemText(i), names[i]);
            // Each item's data is the kind of the effect at the same index, so the box order must
            // equal the order of Effects().
            QCOMPARE(box->itemData(i).toInt(), static_cast<int>(Effects()[static_cast<size_t>(i)].kind));
            tips << box->itemData(i, Qt::ToolTipRole).toString();
            // Each item says what it does, in its own words.
            QVERIFY2(tips.back().startsWith(i == 0 ? QStringLiteral("Kein Effekt:") : names[i] + QLatin1Char(':')),
                     qPrintable(tips.back()));
        }
        // removeDuplicates returns how many it removed, so 0 means every tip is distinct.
        QCOMPARE(tips.removeDuplicates(), 0);
        QCOMPARE(box->currentIndex(), 0);
        // The box shows the tooltip of its current item, here item 0.
        QCOMPARE(box->toolTip(), tips[0]);
        QCOMPARE(box->accessibleName(), QStringLiteral("Effekt"));
        QCOMPARE(form.Label20->text(), QStringLiteral("Effekt:"));
    }

    void effectFieldsPerKind_data()
    {
        // Each row gives the box row, the setting's label, its allowed range lo to hi, its
        // default, and a phrase the tooltip must contain. The "keiner" row has empty label and
        // zero range because its fields stay hidden.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("def");
        QTest::addColumn<QString>("says");
        // Five of the effects share this phrase in their tooltips.
        const QString realtime = QStringLiteral("in Echtzeit, bei jeder Geschwindigkeit gleich");
        // The tag names the screenshot: docs/images/effekte/effekt-<tag>.png.
        QTest::newRow("keiner") << 0 << "" << 0 << 0 << 0 << "gleichmäßig zur Farbe";
        QTest::newRow("haeuser") << 1 << "Dunkel bleiben (%)" << 0 << 100 << 0
                                 << "jede Leuchte der Gruppe schaltet zu ihrem eigenen, zufälligen Zeitpunkt "
                                    "innerhalb der Einblendzeit";
        QTest::newRow("fernseher") << 2 << "Stärke (%)" << 0 << 100 << 70 << realtime;
        QTest::newRow("feuer") << 3 << "Stärke (%)" << 0 << 100 << 60 << realtime;
        QTest::newRow("schweissen") << 4 << "Pause (s)" << 1 << 600 << 8 << realtime;
        QTest::newRow("gewitter") << 5 << "Abstand (s)" << 1 << 600 << 10 << realtime;
        QTest::newRow("neonroehre") << 6 << "Flackern (mal)" << 0 << 20 << 4 << realtime;
        QTest::newRow("natriumdampf") << 7 << "Glimmen (%)" << 0 << 100 << 20
                                      << "in der Einblendzeit von einem schwachen Rot zur Farbe";
    }

    // Choosing an effect for an entry without one: its setting's label, default and range, a
    // seed, all on free ground of the editor; "Keiner" hides them. Saving takes the range's ends
    // and refuses one beyond.
    void effectFieldsPerKind()
    {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, def);
        QFETCH(QString, says);
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Row 3 is "Tag", which has no effect in the built-in day, so choosing one starts from
        // defaults and a fresh seed.
        form.timeentrylistbox->setCurrentRow(3);  // "Tag", no effect
        const TTimeEntries before = form.player.Entries();
        form.timeentry_effect_box->setCurrentIndex(row);
        QCOMPARE(form.timeentry_effect_box->currentIndex(), row);
        QVERIFY2(form.timeentry_effect_box->toolTip().contains(says), qPrintable(form.timeentry_effect_box->toolTip()));
        // Changing the choice also replaces the box's own tooltip with that item's.
        QCOMPARE(form.timeentry_effect_box->toolTip(), form.timeentry_effect_box->itemData(row, Qt::ToolTipRole).toString());
        const bool shown = row != 0;
        QLineEdit* param = form.timeentry_effectparam_edit;
        QLineEdit* seed = form.timeentry_effectseed_edit;
        // Label21 and the setting field, plus Label22 and the seed field, show only when an effect
        // is chosen.
        for (QWidget* w : std::initializer_list<QWidget*>{form.Label21, param, form.Label22, seed})
            QCOMPARE(w->isVisible(), shown);
        // Choosing in the box alone stores nothing in the entry.
        QCOMPARE(form.player.Entries()[3].effect, TEntryEffect{});  // nothing stored before a save

        // Every control of the editor whole, inside the group box, above the line, on its own ground.
        std::vector<QWidget*> children;
        // Only visible direct children of GroupBox3 are counted, so hidden fields cannot collide.
        for (QWidget* w : form.GroupBox3->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) children.push_back(w);
        // Every shown effect control must lie inside the group's contents, above the Shape2 line,
        // and overlap no other visible control.
        for (QWidget* mine : std::initializer_list<QWidget*>{form.Label20, form.timeentry_effect_box, form.Label21,
                                                             param, form.Label22, seed}) {
            if (!mine->isVisible()) continue;
            QVERIFY(form.GroupBox3->contentsRect().contains(mine->geometry()));
            QVERIFY(mine->geometry().bottom() < form.Shape2->y());
            for (QWidget* other : children)
                if (other != mine)
                    QVERIFY2(!mine->geometry().intersects(other->geometry()),
                             qPrintable(mine->accessibleName() + " / " + other->metaObject()->className()));
        }

        // With LUMIVO_SCREENSHOT_DIR set, the window as the user sees it (scripts/effect-screenshots.sh).
        if (const QString dir = qEnvironmentVariable("LUMIVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            // Calls the refresh slot directly, so the screenshot shows the strip and the values
            // without waiting 100 ms.
            form.timer2Timer(form.timer2);  // the day strip and the values, without waiting for the refresh
            QVERIFY(form.grab().save(dir + QStringLiteral("/effekt-%1.png").arg(QTest::currentDataTag())));
        }

        // With "Keiner" the fields stay empty and a save stores no effect.
        if (!shown) {
            QVERIFY(param->text().isEmpty());
            QVERIFY(seed->text().isEmpty());
            QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
            QCOMPARE(form.player.Entries()[3].effect, TEntryEffect{});
            return;
        }
        QCOMPARE(form.Label21->text(), label);
        QVERIFY(form.Label21->width() >= form.Label21->fontMetrics().horizontalAdvance(label));
        QVERIFY(form.Label21->geometry().right() < param->x());
        QVERIFY(form.Label22->geometry().right() < seed->x());
        QCOMPARE(param->text(), QString::number(def));
        // The longest setting and the longest seed fit their fields.
        const int inner = 2 * 3;  // frame and cursor room on both sides
        // The largest setting must fit in the field. For example, 600 for Gewitter measures "600".
        QVERIFY(param->fontMetrics().horizontalAdvance(QString::number(hi)) + inner <= param->width());
        // 4294967295 is the largest 32-bit seed and has ten digits.
        QVERIFY(seed->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + inner <= seed->width());
        bool ok = false;
        // The drawn seed must parse as an unsigned number no larger than 32 bits can hold.
        const qulonglong drawn = seed->text().toULongLong(&ok);
        QVERIFY2(ok && drawn <= 4294967295u, qPrintable(seed->text()));
        QVERIFY(param->toolTip().contains(QStringLiteral("(%1 bis %2)").arg(lo).arg(hi)));
        QCOMPARE(param->accessibleName(), QStringLiteral("Effekt-Einstellung: ") + label);
        QVERIFY(seed->toolTip().contains(QStringLiteral("derselbe Wert gibt bei jedem Lauf dasselbe Bild")));
        QCOMPARE(seed->accessibleName(), QStringLiteral("Zufallswert des Effekts"));

        const QString name = form.timeentry_effect_box->currentText();
        // One step past each end must be refused. For Gewitter, 0 and 601 each give one error box
        // naming the effect, the label and the range, and leave the entries unchanged.
        for (int beyond : {lo - 1, hi + 1}) {
            param->setText(QString::number(beyond));
            // The watcher records each modal box shown while it lives, so it is rebuilt per
            // attempt and must see exactly one.
            ModalWatcher watcher;
            QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
            QCOMPARE(watcher.boxes.size(), size_t{1});
            QCOMPARE(watcher.boxes[0].text, QStringLiteral("Effekt „%1“, %2: Der Wert muss zwischen %3 und %4 liegen.")
                                                .arg(name, label)
                                                .arg(lo)
                                                .arg(hi));
            QVERIFY(SameTimeEntries(form.player.Entries(), before));
        }
        // Both ends are accepted. The stored effect is the row's kind with the seed that was
        // drawn, and the second save overwrites the first.
        for (int end : {lo, hi}) {
            param->setText(QString::number(end));
            QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
            QCOMPARE(form.player.Entries()[3].effect,
                     (TEntryEffect{Effects()[static_cast<size_t>(row)].kind, static_cast<uint32_t>(drawn),
                                   static_cast<uint16_t>(end)}));
        }
    }

    // A saved effect is the entry's, and selecting the entry again shows it; another effect
    // chosen takes its own default and keeps the seed; "Keiner" saved takes the effect off.
    void savedEffectIsShownAgain()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QComboBox* box = form.timeentry_effect_box;
        QLineEdit* param = form.timeentry_effectparam_edit;
        QLineEdit* seed = form.timeentry_effectseed_edit;
        form.timeentrylistbox->setCurrentRow(3);
        // The whole entry is kept, so the check after the save shows that only its effect changed.
        TTimeEntry expected = form.player.Entries()[3];
        box->setCurrentIndex(box->findText(QStringLiteral("Fernseher")));
        param->setText(QStringLiteral("55"));
        seed->setText(QStringLiteral("4294967295"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        // TEntryEffect takes kind, seed and setting in that order.
        expected.effect = {TEffectKind::Television, 4294967295u, 55};
        QVERIFY(SameTimeEntries({form.player.Entries()[3]}, {expected}));
        QVERIFY(form.player.Modified());

        // Entry 1 has no effect, so the editor switches back to "Keiner" and hides the fields.
        form.timeentrylistbox->setCurrentRow(1);
        QCOMPARE(box->currentText(), QStringLiteral("Keiner"));
        QVERIFY(!param->isVisible() && !seed->isVisible());
        form.timeentrylistbox->setCurrentRow(3);
        QCOMPARE(box->currentText(), QStringLiteral("Fernseher"));
        QVERIFY(param->isVisible() && seed->isVisible());
        QCOMPARE(form.Label21->text(), QStringLiteral("Stärke (%)"));
        QCOMPARE(param->text(), QStringLiteral("55"));
        QCOMPARE(seed->text(), QStringLiteral("4294967295"));

        // Switching to Feuer loads its default setting of 60 but keeps the seed.
        box->setCurrentIndex(box->findText(QStringLiteral("Feuer")));
        QCOMPARE(param->text(), QStringLiteral("60"));
        QCOMPARE(seed->text(), QStringLiteral("4294967295"));
        // Returning to the stored kind shows the entry's own 55, not Fernseher's default of 70.
        box->setCurrentIndex(box->findText(QStringLiteral("Fernseher")));  // the entry's own again
        QCOMPARE(param->text(), QStringLiteral("55"));

        // Enter in the setting saves, as in every field of the entry.
        param->setText(QStringLiteral("56"));
        param->setFocus();
        // Return in the setting field saves the entry, just as the button does.
        QTest::keyClick(param, Qt::Key_Return);
        QCOMPARE(form.player.Entries()[3].effect, (TEntryEffect{TEffectKind::Television, 4294967295u, 56}));

        // Choosing "Keiner" hides the fields; saving then removes the effect from the entry.
        box->setCurrentIndex(0);
        QVERIFY(!param->isVisible() && !seed->isVisible());
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(form.player.Entries()[3].effect, TEntryEffect{});
    }

    // An entry that had no effect gets a seed drawn by the window; no two draws alike.
    void aFirstEffectDrawsASeed()
    {
        Tmainform form;
        QSet<QString> seeds;
        // Visits all six built-in entries, none with an effect. Choosing Häuser draws a seed for
        // each and shows its default of 0.
        for (int k = 0; k < 6; ++k) {
            form.timeentrylistbox->setCurrentRow(k);
            form.timeentry_effect_box->setCurrentIndex(form.timeentry_effect_box->findText(QStringLiteral("Häuser")));
            seeds << form.timeentry_effectseed_edit->text();
            QCOMPARE(form.timeentry_effectparam_edit->text(), QStringLiteral("0"));
        }
        // At least five of the six seeds must differ, so one chance collision is allowed.
        QVERIFY2(seeds.size() >= 5, qPrintable(QStringList(seeds.values()).join(',')));
        // Drawing a seed stores nothing in any entry.
        for (const TTimeEntry& e : form.player.Entries()) QCOMPARE(e.effect, TEntryEffect{});
    }

    void badEffectFieldIsRefused_data()
    {
        // Each row gives the chosen effect, the setting, seed and start-minute texts, the expected
        // message, and which field gets the cursor.
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("empty setting") << "Fernseher" << "" << "5" << "0"
                                       << "Effekt „Fernseher“, Stärke (%): Bitte einen Wert eingeben." << "param";
        QTest::newRow("letters") << "Fernseher" << "viel" << "5" << "0"
                                 << "Effekt „Fernseher“, Stärke (%): 'viel' ist kein gültiger Integerwert." << "param";
        QTest::newRow("above range") << "Gewitter" << "601" << "5" << "0"
                                     << "Effekt „Gewitter“, Abstand (s): Der Wert muss zwischen 1 und 600 liegen."
                                     << "param";
        QTest::newRow("below range") << "Schweißen" << "0" << "5" << "0"
                                     << "Effekt „Schweißen“, Pause (s): Der Wert muss zwischen 1 und 600 liegen."
                                     << "param";
        QTest::newRow("empty seed") << "Feuer" << "60" << "" << "0"
                                    << "Effekt „Feuer“, Zufall: Bitte einen Wert eingeben." << "seed";
        QTest::newRow("seed beyond 32 bits") << "Feuer" << "60" << "4294967296" << "0"
                                             << "Effekt „Feuer“, Zufall: Der Wert muss zwischen 0 und 4294967295 liegen."
                                             << "seed";
        // The fields are checked in the order they stand: the time before the effect.
        QTest::newRow("bad time before bad seed") << "Feuer" << "60" << "" << "75"
                                                  << "Startzeit: Die Minuten müssen zwischen 0 und 59 liegen."
                                                  << "minutes";
        // The setting 21 is beyond Neonröhre's range of 0 to 20, but -1 minutes comes first and
        // alone is reported.
        QTest::newRow("bad time before bad setting") << "Neonröhre" << "21" << "5" << "-1"
                                                     << "Startzeit: Die Minuten müssen zwischen 0 und 59 liegen."
                                                     << "minutes";
    }

    // A refused save names the field, puts the cursor there with its text selected, and
    // changes no entry; the fields keep what was typed.
    void badEffectFieldIsRefused()
    {
        QFETCH(QString, effect);
        QFETCH(QString, param);
        QFETCH(QString, seed);
        QFETCH(QString, minutes);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TTimeEntry e = form.player.Entries()[2];
        // Gives entry 2 a stored effect through the player itself (Sodium, seed 77, setting 20),
        // so a refused save can be checked against it.
        form.player.SaveEntry(2, EntryToFields(e), ChannelsToFields(e), TEffectFields{TEffectKind::Sodium, 77, "20"});
        const TTimeEntries before = form.player.Entries();
        form.timeentrylistbox->setCurrentRow(2);
        form.timeentry_effect_box->setCurrentIndex(form.timeentry_effect_box->findText(effect));
        form.timeentry_effectparam_edit->setText(param);
        form.timeentry_effectseed_edit->setText(seed);
        // Text is set straight into the fields with no Tab or Return, so nothing is saved before
        // the click.
        form.timeentry_time_min_edit->setText(minutes);
        {
            ModalWatcher watcher;
            QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
            // A refusal shows exactly one critical box titled "Lumivo".
            QCOMPARE(watcher.boxes.size(), size_t{1});
            QCOMPARE(watcher.boxes[0].text, message);
            QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
            QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        }
        const std::map<QString, QLineEdit*> edits = {{"param", form.timeentry_effectparam_edit},
                                                     {"seed", form.timeentry_effectseed_edit},
                                                     {"minutes", form.timeentry_time_min_edit}};
        QLineEdit* at = edits.at(focus);
        // The named field holds the cursor, and its whole text is selected, so retyping replaces
        // it.
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(at));
        QCOMPARE(at->selectedText(), at->text());
        QVERIFY(SameTimeEntries(form.player.Entries(), before));
        // The stored effect is still the one from the direct SaveEntry.
        QCOMPARE(form.player.Entries()[2].effect, (TEntryEffect{TEffectKind::Sodium, 77, 20}));
        QCOMPARE(form.timeentry_effect_box->currentText(), effect);
        QCOMPARE(form.timeentry_effectparam_edit->text(), param);
        QCOMPARE(form.timeentry_effectseed_edit->text(), seed);
        // Neither the direct SaveEntry on the player nor the refused save left a step to undo.
        QVERIFY(!form.History().CanUndo());
    }

    // Ctrl+Z takes back a save that changed only the effect, even only its seed, and the
    // fields follow the entry.
    void undoAndRedoOfAnEffect()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QComboBox* box = form.timeentry_effect_box;
        // Row 4 is "Dämmerung". Two saves follow, and the second changes only the seed.
        form.timeentrylistbox->setCurrentRow(4);
        box->setCurrentIndex(box->findText(QStringLiteral("Natriumdampf")));
        form.timeentry_effectparam_edit->setText(QStringLiteral("35"));
        form.timeentry_effectseed_edit->setText(QStringLiteral("1000"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        form.timeentry_effectseed_edit->setText(QStringLiteral("1001"));
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(form.player.Entries()[4].effect, (TEntryEffect{TEffectKind::Sodium, 1001, 35}));

        form.timeentrylistbox->setFocus();
        // The first undo takes back the seed-only save, and the seed field follows.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.player.Entries()[4].effect, (TEntryEffect{TEffectKind::Sodium, 1000, 35}));
        QCOMPARE(form.timeentry_effectseed_edit->text(), QStringLiteral("1000"));
        // The second undo removes the effect. The selection stays on entry 4, its fields hide, and
        // the schedule is unmodified again.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.player.Entries()[4].effect, TEntryEffect{});
        QCOMPARE(form.SelectedEntry(), 4);
        QCOMPARE(box->currentText(), QStringLiteral("Keiner"));
        QVERIFY(!form.timeentry_effectparam_edit->isVisible());
        QVERIFY(!form.player.Modified());

        // Redo brings back the first save with its kind, setting and seed.
        QTest::keyClick(form.timeentrylistbox, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(form.player.Entries()[4].effect, (TEntryEffect{TEffectKind::Sodium, 1000, 35}));
        QCOMPARE(box->currentText(), QStringLiteral("Natriumdampf"));
        QCOMPARE(form.timeentry_effectparam_edit->text(), QStringLiteral("35"));
        QVERIFY(form.timeentry_effectparam_edit->isVisible());
    }

    // With no entry selected, for a new entry and after the schedule changed elsewhere, the
    // choice says "Keiner" and holds nothing of another entry.
    void noEntryOrANewOneShowsNoEffect()
    {
        Tmainform form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const TTimeEntry e = form.player.Entries()[3];
        // Gives entry 3 a Gewitter effect with seed 9 and setting 30 through the player, so
        // selecting it fills all effect fields.
        form.player.SaveEntry(3, EntryToFields(e), ChannelsToFields(e), TEffectFields{TEffectKind::Storm, 9, "30"});
        QComboBox* box = form.timeentry_effect_box;
        // True when the box shows "Keiner" and both effect fields are hidden and empty.
        const auto showsNone = [&] {
            return box->currentText() == QStringLiteral("Keiner") && !form.timeentry_effectparam_edit->isVisible() &&
                   !form.timeentry_effectseed_edit->isVisible() && form.timeentry_effectparam_edit->text().isEmpty() &&
                   form.timeentry_effectseed_edit->text().isEmpty();
        };
        // At start nothing is selected.
        QVERIFY(showsNone());
        const auto selectStorm = [&] {
            form.timeentrylistbox->setCurrentRow(3);
            QCOMPARE(box->currentText(), QStringLiteral("Gewitter"));
            QCOMPARE(form.timeentry_effectparam_edit->text(), QStringLiteral("30"));
            QCOMPARE(form.timeentry_effectseed_edit->text(), QStringLiteral("9"));
        };

        selectStorm();
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);
        // The new entry is appended after the six built-in ones, so it has index 6 and is
        // selected.
        QCOMPARE(form.SelectedEntry(), 6);
        QVERIFY(showsNone());

        selectStorm();
        // Replacing the entries, even with an identical copy, clears the selection.
        form.player.SetEntries(TTimeEntries(form.player.Entries()));  // as a file or a remote would
        QCOMPARE(form.SelectedEntry(), -1);
        QVERIFY(showsNone());

        selectStorm();
        // Deleting entry 3 keeps the selection on row 3, where the next entry now stands; it has
        // no effect.
        QTest::mouseClick(form.deleteentrybtn, Qt::LeftButton);  // "Dämmerung" moves up into its place
        QCOMPARE(form.timeentry_name_edit->text(), QStringLiteral("Dämmerung"));
        QVERIFY(showsNone());
    }

    // Tab walks from the choice through the setting and the seed while they show, past them
    // while they do not.
    void tabWalksTheEffectFields()
    {
        Tmainform form;
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.timeentrylistbox->setCurrentRow(1);
        // Neonröhre shows both effect fields, so Tab must pass through them.
        form.timeentry_effect_box->setCurrentIndex(form.timeentry_effect_box->findText(QStringLiteral("Neonröhre")));
        form.timeentry_effect_box->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form.timeentry_effect_box);
        for (QWidget* next : std::initializer_list<QWidget*>{form.timeentry_effectparam_edit,
                                                             form.timeentry_effectseed_edit,
                                                             form.timeentry_colorpanel}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The rows hold to one rule by character code: a full stop is added only after a last
        // character above '.' (0x2E). '/' (0x2F), '7' and letters get one; '!' (0x21), ')' (0x29)
        // and '.' itself do not.
        QTest::newRow("letter gets a full stop") << "'' ist kein gültiger Integerwert"
                                                 << "'' ist kein gültiger Integerwert.";
        QTest::newRow("closing bracket sorts before the full stop")
            << "Listenindex überschreitet das Maximum (-1)" << "Listenindex überschreitet das Maximum (-1)";
        QTest::newRow("exclamation mark stays") << "Fehler!" << "Fehler!";
        QTest::newRow("full stop itself stays") << "Fertig." << "Fertig.";
        QTest::newRow("digit sorts after") << "Wert 7" << "Wert 7.";
        QTest::newRow("slash sorts after") << "a/" << "a/.";
        QTest::newRow("umlaut sorts after") << "Grün" << "Grün.";
        // Empty text gets no full stop.
        QTest::newRow("empty stays empty") << "" << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::ErrorBoxText(message), shown);
    }

    void exceptionInHandlerShowsErrorBoxAndCarriesOn()
    {
        Tmainform form;
        form.show();
        form.SelectEntry(3);
        form.UpdateTimeEntrySettings();
        // Empty minutes make the save fail; the failure is shown in an error box, and the
        // handler's caller carries on.
        form.timeentry_time_min_edit->setText(QString());
        ModalWatcher watcher;
        QTest::mouseClick(form.timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("Startzeit: Bitte die Minuten eingeben."));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // The program carries on: the window still reacts.
        QTest::mouseClick(form.PngBitBtn1, Qt::LeftButton);
        QVERIFY(form.player.Running());
    }

    void exceptionFromAnyEventReachesTheErrorBox()
    {
        // A failure thrown straight out of an event handler is caught by the application's dispatch.
        class Throwing : public QObject {
        protected:
            bool event(QEvent* e) override
            {
                // The exception leaves event() directly, so only the application's dispatch can
                // catch it.
                if (e->type() == QEvent::User) throw Exception("Kaputt");
                return QObject::event(e);
            }
        } throwing;
        ModalWatcher watcher;
        // postEvent takes ownership of the event, and it is delivered when QTRY_COMPARE spins the
        // loop.
        QCoreApplication::postEvent(&throwing, new QEvent(QEvent::User));
        QTRY_COMPARE(watcher.boxes.size(), size_t{1});
        // The message gets a full stop, by the same rule as ErrorBoxText.
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("Kaputt."));
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
    }

    void sortTies_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<uint>>("starts");
        QTest::addColumn<QStringList>("sorted");
        // Each row gives the entry names, their start times and the names in sorted order.
        QTest::newRow("empty") << QStringList{} << QList<uint>{} << QStringList{};
        QTest::newRow("single") << QStringList{"A"} << QList<uint>{5} << QStringList{"A"};
        // Equal start times come out in reverse order of insertion; two are swapped and three are
        // reversed.
        QTest::newRow("two equal are exchanged") << QStringList{"A", "B"} << QList<uint>{0, 0} << QStringList{"B", "A"};
        QTest::newRow("three equal come out reversed")
            << QStringList{"A", "B", "C"} << QList<uint>{7, 7, 7} << QStringList{"C", "B", "A"};
        QTest::newRow("negative hours sort last")
            << QStringList{"Spät", "Früh"} << QList<uint>{4294967296u - 3600000u, 1000} << QStringList{"Früh", "Spät"};
    }

    void sortTies()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<uint>, starts);
        QFETCH(QStringList, sorted);
        Tmainform form;
        TTimeEntries entries;
        // Entry takes a C string, so each name goes through UTF-8 to keep the umlauts.
        for (int i = 0; i < names.size(); ++i) entries.push_back(Entry(names[i].toUtf8().constData(), starts[i]));
        // Only SortedEntries is checked; the order given here is the input order.
        form.player.SetEntries(entries);
        QStringList got;
        for (const TTimeEntry& e : form.player.SortedEntries()) got << QString::fromStdString(e.name);
        QCOMPARE(got, sorted);
    }

    void newEntrySortsBeforeTheNightAtMidnight()
    {
        Tmainform form;
        QTest::mouseClick(form.addnewentrybtn, Qt::LeftButton);
        QStringList got;
        for (const TTimeEntry& e : form.player.SortedEntries()) got << QString::fromStdString(e.name);
        // The new entry starts at 0, like the first "Nacht", and comes first by the reversed-tie
        // rule.
        QCOMPARE(got, (QStringList{"Neues Objekt", "Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung",
                                   "Nacht"}));
        QCOMPARE(form.player.SortedEntries()[1].starttime, 0u);
        // The last "Nacht" starts at 63000000 ms, which is 17 h 30 min.
        QCOMPARE(form.player.SortedEntries()[6].starttime, 63000000u);
    }

    void closeStopsBothTimers()
    {
        Tmainform form;
        form.show();
        QTest::qWait(50);
        // Closing stops both timers and leaves no plugin loaded.
        form.close();
        QVERIFY(!form.timer1->Enabled());
        QVERIFY(!form.timer2->isActive());
        QVERIFY(form.pluginhandle() == nullptr);
    }

    void infoOpensTheAboutWindowModally()
    {
        Tmainform form;
        form.show();
        ModalWatcher watcher;
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        // The about window is recorded as a modal box; its title is not the caption "Info" of the
        // button.
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Info..."));
    }
};

int main(int argc, char** argv)
{
    // A TApplication is built instead of the plain QApplication that QTEST_MAIN would create. Its
    // event dispatch turns escaping exceptions into error boxes, which
    // exceptionFromAnyEventReachesTheErrorBox depends on.
    TApplication app(argc, argv);
    MainformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainfrm_test.moc"
