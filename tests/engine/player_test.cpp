// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player.h"

#include "schedule/effect.h"
#include "schedule/schedule.h"
#include "schedule/schedulefile.h"
#include "support/numbers.h"
#include "tests/engine/recordingbinding.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// One hour in milliseconds (60 × 60 × 1000), the unit of every start and fade below, so 7 * H is
// 07:00 and 19 * H + 30 * 60000 is 19:30.
constexpr uint32_t H = 3600000;

// Sets only name, start, colour, fade and the three channels; every other field keeps the value a
// default TTimeEntry has. The channels default to 1, 2 and 3, so entries built without them share
// one lamp group.
TTimeEntry Entry(const std::string& name, uint32_t start, uint32_t color, uint32_t fade, uint16_t r = 1,
                 uint16_t g = 2, uint16_t b = 3)
{
    TTimeEntry e;
    e.name = name;
    e.starttime = start;
    e.color = color;
    e.fadeintime = fade;
    e.channel[0] = r;
    e.channel[1] = g;
    e.channel[2] = b;
    return e;
}

// Every notification, in order.
struct Notes {
    std::vector<unsigned> seen;
    // The subscribed lambda keeps this, so a Notes must stay where it was built for as long as the
    // player may notify it; every use here is a local declared after its player.
    explicit Notes(TPlayer& player) { player.Subscribe([this](unsigned c) { seen.push_back(c); }); }
    unsigned All() const
    {
        // ORs every flag received, so the tests compare which kinds of change were told, not how
        // often or in which order; seen {1, 3} gives 3.
        unsigned all = 0;
        for (unsigned c : seen) all |= c;
        return all;
    }
};

// A player wired to a RecordingBinding, whose recorded calls, messages and ticks the tests read
// back through out.
struct PlayerTest : ::testing::Test {
    TPlayer player;
    RecordingBinding out;
    PlayerTest() { player.SetOutput(&out); }
};

TEST_F(PlayerTest, StartsWithTheBuiltInDayStoppedAtMidnight)
{
    // A fresh player holds the six built-in entries with a sorted copy of the same size, stands at
    // 00:00, runs at speed 1000 in 8 bit over a day of 86400000 ms, and has no file and nothing to
    // save.
    EXPECT_EQ(player.Entries().size(), CreateDefaultTimeEntries().size());
    EXPECT_EQ(player.SortedEntries().size(), player.Entries().size());
    EXPECT_EQ(player.Time(), 0u);
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(player.Speed(), 1000);
    EXPECT_FALSE(player.Use16Bit());
    EXPECT_EQ(player.DayLength(), 86400000u);
    EXPECT_FALSE(player.Modified());
    EXPECT_TRUE(player.FilePath().empty());
}

// ---- Clock commands, their errors and what they tell --------------------------------------

struct CommandRow {
    const char* name;
    std::function<void(TPlayer&)> command;
    // nullptr means the command must be accepted; otherwise the exact German text the EPlayerError
    // must carry.
    const char* error;       // nullptr: accepted
    // The OR of all flags the observers must be told, compared through Notes::All.
    unsigned changes;        // what observers are told when accepted
};

void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

class PlayerCommandTest : public ::testing::TestWithParam<CommandRow> {};

TEST_P(PlayerCommandTest, AcceptsOrRefusesInGermanAndChangesNothingThen)
{
    const CommandRow& row = GetParam();
    TPlayer player;
    // 07:00 is a time no row sets, so an unchanged Time() after a refusal proves the refused
    // command moved nothing.
    player.SetTime(7 * H);
    Notes notes(player);
    if (row.error == nullptr) {
        row.command(player);
        ASSERT_FALSE(notes.seen.empty());
        EXPECT_EQ(notes.All(), row.changes);
        return;
    }
    try {
        row.command(player);
        FAIL() << "accepted";
    } catch (const EPlayerError& e) {
        EXPECT_STREQ(e.what(), row.error);
    }
    EXPECT_TRUE(notes.seen.empty());
    EXPECT_EQ(player.Time(), 7 * H);
    EXPECT_EQ(player.Speed(), 1000);
}

