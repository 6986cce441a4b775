// The answer-choice set on stand-in items: set-up, the checks of a pick per mode and found style, the
// sounds of a pick, the pop-up step and the result reveal.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../SeededGameTest.h"
#include "AnswerTestDoubles.h"
#include "app/managers/DisplayManager.h"
#include "game/play/AnswerStand.h"
#include "game/play/AnswerTag.h"
#include "game/play/RevealTimer.h"
#include "game/play/SlotPositionList.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// One row of the pick table. The set gets the mode, found style and expected item list, then the
// picks run in order, each checked against the result at the same index. The rows bear out three
// results: 0 when a pick completes nothing (a right pick with more to find), 1 when the last
// expected answer is found, and 2 for a wrong pick.
struct PickCase
{
    const char* name;
    int32_t mode;
    int32_t foundStyle;
    // The item indices in answer order, as handed to SetUp.
    std::vector<int32_t> expected;
    std::vector<int32_t> picks;
    std::vector<int32_t> results;
};

TEST(AnswerChoicesCheck, PicksPerModeAndFoundStyle)
{
    // Trace of "twice listed, departs": with expected {1, 1}, the first pick of item 1 gives 0,
    // since one of two answers is found. The depart style then takes the item away, so the second
    // pick also gives 0 and the question never reaches 1. With the spin style the item comes back
    // to ready, and the second pick gives 1. For "mode 3 in order", expected {1, 2}, picking item
    // 2 first is wrong and gives 2.
    const PickCase cases[] = {
        {"ordered, first pick out of order", 0, 0, {2, 0}, {0}, {2}},
        {"ordered, in order", 0, 0, {2, 0}, {2, 0}, {0, 1}},
        {"any order", kAnswerModeAnyOrder, 0, {2, 0}, {0, 2}, {0, 1}},
        {"any order, an item not listed", kAnswerModeAnyOrder, 0, {2, 0}, {1}, {2}},
        // A departing item cannot be picked again: the question cannot be finished.
        {"twice listed, departs", 0, kFoundStyleDepart, {1, 1}, {1, 1}, {0, 0}},
        {"twice listed, spins", 0, kFoundStyleSpin, {1, 1}, {1, 1}, {0, 1}},
        // Mode 1 and 3 check in order too.
        {"mode 3 in order", 3, 0, {1, 2}, {2}, {2}},
    };
    // Every case builds a fresh three-item rig, so no found count, mark or state carries from one
    // row to the next.
    for (const PickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnswerRig rig(3);
        rig.set.SetMode(c.mode);
        rig.set.SetFoundStyle(c.foundStyle);
        // The false keeps the items in the order they were added. Only a true shuffles them, as
        // the shuffle test shows.
        rig.set.SetUp(false, c.expected.data(), int32_t(c.expected.size()));
        // Items must be ready before a pick can count, as NothingSelectedOrNotReady shows with a
        // departing item.
        rig.ReadyAll();
        for (size_t i = 0; i < c.picks.size(); ++i)
        {
            // The "pick" index in the message names the failing pick. The 30 updates after each
            // pick are half a second at 60 a second, which is well past the 16 updates the item
            // tests take to end a spin.
            EXPECT_EQ(rig.Pick(c.picks[i]), c.results[i]) << "pick " << i;
            // A spinning item is ready again after its spin.
            for (int32_t f = 0; f < 30; ++f)
                rig.set.Update(1.0f / 60.0f);
        }
    }
}

// Expected {2, 0} in the default ordered mode, so item 0 is out of order as a first pick. It
// returns 2 and gets the wrong mark, the found count stays 0, and the item stays ready because the
// found style moves only right picks.
TEST(AnswerChoicesCheck, AWrongPickIsMarkedAndEndsTheCheck)
{
    AnswerRig rig(3);
    const int32_t expected[] = {2, 0};
    rig.set.SetUp(false, expected, 2);
    rig.ReadyAll();
    EXPECT_EQ(rig.Pick(0), 2);
    EXPECT_TRUE(rig.items[0]->HasWrongMark());
    EXPECT_EQ(rig.set.GetFoundCount(), 0);
    EXPECT_EQ(rig.items[0]->GetState(), kAnswerItemReady);
}

