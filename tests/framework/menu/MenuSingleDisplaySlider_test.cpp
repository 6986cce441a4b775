// The single-display slider's displays: the display and its two copies show the entry and its
// neighbours from the populator, and swap roles after a step.
#include "MenuComponentWorld.h"

#include <map>

#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/overlays/COverlayPopulator.h"
#include "kernel/qkNameHash.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

// Remembers which entry each overlay was given.
class SliderShownPopulator : public COverlayPopulator
{
  public:
    explicit SliderShownPopulator(uint32_t n) : count(n) {}
    int32_t Populate(CFBehaviour* overlay, uint32_t index) override
    {
        shown[overlay] = index;
        return 1;
    }
    uint32_t GetCount() override { return count; }
    bool Reserve(uint32_t) override { return true; }
    void Clear() override { count = 0; }
    uint32_t count;
    std::map<CFBehaviour*, uint32_t> shown;
};

// The single-display slider: the display and its two copies show the entry and its neighbours, and a
// step forward makes the right display the current one.
class SliderDisplays : public ComponentWorld
{
  protected:
    void Make()
    {
        d = Component<MenuItem_SingleDisplaySlider>("Framework_MenuItem_SingleDisplaySlider");
        display = PlacedOverlay(d->node, nullptr, 0.0f, 0.0f, 40.0f, 10.0f,
                                "tarsktech::overlay::BehaviourStringOverlay");
        SetNode(d->Data(), kSliderDisplayParam, display->node);
        Step(0.0f);
        Ready();
    }
    MenuItem_SingleDisplaySlider* d = nullptr;
    BehaviourOverlay* display = nullptr;
};

TEST_F(SliderDisplays, TheDisplaysShowTheEntryAndItsNeighboursAndSwapAfterAStep)
{
    Make();
    ASSERT_TRUE(d->hasDisplays);
    const std::string id = std::to_string(int32_t(display->node->NameHash()));
    EXPECT_EQ(d->displays[SLIDER_CURRENT].overlay, display);
    EXPECT_EQ(d->displays[SLIDER_LEFT].overlay->node->NameHash(), qkNameHash((id + "Left").c_str()));
    EXPECT_EQ(d->displays[SLIDER_RIGHT].overlay->node->NameHash(), qkNameHash((id + "Right").c_str()));
    SliderShownPopulator four(4);
    d->SetPopulator(&four);
    struct Case
    {
        int32_t step; // +1 forward, -1 back, 0 none
        uint32_t left, current, right;
    };
    const Case cases[] = {{0, 3, 0, 1}, {1, 0, 1, 2}, {1, 1, 2, 3}, {1, 2, 3, 0}, {-1, 1, 2, 3}};
    for (const Case& c : cases)
    {
        BehaviourOverlay* right = d->displays[SLIDER_RIGHT].overlay;
        BehaviourOverlay* left = d->displays[SLIDER_LEFT].overlay;
        if (c.step)
            d->HandleInput(&user, 3, float(c.step));
        d->Update(); // no transition lists: the step ends at once
        EXPECT_EQ(d->busy, 0);
        if (c.step)
            EXPECT_EQ(d->displays[SLIDER_CURRENT].overlay, c.step > 0 ? right : left);
        EXPECT_EQ(four.shown[d->displays[SLIDER_LEFT].overlay], c.left) << c.current;
        EXPECT_EQ(four.shown[d->displays[SLIDER_CURRENT].overlay], c.current) << c.current;
        EXPECT_EQ(four.shown[d->displays[SLIDER_RIGHT].overlay], c.right) << c.current;
    }
}

// A display that is neither a texture nor a string overlay gives no displays.
TEST_F(SliderDisplays, APlainDisplayShowsNothing)
{
    d = Component<MenuItem_SingleDisplaySlider>("Framework_MenuItem_SingleDisplaySlider");
    display = PlacedOverlay(d->node, nullptr, 0.0f, 0.0f);
    SetNode(d->Data(), kSliderDisplayParam, display->node);
    Ready();
    EXPECT_FALSE(d->hasDisplays);
    SliderShownPopulator two(2);
    d->SetPopulator(&two);
    EXPECT_TRUE(two.shown.empty());
    EXPECT_EQ(d->Index()->count, 2u);
}
// Button 4 steps by the selection region below the slider that a cursor is over: -1 back, +1 forward,
// elsewhere (or with no regions at all) nothing; the axis still steps.
TEST_F(SliderDisplays, ACursorPressOverARegionStepsByItsValue)
{
    Make();
    for (const int32_t value : {-1, 1})
    {
        BehaviourOverlay* region =
            PlacedOverlay(d->node, "Framework_Cursor_SelectionRegion", value * 100.0f, 0.0f, 20.0f, 20.0f);
        Set<int32_t>(region->node->EntityClass(), kRegionValueParam, value);
    }
    SliderShownPopulator four(4);
    d->SetPopulator(&four);
    user.cursors = entry;
    struct Case
    {
        bool regions;
        int32_t button;
        float x, value;
        uint32_t index; // after the press, from 0
    };
    const Case cases[] = {
        {true, 4, -100.0f, 1.0f, 3}, // back
        {true, 4, 100.0f, 1.0f, 1},  // forward
        {true, 4, 0.0f, 1.0f, 0},    // over neither
        {true, 3, 0.0f, -1.0f, 3},   // the axis
        {false, 4, -100.0f, 1.0f, 0}, {false, 4, 100.0f, 1.0f, 0}, {false, 3, 0.0f, 1.0f, 1},
    };
    for (const Case& c : cases)
    {
        delete d->cursorRegions;
        d->cursorRegions = nullptr;
        if (c.regions)
            d->BuildCursorRegions();
        Step(0.0f);
        d->UpdateRectangle();
        d->Index()->index = 0;
        PointAt(c.x, 0.0f);
        d->HandleInput(&user, c.button, c.value);
        d->Update();
        EXPECT_EQ(d->Index()->index, c.index) << c.regions << " " << c.button << " at " << c.x;
    }
}

} // namespace
