// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player.h"

#include "schedule/schedule.h"

#include <algorithm>
#include <cmath>

namespace lumivo {

namespace {

// The entries are compared pairwise in order, so the same entries in another order count as a
// change. Only the fields named here are compared.
bool SameEntries(const TTimeEntries& a, const TTimeEntries& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const TTimeEntry& x = a[i];
        const TTimeEntry& y = b[i];
        if (x.name != y.name || x.starttime != y.starttime || x.color != y.color || x.fadeintime != y.fadeintime ||
            !SameLampGroup(x, y) || x.effect != y.effect)
            return false;
    }
    return true;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    // The empty list is named "keines" in the error text of Connect; otherwise the names are
    // joined with commas.
    if (names.empty()) return "keines";
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace

// The tick's view of the binding: loaded, the player's output form, the plug-in.
class TPlayer::TickOutput : public TChannelOutput {
public:
    explicit TickOutput(TPlayer& player) : player_(player) {}
    // The output is false with no binding or no loaded plug-in. TickBatch only evaluates values
    // for a slot when it is true. use16bit_ is read at each call, so a change between ticks shows.
    bool Connected() override { return player_.output_ != nullptr && player_.output_->Loaded(); }
    bool Use16Bit() override { return player_.use16bit_; }
    void SendChannelValue(int32_t channel, int64_t value) override { player_.output_->SendChannelValue(channel, value); }

private:
    TPlayer& player_;
};

TPlayer::TPlayer() : speed_(DefaultSpeed)
{
    // The sorted list and the channel count are built before saved_ is taken, so a new player is
    // not Modified.
    timeentries_ = CreateDefaultTimeEntries();
    ScheduleChanged();
    saved_ = Current();
}

void TPlayer::SetOutput(TOutputBinding* output)
{
    output_ = output;
    // With a new binding the old status no longer applies, so it is emptied and the next poll
    // reports afresh.
    status_.reset();
    Notify(PlayerOutputChanged);
}

int TPlayer::Subscribe(Observer observer)
{
    observers_.emplace_back(nexthandle_, std::move(observer));
    // The handle returned is the counter's value before the increment. Unsubscribe with an unknown
    // handle erases nothing.
    return nexthandle_++;
}

void TPlayer::Unsubscribe(int handle)
{
    std::erase_if(observers_, [handle](const auto& o) { return o.first == handle; });
}

void TPlayer::Notify(unsigned changes)
{
    if (changes == 0) return;
    // A copy, so an observer may subscribe or leave while it is told.
    const auto observers = observers_;
    for (const auto& [handle, observer] : observers) observer(changes);
}

// ---- The tick ----------------------------------------------------------------------------

void TPlayer::Evaluate() const
{
    // Flicker follows the ticks, at the rate the model clock moves now.
    TEffectClock effectclock;
    effectclock.realms = ticks_;
    // The rate comes from the followed source first, then from a fractional own rate, else from
    // the integer speed.
    effectclock.rate = follow_.Active() ? follow_.Status().rate : ownrate_ ? *ownrate_ : speed_;
    CalcDMXValues(sortedtimeentries_, clock_.currenttime, channelvalue_, effectclock);
    stale_ = false;
}

void TPlayer::Tick(uint32_t n)
{
    TickOutput out(*this);
    const int N = channelcount_;
    // The state is captured before the batch so a source lost during it causes a single notice.
    const TClockStatus::State before = follow_.Status().state;
    try {
        TickBatch(n, N, out);
        // A source falling silent is a change of state, told once after the batch.
        if (follow_.Status().state != before) Notify(PlayerClockChanged | PlayerStateChanged);
        // The poll counter runs across batches, so the status is polled every StatusPollTicks
        // ticks, however they are split.
        statusticks_ += n;
        if (statusticks_ >= StatusPollTicks) {
            statusticks_ = 0;
            PollOutputStatus();
        }
    } catch (...) {
        // A plug-in that failed may have been let go: whoever shows the output must look.
        status_.reset();
        Notify(PlayerOutputChanged);
        throw;
    }
}

uint32_t TPlayer::TicksUntilDue(uint32_t limit) const
{
    // The due tick is at least 1 even for limit 0. statusticks_ is capped at StatusPollTicks - 1,
    // so the ticks left until the poll are at least 1 too.
    uint64_t due = std::max<uint32_t>(limit, 1);
    due = std::min<uint64_t>(due, StatusPollTicks - std::min(statusticks_, StatusPollTicks - 1));
    if (output_ != nullptr && output_->Loaded()) {
        // Tick k is a slot once the counter, moved on by k - 1 ticks, reaches the divider.
        const int64_t steps = clock_.StepsPerTick(channelcount_);
        const int64_t left = int64_t{clock_.senddivider} - clock_.sendcounter;
        // With divider 10, counter 3 and 2 steps per tick, left is 7 and due is ceil(7/2) = 4:
        // after three ticks the counter is 9, and the fourth gives 9 + 2 >= 10, a slot. With no
        // steps per tick, no slot bounds due.
        if (steps > 0) due = std::min<uint64_t>(due, left <= steps ? 1 : static_cast<uint64_t>((left + steps - 1) / steps));
    }
    return static_cast<uint32_t>(due);
}

void TPlayer::TickBatch(uint32_t n, int N, TChannelOutput& out)
{
    for (uint32_t i = 1; i <= n; ++i) {
        // ticks_ is counted first, so Advance and the loss check see the current tick.
        ++ticks_;
        if (follow_.Active()) {
            follow_.Advance(ticks_);
            // While following, the clock only copies time and running state from follow_ and does
            // not advance itself.
            clock_.currenttime = follow_.Time();
            clock_.isrunning = follow_.Running();
        } else if (ownrate_) {
            // Whole model ms go to the clock as the speed would; the rest waits for the next tick.
            if (clock_.isrunning) {
                // The fraction grows only while the clock runs. At rate 0.5 the first tick leaves
                // 0.5 and moves nothing, and the second reaches 1.0 and moves 1 ms.
                ownfraction_ += *ownrate_;
                const double whole = std::floor(ownfraction_);
                ownfraction_ -= whole;
                clock_.Advance(static_cast<uint32_t>(whole));
            }
        } else {
            clock_.Advance(static_cast<uint32_t>(speed_));
        }
        // The values are worked out only where they are used: for an output slot to a loaded
        // plug-in here, or when ChannelValues() is asked. Between slots the counter moves on
        // as Output would move it.
        stale_ = true;
        const int steps = clock_.StepsPerTick(N);
        const bool slot = clock_.sendcounter + steps >= clock_.senddivider;
        if (slot && out.Connected()) {
            Evaluate();
            clock_.Output(N, channelvalue_, out);
        } else if (slot) {
            // Without a connected plug-in no Evaluate is done; Output is still called for the slot
            // with the values last worked out.
            clock_.Output(N, channelvalue_, out);
        } else {
            clock_.sendcounter += steps;
        }
    }
}

// ---- Clock commands ----------------------------------------------------------------------

void TPlayer::Start()
{
    // While following, Start and Stop do nothing; FollowingRefusal gives the text that explains
    // why.
    if (clock_.isrunning || follow_.Active()) return;
    clock_.isrunning = true;
    Notify(PlayerStateChanged);
}

void TPlayer::Stop()
{
    if (!clock_.isrunning || follow_.Active()) return;
    clock_.isrunning = false;
    Notify(PlayerStateChanged);
}

void TPlayer::SetTime(uint32_t ms)
{
    // The end of the day itself is a moment the clock can stand at.
    if (ms > clock_.daylength)
        throw EPlayerError("Uhrzeit: " + FormatClockTime(ms) + " liegt nicht zwischen 00:00 und 24:00.");
    // The range is checked before the following test, so a bad time throws even while following.
    if (follow_.Active()) return;
    clock_.currenttime = ms;
    stale_ = true;
    Notify(PlayerStateChanged);
}

void TPlayer::SetSpeed(int32_t speed)
{
    if (speed < MinSpeed || speed > MaxSpeed)
        throw EPlayerError("Zeit-Beschleunigung: " + std::to_string(speed) + " liegt nicht zwischen " +
                           std::to_string(MinSpeed) + " und " + std::to_string(MaxSpeed) + ".");
    // A change of speed also drops a fractional own rate. It is a document change because Current
    // saves speed_.
    if (speed == speed_ && !ownrate_) return;
    ownrate_.reset();
    speed_ = speed;
    Notify(PlayerStateChanged | PlayerDocumentChanged);
}

void TPlayer::SetOwnRate(double rate)
{
    // !(rate > 0) also refuses NaN. substr(2) cuts the "1:" from the formatted rate.
    if (!(rate > 0) || rate > MaxSpeed)
        throw EPlayerError("Rate: " + FormatClockRate(rate).substr(2) + " liegt nicht über 0 und bis " +
                           std::to_string(MaxSpeed) + ".");
    // Whole rates from MinSpeed up become the saved speed, so 4.0 goes through SetSpeed while 0.5
    // stays an own rate. An own rate is not saved in the document, so only the state changes.
    if (rate == std::floor(rate) && rate >= MinSpeed) {
        SetSpeed(static_cast<int32_t>(rate));
        return;
    }
    if (ownrate_ == rate) return;
    ownrate_ = rate;
    ownfraction_ = 0.0;
    Notify(PlayerStateChanged);
}

void TPlayer::SetUse16Bit(bool use16bit)
{
    if (use16bit == use16bit_) return;
    use16bit_ = use16bit;
    Notify(PlayerStateChanged | PlayerDocumentChanged);
}

// ---- Following a layout's clock -----------------------------------------------------------

void TPlayer::FollowClockSource(const std::string& source)
{
    // Following starts from the current time with the clock standing; the first reading sets it
    // moving.
    follow_.Begin(source, clock_.currenttime, ticks_);
    clock_.currenttime = follow_.Time();
    clock_.isrunning = false;
    stale_ = true;
    Notify(PlayerClockChanged | PlayerStateChanged);
}

void TPlayer::FollowOwnClock()
{
    if (!follow_.Active()) return;
    // clock_ keeps the last followed time and running state, so the own clock goes on from there.
    follow_.End();
    Notify(PlayerClockChanged | PlayerStateChanged);
}

void TPlayer::FollowClock(const TClockReading& reading)
{
    if (!follow_.Active()) return;
    const TClockStatus before = follow_.Status();
    const bool jumped = follow_.Take(reading, ticks_);
    clock_.currenttime = follow_.Time();
    clock_.isrunning = follow_.Running();
    stale_ = true;
    // A jump changes only the state. A change of status also changes what the clock shows.
    unsigned changes = jumped ? PlayerStateChanged : 0u;
    if (follow_.Status() != before) changes |= PlayerClockChanged | PlayerStateChanged;
    Notify(changes);
}

void TPlayer::ClockSourceLost()
{
    const TClockStatus before = follow_.Status();
    // Lose changes nothing when not following or already lost, so observers hear only of a real
    // change.
    follow_.Lose();
    if (follow_.Status() != before) Notify(PlayerClockChanged | PlayerStateChanged);
}

std::string TPlayer::FollowingRefusal() const
{
    if (!follow_.Active()) return {};
    return "Die Uhr folgt der Modelluhr (" + follow_.Status().source +
           "); Start, Stop und Uhrzeit gibt diese vor.";
}

// ---- Schedule ----------------------------------------------------------------------------

void TPlayer::ScheduleChanged()
{
    stale_ = true;
    UpdateSortedTimeEntries(timeentries_, sortedtimeentries_);
    const int before = channelcount_;
    // More channels than 1-3 switch on send-changed mode, and what was sent is forgotten only on
    // entering that mode.
    channelcount_ = ChannelCount(timeentries_);
    // Channels 1-3 keep the one-channel-per-slot throttle; more send every change per slot.
    const bool sendchanged = channelcount_ > 3;
    if (sendchanged && !clock_.sendchanged) clock_.ForgetSent();
    clock_.sendchanged = sendchanged;
    // The tick sends channels 1..channelcount_; those beyond it now get their 0 once.
    std::vector<int>& dark = clock_.darkchannels;
    // If the count falls from 5 to 3, channels 4 and 5 are marked dark once each. If it rises back
    // to 5, they leave the list again. The find keeps the list free of duplicates.
    std::erase_if(dark, [this](int ch) { return ch <= channelcount_; });
    for (int ch = channelcount_ + 1; ch <= before; ++ch)
        if (std::find(dark.begin(), dark.end(), ch) == dark.end()) dark.push_back(ch);
    ++revision_;
}

void TPlayer::SetEntries(const TTimeEntries& entries)
{
    timeentries_ = entries;
    ScheduleChanged();
    Notify(PlayerScheduleChanged | PlayerDocumentChanged);
}

int TPlayer::AddEntry()
{
    AddTimeEntry(timeentries_);
    ScheduleChanged();
    Notify(PlayerScheduleChanged | PlayerDocumentChanged);
    return static_cast<int>(timeentries_.size()) - 1;
}

void TPlayer::SaveEntry(int index, const TEntryFields& fields, const TChannelFields& channels,
                        const std::optional<TEffectFields>& effect)
{
    // An index out of range throws here, while DeleteEntry ignores one.
    if (index < 0 || static_cast<size_t>(index) >= timeentries_.size()) ThrowListIndexError(index);
    SaveTimeEntryWithChannels(timeentries_, index, fields, channels, effect);
    ScheduleChanged();
    Notify(PlayerScheduleChanged | PlayerDocumentChanged);
}

void TPlayer::DeleteEntry(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= timeentries_.size()) return;
    DeleteTimeEntry(timeentries_, index);
    ScheduleChanged();
    Notify(PlayerScheduleChanged | PlayerDocumentChanged);
}

int TPlayer::CurrentEntry() const
{
    // The sorted copy does not say where an entry stands in the list: find it there.
    const TTimeEntry* current = nullptr;
    for (const TTimeEntry& e : sortedtimeentries_) {
        // The loop stops at the first later start, so it depends on the copy being sorted by start
        // time.
        if (e.starttime > clock_.currenttime) break;
        current = &e;
    }
    if (current == nullptr) {
        if (sortedtimeentries_.empty()) return -1;
        current = &sortedtimeentries_.back();  // before the first start, the night goes on
    }
    for (size_t i = 0; i < timeentries_.size(); ++i) {
        const TTimeEntry& e = timeentries_[i];
        // The entry is matched by name, start, colour and fade-in, not lamp group or effect, so of
        // two entries alike in these four the first index is given.
        if (e.name == current->name && e.starttime == current->starttime && e.color == current->color &&
            e.fadeintime == current->fadeintime)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Output ------------------------------------------------------------------------------

std::string TPlayer::ConnectedName() const { return output_ ? output_->ConnectedName() : std::string(); }

void TPlayer::ConnectAt(int index)
{
    if (output_ == nullptr) throw EPlayerError("Keine Ausgabe vorhanden.");
    // The status and the label follow whatever the host is left in, also after a failure.
    struct Finally {
        TPlayer& p;
        ~Finally()
        {
            p.status_.reset();
            p.PollOutputStatus();
            p.Notify(PlayerOutputChanged | PlayerDocumentChanged);
        }
    } finally{*this};
    clock_.ForgetSent();
    output_->ConnectAt(index);
}

void TPlayer::Connect(const std::string& name)
{
    if (output_ == nullptr) throw EPlayerError("Keine Ausgabe vorhanden.");
    // An empty name goes on to the lookup and throws there unless a plug-in is listed under it.
    if (!name.empty() && output_->ConnectedName() == name) return;
    const std::vector<std::string> names = output_->Names();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw EPlayerError("Das Plugin „" + name + "“ wurde nicht gefunden (vorhanden: " + JoinNames(names) + ").");
    if (output_->Loaded()) Disconnect();
    ConnectAt(static_cast<int>(found - names.begin()));
    // The connected name is checked after ConnectAt. When the name is not the one asked for, the
    // plug-in counts as not started.
    if (output_->ConnectedName() != name) throw EPlayerError("Das Plugin „" + name + "“ ließ sich nicht starten.");
}

void TPlayer::Disconnect()
{
    if (output_ == nullptr) return;
    struct Finally {
        TPlayer& p;
        ~Finally()
        {
            p.status_.reset();
            p.Notify(PlayerOutputChanged | PlayerDocumentChanged);
        }
    } finally{*this};
    clock_.ForgetSent();
    output_->Disconnect();
}

void TPlayer::ReleaseOutput()
{
    if (output_ == nullptr) return;
    output_->Release();
    status_.reset();
    Notify(PlayerOutputChanged | PlayerDocumentChanged);
}

void TPlayer::PollOutputStatus()
{
    std::optional<TOutputStatus> now;
    // Status is asked for only while a plug-in name is connected; otherwise it is empty. Observers
    // hear only of a change.
    if (output_ != nullptr && !output_->ConnectedName().empty()) now = output_->Status();
    if (now == status_) return;
    status_ = std::move(now);
    Notify(PlayerOutputChanged);
}

// ---- Document ----------------------------------------------------------------------------

std::string TPlayer::DocumentPlugin() const
{
    const std::string connected = ConnectedName();
    // The plug-in named in the document is the connected one, or the one read from the file while
    // none is connected.
    return connected.empty() ? plugin_ : connected;
}

TScheduleFile TPlayer::Current() const
{
    TScheduleFile file;
    file.entries = timeentries_;
    file.speed = speed_;
    file.use16bit = use16bit_;
    file.plugin = DocumentPlugin();
    file.autostart = autostart_;
    file.clock = clock_source_;
    return file;
}

bool TPlayer::Modified() const
{
    // The plug-in is not compared, so connecting another one does not make the document modified.
    return !SameEntries(timeentries_, saved_.entries) || speed_ != saved_.speed || use16bit_ != saved_.use16bit ||
           autostart_ != saved_.autostart || clock_source_ != saved_.clock;
}

void TPlayer::SetDocumentClock(const std::optional<std::string>& clock)
{
    if (clock == clock_source_) return;
    clock_source_ = clock;
    Notify(PlayerDocumentChanged);
}

void TPlayer::SetAutostart(bool autostart)
{
    if (autostart == autostart_) return;
    autostart_ = autostart;
    Notify(PlayerDocumentChanged);
}

std::string TPlayer::OpenFile(const std::string& path)
{
    TFileStamp stamp;
    const TScheduleFile file = ReadScheduleFile(path, &stamp);
    return ApplyFile(file, path, &stamp);
}

std::string TPlayer::ApplyFile(const TScheduleFile& file, const std::string& path, const TFileStamp* stamp)
{
    // OpenFile passes the stamp taken while reading; without one, the stamp is taken from the path
    // now.
    stamp_ = stamp ? std::optional<TFileStamp>(*stamp) : TakeFileStamp(path);
    timeentries_ = file.entries;
    ScheduleChanged();
    // A file without speed or 16-bit setting leaves the current values.
    if (file.speed) speed_ = *file.speed;
    if (file.use16bit) use16bit_ = *file.use16bit;
    autostart_ = file.autostart;
    clock_source_ = file.clock;
    plugin_ = file.plugin;
    path_ = path;
    ++filerevision_;
    // saved_ is set before the autostart, so the opened document starts unmodified.
    saved_ = Current();
    Notify(PlayerStateChanged | PlayerScheduleChanged | PlayerDocumentChanged);
    if (!file.autostart) return {};
    std::string error;
    if (!file.plugin.empty()) {
        try {
            Connect(file.plugin);
        } catch (const std::exception& e) {
            // A failed connect is kept as text, so Start still runs and the error is returned.
            error = e.what();
        }
    }
    Start();  // a followed clock keeps to its source
    return error;
}

void TPlayer::SaveFile(const std::string& path)
{
    const TScheduleFile file = Current();
    WriteScheduleFile(path, file);
    // The stamp is taken after writing, so the own save does not look like a change on disk.
    stamp_ = TakeFileStamp(path);
    path_ = path;
    plugin_ = file.plugin;
    saved_ = file;
    Notify(PlayerDocumentChanged);
}

void TPlayer::UseDefaultDay()
{
    // Speed and 16-bit setting keep their current values; only the schedule and file settings are
    // reset.
    timeentries_ = CreateDefaultTimeEntries();
    ScheduleChanged();
    path_.clear();
    stamp_.reset();
    plugin_.clear();
    autostart_ = false;
    clock_source_.reset();
    ++filerevision_;
    saved_ = Current();
    Notify(PlayerScheduleChanged | PlayerDocumentChanged);
}

bool TPlayer::FileChangedOnDisk() const
{
    // A document without a path never counts as changed on disk.
    return !path_.empty() && !FileStillMatches(path_, stamp_);
}

void TPlayer::TakeSnapshot()
{
    // The current state is marked as saved without writing anything.
    saved_ = Current();
    Notify(PlayerDocumentChanged);
}

}  // namespace lumivo
