// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pluginfolderconsent.h"
#include "app/logging.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>


namespace lumivo {
namespace {

// Settings key shared by AskedPluginFolders and RememberPluginFolderAnswer, so an answer stored by
// either one is the one the other reads back.
const QString ConsentKey = QStringLiteral("plugins/workingFolderConsent");

// The plugins folder derived from the running executable's path, handed to the consent logic
// beside the other places.
std::string ProgramFolder()
{
    return ProgramPluginsFolder(QCoreApplication::applicationFilePath().toStdString());
}

// Callback for ConsentedPluginFolders: parent arrives as void* to fit the callback's signature and
// is cast back to a QWidget. No is the default button, so pressing Enter refuses, and any result
// other than Yes counts as a refusal.
bool AskInBox(void* parent, const std::string& folder, const std::vector<std::string>& files)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumivo"),
                    QString::fromStdString(ConsentQuestion(folder, files)), QMessageBox::Yes | QMessageBox::No,
                    static_cast<QWidget*>(parent));
    box.setObjectName(QStringLiteral("pluginFolderConsent"));
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Plugins laden"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nicht laden"));
    const bool allowed = box.exec() == QMessageBox::Yes;
    qCInfo(lcPlugins).noquote() << "working folder" << QString::fromStdString(folder)
                                      << (allowed ? "allowed" : "refused");
    return allowed;
}

}  // namespace

// The stored consent text is parsed, passed to the scan together with AskInBox, and written back
// under the same key after the scan, so whatever the consent object holds afterwards is kept.
std::vector<std::string> AskedPluginFolders(QWidget* parent, const TPluginPlaces& places)
{
    QSettings settings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo"));
    TPluginFolderConsent consent =
        TPluginFolderConsent::FromText(settings.value(ConsentKey).toString().toStdString());
    const std::vector<std::string> folders =
        ConsentedPluginFolders(PluginSearchFolders(places), places, ProgramFolder(), consent, AskInBox, parent);
    settings.setValue(ConsentKey, QString::fromStdString(consent.Text()));
    return folders;
}

// Load, change, store on the same key: any other folders' answers already in the text are read
// first and written back with this one.
void RememberPluginFolderAnswer(const std::string& folder, bool allowed)
{
    QSettings settings(QStringLiteral("Lumivo"), QStringLiteral("Lumivo"));
    TPluginFolderConsent consent =
        TPluginFolderConsent::FromText(settings.value(ConsentKey).toString().toStdString());
    consent.Remember(folder, allowed);
    settings.setValue(ConsentKey, QString::fromStdString(consent.Text()));
}

// An empty consent and no asker, so neither stored answers nor a question play a part: only
// allowWorkingFolder decides about the working folder. The folder needing consent is computed
// again only to warn, naming places.working, when it was skipped.
std::vector<std::string> HeadlessPluginFolders(const TPluginPlaces& places, bool allowWorkingFolder)
{
    TPluginFolderConsent none;
    const std::vector<std::string> folders = ConsentedPluginFolders(PluginSearchFolders(places), places,
                                                                    ProgramFolder(), none, nullptr, nullptr,
                                                                    allowWorkingFolder);
    if (!FolderNeedingConsent(PluginSearchFolders(places), places, ProgramFolder()).empty() && !allowWorkingFolder)
        qCWarning(lcPlugins).noquote()
            << "plug-ins in" << QString::fromStdString(places.working)
            << "not loaded; start with --allow-working-folder-plugins to use them";
    return folders;
}

}  // namespace lumivo
