// SPDX-License-Identifier: GPL-3.0-or-later
// The working-folder question as the window asks it: shown once per folder, naming the folder and its
// files, the answer kept in the program's settings.
#include "app/pluginfolderconsent.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace lumivo;

// The slots share state and run in declaration order: asked counts the boxes answered across all
// of them, which is why later cases expect 2. Each case uses its own working folder, so an answer
// from an earlier case does not carry over.
class ConsentWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir root;
    int asked = 0;
    QString shownText;

    // Answers the next question with the button of role.
    void AnswerNext(QMessageBox::StandardButton button)
    {
        // The zero-delay timer fires only once the modal box's event loop runs, so AnswerNext must
        // come before the call that asks. When no box of that name is modal, nothing is counted,
        // which is how "not asked" is seen.
        QTimer::singleShot(0, this, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "pluginFolderConsent")
                return;
            ++asked;
            shownText = box->text();
            box->button(button)->click();
        });
    }

    // Returns the working, user and installed paths under root, each ending in a slash; only the
    // working folder is created.
    TPluginPlaces Places(const QString& working) const
    {
        const std::string base = root.path().toStdString();
        fs::create_directories(base + "/" + working.toStdString());
        return {base + "/" + working.toStdString() + "/", base + "/user/", base + "/installed/"};
    }

private slots:
    void initTestCase()
    {
        // Test mode moves QSettings' storage elsewhere, so clearing it and the stored answers
        // leave the real settings alone.
        QStandardPaths::setTestModeEnabled(true);  // settings of the test's own
        QSettings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo")).clear();
    }

    void askedOnceAndRemembered()
    {
        const TPluginPlaces places = Places("archiv/plugins");
        std::ofstream(places.working + "evil.so") << "x";
        AnswerNext(QMessageBox::No);
        const std::vector<std::string> first = AskedPluginFolders(nullptr, places);
        QCOMPARE(asked, 1);
        QVERIFY(shownText.contains(QString::fromStdString(places.working)));
        QVERIFY(shownText.contains("evil.so"));
        // After a refusal, only the user and installed folders are scanned.
        QCOMPARE(first, (std::vector<std::string>{places.user, places.installed}));

        AnswerNext(QMessageBox::Yes);  // would allow, but is not asked again
        const std::vector<std::string> second = AskedPluginFolders(nullptr, places);
        QCOMPARE(asked, 1);
        QCOMPARE(second, first);
    }

    void anAllowedFolderIsScanned()
    {
        const TPluginPlaces places = Places("zweites/plugins");
        AnswerNext(QMessageBox::Yes);
        // An allowed working folder is returned alone, without user or installed.
        QCOMPARE(AskedPluginFolders(nullptr, places), std::vector<std::string>{places.working});
        QCOMPARE(asked, 2);
    }

    void headlessNeedsTheOption()
    {
        const TPluginPlaces places = Places("drittes/plugins");
        // Headless, the flag alone decides; no question is shown.
        QCOMPARE(HeadlessPluginFolders(places, false), (std::vector<std::string>{places.user, places.installed}));
        QCOMPARE(HeadlessPluginFolders(places, true), std::vector<std::string>{places.working});
        QCOMPARE(asked, 2);  // never a box
    }
};

QTEST_MAIN(ConsentWindowTest)
#include "consent_window_qtest.moc"
