// The overlay base: colour bytes, anchors, alters, inheritance of placement, the stock services.
#include "OverlayFixture.h"

#include <cmath>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "registry/stock/StockWorld.h"
#include "world/NodeQueries.h"

using namespace tarsktech::overlay;

namespace
{

// Adds nothing to the shared overlay fixture; it gives these tests their own suite name.
class OverlayBase : public OverlayFixture
{
};

// A fresh overlay made under a set's node joins that set with the set's root as its parent and
// starts at layer 80, anchor 4, every inherit flag and colour bytes of 127.
TEST_F(OverlayBase, ConstructionDefaults)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    EXPECT_EQ(o->kind, BK_OVERLAY);
    EXPECT_EQ(o->renderLayer, 80);
    EXPECT_EQ(o->anchor, 4u);
    EXPECT_EQ(o->inheritFlags, 0x7FFu);
    EXPECT_EQ(o->colour[0], 127);
    EXPECT_EQ(o->colour[3], 127);
    EXPECT_EQ(o->GetOverlayLimit(), 500);
    EXPECT_EQ(set->scaleMode, 3u);
    EXPECT_EQ(o->set, set);
    EXPECT_EQ(o->parent, &set->root);
    EXPECT_TRUE(o->IsA(qkNameHash("CFBehaviour")));
    EXPECT_TRUE(o->IsOverlayType(0));
    EXPECT_FALSE(o->IsOverlayType(2));
}

// Colour bytes: value x 127.001 truncated; above 255 saturates (an 8-bit store would wrap 3.0 to 125).
TEST_F(OverlayBase, ColourBytesSaturate)
{
    // Each byte is the value times 127.001, truncated: 0.5 gives 63.5, so 63; 2.0 gives 254.002,
    // so 254; 2.01 gives 255.27, which saturates at 255; negatives give 0.
    const struct
    {
        float value;
        uint8_t byte;
    } cases[] = {{1.0f, 127}, {2.0f, 254}, {0.5f, 63}, {0.0f, 0}, {2.01f, 255}, {3.0f, 255}, {-1.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OverlayColourByte(c.value), c.byte) << c.value;

    auto* o = new BehaviourOverlay(Node(nullptr));
    made.push_back(o);
    o->node->AddBehaviour(o);
    // With no parent the values go straight to bytes: red 2.0 becomes 254 and green 3.0 (381)
    // saturates at 255, and the colour-bytes dirty bit is raised.
    o->values[OVERLAY_RED].value = 2.0f;
    o->values[OVERLAY_GREEN].value = 3.0f;
    o->UpdateColour();
    EXPECT_EQ(o->colour[0], 254); // no parent: unclamped below the saturation
    EXPECT_EQ(o->colour[1], 255);
    EXPECT_TRUE(o->dirty & OVERLAY_DIRTY_COLOUR_BYTES);
}

TEST_F(OverlayBase, ColourInheritsParentByte)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* parent = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    auto* child = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", parent->node);
    EXPECT_EQ(child->parent, parent);
    // The child's byte is its value times the parent's byte: 0.5 x 100 gives 50, while 4.0 x 100
    // gives 400 and saturates at 255.
    parent->colour[3] = 100;
    child->values[OVERLAY_ALPHA].value = 0.5f;
    child->UpdateColour();
    EXPECT_EQ(child->colour[3], 50);
    child->values[OVERLAY_ALPHA].value = 4.0f;
    child->UpdateColour();
    EXPECT_EQ(child->colour[3], 255);
}

