// SPDX-License-Identifier: GPL-3.0-or-later
// The player: the one owner of what Lumivo plays. It holds the schedule, the clock, the
// speed, the output form, the channel values, the output binding and the document, and
// assembles the 1 ms tick. The window, the headless program and every remote are its
// peers: they call its commands and listen to its notifications. Plain C++; time comes in
// as ticks from whoever drives it.
#pragma once

#include "engine/clock.h"
#include "engine/followedclock.h"
#include "engine/sceneeval.h"
#include "schedule/channelfields.h"
#include "schedule/editor.h"
#include "schedule/filestamp.h"
#include "schedule/schedulefile.h"
#include "schedule/timeentry.h"
#include "support/exceptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivo {

// A command the player refuses; the German text names what is wrong.
class EPlayerError : public Exception {
public:
    using Exception::Exception;
};

// What an output reports about itself beside being connected.
struct TOutputStatus {
    enum class Level { Running, Waiting, Error };
    Level level = Level::Running;
    std::string text;  // German: "läuft", "wartet auf …", "Fehler: …"

    bool operator==(const TOutputStatus&) const = default;
};

// Where the player's channel values go: the plug-in host behind an adapter. Connecting
// and sending may throw; the player lets those failures through to its caller.
class TOutputBinding {
public:
    virtual ~TOutputBinding() = default;
    // A library is loaded: the tick sends to it.
    virtual bool Loaded() const = 0;
    virtual void SendChannelValue(int32_t channel, int64_t value) = 0;
    // The names offered for connecting, in list order (one per plug-in file).
    virtual std::vector<std::string> Names() const = 0;
    // The reported name of the plug-in connected and started now; empty when none is.
    virtual std::string ConnectedName() const = 0;
    // Connects entry index of Names(), releasing what was loaded before.
    virtual void ConnectAt(int index) = 0;
    virtual void Disconnect() = 0;
    // The release at close and on the way out: silent, whatever the plug-in does.
    virtual void Release() = 0;
    // The connected plug-in's own report; none while not connected or when it has none.
    virtual std::optional<TOutputStatus> Status() = 0;
};

// Which part of the player's state a notification is about.
enum TPlayerChange : unsigned {
    PlayerStateChanged = 1u << 0,     // running, time set, speed, 16-bit form
    PlayerScheduleChanged = 1u << 1,  // the entries
    PlayerDocumentChanged = 1u << 2,  // file, modified, autostart, plug-in to connect
    PlayerOutputChanged = 1u << 3,    // connected plug-in and its status
    PlayerClockChanged = 1u << 4,     // the followed clock source: its state and rate
};

class TPlayer {
public:
    using Observer = std::function<void(unsigned changes)>;

    // Starts with the built-in day, stopped at 00:00, x1000, 8-bit, nothing connected.
    TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // ---- Output binding ----
    // The output the tick sends to; null for none. The binding must outlive the player's use.
    void SetOutput(TOutputBinding* output);
    TOutputBinding* Output() const { return output_; }

    // ---- Observers ----
    // Called after each command with the TPlayerChange bits it changed, on the player's
    // thread. The time moving on with the clock is no notification: peers read Time()
    // at their own pace. Returns a handle for Unsubscribe.
    int Subscribe(Observer observer);
    void Unsubscribe(int handle);

    // ---- The tick ----
    // n ticks of 1 ms, exactly as n single ticks: the clock, the evaluation and the
    // throttled output in order. The evaluation runs only for an output slot to a loaded
    // plug-in, or when ChannelValues() is asked after the time moved. A failure of the output
    // ends the call; the ticks after it in the batch are not run.
    void Tick(uint32_t n = 1);

