// Overlays drawn on the OpenGL device (headless, software GL) and read back: a set with a texture overlay
// inside a clipping panel, a string with its shadow, and a texture overlay made from its class.
#include <gtest/gtest.h>

#include <vector>

#include "KeyedClassDouble.h"

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "display/qdGlTestDisplay.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldNodePools.h"
#include "writers/OverlayRecords.h"
#include "writers/TokenWriter.h"

using namespace tarsktech::overlay;

namespace
{

// Every test draws into a 640 x 480 back buffer cleared to black, so a non-zero read-back means an
// overlay lit it. The set on setNode is built directly, not through the factory, and is kept out
// of made so TearDown deletes it after the members that joined it.
class OverlayGl : public ::testing::Test
{
  protected:
    // As a member it is constructed before SetUp runs, so the offscreen driver is chosen before
    // the display opens.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        // Without a device the test is skipped before anything below is made; TearDown checks
        // qdIsDisplayOpen before shutting down the pools, factory table and scene.
        if (!OpenGlTestDisplay(640, 480))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 16, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        ASSERT_TRUE(RegisterOverlayBehaviourClasses());
        // The step in force before the test was read into savedStep at construction; TearDown puts
        // it back.
        SetActionListFrameStep(0.0f);
        // One frame spans the whole test and ends in TearDown; the clear leaves every pixel black.
        ASSERT_EQ(qdBeginFrame(), 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        setNode = Node(nullptr);
        set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
    }
    void TearDown() override
    {
        // Behaviours go in reverse order of creation, each taken off its node's list before it is
        // deleted, and all before their set.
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
        // Nodes were pushed after their parents, so children are released first.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        if (qdIsDisplayOpen())
        {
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
    CFWorldNode* Node(CFWorldNode* parent)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        n->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        if (parent)
            n->LinkAsChild(nullptr, parent);
        nodes.push_back(n);
        return n;
    }
    // The overlay is made on a new node below parent and attached to the set above it. Its values
    // are reset from the node first and only then given (x, y), which with pivot 0.5 is the
    // overlay's centre.
    template <class T> T* Add(CFWorldNode* parent, float x, float y, float w, float h)
    {
        CFWorldNode* n = Node(parent);
        T* o = new T(n);
        n->AddBehaviour(o);
        made.push_back(o);
        o->AttachToOverlaySet(parent, 0);
        o->ResetValuesFromNode();
        o->values[OVERLAY_POSITION_X].value = x;
        o->values[OVERLAY_POSITION_Y].value = y;
        o->width = w, o->height = h, o->pivotX = o->pivotY = 0.5f;
        return o;
    }
    // Red, green and blue of a back-buffer pixel (x right, y down from the top-left).
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        // The mask drops the top byte, leaving red in bits 16..23, green in 8..15 and blue in
        // 0..7.
        return p & 0x00FFFFFF;
    }
    // The display scales engine channels; what counts here is which channel lit and where.
    static bool Reddish(uint32_t p)
    {
        // Red must be above 0x30 while green and blue stay under 0x10, so white or mixed pixels do
        // not count.
        return (p >> 16) > 0x30 && ((p >> 8) & 0xFF) < 0x10 && (p & 0xFF) < 0x10;
    }

    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = nullptr;
    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
    CFFontResource* fontResource = nullptr;
    float savedStep = ActionListFrameStep();
};

// A red texture overlay at (100, 50) of 100 x 50 inside a panel that clips at x = 120: pixels at its place,
// none beyond the clip, none elsewhere.
TEST_F(OverlayGl, SetDrawsAtTheOverlaysPlace)
{
    // With pivot 0.5, a centre at x 60 and a width of 120 span set x 0..120. clipMode 1 cuts the
    // panel's children off at those bounds.
    auto* panel = Add<BehaviourOverlay>(setNode, 60.0f, 50.0f, 120.0f, 200.0f); // x from 0 to 120
    panel->clipMode = 1;
    // Its centre is the panel's x 60 plus its own 40, so set x 100, which the matrix check
    // confirms.
    auto* picture = Add<BehaviourTextureOverlay>(panel->node, 40.0f, 0.0f, 100.0f, 50.0f);
    picture->SetTextureHandle(qdGetWhiteTexture());
    picture->values[OVERLAY_GREEN].value = 0.0f;
    picture->values[OVERLAY_BLUE].value = 0.0f;
    set->PostUpdate();
    EXPECT_FLOAT_EQ(picture->matrix.m[3][0], 100.0f);
    set->DrawMembers();
    // Centre (100, 50) is pixel (420, 190); the quad spans x 370..470 and y 165..215, clipped at x 440.
    EXPECT_TRUE(Reddish(Pixel(400, 190))) << std::hex << Pixel(400, 190);
    EXPECT_TRUE(Reddish(Pixel(375, 170))) << std::hex << Pixel(375, 170);
    // x 455 is inside the quad's 370..470 but past the clip at 440.
    EXPECT_EQ(Pixel(455, 190), 0u) << "beyond the panel's clip";
    EXPECT_EQ(Pixel(420, 230), 0u);
    EXPECT_EQ(Pixel(100, 100), 0u);
    picture->SetTextureHandle(nullptr);
}

// A string of two glyphs (solid white font texels) in green with a blue shadow offset by 4.
TEST_F(OverlayGl, StringWithShadow)
{
    // Static so the font outlives the test body; the resource holds its address until TearDown
    // releases it.
    static Font font;
    font.fontType = 1;
    font.height = 16.0f;
    font.texture = qdGetWhiteTexture();
    // Both glyphs sample the whole white texture, so each draws as a solid block of the text
    // colour.
    font.glyphs = {{u'A', 0, 0, 1, 1}, {u'B', 0, 0, 1, 1}};
    fontResource = new CFFontResource(0, qkNameHash("glfont"));
    fontResource->SetFont(&font);
    auto* s = Add<BehaviourStringOverlay>(setNode, 0.0f, 0.0f, 200.0f, 100.0f);
    // Pivot 0 puts the string's corner at the set origin, pixel (320, 240), with the glyphs
    // running right and down from it.
    s->pivotX = s->pivotY = 0.0f;
    s->SetFont(fontResource);
    s->glyphScaleX = s->glyphScaleY = 16.0f; // each glyph 16 x 16 units
    s->flags |= STRING_SHADOW;
    s->shadowOffset = 4.0f;
    s->shadowColour[0] = 0, s->shadowColour[1] = 0, s->shadowColour[2] = 127, s->shadowColour[3] = 127;
    s->values[OVERLAY_RED].value = 0.0f;
    s->values[OVERLAY_BLUE].value = 0.0f;
    s->SetText(u"AB");
    set->PostUpdate();
    set->DrawMembers();
    EXPECT_EQ(s->glyphCount, 2);
    // Glyphs cover x 320..352, y 240..256 (pixels); the shadow x 324..356, y 244..260.
    const uint32_t glyph = Pixel(330, 245), shadowOnly = Pixel(354, 258), outside = Pixel(370, 250);
    // (330, 245) lies in both glyph and shadow. (354, 258) lies in the shadow alone, past the
    // glyphs' x 352 and y 256. (370, 250) lies in neither.
    EXPECT_GT((glyph >> 8) & 0xFF, 0x30u) << std::hex << glyph;
    EXPECT_LT(glyph >> 16, 0x10u);
    EXPECT_GT((glyph >> 8) & 0xFF, glyph & 0xFF) << "the main pass lies over the shadow";
    EXPECT_GT(shadowOnly & 0xFF, 0x30u) << std::hex << shadowOnly;
    EXPECT_LT((shadowOnly >> 8) & 0xFF, 0x10u);
    EXPECT_EQ(outside, 0u);
}

// The same texture overlay from its stream record and from a "WorldNodeTextureOverlay" class: the same
// pixels, drawn where its size, pivot and colour put it.
TEST_F(OverlayGl, ATextureOverlayFromItsClassDrawsAsFromItsRecord)
{
    // The record and the double describe one overlay: 120 x 60, pivot (0.25, 0.75), layer 80,
    // colour 100, 20, 60, 127.
    OverlayRecordDesc d;
    d.width = 120.0f, d.height = 60.0f, d.pivotX = 0.25f, d.pivotY = 0.75f;
    d.layer = 80;
    d.colour[0] = 100, d.colour[1] = 20, d.colour[2] = 60, d.colour[3] = 127;
    d.inherit = 0;
    TokenWriter w;
    WriteOverlayRecord(w, OverlayRecordKind::Texture, d);
    using V = KeyedClassDouble::Value;
    // The double stores the colour word little-endian, so its bytes 0x64, 0x14, 0x3C, 0x7F are the
    // record's 100, 20, 60, 127. uRight and vBottom of 1 take the whole texture.
    KeyedClassDouble data("WorldNodeTextureOverlay", {{"m_width", PK_FLOAT, 120, ""},
                                                      {"m_height", PK_FLOAT, 60, ""},
                                                      {"m_pivotX", PK_FLOAT, 0.25, ""},
                                                      {"m_pivotY", PK_FLOAT, 0.75, ""},
                                                      {"m_drawOrder", PK_INT8, 80, ""},
                                                      {"m_colour", PK_COLOUR, double(0x7F3C1464u), ""},
                                                      {"m_options", PK_UINT32, 0, ""},
                                                      {"m_blendMode", PK_UINT32, 0, ""},
                                                      {"m_uRight", PK_FLOAT, 1, ""},
                                                      {"m_vBottom", PK_FLOAT, 1, ""}});
    std::vector<uint32_t> shots[2];
    for (int from = 0; from < 2; ++from)
    {
        CFWorldNode* n = Node(setNode);
        auto* o = new BehaviourTextureOverlay(n);
        n->AddBehaviour(o);
        made.push_back(o);
        if (from == 0)
        {
            TokenStream s(nullptr, w.Bytes().data(), w.Bytes().size());
            o->Load(&s);
            ASSERT_FALSE(s.Failed());
        }
        else
        {
            // entityClass points at the double only for this call, so the overlay keeps no pointer
            // to the local double. The double is gone before TearDown deletes the overlay.
            o->entityClass = &data;
            o->ApplyParameters(&data, nullptr);
            o->entityClass = nullptr;
        }
        o->AttachToOverlaySet(setNode, 0);
        o->SetTextureHandle(qdGetWhiteTexture());
        // Cleared for each pass so each shot holds only its own overlay's pixels.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        set->PostUpdate();
        set->DrawMembers();
        for (int y = 150; y < 300; y += 6)
            for (int x = 250; x < 420; x += 6)
                shots[from].push_back(Pixel(x, y));
        o->SetTextureHandle(nullptr);
        // Hidden and taken out of the set so it is not drawn in the next pass; it stays in made
        // for TearDown.
        n->StateFlags() &= ~NODE_STATE_VISIBLE;
        set->Remove(o);
    }
    size_t lit = 0;
    for (uint32_t p : shots[0])
        lit += p != 0;
    // Some probes must be lit and some not, so the equality compares frames with the overlay's
    // edges in view rather than two blank or two full grids.
    EXPECT_GT(lit, 20u);
    EXPECT_LT(lit, shots[0].size());
    EXPECT_EQ(shots[0], shots[1]);
}

} // namespace
