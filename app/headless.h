// SPDX-License-Identifier: GPL-3.0-or-later
// Lumivo without a window: the player, the plug-in host and the 1 ms timer, for a computer
// under the layout with no screen. It tells what happens in German lines on standard error.
#pragma once

#include "app/commandline.h"

#include <QString>

#include <string>

namespace lumivo {

class TPlayer;

// Plays until SIGTERM, SIGINT or SIGHUP, then releases the plug-in and returns 0. A file or
// a plug-in that cannot be used, or an argument that cannot, returns 1 at once. Builds its
// own QApplication on the offscreen platform, so that plug-ins using Qt find one.
int RunHeadless(int& argc, char** argv);

// Whether a window can be shown: a display to talk to, or a platform chosen by the caller.
bool DisplayAvailable();
// What Lumivo says without a display and without --headless.
QString NoDisplayMessage();

// Writes one German line per event of player to the log (lumivo.headless): start and
// stop, the time and speed set, the file, the plug-in connected, its status.
class THeadlessLog {
public:
    explicit THeadlessLog(TPlayer& player);
    ~THeadlessLog();
    THeadlessLog(const THeadlessLog&) = delete;
    THeadlessLog& operator=(const THeadlessLog&) = delete;

private:
    void Changed(unsigned changes);
    TPlayer& player_;
    int handle_ = 0;
    bool running_;
    int speed_;
    std::string file_;
    std::string connected_;
    QString status_;
    QString clock_;
};

}  // namespace lumivo