TEST(AnswerChoicesCheck, FoundStylesMoveThePickedItem)
{
    // Each row pairs a found style with the state that a right pick leaves the item in. Style 0
    // leaves it ready.
    const int32_t styles[][2] = {{0, kAnswerItemReady},
                                 {kFoundStyleSpin, kAnswerItemSpin},
                                 {kFoundStyleShake, kAnswerItemShake},
                                 {kFoundStyleDepart, kAnswerItemDeparting}};
    for (const auto& s : styles)
    {
        AnswerRig rig(2);
        rig.set.SetFoundStyle(s[0]);
        // Item 1 is the only expected answer, so the right pick finishes the question and returns
        // 1.
        rig.set.SetUpSingle(false, 1);
        rig.ReadyAll();
        EXPECT_EQ(rig.Pick(1), 1) << s[0];
        EXPECT_EQ(rig.items[1]->GetState(), s[1]) << s[0];
    }
}

TEST(AnswerChoicesCheck, APickPlaysTheButtonCueThenTheItemsCue)
{
    AnswerRig rig(2);
    // A third item with its own cue, 77. It is not in rig.items, so it is reached through
    // GetItem(2) and made ready by hand, through arriving and then ready.
    rig.set.AddModelItem(nullptr, 77, true);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    rig.set.GetItem(2)->SetState(kAnswerItemArriving);
    rig.set.GetItem(2)->SetState(kAnswerItemReady);

    // Item 1 is wrong here (item 0 is expected), but the button cue and the item's default cue
    // still play, both at volume 1.
    rig.Pick(1);
    EXPECT_EQ(rig.sound.cues, (std::vector<int32_t>{kCueButtonSelect, kCueAnswerSelect}));
    EXPECT_EQ(rig.sound.volumes, (std::vector<float>{1.0f, 1.0f}));

    // A model item plays its own cue; the pointer takes it by moving onto it (no hover item here, so
    // select it by button from item 1: right goes to the nearer item on the right).
    rig.sound.cues.clear();
    rig.items[0]->SetTarget({100.0f, 100.0f, 0.0f});
    rig.items[1]->SetTarget({300.0f, 100.0f, 0.0f});
    rig.set.GetItem(2)->SetTarget({500.0f, 100.0f, 0.0f});
    rig.items[1]->hovered = false;
    rig.player.pressed = kAnswerButtonRight;
    rig.player.select = true;
    // The targets put item 2 at x 500, to the right of item 1 at 300, so the right press moves the
    // selection to item 2 and the select picks it. Item 0 is the expected answer, so the result is
    // 2 (wrong). The second cue is the model item's own 77.
    EXPECT_EQ(rig.set.CheckSelectionWith(&rig.player, 0, rig.pointerX, 10), 2);
    EXPECT_EQ(rig.set.GetSelection(), 2);
    EXPECT_EQ(rig.sound.cues, (std::vector<int32_t>{kCueButtonSelect, 77}));
}

TEST(AnswerChoicesCheck, NothingSelectedOrNotReady)
{
    AnswerRig rig(2);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    // Select pressed with the pointer over nothing: no pick, no sound.
    EXPECT_EQ(rig.Pick(-1), 0);
    EXPECT_FALSE(rig.set.HasSelection());
    EXPECT_TRUE(rig.sound.cues.empty());

    // A pick of an item that is not ready sounds but does not count (the pop-up mode hits any state).
    rig.set.SetMode(kAnswerModePopUp);
    rig.items[0]->SetState(kAnswerItemDeparting);
    // Item 0 is the expected answer but is departing. Pop-up mode still lets the pick hit, so both
    // cues play, but nothing is found and no wrong mark is set.
    EXPECT_EQ(rig.Pick(0), 0);
    EXPECT_EQ(rig.sound.cues.size(), 2u);
    EXPECT_EQ(rig.set.GetFoundCount(), 0);
    EXPECT_FALSE(rig.items[0]->HasWrongMark());
}

