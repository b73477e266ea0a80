/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * The test plug-ins: one source, one variant per target, chosen with -DTP_<VARIANT>.
 *
 * Every entry a variant offers appends one line to the file named by the environment
 * variable LUMIVO_RECORD_FILE (when set), flushed at once, so a test can read which
 * entries the host called, in which order and with which arguments. Lines of the
 * recording variant stand alone; those of every other variant start with its tag and
 * ": " (for example "nostart: DLLCreate"), so that a listing of many plug-ins can share
 * one file. Lines:
 *
 *   DLLCreate | DLLActivate                 the create entry was called
 *   HostCallback4 ok | bad <n> | missing    right after it: 100 calls of the fourth
 *                                           callback all gave 0..255 (or the first that
 *                                           did not, or a null callback)
 *   DLLStart, DLLGetName, DLLGetVersion, DLLConfigure, DLLAbout,
 *   DLLDestroy | DLLDeactivate              the entry was called (before it throws or
 *                                           crashes, where the variant does that)
 *   DLLSendMessage <msg> vt=<vt> ch=<i4> r=<r1>,<r2>,<r3> hi=<h> vt=<vt> v=<i8> r=<r1>,<r2>,<r3>
 *                                           the raw fields of Data1 (ch: value.i4, hi: the
 *                                           upper four value bytes as unsigned) and of Data2
 *                                           (v: value.i8), in decimal
 *   DLLGetStatus <size>                     the status entry was called with a buffer of size bytes
 *   DLLIdentify, DLLShow, DLLSendData, DLLIsSending
 *                                           (recording variant only) an entry the host must
 *                                           never call was called
 *
 * This file is also compiled as C++ (testplugin_cxx.cpp) for the variants whose entries
 * throw, so it keeps to the common part of both languages.
 */
#include "lumivo_plugin.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
#include <stdexcept>
#define TP_THROW(what) throw std::runtime_error(what)
#endif

/* Ten characters, two bytes and one byte in UTF-8. */
#define TP_AB10 "\xc3\xa4" "b" "\xc3\xa4" "b" "\xc3\xa4" "b" "\xc3\xa4" "b" "\xc3\xa4" "b"
#define TP_AB50 TP_AB10 TP_AB10 TP_AB10 TP_AB10 TP_AB10

#if defined(TP_RECORDING)
#define TP_TAG ""
#define TP_NAME "Aufzeichnungs-Plugin"
#define TP_NEVER_CALLED_ENTRIES
#define TP_ABI_VERSION LUMIVO_PLUGIN_ABI_VERSION
#elif defined(TP_NOSTART)
#define TP_TAG "nostart: "
#define TP_NAME "Ohne Start"
#define TP_NO_START
#elif defined(TP_NONAME)
#define TP_TAG "noname: "
#define TP_NO_NAME
#elif defined(TP_NULLNAME)
#define TP_TAG "nullname: "
#define TP_NAME_NULL
#define TP_VERSION_NULL
#elif defined(TP_LONGNAME)
#define TP_TAG "longname: "
#define TP_NAME TP_AB50 TP_AB50 TP_AB50 TP_AB50 TP_AB50 TP_AB50 /* 300 characters */
#elif defined(TP_EMPTYVERSION)
#define TP_TAG "emptyversion: "
#define TP_NAME "Leere Version"
#define TP_VERSION ""
#elif defined(TP_LATIN1)
#define TP_TAG "latin1: "
#define TP_NAME "Ger\xe4t" /* Latin-1, not UTF-8 */
#elif defined(TP_CFGTHROWS)
#define TP_TAG "cfgthrows: "
#define TP_NAME "Konfiguration wirft"
#define TP_CONFIGURE_THROWS
#elif defined(TP_ABOUTCRASH)
#define TP_TAG "aboutcrash: "
#define TP_NAME "About st\xc3\xbcrzt ab"
#define TP_ABOUT_CRASHES
#elif defined(TP_NODESTROY)
#define TP_TAG "nodestroy: "
#define TP_NAME "Ohne Destroy"
#define TP_NO_DESTROY
#elif defined(TP_ACTIVATE)
#define TP_TAG "activate: "
#define TP_NAME "Aktivierung"
#define TP_ACTIVATE_NAMES
#elif defined(TP_NOCREATE)
#define TP_TAG "nocreate: "
#define TP_NAME "Ohne Create"
#define TP_NO_CREATE
#elif defined(TP_BARE)
#define TP_TAG "bare: "
#define TP_NAME "Nur das N\xc3\xb6tigste"
#define TP_NO_VERSION
#define TP_NO_DESTROY
#define TP_NO_CONFIGURE
#define TP_NO_ABOUT
#define TP_NO_SENDMESSAGE
#elif defined(TP_STARTTHROWS)
#define TP_TAG "startthrows: "
#define TP_NAME "Start wirft"
#define TP_START_THROWS
#elif defined(TP_DESTROYTHROWS)
#define TP_TAG "destroythrows: "
#define TP_NAME "Destroy wirft"
#define TP_DESTROY_THROWS
#elif defined(TP_DESTROYCRASH)
#define TP_TAG "destroycrash: "
#define TP_NAME "Destroy st\xc3\xbcrzt ab"
#define TP_DESTROY_CRASHES
#elif defined(TP_SENDTHROWS)
#define TP_TAG "sendthrows: "
#define TP_NAME "Senden wirft"
#define TP_SEND_THROWS
#elif defined(TP_HUGENAME)
#define TP_TAG "hugename: "
#define TP_NAME_HUGE
#define TP_VERSION "1.0\n\a"
#elif defined(TP_NEWERABI)
#define TP_TAG "newerabi: "
#define TP_NAME "Neuere Schnittstelle"
#define TP_ABI_VERSION ((uint32_t)((LUMIVO_PLUGIN_ABI_VERSION_MAJOR + 1) << 16))
#elif defined(TP_NAMECRASH)
#define TP_TAG "namecrash: "
#define TP_NAME_CRASHES
#elif defined(TP_STATUS)
/* DLLGetStatus answers as LUMIVO_TEST_STATUS says: "<level> <text>", or "fill" for a
 * buffer filled to its last byte without a terminator. */
