// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule editor on the real window: selection, save, add, delete, the refused inputs,
// the item colours, and Qt's own texts in German.
#include "app/application.h"
#include "app/colorpanel.h"
#include "app/mainfrm.h"
#include "app/translations.h"
#include "modalwatcher.h"

#include <QAction>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace lumivo;

namespace {
// Read by qtTextsAreGerman, which fails with a hint when the Qt translations could not be loaded.
bool translationsInstalled = false;  // set by main(), as the program does it
}

// Each test gets a freshly shown main window with the six built-in entries and works it through
// its widgets, comparing the fields, the list, the player's entries and the pixels the list
// paints.
class EditorTest : public QObject {
    Q_OBJECT

private:
    // Created anew in init and destroyed in cleanup, so no test sees another's edits.
    std::unique_ptr<Tmainform> form;

    QStringList ListTexts() const
    {
        QStringList texts;
        for (int i = 0; i < form->timeentrylistbox->count(); ++i) texts << form->timeentrylistbox->item(i)->text();
        return texts;
    }

    // Order is name, start hours, start minutes, fade-in hours, fade-in minutes, the same index
    // that Edit and the data rows of badInputIsRefused use.
    QStringList Fields() const
    {
        return {form->timeentry_name_edit->text(), form->timeentry_time_h_edit->text(),
                form->timeentry_time_min_edit->text(), form->timeentry_fadein_h_edit->text(),
                form->timeentry_fadein_min_edit->text()};
    }

    // Expects exactly five texts, in the order Fields returns them.
    void SetFields(const QStringList& f)
    {
        form->timeentry_name_edit->setText(f[0]);
        form->timeentry_time_h_edit->setText(f[1]);
        form->timeentry_time_min_edit->setText(f[2]);
        form->timeentry_fadein_h_edit->setText(f[3]);
        form->timeentry_fadein_min_edit->setText(f[4]);
    }

    // A selection by the user: a mouse click on the item.
    void ClickItem(int row)
    {
        QListWidget* list = form->timeentrylistbox;
        // Clicks the centre of the item on the viewport, so the list sees a real user selection,
        // which fills the fields, unlike SelectEntry.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    QImage ListImage() const
    {
        QCoreApplication::processEvents();  // the view lays out new items lazily
        return form->timeentrylistbox->viewport()->grab().toImage();
    }

    // The item's rectangle in viewport coordinates, the same space as the image ListImage grabs.
    QRect ItemRect(int row) const { return form->timeentrylistbox->visualItemRect(form->timeentrylistbox->item(row)); }

    // How close the nearest pixel inside r (less a margin) comes to color: 0 is exact.
    // Glyphs are antialiased, so text shows as some pixels near its colour.
    static int NearestPixel(const QImage& image, const QRect& r, const QColor& color, int margin)
    {
        // Starts above the largest possible distance, 3 × 255 = 765, so a result of 1000 means no
        // pixel was scanned.
        int nearest = 1000;
        // Only the first 61 columns after the left margin are scanned, where the short names are
        // drawn; the distance is the sum of the red, green and blue differences.
        for (int x = r.left() + margin; x <= std::min(r.right() - margin, r.left() + 60); ++x)
            for (int y = r.top() + margin; y <= r.bottom() - margin; ++y) {
                const QColor c(image.pixel(x, y));
                nearest = std::min(nearest, std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                                                std::abs(c.blue() - color.blue()));
            }
        return nearest;
    }

    // After an error box the window's focus is on edit, and the keyboard goes there once the
    // window is active again (the desktop does that; the offscreen platform needs a hand).
    void ExpectFocusBack(QLineEdit* edit)
    {
        // The form's own focus widget is the field it will give the keyboard to once the window is
        // active again.
        QCOMPARE(form->focusWidget(), static_cast<QWidget*>(edit));
        form->activateWindow();
        // QTRY waits, as activation and the focus change arrive through events.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
    }

    // Maps the data column's index onto the edit of that entry field.
    QLineEdit* Edit(int field) const { return form->EntryFieldEdit(static_cast<TEntryField>(field)); }

private slots:
    void init()
    {
        form = std::make_unique<Tmainform>();
        form->show();
        // Clicks and grabs only work once the window is really exposed.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void selectingAnEntryShowsIt()
    {
        ClickItem(3);
        QCOMPARE(form->SelectedEntry(), 3);
        // Tag starts at 07:30 with a 30-minute fade: hours "7", minutes "30", fade "0" and "30".
        QCOMPARE(Fields(), (QStringList{"Tag", "7", "30", "0", "30"}));
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), 0xFFFFFFu);
    }

