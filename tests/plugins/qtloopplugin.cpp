// SPDX-License-Identifier: GPL-3.0-or-later
// A test plug-in that uses Qt as PLUGINS.md tells: built against the host's Qt 6, linked
// with -z nodelete, Qt used only inside entry calls. Its DLLConfigure runs an event loop of
// its own for half a second, as a modal dialog does, so the host's ticks and handlers run
// inside the plug-in call. Records to LUMIVO_RECORD_FILE like the other test plug-ins.
#include "lumivo_plugin.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* line)
{
    const char* path = std::getenv("LUMIVO_RECORD_FILE");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "qtloop: %s\n", line);
        std::fclose(file);
    }
}

}  // namespace

LUMIVO_DEFINE_ABI_VERSION

extern "C" {

LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1, LumivoHostCallback2, LumivoHostCallback3, LumivoHostCallback4,
                             LumivoHostCallback5)
{
    Record("DLLCreate");
}

LUMIVO_EXPORT void DLLStart(void) { Record("DLLStart"); }

LUMIVO_EXPORT void DLLDestroy(void) { Record("DLLDestroy"); }

LUMIVO_EXPORT const char* DLLGetName(void) { return "Qt-Schleife"; }

LUMIVO_EXPORT const char* DLLGetVersion(void) { return "1.0"; }

LUMIVO_EXPORT void DLLConfigure(void)
{
    Record("DLLConfigure");
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    Record("DLLConfigure done");
}

LUMIVO_EXPORT void DLLSendMessage(int32_t, LumivoVariant, LumivoVariant) {}

}  // extern "C"
