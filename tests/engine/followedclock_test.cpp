// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/followedclock.h"

#include "engine/player.h"
#include "tests/engine/recordingbinding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Model time of day is counted in milliseconds: a minute is 60000, so H is 3600000 and 10 * H
// stands for 10:00.
constexpr uint32_t Min = 60000;
constexpr uint32_t H = 60 * Min;

// A player that follows a named source from the start, writes its output into a RecordingBinding
// and keeps every notification code it sends, so tests can check both the time and what was
// announced.
struct Follower {
    TPlayer player;
    RecordingBinding out;
    std::vector<unsigned> notes;

    Follower()
    {
        player.SetOutput(&out);
        player.Subscribe([this](unsigned c) { notes.push_back(c); });
        player.FollowClockSource("JMRI 127.0.0.1");
    }
    // Advances the binding's tick counter before each player tick, so the two counters stay in
    // step. One tick here is one call of player.Tick().
    void Ticks(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            ++out.tick;
            player.Tick();
        }
    }
};

// One rate case: once the first message has set the time, ticks × rate model milliseconds must
// have run, within the tolerance.
struct RateRow {
    const char* name;
    double rate;
    uint32_t ticks;
    uint32_t expected;  // model ms run in those ticks
    uint32_t tolerance = 0;  // a rate that a double cannot hold exactly
};

// Gives GoogleTest the row's name to print for a failing parameter, instead of a byte dump.
void PrintTo(const RateRow& row, std::ostream* os) { *os << row.name; }

class FollowedRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(FollowedRate, RunsOnAtTheSourcesRateBetweenMessages)
{
    const RateRow& row = GetParam();
    Follower f;
    f.player.FollowClock({10 * H, row.rate, true});
    // The first message is taken at once, whatever the player's own time was.
    EXPECT_EQ(f.player.Time(), 10 * H);
    f.Ticks(row.ticks);
    EXPECT_NEAR(f.player.Time(), 10 * H + row.expected, row.tolerance);
    EXPECT_TRUE(f.player.Running());
}