// Time takes 0 up to and including 86400000 (24:00); one millisecond more is refused, and the
// message shows it as 24:00:00.001. Speed takes 10 to 10000, limits included. Speed and 16 bit
// also count as a document change, time and Start only as a state change.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerCommandTest,
    ::testing::Values(
        CommandRow{"Start", [](TPlayer& p) { p.Start(); }, nullptr, PlayerStateChanged},
        CommandRow{"TimeLastSecond", [](TPlayer& p) { p.SetTime(86399999); }, nullptr, PlayerStateChanged},
        CommandRow{"TimeMidnight", [](TPlayer& p) { p.SetTime(0); }, nullptr, PlayerStateChanged},
        CommandRow{"TimeEndOfDay", [](TPlayer& p) { p.SetTime(86400000); }, nullptr, PlayerStateChanged},
        CommandRow{"TimeBeyondTheDay", [](TPlayer& p) { p.SetTime(86400001); },
                   "Uhrzeit: 24:00:00.001 liegt nicht zwischen 00:00 und 24:00.", 0},
        CommandRow{"SpeedMinimum", [](TPlayer& p) { p.SetSpeed(10); }, nullptr,
                   PlayerStateChanged | PlayerDocumentChanged},
        CommandRow{"SpeedMaximum", [](TPlayer& p) { p.SetSpeed(10000); }, nullptr,
                   PlayerStateChanged | PlayerDocumentChanged},
        CommandRow{"SpeedBelow", [](TPlayer& p) { p.SetSpeed(9); },
                   "Zeit-Beschleunigung: 9 liegt nicht zwischen 10 und 10000.", 0},
        CommandRow{"SpeedAbove", [](TPlayer& p) { p.SetSpeed(10001); },
                   "Zeit-Beschleunigung: 10001 liegt nicht zwischen 10 und 10000.", 0},
        CommandRow{"SpeedNegative", [](TPlayer& p) { p.SetSpeed(-1000); },
                   "Zeit-Beschleunigung: -1000 liegt nicht zwischen 10 und 10000.", 0},
        CommandRow{"SixteenBit", [](TPlayer& p) { p.SetUse16Bit(true); }, nullptr,
                   PlayerStateChanged | PlayerDocumentChanged}),
    [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, CommandsThatChangeNothingTellNobody)
{
    Notes notes(player);
    // Each of these repeats the current state or names an index outside 0..5 (99 and -1), so none
    // may notify.
    player.Stop();
    player.SetSpeed(1000);
    player.SetUse16Bit(false);
    player.SetAutostart(false);
    player.DeleteEntry(99);
    player.DeleteEntry(-1);
    EXPECT_TRUE(notes.seen.empty());
    player.Start();
    // The second Start finds the clock already running, so only the first one is told.
    player.Start();
    EXPECT_EQ(notes.seen.size(), 1u);
}

TEST_F(PlayerTest, ClockRunsOnlyAfterStartAndByTheSpeed)
{
    player.SetTime(1000);
    // A stopped clock ignores ticks.
    player.Tick(10);
    EXPECT_EQ(player.Time(), 1000u);
    player.SetSpeed(250);
    player.Start();
    // Four running ticks at speed 250 move the clock by 4 × 250 = 1000 ms, from 1000 to 2000.
    player.Tick(4);
    EXPECT_EQ(player.Time(), 2000u);
    player.Stop();
    player.Tick(4);
    EXPECT_EQ(player.Time(), 2000u);
}

TEST_F(PlayerTest, ObserversCanLeave)
{
    int told = 0;
    const int handle = player.Subscribe([&](unsigned) { ++told; });
    player.Start();
    // The handle Subscribe returned is what Unsubscribe takes; the Stop after it is no longer
    // counted, so told stays at 1.
    player.Unsubscribe(handle);
    player.Stop();
    EXPECT_EQ(told, 1);
}

// ---- Schedule commands --------------------------------------------------------------------

TEST_F(PlayerTest, EntriesGoThroughTheEditorsChecksAndKeepTheSortedCopy)
{
    Notes notes(player);
    const uint64_t revision = player.ScheduleRevision();
    // The new entry is appended after the six built-in ones, so its index is 6, and it takes the
    // name "Neues Objekt".
    const int k = player.AddEntry();
    EXPECT_EQ(k, 6);
    EXPECT_EQ(player.Entries()[6].name, "Neues Objekt");
    EXPECT_EQ(notes.All(), PlayerScheduleChanged | PlayerDocumentChanged);
    // Every schedule change raises the revision, so a caller can tell from it that its sorted copy
    // or views are stale.
    EXPECT_GT(player.ScheduleRevision(), revision);
    EXPECT_TRUE(player.Modified());

    // SaveEntry takes the editor's text fields, as EntryToFields makes them from an entry, and a
    // separate channel field with the lamp kind; "19" and "30" become 19 × 3600000 + 30 × 60000 =
    // 70200000 ms.
    TEntryFields fields = EntryToFields(player.Entries()[6]);
    fields.name = "Abendrot";
    fields.starthours = "19";
    fields.startminutes = "30";
    fields.color = 0x0000FF;
    player.SaveEntry(6, fields, {"4, 5, 6", TLampKind::Rgb});
    EXPECT_EQ(player.Entries()[6].starttime, 19 * H + 30 * 60000);
    EXPECT_EQ(player.Entries()[6].channel[2], 6);
    // The sorted copy follows at once.
    const TTimeEntries& sorted = player.SortedEntries();
    ASSERT_EQ(sorted.size(), 7u);
    // Saving an existing entry replaces it in the sorted copy: exactly one "Abendrot", and starts
    // never decrease.
    EXPECT_EQ(std::count_if(sorted.begin(), sorted.end(), [](const TTimeEntry& e) { return e.name == "Abendrot"; }), 1);
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].starttime, sorted[i].starttime);

    const TTimeEntries before = player.Entries();
    // Each failure below has its own exception type: hour 25 is an entry field error, channel 513
    // a channel field error, and index 7 of a seven-entry list a list error. The hour is put back
    // to 19 before the channel check so that only the channel is wrong.
    fields.starthours = "25";
    notes.seen.clear();
    EXPECT_THROW(player.SaveEntry(6, fields, {"4, 5, 6", TLampKind::Rgb}), EEntryFieldError);
    fields.starthours = "19";
    EXPECT_THROW(player.SaveEntry(6, fields, {"4, 513, 6", TLampKind::Rgb}), EChannelFieldError);
    EXPECT_THROW(player.SaveEntry(7, fields, {"4, 5, 6", TLampKind::Rgb}), EStringListError);
    // None of the refused saves changed an entry or told an observer.
    EXPECT_EQ(player.Entries().size(), before.size());
    EXPECT_EQ(player.Entries()[6].starttime, before[6].starttime);
    EXPECT_TRUE(notes.seen.empty());

    // Deleting the added entry restores what was saved, so Modified() compares with the saved
    // state rather than keeping a flag once set.
    player.DeleteEntry(6);
    EXPECT_EQ(player.Entries().size(), 6u);
    EXPECT_FALSE(player.Modified());  // back to what was saved
}