// Anchor points of the kind-1 safe area (640 x 480, centred, y up).
TEST_F(OverlayBase, AnchorPoints)
{
    // Rows run top, middle, bottom and columns left, centre, right; anchor 9 leaves the given
    // point as it was, and anchor 10 zeroes it.
    const float expected[10][2] = {{-320, 240}, {0, 240},     {320, 240}, {-320, 0},   {0, 0},
                                   {320, 0},    {-320, -240}, {0, -240},  {320, -240}, {7, 9}};
    for (uint32_t a = 0; a < 10; ++a)
    {
        float x = 7.0f, y = 9.0f;
        OverlayAnchorPoint(a, &x, &y);
        EXPECT_FLOAT_EQ(x, expected[a][0]) << a;
        EXPECT_FLOAT_EQ(y, expected[a][1]) << a;
    }
    float x = 7.0f, y = 9.0f;
    OverlayAnchorPoint(10, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    // Anchor 8 at (0, 0): the origin at the bottom-right corner.
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    // Anchored at 8 with position (0, 0), the matrix translation lands on the bottom-right anchor
    // point (320, -240).
    o->anchored = 1, o->anchor = 8;
    o->values[OVERLAY_POSITION_X].value = 0.0f;
    o->values[OVERLAY_POSITION_Y].value = 0.0f;
    o->UpdateTransform();
    EXPECT_FLOAT_EQ(o->matrix.m[3][0], 320.0f);
    EXPECT_FLOAT_EQ(o->matrix.m[3][1], -240.0f);
}

TEST_F(OverlayBase, ScreenScaleModes)
{
    const struct
    {
        uint32_t mode;
        float sx, sy;
    } cases[] = {{0, 1, 1}, {1, 2, 2}, {2, 1.5f, 1.5f}, {3, 2, 1.5f}, {7, 2, 1.5f}};
    for (const auto& c : cases)
    {
        float sx = 0, sy = 0;
        GetOverlayScreenScale(&sx, &sy, 320.0f, 320.0f, c.mode);
        EXPECT_FLOAT_EQ(sx, c.sx) << c.mode;
        EXPECT_FLOAT_EQ(sy, c.sy) << c.mode;
    }
}

TEST_F(OverlayBase, AltersOfDurationZero)
{
    auto* o = new BehaviourOverlay(Node(nullptr));
    made.push_back(o);
    o->node->AddBehaviour(o);
    // A zero-duration From alter ends at the current value (1.0), so no alter slot is held and no
    // changed bit is set; the To alter sets 3 and 4 at once and raises the two scale bits, 0xC0.
    o->AlterScaleFrom(3.0f, 4.0f, 0.0f, 0, false);
    EXPECT_EQ(o->values[OVERLAY_SCALE_X].value, 1.0f);
    EXPECT_EQ(o->values[OVERLAY_SCALE_X].slot, ALTER_NO_SLOT);
    EXPECT_EQ(o->changedMask, 0u);
    o->AlterScaleTo(3.0f, 4.0f, 0.0f, 0, false);
    EXPECT_EQ(o->values[OVERLAY_SCALE_X].value, 3.0f);
    EXPECT_EQ(o->values[OVERLAY_SCALE_Y].value, 4.0f);
    EXPECT_EQ(o->changedMask, 0xC0u);
    // Colour alters take bytes: 254 is 2.0.
    o->AlterColourTo(254, 127, 0, 127, 0.0f, 0, false);
    EXPECT_FLOAT_EQ(o->values[OVERLAY_RED].value, 2.0f);
    EXPECT_FLOAT_EQ(o->values[OVERLAY_GREEN].value, 1.0f);
}

// Switching position inheritance off and on again under a scaled, rotated parent keeps the screen place.
TEST_F(OverlayBase, InheritPositionToggleKeepsPlace)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* parent = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    auto* child = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", parent->node);
    parent->values[OVERLAY_POSITION_X].value = 40.0f;
    parent->values[OVERLAY_POSITION_Y].value = -25.0f;
    parent->values[OVERLAY_SCALE_X].value = 2.0f;
    parent->values[OVERLAY_SCALE_Y].value = 2.0f;
    parent->values[OVERLAY_ROTATION_Z].value = 30.0f;
    child->values[OVERLAY_POSITION_X].value = 10.0f;
    child->values[OVERLAY_POSITION_Y].value = 5.0f;
    // Root, parent, child in that order, because each transform reads its parent's matrix as it
    // stands at that moment.
    set->root.UpdateTransform();
    parent->UpdateTransform();
    child->UpdateTransform();
    const float x0 = child->matrix.m[3][0], y0 = child->matrix.m[3][1];
    EXPECT_NE(x0, 10.0f);

    // Turning position inheritance off rewrites the child's own values, so its screen place,
    // already moved by the parent's offset, scale and 30-degree turn, stays within 1e-3.
    child->SetInheritFlags(OVERLAY_INHERIT_POSITION, 0);
    child->UpdateTransform();
    EXPECT_NEAR(child->matrix.m[3][0], x0, 1e-3f);
    EXPECT_NEAR(child->matrix.m[3][1], y0, 1e-3f);

    child->SetInheritFlags(OVERLAY_INHERIT_POSITION, OVERLAY_INHERIT_POSITION);
    child->UpdateTransform();
    EXPECT_NEAR(child->matrix.m[3][0], x0, 1e-3f);
    EXPECT_NEAR(child->matrix.m[3][1], y0, 1e-3f);
}