// Worked cases: 0.25 × 1000 = 250. 2.5 × 3 = 7.5 must give 7, not 8. 1/3 × 3000 must land within 1
// of 1000. Rate 0 keeps the time while Running() stays true. 10000 × 100 = 1000000.
INSTANTIATE_TEST_SUITE_P(Rates, FollowedRate,
                         ::testing::Values(RateRow{"quarter", 0.25, 1000, 250}, RateRow{"third", 1.0 / 3, 3000, 1000, 1},
                                           RateRow{"real_time", 1.0, 1000, 1000},
                                           RateRow{"one_to_four", 4.0, 1000, 4000},
                                           RateRow{"fraction_above_one", 2.5, 3, 7},
                                           RateRow{"zero_stands", 0.0, 1000, 0},
                                           RateRow{"top", 10000.0, 100, 1000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// 300 ticks at 1:4 run 1200 ms from one second before midnight: 1000 of them reach 00:00 and the
// other 200 carry over into the new day.
TEST(FollowedClock, WrapsAtMidnightWithoutLosingTheRest)
{
    Follower f;
    f.player.FollowClock({DayLength - 1000, 4.0, true});
    f.Ticks(300);
    EXPECT_EQ(f.player.Time(), 200u);
}

// A bare player with no output: following a source halts a started clock until the source speaks.
TEST(FollowedClock, WaitsStandingForTheFirstMessage)
{
    TPlayer player;
    player.SetTime(8 * H);
    player.Start();
    player.FollowClockSource("MRclock");
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(player.ClockStatus().state, TClockStatus::State::Waiting);
    // 5000 ticks of silence neither move the time nor mark the source lost, because no interval
    // between messages has been heard yet.
    player.Tick(5000);
    EXPECT_EQ(player.Time(), 8 * H);
    EXPECT_EQ(player.ClockStatus().state, TClockStatus::State::Waiting);  // not lost before it was heard
}

struct CorrectionRow {
    const char* name;
    // Positive means the player is behind the source.
    int32_t offset;  // the source's time minus the player's, model ms
};

void PrintTo(const CorrectionRow& row, std::ostream* os) { *os << row.name; }

class SmoothCorrection : public ::testing::TestWithParam<CorrectionRow> {};

// SmoothCorrection makes up offsets of up to 119000 gradually, while TakenAtOnce shows that 120000
// jumps.
TEST_P(SmoothCorrection, IsMadeUpWithoutTheTimeRunningBack)
{
    const int32_t offset = GetParam().offset;
    Follower f;
    f.player.FollowClock({12 * H, 4.0, true});
    f.Ticks(1000);  // 12:00:04
    ASSERT_EQ(f.player.Time(), 12 * H + 4000);
    // The sum is formed in signed 64-bit, so a negative offset is not wrapped as unsigned before
    // the result is cast back.
    const uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(12 * H + 4000) + offset);
    f.notes.clear();
    f.player.FollowClock({target, 4.0, true});
    // Not taken at once: no jump, no notification of a state change.
    EXPECT_EQ(f.player.Time(), 12 * H + 4000);
    EXPECT_TRUE(f.notes.empty());
    uint32_t last = f.player.Time();
    // When the player is behind, 2000 ticks suffice. When it is ahead, the source must gain the
    // offset at rate 4, plus 1000 ticks of slack: -1500 gives 375 + 1000 = 1375, and -119000 gives
    // 29750 + 1000 = 30750.
    const uint32_t ticks = offset < 0 ? static_cast<uint32_t>(-offset) / 4 + 1000 : 2000;
    for (uint32_t i = 1; i <= ticks; ++i) {
        f.Ticks(1);
        ASSERT_GE(f.player.Time(), last) << "tick " << i;
        // Never faster than the rate and the correction's share together.
        ASSERT_LE(f.player.Time() - last, static_cast<uint32_t>(4 + std::abs(offset) / 1000 + 2)) << "tick " << i;
        last = f.player.Time();
    }
    // Caught up: where the source's clock is now, within a model millisecond.
    const double expected = static_cast<double>(target) + 4.0 * ticks;
    EXPECT_NEAR(static_cast<double>(f.player.Time()), expected, 1.0);
    // Standing still that long without a message counts as silence; it runs on all the same.
    if (ticks < LostAfterIntervals * DefaultReadingInterval) {
        EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, SmoothCorrection,
                         ::testing::Values(CorrectionRow{"behind_a_little", 1500}, CorrectionRow{"behind_much", 119000},
                                           CorrectionRow{"ahead_a_little", -1500},
                                           CorrectionRow{"ahead_much", -119000}),
                         [](const auto& info) { return std::string(info.param.name); });

// One message that is taken at once: the source time sent and whether the source runs.
struct JumpRow {
    const char* name;
    uint32_t sent;
    bool running;
};

void PrintTo(const JumpRow& row, std::ostream* os) { *os << row.name; }

class TakenAtOnce : public ::testing::TestWithParam<JumpRow> {};

TEST_P(TakenAtOnce, LargeCorrectionsAndStops)
{
    const JumpRow& row = GetParam();
    Follower f;
    // 250 ticks at 1:4 bring the player to 12:00:01, the base from which every row's sent time is
    // measured.
    f.player.FollowClock({12 * H, 4.0, true});
    f.Ticks(250);
    f.notes.clear();
    f.player.FollowClock({row.sent, 4.0, row.running});
    EXPECT_EQ(f.player.Time(), row.sent);
    EXPECT_EQ(f.player.Running(), row.running);
    // A jump is announced: the last note must carry the PlayerStateChanged bit.
    ASSERT_FALSE(f.notes.empty());
    EXPECT_TRUE(f.notes.back() & PlayerStateChanged);
    f.Ticks(100);
    // After the jump, 100 ticks add 400 when the clock runs and nothing when it stands.
    EXPECT_EQ(f.player.Time(), row.running ? row.sent + 400 : row.sent);
}

// Two minutes either way is taken at once, just above the 119000 that SmoothCorrection makes up
// gradually. A stop is taken at once even at the same time, or half a second back.
INSTANTIATE_TEST_SUITE_P(Cases, TakenAtOnce,
                         ::testing::Values(JumpRow{"two_minutes_behind", 12 * H + 1000 + 2 * Min, true},
                                           JumpRow{"two_minutes_ahead", 12 * H + 1000 - 2 * Min, true},
                                           JumpRow{"other_hour", 18 * H, true},
                                           JumpRow{"across_midnight", 23 * H + 59 * Min, true},
                                           JumpRow{"stop_same_time", 12 * H + 1000, false},
                                           JumpRow{"stop_a_little_back", 12 * H + 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stopped source's clock stands. Its start is taken at once even though 30000 is an offset
// SmoothCorrection would make up gradually, and the clock then runs 500 × 2 = 1000.
TEST(FollowedClock, AStoppedClockRestartsWhereTheSourceSays)
{
    Follower f;
    f.player.FollowClock({9 * H, 2.0, false});
    f.Ticks(500);
    EXPECT_EQ(f.player.Time(), 9 * H);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Stopped);
    f.player.FollowClock({9 * H + 30000, 2.0, true});
    EXPECT_EQ(f.player.Time(), 9 * H + 30000);
    f.Ticks(500);
    EXPECT_EQ(f.player.Time(), 9 * H + 31000);
}

// Messages every 1000 ticks set the usual interval, and the source counts as lost once three such
// intervals pass in silence.
TEST(FollowedClock, ASilentSourceIsLostAfterThreeIntervalsAndTheClockRunsOn)
{
    Follower f;
    for (int i = 0; i < 4; ++i) {
        f.player.FollowClock({10 * H + static_cast<uint32_t>(i) * 2000, 2.0, true});
        f.Ticks(1000);
    }
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
    f.notes.clear();
    f.Ticks(1999);  // 3000 ticks of silence: not yet
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
    EXPECT_TRUE(f.notes.empty());
    // One more tick reaches 3000 ticks since the last message, three intervals of 1000, and the
    // state turns Lost with a single PlayerClockChanged note.
    f.Ticks(1);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Lost);
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_TRUE(f.notes[0] & PlayerClockChanged);
    const uint32_t at = f.player.Time();
    // A lost source that was running keeps its last rate: 1000 ticks at 1:2 give 2000.
    f.Ticks(1000);
    EXPECT_EQ(f.player.Time(), at + 2000);
    EXPECT_EQ(f.player.ClockStatus().Text(), "Modelluhr: JMRI 127.0.0.1 – getrennt, läuft weiter mit 1:2");
    // The next message takes over again.
    f.player.FollowClock({f.player.Time() + 10, 2.0, true});
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
}

// At 1:1 a message arrives every 60000 ticks, and the state turns Lost at exactly 180000 ticks of
// silence, three intervals.
TEST(FollowedClock, ASourceThatSendsEachModelMinuteIsNotLostBeforeItsInterval)
{
    // JMRI and Rocrail send when the model minute changes: at 1:1 once a minute.
    Follower f;
    f.player.FollowClock({10 * H, 1.0, true});
    f.Ticks(60000);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
    f.player.FollowClock({10 * H + Min, 1.0, true});
    f.Ticks(179999);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
    f.Ticks(1);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Lost);
    // A new rate: its pauses are not known yet, one model minute at it is the guess.
    f.player.FollowClock({f.player.Time(), 60.0, true});
    f.Ticks(29999);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);  // 3 x 10 s, not 3 x 1 s
    f.Ticks(1);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Lost);
}

// The second message arrives zero ticks after the first. If that gap became the interval, 5000
// silent ticks would already count as lost. The 5000-tick interval holds instead, which puts the
// limit at 15000.
TEST(FollowedClock, ABurstOfMessagesDoesNotShortenTheUsualInterval)
{
    Follower f;
    f.player.FollowClock({10 * H, 1.0, true});
    f.Ticks(5000);
    f.player.FollowClock({10 * H + 5000, 1.0, true});
    f.player.FollowClock({10 * H + 5000, 1.0, true});  // an answer right after
    f.Ticks(5000);
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Running);
}