TEST_F(PlayerTest, ChannelCountFollowsTheSchedule)
{
    // Channels 7 to 9 make a layout of nine channels, although only one group is driven.
    player.SetEntries({Entry("Laterne", 0, 0x00FFFFFF, 0, 7, 8, 9)});
    // Nine channels: three steps per tick, the slot after step 75 (tick 25) sends all nine.
    for (int k = 1; k <= 25; ++k) {
        // The binding stamps each message with out.tick, so the ticks show when each slot went
        // out.
        out.tick = k;
        player.Tick();
    }
    ASSERT_EQ(out.sent.size(), 9u);
    // The clock stands at 00:00, the entry's own start, where an entry still shows what came
    // before it, so every value sent is 0; the undriven channels 1 to 6 go out as well.
    for (int ch = 1; ch <= 9; ++ch) EXPECT_EQ(out.sent[static_cast<size_t>(ch - 1)], Message(ch, 0));
    EXPECT_EQ(out.ticks, std::vector<int>(9, 25));
    // Back to three channels: one channel per slot, the 74 steps on from there.
    player.SetEntries({Entry("Laterne", 0, 0x00FFFFFF, 0, 1, 2, 3)});
    out.sent.clear();
    out.ticks.clear();
    for (int k = 26; k <= 50; ++k) {
        out.tick = k;
        player.Tick();
    }
    // After the switch to three channels the 25 further ticks send a single channel, on tick 50.
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.ticks[0], 50);
}