TEST(AnswerChoicesCheck, AnEmptySetAnswersTheSelectPress)
{
    // No items. Only the select press decides the result: 1 when it is held, 0 when it is not, and
    // no cue plays either way.
    AnswerRig rig;
    rig.player.select = false;
    EXPECT_EQ(rig.set.CheckSelectionWith(&rig.player, 0, 1, 1), 0);
    rig.player.select = true;
    EXPECT_EQ(rig.set.CheckSelectionWith(&rig.player, 0, 1, 1), 1);
    EXPECT_TRUE(rig.sound.cues.empty());
    // 1000 is what the lowest-row queries return with nothing to scan. The four all-items and
    // all-tags checks below hold because there are no items or tags to fail them.
    EXPECT_EQ(rig.set.LowestItemRow(), 1000);
    EXPECT_EQ(rig.set.LowestStandRow(), 1000);
    EXPECT_TRUE(rig.set.AreAllItemsSelectable());
    EXPECT_TRUE(rig.set.AreAllItemsHidden());
    EXPECT_TRUE(rig.set.AllTagsHidden());
    EXPECT_TRUE(rig.set.AllTagsShown());
    // No player: nothing was pressed.
    EXPECT_EQ(rig.set.CheckSelectionWith(nullptr, 0, 1, 1), 0);
}

// Expected {2, 0, 2}: FindItemForAnswer(n) gives the item listed at answer n, so answers 0 and 2
// both name item 2. Number 3 is past the list and gives kNoAnswerForNumber, which must differ from
// the no-selection value.
TEST(AnswerChoicesSetUp, ExpectedPositionsPlacementsAndCompanions)
{
    AnswerRig rig(4);
    const int32_t expected[] = {2, 0, 2};
    rig.set.EnableSwap();
    rig.set.SetSelection(1);
    // SetUp clears both the swap flag and the selection set just before it.
    rig.set.SetUp(false, expected, 3);
    EXPECT_FALSE(rig.set.IsSwapEnabled());
    EXPECT_FALSE(rig.set.HasSelection());
    EXPECT_EQ(rig.set.GetExpectedCount(), 3);
    EXPECT_EQ(rig.set.FindItemForAnswer(0), 2);
    EXPECT_EQ(rig.set.FindItemForAnswer(1), 0);
    EXPECT_EQ(rig.set.FindItemForAnswer(2), 2);
    EXPECT_EQ(rig.set.FindItemForAnswer(3), kNoAnswerForNumber);
    EXPECT_NE(kNoAnswerForNumber, kNoAnswerSelection);
    // Without a shuffle, each item's position id and answer index equal its index, and stand and
    // tag i follow it. The rows and depths are the values SetUp gives every item, stand and tag
    // alike.
    for (int32_t i = 0; i < 4; ++i)
    {
        AnswerItem* item = rig.set.GetItem(i);
        EXPECT_EQ(item->GetPositionId(), i);
        EXPECT_EQ(item->GetAnswerIndex(), i);
        EXPECT_EQ(item->GetRowOffset(), 6);
        EXPECT_FLOAT_EQ(item->GetDepth(), 0.9f);
        EXPECT_FALSE(item->IsPinned());
        EXPECT_EQ(rig.set.GetStand(i)->GetSlotNumber(), i);
        EXPECT_EQ(rig.set.GetStand(i)->GetRowOffset(), 5);
        EXPECT_FLOAT_EQ(rig.set.GetStand(i)->GetDepth(), 0.3f);
        EXPECT_EQ(rig.set.GetTag(i)->GetPositionId(), i);
        EXPECT_FALSE(rig.set.GetTag(i)->IsCorrect());
        EXPECT_EQ(rig.set.GetTag(i)->GetRowOffset(), 5);
        EXPECT_FLOAT_EQ(rig.set.GetTag(i)->GetDepth(), 1.0f);
    }
    // The lowest rows are the minimum over the items (all 6) and over the stands (all 5).
    EXPECT_EQ(rig.set.LowestItemRow(), 6);
    EXPECT_EQ(rig.set.LowestStandRow(), 5);

    // The fan-outs add their offsets.
    rig.set.StartItemsAnimation(-2, 0.04f);
    rig.set.PlaceStands(1, -0.03f);
    rig.set.PlaceTags(0, 0.0f);
    EXPECT_EQ(rig.set.GetItem(0)->GetRowOffset(), 4);
    EXPECT_FLOAT_EQ(rig.set.GetItem(0)->GetDepth(), 0.94f);
    EXPECT_EQ(rig.set.GetStand(3)->GetRowOffset(), 6);
    EXPECT_FLOAT_EQ(rig.set.GetStand(3)->GetDepth(), 0.27f);
    EXPECT_FLOAT_EQ(rig.set.GetTag(1)->GetDepth(), 1.0f);
    // SetStandsDepth replaces the depth only; the row from PlaceStands stays 6.
    rig.set.SetStandsDepth(0.5f);
    EXPECT_EQ(rig.set.GetStand(3)->GetRowOffset(), 6);
    EXPECT_FLOAT_EQ(rig.set.GetStand(3)->GetDepth(), 0.5f);
}

