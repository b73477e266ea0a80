// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pluginlist.h"
#include "app/logging.h"

#include <QComboBox>
#include <QLoggingCategory>
#include <QStringList>

namespace lumivo {
namespace {

// Off below warnings unless asked for: an ordinary start prints nothing.

QString Str(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void ShowPluginList(QComboBox* box, const std::vector<std::string>& names, const std::vector<std::string>& folders)
{
    // Cleared first so a repeated call replaces the entries instead of appending. The placeholder
    // text is shown only while the current index is -1, which is why an empty list sets -1.
    box->clear();
    for (const std::string& name : names) box->addItem(Str(name));
    box->setPlaceholderText(QString::fromUtf8(NoPluginsListText));
    box->setCurrentIndex(names.empty() ? -1 : 0);

    QStringList searched;
    for (const std::string& folder : folders) searched << Str(folder);
    // Info messages on lcPlugins; the search folders are joined into one line, each name gets a
    // line of its own, and the count closes the output.
    qCInfo(lcPlugins).noquote() << "Suche Ausgabe-Plugins in:" << searched.join(QStringLiteral(", "));
    for (const std::string& name : names) qCInfo(lcPlugins).noquote() << "Ausgabe-Plugin:" << Str(name);
    qCInfo(lcPlugins).noquote() << "Ausgabe-Plugins gefunden:" << names.size();
}

}  // namespace lumivo