// A disconnect needs no silence: the state turns Lost at once and the clock runs on at 1:4, so 10
// ticks add 40. A repeated call sends no second note.
TEST(FollowedClock, ADisconnectIsLostAtOnce)
{
    Follower f;
    f.player.FollowClock({10 * H, 4.0, true});
    f.notes.clear();
    f.player.ClockSourceLost();
    EXPECT_EQ(f.player.ClockStatus().state, TClockStatus::State::Lost);
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_TRUE(f.notes[0] & PlayerClockChanged);
    f.Ticks(10);
    EXPECT_EQ(f.player.Time(), 10 * H + 40);
    f.player.ClockSourceLost();  // told once
    EXPECT_EQ(f.notes.size(), 1u);
}

// While a source is followed, Start, Stop and SetTime change nothing, and FollowingRefusal gives
// the reason text.
TEST(FollowedClock, StartStopAndTimeGiveWayToTheSource)
{
    Follower f;
    f.player.FollowClock({10 * H, 4.0, false});
    f.player.Start();
    EXPECT_FALSE(f.player.Running());
    f.player.SetTime(3 * H);
    EXPECT_EQ(f.player.Time(), 10 * H);
    f.player.FollowClock({10 * H, 4.0, true});
    f.player.Stop();
    EXPECT_TRUE(f.player.Running());
    EXPECT_EQ(f.player.FollowingRefusal(),
              "Die Uhr folgt der Modelluhr (JMRI 127.0.0.1); Start, Stop und Uhrzeit gibt diese vor.");
    // An autostart file neither starts nor stops a followed clock.
    TScheduleFile file;
    file.autostart = true;
    f.player.ApplyFile(file, "/tmp/x.lumivo");
    EXPECT_TRUE(f.player.Running());
}