TEST(AnswerChoicesSetUp, AnyOrderPinsEveryItem)
{
    AnswerRig rig(3);
    rig.set.SetMode(kAnswerModeAnyOrder);
    rig.set.SetUpSingle(false, 1);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.set.GetItem(i)->IsPinned());
    // A pinned item with one expected position accepts every number; one without accepts none.
    EXPECT_TRUE(rig.set.GetItem(1)->AcceptsPosition(0));
    EXPECT_TRUE(rig.set.GetItem(1)->AcceptsPosition(5));
    EXPECT_FALSE(rig.set.GetItem(0)->AcceptsPosition(0));
}

TEST(AnswerChoicesSetUp, AShuffleKeepsTheExpectedItemsAndRenumbersPositions)
{
    const RandomStateGuard saved;
    // Each of the three seeds must move at least one of the six items, and the expected answers
    // must still lead to the items added as 4 and 1.
    for (uint32_t seed : {1u, 7u, 12345u})
    {
        qkSeedLibraryRandom(seed);
        AnswerRig rig(6);
        const int32_t expected[] = {4, 1};
        rig.set.SetUp(true, expected, 2);
        bool moved = false;
        for (int32_t i = 0; i < 6; ++i)
        {
            AnswerItem* item = rig.set.GetItem(i);
            // After the shuffle, position ids are renumbered 0..5 in the new order, while the
            // answer index still points back into rig.items.
            EXPECT_EQ(item->GetPositionId(), i);
            // The answer index names the item as it was added.
            EXPECT_EQ(item, rig.items[item->GetAnswerIndex()]);
            moved = moved || item->GetAnswerIndex() != i;
        }
        EXPECT_TRUE(moved) << seed;
        // Answer 0 follows the item added fifth, whose text is "e", wherever the shuffle put it.
        AnswerItem* first = rig.set.GetItem(rig.set.FindItemForAnswer(0));
        EXPECT_EQ(first->GetAnswerIndex(), 4);
        EXPECT_EQ(first->GetText(), u"e");
        EXPECT_EQ(rig.set.GetItem(rig.set.FindItemForAnswer(1))->GetAnswerIndex(), 1);
    }
}

