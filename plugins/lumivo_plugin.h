/* SPDX-License-Identifier: MIT */
/*
 * lumivo_plugin.h - the interface between Lumivo and a DMX output plug-in.
 *
 * A plug-in is an ELF shared library placed in the folder "plugins/" below the
 * working directory Lumivo is started from. Lumivo finds its entry points with
 * dlsym() by the names below: plain C symbols with default visibility and the
 * platform's normal C calling convention. Every entry point is optional; see
 * plugins/PLUGINS.md for what the host does when one is missing.
 *
 * All calls come from Lumivo's user-interface thread, one at a time. Texts are
 * zero-terminated, read as UTF-8 when valid and as Latin-1 otherwise; a returned text
 * must stay readable after the call, until Lumivo has copied it (which it does at once).
 *
 * This header is self-contained: it needs only <stdint.h> and can be used from
 * C (C11 or later) and C++.
 */
#ifndef LUMIVO_PLUGIN_H
#define LUMIVO_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface, major in the upper 16 bits, minor in the lower. A plug-in
 * says which version it was built for by exporting DLLGetAbiVersion (write
 * LUMIVO_DEFINE_ABI_VERSION once in one of its source files). Lumivo refuses a plug-in built
 * for a newer major version than its own; a plug-in without DLLGetAbiVersion counts as 1.0.
 * Minor versions only add, so a plug-in of a newer minor version still works.
 * 1.1 added DLLGetStatus. */
#define LUMIVO_PLUGIN_ABI_VERSION_MAJOR 1
#define LUMIVO_PLUGIN_ABI_VERSION_MINOR 1
#define LUMIVO_PLUGIN_ABI_VERSION \
    ((uint32_t)(((uint32_t)LUMIVO_PLUGIN_ABI_VERSION_MAJOR << 16) | (uint32_t)LUMIVO_PLUGIN_ABI_VERSION_MINOR))

/* Type tags of LumivoVariant. */
#define LUMIVO_VT_I4 3  /* signed 32-bit integer in value.i4 */
#define LUMIVO_VT_I8 20 /* signed 64-bit integer in value.i8 */

/* A 16-byte tagged value, passed by value. For LUMIVO_VT_I4 the four bytes
 * after value.i4 are zero; the reserved words are always zero. */
typedef struct LumivoVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int32_t i4;
        int64_t i8;
    } value;
} LumivoVariant;

#ifdef __cplusplus
static_assert(sizeof(LumivoVariant) == 16, "LumivoVariant must be 16 bytes");
#else
_Static_assert(sizeof(LumivoVariant) == 16, "LumivoVariant must be 16 bytes");
#endif

/* DMX512 channels 1..LUMIVO_MAX_CHANNELS. */
#define LUMIVO_MAX_CHANNELS 512

/* Message codes of DLLSendMessage. */
#define LUMIVO_MSG_CHANNELVALUE 14 /* Data1: VT_I4 DMX channel 1..512, Data2: VT_I8 value 0..255 */
#define MSG_CHANNELVALUE LUMIVO_MSG_CHANNELVALUE

/* Levels returned by DLLGetStatus (interface 1.1). */
#define LUMIVO_STATUS_RUNNING 0 /* the output works: "läuft" */
#define LUMIVO_STATUS_WAITING 1 /* waiting for something outside the plug-in: "wartet auf …" */
#define LUMIVO_STATUS_ERROR 2   /* the output fails: "Fehler: …" */

/* The five host callbacks handed to DLLCreate / DLLActivate, in this order.
 * Callbacks 1, 2, 3 and 5 do nothing; callback 4 returns a random number 0..255. */
typedef void    (*LumivoHostCallback1)(int32_t, int32_t, int32_t, int32_t, int32_t);
typedef void    (*LumivoHostCallback2)(int32_t, int32_t);
typedef void    (*LumivoHostCallback3)(int32_t, int32_t);
typedef int32_t (*LumivoHostCallback4)(int32_t);
typedef void    (*LumivoHostCallback5)(int32_t, LumivoVariant, LumivoVariant);

/* Entry point types, as the host calls them. */
typedef void        (*LumivoDLLCreate)(LumivoHostCallback1, LumivoHostCallback2, LumivoHostCallback3,
                                       LumivoHostCallback4, LumivoHostCallback5);
typedef void        (*LumivoDLLProc)(void);          /* DLLStart, DLLDestroy, DLLConfigure, DLLAbout */
typedef const char* (*LumivoDLLText)(void);          /* DLLGetName, DLLGetVersion */
typedef void        (*LumivoDLLSendMessage)(int32_t message, LumivoVariant Data1, LumivoVariant Data2);
typedef uint32_t    (*LumivoDLLGetAbiVersion)(void);
/* DLLGetStatus (1.1): writes a zero-terminated UTF-8 German text of at most size bytes, the
 * terminator included (cut if longer), into text and returns a LUMIVO_STATUS_* level. */
typedef int32_t     (*LumivoDLLGetStatus)(char* text, int32_t size);

/* Mark each entry point of a plug-in with LUMIVO_EXPORT. */
#if defined(__GNUC__)
#define LUMIVO_EXPORT __attribute__((visibility("default")))
#else
#define LUMIVO_EXPORT
#endif

#ifndef LUMIVO_NO_PROTOTYPES
/* Prototypes of the entry points a plug-in may offer. Define LUMIVO_NO_PROTOTYPES
 * before including this header to declare them yourself (for example with an int
 * result, which the host ignores). */
LUMIVO_EXPORT void DLLCreate(LumivoHostCallback1, LumivoHostCallback2, LumivoHostCallback3,
                             LumivoHostCallback4, LumivoHostCallback5);
LUMIVO_EXPORT void DLLActivate(LumivoHostCallback1, LumivoHostCallback2, LumivoHostCallback3,
                               LumivoHostCallback4, LumivoHostCallback5);
LUMIVO_EXPORT void DLLStart(void);
LUMIVO_EXPORT void DLLDestroy(void);
LUMIVO_EXPORT void DLLDeactivate(void);
LUMIVO_EXPORT const char* DLLGetName(void);
LUMIVO_EXPORT const char* DLLGetVersion(void);
LUMIVO_EXPORT void DLLConfigure(void);
LUMIVO_EXPORT void DLLAbout(void);
LUMIVO_EXPORT void DLLSendMessage(int32_t message, LumivoVariant Data1, LumivoVariant Data2);
LUMIVO_EXPORT uint32_t DLLGetAbiVersion(void);
LUMIVO_EXPORT int32_t DLLGetStatus(char* text, int32_t size);
#endif

#ifdef __cplusplus
} /* extern "C" */
#define LUMIVO_EXTERN_C extern "C"
#else
#define LUMIVO_EXTERN_C
#endif

/* Defines DLLGetAbiVersion, returning the version of this header. */
#define LUMIVO_DEFINE_ABI_VERSION \
    LUMIVO_EXTERN_C LUMIVO_EXPORT uint32_t DLLGetAbiVersion(void) { return LUMIVO_PLUGIN_ABI_VERSION; }

#endif /* LUMIVO_PLUGIN_H */
