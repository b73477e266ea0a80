// SPDX-License-Identifier: GPL-3.0-or-later
// The question before a working folder's plugins/ is used that is neither the program's, the user's nor
// the installed plug-in folder: the libraries' code would run as soon as the list is filled.
#pragma once

#include "plugins/pluginfolders.h"

#include <string>
#include <vector>

class QWidget;

namespace lumivo {

// The folders to scan for the window. Asks once per folder in German, naming it and its files, and keeps
// the answer with the program's settings; a refused folder gives the user's and the installed folders.
std::vector<std::string> AskedPluginFolders(QWidget* parent, const TPluginPlaces& places);

// Stores an answer for folder with the program's settings, as the question does; asked no more for it.
void RememberPluginFolderAnswer(const std::string& folder, bool allowed);

// The same without a window: the working folder only when allowWorkingFolder
// (--allow-working-folder-plugins).
std::vector<std::string> HeadlessPluginFolders(const TPluginPlaces& places, bool allowWorkingFolder);

}  // namespace lumivo
