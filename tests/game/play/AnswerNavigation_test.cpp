// The answer selection by direction buttons and by the pointer, over items at fixed screen positions.
#include <gtest/gtest.h>

#include <vector>

#include "AnswerTestDoubles.h"
#include "game/play/SlotPositionList.h"

namespace
{
constexpr int32_t kUp = 0, kDown = 1, kLeft = 2, kRight = 3;
constexpr uint32_t kButtons[] = {kAnswerButtonUp, kAnswerButtonDown, kAnswerButtonLeft, kAnswerButtonRight};

// Items ready at the given pixels.
void PlaceReady(AnswerRig& rig, const std::vector<Vec3>& pixels)
{
    while (rig.items.size() < pixels.size())
        rig.Add();
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        rig.Ready(int32_t(i));
        rig.items[i]->SetTarget(pixels[i]);
    }
}

// One press of a direction button with the pointer left where it was.
void Press(AnswerRig& rig, int32_t direction)
{
    rig.player.pressed = kButtons[direction];
    rig.set.HandleNavigation(&rig.player);
    rig.player.pressed = 0;
}

TEST(AnswerNavigation, NothingSelectedGoesToTheNearestCorner)
{
    AnswerRig rig;
    PlaceReady(rig, {{600, 300, 0}, {100, 100, 0}, {1200, 700, 0}, {50, 650, 0}});
    struct Case
    {
        int32_t direction;
        int32_t selected;
    } cases[] = {{kUp, 1}, {kLeft, 1}, {kDown, 2}, {kRight, 2}};
    for (const Case& c : cases)
    {
        rig.set.ClearSelection();
        Press(rig, c.direction);
        EXPECT_EQ(rig.set.GetSelection(), c.selected) << c.direction;
        EXPECT_FALSE(rig.set.IsPointerSelection());
    }
    // Only ready items count: without item 1, item 3 (652 px away) beats item 0 (671 px).
    rig.items[1]->SetState(kAnswerItemDeparting);
    rig.set.ClearSelection();
    Press(rig, kUp);
    EXPECT_EQ(rig.set.GetSelection(), 3);
}

TEST(AnswerNavigation, NoReadyItemLeavesNoneAndHandsOverToThePointer)
{
    AnswerRig rig(3);
    rig.set.SetUpSingle(false, 0);
    rig.set.SetSelection(kNoAnswerSelection);
    // Take the pointer flag away first with a pick by button.
    PlaceReady(rig, {{100, 100, 0}, {200, 100, 0}, {300, 100, 0}});
    Press(rig, kUp);
    EXPECT_FALSE(rig.set.IsPointerSelection());
    rig.set.HideAll();
    rig.set.ClearSelection();
    Press(rig, kDown);
    EXPECT_FALSE(rig.set.HasSelection());
    EXPECT_TRUE(rig.set.IsPointerSelection());
}

TEST(AnswerNavigation, GeometricMovesPreferAlignmentThenDistance)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> pixels; // item 0 is selected
        int32_t direction;
        int32_t expected;
    } cases[] = {
        {"nearer of two straight above", {{500, 500, 0}, {500, 400, 0}, {500, 450, 0}}, kUp, 2},
        {"better aligned beats nearer", {{500, 500, 0}, {500, 300, 0}, {560, 440, 0}}, kUp, 1},
        // Alignments 1.0 and 0.9889 lie within 0.015: the nearer wins.
        {"near tie goes to the nearer", {{500, 500, 0}, {500, 300, 0}, {515, 400, 0}}, kUp, 2},
        {"first nearly aligned kept when farther comes later",
         {{500, 500, 0}, {515, 400, 0}, {500, 300, 0}},
         kUp,
         1},
        {"nothing that way", {{500, 500, 0}, {400, 500, 0}, {500, 600, 0}}, kRight, kNoAnswerSelection},
        {"alignment must exceed 0.07", {{500, 500, 0}, {1500, 570, 0}}, kDown, kNoAnswerSelection},
        {"an item on the same spot is never chosen", {{500, 500, 0}, {500, 500, 0}, {500, 100, 0}}, kUp, 2},
        {"down", {{500, 100, 0}, {510, 600, 0}, {900, 300, 0}}, kDown, 1},
        {"left", {{500, 100, 0}, {100, 110, 0}, {300, 400, 0}}, kLeft, 1},
    };
    for (const Case& c : cases)
    {
        AnswerRig rig;
        PlaceReady(rig, c.pixels);
        rig.set.SetSelection(0);
        EXPECT_EQ(rig.set.NavigateGeometric(c.direction), c.expected) << c.name;
    }
}