// Speed 20, set before following, survives it. After FollowOwnClock the clock keeps running from
// the followed time: 10 ticks at 1:4 and then 10 at 20 give 40 + 200.
TEST(FollowedClock, TheOwnClockComesBackAtItsSpeed)
{
    Follower f;
    f.player.SetSpeed(20);
    f.player.FollowClock({10 * H, 4.0, true});
    f.Ticks(10);
    f.player.FollowOwnClock();
    EXPECT_FALSE(f.player.FollowingClock());
    EXPECT_EQ(f.player.FollowingRefusal(), "");
    EXPECT_EQ(f.player.ClockStatus().Text(), "Modelluhr: intern");
    EXPECT_TRUE(f.player.Running());
    f.Ticks(10);
    EXPECT_EQ(f.player.Time(), 10 * H + 40 + 200);
    // Once the player is back on its own clock, it ignores messages.
    f.player.FollowClock({1 * H, 4.0, true});  // no source followed: ignored
    EXPECT_EQ(f.player.Time(), 10 * H + 240);
}

// Rates are written with a decimal comma. A stopped source shows no rate, a lost one shows its
// rate only if it was running, and a default status is the internal clock.
TEST(FollowedClock, StatusTexts)
{
    struct Row {
        TClockStatus status;
        const char* text;
    };
    using S = TClockStatus::State;
    const Row rows[] = {
        {{S::Running, "JMRI 127.0.0.1", 4.0, true}, "Modelluhr: JMRI 127.0.0.1 – läuft, 1:4"},
        {{S::Running, "MRclock", 0.5, true}, "Modelluhr: MRclock – läuft, 1:0,5"},
        {{S::Running, "MRclock", 2.25, true}, "Modelluhr: MRclock – läuft, 1:2,25"},
        {{S::Stopped, "Rocrail 127.0.0.1", 4.0, false}, "Modelluhr: Rocrail 127.0.0.1 – steht"},
        {{S::Waiting, "MRclock", 0.0, false}, "Modelluhr: MRclock – wartet auf die erste Nachricht"},
        {{S::Lost, "MRclock", 8.0, true}, "Modelluhr: MRclock – getrennt, läuft weiter mit 1:8"},
        {{S::Lost, "MRclock", 8.0, false}, "Modelluhr: MRclock – getrennt, steht"},
        {{}, "Modelluhr: intern"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.status.Text(), row.text);
}

// The values the plug-in gets never go back while the clock catches up from ahead.
TEST(FollowedClock, ValuesAtThePlugInNeverGoBackDuringASmallCorrection)
{
    // Two entries on channels 1, 2 and 3: black from midnight, then white fading in from 12:00
    // over two hours. At 12:30 every channel is therefore mid-fade and rising.
    Follower f;
    TTimeEntry dark{}, bright{};
    dark.name = "Nacht";
    dark.starttime = 0;
    dark.color = 0x000000;
    bright.name = "Tag";
    bright.starttime = 12 * H;
    bright.fadeintime = 2 * H;
    bright.color = 0xFFFFFF;
    // Comma expressions set the same three channels on both entries.
    for (TTimeEntry* e : {&dark, &bright}) e->channel[0] = 1, e->channel[1] = 2, e->channel[2] = 3;
    f.player.SetEntries({dark, bright});
    // 2000 ticks at 1:100 move the time 200000 ms further into the fade.
    f.player.FollowClock({12 * H + 30 * Min, 100.0, true});
    f.Ticks(2000);
    // 100000 is below the jump size, so the player must slow down rather than step back.
    f.player.FollowClock({f.player.Time() - 100000, 100.0, true});  // 100 s ahead of the source
    f.out.sent.clear();
    f.Ticks(3000);
    ASSERT_GT(f.out.sent.size(), 30u);
    // Indexed by channel number 1 to 3, so index 0 goes unused.
    int64_t last[4] = {0, 0, 0, 0};
    for (const auto& [ch, v] : f.out.sent) {
        ASSERT_GE(ch, 1);
        ASSERT_LE(ch, 3);
        EXPECT_GE(v, last[ch]) << "channel " << ch;
        last[ch] = v;
    }
    // In total, 5000 ticks at 1:100 from 12:30, minus the 100 s by which the source was behind.
    EXPECT_NEAR(f.player.Time(), 12 * H + 30 * Min + 100 * 5000 - 100000, 2.0);
}

}  // namespace
}  // namespace lumivo