    void keyboardSelectionShowsTheEntry()
    {
        ClickItem(0);
        // The arrow key moves from row 0 to row 1, and a keyboard move fills the fields like a
        // click.
        QTest::keyClick(form->timeentrylistbox, Qt::Key_Down);
        QCOMPARE(form->SelectedEntry(), 1);
        QCOMPARE(Fields(), (QStringList{"Morgendämmerung", "3", "30", "3", "0"}));
    }

    void selectionByCodeIsNoUserClick()
    {
        form->SelectEntry(2);
        QCOMPARE(form->SelectedEntry(), 2);
        // A selection made in code shows no entry: the fields stay as empty as after init.
        QCOMPARE(Fields(), (QStringList{"", "", "", "", ""}));
    }

    void saveStoresTimes_data()
    {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<uint>("stored");
        QTest::addColumn<QString>("shownHours");
        QTest::addColumn<QString>("shownMinutes");
        // The stored start is in milliseconds: 23 × 3600000 + 59 × 60000 = 86340000.
        QTest::newRow("last minute of the day") << "23" << "59" << 86340000u << "23" << "59";
        QTest::newRow("midnight") << "0" << "0" << 0u << "0" << "0";
        // Leading blanks and a plus sign are accepted; 7:05 gives 25500000, shown again as "7" and
        // "5".
        QTest::newRow("leading blanks and sign") << "  +7" << " 5" << 25500000u << "7" << "5";
        // "$" and "0x" both mark hexadecimal: $A is 10 and 0x1e is 30, so 10 × 3600000 + 30 ×
        // 60000 = 37800000, shown back in decimal.
        QTest::newRow("hexadecimal") << "$A" << "0x1e" << 37800000u << "10" << "30";
    }

    void saveStoresTimes()
    {
        QFETCH(QString, hours);
        QFETCH(QString, minutes);
        QFETCH(uint, stored);
        QFETCH(QString, shownHours);
        QFETCH(QString, shownMinutes);
        ClickItem(3);
        form->timeentry_time_h_edit->setText(hours);
        form->timeentry_time_min_edit->setText(minutes);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(form->player.Entries()[3].starttime, stored);
        // Saving rebuilds the list items, and the selection must stay on the entry just saved.
        QCOMPARE(form->SelectedEntry(), 3);  // the selection survives the refilled list
        ClickItem(0);
        // Selecting away and back reloads the fields from the stored entry, so the normalized text
        // is what was kept.
        ClickItem(3);
        QCOMPARE(form->timeentry_time_h_edit->text(), shownHours);
        QCOMPARE(form->timeentry_time_min_edit->text(), shownMinutes);
        // The sorted copy follows at once.
        bool found = false;
        // SortedEntries is a separate copy; it must hold the new start right after the save, not
        // only after a later tick.
        for (const TTimeEntry& e : form->player.SortedEntries()) found |= e.name == "Tag" && e.starttime == stored;
        QVERIFY(found);
    }

    void nameFieldTakesTwentyCharacters()
    {
        ClickItem(1);
        form->timeentry_name_edit->clear();
        // 24 characters; the ä and ß take two bytes each in UTF-8, so the byte count is higher
        // than the character count.
        const QString name = QStringLiteral("Äußerst langer Abendname");  // 24 characters, more bytes
        // Typed key by key, so the edit's own length limit stops the last four characters.
        QTest::keyClicks(form->timeentry_name_edit, name);
        QCOMPARE(form->timeentry_name_edit->text(), name.left(20));  // the rest is never taken
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        // The name is kept as a std::string; it must read back as the same 20 characters, not cut
        // by bytes.
        QCOMPARE(QString::fromStdString(form->player.Entries()[1].name), name.left(20));
        QCOMPARE(form->timeentrylistbox->item(1)->text(), name.left(20));
        QCOMPARE(form->timeentry_name_edit->text(), QString::fromStdString(form->player.Entries()[1].name));
    }

