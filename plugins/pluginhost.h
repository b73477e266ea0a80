// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the output plug-in interface: finding plug-in files, listing them by
// name, loading one, calling its entry points and releasing it again. No Qt here: the
// window wires its buttons to TPluginHost and shows what it reports.
#pragma once

#include "lumivo_plugin.h"
#include "support/exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo {

// A plug-in file that cannot be used; the German text names the file and the reason and
// goes to the error box as it is.
class EPluginError : public Exception {
public:
    using Exception::Exception;
};

// A plug-in that crashed inside a call: the host has let go of it without calling into it
// again. The German text names the file, the entry and the signal.
class EPluginFault : public EPluginError {
public:
    using EPluginError::EPluginError;
};

// Interface version 1.0: what a plug-in without DLLGetAbiVersion was built for.
inline constexpr uint32_t PluginAbiVersion1_0 = 1u << 16;

// What a plug-in reports of its output through DLLGetStatus (interface 1.1).
struct TPluginStatus {
    enum class Level { Running, Waiting, Error } level;
    std::string text;  // German, as PluginDisplayText shows it
};

// The bytes of the buffer the host hands to DLLGetStatus.
inline constexpr int32_t PluginStatusBufferSize = 1024;

// The label text while no plug-in is connected.
inline constexpr const char* NotConnectedText = "Nicht verbunden...";

// The working directory followed by "/plugins/", joined as they are.
std::string PluginsFolder(const std::string& workingDirectory);
// The same for the process's current working directory at this moment.
std::string CurrentPluginsFolder();

// Appends to list the names of the entries of folder (which ends in a separator) that
// are neither hidden (name starting with "."), nor directories, nor anything but a regular
// file; symbolic links are followed. Order as the system delivers them. A folder that
// cannot be read leaves the list as it was.
void ListFiles(const std::string& folder, std::vector<std::string>& list);

// An 8-bit text from a plug-in, as UTF-8: taken as it is when it is valid UTF-8, else
// read as Latin-1. A null pointer gives an empty text.
std::string DecodePluginText(const char* text);

// How many characters of a plug-in's name (and of its version) the window shows.
inline constexpr std::size_t MaxShownCharacters = 255;

// A plug-in text as the window shows it: decoded (DecodePluginText), cut to its first
// maxCharacters characters, every control character (C0, DEL, C1) as U+FFFD.
std::string PluginDisplayText(const char* text, std::size_t maxCharacters = MaxShownCharacters);

// Why the file at path cannot be handed to the loader safely, as a German reason, or an
// empty text when it can. An ELF file of this machine's class must hold every byte its
// headers point to: the loader maps those parts and reading past the end of a mapped file
// kills the process (SIGBUS), so a file cut short is refused here before dlopen. Files that
// are no ELF file of this class are left to dlopen, which refuses them from its own reads.
std::string PluginFileProblem(const std::string& path);

// What the drop-down list shows for one file: checks it (PluginFileProblem), loads it,
// calls only DLLGetName under the crash guard, copies the text at once and closes the
// library. Falls back to fileName (as UTF-8) when the file does not load safely, has no
// DLLGetName or crashes in it; a null name gives an empty text. The text is
// PluginDisplayText of the name.
std::string ProbePluginName(const std::string& folder, const std::string& fileName);

// The host callbacks handed to DLLCreate / DLLActivate.
void HostCallback1(int32_t, int32_t, int32_t, int32_t, int32_t);
void HostCallback2(int32_t, int32_t);
void HostCallback3(int32_t, int32_t);
int32_t HostCallback4(int32_t);
void HostCallback5(int32_t, LumivoVariant, LumivoVariant);

// Builds the 16-byte variants of a channel message.
LumivoVariant MakeVariantI4(int32_t value);
LumivoVariant MakeVariantI8(int64_t value);

// The first count characters (not bytes) of a UTF-8 text.
std::string LeftCharacters(const std::string& utf8, std::size_t count);

// Result of a guarded call into a plug-in.
enum class TGuardResult { Ok, Missing, Exception, Crash };