TEST(AnswerChoicesSetUp, SettingsAndSlotPositions)
{
    AnswerRig rig;
    // Layout 2 gives row offsets 1, 0 and -2. SetRowOffsets then overrides the third, and a later
    // SetLayout(5) keeps that -1.
    rig.set.SetLayout(2);
    EXPECT_EQ(rig.set.GetRowOffset(0), 1);
    EXPECT_EQ(rig.set.GetRowOffset(1), 0);
    EXPECT_EQ(rig.set.GetRowOffset(2), -2);
    rig.set.SetRowOffsets(1, 0, -1);
    EXPECT_EQ(rig.set.GetRowOffset(2), -1);
    rig.set.SetLayout(5);
    EXPECT_EQ(rig.set.GetRowOffset(2), -1);
    rig.set.SetMode(4);
    rig.set.SetArrivalStyle(3);
    rig.set.SetFoundStyle(2);
    rig.set.SetSelection(0);
    // ResetSettings returns layout, mode, arrival style and found style to 0, and clears the
    // selection.
    rig.set.ResetSettings();
    EXPECT_EQ(rig.set.GetLayout(), 0);
    EXPECT_EQ(rig.set.GetMode(), 0);
    EXPECT_EQ(rig.set.GetArrivalStyle(), 0);
    EXPECT_EQ(rig.set.GetFoundStyle(), 0);
    EXPECT_FALSE(rig.set.HasSelection());

    SlotPositionList positions;
    positions.PushBack({1.0f, 2.0f, 3.0f});
    positions.PushBack({4.0f, 5.0f, 6.0f});
    // The set keeps its own copy: clearing the source list afterwards still leaves two positions
    // and slot 1's y of 5.
    rig.set.SetSlotPositions(positions, 0.25f);
    positions.Clear();
    EXPECT_EQ(rig.set.GetSlotPositionCount(), 2u);
    EXPECT_EQ(rig.set.GetSlotPosition(1).y, 5.0f);
    EXPECT_EQ(rig.set.GetDepthStep(), 0.25f);
    // Release empties the slot positions.
    rig.set.Release();
    EXPECT_EQ(rig.set.GetSlotPositionCount(), 0u);
}

// b is copy-built and c is copy-assigned from a. Changing a afterwards leaves both untouched, and
// c's earlier single entry is replaced. Worked value: c.At(4).z = 4 * 3 = 12.
TEST(SlotPositionList, CopiesAreDeepAndTheMaximumIsTheArrays)
{
    SlotPositionList a;
    for (int32_t i = 0; i < 5; ++i)
        a.PushBack({float(i), float(i) * 2.0f, float(i) * 3.0f});
    SlotPositionList b(a);
    SlotPositionList c;
    c.PushBack({9.0f, 9.0f, 9.0f});
    c = a;
    a.At(2).x = 100.0f;
    EXPECT_EQ(b.Size(), 5u);
    EXPECT_EQ(c.Size(), 5u);
    EXPECT_EQ(b.At(2).x, 2.0f);
    EXPECT_EQ(c.At(4).z, 12.0f);
    // Self-assignment must keep all five entries.
    c = c;
    EXPECT_EQ(c.Size(), 5u);
    EXPECT_EQ(a.MaxSize(), 0x7FFFFFFFu);
    // Vec3 is three floats with no padding.
    EXPECT_EQ(sizeof(Vec3), 12u);
}

TEST(AnswerChoicesPlay, ActivateDeactivateHide)
{
    AnswerRig rig(3);
    rig.set.SetUpSingle(false, 0);
    // Activate puts every item into arriving, so none is selectable yet and CountUnselectable
    // counts all three.
    rig.set.Activate();
    EXPECT_TRUE(rig.set.IsActive());
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.set.GetItemState(i), kAnswerItemArriving);
    EXPECT_FALSE(rig.set.AreAllItemsSelectable());
    EXPECT_EQ(rig.set.CountUnselectable(), 3);
    rig.ReadyAll();
    EXPECT_TRUE(rig.set.AreAllItemsSelectable());
    // Deactivate sends every item into departing.
    rig.set.Deactivate();
    EXPECT_FALSE(rig.set.IsActive());
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.set.GetItemState(i), kAnswerItemDeparting);
    rig.set.HideAll();
    EXPECT_TRUE(rig.set.AreAllItemsHidden());
    // Hiding keeps the text: item 2 still reads "c".
    EXPECT_EQ(rig.set.GetItemText(2), u"c");
}

TEST(AnswerChoicesPlay, ASelectionLeftFromClearedItemsNamesNothing)
{
    AnswerRig rig(3);
    rig.ReadyAll();
    // Selection 2 survives Clear. With only one new item, index 2 is out of range, so the selected
    // item is null and its position id is -1. The update must run without touching it.
    rig.set.SetSelection(2);
    rig.set.Clear();
    EXPECT_EQ(rig.set.GetItemCount(), 0);
    rig.items.clear();
    rig.Add();
    rig.Ready(0);
    EXPECT_EQ(rig.set.GetSelectedItem(), nullptr);
    EXPECT_EQ(rig.set.GetSelectedPositionId(), -1);
    rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetStand(0)->GetState(), kAnswerCompanionRest);
}