// A parent in another space is ignored: the child's matrix is its own.
TEST_F(OverlayBase, ParentInOtherSpaceIgnored)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* parent = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    auto* child = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", parent->node);
    // A parent in world space is skipped, so its 100 offset and threefold scale never reach the
    // child's matrix.
    parent->space = OVERLAY_SPACE_WORLD;
    parent->values[OVERLAY_POSITION_X].value = 100.0f;
    parent->values[OVERLAY_SCALE_X].value = 3.0f;
    parent->UpdateTransform();
    child->values[OVERLAY_POSITION_X].value = 10.0f;
    child->UpdateTransform();
    EXPECT_FLOAT_EQ(child->matrix.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(child->matrix.m[0][0], 1.0f);
}

TEST_F(OverlayBase, UpdateRunsAltersAndShownBit)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", set->node);
    // The alter pool must exist before the alpha alter starts; with a 0.5 step the first update
    // shows alpha 1, the second 0.5 and the third 0.
    AlterPoolInit(16);
    o->AlterAlphaTo(0.0f, 1.0f, 0, false);
    SetActionListFrameStep(0.5f);
    set->PostUpdate(); // an alter shows its start on the first step
    set->PostUpdate();
    EXPECT_FLOAT_EQ(o->values[OVERLAY_ALPHA].value, 0.5f);
    EXPECT_EQ(o->colour[3], 63); // 0.5 x the root's 127
    EXPECT_TRUE(o->IsShown());
    set->PostUpdate();
    EXPECT_EQ(o->colour[3], 0);
    EXPECT_FALSE(o->IsShown()); // alpha 0
    // The alters are stopped before the pool shuts down, and the frame step is reset to 0 so later
    // tests run with no step.
    AlterValuesStop(o->values, OVERLAY_VALUE_COUNT);
    AlterPoolShutdown();
    SetActionListFrameStep(0.0f);

    // A hidden node clears the shown bit at the next update, whatever its alpha.
    o->node->SetVisible(false, false);
    set->PostUpdate();
    EXPECT_FALSE(o->node->FeatureFlags() & kOverlayShownBit);
}

TEST_F(OverlayBase, StockServicesAndKeys)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", set->node);
    StockOverlayServices* services = GetStockWorld().overlays;
    ASSERT_NE(services, nullptr);
    // SetPart on a set hands back that set's root overlay.
    EXPECT_EQ(services->SetPart(set), &set->root);
    // 3.14159 with two decimals shows as "3.14".
    services->SetFloatText(o, 3.14159f, 2);
    EXPECT_EQ(std::u16string(o->Text()), u"3.14");
    services->SetIntegerText(o, -42);
    EXPECT_EQ(std::u16string(o->Text()), u"-42");
    OverlayAlter a{};
    a.property = OverlayProperty::PositionXY;
    a.form = AlterForm::To;
    a.destination[0] = 5.0f, a.destination[1] = 6.0f;
    // The zeroed alter has duration 0, so the To form sets both positions at once.
    services->Alter(o, a);
    EXPECT_EQ(o->values[OVERLAY_POSITION_X].value, 5.0f);
    EXPECT_EQ(o->values[OVERLAY_POSITION_Y].value, 6.0f);
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    ASSERT_NE(hooks.overlayAcceptsKey, nullptr);
    // Keys 2 and 0 and the hash of the overlay's own class name are accepted; key 1 is refused.
    EXPECT_TRUE(hooks.overlayAcceptsKey(o, 2));
    EXPECT_TRUE(hooks.overlayAcceptsKey(o, 0));
    EXPECT_FALSE(hooks.overlayAcceptsKey(o, 1));
    EXPECT_TRUE(hooks.overlayAcceptsKey(o, qkNameHash("tarsktech::overlay::BehaviourStringOverlay")));
}

} // namespace
