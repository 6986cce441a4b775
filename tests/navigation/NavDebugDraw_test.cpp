// Debug layers of a build on the null display device: which layers a build captures, the vertex layout and
// colour, the draw calls per primitive, and what releasing, disabling and resetting leave to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "NavFixtureBoxes.h"
#include "NavTestWorld.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "navigation/NavDebugDraw.h"
#include "navigation/RecastBuildContext.h"
#include "platform/gfx/plGfxNullDevice.h"

namespace
{
using namespace tarsktech::gameai;

// SetUp opens a 640 x 480 windowed display on the null backend, so every draw becomes a recorded
// call that Draws counts. TearDown shuts the display down before restoring the OpenGL backend, the
// default hooks and the world.
class NavDebugDraw : public navtest::NavWorld
{
  protected:
    void SetUp() override
    {
        navtest::NavWorld::SetUp();
        qdDisplayHooks hooks = {};
        hooks.waitStep = [] {};
        qdSetDisplayHooks(hooks);
        qdSetDisplayBackend(plGfxBackend::Null);
        // Resets the global display parameters so settings from an earlier test do not carry over.
        qdDisplayParams = DisplayParams{};
        ASSERT_EQ(qdInitDisplay(), 1);
        ASSERT_EQ(qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED), 1);
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        ASSERT_NE(device, nullptr);
        // Drops the calls made while opening, so counts start from zero.
        device->ClearCalls();
    }
    void TearDown() override
    {
        qdShutdownDisplay();
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdResetDisplayHooks();
        navtest::NavWorld::TearDown();
    }
    // Builds every tile of the fixture boxes with the plug-in attached.
    void BuildFixture(RecastBuildContext& c, NavDebugDrawPlugin& plugin)
    {
        for (const navraw::Box& b : navraw::FixtureBoxes())
            AddBox(b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]);
        const navraw::Settings s = navraw::FixtureSettings();
        ASSERT_EQ(c.Initialise(&world, s.bmin, s.bmax, s.tileSize, s.cs, s.ch, s.height, s.radius, s.climb,
                               s.slope, 1, 0, 0, nullptr, nullptr, 1),
                  0);
        ASSERT_EQ(c.AddPlugin(&plugin), 1);
        c.RequestAllTiles(nullptr);
        // Updates until the context reports state 1 with NAV_ERR_NOT_FINISHED; the cap of 400
        // makes a stuck build fail the next assertion instead of hanging.
        for (int i = 0; i < 400 && !(c.state == 1 && c.error == NAV_ERR_NOT_FINISHED); ++i)
            c.Update(0, nullptr, 0);
        ASSERT_GT(c.tilesCommitted, 0u);
    }
    // Counts only primitive draws since the last ClearCalls.
    size_t Draws() const { return device->CountCalls(plGfxCallKind::DrawPrimitive); }
    // The total number of vertices held across all slots of a layer.
    static uint32_t Written(const NavDebugLayer& l)
    {
        uint32_t n = 0;
        for (uint32_t w : l.written)
            n += w;
        return n;
    }
    plGfxNullDevice* device = nullptr;
};