// Whether a guarded call turns a C++ exception into TGuardResult::Exception or lets it
// propagate to the caller.
enum class TGuardExceptions { Catch, PassOn };

// The general form: runs thunk(context) under the guard. On Crash, *signal (when given)
// receives the signal number.
TGuardResult GuardedInvoke(void (*thunk)(void*), void* context, TGuardExceptions exceptions,
                           int* signal = nullptr);

template <typename Fn>
TGuardResult Guarded(Fn& fn, TGuardExceptions exceptions, int* signal = nullptr)
{
    return GuardedInvoke([](void* context) { (*static_cast<Fn*>(context))(); }, &fn, exceptions, signal);
}

// True while a fault on this thread would be caught by a guarded call.
bool CrashGuardArmed();

// Host code that runs inside a plug-in call (an event loop the plug-in started, a host
// callback) pauses the guard of that call for its own duration: a fault there is the
// host's own and must not be taken for the plug-in's, nor be jumped out of through the
// event loop's frames. Nests; restores what it found.
class TGuardPause {
public:
    TGuardPause();
    ~TGuardPause();
    TGuardPause(const TGuardPause&) = delete;
    TGuardPause& operator=(const TGuardPause&) = delete;

private:
    void* saved_;
};

// German words for a fault signal, e.g. "Speicherzugriffsfehler, SIGSEGV".
std::string FaultSignalText(int signal);

// Calls fn and turns a missing entry (null fn), a C++ exception or a crash inside the call
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL on this thread while it runs, a stack overflow included)
// into a result. The signal handlers and an alternate signal stack are in place only while
// fn runs; the handlers found before are put back afterwards, and such a signal on another
// thread meanwhile goes to them. After a crash whatever fn left half done stays so.
TGuardResult GuardedCall(LumivoDLLProc fn);

// One loaded plug-in library and its thirteen entry slots.
class TPluginLibrary {
public:
    TPluginLibrary() = default;
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // Checks path (PluginFileProblem), loads it (dlopen RTLD_NOW | RTLD_LOCAL) and looks up
    // all thirteen entries, with DLLActivate for a missing DLLCreate and DLLDeactivate for a
    // missing DLLDestroy, then asks DLLGetAbiVersion (guarded) where offered.
    // Throws EPluginError naming the file and the reason when it cannot be loaded safely,
    // does not load, offers neither DLLCreate nor DLLActivate, was built for a newer major
    // interface version or crashes in DLLGetAbiVersion; nothing stays loaded then and the
    // slots keep the values they had. A library loaded before is freed first, no entry called.
    void Load(const std::string& path, const std::string& fileName);
    // Frees the library; the slots keep their values.
    void Unload();
    // Lets go of a library that crashed: forgotten, but not closed, since closing runs its
    // finalisers, code that is known to be broken. It stays mapped until the program ends.
    void Abandon();
    bool Loaded() const { return handle_ != nullptr; }
    void* Handle() const { return handle_; }

    // Entry slots, in this order.
    LumivoDLLCreate DLLCreate = nullptr;
    LumivoDLLProc DLLStart = nullptr;
    LumivoDLLProc DLLDestroy = nullptr;
    void* DLLIdentify = nullptr;
    LumivoDLLText DLLGetVersion = nullptr;
    LumivoDLLText DLLGetName = nullptr;
    LumivoDLLProc DLLConfigure = nullptr;
    void* DLLShow = nullptr;
    LumivoDLLProc DLLAbout = nullptr;
    void* DLLSendData = nullptr;
    void* DLLIsSending = nullptr;
    LumivoDLLSendMessage DLLSendMessage = nullptr;
    LumivoDLLGetStatus DLLGetStatus = nullptr;  // interface 1.1, optional
    // The interface version the plug-in was built for; 1.0 for one without DLLGetAbiVersion.
    uint32_t AbiVersion = PluginAbiVersion1_0;

private:
    void* handle_ = nullptr;
};

