// The texture, texture box and string renderers on the OpenGL device: the same overlays drawn by their set and drawn by
// their renderables into a layer light the same pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/support/AlterValue.h"
#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix34.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/WorldSystem.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodStringOverlay.h"
#include "render/MultiMethodTextureBoxOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/RenderLayer.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "display/qdGlTestDisplay.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

using namespace tarsktech::overlay;
using namespace tarsktech::engine::render;

namespace
{

class OverlayRendererGl : public ::testing::Test
{
  protected:
    // The ScopedEnv is a member, so it is in place before SetUp opens the display and lasts as
    // long as the fixture.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        // On a machine without an OpenGL 3.3 device the test is skipped rather than failed, and
        // everything below is left unacquired.
        if (!OpenGlTestDisplay(640, 480))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 16, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        ASSERT_TRUE(RegisterOverlayBehaviourClasses());
        // A step of zero keeps time-driven values still until a test sets its own step; TearDown
        // puts back savedStep.
        SetActionListFrameStep(0.0f);
        AcquireFormatContainers();
        AcquireDynamicContainers();
        ASSERT_EQ(qdBeginFrame(), 1);
        // Both passes in a test start from a cleared frame, so an unlit probe reads zero once
        // Pixel drops the top byte.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        // The set node has no parent; every overlay made by Add hangs under it and joins this set.
        setNode = Node(nullptr);
        set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
    }
    void TearDown() override
    {
        // Overlays go in reverse order of creation, before the set they joined. Nodes are then
        // released children first, since every overlay node was created after setNode.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
        {
            (*it)->node->Behaviours().RemoveBehaviour(*it);
            delete *it;
        }
        if (set)
        {
            setNode->Behaviours().RemoveBehaviour(set);
            delete set;
        }
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        // Only when the display opened did SetUp get past the skip and acquire the containers,
        // pools and factory table, so only then are they released; qdEndScene closes the frame
        // begun in SetUp.
        if (qdIsDisplayOpen())
        {
            ReleaseDynamicContainers();
            ReleaseFormatContainers();
            CreateBehaviourFactoryTable(0);
            WorldNodePoolsShutdown();
            qdEndScene();
        }
        if (fontResource)
            fontResource->Release();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        ResetWorldNodeHooks();
        SetActionListFrameStep(savedStep);
    }
    // Every node made here is visible and enabled and is kept in nodes, so TearDown releases it
    // even if a test fails part way.
    CFWorldNode* Node(CFWorldNode* parent)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        n->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        if (parent)
            n->LinkAsChild(nullptr, parent);
        nodes.push_back(n);
        return n;
    }
    // Position is in pixels from the screen centre with y up, and pivot 0.5 centres the rectangle
    // on it. For example (100, 50) at 100 x 50 on 640 x 480 spans x 320 + 100 - 50 = 370 to 470
    // and y 240 - 50 - 25 = 165 to 215.
    template <class T> T* Add(float x, float y, float w, float h)
    {
        CFWorldNode* n = Node(setNode);
        T* o = new T(n);
        n->AddBehaviour(o);
        made.push_back(o);
        o->AttachToOverlaySet(setNode, 0);
        o->ResetValuesFromNode();
        o->values[OVERLAY_POSITION_X].value = x;
        o->values[OVERLAY_POSITION_Y].value = y;
        o->width = w, o->height = h, o->pivotX = o->pivotY = 0.5f;
        return o;
    }
    // Reads one back-buffer pixel and keeps only its colour bytes. A failed read shows as a test
    // failure and returns 0.
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
    std::vector<uint32_t> Probe(const std::vector<std::pair<int, int>>& points)
    {
        std::vector<uint32_t> out;
        for (const auto& p : points)
            out.push_back(Pixel(p.first, p.second));
        return out;
    }

    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = nullptr;
    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
    CFFontResource* fontResource = nullptr;
    // Captured when the fixture is constructed, before SetUp sets the step to zero.
    float savedStep = ActionListFrameStep();
};

