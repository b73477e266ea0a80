/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * A plug-in for tick_fidelity, which measures the real program from outside. DLLSendMessage
 * blocks for BENCH_SEND_MS milliseconds, as a blocking serial write would (0: returns at once).
 * With LUMIVO_BENCH_TRACE naming a file, every call appends the CLOCK_MONOTONIC time it came
 * at, 8 bytes in host order: from these the benchmark reads the ticks and how late they came.
 */
#include "lumivo_plugin.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#ifndef BENCH_SEND_MS
#error "define BENCH_SEND_MS"
#endif

static int tracefd = -1;

LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                             LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    (void)cb1;
    (void)cb2;
    (void)cb3;
    (void)cb4;
    (void)cb5;
    const char* trace = getenv("LUMIVO_BENCH_TRACE");
    if (trace != NULL && tracefd < 0)
        tracefd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

LUMIVO_EXPORT void DLLStart(void) {}

LUMIVO_EXPORT void DLLDestroy(void)
{
    if (tracefd >= 0)
        close(tracefd);
    tracefd = -1;
}

LUMIVO_EXPORT const char* DLLGetName(void) { return BENCH_NAME; }

LUMIVO_EXPORT const char* DLLGetVersion(void) { return "1.0"; }

LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant Data1, LumivoVariant Data2)
{
    (void)message;
    (void)Data1;
    (void)Data2;
    if (tracefd >= 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ns = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
        if (write(tracefd, &ns, sizeof ns) != (ssize_t)sizeof ns) {
            close(tracefd);  /* a full disk ends the trace, not the program */
            tracefd = -1;
        }
    }
    if (BENCH_SEND_MS > 0) {
        struct timespec delay = {BENCH_SEND_MS / 1000, (BENCH_SEND_MS % 1000) * 1000000L};
        while (nanosleep(&delay, &delay) != 0) {
        }
    }
}
