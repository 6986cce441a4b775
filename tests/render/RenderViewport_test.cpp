// Viewports and the viewport manager on the null device: the layer list, rectangles and command records.
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "render/RenderCommand.h"
#include "render/RenderViewport.h"
#include "render/ViewportManager.h"

#include <memory>
#include <string>
#include <vector>

using tarsktech::engine::render::ViewportManager;
using tarsktech::engine::render::ViewportSize;

namespace
{

// Each layer's hash is matched against the known names, so the result follows layer order. A layer
// whose hash matches no known name is left out.
std::vector<std::string> Names(const RenderViewport& v, const std::vector<std::string>& known)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < v.LayerCount(); ++i)
        for (const std::string& n : known)
            if (qkNameHash(n.c_str()) == v.Layer(i)->nameHash)
                out.push_back(n);
    return out;
}

// Fixture giving each viewport layers that really draw, and a helper that records the kinds of
// device calls one Draw makes.
class ViewportTest : public NullDisplayTest
{
  protected:
    // A viewport whose two layers each clear the display, so that each draw shows in the device calls.
    void MakeClearingLayers(RenderViewport& v)
    {
        // Each layer is reset onto the device and set to clear, so each Draw leaves device calls
        // that the tests can compare.
        for (const char* name : {"Solid", "Alpha"})
        {
            RenderLayer* layer = v.AddLayer({name, 0, false, nullptr});
            ASSERT_NE(layer, nullptr);
            layer->Reset(device);
            ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x10, 0, 1.0f, 0));
        }
    }
    std::vector<plGfxCallKind> DrawnKinds(RenderViewport& v)
    {
        // The log is cleared first, so only this Draw's calls are returned.
        device->ClearCalls();
        v.Draw();
        std::vector<plGfxCallKind> kinds;
        for (const plGfxCall& c : device->calls)
            kinds.push_back(c.kind);
        return kinds;
    }
};

} // namespace

// AddLayer rejects a null name, an empty name, and any name whose hash is already in use. The
// second field names an anchor layer by hash, and the third places the new layer before it when
// true or after it when false. Overlays has no existing anchor and lands last.
TEST(RenderViewport, LayersByNameAndReference)
{
    RenderViewport v;
    const std::vector<std::string> known = {"Solid", "Alpha", "Decals", "Overlays", "Early"};
    EXPECT_EQ(v.AddLayer({nullptr, 0, false, nullptr}), nullptr);
    EXPECT_EQ(v.AddLayer({"", 0, false, nullptr}), nullptr);
    ASSERT_NE(v.AddLayer({"Solid", 0, false, nullptr}), nullptr);
    ASSERT_NE(v.AddLayer({"Alpha", 0, false, nullptr}), nullptr);
    EXPECT_EQ(v.AddLayer({"solid", 0, false, nullptr}), nullptr); // same hash: no second layer
    EXPECT_EQ(v.LayerCount(), 2u);
    ASSERT_NE(v.AddLayer({"Decals", qkNameHash("Solid"), false, nullptr}), nullptr);
    ASSERT_NE(v.AddLayer({"Early", qkNameHash("Solid"), true, nullptr}), nullptr);
    ASSERT_NE(v.AddLayer({"Overlays", qkNameHash("Nowhere"), true, nullptr}), nullptr);
    EXPECT_EQ(Names(v, known), (std::vector<std::string>{"Early", "Solid", "Decals", "Alpha", "Overlays"}));
    // Layer 0 is Early, the layer added with true.
    EXPECT_EQ(v.Layer(0)->flags, RL_SCISSORED);
    v.Release();
    EXPECT_EQ(v.LayerCount(), 0u);
}

// An identity view translated by -5 in x puts the camera at x = 5, and the transposed
// view-projection carries -5 at m[0][3]. The field of view 1.5707964 is a quarter turn, so tan of
// half of it is 1 and its inverse is 1.
TEST(RenderViewport, MatricesAndCameraPosition)
{
    RenderViewport v;
    Matrix44 view = {}, projection = {}, screen = {};
    for (int i = 0; i < 4; ++i)
        view.m[i][i] = projection.m[i][i] = screen.m[i][i] = 1.0f;
    view.m[3][0] = -5.0f; // the camera at x = 5
    v.SetMatrices(view, projection, screen, 1.5707964f, 1.0f, 1.0f, 100.0f, 0.25f, 1);
    EXPECT_EQ(v.viewData.cameraPosition.x, 5.0f);
    EXPECT_EQ(v.projection.m[3][2], 0.25f);
    EXPECT_EQ(v.viewProjectionT.m[0][3], -5.0f);
    EXPECT_NEAR(v.inverseTanHalfFovH, 1.0f, 1e-6f);
    EXPECT_EQ(v.viewportFlags, RV_MATRIX_FLAG | RV_SCISSOR_RECTS);
}