TEST(AnswerNavigation, AButtonMoveKeepsTheSelectionWhenNothingLiesThatWay)
{
    AnswerRig rig;
    PlaceReady(rig, {{500, 500, 0}, {400, 500, 0}});
    rig.set.SetSelection(0);
    Press(rig, kRight);
    EXPECT_EQ(rig.set.GetSelection(), 0);
    Press(rig, kLeft);
    EXPECT_EQ(rig.set.GetSelection(), 1);
    EXPECT_FALSE(rig.set.IsPointerSelection());
    // Layouts above 12 move sideways by geometry too.
    rig.set.SetLayout(13);
    Press(rig, kRight);
    EXPECT_EQ(rig.set.GetSelection(), 0);
}

TEST(AnswerNavigation, LayoutFiveWalksItsOrder)
{
    struct Case
    {
        const char* name;
        int32_t from;
        int32_t direction;
        std::vector<int32_t> notReady;
        int32_t expected;
    } cases[] = {
        {"right from 0", 0, kRight, {}, 4},
        {"right from 0 past 4", 0, kRight, {4}, 1},
        {"right from 0 past 4, 1, 5, 2", 0, kRight, {4, 1, 5, 2}, 6},
        {"right with nothing ready stays", 0, kRight, {4, 1, 5, 2, 6}, 0},
        {"left from 0", 0, kLeft, {}, 3},
        {"left at 3 stays", 3, kLeft, {}, 3},
        {"right at 6 stays", 6, kRight, {}, 6},
        {"left from 6", 6, kLeft, {}, 2},
    };
    for (const Case& c : cases)
    {
        AnswerRig rig(7);
        rig.set.SetLayout(5);
        rig.set.SetUpSingle(false, 0);
        rig.ReadyAll();
        for (int32_t i : c.notReady)
            rig.items[i]->SetState(kAnswerItemDeparting);
        rig.set.SetSelection(c.from);
        Press(rig, c.direction);
        EXPECT_EQ(rig.set.GetSelection(), c.expected) << c.name;
    }
}

TEST(AnswerNavigation, LayoutFiveWithMoreItemsThanItsOrderKeepsAnOffOrderSelection)
{
    AnswerRig rig(9);
    rig.set.SetLayout(6);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    rig.set.SetSelection(8);
    EXPECT_EQ(rig.set.NavigateByOrder(kRight), kNoAnswerSelection);
    EXPECT_EQ(rig.set.NavigateByOrder(kLeft), kNoAnswerSelection);
    Press(rig, kLeft);
    EXPECT_EQ(rig.set.GetSelection(), 8);

    // Fewer items than the order: positions without an item are skipped.
    AnswerRig few(4);
    few.set.SetLayout(5);
    few.set.SetUpSingle(false, 0);
    few.ReadyAll();
    few.set.SetSelection(0);
    Press(few, kRight);
    EXPECT_EQ(few.set.GetSelection(), 1);
    Press(few, kRight);
    EXPECT_EQ(few.set.GetSelection(), 2);
}

TEST(AnswerNavigation, LayoutElevenWalksTheSlotsByX)
{
    AnswerRig rig(4);
    SlotPositionList slots;
    slots.PushBack({300, 0, 0});
    slots.PushBack({100, 50, 0});
    slots.PushBack({500, 20, 0});
    slots.PushBack({200, 10, 0});
    rig.set.SetSlotPositions(slots, 0.1f);
    rig.set.SetLayout(11);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    // Items 0 and 2 trade places: item 2 now sits on slot 0 and item 0 on slot 2.
    rig.set.SwapPositionIds(rig.items[0], rig.items[2]);
    EXPECT_EQ(rig.set.IndexForPositionId(0), 2);
    EXPECT_EQ(rig.set.PositionIdAt(2), 0);

    // By x the slots run 1, 3, 0, 2: items 1, 3, 2, 0.
    rig.set.SetSelection(1);
    std::vector<int32_t> walk;
    for (int32_t i = 0; i < 4; ++i)
    {
        Press(rig, kRight);
        walk.push_back(rig.set.GetSelection());
    }
    EXPECT_EQ(walk, (std::vector<int32_t>{3, 2, 0, 0}));
    Press(rig, kLeft);
    EXPECT_EQ(rig.set.GetSelection(), 2);
}