TEST_F(NavDebugDraw, OnlyTheEnabledLayersAreCapturedAndDrawn)
{
    // Layers outside the mask stay empty; the listed ones hold the last tile's (or the mesh's) geometry. The
    // distance layer has nothing to show: monotone regions are built without a distance field.
    struct Case
    {
        uint16_t enabled;
        std::vector<uint32_t> filled;
    };
    // Bit n enables layer n: 0x400 is layer 10 alone, 0x3 is layers 0 and 1, and 0x7FF is layers 0
    // to 10. Enabled layers missing from the filled list are not checked either way.
    const Case cases[] = {{0x400, {10}}, {0x3, {0, 1}}, {0x7FF, {0, 1, 3, 4, 7, 8, 9, 10}}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.enabled);
        NavDebugDrawPlugin plugin(k.enabled, nullptr); // outlives the context that calls it
        RecastBuildContext c;
        ASSERT_NO_FATAL_FAILURE(BuildFixture(c, plugin));
        for (uint32_t n = 0; n < kNavDebugLayerCount; ++n)
        {
            if (!((k.enabled >> n) & 1u))
            {
                EXPECT_EQ(Written(plugin.layers[n]), 0u) << "layer " << n;
            }
            else if (std::find(k.filled.begin(), k.filled.end(), n) != k.filled.end())
            {
                EXPECT_GT(Written(plugin.layers[n]), 0u) << "layer " << n;
            }
        }
        // Drops the calls made during the build, so only DrawAll's calls are counted.
        device->ClearCalls();
        plugin.DrawAll();
        EXPECT_GT(Draws(), 0u);
        // Every layer's vertices went into buffers of their exact count.
        for (uint32_t n : k.filled)
            for (uint32_t i = 0; i < kNavDebugSlots; ++i)
            {
                const NavDebugLayer& l = plugin.layers[n];
                EXPECT_EQ(l.dropped[i], 0u);
                if (l.written[i])
                {
                    ASSERT_NE(l.buffers[i], nullptr);
                    EXPECT_EQ(l.buffers[i]->count, l.written[i]);
                    EXPECT_STREQ(l.buffers[i]->name, "_recastDebug");
                }
            }
        // Empties the world's shapes so the next case's BuildFixture adds the boxes afresh rather
        // than on top of these.
        shapes.owners.clear();
        shapes.boxes.clear();
    }
}

TEST_F(NavDebugDraw, VerticesCarryPositionAndTheConvertedColour)
{
    NavDebugLayer layer;
    layer.Capture(
        [](duDebugDraw* dd)
        {
            dd->begin(DU_DRAW_LINES, 1.0f);
            dd->vertex(1.0f, 2.0f, 3.0f, 0xFF102030u);
            dd->vertex(4.0f, 5.0f, 6.0f, 0x00000000u);
            dd->end();
        });
    // Slots are the primitive index times 2 plus 1 for depth on; no depthMask call was made, so
    // capture starts with depth on.
    const uint32_t slot = 1 * 2 + 1; // lines, depth on
    ASSERT_EQ(layer.written[slot], 2u);
    ASSERT_NE(layer.memory[slot], nullptr);
    float p[3];
    // Position sits at byte 0 as three floats, the colour at byte 24, and the next vertex begins
    // kNavDebugVertexSize bytes later.
    std::memcpy(p, layer.memory[slot], sizeof p);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(p[2], 3.0f);
    uint32_t colour = 0;
    std::memcpy(&colour, layer.memory[slot] + 24, 4);
    // Red 0x30, green 0x20, blue 0x10, alpha 0xFF, each by its top seven bits.
    EXPECT_EQ(colour, qdEngineColour(0x18, 0x10, 0x08, 0x7F));
    // Shifted back up, the seven-bit channels read 0x302010 below the alpha, so red and blue trade
    // places and each channel loses its lowest bit.
    EXPECT_EQ(colour, (0x18u << 17) | (0x10u << 9) | 0x10u | 0xFF000000u);
    std::memcpy(p, layer.memory[slot] + kNavDebugVertexSize, sizeof p);
    EXPECT_EQ(p[0], 4.0f);
}