TEST(AnswerChoicesPlay, TheSelectedItemsStandRisesAndTheOthersLeave)
{
    AnswerRig rig(3);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    rig.set.SetSelection(1);
    // Waits up to 600 updates (10 seconds) for stand 1, under the selected item, to reach waiting.
    // Stand 0 belongs to an unselected item and must never start arriving.
    int32_t waitingAt = -1;
    for (int32_t f = 0; f < 600 && waitingAt < 0; ++f)
    {
        rig.set.Update(1.0f / 60.0f);
        EXPECT_NE(rig.set.GetStand(0)->GetState(), kAnswerCompanionArriving);
        if (rig.set.GetStand(1)->GetState() == kAnswerCompanionWaiting)
            waitingAt = f;
    }
    ASSERT_GE(waitingAt, 0);
    // A further second must keep the stand waiting, pinned at its target height, with the
    // highlight cue played once.
    for (int32_t f = 0; f < 60; ++f)
        rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.sound.Count(kCueAnswerHighlight), 1);
    EXPECT_EQ(rig.set.GetStand(1)->GetState(), kAnswerCompanionWaiting);
    EXPECT_EQ(rig.set.GetStand(1)->GetCurrent().y, rig.set.GetStand(1)->GetTarget().y);

    // The selection moves on: the old stand sinks to its home and rests.
    rig.set.SetSelection(2);
    for (int32_t f = 0; f < 600; ++f)
        rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetStand(1)->GetState(), kAnswerCompanionRest);
    EXPECT_EQ(rig.set.GetStand(2)->GetState(), kAnswerCompanionWaiting);
    EXPECT_EQ(rig.sound.Count(kCueAnswerHighlight), 2);

    // A stand at rest ignores a request to leave.
    rig.set.GetStand(0)->SetState(kAnswerCompanionLeaving);
    EXPECT_EQ(rig.set.GetStand(0)->GetState(), kAnswerCompanionRest);
}

TEST(AnswerChoicesReveal, TagsBindToTheItemsAndShowTheQualifyingOnes)
{
    AnswerRig rig(4);
    const int32_t expected[] = {2, 1};
    rig.set.SetUp(false, expected, 2);
    rig.ReadyAll();
    // Item 2 is the first expected answer, so the pick is right and returns 0 with answer 1 still
    // open.
    EXPECT_EQ(rig.Pick(2), 0);
    rig.items[3]->SetState(kAnswerItemDeparting);
    // Tag i stays bound to item i, so after the swap tag 0 reads id 1 and tag 1 reads id 0.
    rig.set.SwapPositionIds(rig.items[0], rig.items[1]);
    rig.set.RevealResults();
    EXPECT_FALSE(rig.set.HasSelection());
    // Found count 1: item 1 accepts it.
    EXPECT_EQ(rig.set.GetTag(0)->GetPositionId(), 1);
    EXPECT_EQ(rig.set.GetTag(1)->GetPositionId(), 0);
    EXPECT_TRUE(rig.set.GetTag(1)->IsCorrect());
    // Item 2 was listed for answer 0, not for found count 1.
    EXPECT_FALSE(rig.set.GetTag(2)->IsCorrect());
    // No wrong mark: tags of items in state 1 or 2 show.
    EXPECT_EQ(rig.set.GetTag(0)->GetState(), kAnswerCompanionArriving);
    EXPECT_EQ(rig.set.GetTag(1)->GetState(), kAnswerCompanionArriving);
    EXPECT_EQ(rig.set.GetTag(2)->GetState(), kAnswerCompanionArriving);
    // Item 3 is departing, so its tag stays at rest.
    EXPECT_EQ(rig.set.GetTag(3)->GetState(), kAnswerCompanionRest);
    EXPECT_FALSE(rig.set.AllTagsShown());
    EXPECT_FALSE(rig.set.AllTagsHidden());

    // Ten seconds of updates bring tag 0 to waiting at its target. HideTags and ten more seconds
    // return it to rest.
    for (int32_t f = 0; f < 600; ++f)
        rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetTag(0)->GetState(), kAnswerCompanionWaiting);
    EXPECT_EQ(rig.set.GetTag(0)->GetCurrent().y, rig.set.GetTag(0)->GetTarget().y);
    rig.set.HideTags();
    for (int32_t f = 0; f < 600; ++f)
        rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetTag(0)->GetState(), kAnswerCompanionRest);
    EXPECT_TRUE(rig.set.AllTagsHidden());
}