// Rectangles that lie wholly outside the unit square are dropped, so keptCount is 0 and nothing is
// drawn. A whole-screen rectangle draws exactly like no rectangles at all.
TEST_F(ViewportTest, RectanglesOutsideOrWholeDrawNothingOrAsNone)
{
    RenderViewport v;
    MakeClearingLayers(v);
    // The first Draw is discarded because it also sends initial state. The second Draw is the
    // baseline for comparison.
    DrawnKinds(v); // the first frame brings every state to the device
    const std::vector<plGfxCallKind> plain = DrawnKinds(v);
    ASSERT_FALSE(plain.empty());

    const float outside[2][4] = {{1.5f, 0, 0.5f, 0.5f}, {-2, -2, 1, 1}};
    v.SetRects(outside, 2);
    EXPECT_TRUE(DrawnKinds(v).empty());
    EXPECT_EQ(v.keptCount, 0u);

    const float whole[1][4] = {{0, 0, 1, 1}};
    v.SetRects(whole, 1);
    EXPECT_EQ(DrawnKinds(v), plain);

    // One real rectangle: the scissor test goes on and off around each scissored layer.
    const float half[1][4] = {{0.25f, 0.25f, 0.5f, 0.5f}};
    v.SetRects(half, 1);
    DrawnKinds(v);
    std::vector<uint32_t> scissorSwitches;
    for (const auto& [state, value] : StateSets())
        if (state == plGfxRs::ScissorTestEnable)
            scissorSwitches.push_back(value);
    // The values 1, 0, 1, 0 are the scissor test switched on and off once for each of the two
    // layers.
    EXPECT_EQ(scissorSwitches, (std::vector<uint32_t>{1, 0, 1, 0}));
    // Rectangles are off: drawn as without them.
    v.viewportFlags &= ~RV_SCISSOR_RECTS;
    EXPECT_EQ(DrawnKinds(v), plain);
}

// The manager reports itself as its own type and as the named base. Each rectangle is centred on
// the screen. For example, 50% of 1280 gives width 640 at x = (1280 - 640) / 2 = 320, and the 33%
// case gives width 336 at x = (1000 - 336) / 2 = 332.
TEST(ViewportManager, CommandRectangles)
{
    ViewportManager m(nullptr);
    EXPECT_TRUE(m.IsA(qkNameHash("tarsktech::engine::render::ViewportManager")));
    EXPECT_TRUE(m.IsA(qkNameHash("CFBehaviourRefPoint")));
    EXPECT_EQ(m.kind, 31);
    m.scissorMode = 0;
    struct Case
    {
        uint8_t widthPercent, heightPercent;
        int32_t width, height, x, y, w, h;
    } cases[] = {
        {50, 50, 1280, 720, 320, 180, 640, 360},
        {33, 100, 1000, 600, 332, 0, 336, 600},
        {100, 10, 640, 480, 0, 216, 640, 48},
    };
    for (const Case& c : cases)
    {
        const ViewportSize size = {c.widthPercent, c.heightPercent};
        m.SetSizes(&size, 1);
        uint8_t record[20] = {34};
        m.ComputeViewportRect(record, c.width, c.height);
        EXPECT_EQ(rcRead<int32_t>(record, rc::VP_X), c.x) << int(c.widthPercent);
        EXPECT_EQ(rcRead<int32_t>(record, rc::VP_Y), c.y) << int(c.heightPercent);
        EXPECT_EQ(rcRead<int32_t>(record, rc::VP_W), c.w) << int(c.widthPercent);
        EXPECT_EQ(rcRead<int32_t>(record, rc::VP_H), c.h) << int(c.heightPercent);
    }
}

// SetData(0, 2) gives two RC_SET_VIEWPORT records. AppendViewportCommand returns 1 for each record
// and 0 once both have been served in a frame. Reset serves them again, and ShutdownStage stops
// them.
TEST_F(ViewportTest, ManagerServesItsRecordsOncePerFrame)
{
    ViewportManager m(nullptr);
    const ViewportSize size = {50, 50};
    m.SetSizes(&size, 1);
    m.SetData(0, 2);
    m.InitialiseStage(nullptr, 9);
    ASSERT_EQ(m.CommandCount(), 2u);
    EXPECT_EQ(m.commands[0][0], RC_SET_VIEWPORT);
    RenderLayer layer;
    layer.wantedEntryCapacity = 4096;
    layer.Reset(device);
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 1);
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 1);
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 0);
    // The second record's width is 50% of 1280.
    EXPECT_EQ(rcRead<int32_t>(m.commands[1], rc::VP_W), 640);
    m.Reset();
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 1);
    m.ShutdownStage(0);
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 0);
}

// In this mode the manager builds no command records. Instead it writes one centred rectangle as
// fractions into the viewport: width 50% gives x 0.25, and height 80% gives y (1 - 0.8) / 2 = 0.1.
TEST(ViewportManager, ScissorModeGivesOneCentredRectangle)
{
    ViewportManager m(nullptr);
    const ViewportSize size = {50, 80};
    m.SetSizes(&size, 1);
    m.SetData(1, 4);
    m.InitialiseStage(nullptr, 9);
    EXPECT_EQ(m.CommandCount(), 0u);
    RenderLayer layer;
    EXPECT_EQ(m.AppendViewportCommand(&layer, 1280, 720), 0);
    RenderViewport v;
    m.ApplyToViewport(&v);
    ASSERT_EQ(v.rectCount, 1);
    EXPECT_EQ(v.rects[0][0], 0.25f);
    EXPECT_NEAR(v.rects[0][1], 0.1f, 1e-6f);
    EXPECT_EQ(v.rects[0][2], 0.5f);
    // A viewport whose rectangles are off keeps none.
    RenderViewport off;
    // With viewportFlags at 0, RV_SCISSOR_RECTS is clear and no rectangle is written.
    off.viewportFlags = 0;
    m.ApplyToViewport(&off);
    EXPECT_EQ(off.rectCount, 0);
}