TEST_F(NavDebugDraw, EachPrimitiveAndDepthSettingIsOneBufferAndItsDrawCalls)
{
    NavDebugLayer layer;
    layer.Capture(
        [](duDebugDraw* dd)
        {
            const duDebugDrawPrimitives kinds[] = {DU_DRAW_POINTS, DU_DRAW_LINES, DU_DRAW_TRIS,
                                                   DU_DRAW_QUADS};
            const int counts[] = {1, 2, 3, 4};
            for (bool depth : {false, true})
            {
                dd->depthMask(depth);
                for (int k = 0; k < 4; ++k)
                {
                    dd->begin(kinds[k], 1.0f);
                    for (int v = 0; v < counts[k]; ++v)
                        dd->vertex(float(v), 0, 0, 0xFFFFFFFFu);
                    dd->end();
                }
            }
        });
    // Slot i holds counts[i / 2] vertices: slots 0 and 1 hold points, 2 and 3 lines, and so on, so
    // the two depth passes of one primitive land in separate slots.
    for (uint32_t i = 0; i < kNavDebugSlots; ++i)
        EXPECT_EQ(layer.written[i], uint32_t(i / 2 + 1)) << i;
    device->ClearCalls();
    layer.Draw();
    std::vector<uint32_t> types;
    for (const plGfxCall& call : device->calls)
        if (call.kind == plGfxCallKind::DrawPrimitive)
            types.push_back(call.a);
    // Depth on first, then off; points, lines, triangles and quads (one fan of two triangles) each.
    const uint32_t points = uint32_t(plGfxPrimitive::PointList), lines = uint32_t(plGfxPrimitive::LineList),
                   tris = uint32_t(plGfxPrimitive::TriangleList), fan = uint32_t(plGfxPrimitive::TriangleFan);
    EXPECT_EQ(types, (std::vector<uint32_t>{points, lines, tris, fan, points, lines, tris, fan}));
}

TEST_F(NavDebugDraw, ALayerDrawnWhileCountingOrWritingDrawsNothing)
{
    NavDebugLayer layer;
    size_t during = 0;
    layer.Capture(
        [&](duDebugDraw* dd)
        {
            dd->begin(DU_DRAW_TRIS, 1.0f);
            for (int v = 0; v < 3; ++v)
                dd->vertex(float(v), 0, 0, 0xFFFFFFFFu);
            dd->end();
            layer.Draw(); // the capturing thread holds the lock: the mode decides
            during += Draws();
        });
    EXPECT_EQ(during, 0u);
    // Once Capture has returned, the same layer draws.
    layer.Draw();
    EXPECT_GT(Draws(), 0u);
}

TEST_F(NavDebugDraw, DisablingReleasesAtOnceAndReenablingShowsNothingUntilTheNextCapture)
{
    NavDebugDrawPlugin plugin(0x400, nullptr);
    RecastBuildContext c;
    ASSERT_NO_FATAL_FAILURE(BuildFixture(c, plugin));
    ASSERT_GT(Written(plugin.layers[10]), 0u);
    plugin.DrawAll();
    // Disabling must release at once: no vertices stay counted and every buffer is null.
    plugin.SetEnabledLayers(0);
    EXPECT_EQ(Written(plugin.layers[10]), 0u);
    for (VertexBuffer* b : plugin.layers[10].buffers)
        EXPECT_EQ(b, nullptr);
    plugin.SetEnabledLayers(0x400);
    device->ClearCalls();
    plugin.DrawAll();
    // Re-enabling alone brings nothing back to draw.
    EXPECT_EQ(Draws(), 0u);
    // The next commit captures the mesh again.
    c.RequestAllTiles(nullptr);
    // Loops until layer 10 holds vertices again, capped at 400 updates.
    for (int i = 0; i < 400 && Written(plugin.layers[10]) == 0; ++i)
        c.Update(0, nullptr, 0);
    plugin.DrawAll();
    EXPECT_GT(Draws(), 0u);
}

TEST_F(NavDebugDraw, AfterAResetNothingDraws)
{
    NavDebugDrawPlugin plugin(0x7FF, nullptr);
    RecastBuildContext c;
    ASSERT_NO_FATAL_FAILURE(BuildFixture(c, plugin));
    // Even with every layer enabled, resetting the context is expected to leave the plug-in with
    // nothing to draw.
    c.Reset();
    device->ClearCalls();
    plugin.DrawAll();
    EXPECT_EQ(Draws(), 0u);
}

} // namespace