#define TP_TAG "status: "
#define TP_NAME "Zustand"
#define TP_GET_STATUS
#define TP_ABI_VERSION LUMIVO_PLUGIN_ABI_VERSION
#elif defined(TP_STATUSCRASH)
#define TP_TAG "statuscrash: "
#define TP_NAME "Zustand st\xc3\xbcrzt ab"
#define TP_GET_STATUS
#define TP_STATUS_CRASHES
#elif defined(TP_SENDCRASH)
#define TP_TAG "sendcrash: "
#define TP_NAME "Senden st\xc3\xbcrzt ab"
#define TP_SEND_CRASHES
#else
#error "choose a variant with -DTP_<VARIANT>"
#endif

#ifndef TP_VERSION
#define TP_VERSION "1.0"
#endif

static void Record(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void Record(const char* format, ...)
{
    const char* path = getenv("LUMIVO_RECORD_FILE");
    FILE* file;
    va_list args;
    if (!path || !*path)
        return;
    file = fopen(path, "a");
    if (!file)
        return;
    fputs(TP_TAG, file);
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

#if defined(TP_ABOUT_CRASHES) || defined(TP_DESTROY_CRASHES) || defined(TP_SEND_CRASHES) || defined(TP_NAME_CRASHES) || \
    defined(TP_STATUS_CRASHES)
/* A real fault, hidden from the optimiser so that it stays a null store. */
static void Crash(void)
{
    volatile int* volatile nowhere = NULL;
    *nowhere = 42;
}
#endif

#ifndef TP_NO_CREATE
static void RecordCreate(const char* entry, LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                         LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    int i;
    Record("%s", entry);
    if (!cb4) {
        Record("HostCallback4 missing");
    } else {
        for (i = 0; i < 100; ++i) {
            int32_t r = cb4(i);
            if (r < 0 || r > 255) {
                Record("HostCallback4 bad %d", (int)r);
                break;
            }
        }
        if (i == 100)
            Record("HostCallback4 ok");
    }
    /* The others do nothing, but they must take their arguments and return. */
    if (cb1)
        cb1(1, 2, 3, 4, 5);
    if (cb2)
        cb2(1, 2);
    if (cb3)
        cb3(1, 2);
    if (cb5) {
        LumivoVariant a, b;
        memset(&a, 0, sizeof a);
        memset(&b, 0, sizeof b);
        a.vt = LUMIVO_VT_I4;
        b.vt = LUMIVO_VT_I8;
        cb5(MSG_CHANNELVALUE, a, b);
    }
}
#endif

#if defined(TP_ACTIVATE_NAMES)
LUMIVO_EXPORT void DLLActivate(LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                               LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    RecordCreate("DLLActivate", cb1, cb2, cb3, cb4, cb5);
}
#elif !defined(TP_NO_CREATE)
LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1 cb1, LumivoHostCallback2 cb2, LumivoHostCallback3 cb3,
                             LumivoHostCallback4 cb4, LumivoHostCallback5 cb5)
{
    RecordCreate("DLLCreate", cb1, cb2, cb3, cb4, cb5);
}
#endif

#ifndef TP_NO_START
LUMIVO_EXPORT void DLLStart(void)
{
    Record("DLLStart");
#ifdef TP_START_THROWS
    TP_THROW("DLLStart ist fehlgeschlagen");
#endif
}
#endif

#if defined(TP_ACTIVATE_NAMES)
LUMIVO_EXPORT void DLLDeactivate(void)
{
    Record("DLLDeactivate");
}
#elif !defined(TP_NO_DESTROY)
LUMIVO_EXPORT void DLLDestroy(void)
{
    Record("DLLDestroy");
#ifdef TP_DESTROY_THROWS
    TP_THROW("DLLDestroy ist fehlgeschlagen");
#endif
#ifdef TP_DESTROY_CRASHES
    Crash();
#endif
}
#endif

#ifdef TP_NAME_HUGE
/* 1 MiB of name, control characters among it, as a broken plug-in might hand over. */
static char hugeName[1 << 20];
#endif

#ifndef TP_NO_NAME
LUMIVO_EXPORT const char* DLLGetName(void)
{
    Record("DLLGetName");
#ifdef TP_NAME_NULL
    return NULL;
#elif defined(TP_NAME_CRASHES)
    Crash();
    return "nie";
#elif defined(TP_NAME_HUGE)
    {
        static const char pattern[] = "Name\t\x01\x1b[31m\x7f\r\n";
        size_t i;
        for (i = 0; i + 1 < sizeof hugeName; ++i)
            hugeName[i] = pattern[i % (sizeof pattern - 1)];
        hugeName[sizeof hugeName - 1] = '\0';
        return hugeName;
    }
#else
    return TP_NAME;
#endif
}
#endif

#ifndef TP_NO_VERSION
LUMIVO_EXPORT const char* DLLGetVersion(void)
{
    Record("DLLGetVersion");
#ifdef TP_VERSION_NULL
    return NULL;
#else
    return TP_VERSION;
#endif
}
#endif

#ifndef TP_NO_CONFIGURE
LUMIVO_EXPORT void DLLConfigure(void)
{
    Record("DLLConfigure");
#ifdef TP_CONFIGURE_THROWS
    TP_THROW("DLLConfigure ist fehlgeschlagen");
#endif
}
#endif

#ifndef TP_NO_ABOUT
LUMIVO_EXPORT void DLLAbout(void)
{
    Record("DLLAbout");
#ifdef TP_ABOUT_CRASHES
    Crash();
#endif
}
#endif

#ifndef TP_NO_SENDMESSAGE
LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant Data1, LumivoVariant Data2)
{
    uint32_t high;
    memcpy(&high, (const unsigned char*)&Data1.value + 4, sizeof high);
    Record("DLLSendMessage %d vt=%u ch=%d r=%u,%u,%u hi=%u vt=%u v=%lld r=%u,%u,%u", (int)message,
           (unsigned)Data1.vt, (int)Data1.value.i4, (unsigned)Data1.reserved1, (unsigned)Data1.reserved2,
           (unsigned)Data1.reserved3, (unsigned)high, (unsigned)Data2.vt, (long long)Data2.value.i8,
           (unsigned)Data2.reserved1, (unsigned)Data2.reserved2, (unsigned)Data2.reserved3);
#ifdef TP_SEND_THROWS
    TP_THROW("DLLSendMessage ist fehlgeschlagen");
#endif
#ifdef TP_SEND_CRASHES
    Crash();
#endif
}
#endif