TEST_F(OverlayRendererGl, RenderablesLightTheSetsPixels)
{
    // Green and blue at zero over the white texture leave the picture red.
    auto* picture = Add<MultiMethodTextureOverlay>(100.0f, 50.0f, 100.0f, 50.0f);
    picture->SetTextureHandle(qdGetWhiteTexture());
    picture->values[OVERLAY_GREEN].value = 0.0f;
    picture->values[OVERLAY_BLUE].value = 0.0f;
    // The font is static because the resource holding its address is released only in TearDown,
    // after the test body has returned.
    static Font font;
    font.fontType = 1;
    font.height = 16.0f;
    font.texture = qdGetWhiteTexture();
    font.glyphs = {{u'A', 0, 0, 1, 1}, {u'B', 0, 0, 1, 1}};
    fontResource = new CFFontResource(0, qkNameHash("renderer gl font"));
    fontResource->SetFont(&font);
    // With pivot 0 the string's top left sits at (-200, 0), pixel (120, 240). Each glyph is 16
    // pixels square, so "AB" covers x 120 to 152.
    auto* text = Add<MultiMethodStringOverlay>(-200.0f, 0.0f, 200.0f, 100.0f);
    text->pivotX = text->pivotY = 0.0f;
    text->SetFont(fontResource);
    text->glyphScaleX = text->glyphScaleY = 16.0f;
    text->values[OVERLAY_RED].value = 0.0f;
    text->values[OVERLAY_BLUE].value = 0.0f;
    text->SetText(u"AB");
    // A blue box under everything (drawn first: layer 70), its white texture held by a resource.
    auto* boxTexture = new CFTextureResource(0, qkNameHash("renderer gl box"));
    boxTexture->m_textures.push_back(qdGetWhiteTexture());
    auto* box = Add<MultiMethodTextureBoxOverlay>(-100.0f, -150.0f, 120.0f, 60.0f);
    box->texture = boxTexture;
    box->border = 10.0f;
    box->SetRenderLayer(70);
    box->values[OVERLAY_RED].value = 0.0f;
    box->values[OVERLAY_GREEN].value = 0.0f;
    // Each overlay's PostUpdate runs after the set's. Each renderable is then bound, since an
    // unbound renderable queues nothing.
    set->PostUpdate();
    picture->PostUpdate();
    text->PostUpdate();
    box->PostUpdate();
    ASSERT_TRUE(picture->overlayRenderable.Bind(qdGetWhiteTexture(), picture->blendMode));
    ASSERT_TRUE(text->stringRenderable.Bind(text->blendMode));
    ASSERT_TRUE(box->boxRenderable.Bind(qdGetWhiteTexture(), box->blendMode));

    // The picture spans x 370..470, y 165..215; the glyphs x 120..152, y 240..256; the box x 160..280,
    // y 360..420 (its corner cells and its middle).
    const std::vector<std::pair<int, int>> points = {{400, 190}, {375, 170}, {465, 210}, {480, 190},
                                                     {125, 245}, {150, 254}, {160, 250}, {100, 100},
                                                     {163, 363}, {220, 390}, {277, 417}, {290, 390}};
    // The first pass: the set draws its members straight to the device.
    set->DrawMembers();
    const std::vector<uint32_t> bySet = Probe(points);
    EXPECT_NE(bySet[0], 0u);
    EXPECT_NE(bySet[4], 0u);
    EXPECT_EQ(bySet[3], 0u);
    EXPECT_EQ(bySet[7], 0u);

    // The second pass starts from black again, so every lit probe comes from the renderables
    // alone.
    qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
    RenderViewData view = {};
    qmMatrix44Identity(view.screenTransform);
    view.screenTransform.m[0][0] = view.screenTransform.m[1][1] = 2.0f; // screen fractions to clip space
    auto layer = std::make_unique<RenderLayer>(qkNameHash("2D Overlays"));
    layer->wantedEntryCapacity = 1 << 14;
    layer->arenaSize = 1 << 13;
    layer->SetView(&view);
    // Both container kinds stay locked while the renderables write their vertices, and are
    // unlocked before the layer submits them.
    LockFormatContainers();
    LockDynamicContainers(1);
    layer->Reset(qdGetDevice());
    RenderDrawContext context = {};
    context.layer = layer.get();
    // The box is queued first so it lies beneath the others; layer 70 also puts it there in the
    // layer's sort key.
    box->renderable->Draw(context);
    picture->renderable->Draw(context);
    text->renderable->Draw(context);
    UnlockFormatContainers();
    UnlockDynamicContainers(1);
    layer->Draw();
    const std::vector<uint32_t> byRenderables = Probe(points);
    // The same pixels lit in the same channels. Intensities differ: the renderables pack colour bytes
    // doubled (127 is 255) where the display layer's own packing keeps 127 at half.
    auto channels = [](uint32_t p)
    { return uint32_t((p >> 16 & 0xFF) > 0x10) | uint32_t((p >> 8 & 0xFF) > 0x10) << 1 | uint32_t((p & 0xFF) > 0x10) << 2; };
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(channels(byRenderables[i]), channels(bySet[i]))
            << points[i].first << ", " << points[i].second << std::hex << " " << byRenderables[i] << " vs "
            << bySet[i];
    // With doubled packing, a red byte of 127 becomes 0xFF, so the renderable picture is exactly
    // 0xFF0000.
    EXPECT_EQ(byRenderables[0], 0xFF0000u);
    EXPECT_EQ(byRenderables[4], 0x00FF00u);
    EXPECT_EQ(byRenderables[9], 0x0000FFu);
    // Point 8 lies in the box's top-left corner cell, and point 11 just right of its edge.
    EXPECT_NE(bySet[8], 0u);
    EXPECT_EQ(bySet[11], 0u);
    // The layer goes first. Each overlay then drops its hold on the white texture before the box's
    // resource is released.
    layer.reset();
    picture->SetTextureHandle(nullptr);
    box->texture = nullptr;
    boxTexture->m_textures.clear(); // the display's own white texture
    boxTexture->Release();
}