TEST(AnswerNavigation, LayoutElevenEqualSlotsMapToTheirFirstEntry)
{
    AnswerRig rig(3);
    SlotPositionList slots;
    slots.PushBack({300, 0, 0});
    slots.PushBack({100, 0, 0});
    slots.PushBack({300, 0, 0});
    rig.set.SetSlotPositions(slots, 0.1f);
    rig.set.SetLayout(11);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    // The order is slots 1, 0, 0: slot 2 is never reached, and from it there is no walk.
    rig.set.SetSelection(1);
    Press(rig, kRight);
    EXPECT_EQ(rig.set.GetSelection(), 0);
    Press(rig, kRight);
    EXPECT_EQ(rig.set.GetSelection(), 0);
    rig.set.SetSelection(2);
    Press(rig, kLeft);
    EXPECT_EQ(rig.set.GetSelection(), 2);
}

TEST(AnswerPointer, MoveRestAndButtonSequence)
{
    AnswerRig rig;
    PlaceReady(rig, {{100, 100, 0}, {300, 100, 0}, {500, 100, 0}});
    rig.set.SetUpSingle(false, 0);
    PlaceReady(rig, {{100, 100, 0}, {300, 100, 0}, {500, 100, 0}});
    auto check = [&](int32_t x) { return rig.set.CheckSelectionWith(&rig.player, 0, x, 10); };

    // The pointer moves onto item 1: it takes the selection and the hook runs once.
    rig.items[1]->hovered = true;
    check(1);
    EXPECT_EQ(rig.set.GetSelection(), 1);
    EXPECT_TRUE(rig.set.IsPointerSelection());
    EXPECT_EQ(rig.player.hooks, 1);
    // Resting on it keeps it; the selected item is tested generously, the others not.
    check(1);
    EXPECT_EQ(rig.set.GetSelection(), 1);
    EXPECT_EQ(rig.player.hooks, 1);
    EXPECT_TRUE(rig.items[1]->lastGenerous);
    EXPECT_FALSE(rig.items[0]->lastGenerous);

    // A button moves the selection; the resting pointer does not take it back.
    rig.player.pressed = kAnswerButtonRight;
    check(1);
    rig.player.pressed = 0;
    EXPECT_EQ(rig.set.GetSelection(), 2);
    EXPECT_FALSE(rig.set.IsPointerSelection());
    EXPECT_FALSE(rig.set.HasPointerMoved());
    const int32_t tests = rig.items[1]->tests;
    check(1);
    check(1);
    EXPECT_EQ(rig.set.GetSelection(), 2);
    EXPECT_EQ(rig.items[1]->tests, tests);

    // Moving off every item leaves a button selection as it was.
    rig.items[1]->hovered = false;
    check(2);
    EXPECT_EQ(rig.set.GetSelection(), 2);
    // Moving onto item 1 takes it over.
    rig.items[1]->hovered = true;
    check(3);
    EXPECT_EQ(rig.set.GetSelection(), 1);
    EXPECT_TRUE(rig.set.IsPointerSelection());
    // Off again: a pointer selection goes.
    rig.items[1]->hovered = false;
    check(4);
    EXPECT_FALSE(rig.set.HasSelection());
    // The first item hit wins.
    rig.items[0]->hovered = rig.items[2]->hovered = true;
    check(5);
    EXPECT_EQ(rig.set.GetSelection(), 0);
}

TEST(AnswerPointer, TheFirstReadingCountsAsAMove)
{
    AnswerRig rig;
    PlaceReady(rig, {{100, 100, 0}});
    rig.items[0]->hovered = true;
    EXPECT_FALSE(rig.set.HasPointerMoved());
    rig.set.CheckSelectionWith(&rig.player, 0, 0, 0);
    EXPECT_TRUE(rig.set.HasPointerMoved());
    EXPECT_EQ(rig.set.GetSelection(), 0);
    // Only a change of position counts afterwards: a button press hands over until then.
    rig.player.pressed = kAnswerButtonDown;
    rig.set.CheckSelectionWith(&rig.player, 0, 0, 0);
    EXPECT_FALSE(rig.set.HasPointerMoved());
    rig.player.pressed = 0;
    rig.set.CheckSelectionWith(&rig.player, 0, 0, 1);
    EXPECT_TRUE(rig.set.HasPointerMoved());
}
} // namespace