#ifdef TP_GET_STATUS
LUMIVO_EXPORT int32_t DLLGetStatus(char* text, int32_t size)
{
    const char* wanted = getenv("LUMIVO_TEST_STATUS");
    char* end = NULL;
    long level;
    Record("DLLGetStatus %d", (int)size);
#ifdef TP_STATUS_CRASHES
    Crash();
#endif
    if (!wanted)
        wanted = "0 l\xc3\xa4uft";
    if (strcmp(wanted, "fill") == 0) {
        memset(text, 'x', (size_t)size);
        return LUMIVO_STATUS_RUNNING;
    }
    level = strtol(wanted, &end, 10);
    if (*end == ' ')
        ++end;
    snprintf(text, (size_t)size, "%s", end);
    return (int32_t)level;
}
#endif

#ifdef TP_ABI_VERSION
LUMIVO_EXPORT uint32_t DLLGetAbiVersion(void)
{
    return TP_ABI_VERSION;
}
#endif

#ifdef TP_NEVER_CALLED_ENTRIES
#ifdef __cplusplus
extern "C" {
#endif
LUMIVO_EXPORT void DLLIdentify(void);
LUMIVO_EXPORT void DLLShow(void);
LUMIVO_EXPORT void DLLSendData(void);
LUMIVO_EXPORT void DLLIsSending(void);
#ifdef __cplusplus
}
#endif
LUMIVO_EXPORT void DLLIdentify(void)
{
    Record("DLLIdentify");
}
LUMIVO_EXPORT void DLLShow(void)
{
    Record("DLLShow");
}
LUMIVO_EXPORT void DLLSendData(void)
{
    Record("DLLSendData");
}
LUMIVO_EXPORT void DLLIsSending(void)
{
    Record("DLLIsSending");
}
#endif