namespace lumivo {
namespace {

// A typed rate replaces the speed for the run only: Speed keeps DefaultSpeed and Modified stays
// false. 0.5 × 1001 = 500.5 must give 500.
TEST(OwnRate, TheOwnClockRunsAtAnyTypedRate)
{
    struct Row {
        double rate;
        uint32_t ticks;
        uint32_t expected;
    };
    const Row rows[] = {{4.0, 1000, 4000}, {0.5, 1001, 500}, {2.25, 4, 9}, {9.5, 2, 19}, {1.0, 7, 7}};
    for (const Row& row : rows) {
        TPlayer player;
        player.SetTime(6 * H);
        player.Start();
        player.SetOwnRate(row.rate);
        ASSERT_EQ(player.OwnRate(), row.rate);
        EXPECT_EQ(player.Speed(), DefaultSpeed);  // the document's speed stays
        EXPECT_FALSE(player.Modified());
        player.Tick(row.ticks);
        EXPECT_EQ(player.Time(), 6 * H + row.expected) << row.rate;
    }
}

// SetOwnRate with a whole number such as 20 sets the speed and clears any typed rate. SetSpeed
// clears it too, even at the current speed.
TEST(OwnRate, WholeRatesInTheSpeedRangeAreTheSpeedAndTheBarEndsATypedRate)
{
    TPlayer player;
    player.SetOwnRate(4);
    player.SetOwnRate(20);
    EXPECT_FALSE(player.OwnRate());
    EXPECT_EQ(player.Speed(), 20);
    player.SetOwnRate(0.25);
    player.SetSpeed(20);  // the same speed as before still ends the typed rate
    EXPECT_FALSE(player.OwnRate());
    // Zero, negative, NaN and 10000.5 are refused with EPlayerError and leave the speed at 20.
    for (double bad : {0.0, -1.0, 10000.5, std::nan("")}) EXPECT_THROW(player.SetOwnRate(bad), EPlayerError) << bad;
    EXPECT_EQ(player.Speed(), 20);
}

}  // namespace
}  // namespace lumivo