    // ---- Clock commands ----
    // While a clock source is followed it alone sets the time and whether the clock runs:
    // Start, Stop and SetTime are then ignored (FollowingRefusal says why, for peers that
    // answer a command).
    void Start();
    void Stop();
    // ms after midnight, up to the day's length.
    void SetTime(uint32_t ms);
    // Simulated ms per tick, MinSpeed..MaxSpeed.
    void SetSpeed(int32_t speed);
    void SetUse16Bit(bool use16bit);
    // The own clock at any rate above 0 up to MaxSpeed, fractions included (4 for 1:4): a whole
    // rate within the speed range is SetSpeed; any other runs the own clock at that rate until
    // the next SetSpeed. Not part of the document (the file keeps whole speeds).
    void SetOwnRate(double rate);
    // The rate SetOwnRate set, while it holds; none while the speed rules.
    std::optional<double> OwnRate() const { return ownrate_; }

    // ---- Following a layout's clock ----
    // Follows source (a name for the status line, "JMRI 127.0.0.1"): the clock stands until
    // its first reading, then runs at the source's rate. The speed stays what it was and
    // counts again once the own clock is back.
    void FollowClockSource(const std::string& source);
    // Back to the own clock at the speed, from where the followed one stands.
    void FollowOwnClock();
    // A message of the followed source; ignored while none is followed. A correction under
    // two model minutes is made up over about a second (the time never runs back), a larger
    // one or a stop is taken at once.
    void FollowClock(const TClockReading& reading);
    // The source disconnected: the clock runs on at the last rate, the state is "getrennt".
    // Silence of three usual intervals (counted in ticks) counts the same.
    void ClockSourceLost();
    const TClockStatus& ClockStatus() const { return follow_.Status(); }
    bool FollowingClock() const { return follow_.Active(); }
    // German: why a start, stop or time is not taken now; empty while the own clock runs.
    std::string FollowingRefusal() const;
    // Ticks run since the player was made: the followed clock's measure of time.
    uint64_t Ticks() const { return ticks_; }

    uint32_t Time() const { return clock_.currenttime; }
    bool Running() const { return clock_.isrunning; }
    int32_t Speed() const { return speed_; }
    bool Use16Bit() const { return use16bit_; }
    uint32_t DayLength() const { return clock_.daylength; }
    const TClock& Clock() const { return clock_; }
    // The values at the current time; worked out when first asked for after a change.
    const TChannelValues& ChannelValues() const
    {
        if (stale_) Evaluate();
        return channelvalue_;
    }

    // ---- Schedule commands ----
    // Every change of the entries (these commands, ApplyFile, UseDefaultDay) that leaves
    // channels undriven sends each of them 0 once at the next output slots.
    const TTimeEntries& Entries() const { return timeentries_; }
    const TTimeEntries& SortedEntries() const { return sortedtimeentries_; }
    // Counts every change of the entries, for peers that cache what they draw from them.
    uint64_t ScheduleRevision() const { return revision_; }
    // Takes entries as the whole schedule (list order).
    void SetEntries(const TTimeEntries& entries);
    // Appends "Neues Objekt" and returns its index.
    int AddEntry();
    // Stores the edit fields into entry index through the editor's checks; a bad field
    // throws EEntryFieldError, EChannelFieldError or EEffectFieldError and nothing changes.
    // Without effect fields the entry keeps its effect.
    void SaveEntry(int index, const TEntryFields& fields, const TChannelFields& channels,
                   const std::optional<TEffectFields>& effect = std::nullopt);
    // Removes entry index; an index outside the list changes nothing.
    void DeleteEntry(int index);
    // The entry whose start is the last one at or before the current time (the one the
    // light comes from), or -1 for an empty schedule.
    int CurrentEntry() const;

