// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/schedulehistory.h"

#include "engine/player.h"
#include "schedule/effect.h"
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivo {
namespace {

// Collects the entry names in the player's order so whole lists can be compared after each step.
std::vector<std::string> Names(const TPlayer& player)
{
    std::vector<std::string> names;
    for (const TTimeEntry& e : player.Entries()) names.push_back(e.name);
    return names;
}

// history is declared after player, so it is built from an already constructed player.
struct ScheduleHistoryTest : ::testing::Test {
    TPlayer player;
    TScheduleHistory history{player};
    // Copies the entry's current fields and channels, changes only the name, and saves inside Edit
    // so the rename becomes one undo step.
    void Rename(int index, const std::string& name)
    {
        TEntryFields fields = EntryToFields(player.Entries()[static_cast<size_t>(index)]);
        fields.name = name;
        history.Edit([&] { player.SaveEntry(index, fields, ChannelsToFields(player.Entries()[static_cast<size_t>(index)])); });
    }
};

TEST_F(ScheduleHistoryTest, UndoesDeletesAndSavesSeveralStepsDeepAndRedoesThem)
{
    // The default schedule has six entries; deleting index 1, renaming index 0 and deleting index
    // 3 leave four names.
    const std::vector<std::string> day = Names(player);
    history.Edit([&] { player.DeleteEntry(1); });
    Rename(0, "Mitternacht");
    history.Edit([&] { player.DeleteEntry(3); });
    const std::vector<std::string> last = Names(player);
    EXPECT_EQ(last, (std::vector<std::string>{"Mitternacht", "Sonnenaufgang", "Tag", "Nacht"}));

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Names(player), (std::vector<std::string>{"Mitternacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}));
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    // Three undos restore the defaults exactly, and the player must then report itself unmodified.
    EXPECT_EQ(Names(player), day);
    EXPECT_TRUE(SameTimeEntries(player.Entries(), CreateDefaultTimeEntries()));
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(player.Modified());

    ASSERT_TRUE(history.Redo());
    ASSERT_TRUE(history.Redo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Names(player), last);
    EXPECT_FALSE(history.Redo());
}

TEST_F(ScheduleHistoryTest, ANewEditEndsTheRedo)
{
    history.Edit([&] { player.DeleteEntry(0); });
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(history.CanRedo());
    // After an undo, any edit that changes the schedule drops the pending redo step.
    history.Edit([&] { player.DeleteEntry(5); });
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo());
}

TEST_F(ScheduleHistoryTest, EditsThatFailOrChangeNothingLeaveNoStep)
{
    TEntryFields fields = EntryToFields(player.Entries()[0]);
    fields.starthours = "ab";
    // A start hour that cannot be parsed makes SaveEntry throw EEntryFieldError through Edit, and
    // no step is recorded.
    EXPECT_THROW(history.Edit([&] { player.SaveEntry(0, fields, ChannelsToFields(player.Entries()[0])); }),
                 EEntryFieldError);
    Rename(0, player.Entries()[0].name);     // saved as it was
    // Neither a save with an unchanged name nor a delete of a non-existent index changes the
    // entries, so neither leaves a step.
    history.Edit([&] { player.DeleteEntry(42); });  // no such entry
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.Undo());
    EXPECT_TRUE(SameTimeEntries(player.Entries(), CreateDefaultTimeEntries()));
}

// A save that changes only the effect (its kind, its seed or its setting) is a step of its own.
TEST_F(ScheduleHistoryTest, AnEffectOnlyChangeIsAStep)
{
    const auto saveEffect = [&](const TEffectFields& effect) {
        const TTimeEntry& e = player.Entries()[2];
        history.Edit([&] { player.SaveEntry(2, EntryToFields(e), ChannelsToFields(e), effect); });
    };
    // The three settings differ first in seed and then in strength, so each save is a separate
    // step.
    const TEffectFields tv{TEffectKind::Television, 7, "70"};
    const TEffectFields reseeded{TEffectKind::Television, 8, "70"};
    const TEffectFields stronger{TEffectKind::Television, 8, "90"};
    for (const TEffectFields& effect : {tv, reseeded, stronger}) saveEffect(effect);
    EXPECT_EQ(EffectToFields(player.Entries()[2].effect), stronger);
    saveEffect(stronger);  // the same again: no step

    for (const TEffectFields& back : {reseeded, tv}) {
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(EffectToFields(player.Entries()[2].effect), back);
    }
    ASSERT_TRUE(history.Undo());
    // The third undo returns to the entry's default effect, before any save.
    EXPECT_EQ(player.Entries()[2].effect, TEntryEffect{});
    EXPECT_FALSE(history.Undo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(EffectToFields(player.Entries()[2].effect), tv);
    EXPECT_FALSE(SameTimeEntries(player.Entries(), CreateDefaultTimeEntries()));
}

TEST_F(ScheduleHistoryTest, ClearForgetsEveryStepAndTheDepthIsBounded)
{
    // MaxSteps + 5 entries are added, but only the last MaxSteps steps can be undone; the five
    // earliest additions remain, giving 6 + 5 entries.
    for (size_t i = 0; i < TScheduleHistory::MaxSteps + 5; ++i) history.Edit([&] { player.AddEntry(); });
    size_t steps = 0;
    while (history.Undo()) ++steps;
    EXPECT_EQ(steps, TScheduleHistory::MaxSteps);
    EXPECT_EQ(player.Entries().size(), 6u + 5u);
    // Clear also drops the redo steps that the undos above created.
    history.Clear();
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo());
}

}  // namespace
}  // namespace lumivo