TEST(AnswerChoicesReveal, AWrongPickShowsOnlyTheFirstWronglyMarkedAndTheRightOnes)
{
    AnswerRig rig(4);
    rig.set.SetUpSingle(false, 3);
    rig.ReadyAll();
    // Item 3 is the only answer, so picking 2 is wrong and marks item 2. Item 1 is then marked by
    // hand.
    EXPECT_EQ(rig.Pick(2), 2);
    rig.items[1]->SetWrongMark();
    rig.set.RevealResults();
    // Item 1 is the first marked item by index, so only its tag shows among the wrong ones; item
    // 2's tag stays at rest although it is marked. Tag 3 shows as correct, and unmarked, unlisted
    // item 0 stays at rest.
    EXPECT_EQ(rig.set.GetTag(0)->GetState(), kAnswerCompanionRest);
    EXPECT_EQ(rig.set.GetTag(1)->GetState(), kAnswerCompanionArriving);
    EXPECT_EQ(rig.set.GetTag(2)->GetState(), kAnswerCompanionRest);
    EXPECT_EQ(rig.set.GetTag(3)->GetState(), kAnswerCompanionArriving);
    EXPECT_TRUE(rig.set.GetTag(3)->IsCorrect());
}

// Seeds both random sources with 99 so that pop-up timing and choices repeat on every run. It
// fixes the frame time at 1/60 and restores the saved value in TearDown.
class AnswerChoicesPopUp : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        m_frame = FrameDeltaTime;
        qkSeedLibraryRandom(99);
        qkSeedSharedRandom(99);
        FrameDeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override { FrameDeltaTime = m_frame; }
    float m_frame = 0.0f;
};

TEST_F(AnswerChoicesPopUp, ActivateLeavesItemsHiddenAndTheNextExpectedOneAppears)
{
    AnswerRig rig(5);
    rig.set.SetMode(kAnswerModePopUp);
    const int32_t expected[] = {3, 1};
    rig.set.SetUp(false, expected, 2);
    rig.set.Activate();
    // In pop-up mode, Activate leaves everything hidden and starts the timer. The set still
    // reports every item as selectable.
    EXPECT_TRUE(rig.set.AreAllItemsHidden());
    ASSERT_NE(rig.set.GetRevealTimer(), nullptr);
    EXPECT_TRUE(rig.set.GetRevealTimer()->IsRunning());
    EXPECT_TRUE(rig.set.AreAllItemsSelectable());
    // One update brings out item 3, the first expected answer; the other four stay at rest.
    rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetItemState(3), kAnswerItemArriving);
    for (int32_t i : {0, 1, 2, 4})
        EXPECT_EQ(rig.set.GetItemState(i), kAnswerItemRest) << i;
}

