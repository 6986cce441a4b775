// The slider bar's parts: the knob placed along its track, the arrows shown and faded at the ends, and a
// cursor pressing the arrows, the track or the knob, whose drag moves the value.
#include "MenuComponentWorld.h"

#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuItemValueItem.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

// A cursor whose select button the test holds.
class HoldCursor : public PointCursor
{
  public:
    float GetChannelValue(int32_t channel, int32_t) override { return channel == 0 && held ? 1.0f : 0.0f; }
    bool held = false;
};

class SliderParts : public ComponentWorld
{
  protected:
    // A slider of `steps` steps on a track from (sx, sy) to (ex, ey), with its knob and both arrows.
    MenuItem_SliderBar* Make(float sx, float sy, float ex, float ey, uint8_t steps = 10)
    {
        s = Component<MenuItem_SliderBar>("Framework_MenuItem_SliderBar");
        s->width = 200.0f;
        s->height = 20.0f;
        s->pivotX = s->pivotY = 0.5f;
        s->AlterPositionXYTo(50.0f, 0.0f, 0.0f, 4, false);
        knob = PlacedOverlay(s->node, nullptr, sx, sy, 10.0f, 10.0f);
        up = PlacedOverlay(s->node, nullptr, 130.0f, 0.0f, 10.0f, 10.0f);
        down = PlacedOverlay(s->node, nullptr, -30.0f, 0.0f, 10.0f, 10.0f);
        BehaviourOverlay* start = PlacedOverlay(s->node, nullptr, sx, sy);
        BehaviourOverlay* end = PlacedOverlay(s->node, nullptr, ex, ey);
        for (BehaviourOverlay* o : {knob, up, down})
            o->pivotX = o->pivotY = 0.5f;
        CFEntityClass* data = s->Data();
        Set<uint8_t>(data, kSliderBarStepCountParam, steps);
        SetNode(data, kSliderBarKnobParam, knob->node);
        SetNode(data, kSliderBarIncreaseArrowParam, up->node);
        SetNode(data, kSliderBarDecreaseArrowParam, down->node);
        SetNode(data, kSliderBarTrackStartParam, start->node);
        SetNode(data, kSliderBarTrackEndParam, end->node);
        Step(0.0f);
        Ready();
        return s;
    }
    // An alter shows where it stood before each frame's step: a frame of no time follows to read it.
    void Advance(float seconds)
    {
        Step(seconds);
        Step(0.0f);
    }
    float KnobX() const { return knob->values[OVERLAY_POSITION_X].value; }
    float KnobY() const { return knob->values[OVERLAY_POSITION_Y].value; }

    MenuItem_SliderBar* s = nullptr;
    BehaviourOverlay *knob = nullptr, *up = nullptr, *down = nullptr;
};

// A set value puts the knob at once; the arrow of a reached end is hidden at once.
TEST_F(SliderParts, ASetValuePlacesTheKnobAndTheArrowsAtOnce)
{
    Make(0.0f, 0.0f, 100.0f, 0.0f);
    struct Case
    {
        float value, knobX;
        int upAlpha, downAlpha;
    };
    const Case cases[] = {
        {0.3f, 30.0f, 127, 127}, {1.0f, 100.0f, 0, 127}, {0.0f, 0.0f, 127, 0}, {0.5f, 50.0f, 127, 127}};
    for (const Case& c : cases)
    {
        s->SetValue(c.value);
        Step(0.0f);
        EXPECT_NEAR(KnobX(), c.knobX, 1e-3f) << c.value;
        EXPECT_EQ(Alpha(up), c.upAlpha) << c.value;
        EXPECT_EQ(Alpha(down), c.downAlpha) << c.value;
    }
}

// Steps move the knob over its move time (0.2 s); reaching the top fades the increase arrow out over the
// arrow time (0.3 s), leaving it fades it back in.
TEST_F(SliderParts, StepsSlideTheKnobAndFadeTheArrowAtTheEnds)
{
    Make(0.0f, 0.0f, 100.0f, 0.0f);
    s->SetValue(0.9f);
    Step(0.0f);
    s->StepOnce(true);
    Advance(0.1f);
    EXPECT_GT(KnobX(), 90.0f);
    EXPECT_LT(KnobX(), 100.0f);
    EXPECT_GT(Alpha(up), 0);
    Advance(0.15f);
    EXPECT_NEAR(KnobX(), 100.0f, 1e-3f);
    EXPECT_GT(Alpha(up), 0);
    Advance(0.1f);
    EXPECT_EQ(Alpha(up), 0);
    s->StepOnce(false);
    Advance(0.35f);
    EXPECT_EQ(Alpha(up), 127);
    EXPECT_NEAR(KnobX(), 90.0f, 1e-3f);
}

