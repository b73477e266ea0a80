// The schedule editor on the real window: selection, save, add, delete and the item colours.
#include "app/application.h"
#include "app/colorpanel.h"
#include "app/mainfrm.h"
#include "modalwatcher.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace lumivo;

class EditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmainform> form;

    QStringList ListTexts() const
    {
        QStringList texts;
        for (int i = 0; i < form->timeentrylistbox->count(); ++i) texts << form->timeentrylistbox->item(i)->text();
        return texts;
    }

    QStringList Fields() const
    {
        return {form->timeentry_name_edit->text(), form->timeentry_time_h_edit->text(),
                form->timeentry_time_min_edit->text(), form->timeentry_fadein_h_edit->text(),
                form->timeentry_fadein_min_edit->text()};
    }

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
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    QImage ListImage() const
    {
        QCoreApplication::processEvents();  // the view lays out new items lazily
        return form->timeentrylistbox->viewport()->grab().toImage();
    }

    QRect ItemRect(int row) const { return form->timeentrylistbox->visualItemRect(form->timeentrylistbox->item(row)); }

private slots:
    void init()
    {
        form = std::make_unique<Tmainform>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void selectingAnEntryShowsIt()
    {
        ClickItem(3);
        QCOMPARE(form->SelectedEntry(), 3);
        QCOMPARE(Fields(), (QStringList{"Tag", "7", "30", "0", "30"}));
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), 0xFFFFFFu);
    }

    void keyboardSelectionShowsTheEntry()
    {
        ClickItem(0);
        QTest::keyClick(form->timeentrylistbox, Qt::Key_Down);
        QCOMPARE(form->SelectedEntry(), 1);
        QCOMPARE(Fields(), (QStringList{"Morgendämmerung", "3", "30", "3", "0"}));
    }

    void selectionByCodeIsNoUserClick()
    {
        form->SelectEntry(2);
        QCOMPARE(form->SelectedEntry(), 2);
        QCOMPARE(Fields(), (QStringList{"", "", "", "", ""}));
    }

    void saveStoresTimes_data()
    {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<uint>("stored");
        QTest::addColumn<QString>("shownHours");
        QTest::addColumn<QString>("shownMinutes");
        QTest::newRow("25 h 0 min") << "25" << "0" << 90000000u << "25" << "0";
        QTest::newRow("1 h 90 min") << "1" << "90" << 9000000u << "2" << "30";
        QTest::newRow("-1 h wraps to a huge start") << "-1" << "0" << 4291367296u << "1192" << "2";
        QTest::newRow("leading blanks and sign") << "  +7" << " 5" << 25500000u << "7" << "5";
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
        QCOMPARE(form->timeentries[3].starttime, stored);
        QCOMPARE(form->SelectedEntry(), 3);  // the selection survives the refilled list
        ClickItem(0);
        ClickItem(3);
        QCOMPARE(form->timeentry_time_h_edit->text(), shownHours);
        QCOMPARE(form->timeentry_time_min_edit->text(), shownMinutes);
        // The sorted copy follows at once.
        bool found = false;
        for (const TTimeEntry& e : form->sortedtimeentries) found |= e.name == "Tag" && e.starttime == stored;
        QVERIFY(found);
    }

    void longNameIsCutToTwentyCharacters()
    {
        ClickItem(1);
        const QString name = QStringLiteral("Äußerst langer Abendname");  // 24 characters, more bytes
        form->timeentry_name_edit->setText(name);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form->timeentries[1].name), name.left(20));
        QCOMPARE(form->timeentrylistbox->item(1)->text(), name.left(20));
        QCOMPARE(form->timeentry_name_edit->text(), name);  // the field keeps what was typed
    }

    void badNumberStoresNothing_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty start minutes") << 2 << "" << "'' ist kein gültiger Integerwert.";
        QTest::newRow("letters in start hours") << 1 << "sieben" << "'sieben' ist kein gültiger Integerwert.";
        QTest::newRow("fade-in hours too large") << 3 << "2147483648" << "'2147483648' ist kein gültiger Integerwert.";
        QTest::newRow("trailing blank in fade-in minutes") << 4 << "5 " << "'5 ' ist kein gültiger Integerwert.";
    }

    void badNumberStoresNothing()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ClickItem(3);
        const TTimeEntry before = form->timeentries[3];
        const TTimeEntries sortedBefore = form->sortedtimeentries;
        QStringList f{"Mittag", "12", "0", "1", "0"};
        f[field] = text;
        SetFields(f);
        form->timeentry_colorpanel->SetSelectedColor(0x00FF00);
        ModalWatcher watcher;
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QCOMPARE(watcher.boxes[0].text, message);
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("Lumivo"));
        const TTimeEntry& after = form->timeentries[3];
        QCOMPARE(after.name, before.name);
        QCOMPARE(after.starttime, before.starttime);
        QCOMPARE(after.fadeintime, before.fadeintime);
        QCOMPARE(after.color, before.color);
        QCOMPARE(form->timeentrylistbox->item(3)->text(), QStringLiteral("Tag"));
        QCOMPARE(form->sortedtimeentries.size(), sortedBefore.size());
        for (size_t i = 0; i < sortedBefore.size(); ++i) QCOMPARE(form->sortedtimeentries[i].name, sortedBefore[i].name);
    }

    void saveWithoutSelectionChangesNoEntry()
    {
        SetFields({"X", "1", "0", "0", "0"});
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(ListTexts(), (QStringList{"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
        QCOMPARE(form->SelectedEntry(), -1);
    }

    void addAppendsABlackEntry()
    {
        ClickItem(2);
        const QStringList fields = Fields();
        QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 7);
        QCOMPARE(ListTexts().last(), QStringLiteral("Neues Objekt"));
        const TTimeEntry& e = form->timeentries.back();
        QCOMPARE(e.starttime, 0u);
        QCOMPARE(e.color, 0u);
        QCOMPARE(e.fadeintime, 0u);
        QCOMPARE(e.channel[0], uint16_t{1});
        QCOMPARE(e.channel[2], uint16_t{3});
        QCOMPARE(form->SelectedEntry(), 2);
        QCOMPARE(Fields(), fields);
        // Painted black with white text.
        const QImage image = ListImage();
        const QRect r = ItemRect(6);
        QCOMPARE(QColor(image.pixel(r.right() - 2, r.center().y())), QColor(0, 0, 0));
        bool white = false;
        for (int x = r.left(); x < r.left() + 60; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y) white |= QColor(image.pixel(x, y)) == QColor(255, 255, 255);
        QVERIFY(white);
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
        QCOMPARE(form->timeentries[1].starttime, 23400000u);
        QCOMPARE(form->timeentries[1].color, 0x007FFFu);
        QCOMPARE(form->sortedtimeentries.size(), size_t{5});
    }

    void deleteLastLeavesNothingSelected()
    {
        ClickItem(5);
        QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 5);
        QCOMPARE(form->SelectedEntry(), -1);
        QCOMPARE(Fields(), (QStringList{"", "", "", "", ""}));
        QCOMPARE(form->timeentry_colorpanel->SelectedColor(), uint32_t{TColorPanel::clDefault});
    }

    void deleteEverythingThenAdd()
    {
        while (form->timeentrylistbox->count() > 0) {
            ClickItem(0);
            QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        }
        QVERIFY(form->timeentries.empty());
        QVERIFY(form->sortedtimeentries.empty());
        form->CalcDMXValues();
        QCOMPARE(form->channelvalue[3], 0.0f);
        QTest::mouseClick(form->addnewentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts(), QStringList{"Neues Objekt"});
        QCOMPARE(form->sortedtimeentries.size(), size_t{1});
    }

    void deleteWithoutSelectionChangesNothing()
    {
        QTest::mouseClick(form->deleteentrybtn, Qt::LeftButton);
        QCOMPARE(ListTexts().size(), 6);
        QCOMPARE(form->sortedtimeentries.size(), size_t{6});
    }

    void itemColours_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("Tag white with black text") << 3 << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("Nacht dark blue with light yellow text") << 0 << QColor(0, 0, 127) << QColor(255, 255, 128);
        QTest::newRow("Sonnenaufgang orange with blue text") << 2 << QColor(255, 127, 0) << QColor(0, 128, 255);
    }

    void itemColours()
    {
        QFETCH(int, row);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        ClickItem(row);  // a selected item keeps its own colours
        form->timeentrylistbox->setFocus();
        const QImage image = ListImage();
        const QRect r = ItemRect(row);
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.center().y())), background);
        QVERIFY(form->timeentrylistbox->item(row)->isSelected());
        // Antialiased glyphs: some pixel of the text comes close to the inverted colour.
        int nearest = 1000;
        for (int x = r.left() + 1; x < r.left() + 40; ++x)
            for (int y = r.top() + 1; y < r.bottom(); ++y) {
                const QColor c(image.pixel(x, y));
                nearest = std::min(nearest, std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                                                std::abs(c.blue() - text.blue()));
            }
        QVERIFY2(nearest <= 48, qPrintable(QStringLiteral("nearest text pixel differs by %1").arg(nearest)));
    }

    void automaticColourIsBlackToTheEngine()
    {
        ClickItem(0);
        form->timeentry_colorpanel->SetSelectedColor(TColorPanel::clDefault);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        QCOMPARE(form->timeentries[0].color, 0x20000000u);
        QCOMPARE(form->CalcCurrentColor(1000), 0u);
        // Painted on the list's own background with white text.
        const QImage image = ListImage();
        const QRect r = ItemRect(0);
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.center().y())),
                 form->timeentrylistbox->palette().color(QPalette::Base));
    }

    void savedChangeReachesTickAndPreview()
    {
        // "Tag" becomes green; at 12:00 the next tick and the next refresh show it.
        ClickItem(3);
        form->timeentry_colorpanel->SetSelectedColor(0x00FF00);
        QTest::mouseClick(form->timeentry_save_btn, Qt::LeftButton);
        form->clock.currenttime = 12 * 3600000;
        QTRY_COMPARE(form->channelvalue[2], 255.0f);
        QCOMPARE(form->channelvalue[1], 0.0f);
        const int column = 148;  // about 11:57
        QTRY_VERIFY(!form->PaintBox1->Contents().isNull());
        QTRY_COMPARE(QColor(form->PaintBox1->Contents().pixel(column, 10)), QColor(0, 255, 0));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