TEST_F(AnswerChoicesPopUp, ToggledItemsAreSettledCandidatesAndTheTimerRestarts)
{
    // Eight items with item 5 expected, run for 30 seconds (1800 updates). A candidate is a
    // settled item that is neither selected nor the hidden next expected item. A toggle is ready
    // to departing or rest to arriving.
    AnswerRig rig(8);
    rig.set.SetMode(kAnswerModePopUp);
    const int32_t expected[] = {5};
    rig.set.SetUp(false, expected, 1);
    rig.set.Activate();
    int32_t restarts = 0, toggles = 0;
    int32_t lastTicks = rig.set.GetRevealTimer()->GetRemainingTicks();
    for (int32_t f = 0; f < 60 * 30; ++f)
    {
        // Keep a ready item selected from the middle of the run: it must never be toggled.
        if (f == 600)
            for (int32_t i = 0; i < 8; ++i)
                if (rig.set.GetItemState(i) == kAnswerItemReady)
                {
                    rig.set.SetSelection(i);
                    break;
                }
        // The next expected item, when hidden, appears first and is no candidate then.
        AnswerItem* next = rig.set.NextExpectedItem();
        // A hidden next expected item counts as a restart by itself, and its appearance is one of
        // the changes.
        const bool nextHidden = next->GetState() == kAnswerItemRest;
        std::vector<int32_t> before;
        int32_t candidates = 0;
        for (int32_t i = 0; i < 8; ++i)
        {
            AnswerItem* item = rig.set.GetItem(i);
            before.push_back(item->GetState());
            if (item->IsSettled() && i != rig.set.GetSelection() && !(nextHidden && item == next))
                ++candidates;
        }
        rig.set.Update(1.0f / 60.0f);
        const int32_t ticks = rig.set.GetRevealTimer()->GetRemainingTicks();
        int32_t changed = 0;
        for (int32_t i = 0; i < 8; ++i)
        {
            const int32_t now = rig.set.GetItemState(i);
            if ((before[i] == kAnswerItemReady && now == kAnswerItemDeparting) ||
                (before[i] == kAnswerItemRest && now == kAnswerItemArriving))
            {
                ++changed;
                EXPECT_NE(i, rig.set.GetSelection());
            }
        }
        // A restart is seen when the next item had to appear or the remaining ticks went up. The
        // new count must lie in 29..90. Besides the shown item, between 1 and max(1, candidates /
        // 2) items toggle: with 6 candidates, at most 3. Between restarts nothing may change.
        if (nextHidden || ticks > lastTicks)
        {
            ++restarts;
            EXPECT_GE(ticks, 29);
            EXPECT_LE(ticks, 90);
            const int32_t shown = nextHidden ? 1 : 0;
            if (candidates > 0)
            {
                EXPECT_GE(changed - shown, 1) << f;
                EXPECT_LE(changed - shown, std::max(1, candidates / 2)) << f;
            }
            toggles += changed - shown;
        }
        else
        {
            EXPECT_EQ(changed, 0) << f;
        }
        lastTicks = ticks;
    }
    // Over 30 seconds, both restarts and toggles must exceed 15.
    EXPECT_GT(restarts, 15);
    EXPECT_GT(toggles, 15);

    // The reveal: the timer stops and every item comes in.
    rig.set.Deactivate();
    EXPECT_FALSE(rig.set.GetRevealTimer()->IsRunning());
    // After the timer stops, the reveal must bring every item out of rest.
    rig.set.RevealResults();
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NE(rig.set.GetItemState(i), kAnswerItemRest);
}

TEST_F(AnswerChoicesPopUp, SwapGivesTheAppearingItemAHiddenItemsPlace)
{
    AnswerRig rig(6);
    rig.set.SetMode(kAnswerModePopUp);
    rig.set.SetUpSingle(false, 0);
    rig.set.EnableSwap();
    rig.set.Activate();
    // Item 0 appears first. With swap on it takes a hidden item's position id, so the ids stay a
    // permutation of 0..5.
    rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(rig.set.GetItemState(0), kAnswerItemArriving);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 6; ++i)
        ids.push_back(rig.set.GetItem(i)->GetPositionId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Every other item is hidden, so the appearing one always trades places.
    EXPECT_NE(rig.set.GetItem(0)->GetPositionId(), 0);
}

TEST_F(AnswerChoicesPopUp, StopsOnceEveryAnswerIsFoundAndDeactivatesWithoutATimer)
{
    AnswerRig rig(3);
    rig.set.SetMode(kAnswerModePopUp);
    rig.set.SetUpSingle(false, 1);
    // Deactivating or revealing before any activation has no timer to stop.
    rig.set.Deactivate();
    rig.set.RevealResults();
    EXPECT_EQ(rig.set.GetRevealTimer(), nullptr);

    rig.set.HideAll();
    rig.set.SetUpSingle(false, 1);
    rig.set.Activate();
    EXPECT_TRUE(rig.set.IsRevealRunning());
    rig.Ready(1);
    // Item 1 is the only answer, so this pick finds everything and returns 1, which stops the
    // reveal.
    EXPECT_EQ(rig.Pick(1), 1);
    EXPECT_FALSE(rig.set.IsRevealRunning());
}
} // namespace