    void badInputIsRefused_data()
    {
        // Field 0 is the name, which has no number to refuse.
        QTest::addColumn<int>("field");  // TEntryField: 1 start h, 2 start min, 3 fade-in h, 4 fade-in min
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString startH = QStringLiteral("Startzeit: Die Stunden müssen zwischen 0 und 23 liegen.");
        const QString startM = QStringLiteral("Startzeit: Die Minuten müssen zwischen 0 und 59 liegen.");
        // The fade-in allows 24 hours, one more than the start.
        const QString fadeH = QStringLiteral("Einblendzeit: Die Stunden müssen zwischen 0 und 24 liegen.");
        const QString fadeM = QStringLiteral("Einblendzeit: Die Minuten müssen zwischen 0 und 59 liegen.");
        // The conversion message names its field in front, as the range messages do.
        const QStringList names = {QString(), QStringLiteral("Startzeit (Stunden)"), QStringLiteral("Startzeit (Minuten)"),
                                   QStringLiteral("Einblendzeit (Stunden)"), QStringLiteral("Einblendzeit (Minuten)")};
        // Builds the conversion message with the field's name in front and the text quoted as
        // typed.
        const auto notANumber = [&names](int field, const QString& t) {
            return QStringLiteral("%1: '%2' ist kein gültiger Integerwert.").arg(names[field], t);
        };
        // Each field, each limit.
        QTest::newRow("start hours -1") << 1 << "-1" << startH;
        QTest::newRow("start hours 24") << 1 << "24" << startH;
        QTest::newRow("start hours 5000") << 1 << "5000" << startH;
        QTest::newRow("start minutes -1") << 2 << "-1" << startM;
        QTest::newRow("start minutes 60") << 2 << "60" << startM;
        QTest::newRow("start minutes 99") << 2 << "99" << startM;
        QTest::newRow("fade-in hours -1") << 3 << "-1" << fadeH;
        QTest::newRow("fade-in hours 25") << 3 << "25" << fadeH;
        QTest::newRow("fade-in minutes -1") << 4 << "-1" << fadeM;
        QTest::newRow("fade-in minutes 60") << 4 << "60" << fadeM;
        // Only the minutes field is changed, so the base value of 24 fade-in hours plus 1 minute
        // exceeds the 24-hour limit.
        QTest::newRow("fade-in 24 h 1 min") << 4 << "1"
                                            << "Einblendzeit: Höchstens 24 Stunden; bei 24 Stunden müssen die Minuten 0 sein.";
        // Empty fields ask for the number.
        QTest::newRow("empty start hours") << 1 << "" << "Startzeit: Bitte die Stunden eingeben.";
        QTest::newRow("empty start minutes") << 2 << "" << "Startzeit: Bitte die Minuten eingeben.";
        QTest::newRow("empty fade-in hours") << 3 << "" << "Einblendzeit: Bitte die Stunden eingeben.";
        // Blanks alone count as empty, not as text that is no number.
        QTest::newRow("blank fade-in minutes") << 4 << "  " << "Einblendzeit: Bitte die Minuten eingeben.";
        // Text that is no number.
        QTest::newRow("letters in start hours") << 1 << "sieben" << notANumber(1, "sieben");
        QTest::newRow("letters in fade-in minutes") << 4 << "zehn" << notANumber(4, "zehn");
        // A trailing blank makes the text no number, although leading blanks are accepted in
        // saveStoresTimes.
        QTest::newRow("trailing blank in start minutes") << 2 << "5 " << notANumber(2, "5 ");
        // 2147483648 is one more than the largest 32-bit signed value.
        QTest::newRow("beyond 32 bits in fade-in hours") << 3 << "2147483648" << notANumber(3, "2147483648");
        // Negative hexadecimal beyond -$80000000: once stored as +1 h and the like.
        QTest::newRow("-$FFFFFFFF start hours") << 1 << "-$FFFFFFFF" << notANumber(1, "-$FFFFFFFF");
        QTest::newRow("-0xFFFFFFFF fade-in hours") << 3 << "-0xFFFFFFFF" << notANumber(3, "-0xFFFFFFFF");
        QTest::newRow("-$80000001 start minutes") << 2 << "-$80000001" << notANumber(2, "-$80000001");
        QTest::newRow("-0x080051615 fade-in minutes") << 4 << "-0x080051615" << notANumber(4, "-0x080051615");
        // $FFFFFFFF is read as the 32-bit value -1, so the range message comes, not the conversion
        // message.
        QTest::newRow("$FFFFFFFF is -1") << 2 << "$FFFFFFFF" << startM;
    }

