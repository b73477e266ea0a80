// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in discovery, loading and the connection's states.
#include "plugins/pluginhost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace lumivo {
namespace {

// RTLD_NOW resolves every undefined symbol during dlopen, so a library with a missing dependency
// fails to load rather than at its first call; RTLD_LOCAL keeps its symbols from resolving those
// of libraries loaded later, so two plug-ins exporting the same entry names stay apart.
constexpr int DlopenFlags = RTLD_NOW | RTLD_LOCAL;

std::string LoadError(const std::string& shownName, const std::string& reason)
{
    return "Das Interface-Plugin \"" + shownName + "\" konnte nicht geladen werden: " + reason;
}

std::string LastLoaderError()
{
    // dlerror gives null when no error was recorded since its last call; its text is decoded
    // because it can contain the file path, whose bytes need not be UTF-8.
    const char* text = dlerror();
    return text ? DecodePluginText(text) : std::string("unbekannter Fehler");
}

template <typename Fn>
Fn Symbol(void* handle, const char* name)
{
    // ISO C++ does not allow a plain cast between void* and a function pointer, so the address is
    // copied byte by byte after the static_assert checks both sizes match; a missing symbol stays
    // null.
    void* address = dlsym(handle, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

std::string PluginsFolder(const std::string& workingDirectory)
{
    return workingDirectory + "/plugins/";
}

std::string CurrentPluginsFolder()
{
    std::string directory(256, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (256, 512,
    // 1024, ...) until the path fits.
    while (!getcwd(directory.data(), directory.size())) {
        if (errno != ERANGE) {
            // The directory is gone: "." still names it, and listing it finds nothing.
            return PluginsFolder(".");
        }
        directory.resize(directory.size() * 2);
    }
    // Cuts the string back to the path, dropping the buffer's unused zero bytes.
    directory.resize(std::strlen(directory.c_str()));
    return PluginsFolder(directory);
}

void ListFiles(const std::string& folder, std::vector<std::string>& list)
{
    // A folder that cannot be opened, such as one that does not exist, adds nothing.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> found;
    // readdir returns null both at the end of the folder and on error; errno, reset before each
    // call, tells the two apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;  // hidden, and "." and ".."
        struct stat info;
        // The full path is passed to stat, which follows links: a link to a regular file is
        // listed, while subfolders, devices and broken links are not.
        if (stat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            found.emplace_back(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    closedir(dir);
    // Names are added all or nothing: a listing cut short by a read error adds none. Entries come
    // in readdir order, unsorted.
    if (complete)
        list.insert(list.end(), found.begin(), found.end());
}

std::string ProbePluginName(const std::string& folder, const std::string& fileName)
{
    const std::string path = folder + fileName;
    // Every failure below falls back to this text built from the file name, so each listed file
    // gets some name.
    const std::string byFileName = PluginDisplayText(fileName.c_str());
    if (!PluginFileProblem(path).empty())
        return byFileName;
    // Opening the library already runs its initialisers, which is why a working folder needs
    // consent before it is scanned.
    void* handle = dlopen(path.c_str(), DlopenFlags);
    if (!handle)
        return byFileName;
    const auto getName = Symbol<LumivoDLLText>(handle, "DLLGetName");
    if (!getName) {
        dlclose(handle);
        return byFileName;
    }
    std::string name;
    // The text is copied inside the guard while the library is still mapped; the dlclose that
    // follows may unmap the memory it pointed to.
    auto ask = [&] { name = PluginDisplayText(getName()); };
    if (Guarded(ask, TGuardExceptions::Catch) == TGuardResult::Crash)
        return byFileName;  // left mapped: closing would run the broken library's finalisers
    dlclose(handle);
    return name;
}

void HostCallback1(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void HostCallback2(int32_t, int32_t) {}
void HostCallback3(int32_t, int32_t) {}

int32_t HostCallback4(int32_t)
{
    const TGuardPause hostCode;
    // A fresh seed from the clock at every call: each call gives a random byte 0..255.
    std::mt19937 generator(
        static_cast<std::mt19937::result_type>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    // The bounds of uniform_int_distribution are inclusive, so the result is one of the 256 values
    // 0..255.
    return std::uniform_int_distribution<int32_t>(0, 255)(generator);
}

void HostCallback5(int32_t, LumivoVariant, LumivoVariant) {}

LumivoVariant MakeVariantI4(int32_t value)
{
    LumivoVariant v;
    std::memset(&v, 0, sizeof v);  // the reserved words and the unused four value bytes
    v.vt = LUMIVO_VT_I4;
    v.value.i4 = value;
    return v;
}

LumivoVariant MakeVariantI8(int64_t value)
{
    LumivoVariant v;
    std::memset(&v, 0, sizeof v);
    v.vt = LUMIVO_VT_I8;
    // Zeroing first also clears the reserved words, which the interface requires to be zero.
    v.value.i8 = value;
    return v;
}

// --- TPluginLibrary ---

TPluginLibrary::~TPluginLibrary()
{
    // Unload closes a library that is still loaded; after Abandon the handle is null and nothing
    // is closed.
    Unload();
}

void TPluginLibrary::Load(const std::string& path, const std::string& fileName)
{
    // Loading replaces any library this object held before.
    Unload();
    const std::string shownName = DecodePluginText(fileName.c_str());
    // A non-empty problem stops the load before dlopen can run any code of the file.
    const std::string problem = PluginFileProblem(path);
    if (!problem.empty())
        throw EPluginError(LoadError(shownName, problem));
    // Clears any stale message so that LastLoaderError reports this dlopen's failure.
    dlerror();
    void* handle = dlopen(path.c_str(), DlopenFlags);
    if (!handle)
        throw EPluginError(LoadError(shownName, LastLoaderError()));
    auto create = Symbol<LumivoDLLCreate>(handle, "DLLCreate");
    // DLLActivate is the other accepted name of this entry, with the same parameters.
    if (!create)
        create = Symbol<LumivoDLLCreate>(handle, "DLLActivate");
    if (!create) {
        // Read before dlclose, which could replace the message left by the failed dlsym.
        const std::string reason = LastLoaderError();
        dlclose(handle);
        throw EPluginError("Das Interface-Plugin \"" + shownName +
                           "\" bietet weder \"DLLCreate\" noch \"DLLActivate\" an und kann nicht verbunden werden (" +
                           reason + ")");
    }

    uint32_t abi = PluginAbiVersion1_0;  // plug-ins that do not say
    if (const auto getAbi = Symbol<LumivoDLLGetAbiVersion>(handle, "DLLGetAbiVersion")) {
        auto ask = [&] { abi = getAbi(); };
        int signal = 0;
        // Exceptions from the plug-in are caught here, so any result that is neither Ok nor a
        // crash is a plain failure, and the library is closed.
        const TGuardResult result = Guarded(ask, TGuardExceptions::Catch, &signal);
        if (result == TGuardResult::Crash) {
            // Left mapped, as after any crash: closing would run the broken library's finalisers.
            throw EPluginFault("Das Interface-Plugin \"" + shownName + "\" ist in \"DLLGetAbiVersion\" abgestürzt (" +
                               FaultSignalText(signal) + ") und wurde nicht verbunden.");
        }
        if (result != TGuardResult::Ok) {
            dlclose(handle);
            throw EPluginError("Das Interface-Plugin \"" + shownName +
                               "\" konnte nicht verbunden werden: \"DLLGetAbiVersion\" ist fehlgeschlagen.");
        }
        // Only the major part in the upper 16 bits is compared: 0x00010005 (1.5) is accepted by
        // this 1.1 host, while 0x00020000 (2.0) is refused.
        if ((abi >> 16) > LUMIVO_PLUGIN_ABI_VERSION_MAJOR) {
            dlclose(handle);
            throw EPluginError("Das Interface-Plugin \"" + shownName + "\" wurde für die Plugin-Schnittstelle Version " +
                               std::to_string(abi >> 16) + "." + std::to_string(abi & 0xFFFF) +
                               " gebaut und kann nicht verbunden werden: dieses Lumivo kennt nur Version " +
                               std::to_string(LUMIVO_PLUGIN_ABI_VERSION_MAJOR) + "." +
                               std::to_string(LUMIVO_PLUGIN_ABI_VERSION_MINOR) + " und ältere.");
        }
    }

    // The library is stored only after every check passed, so a throw above leaves this object
    // unloaded.
    handle_ = handle;
    AbiVersion = abi;
    DLLCreate = create;
    DLLStart = Symbol<LumivoDLLProc>(handle, "DLLStart");
    DLLDestroy = Symbol<LumivoDLLProc>(handle, "DLLDestroy");
    if (!DLLDestroy)
        DLLDestroy = Symbol<LumivoDLLProc>(handle, "DLLDeactivate");
    // DLLIdentify, DLLShow, DLLSendData and DLLIsSending are kept only as raw addresses; nothing
    // in this file calls them.
    DLLIdentify = dlsym(handle, "DLLIdentify");
    DLLGetVersion = Symbol<LumivoDLLText>(handle, "DLLGetVersion");
    DLLGetName = Symbol<LumivoDLLText>(handle, "DLLGetName");
    DLLConfigure = Symbol<LumivoDLLProc>(handle, "DLLConfigure");
    DLLShow = dlsym(handle, "DLLShow");
    DLLAbout = Symbol<LumivoDLLProc>(handle, "DLLAbout");
    DLLSendData = dlsym(handle, "DLLSendData");
    DLLIsSending = dlsym(handle, "DLLIsSending");
    DLLSendMessage = Symbol<LumivoDLLSendMessage>(handle, "DLLSendMessage");
    DLLGetStatus = Symbol<LumivoDLLGetStatus>(handle, "DLLGetStatus");
}

void TPluginLibrary::Unload()
{
    if (!handle_)
        return;
    // handle_ is cleared so that a second Unload, such as the one in the destructor, does nothing.
    dlclose(handle_);
    handle_ = nullptr;
}

void TPluginLibrary::Abandon()
{
    // Forgets the library without dlclose, so it stays mapped for the rest of the process and none
    // of its finalisers run.
    handle_ = nullptr;
}

// --- TPluginHost ---

std::vector<std::string> TPluginHost::Scan(const std::string& folder)
{
    return Scan(std::vector<std::string>{folder});
}

std::vector<std::string> TPluginHost::Scan(const std::vector<std::string>& folders)
{
    // Both lists are rebuilt together and stay parallel: index i names a file and the folder it
    // was found in.
    pluginfiles_.clear();
    pluginfolders_.clear();
    for (const std::string& folder : folders) {
        std::vector<std::string> files;
        ListFiles(folder, files);
        for (std::string& file : files) {
            // Only the first folder holding a given file name keeps it, so with the user folder
            // before the installed one, the user's copy wins.
            if (std::find(pluginfiles_.begin(), pluginfiles_.end(), file) != pluginfiles_.end())
                continue;
            pluginfiles_.push_back(std::move(file));
            pluginfolders_.push_back(folder);
        }
    }
    std::vector<std::string> names;
    names.reserve(pluginfiles_.size());
    for (std::size_t i = 0; i < pluginfiles_.size(); ++i)
        names.push_back(ProbePluginName(pluginfolders_[i], pluginfiles_[i]));
    return names;
}

TPluginState TPluginHost::Connect(int index)
{
    // Checked against pluginfolders_, which always has the same length as pluginfiles_.
    if (index < 0 || static_cast<std::size_t>(index) >= pluginfolders_.size())
        ThrowListIndexError(index);
    return Connect(pluginfolders_[static_cast<std::size_t>(index)], index);
}

template <typename Fn>
void TPluginHost::CallEntry(const char* entry, const char* doing, Fn&& fn)
{
    int signal = 0;
    // Exceptions pass on to the caller unchanged; only a crash turns into letting the plug-in go.
    if (Guarded(fn, TGuardExceptions::PassOn, &signal) == TGuardResult::Crash)
        LetGoAfterCrash(entry, doing, signal);
}

void TPluginHost::LetGoAfterCrash(const char* entry, const char* doing, int signal)
{
    // The name is copied before loadedFile_ is cleared, for use in the message.
    const std::string file = DecodePluginText(loadedFile_.c_str());
    // Abandoned rather than unloaded: the crashed library is neither closed nor called again,
    // while the host's state is reset as after Disconnect.
    library_.Abandon();
    loadedFile_.clear();
    connectedName_.clear();
    state_ = TPluginState::NotConnected;
    label_ = NotConnectedText;
    throw EPluginFault("Das Interface-Plugin \"" + file + "\" ist " + doing + " in \"" + entry + "\" abgestürzt (" +
                       FaultSignalText(signal) +
                       ") und wurde getrennt, ohne es noch einmal aufzurufen. Die Uhr läuft weiter; "
                       "ein anderes Plugin kann verbunden werden.");
}

TPluginState TPluginHost::Connect(const std::string& folder, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= pluginfiles_.size())
        ThrowListIndexError(index);
    const std::string file = pluginfiles_[static_cast<std::size_t>(index)];

    // Release ignores any failure of the old library, so a leftover from a connect that stopped
    // before DLLStart cannot block a new one.
    Release();  // a library left loaded without DLLStart
    // If Load throws, the state stays as Release left it: not connected, with nothing loaded.
    library_.Load(folder + file, file);
    loadedFile_ = file;
    // From here on a failing call leaves the library loaded while the window shows
    // "not connected"; the release at close frees it.
    state_ = TPluginState::LoadedNotStarted;
    const char* const connecting = "beim Verbinden";
    CallEntry("DLLCreate", connecting, [this] {
        library_.DLLCreate(HostCallback1, HostCallback2, HostCallback3, HostCallback4, HostCallback5);
    });
    // Without DLLStart the connection stays LoadedNotStarted, with no label or name; the next
    // Connect releases it.
    if (!library_.DLLStart)
        return state_;
    CallEntry("DLLStart", connecting, [this] { library_.DLLStart(); });

    // Both texts are copied at once, inside the guard, while they are sure to be readable.
    std::string name;
    bool hasName = false;
    if (library_.DLLGetName) {
        CallEntry("DLLGetName", connecting, [&] {
            const char* text = library_.DLLGetName();
            // A null text is noted so that the file name takes its place below.
            hasName = text != nullptr;
            name = PluginDisplayText(text);
        });
    }
    if (!hasName)
        name = PluginDisplayText(file.c_str());
    std::string version;
    if (library_.DLLGetVersion)
        CallEntry("DLLGetVersion", connecting, [&] { version = PluginDisplayText(library_.DLLGetVersion()); });

    // The name "Art-Net" and the version "1.2" give "Art-Net 1.2"; without DLLGetVersion the label
    // ends in a space.
    label_ = name + " " + version;
    connectedName_ = name;
    state_ = TPluginState::Connected;
    return state_;
}

bool TPluginHost::Configure()
{
    // Gives false when nothing is loaded or the guarded call does not end Ok; unlike the entries
    // called through CallEntry, nothing here changes the host's state.
    return library_.Loaded() && GuardedCall(library_.DLLConfigure) == TGuardResult::Ok;
}

bool TPluginHost::About()
{
    return library_.Loaded() && GuardedCall(library_.DLLAbout) == TGuardResult::Ok;
}

void TPluginHost::Disconnect()
{
    // Goes through CallEntry, so a crash in DLLDestroy abandons the library and throws before the
    // reset below runs.
    if (library_.Loaded() && library_.DLLDestroy)
        CallEntry("DLLDestroy", "beim Trennen", [this] { library_.DLLDestroy(); });
    library_.Unload();
    loadedFile_.clear();
    connectedName_.clear();
    state_ = TPluginState::NotConnected;
    label_ = NotConnectedText;
}

void TPluginHost::Release()
{
    if (library_.Loaded())
        GuardedCall(library_.DLLDestroy);  // every failure, a missing entry too, is ignored
    library_.Unload();
    loadedFile_.clear();
    connectedName_.clear();
    state_ = TPluginState::NotConnected;
    label_ = NotConnectedText;
}

void TPluginHost::SendChannelValue(int32_t channel, int64_t value)
{
    // Without a loaded library or a DLLSendMessage entry, the value is dropped without notice.
    if (!library_.Loaded() || !library_.DLLSendMessage)
        return;
    const LumivoDLLSendMessage send = library_.DLLSendMessage;
    // The channel goes as VT_I4 and the value as VT_I8, the layout LUMIVO_MSG_CHANNELVALUE
    // expects; channel 1 at full gives the call (14, I4 1, I8 255).
    const LumivoVariant data1 = MakeVariantI4(channel);
    const LumivoVariant data2 = MakeVariantI8(value);
    CallEntry("DLLSendMessage", "beim Senden eines Kanalwerts", [&] { send(LUMIVO_MSG_CHANNELVALUE, data1, data2); });
}

std::optional<TPluginStatus> TPluginHost::Status()
{
    // Only a fully connected plug-in is asked; a library loaded without DLLStart gives no status.
    if (state_ != TPluginState::Connected || !library_.Loaded() || !library_.DLLGetStatus)
        return std::nullopt;
    const LumivoDLLGetStatus get = library_.DLLGetStatus;
    // Zero-filled, so a plug-in that writes nothing yields an empty text.
    char text[PluginStatusBufferSize] = {};
    // Preset to error; any return value other than running or waiting, such as 7, also ends as
    // Error below.
    int32_t level = LUMIVO_STATUS_ERROR;
    CallEntry("DLLGetStatus", "beim Abfragen des Zustands", [&] { level = get(text, PluginStatusBufferSize); });
    text[PluginStatusBufferSize - 1] = '\0';  // a plug-in that forgot the terminator
    // Starts as Error and is raised only for the two known levels.
    TPluginStatus status{TPluginStatus::Level::Error, PluginDisplayText(text)};
    if (level == LUMIVO_STATUS_RUNNING)
        status.level = TPluginStatus::Level::Running;
    else if (level == LUMIVO_STATUS_WAITING)
        status.level = TPluginStatus::Level::Waiting;
    return status;
}

}  // namespace lumivo
