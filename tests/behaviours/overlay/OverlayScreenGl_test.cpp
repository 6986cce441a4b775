// A menu screen on the OpenGL device, captured as the screenshot path sees it: a texture-box panel, a
// texture and a string that a stored "faAlterAlpha" record fades in. The glyphs are absent before the fade
// and present after; the panel and the texture stay at their places throughout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../support/TokenWriter.h"
#include "app/support/AlterValue.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdScreenshot.h"
#include "display/qdTexture.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "display/qdGlTestDisplay.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldNodePools.h"
#include "world/WorldStockSeam.h"

using namespace tarsktech::overlay;

namespace
{

// The layout word the record names; ACTION_DONE staying clear after the read shows the record was
// accepted.
constexpr uint32_t kAlterAlphaLayout = 0x32368A95;

// The string node's action list as a world stores it: one "faAlterAlpha" on the overlay named "Title",
// alpha 0 to 127 over half a second, no offset, style 0, no loop, not relative.
void FadeInList(TokenWriter& w)
{
    w.Int(0).ActionRecord(qkNameHash("faAlterAlpha"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 10,
                          kAlterAlphaLayout);
    // The fade's values follow the overlay's name hash in the order the layout gives. The test
    // reads back the name, destination 127 and duration 0.5 by member name.
    w.Hex(qkNameHash("Title")).Int(0).Int(0).Int(127).Float(0.5f).Float(0).Int(0).Int(0).Int(0);
}

// Besides the display, pools and overlay set, the fixture installs param services, the stock
// world, and action registries with the stock actions, so a stored action list can be read. It
// also sets up an alter pool for the fade. Frames are begun and ended per capture in Frame, not in
// SetUp.
class OverlayScreenGl : public ::testing::Test
{
  protected:
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};

    void SetUp() override
    {
        // Without a device the test is skipped before anything else is set up.
        if (!OpenGlTestDisplay(640, 480))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ResetWorldNodeHooks();
        // Each table is reset before the installs and again in TearDown, so every test starts from
        // the same registrations.
        ResetParamServices();
        ResetStockWorld();
        WorldInstallParamServices();
        BehavioursInstallParamServices();
        BehavioursInstallStockWorld();
        WorldInstallStockSeam();
        InitActionRegistries();
        RegisterStockActions();
        WorldNodePoolsInit(100, 16, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        ASSERT_TRUE(RegisterOverlayBehaviourClasses());
        // The pool the fade's value alter runs from.
        AlterPoolInit(16);
        SetActionListFrameStep(0.0f);
        setNode = Node(nullptr);
        set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
    }
    void TearDown() override
    {
        // The action list goes before the overlays, since its reference was bound to the title's
        // node.
        DestroyActionList(list);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
        {
            auto* o = static_cast<BehaviourOverlay*>(*it);
            // Any alter still running on an overlay's values is stopped before the overlay is
            // deleted.
            AlterValuesStop(o->values, OVERLAY_VALUE_COUNT);
            o->node->Behaviours().RemoveBehaviour(o);
            delete o;
        }
        if (set)
        {
            setNode->Behaviours().RemoveBehaviour(set);
            delete set;
        }
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        // Pools, registries and the factory table exist only if the display opened.
        if (qdIsDisplayOpen())
        {
            AlterPoolShutdown();
            CreateBehaviourFactoryTable(0);
            WorldNodePoolsShutdown();
            ShutdownActionRegistries();
        }
        if (fontResource)
            fontResource->Release();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        ResetWorldNodeHooks();
        ResetStockWorld();
        ResetParamServices();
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
    // The overlay is a direct child of setNode, centred at (x, y) with pivot 0.5. r, g and b are
    // its colour values, set after the reset from the node.
    template <class T> T* Add(float x, float y, float w, float h, float r, float g, float b)
    {
        CFWorldNode* n = Node(setNode);
        T* o = new T(n);
        n->AddBehaviour(o);
        made.push_back(o);
        o->AttachToOverlaySet(setNode, 0);
        o->ResetValuesFromNode();
        o->values[OVERLAY_POSITION_X].value = x;
        o->values[OVERLAY_POSITION_Y].value = y;
        o->values[OVERLAY_RED].value = r;
        o->values[OVERLAY_GREEN].value = g;
        o->values[OVERLAY_BLUE].value = b;
        o->width = w, o->height = h, o->pivotX = o->pivotY = 0.5f;
        return o;
    }
    // One frame of the set, captured: red, green and blue bytes of each probe (x right, y down).
    std::vector<uint32_t> Frame(const std::vector<std::pair<int, int>>& points)
    {
        // Each capture is one whole frame: begin, clear to black, update and draw the set,
        // capture, end.
        EXPECT_EQ(qdBeginFrame(), 1);
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        set->PostUpdate();
        set->DrawMembers();
        uint16_t w = 0, h = 0;
        uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
        qdEndScene();
        std::vector<uint32_t> out;
        EXPECT_NE(image, nullptr);
        // Without an image each probe reads 0xDEAD, whose Lit is 6 (green 0xDE and blue 0xAD both
        // over 0x20). No expectation uses that value, so the checks fail.
        if (!image)
            return std::vector<uint32_t>(points.size(), 0xDEAD);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        for (const auto& [x, y] : points)
        {
            // Bottom row first, blue first, as a bitmap stores them.
            const uint8_t* p = image + (size_t(h - 1 - y) * w + size_t(x)) * 3;
            // Repacked as red, green, blue from the high byte down, the order Lit reads.
            out.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
        // The captured image is freed here through qkFree.
        qkFree(image);
        return out;
    }
    // Which of red, green and blue lit (bits 0, 1, 2).
    static uint32_t Lit(uint32_t p)
    {
        // A channel counts as lit above 0x20, so a blue glyph gives 4, a red panel 1 and black 0.
        return uint32_t((p >> 16 & 0xFF) > 0x20) | uint32_t((p >> 8 & 0xFF) > 0x20) << 1 |
               uint32_t((p & 0xFF) > 0x20) << 2;
    }

    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = nullptr;
    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
    CFFontResource* fontResource = nullptr;
    CFAction* list = nullptr;
    float savedStep = ActionListFrameStep();
};

TEST_F(OverlayScreenGl, StoredFadeShowsTheStringBesideThePanelAndTexture)
{
    // Panel: red, centred at (-160, 0), 200 x 200 (pixels 60..260, 140..340), untextured.
    Add<BehaviourTextureBoxOverlay>(-160.0f, 0.0f, 200.0f, 200.0f, 1.0f, 0.0f, 0.0f);
    // Texture: green, centred at (160, 100), 64 x 64 (pixels 448..512, 108..172).
    auto* picture = Add<BehaviourTextureOverlay>(160.0f, 100.0f, 64.0f, 64.0f, 0.0f, 1.0f, 0.0f);
    picture->SetTextureHandle(qdGetWhiteTexture());
    // String: blue, two 16 x 16 glyphs from (160, -100) (pixels 480..512, 340..356), transparent.
    static Font font;
    font.fontType = 1;
    font.height = 16.0f;
    font.texture = qdGetWhiteTexture();
    font.glyphs = {{u'H', 0, 0, 1, 1}, {u'I', 0, 0, 1, 1}};
    fontResource = new CFFontResource(0, qkNameHash("screen font"));
    fontResource->SetFont(&font);
    // Alpha 0 hides the title; the stored fade is what brings it to 127.
    auto* title = Add<BehaviourStringOverlay>(160.0f, -100.0f, 200.0f, 60.0f, 0.0f, 0.0f, 1.0f);
    title->pivotX = title->pivotY = 0.0f;
    title->SetFont(fontResource);
    title->glyphScaleX = title->glyphScaleY = 16.0f;
    title->values[OVERLAY_ALPHA].value = 0.0f;
    title->SetText(u"HI");

    // Three probes fall on the panel, two on the texture, two on the glyphs and three on empty
    // screen, in the order of both expectation lists.
    const std::vector<std::pair<int, int>> points = {
        {160, 240}, {65, 145},  {255, 335}, // panel: centre and near corners
        {480, 140}, {452, 112},             // texture
        {485, 345}, {505, 352},             // glyphs
        {300, 240}, {520, 348}, {20, 20},   // nothing
    };
    const std::vector<uint32_t> before = Frame(points);
    // The panel is red, the texture green, the glyphs dark at alpha 0 and the rest black.
    const std::vector<uint32_t> expectedBefore = {1, 1, 1, 2, 2, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(Lit(before[i]), expectedBefore[i])
            << "before: " << points[i].first << ", " << points[i].second << std::hex << " " << before[i];
    EXPECT_FALSE(title->IsShown());

    // The stored record reads as the stock alpha alter with its values.
    TokenWriter w(TokenWriter::Binary);
    FadeInList(w);
    // The stream reads the writer's binary bytes, and the compact-layout flag is set before
    // ReadActionList reads the record.
    TokenStream stream(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    stream.flags |= TOKEN_COMPACT_LAYOUT;
    list = ReadActionList(&stream, 1, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(stream.AtEnd()) << "the token count covers the record";
    ASSERT_NE(list->m_record, nullptr);
    EXPECT_STREQ(list->m_record->name, "faAlterAlpha");
    EXPECT_EQ(list->m_flags & ACTION_DONE, 0u) << "the layout was accepted";
    ReflectedParam overlay{}, destination{}, duration{};
    ASSERT_EQ(list->FindParam(qkNameHash("m_overlay"), &overlay), 1);
    ASSERT_EQ(list->FindParam(qkNameHash("m_destAlpha"), &destination), 1);
    ASSERT_EQ(list->FindParam(qkNameHash("m_duration"), &duration), 1);
    // The m_overlay member holds a node reference, checked for the name the record gave.
    auto* reference = static_cast<NodeReference*>(overlay.value);
    EXPECT_EQ(reference->nameHash, qkNameHash("Title"));
    EXPECT_EQ(*static_cast<uint8_t*>(destination.value), 127);
    EXPECT_FLOAT_EQ(*static_cast<float*>(duration.value), 0.5f);
    // No world names nodes here: the reference holds the string's node as a bound one would.
    reference->handle = title->node->Handle();

    ActionContext context;
    UpdateActionList(list, &context, 0.0f);
    SetActionListFrameStep(0.25f);
    set->PostUpdate(); // the alter's start
    // With a step of 0.25 this second PostUpdate moves the fade a quarter second into its half
    // second, so alpha lies strictly between 0 and 127.
    set->PostUpdate();
    EXPECT_GT(title->colour[3], 0);
    EXPECT_LT(title->colour[3], 127);
    // Another 0.3 brings the fade to 0.55 seconds, past the 0.5 duration, so alpha ends at 127 and
    // the title shows.
    SetActionListFrameStep(0.3f);
    set->PostUpdate();
    EXPECT_EQ(title->colour[3], 127);
    EXPECT_TRUE(title->IsShown());

    // A step of 0 means the capture frame's PostUpdate advances nothing further.
    SetActionListFrameStep(0.0f);
    const std::vector<uint32_t> after = Frame(points);
    // The glyph probes now read blue (4), while the panel and texture are unchanged.
    const std::vector<uint32_t> expectedAfter = {1, 1, 1, 2, 2, 4, 4, 0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(Lit(after[i]), expectedAfter[i])
            << "after: " << points[i].first << ", " << points[i].second << std::hex << " " << after[i];
    picture->SetTextureHandle(nullptr);
}

} // namespace