// A television on a group of its own flickers at the plug-in from the ticks alone: the same
// at x10 and at x10000, and on while the clock stands.
TEST(PlayerEffects, FlickerReachesThePlugInInRealTimeAtAnySpeed)
{
    // One television on channels 1 to 3 whose start lies before 21:00, so it is on for the whole
    // run.
    TTimeEntry tv = Entry("Fernseher", 20 * H, 0x00FF9080, 0, 1, 2, 3);
    tv.effect = {TEffectKind::Television, 9, 80};
    std::vector<Messages> runs;
    for (int speed : {10, 10000}) {
        TPlayer player;
        RecordingBinding out;
        player.SetOutput(&out);
        player.SetEntries({tv});
        player.SetSpeed(speed);
        player.SetTime(21 * H);
        // Only the slow player runs; the fast one stands still. If the flicker followed clock
        // time, the two runs would differ.
        if (speed == 10) player.Start();
        player.Tick(3000);
        // Distinct blue values count the different pictures that reached the plug-in on channel 3.
        std::set<int64_t> blue;
        for (const Message& m : out.sent)
            if (m.first == 3) blue.insert(m.second);
        // A new picture every 120 ms: about 25 in 3 s, each sent within a slot.
        EXPECT_GE(blue.size(), 15u) << speed;
        runs.push_back(out.sent);
    }
    // Both runs sent the same messages in the same order, so the flicker and its timing depend on
    // the ticks alone.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(PlayerTest, CurrentEntryIsTheLastStartedOrTheNightBeforeTheFirst)
{
    // Entries are given in start order, so the indices 0 and 1 name "Tag" and "Nacht".
    player.SetEntries({Entry("Tag", 8 * H, 0xFFFFFF, 0), Entry("Nacht", 20 * H, 0, 0)});
    player.SetTime(12 * H);
    EXPECT_EQ(player.CurrentEntry(), 0);
    player.SetTime(21 * H);
    EXPECT_EQ(player.CurrentEntry(), 1);
    player.SetTime(2 * H);
    // At 02:00, before the first start of the day, the current entry is the one that started last
    // the evening before.
    EXPECT_EQ(player.CurrentEntry(), 1);
    player.SetEntries({});
    // With no entries there is no current entry, which reads as -1.
    EXPECT_EQ(player.CurrentEntry(), -1);
}

// ---- The tick in batches ------------------------------------------------------------------

// An entry with a random start, colour and fade-in on three random channels from 1..top;
// pick(lo, hi) draws a whole number.
template <typename Pick>
TTimeEntry RandomEntry(Pick& pick, uint16_t top)
{
    // Starts span the whole day up to 86399999, fades up to four hours; the three channels are
    // drawn on their own, so one entry may name a channel twice.
    const auto start = static_cast<uint32_t>(pick(0, 86399999));
    const auto color = static_cast<uint32_t>(pick(0, 0xFFFFFF));
    const auto fade = static_cast<uint32_t>(pick(0, 4 * H));
    const auto r = static_cast<uint16_t>(pick(1, top));
    const auto g = static_cast<uint16_t>(pick(1, top));
    const auto b = static_cast<uint16_t>(pick(1, top));
    return Entry("E", start, color, fade, r, g, b);
}

// n ticks in one call give the values, messages and order of n single ticks: random
// schedules (up to 512 channels, with effects), speeds, output forms and batch lengths.
TEST(PlayerBatch, SameAsSingleTicks)
{
    // A fixed seed makes every round repeat the same way; SCOPED_TRACE names the failing round.
    std::mt19937 random(20261216);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        TTimeEntries entries;
        // Zero entries is allowed, so the empty schedule is checked too.
        const int count = pick(0, 12);
        for (int i = 0; i < count; ++i) {
            // One entry in four may reach channel 512; the others stay within twelve channels.
            entries.push_back(RandomEntry(pick, static_cast<uint16_t>(pick(0, 3) == 0 ? 512 : 12)));
            // Flicker follows the ticks, so it must see the same real time in a batch.
            const auto kind = static_cast<TEffectKind>(pick(0, static_cast<int>(TEffectKind::Sodium)));
            entries.back().effect = MakeEffect(kind, static_cast<uint32_t>(pick(0, 1 << 30)));
        }
        TPlayer single, batch;
        RecordingBinding one, many;
        single.SetOutput(&one);
        batch.SetOutput(&many);
        const int speed = pick(10, 10000);
        const uint32_t start = static_cast<uint32_t>(pick(0, 86399999));
        const bool sixteen = pick(0, 1) == 1;
        // Four rounds in five have a connected output; the others check that nothing differs while
        // the output is gone.
        const bool connected = pick(0, 4) != 0;
        for (TPlayer* p : {&single, &batch}) {
            p->SetEntries(entries);
            p->SetSpeed(speed);
            p->SetTime(start);
            p->SetUse16Bit(sixteen);
            p->Start();
        }
        one.loaded = many.loaded = connected;
        for (int call = 0; call < 20; ++call) {
            // After each batch of 1 to 400 ticks, time, values, send counter and rotation must
            // already agree, not only at the end.
            const uint32_t n = static_cast<uint32_t>(pick(1, 400));
            for (uint32_t k = 0; k < n; ++k) single.Tick();
            batch.Tick(n);
            ASSERT_EQ(batch.Time(), single.Time());
            ASSERT_EQ(batch.ChannelValues(), single.ChannelValues());
            ASSERT_EQ(batch.Clock().sendcounter, single.Clock().sendcounter);
            ASSERT_EQ(batch.Clock().rotation, single.Clock().rotation);
        }
        EXPECT_EQ(many.sent, one.sent);
        // Guards against two players that agree only because neither sent anything.
        if (connected && !entries.empty()) {
            EXPECT_FALSE(one.sent.empty());
        }
    }
}

// Woken only when TicksUntilDue says, a player sends exactly what single ticks send, each
// message on the tick it belongs to, which is always the batch's last: random schedules,
// speeds, channel counts, output forms and connections.
TEST(PlayerBatch, TicksUntilDueWakesForEverySlotAndPoll)
{
    std::mt19937 random(161226);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TTimeEntries entries;
        for (int i = pick(0, 8); i > 0; --i) {
            // One round in three uses channels up to 40, the rest only 1 to 3, so the
            // three-channel form and the larger layouts are both woken.
            entries.push_back(RandomEntry(pick, static_cast<uint16_t>(pick(0, 2) == 0 ? 40 : 3)));
        }
        TPlayer single, woken;
        RecordingBinding one, many;
        single.SetOutput(&one);
        woken.SetOutput(&many);
        const int speed = pick(10, 10000);
        const bool sixteen = pick(0, 1) == 1;
        one.loaded = many.loaded = pick(0, 4) != 0;
        // Both bindings start from the same empty status, so the status polls can be compared.
        one.status = many.status = TOutputStatus{};
        for (TPlayer* p : {&single, &woken}) {
            p->SetEntries(entries);
            p->SetSpeed(speed);
            p->SetUse16Bit(sixteen);
            p->Start();
        }
        const uint32_t limit = static_cast<uint32_t>(pick(1, 100));
        int tick = 0;
        while (tick < 3000) {
            const uint32_t n = woken.TicksUntilDue(limit);
            // A wake-up always lies 1 to limit ticks ahead, so the loop always moves on and never
            // sleeps past the cap.
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, limit);
            for (uint32_t k = 0; k < n; ++k) {
                one.tick = ++tick;
                single.Tick();
            }
            // The woken player's messages are all stamped with the batch's last tick; equal ticks
            // therefore show that every message falls on a wake-up.
            many.tick = tick;
            woken.Tick(n);
        }
        EXPECT_EQ(many.sent, one.sent);
        EXPECT_EQ(many.ticks, one.ticks) << "a message was sent on a tick that was not a wake-up";
        EXPECT_EQ(many.statuscalls, one.statuscalls);
        EXPECT_EQ(woken.ChannelValues(), single.ChannelValues());
    }
}