    // ---- Output commands ----
    // Connects the plug-in with this reported name (nothing when it is connected already),
    // releasing another one first. Throws EPlayerError in German when there is none of that
    // name or it does not start; the plug-in host's own errors pass through.
    void Connect(const std::string& name);
    // Connects entry index of the output's names (the window's list).
    void ConnectAt(int index);
    void Disconnect();
    // The release at close: nothing connected afterwards, no failure reported.
    void ReleaseOutput();
    std::string ConnectedName() const;
    const std::optional<TOutputStatus>& OutputStatus() const { return status_; }
    // Asks the output for its status and notifies when it changed. The tick does this
    // every StatusPollTicks ticks; peers may ask at once after connecting.
    void PollOutputStatus();
    static constexpr uint32_t StatusPollTicks = 250;
    // The ticks from now up to and including the next one that reaches outside: an output slot
    // to a loaded plug-in, or the poll of the output's status; at most limit (at least 1). A
    // peer that batches ticks wakes then: Tick(n) up to it gives exactly what single ticks give.
    uint32_t TicksUntilDue(uint32_t limit) const;

    // ---- Document ----
    // The open file, empty for the built-in day.
    const std::string& FilePath() const { return path_; }
    // Whether entries, speed, 16-bit form or autostart differ from what was opened or saved.
    bool Modified() const;
    bool Autostart() const { return autostart_; }
    void SetAutostart(bool autostart);
    // The plug-in a save names: the connected one, else the one the open file named.
    std::string DocumentPlugin() const;
    // The clock the document follows (a clock source's text, schedule/clocksource.h); none for
    // a file without the key. Peers that run the sources watch PlayerDocumentChanged.
    const std::optional<std::string>& DocumentClock() const { return clock_source_; }
    void SetDocumentClock(const std::optional<std::string>& clock);
    // What a save would write now.
    TScheduleFile Current() const;
    // Reads path and takes its schedule and settings; on a fault throws EScheduleFileError
    // and nothing changes. With autostart the file's plug-in is connected and the clock
    // started; a plug-in that cannot be connected is returned as a German message (the
    // file is open all the same), else the result is empty.
    std::string OpenFile(const std::string& path);
    // Takes an already read file as if opened from path; stamp is what the file was when read
    // (without one, what it is now).
    std::string ApplyFile(const TScheduleFile& file, const std::string& path, const TFileStamp* stamp = nullptr);
    // Writes the document to path (safe write) and makes it the open file. Throws
    // EScheduleFileError; then nothing changes.
    void SaveFile(const std::string& path);
    // The built-in day, no file.
    void UseDefaultDay();
    // Whether the open file on disk is no longer what was read or written last (another program or
    // instance saved it, or it was removed or replaced): a save to it would overwrite that unseen.
    bool FileChangedOnDisk() const;
    // Counts the schedules taken whole (a file opened or applied, the built-in day), for
    // peers that follow what the document names.
    uint64_t FileRevision() const { return filerevision_; }
    // What the player holds now counts as saved (after a command line's changes).
    void TakeSnapshot();

private:
    class TickOutput;
    void Notify(unsigned changes);
    void ScheduleChanged();
    void Evaluate() const;
    void TickBatch(uint32_t n, int N, TChannelOutput& out);

    TClock clock_;
    int32_t speed_;
    bool use16bit_ = false;
    mutable TChannelValues channelvalue_{};
    mutable bool stale_ = true;  // the time or the schedule moved since the last evaluation
    TTimeEntries timeentries_;
    TTimeEntries sortedtimeentries_;
    int channelcount_ = 3;
    uint64_t revision_ = 0;
    TOutputBinding* output_ = nullptr;
    std::optional<TOutputStatus> status_;
    uint32_t statusticks_ = 0;
    TFollowedClock follow_;
    uint64_t ticks_ = 0;
    std::optional<double> ownrate_;
    double ownfraction_ = 0.0;

    std::string path_;
    std::optional<TFileStamp> stamp_;  // the open file as read or written last
    std::string plugin_;  // the plug-in the open file names
    bool autostart_ = false;
    std::optional<std::string> clock_source_;
    TScheduleFile saved_;
    uint64_t filerevision_ = 0;

    std::vector<std::pair<int, Observer>> observers_;
    int nexthandle_ = 1;
};

}  // namespace lumivo