// The states of the plug-in connection and the window's look in each.
enum class TPluginState { NotConnected, Connected, LoadedNotStarted };

// Discovery, connection and release, as the window's plug-in buttons drive them.
class TPluginHost {
public:
    // Fills pluginfiles from folder and returns the names for the drop-down list,
    // one per file, in the same order (ProbePluginName). Leaves the connection alone.
    std::vector<std::string> Scan(const std::string& folder);
    // The same over several folders in order; a file name met again in a later folder is
    // skipped, so the user's copy of a plug-in hides the installed one.
    std::vector<std::string> Scan(const std::vector<std::string>& folders);

    // Connects file number index of pluginfiles from folder. An index outside the list
    // throws EStringListError "Listenindex überschreitet das Maximum (index)" and changes
    // nothing. A library still loaded (LoadedNotStarted) is released first, as at close.
    // A file that does not load or offers no create entry throws EPluginError naming the
    // file and the reason; nothing stays loaded and the state is NotConnected. Then
    // DLLCreate; without DLLStart the state is LoadedNotStarted and the label unchanged;
    // else DLLStart, DLLGetName, DLLGetVersion and Connected. An exception from one of
    // these calls is not caught: it leaves the library loaded in LoadedNotStarted. A crash
    // in one of them lets go of the library (Abandon) and throws EPluginFault: NotConnected.
    // Returns the new state; Label() then gives the label text: name and version each
    // PluginDisplayText, joined by a blank.
    TPluginState Connect(const std::string& folder, int index);
    // Connects file number index from the folder the last Scan found it in.
    TPluginState Connect(int index);
    // DLLConfigure / DLLAbout, guarded; false when the call failed or is missing.
    bool Configure();
    bool About();
    // DLLDestroy (skipped when missing), free, NotConnected. An exception from DLLDestroy
    // leaves everything as it was; a crash in it lets go of the library and throws
    // EPluginFault: NotConnected.
    void Disconnect();
    // The release at close: destroy guarded and silent, free, NotConnected.
    void Release();
    // One channel value to the loaded plug-in; nothing when none is loaded or it has no
    // DLLSendMessage. An exception from DLLSendMessage reaches the caller and the plug-in
    // stays connected; a crash in it lets go of the library without calling into it again
    // (no DLLDestroy), leaves NotConnected and throws EPluginFault.
    void SendChannelValue(int32_t channel, int64_t value);
    // The output's state as the connected plug-in reports it (DLLGetStatus); nullopt while not
    // Connected or when the plug-in does not offer the entry. A level outside 0..2 counts as
    // Error. Guarded like SendChannelValue: an exception reaches the caller, a crash lets go of
    // the library, leaves NotConnected and throws EPluginFault.
    std::optional<TPluginStatus> Status();
    // The reported name (DLLGetName, display form) of the plug-in connected now; empty when none.
    const std::string& ConnectedName() const { return connectedName_; }
    // The file of the loaded library, empty when none is loaded.
    const std::string& LoadedFile() const { return loadedFile_; }

    TPluginState State() const { return state_; }
    bool Loaded() const { return library_.Loaded(); }  // pluginhandle set
    const std::string& Label() const { return label_; }  // name (cut to 255) + " " + version
    const std::vector<std::string>& PluginFiles() const { return pluginfiles_; }
    TPluginLibrary& Library() { return library_; }

private:
    std::vector<std::string> pluginfiles_;
    std::vector<std::string> pluginfolders_;  // the folder of each file
    TPluginLibrary library_;
    TPluginState state_ = TPluginState::NotConnected;
    std::string label_ = NotConnectedText;
    std::string loadedFile_;
    std::string connectedName_;

    // Calls fn, an entry of the loaded library, under the guard with exceptions passed on;
    // a crash lets go of the library and throws EPluginFault naming entry and doing.
    template <typename Fn>
    void CallEntry(const char* entry, const char* doing, Fn&& fn);
    [[noreturn]] void LetGoAfterCrash(const char* entry, const char* doing, int signal);
};

}  // namespace lumivo