TEST_F(PlayerTest, AFailingOutputEndsTheBatchAndIsTold)
{
    Notes notes(player);
    // The binding throws on the third send, and the exception leaves Tick(1000) instead of being
    // swallowed.
    out.throwafter = 2;
    EXPECT_THROW(player.Tick(1000), std::runtime_error);
    EXPECT_EQ(out.sent.size(), 2u);
    // The third slot is step 223: tick 75; the batch stopped there.
    EXPECT_EQ(player.Clock().sendcounter, 1);
    // The failed output is reported to observers as an output change.
    EXPECT_NE(notes.All() & PlayerOutputChanged, 0u);
}

// ---- Output commands ----------------------------------------------------------------------

TEST_F(PlayerTest, ConnectByNameReleasesTheOtherOneFirst)
{
    // The plug-in is not loaded yet, so Connect has to load it; "connect 1" names "Zwei" by its
    // place in the binding's list.
    out.loaded = false;
    Notes notes(player);
    player.Connect("Zwei");
    EXPECT_EQ(player.ConnectedName(), "Zwei");
    EXPECT_EQ(out.calls, (std::vector<std::string>{"connect 1"}));
    EXPECT_NE(notes.All() & PlayerOutputChanged, 0u);
    player.Connect("Zwei");  // already connected: nothing
    EXPECT_EQ(out.calls.size(), 1u);
    // Switching to another plug-in disconnects the current one before it connects the new one.
    player.Connect("Eins");
    EXPECT_EQ(out.calls, (std::vector<std::string>{"connect 1", "disconnect", "connect 0"}));
    // The document's plug-in follows the connected one.
    EXPECT_EQ(player.DocumentPlugin(), "Eins");
    player.Disconnect();
    EXPECT_EQ(player.ConnectedName(), "");
}

TEST_F(PlayerTest, ConnectErrorsAreGerman)
{
    out.loaded = false;
    try {
        player.Connect("Drei");
        FAIL();
    } catch (const EPlayerError& e) {
        // The list of available plug-ins comes from the binding, joined with commas; with an empty
        // list it reads "keines".
        EXPECT_STREQ(e.what(), "Das Plugin „Drei“ wurde nicht gefunden (vorhanden: Eins, Zwei).");
    }
    out.names.clear();
    try {
        player.Connect("Drei");
        FAIL();
    } catch (const EPlayerError& e) {
        EXPECT_STREQ(e.what(), "Das Plugin „Drei“ wurde nicht gefunden (vorhanden: keines).");
    }
    out.names = {"Eins"};
    // The plug-in is found but fails to start, which gives a message of its own.
    out.failstart = true;
    try {
        player.Connect("Eins");
        FAIL();
    } catch (const EPlayerError& e) {
        EXPECT_STREQ(e.what(), "Das Plugin „Eins“ ließ sich nicht starten.");
    }
    TPlayer alone;
    // A player with no output set refuses to connect as well.
    EXPECT_THROW(alone.Connect("Eins"), EPlayerError);
}

TEST_F(PlayerTest, StatusIsPolledByTheTickAndToldWhenItChanges)
{
    player.Connect("Eins");
    Notes notes(player);
    out.status = TOutputStatus{TOutputStatus::Level::Waiting, "wartet auf olad"};
    // The status is only polled every StatusPollTicks ticks, so one tick fewer has seen none yet.
    player.Tick(TPlayer::StatusPollTicks - 1);
    EXPECT_FALSE(player.OutputStatus().has_value());
    player.Tick();
    ASSERT_TRUE(player.OutputStatus().has_value());
    EXPECT_EQ(player.OutputStatus()->text, "wartet auf olad");
    // A new status is told as an output change and nothing else.
    EXPECT_EQ(notes.All(), PlayerOutputChanged);
    notes.seen.clear();
    player.Tick(TPlayer::StatusPollTicks);  // the same status again: nobody is told
    EXPECT_TRUE(notes.seen.empty());
    player.Disconnect();
    // Disconnecting drops the polled status.
    EXPECT_FALSE(player.OutputStatus().has_value());
}

TEST_F(PlayerTest, ReleaseOutputIsTheSilentRelease)
{
    player.Connect("Eins");
    player.ReleaseOutput();
    // Releasing calls the binding's release, not disconnect, and leaves the plug-in unloaded.
    EXPECT_EQ(out.calls.back(), "release");
    EXPECT_FALSE(out.loaded);
}

// ---- Document -----------------------------------------------------------------------------