// The knob goes along any track direction by value x track length.
TEST_F(SliderParts, TheKnobFollowsTheTracksDirection)
{
    Make(10.0f, 10.0f, 10.0f, -40.0f, 5);
    s->SetValue(0.4f);
    Step(0.0f);
    EXPECT_NEAR(KnobX(), 10.0f, 1e-3f);
    EXPECT_NEAR(KnobY(), -10.0f, 1e-3f);
}

// Without a track the value still changes but no knob moves.
TEST_F(SliderParts, WithoutATrackTheKnobStays)
{
    Make(0.0f, 0.0f, 100.0f, 0.0f);
    s->hasTrack = false;
    s->SetValue(0.8f);
    Step(0.0f);
    EXPECT_FLOAT_EQ(s->GetValue(), 0.8f);
    EXPECT_NEAR(KnobX(), 0.0f, 1e-3f);
}

// A press on the item beside its parts (where its label stands) is taken and changes nothing: only the
// track's span sets a value from the cursor.
TEST_F(SliderParts, APressBesideThePartsChangesNothing)
{
    Make(0.0f, 0.0f, 100.0f, 0.0f);
    s->BuildCursorRegions();
    s->UpdateRectangle();
    HoldCursor hand;
    hand.state = CURSOR_SHOWN;
    user.cursors.cursors[0] = &hand;
    user.cursors.count = 1;
    s->SetValue(0.5f);
    Step(0.0f);
    struct Case
    {
        float x;
        int32_t answer;
        float value;
    };
    const Case cases[] = {
        {-45.0f, 1, 0.5f}, // left of the decrease arrow: the label
        {-15.0f, 1, 0.5f}, // between the arrow and the track
        {145.0f, 1, 0.5f}, // right of the increase arrow
        {0.0f, 1, 0.0f},   // the track's ends still reach its ends
        {100.0f, 1, 1.0f},
    };
    for (const Case& c : cases)
    {
        hand.x = c.x;
        hand.y = 0.0f;
        EXPECT_EQ(s->HandleInput(&user, 4, 1.0f), c.answer) << c.x;
        EXPECT_NEAR(s->GetValue(), c.value, 1e-4f) << c.x;
        s->SetValue(0.5f);
        Step(0.0f);
    }
    user.cursors.cursors[0] = nullptr;
    user.cursors.count = 0;
}

// Button 4 from a cursor: on an arrow a step, on the track a jump to the cursor, on the knob a drag that
// follows the cursor until its button is let go.
TEST_F(SliderParts, ACursorPressesTheArrowsTheTrackAndDragsTheKnob)
{
    Make(0.0f, 0.0f, 100.0f, 0.0f);
    s->BuildCursorRegions();
    s->UpdateRectangle();
    HoldCursor hand;
    hand.state = CURSOR_SHOWN;
    user.cursors.cursors[0] = &hand;
    user.cursors.count = 1;
    s->SetValue(0.5f);
    Step(0.0f);
    struct Case
    {
        float x;
        float value;
    };
    const Case presses[] = {{130.0f, 0.6f}, {-30.0f, 0.5f}, {20.0f, 0.2f}};
    for (const Case& c : presses)
    {
        hand.x = c.x;
        hand.y = 0.0f;
        EXPECT_EQ(s->HandleInput(&user, 4, 1.0f), 1) << c.x;
        EXPECT_NEAR(s->GetValue(), c.value, 1e-4f) << c.x;
        s->Update();
        Advance(0.35f);
    }
    // Button 4 away from every part is left to the item's lists.
    hand.x = 500.0f;
    EXPECT_EQ(s->HandleInput(&user, 4, 1.0f), 0);
    // The knob (now at 20): a drag.
    hand.x = 20.0f;
    hand.held = true;
    EXPECT_EQ(s->HandleInput(&user, 4, 1.0f), 1);
    EXPECT_EQ(s->dragCursor, &hand);
    hand.x = 70.0f;
    s->Update();
    EXPECT_NEAR(s->GetValue(), 0.7f, 1e-4f);
    hand.held = false;
    hand.x = 90.0f;
    s->Update();
    EXPECT_EQ(s->dragCursor, nullptr);
    EXPECT_NEAR(s->GetValue(), 0.7f, 1e-4f);
    user.cursors.cursors[0] = nullptr;
    user.cursors.count = 0;
}
} // namespace
