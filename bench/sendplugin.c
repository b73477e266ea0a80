/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * A plug-in for tick_fidelity. DLLSendMessage blocks for BENCH_SEND_MS milliseconds, as a
 * blocking serial write would (0: returns at once), and counts its calls so the benchmark
 * can see the output rate.
 */
#include "lumivo_plugin.h"

#include <time.h>

#ifndef BENCH_SEND_MS
#error "define BENCH_SEND_MS"
#endif

static long sendcount;

LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                             LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    (void)cb1;
    (void)cb2;
    (void)cb3;
    (void)cb4;
    (void)cb5;
    sendcount = 0;
}

LUMIVO_EXPORT void DLLStart(void) {}

LUMIVO_EXPORT void DLLDestroy(void) {}

LUMIVO_EXPORT const char* DLLGetName(void) { return BENCH_NAME; }

LUMIVO_EXPORT const char* DLLGetVersion(void) { return "1.0"; }

LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant Data1, LumivoVariant Data2)
{
    (void)message;
    (void)Data1;
    (void)Data2;
    if (BENCH_SEND_MS > 0) {
        struct timespec delay = {BENCH_SEND_MS / 1000, (BENCH_SEND_MS % 1000) * 1000000L};
        while (nanosleep(&delay, &delay) != 0) {
        }
    }
    ++sendcount;
}

/* Not part of the plug-in interface: the benchmark finds it with dlsym. */
LUMIVO_EXPORT long BenchSendCount(void) { return sendcount; }