struct DocumentTest : PlayerTest {
    std::filesystem::path folder;
    DocumentTest()
    {
        // The process id in the folder name keeps test processes running at the same time apart;
        // the destructor removes the folder with everything in it.
        folder = std::filesystem::temp_directory_path() / ("lumivo-player-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    ~DocumentTest() override { std::filesystem::remove_all(folder); }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = (folder / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is used.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(DocumentTest, OpenTakesEverythingAndCountsAsSaved)
{
    const std::string path = Write("a.lumivo", R"({"format":"lumivo-schedule","version":1,"speed":250,
        "use16bit":true,"plugin":"Zwei","entries":[{"name":"Nacht","start":"00:00","fadein":"00:00","color":"#000010"}]})");
    Notes notes(player);
    // An empty string means no autostart message to show.
    EXPECT_EQ(player.OpenFile(path), "");
    EXPECT_EQ(player.FilePath(), path);
    EXPECT_EQ(player.Entries().size(), 1u);
    EXPECT_EQ(player.Speed(), 250);
    EXPECT_TRUE(player.Use16Bit());
    EXPECT_FALSE(player.Modified());
    EXPECT_FALSE(player.Running());  // no autostart
    // A plug-in named in the file is only remembered as the document's, not connected, while
    // autostart is off.
    EXPECT_TRUE(out.calls.empty());
    EXPECT_EQ(player.DocumentPlugin(), "Zwei");
    EXPECT_EQ(notes.All(), PlayerStateChanged | PlayerScheduleChanged | PlayerDocumentChanged);
    player.SetSpeed(300);
    // Speed is part of the document: 300 differs from the file's 250, and going back to 250 counts
    // as saved again.
    EXPECT_TRUE(player.Modified());
    player.SetSpeed(250);
    EXPECT_FALSE(player.Modified());
    player.SetAutostart(true);
    EXPECT_TRUE(player.Modified());
}

TEST_F(DocumentTest, ABadFileChangesNothing)
{
    // Speed 5 is below the range of 10 to 10000, so the file is refused as a whole, as is a file
    // that does not exist.
    const std::string path = Write("b.lumivo", R"({"format":"lumivo-schedule","version":1,"speed":5,"entries":[]})");
    const TTimeEntries before = player.Entries();
    Notes notes(player);
    EXPECT_THROW(player.OpenFile(path), EScheduleFileError);
    EXPECT_THROW(player.OpenFile((folder / "fehlt.lumivo").string()), EScheduleFileError);
    EXPECT_EQ(player.Entries().size(), before.size());
    EXPECT_EQ(player.Speed(), 1000);
    EXPECT_TRUE(player.FilePath().empty());
    EXPECT_TRUE(notes.seen.empty());
}

TEST_F(DocumentTest, AutostartConnectsAndStartsAndReportsAMissingPlugin)
{
    out.loaded = false;
    const std::string good = Write("c.lumivo", R"({"format":"lumivo-schedule","version":1,"plugin":"Zwei",
        "autostart":true,"entries":[]})");
    // Autostart connects the named plug-in and starts the clock.
    EXPECT_EQ(player.OpenFile(good), "");
    EXPECT_EQ(player.ConnectedName(), "Zwei");
    EXPECT_TRUE(player.Running());
    player.Stop();
    player.Disconnect();

    const std::string missing = Write("d.lumivo", R"({"format":"lumivo-schedule","version":1,"plugin":"Drei",
        "autostart":true,"entries":[]})");
    // A missing plug-in does not fail the open: the message comes back as text, the file is open
    // and the clock runs.
    EXPECT_EQ(player.OpenFile(missing), "Das Plugin „Drei“ wurde nicht gefunden (vorhanden: Eins, Zwei).");
    EXPECT_EQ(player.FilePath(), missing);  // open all the same
    EXPECT_TRUE(player.Running());
}

TEST_F(DocumentTest, SaveWritesWhatIsShownAndTheConnectedPlugin)
{
    player.Connect("Eins");
    player.SetSpeed(2000);
    player.AddEntry();
    const std::string path = (folder / "e.lumivo").string();
    Notes notes(player);
    player.SaveFile(path);
    // Saving only tells a document change and makes the player count as saved under the new path.
    EXPECT_EQ(notes.All(), PlayerDocumentChanged);
    EXPECT_FALSE(player.Modified());
    EXPECT_EQ(player.FilePath(), path);
    const TScheduleFile file = ReadScheduleFile(path);
    EXPECT_EQ(file.entries.size(), 7u);
    EXPECT_EQ(file.speed, 2000);
    // The file gets the plug-in connected at the time of saving.
    EXPECT_EQ(file.plugin, "Eins");

    // A folder that does not exist makes the save throw, and the old path stays.
    EXPECT_THROW(player.SaveFile((folder / "kein" / "f.lumivo").string()), EScheduleFileError);
    EXPECT_EQ(player.FilePath(), path);

    player.UseDefaultDay();
    EXPECT_TRUE(player.FilePath().empty());
    EXPECT_EQ(player.Entries().size(), 6u);
    EXPECT_FALSE(player.Modified());
    // The built-in day replaces the entries and forgets the file, but keeps the speed.
    EXPECT_EQ(player.Speed(), 2000);  // the speed is the user's, not the day's
}

