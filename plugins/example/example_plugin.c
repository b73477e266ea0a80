/* SPDX-License-Identifier: MIT */
/*
 * A minimal Lumivo output plug-in. It drives no hardware: it keeps the last value of
 * every DMX channel and, when the environment variable LUMIVO_EXAMPLE_TRACE is set,
 * prints each channel value to standard error.
 *
 * Build:  cc -shared -fPIC -fvisibility=hidden -I<lumivo>/plugins example_plugin.c -o example.so
 * Use:    copy example.so into the folder "plugins/" below the directory Lumivo starts in.
 */
#include "lumivo_plugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The interface version this plug-in was built for (DLLGetAbiVersion). */
LUMIVO_DEFINE_ABI_VERSION

static uint8_t channels[513]; /* DMX channels 1..512; index 0 unused */
static int running;
static int trace;

LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                             LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    /* The host's callbacks do nothing this plug-in needs. */
    (void)cb1;
    (void)cb2;
    (void)cb3;
    (void)cb4;
    (void)cb5;
    memset(channels, 0, sizeof channels);
    trace = getenv("LUMIVO_EXAMPLE_TRACE") != NULL;
}

LUMIVO_EXPORT void DLLStart(void)
{
    /* A real plug-in opens its interface here. */
    running = 1;
}

LUMIVO_EXPORT void DLLDestroy(void)
{
    /* ...and closes it here: blacked out, then released. */
    memset(channels, 0, sizeof channels);
    running = 0;
}

LUMIVO_EXPORT const char* DLLGetName(void)
{
    /* The text must stay readable after the call returns: a string literal does. */
    return "Beispiel-Plugin";
}

LUMIVO_EXPORT const char* DLLGetVersion(void)
{
    return "1.0";
}

LUMIVO_EXPORT void DLLConfigure(void)
{
    fprintf(stderr, "Beispiel-Plugin: nichts zu konfigurieren\n");
}

LUMIVO_EXPORT void DLLAbout(void)
{
    fprintf(stderr, "Beispiel-Plugin 1.0: ein Lumivo-Ausgabe-Plugin ohne Hardware\n");
}

LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant Data1, LumivoVariant Data2)
{
    int32_t channel;
    int64_t value;
    if (message != MSG_CHANNELVALUE || Data1.vt != LUMIVO_VT_I4 || Data2.vt != LUMIVO_VT_I8)
        return; /* unknown messages are ignored */
    channel = Data1.value.i4;
    value = Data2.value.i8;
    if (channel < 1 || channel > 512 || value < 0 || value > 255)
        return;
    channels[channel] = (uint8_t)value;
    if (trace)
        fprintf(stderr, "Beispiel-Plugin: Kanal %d = %d%s\n", (int)channel, (int)value, running ? "" : " (nicht gestartet)");
}