    // A refused save shows why, puts the cursor into the field at fault with its text selected,
    // and changes nothing: no entry, no list item, not the sorted copy, no other field.
    void badInputIsRefused()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ClickItem(3);
        const TTimeEntries before = form->player.Entries();
        const TTimeEntries sortedBefore = form->player.SortedEntries();
        // Every base value is valid, including fade-in 24:00 at its limit, so only the replaced
        // field can be at fault.
        QStringList f{"Mittag", "12", "0", "24", "0"};
        f[field] = text;
        SetFields(f);
        // A colour differing from Tag's white, to show the panel keeps the user's choice after the
        // refusal.
        form->timeentry_colorpanel->SetSelectedColor(0x00FF00);
        {
            // The watcher lives only for the click, so it records just the boxes that click opens.
            ModalWatcher watcher;
            QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
            QCOMPARE(watcher.boxes.size(), size_t{1});
            QCOMPARE(watcher.boxes[0].text, message);
            QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
            QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        }
        ExpectFocusBack(Edit(field));
        // The whole bad text is selected, ready to be typed over.
        QCOMPARE(Edit(field)->selectedText(), text);
        QCOMPARE(Fields(), f);
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), 0x00FF00u);
        QCOMPARE(form->player.Entries().size(), before.size());
        // Entries are compared field by field, as the entries are compared here through their
        // members.
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(form->player.Entries()[i].name, before[i].name);
            QCOMPARE(form->player.Entries()[i].starttime, before[i].starttime);
            QCOMPARE(form->player.Entries()[i].fadeintime, before[i].fadeintime);
            QCOMPARE(form->player.Entries()[i].color, before[i].color);
        }
        // The list texts, the selection and the sorted copy stay exactly as before the attempt.
        QCOMPARE(ListTexts(), (QStringList{"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        QCOMPARE(form->SelectedEntry(), 3);
        QCOMPARE(form->player.SortedEntries().size(), sortedBefore.size());
        for (size_t i = 0; i < sortedBefore.size(); ++i) {
            QCOMPARE(form->player.SortedEntries()[i].name, sortedBefore[i].name);
            QCOMPARE(form->player.SortedEntries()[i].starttime, sortedBefore[i].starttime);
        }
    }

    void enterInAFieldSaves_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("key");
        // Return and keypad Enter both save, from any of the five fields.
        QTest::newRow("name, Return") << 0 << int(Qt::Key_Return);
        QTest::newRow("start hours, Return") << 1 << int(Qt::Key_Return);
        QTest::newRow("start minutes, keypad Enter") << 2 << int(Qt::Key_Enter);
        QTest::newRow("fade-in hours, Return") << 3 << int(Qt::Key_Return);
        QTest::newRow("fade-in minutes, keypad Enter") << 4 << int(Qt::Key_Enter);
    }

    void enterInAFieldSaves()
    {
        QFETCH(int, field);
        QFETCH(int, key);
        ClickItem(3);
        SetFields({"Mittag", "12", "15", "2", "45"});
        form->timeentry_colorpanel->SetSelectedColor(0x00FFFF);
        Edit(field)->setFocus();
        QTest::keyClick(Edit(field), static_cast<Qt::Key>(key));
        const TTimeEntry& e = form->player.Entries()[3];
        QCOMPARE(QString::fromStdString(e.name), QStringLiteral("Mittag"));
        // 12 × 3600000 + 15 × 60000 = 44100000 ms.
        QCOMPARE(e.starttime, 12u * 3600000u + 15u * 60000u);
        // 2 × 3600000 + 45 × 60000 = 9900000 ms.
        QCOMPARE(e.fadeintime, 2u * 3600000u + 45u * 60000u);
        QCOMPARE(e.color, 0x00FFFFu);
        QCOMPARE(form->timeentrylistbox->item(3)->text(), QStringLiteral("Mittag"));
        QCOMPARE(form->SelectedEntry(), 3);
    }

    void enterWithABadFieldIsRefusedToo()
    {
        ClickItem(3);
        // Start minutes of 75 are bad while the focus will be in the name field.
        SetFields({"Mittag", "12", "75", "0", "30"});
        ModalWatcher watcher;
        form->timeentry_name_edit->setFocus();
        // Enter in the name field checks every field, not only the focused one.
        QTest::keyClick(form->timeentry_name_edit, Qt::Key_Return);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("Startzeit: Die Minuten müssen zwischen 0 und 59 liegen."));
        QCOMPARE(form->player.Entries()[3].name, std::string("Tag"));
        // The focus goes to the field at fault, not back to the name field where Enter was
        // pressed.
        ExpectFocusBack(form->timeentry_time_min_edit);
        QCOMPARE(form->timeentry_time_min_edit->selectedText(), QStringLiteral("75"));
    }

    void saveWithoutSelectionChangesNoEntry()
    {
        // After init nothing is selected, so a save has no entry to write into.
        SetFields({"X", "1", "0", "0", "0"});
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(ListTexts(), (QStringList{"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        QCOMPARE(form->SelectedEntry(), -1);
    }

    void addAppendsABlackEntryReadyToBeNamed()
    {
        // Row 2 is selected first, to show the new entry is still appended at the end and not
        // inserted after it.
        ClickItem(2);
        QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 7);
        QCOMPARE(ListTexts().last(), QStringLiteral("Neues Objekt"));
        const TTimeEntry& e = form->player.Entries().back();
        QCOMPARE(e.starttime, 0u);
        QCOMPARE(e.color, 0u);
        QCOMPARE(e.fadeintime, 0u);
        // The new entry plays on channels 1 to 3, read here from its first and third channel
        // slots.
        QCOMPARE(e.channel[0], uint16_t{1});
        QCOMPARE(e.channel[2], uint16_t{3});
        QCOMPARE(form->player.SortedEntries().size(), size_t{7});
        // Selected, shown in the fields, the name selected for typing over.
        QCOMPARE(form->SelectedEntry(), 6);
        QCOMPARE(Fields(), (QStringList{"Neues Objekt", "0", "0", "0", "0"}));
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), 0u);
        // The name edit has the keyboard with its text selected, so typing replaces it.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->timeentry_name_edit));
        QCOMPARE(form->timeentry_name_edit->selectedText(), QStringLiteral("Neues Objekt"));
        // Typing names it; Enter stores it.
        QTest::keyClicks(form->timeentry_name_edit, QStringLiteral("Gewitter"));
        QTest::keyClick(form->timeentry_name_edit, Qt::Key_Return);
        QCOMPARE(form->player.Entries().back().name, std::string("Gewitter"));
        QCOMPARE(ListTexts().last(), QStringLiteral("Gewitter"));
        // Painted black with white text.
        form->SelectEntry(0);
        const QImage image = ListImage();
        const QRect r = ItemRect(6);
        // Two pixels in from the right edge lies background only, right of the name.
        QCOMPARE(QColor(image.pixel(r.right() - 2, r.center().y())), QColor(0, 0, 0));
        // Antialiased white glyphs come within 48 of pure white.
        QVERIFY(NearestPixel(image, r, Qt::white, 1) <= 48);
    }

    void addedEntriesAreScrolledIntoView()
    {
        QListWidget* list = form->timeentrylistbox;
        // Eight entries are added one at a time, growing the list from 7 to 14.
        for (int n = 7; n <= 14; ++n) {
            QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
            QCOMPARE(list->count(), n);
            QCOMPARE(form->SelectedEntry(), n - 1);
            // Geometry is only valid after the view has processed its pending layout.
            QCoreApplication::processEvents();
            const QRect item = ItemRect(n - 1);
            QVERIFY2(item.top() >= 0 && item.bottom() < list->viewport()->height(),
                     qPrintable(QStringLiteral("entry %1 at y %2 outside the list").arg(n).arg(item.top())));
        }
        // Some item must have been beyond the first screen, or the check above proves nothing.
        QVERIFY(list->verticalScrollBar()->value() > 0);  // the list really had to scroll
        // Items span the narrowed viewport: no horizontal scroll bar covers the last one, also
        // when several entries come at once, before the view has laid them out.
        for (int i = 0; i < 3; ++i) QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // Row 16 is the 17th entry: 6 built-in plus 8 plus 3.
        const QRect last = ItemRect(16);
        QVERIFY(last.top() >= 0 && last.bottom() < list->viewport()->height());
        QCOMPARE(ItemRect(13).left(), 0);
        // The item spans exactly the viewport's width, from pixel 0 to width − 1.
        QCOMPARE(ItemRect(13).right(), list->viewport()->width() - 1);
    }

    void deleteSecondShowsItsSuccessor()
    {
        ClickItem(1);
        QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts(), (QStringList{"Nacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        QCOMPARE(form->SelectedEntry(), 1);
        // The fields show the entry now selected, so a save does not copy the deleted one over it.
        QCOMPARE(Fields(), (QStringList{"Sonnenaufgang", "6", "30", "1", "0"}));
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        // Its start stays 6.5 × 3600000 = 23400000 ms.
        QCOMPARE(form->player.Entries()[1].starttime, 23400000u);
        // 0x007FFF is its orange kept unchanged; the packed colour has red in its lowest byte.
        QCOMPARE(form->player.Entries()[1].color, 0x007FFFu);
        QCOMPARE(form->player.SortedEntries().size(), size_t{5});
    }

    void deleteLastLeavesNothingSelected()
    {
        ClickItem(5);
        QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 5);
        // Deleting the last row selects nothing, rather than the new last entry.
        QCOMPARE(form->SelectedEntry(), -1);
        QCOMPARE(Fields(), (QStringList{"", "", "", "", ""}));
        // With nothing selected the panel falls back to its automatic colour.
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), uint32_t{TColorPanel::clDefault});
    }

    void deleteEverythingThenAdd()
    {
        // Always row 0, until the list is empty.
        while (form->timeentrylistbox->count() > 0) {
            ClickItem(0);
            QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        }
        QVERIFY(form->player.Entries().empty());
        QVERIFY(form->player.SortedEntries().empty());
        // A tick with no entries at all must still run and give 0 on the channel read here.
        form->player.Tick();
        QCOMPARE(form->player.ChannelValues()[3], 0.0f);
        QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts(), QStringList{"Neues Objekt"});
        QCOMPARE(form->player.SortedEntries().size(), size_t{1});
    }

    void deleteWithoutSelectionChangesNothing()
    {
        QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 6);
        QCOMPARE(form->player.SortedEntries().size(), size_t{6});
    }

    void itemColours_data()
    {
        QTest::addColumn<int>("row");
        // Packed with red in the lowest byte, as the rows below show.
        QTest::addColumn<uint>("stored");  // packed colour put into the entry, 0xFFFFFFFF: keep the default
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        const uint keep = 0xFFFFFFFFu;
        QTest::newRow("Tag white, black text") << 3 << keep << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("Nacht dark blue, white text") << 0 << keep << QColor(0, 0, 127) << QColor(255, 255, 255);
        // Once blue text at 1.5:1; black has 8.3:1.
        QTest::newRow("Sonnenaufgang orange, black text") << 2 << keep << QColor(255, 127, 0) << QColor(0, 0, 0);
        // 0x99FFFF unpacks to red 255, green 255, blue 153.
        QTest::newRow("light yellow, black text") << 1 << uint(0x99FFFF) << QColor(255, 255, 153) << QColor(0, 0, 0);
        // 0x003399 unpacks to red 153, green 51, blue 0.
        QTest::newRow("brown, white text") << 1 << uint(0x003399) << QColor(153, 51, 0) << QColor(255, 255, 255);
        // The automatic colour is painted black, as the engine plays it.
        QTest::newRow("Automatisch black, white text") << 4 << uint(TColorPanel::clDefault) << QColor(0, 0, 0)
                                                        << QColor(255, 255, 255);
    }

    void itemColours()
    {
        QFETCH(int, row);
        QFETCH(uint, stored);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        if (stored != 0xFFFFFFFFu) {
            TTimeEntries entries = form->player.Entries();
            entries[static_cast<size_t>(row)].color = stored;
            // The colour is set through SetEntries on a changed copy, not through the editor
            // fields.
            form->player.SetEntries(entries);
        }
        ClickItem(row == 5 ? 4 : 5);  // another entry selected, so this one shows no frame
        const QImage image = ListImage();
        const QRect r = ItemRect(row);
        // Right of the short names, the background alone.
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.center().y())), background);
        // Thirty pixels in from the right on the top line, clear of the text.
        QCOMPARE(QColor(image.pixel(r.right() - 30, r.top())), background);
        // Some pixel of the antialiased text must come within 48 of the expected colour.
        QVERIFY2(NearestPixel(image, r, text, 0) <= 48, "no text pixel near the expected text colour");
        // The other choice of text colour appears nowhere beyond the background itself.
        const QColor other = text == QColor(0, 0, 0) ? QColor(255, 255, 255) : QColor(0, 0, 0);
        // Skipped when the other colour is the background itself, as for black with white text,
        // where black is everywhere.
        if (other != background) QVERIFY(NearestPixel(image, r, other, 0) > 48);
    }

    void selectedEntryStaysMarkedWithoutFocus()
    {
        ClickItem(3);
        form->timeentry_name_edit->setFocus();
        // QTRY waits until the focus has really left the list.
        QTRY_VERIFY(!form->timeentrylistbox->hasFocus());
        const QImage image = ListImage();
        const QColor highlight = form->timeentrylistbox->palette().color(QPalette::Active, QPalette::Highlight);
        // Tag is white, so a white highlight could not be seen.
        QVERIFY(highlight != QColor(255, 255, 255));
        const QRect r = ItemRect(3);
        // The frame in the highlight colour, lined inside in the text colour; the item's own colour within.
        QCOMPARE(QColor(image.pixel(r.left(), r.center().y())), highlight);
        QCOMPARE(QColor(image.pixel(r.right(), r.center().y())), highlight);
        QCOMPARE(QColor(image.pixel(r.center().x(), r.top())), highlight);
        // One pixel inside the frame lies the inner line in the item's text colour, black for Tag.
        QCOMPARE(QColor(image.pixel(r.left() + 1, r.center().y())), QColor(0, 0, 0));
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.center().y())), QColor(255, 255, 255));
        // An entry not selected has no frame.
        const QRect other = ItemRect(2);
        // Sonnenaufgang's orange reaches the right edge: it has no frame.
        QCOMPARE(QColor(image.pixel(other.right(), other.center().y())), QColor(255, 127, 0));
        // Selecting another entry moves the frame.
        form->SelectEntry(2);
        const QImage moved = ListImage();
        QCOMPARE(QColor(moved.pixel(r.right(), r.center().y())), QColor(255, 255, 255));
        QCOMPARE(QColor(moved.pixel(other.right(), other.center().y())), highlight);
    }

    void automaticColourIsBlackToTheEngineAndTheList()
    {
        ClickItem(0);
        form->timeentry_colorpanel->SetSelectedColor(TColorPanel::clDefault);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        // The saved entry keeps a marker value for "automatic", not a colour.
        QCOMPARE(form->player.Entries()[0].color, 0x20000000u);
        // At 1000 ms Nacht, which starts at 00:00 with no fade, decides the colour, and the marker
        // plays as 0, black.
        QCOMPARE(CalcCurrentColor(form->player.SortedEntries(), 1000), 0u);
        // Black with white text, as the engine plays it, not white on the list's white.
        ClickItem(1);
        const QImage image = ListImage();
        const QRect r = ItemRect(0);
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.center().y())), QColor(0, 0, 0));
        QVERIFY(NearestPixel(image, r, Qt::white, 1) <= 48);
    }

    void qtTextsAreGerman()
    {
        // The hint names the package the Qt translation files come from.
        QVERIFY2(translationsInstalled, "qtbase_de.qm not loaded: is qt6-translations-l10n installed?");
        // The colour dialog behind "Weitere Farben...".
        QStringList buttons, labels;
        // Clicking the button opens a modal dialog whose event loop blocks mouseClick; the timer
        // still fires inside that loop, reads the dialog's texts and closes it.
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
            for (QLabel* l : dialog->findChildren<QLabel*>()) labels << l->text();
            // Rejecting ends the modal loop, so mouseClick returns.
            dialog->reject();
        });
        probe.start();
        QTest::mouseClick(form->timeentry_colorpanel->OtherColorsButton(), Qt::LeftButton);
        probe.stop();
        QVERIFY(!buttons.isEmpty());
        // Removes mnemonic markers, so "&OK" compares as "OK".
        buttons.replaceInStrings(QStringLiteral("&"), QString());
        labels.replaceInStrings(QStringLiteral("&"), QString());
        QVERIFY2(buttons.contains(QStringLiteral("OK")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("Zu benutzerdefinierten Farben hinzufügen")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("Farbe vom Bildschirm wählen")), qPrintable(buttons.join(u'|')));
        QVERIFY2(labels.contains(QStringLiteral("Grundfarben")), qPrintable(labels.join(u'|')));
        QVERIFY2(!buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u'|')));
        // The dialog was cancelled, so the panel keeps its automatic colour.
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), uint32_t{TColorPanel::clDefault});  // cancelled

        // The context menu of an edit field.
        std::unique_ptr<QMenu> menu(form->timeentry_name_edit->createStandardContextMenu());
        QStringList actions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) actions << a->text().remove(u'&').section(u'\t', 0, 0);
        QVERIFY2(actions.contains(QStringLiteral("Ausschneiden")), qPrintable(actions.join(u'|')));
        QVERIFY2(actions.contains(QStringLiteral("Einfügen")), qPrintable(actions.join(u'|')));
        QVERIFY2(actions.contains(QStringLiteral("Alles auswählen")), qPrintable(actions.join(u'|')));
    }

    void savedChangeReachesTickAndPreview()
    {
        // "Tag" becomes green; at 12:00 the next tick and the next refresh show it.
        ClickItem(3);
        form->timeentry_colorpanel->SetSelectedColor(0x00FF00);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        // 12 × 3600000 = 43200000 ms, noon, inside Tag from 07:30.
        form->player.SetTime(12 * 3600000);
        // QTRY waits for the next tick to play the new colour.
        QTRY_COMPARE(form->player.ChannelValues()[2], 255.0f);
        QCOMPARE(form->player.ChannelValues()[1], 0.0f);
        const int column = 148;  // about 11:57
        // The preview is painted on a refresh, so its contents may still be empty at first.
        QTRY_VERIFY(!form->PaintBox1->Contents().isNull());
        QTRY_COMPARE(QColor(form->PaintBox1->Contents().pixel(column, 10)), QColor(0, 255, 0));
    }
};

// An own main instead of QTEST_MAIN, so the application type and the translations are set up as in
// the program.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The result is kept for qtTextsAreGerman, which fails with a hint instead of on many wrong
    // texts.
    translationsInstalled = InstallQtTranslations(app);  // as main.cpp does
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