// The open file as read or written last is kept with the document, so that a save can tell that
// another program or instance changed it meanwhile: each way of changing it is seen, none of the
// player's own reads and writes is.
TEST_F(DocumentTest, FileChangedOnDiskSeesEachOutsideChange)
{
    const std::string text = R"({"format":"lumivo-schedule","version":1,"speed":250,"entries":[]})";
    // Four outside changes: text appended; same text with a write time five seconds earlier; the
    // file removed; and another file with the same text and write time renamed over it, so that
    // only the file itself differs.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changes = {
        {"rewritten", [&](const std::string& path) { std::ofstream(path) << text << "\n\n"; }},
        {"same size, other time",
         [&](const std::string& path) {
             std::ofstream(path) << text;
             const auto time = std::filesystem::last_write_time(path);
             std::filesystem::last_write_time(path, time - std::chrono::seconds(5));
         }},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced by another file",
         [&](const std::string& path) {
             const std::string other = path + ".neu";
             std::ofstream(other) << text;
             std::filesystem::last_write_time(other, std::filesystem::last_write_time(path));
             std::filesystem::rename(other, path);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const std::string path = Write("geteilt.lumivo", text);
        // Opening records the stamp of the file it read, so nothing counts as changed right after.
        player.OpenFile(path);
        EXPECT_FALSE(player.FileChangedOnDisk());
        change(path);
        EXPECT_TRUE(player.FileChangedOnDisk());
        // Saving takes the stamp of what the player wrote, so its own write is not seen as a
        // change.
        player.SaveFile(path);  // what the player wrote is the file now
        EXPECT_FALSE(player.FileChangedOnDisk());
        change(path);
        EXPECT_TRUE(player.FileChangedOnDisk());
        player.UseDefaultDay();  // no file, nothing to overwrite
        EXPECT_FALSE(player.FileChangedOnDisk());
    }

    // A file applied with the stamp taken when it was read: a change in between is seen.
    const std::string path = Write("gelesen.lumivo", text);
    TFileStamp stamp;
    // The stamp is taken while reading; ApplyFile keeps that one instead of stamping anew, so the
    // rewrite in between is seen.
    const TScheduleFile file = ReadScheduleFile(path, &stamp);
    std::ofstream(path) << text << "\n";
    player.ApplyFile(file, path, &stamp);
    EXPECT_TRUE(player.FileChangedOnDisk());
}

TEST_F(PlayerTest, TakeSnapshotMakesTheCommandLinesChangesUnmodified)
{
    player.SetSpeed(20);
    EXPECT_TRUE(player.Modified());
    // The current state becomes the saved one without a file being written.
    player.TakeSnapshot();
    EXPECT_FALSE(player.Modified());
}

// ---- Channels no longer driven -------------------------------------------------------------

// A schedule change that leaves channels undriven: the change, then the channels that must go dark.
struct DarkCase {
    const char* name;
    std::function<void(TPlayer&)> change;
    // The channels that must get a single 0 after the change, in ascending order.
    std::vector<int> dark;
};

// Two lamp groups, 1-3 and 7-9, lit all day: nine channels driven.
TTimeEntries TwoLampGroups()
{
    // 0x00C0C0C0 is 192 on each of 7, 8 and 9, the value looked for below.
    return {Entry("Straße", 0, 0x00FFFFFF, 0, 1, 2, 3), Entry("Häuser", 0, 0x00C0C0C0, 0, 7, 8, 9)};
}

class DarkChannelTest : public PlayerTest, public ::testing::WithParamInterface<DarkCase> {};

TEST_P(DarkChannelTest, EachIsSentZeroOnceAtTheNextSlotsThenLeftAlone)
{
    const DarkCase& c = GetParam();
    player.SetEntries(TwoLampGroups());
    player.SetTime(12 * H);
    player.Start();
    // 2000 running ticks at noon let every channel go out with its lit value before the change.
    player.Tick(2000);
    // Channel 8 is lit before the change.
    EXPECT_NE(std::find(out.sent.begin(), out.sent.end(), Message(8, 192)), out.sent.end());
    // Everything sent from here on is judged as after the change.
    const size_t from = out.sent.size();

    c.change(player);
    // n is the channel count of the changed schedule; anything sent above it is a channel no
    // longer driven.
    const int n = ChannelCount(player.Entries());
    for (int k = 1; k <= 5000; ++k) {
        // Tick stamps restart at 1, so ticks.front() is the first slot after the change.
        out.tick = k;
        player.Tick();
    }
    const Messages after(out.sent.begin() + static_cast<long>(from), out.sent.end());
    const std::vector<int> ticks(out.ticks.begin() + static_cast<long>(from), out.ticks.end());

    // Each dark channel gets one 0, in order, and nothing beyond the schedule's channels is
    // sent otherwise ...
    Messages beyond;
    std::vector<int> beyondticks;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_GE(after[i].first, 1) << i;
        if (after[i].first > n) {
            beyond.push_back(after[i]);
            beyondticks.push_back(ticks[i]);
        }
    }
    Messages zeros;
    for (int ch : c.dark) zeros.emplace_back(ch, 0);
    EXPECT_EQ(beyond, zeros);
    ASSERT_FALSE(beyondticks.empty());
    if (n == 3) {
        // One channel per slot: the first slots after the change carry the dark channels,
        // and the driven ones are all sent again.
        ASSERT_GE(after.size(), c.dark.size() + 10);
        // With three channels a slot carries one channel, so the zeros take the first slots, in
        // order, and at least ten more messages follow them.
        EXPECT_EQ(Messages(after.begin(), after.begin() + static_cast<long>(zeros.size())), zeros);
    } else {
        // Every change per slot: all of them in the first slot, after the driven channels.
        EXPECT_EQ(beyondticks, std::vector<int>(zeros.size(), ticks.front()));
    }
    // ... and every channel still driven shows the player's value at the plug-in.
    for (int ch = 1; ch <= n; ++ch) {
        std::optional<int64_t> last;
        for (const Message& m : out.sent)
            if (m.first == ch) last = m.second;
        ASSERT_TRUE(last.has_value()) << ch;
        // The last value sent for each driven channel equals the player's value as RoundEven turns
        // it into a whole number.
        EXPECT_EQ(*last, RoundEven(player.ChannelValues()[static_cast<size_t>(ch)])) << ch;
    }
}