// A string faded in by an alpha alter on a stepped clock: absent before, present after.
TEST_F(OverlayRendererGl, StringFadesIn)
{
    // The font is static for the same reason as in the first test: fontResource outlives the body.
    static Font font;
    font.fontType = 1;
    font.height = 16.0f;
    font.texture = qdGetWhiteTexture();
    font.glyphs = {{u'A', 0, 0, 1, 1}};
    fontResource = new CFFontResource(0, qkNameHash("fade font"));
    fontResource->SetFont(&font);
    auto* text = Add<MultiMethodStringOverlay>(0.0f, 0.0f, 200.0f, 100.0f);
    text->pivotX = text->pivotY = 0.0f;
    text->SetFont(fontResource);
    text->glyphScaleX = text->glyphScaleY = 16.0f;
    // At alpha zero the string is hidden and draws nothing.
    text->values[OVERLAY_ALPHA].value = 0.0f;
    text->SetText(u"A");
    set->PostUpdate();
    set->DrawMembers();
    EXPECT_FALSE(text->IsShown());
    // Pixel (328, 248) lies inside the glyph "A", which spans x 320 to 336 and y 240 to 256. Pixel
    // (360, 248) lies outside it.
    EXPECT_EQ(Pixel(328, 248), 0u);
    // The alter pool must exist before AlterTo, and it is shut down only after the alters on the
    // values are stopped.
    AlterPoolInit(16);
    const float opaque = 127.0f;
    // Fades alpha to 127 over a duration of 1.0. With steps of 0.5 and then 0.6, the clock passes
    // 0.5, which is part way, then 1.1, which is past the end, so alpha ends at exactly 127.
    text->AlterTo(OverlayProperty::Alpha, &opaque, 1.0f, 0, false);
    SetActionListFrameStep(0.5f);
    set->PostUpdate(); // an alter shows its start on the first step
    set->PostUpdate();
    EXPECT_GT(text->colour[3], 0);
    EXPECT_LT(text->colour[3], 127);
    SetActionListFrameStep(0.6f);
    set->PostUpdate();
    EXPECT_EQ(text->colour[3], 127);
    // The alters are stopped before the pool they came from is shut down.
    AlterValuesStop(text->values, OVERLAY_VALUE_COUNT);
    AlterPoolShutdown();
    set->DrawMembers();
    EXPECT_NE(Pixel(328, 248), 0u);
    EXPECT_EQ(Pixel(360, 248), 0u);
}

} // namespace