// The built-in day drives channels 1 to 3 only, so 4 to 9 go dark. The other cases leave 5, 3, 6
// and 4 channels driven. In the SetEntries case channel 4 lies within the count and goes out as an
// ordinary 0, so only 6 to 9 are listed.
INSTANTIATE_TEST_SUITE_P(
    ScheduleChanges, DarkChannelTest,
    ::testing::Values(
        DarkCase{"BuiltInDay", [](TPlayer& p) { p.UseDefaultDay(); }, {4, 5, 6, 7, 8, 9}},
        DarkCase{"SetEntries", [](TPlayer& p) { p.SetEntries({Entry("Straße", 0, 0x00FFFFFF, 0, 1, 2, 5)}); },
                 {6, 7, 8, 9}},
        DarkCase{"DeleteTheGroupsLastEntry", [](TPlayer& p) { p.DeleteEntry(1); }, {4, 5, 6, 7, 8, 9}},
        DarkCase{"SaveMovesTheGroup",
                 [](TPlayer& p) {
                     p.SaveEntry(1, EntryToFields(p.Entries()[1]), TChannelFields{"4, 5, 6", TLampKind::Rgb});
                 },
                 {7, 8, 9}},
        DarkCase{"FileWithFewerChannels",
                 [](TPlayer& p) {
                     TScheduleFile file;
                     file.entries = {Entry("Nacht", 0, 0x00100000, 0, 1, 2, 4)};
                     p.ApplyFile(file, "/tmp/weniger.lumivo");
                 },
                 {5, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, DarkChannelsInSixteenBitSendBothHalvesZero)
{
    player.SetEntries(TwoLampGroups());
    player.SetUse16Bit(true);
    player.SetTime(12 * H);
    player.Start();
    player.Tick(2000);
    // Clearing after the lit run leaves only what the change caused.
    out.sent.clear();
    // Channel 8 replaces 3, so the count becomes 8 and only channel 9 lies beyond it.
    player.SetEntries({Entry("Straße", 0, 0x00FFFFFF, 0, 1, 2, 8)});
    player.Tick(5000);
    // The slot after the change sends what changed in channel order (3 and 7 go dark, 8 up),
    // then channel 9, no longer driven, as both halves 0; nothing after that.
    EXPECT_EQ(out.sent, (Messages{{5, 0}, {6, 0}, {13, 0}, {14, 0}, {15, 255}, {16, 0}, {17, 0}, {18, 0}}));
}

TEST_F(PlayerTest, AChannelDrivenAgainBeforeItsSlotIsNotDarkened)
{
    player.SetEntries(TwoLampGroups());
    player.SetTime(12 * H);
    player.Start();
    player.Tick(2000);
    out.sent.clear();
    player.UseDefaultDay();                // 4..9 would go dark
    // The channels are driven again before any tick, so the pending zeros for 7 to 9 are dropped
    // rather than sent.
    player.SetEntries(TwoLampGroups());    // at once driven again
    player.Tick(5000);
    EXPECT_EQ(std::find_if(out.sent.begin(), out.sent.end(),
                           [](const Message& m) { return m.first >= 7 && m.second == 0; }),
              out.sent.end());
}

TEST_F(PlayerTest, DarkChannelsWaitForAConnectedOutput)
{
    player.SetEntries(TwoLampGroups());
    player.UseDefaultDay();
    out.loaded = false;
    // While no plug-in is loaded nothing is sent, and the zeros are kept for later.
    player.Tick(5000);
    EXPECT_TRUE(out.sent.empty());
    out.loaded = true;
    player.Tick(1000);
    ASSERT_GE(out.sent.size(), 6u);
    // Once connected, the six zeros go out first, in channel order.
    EXPECT_EQ(Messages(out.sent.begin(), out.sent.begin() + 6),
              (Messages{{4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}));
}

}  // namespace
}  // namespace lumivo
