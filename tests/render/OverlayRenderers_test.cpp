// The overlay renderer classes: the per-frame copy, the texture quad and its commands, the transform
// records, binding on load, and the string renderable's quads, effects and passes, read from the layer.
#include "behaviours/overlay/OverlayFixture.h"

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdFont.h"
#include "display/qdTexture.h"
#include "kernel/qkStringTable.h"
#include "kernel/qmMatrix34.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodMeshOverlay.h"
#include "render/MultiMethodStringOverlay.h"
#include "render/MultiMethodTextureBoxOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/PackHalfRangeColour.h"
#include "render/QuadBatch.h"
#include "render/RenderClasses.h"
#include "render/RenderLayer.h"
#include "render/RendererFactory.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "support/StringTableImage.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tarsktech::overlay;
using namespace tarsktech::engine::render;

namespace
{
// These class names are the ones Overlay<T> creates overlays by.
constexpr const char* kTextureClass = "tarsktech::engine::render::MultiMethodTextureOverlay";
constexpr const char* kStringClass = "tarsktech::engine::render::MultiMethodStringOverlay";

// A string table of one entry whose only reference record is the given 12 bytes.
StringTable* TableWithRecord(const std::vector<uint8_t>& record, std::vector<uint8_t>& image)
{
    // The word at byte 20 is set to the image length before the append, which is where the record
    // lands; the word at byte 24 is set to one. Returns whatever qkFixUpStringTable gives for the
    // finished image.
    image = StringTableImage({{1u, u"x"}});
    PutImageU32(image, 20, uint32_t(image.size()));
    PutImageU32(image, 24, 1);
    image.insert(image.end(), record.begin(), record.end());
    return qkFixUpStringTable(image.data(), uint32_t(image.size()));
}

// Format containers stay locked from SetUp to TearDown, so Draw calls in the tests write vertices
// straight into them. Every renderable queues into the one layer reached through context.
class OverlayRenderers : public OverlayFixture
{
  protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        // When the base fixture failed or skipped, nothing here is acquired.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RegisterOverlayRendererClasses());
        AcquireFormatContainers();
        AcquireDynamicContainers();
        LockFormatContainers();
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 1 << 16;
        layer->arenaSize = 1 << 15;
        layer->Reset(device);
        context.layer = layer.get();
        // Serves as the texture every renderable is bound to, and as the font's texture.
        texture = qdCreateTexture(nullptr, 256, 16, 1, 1, 0, 1, nullptr);
    }
    void TearDown() override
    {
        layer.reset();
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        ReleaseDynamicContainers();
        ReleaseFormatContainers();
        OverlayFixture::TearDown();
        if (fontResource)
            fontResource->Release();
        if (texture)
            qdReleaseTexture(texture);
    }

    // Every record queued, group by group: commands, draws, then constants.
    std::vector<const uint8_t*> Records() const
    {
        std::vector<const uint8_t*> out;
        for (uint32_t i = 0; i < layer->GroupCount(); ++i)
        {
            const RenderGroupHeader* h = layer->Group(i);
            const uint32_t n = h->commandCount + h->drawCount + h->constantCount;
            for (uint32_t k = 0; k < n; ++k)
                out.push_back(h->listA[k]);
        }
        return out;
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> ops;
        for (const uint8_t* r : Records())
            ops.push_back(r[0]);
        return ops;
    }
    // The format-6 vertices of the last quad drawn.
    const uint8_t* QuadVertex(uint32_t first, uint32_t i) const
    {
        return FormatContainerVertex(OVERLAY_QUAD_FORMAT, 0, first + i);
    }

    // Bound with the fixture texture, so a Draw queues a full record sequence.
    MultiMethodTextureOverlay* TextureOverlay(CFWorldNode* setNode)
    {
        auto* o = Overlay<MultiMethodTextureOverlay>(kTextureClass, setNode, 100.0f, 50.0f);
        o->UpdateOverlayTransform();
        o->PostUpdate();
        EXPECT_TRUE(o->overlayRenderable.Bind(texture, o->blendMode));
        return o;
    }

    // Glyphs cover codes 32 to 126, so the space and each capital used by the tests has one. The
    // font is a fixture member and outlives the resource that points at it.
    void MakeFont()
    {
        font.fontType = 1;
        font.height = 10.0f;
        font.texture = texture;
        for (uint16_t c = 32; c < 127; ++c)
            font.glyphs.push_back({c, uint16_t((c - 32) * 2), 0, 8, 10});
        fontResource = new CFFontResource(0, qkNameHash("rendererfont"));
        fontResource->SetFont(&font);
    }

    // The width of 4000 and the cleared wrap flag keep every string on one line. Pivot 0 puts the
    // first glyph's corner at the overlay's origin.
    MultiMethodStringOverlay* StringOverlay(CFWorldNode* setNode, const char16_t* text)
    {
        if (!fontResource)
            MakeFont();
        auto* s = Overlay<MultiMethodStringOverlay>(kStringClass, setNode, 4000.0f, 40.0f);
        s->pivotX = s->pivotY = 0.0f;
        s->flags &= ~STRING_WRAP;
        s->SetFont(fontResource);
        s->SetText(text);
        s->UpdateOverlayTransform();
        s->PostUpdate();
        EXPECT_TRUE(s->stringRenderable.Bind(s->blendMode));
        return s;
    }

    // Main-pass quads drawn: the index count of the queued draws over 6.
    uint32_t GlyphQuadsQueued() const
    {
        uint32_t indices = 0;
        for (const uint8_t* r : Records())
            if (r[0] == RC_DRAW_INDEXED)
                indices += rcRead<uint32_t>(r, rc::DI_INDICES);
        return indices / 6;
    }

    std::unique_ptr<RenderLayer> layer;
    RenderDrawContext context = {};
    TextureHandle* texture = nullptr;
    Font font;
    CFFontResource* fontResource = nullptr;
};

// Each byte is doubled and saturates at 255, and the word is laid out as alpha, red, green, blue
// from the top. For example (64, 32, 1, 100) gives C8 80 40 02; 126 gives FC, 127 gives FF, and
// 200 saturates to FF.
TEST(PackHalfRangeColour, DoublesEachByteAndSaturates)
{
    const struct
    {
        uint8_t r, g, b, a;
        uint32_t word;
    } rows[] = {{127, 127, 127, 127, 0xFFFFFFFFu}, {0, 0, 0, 0, 0},          {64, 32, 1, 100, 0xC8804002u},
                {126, 0, 0, 127, 0xFFFC0000u},     {200, 255, 128, 0, 0x00FFFFFFu}};
    for (const auto& row : rows)
    {
        uint32_t word = 0;
        PackHalfRangeColour(&word, row.r, row.g, row.b, row.a);
        EXPECT_EQ(word, row.word) << int(row.r) << " " << int(row.a);
    }
}

TEST_F(OverlayRenderers, TextureQuadSpansThePivotedRectangle)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodTextureOverlay* o = TextureOverlay(set->node);
    EXPECT_EQ(o->renderable, &o->overlayRenderable);
    EXPECT_EQ(o->overlayRenderable.vertexFormat, OVERLAY_QUAD_FORMAT);
    EXPECT_EQ(o->overlayRenderable.colour, 0xFFFFFFFFu); // 127 becomes 255
    // The count read before the draw is where this quad's four vertices begin.
    const uint32_t first = g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount;
    o->overlayRenderable.Draw(context);
    ASSERT_EQ(g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount, first + 4);
    EXPECT_EQ(FormatContainerStride(OVERLAY_QUAD_FORMAT, 0), 36u);
    // Corners (0, 0), (1, 0), (0, 1), (1, 1): x -50..50, y 25..-25, z 0, normal (0, 0, -1).
    const float expect[4][4] = {{-50, 25, 0, 0}, {50, 25, 1, 0}, {-50, -25, 0, 1}, {50, -25, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        float f[9];
        std::memcpy(f, QuadVertex(first, i), 36);
        EXPECT_EQ(f[0], expect[i][0]) << i;
        EXPECT_EQ(f[1], expect[i][1]) << i;
        EXPECT_EQ(f[2], 0.0f);
        EXPECT_EQ(f[3], 0.0f);
        EXPECT_EQ(f[4], 0.0f);
        EXPECT_EQ(f[5], -1.0f);
        uint32_t c = 0;
        std::memcpy(&c, &f[6], 4);
        EXPECT_EQ(c, 0xFFFFFFFFu);
        EXPECT_EQ(f[7], expect[i][2]) << i;
        EXPECT_EQ(f[8], expect[i][3]) << i;
    }
    // Streams, samplers, blend, the strip draw, the screen transform.
    const std::vector<uint8_t> ops = {RC_SET_VERTEX_STREAMS, RC_SET_SAMPLERS, RC_SET_RENDER_STATES,
                                      RC_DRAW_PRIMITIVES, RC_CONSTANT_MATRICES};
    EXPECT_EQ(Opcodes(), ops);
    const std::vector<const uint8_t*> records = Records();
    // Records are in the order the opcodes above list them, so 3 is the draw, 1 the samplers, 2
    // the blend states and 4 the transform.
    const uint8_t* draw = records[3];
    EXPECT_EQ(draw[rc::DP_TYPE], 5);
    EXPECT_EQ(rcRead<uint16_t>(draw, rc::DP_COUNT), 2);
    EXPECT_EQ(rcRead<uint32_t>(draw, rc::DP_START), first);
    EXPECT_EQ(rcRead<uint32_t>(draw, rc::DP_VERTICES), 4u);
    // {filter 7} at stage 0, no address entry.
    const uint8_t* samplers = records[1];
    EXPECT_EQ(samplers[rc::SB_TEX], 1);
    EXPECT_EQ(samplers[rc::SB_ADDRESS], 0);
    EXPECT_EQ(samplers[rc::SB_FILTER], 1);
    EXPECT_EQ(samplers[rc::SB_INDICES], 0);
    // Blend: state 3 = the blend mode, state 2 = blending unless the mode is 4.
    const uint8_t* blend = records[2];
    EXPECT_EQ(blend[rc::RS_COUNT], 2);
    EXPECT_EQ(rcRead<uint32_t>(blend, rc::RS_ENTRIES), o->blendMode);
    EXPECT_EQ(rcRead<uint32_t>(blend, rc::RS_ENTRIES + 4), 3u);
    EXPECT_EQ(rcRead<uint32_t>(blend, rc::RS_ENTRIES + 8), o->blendMode != 4 ? 1u : 0u);
    EXPECT_EQ(rcRead<uint32_t>(blend, rc::RS_ENTRIES + 12), 2u);
    // 16 bytes of header with native addresses before the two matrices (140 with 4-byte ones).
    EXPECT_EQ(RenderCommandSize(records[4]), 144u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records[4] + records[4][rc::TR_PAYLOAD]) % 16, 0u);
}

// The first matrix, m[0..15], carries the layer's view; the second, m[16..31], holds the overlay's
// transform alone. At x = 64 the translation is 64 / 640 = 0.1, doubled to 0.2 in the first.
TEST_F(OverlayRenderers, ScreenTransformRecordHoldsBothMatrices)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodTextureOverlay* o = TextureOverlay(set->node);
    o->values[OVERLAY_POSITION_X].value = 64.0f;
    // Bit 0 of changedMask is raised along with the new x before the transform is recomputed.
    o->changedMask |= 1;
    o->UpdateOverlayTransform();
    o->PostUpdate();
    RenderViewData view = {};
    qmMatrix44Identity(view.screenTransform);
    view.screenTransform.m[0][0] = view.screenTransform.m[1][1] = 2.0f;
    layer->SetView(&view);
    o->overlayRenderable.Draw(context);
    const std::vector<const uint8_t*> records = Records();
    ASSERT_EQ(records.size(), 5u);
    float m[32];
    std::memcpy(m, records[4] + records[4][rc::TR_PAYLOAD], sizeof m);
    // 640 x 480 at scale mode 3: x by 1 / 640, then doubled by the screen transform.
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 480.0f);
    EXPECT_FLOAT_EQ(m[3], 2.0f * 64.0f / 640.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
    // Both held transposed, as registers take them: translation in the last column.
    EXPECT_FLOAT_EQ(m[16], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(m[16 + 3], 64.0f / 640.0f);
    // The view is a local of this test, so the layer is cleared of it before the test returns.
    layer->SetView(nullptr);
}

// In world space every vertex has z 1, the samplers name stage 2, and the last record is a world
// transform. That record is the same one the renderable keeps as its constants.
TEST_F(OverlayRenderers, WorldSpaceQuadUsesStageTwoAndDepthOne)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<MultiMethodTextureOverlay>(kTextureClass, set->node, 100.0f, 50.0f);
    o->space = OVERLAY_SPACE_WORLD;
    o->UpdateOverlayTransform();
    o->PostUpdate();
    ASSERT_TRUE(o->overlayRenderable.Bind(texture, 0));
    const uint32_t first = g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount;
    o->overlayRenderable.Draw(context);
    for (uint32_t i = 0; i < 4; ++i)
    {
        float z = 0.0f;
        std::memcpy(&z, QuadVertex(first, i) + 8, 4);
        EXPECT_EQ(z, 1.0f);
    }
    const std::vector<const uint8_t*> records = Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1][rc::SB_INDICES], 2); // stage 2 in world space
    EXPECT_EQ(records[4][0], RC_WORLD_TRANSFORM);
    EXPECT_EQ(records[4], o->overlayRenderable.constants);
}

TEST_F(OverlayRenderers, NothingQueuedWhenUnboundOrTheArenaIsFull)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodTextureOverlay* o = TextureOverlay(set->node);
    o->overlayRenderable.Unbind();
    o->overlayRenderable.Draw(context);
    EXPECT_TRUE(Records().empty());
    ASSERT_TRUE(o->overlayRenderable.Bind(texture, 0));
    // An arena without room for the screen transform: the draw drops, no vertices are taken.
    while (layer->ArenaAppend(64))
    {
    }
    const uint32_t used = g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount;
    o->overlayRenderable.Draw(context);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount, used);
}

// SetTexture takes its own hold, so the test's reference can be released at once. Activate starts
// watching the resource; a loaded event binds the renderable, and an unloading event unbinds it.
// Deactivate leaves no watch behind.
TEST_F(OverlayRenderers, BindsWhenItsTextureLoadsAndUnbindsOnUnload)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<MultiMethodTextureOverlay>(kTextureClass, set->node, 100.0f, 50.0f);
    auto* resource = new CFTextureResource(0, qkNameHash("renderer texture"));
    o->SetTexture(resource);
    resource->Release(); // the overlay holds it
    o->Activate(nullptr, nullptr, nullptr);
    EXPECT_FALSE(o->overlayRenderable.IsBound());
    resource->m_flags |= RESF_LOADED;
    resource->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    EXPECT_TRUE(o->overlayRenderable.IsBound());
    resource->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    EXPECT_FALSE(o->overlayRenderable.IsBound());
    resource->m_flags &= ~RESF_LOADED;
    o->Deactivate();
    EXPECT_EQ(o->watch.count, 0u);
}

TEST_F(OverlayRenderers, KeysAndPostUpdatePhase)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodTextureOverlay* o = TextureOverlay(set->node);
    // The default render order is 0xFFFFFF.
    EXPECT_EQ(o->GetRenderOrder(), 0xFFFFFF);
    o->SetRenderLayer(6);
    o->SetRenderOrder(0x123);
    // The sort key is the order shifted up one byte over the layer: order 0x123 at layer 6 gives
    // 0x12306.
    EXPECT_EQ(o->overlayRenderable.sortKey, 0x12306u);
    EXPECT_EQ(o->GetRenderLayer(), 6);
    // Staging adds the post-update phase and gives the node a draw record.
    o->InitialiseStage(nullptr, 9);
    EXPECT_TRUE(o->phaseFlags & PHASE_POST_UPDATE);
    EXPECT_NE(o->node->GetDrawRecord(false), nullptr);
    // The node joins the sector's post-update walk too, which alone calls the renderable's copy.
    EXPECT_TRUE(o->node->FeatureFlags() & NODE_POST_UPDATE);
}

// The texture box's nine cells as eighteen triangles of one draw, at the corners and texture edges the
// set's draw gives them.
TEST_F(OverlayRenderers, TextureBoxCellsGoIntoTheLayer)
{
    // Nine cells of two triangles at three vertices each make 54 vertices. A border of 10 pixels
    // takes a quarter of the texture on each side: the first cell spans x -50 to -40 and y 25 to
    // 15, with u and v 0 to 0.25.
    BehaviourOverlaySet* set = MakeSet();
    auto* box = Overlay<MultiMethodTextureBoxOverlay>("tarsktech::engine::render::MultiMethodTextureBoxOverlay",
                                                      set->node, 100.0f, 50.0f);
    box->border = 10.0f;
    box->borderFraction = 0.25f;
    box->UpdateOverlayTransform();
    box->PostUpdate();
    ASSERT_TRUE(box->boxRenderable.Bind(texture, box->blendMode));
    EXPECT_TRUE(box->boxRenderable.CanQueue());
    const uint32_t first = g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount;
    box->boxRenderable.Draw(context);
    EXPECT_TRUE(box->boxRenderable.queued);
    ASSERT_EQ(g_formatContainers[OVERLAY_QUAD_FORMAT].usedCount, first + 54);
    const std::vector<uint8_t> ops = {RC_SET_VERTEX_STREAMS, RC_SET_SAMPLERS, RC_SET_RENDER_STATES,
                                      RC_DRAW_PRIMITIVES, RC_CONSTANT_MATRICES};
    EXPECT_EQ(Opcodes(), ops);
    const uint8_t* draw = Records()[3];
    EXPECT_EQ(draw[rc::DP_TYPE], 4);
    EXPECT_EQ(rcRead<uint16_t>(draw, rc::DP_COUNT), 18);
    EXPECT_EQ(rcRead<uint32_t>(draw, rc::DP_START), first);
    EXPECT_EQ(rcRead<uint32_t>(draw, rc::DP_VERTICES), 54u);
    // {x, y, u, v} of chosen vertices: the first cell's two triangles, the middle cell's first corner, the
    // last cell's last corner.
    const struct
    {
        uint32_t vertex;
        float x, y, u, v;
    } rows[] = {{0, -50, 25, 0, 0},       {1, -40, 25, 0.25f, 0}, {2, -50, 15, 0, 0.25f},
                {5, -40, 15, 0.25f, 0.25f}, {24, -40, 15, 0.25f, 0.25f}, {53, 50, -25, 1, 1}};
    for (const auto& r : rows)
    {
        float f[9];
        std::memcpy(f, QuadVertex(first, r.vertex), 36);
        EXPECT_EQ(f[0], r.x) << r.vertex;
        EXPECT_EQ(f[1], r.y) << r.vertex;
        EXPECT_EQ(f[2], 0.0f) << r.vertex;
        EXPECT_EQ(f[7], r.u) << r.vertex;
        EXPECT_EQ(f[8], r.v) << r.vertex;
    }
}

TEST_F(OverlayRenderers, RendererClassesAndFactoryEntry)
{
    // Each renderer class reports its overlay type and is still a BehaviourOverlay with a
    // renderable.
    BehaviourOverlaySet* set = MakeSet();
    const char* classes[] = {kTextureClass, "tarsktech::engine::render::MultiMethodTextureBoxOverlay",
                             kStringClass, "tarsktech::engine::render::MultiMethodMeshOverlay"};
    const int32_t types[] = {OVERLAY_TYPE_TEXTURE, OVERLAY_TYPE_TEXTURE_BOX, OVERLAY_TYPE_STRING,
                             OVERLAY_TYPE_MESH};
    for (int i = 0; i < 4; ++i)
    {
        auto* o = Overlay<BehaviourOverlay>(classes[i], set->node);
        ASSERT_NE(o, nullptr) << classes[i];
        EXPECT_EQ(o->GetOverlayType(), types[i]);
        EXPECT_NE(o->renderable, nullptr);
        EXPECT_TRUE(o->IsA(qkNameHash("tarsktech::overlay::BehaviourOverlay")));
        // An unbound box and the mesh renderable draw nothing: those overlays are drawn by the set.
        if (i == 1 || i == 3)
        {
            o->renderable->Draw(context);
            EXPECT_TRUE(Records().empty());
        }
    }
    uint32_t stride = 0;
    // The factory's stride may exceed the class size; the array is destroyed with the same stride
    // and count it was made with.
    Renderable* made =
        RendererFactory::CreateArray(&stride, qkNameHash("tarsktech::engine::render::MultiMethodOverlayRenderer"), 2);
    ASSERT_NE(made, nullptr);
    EXPECT_GE(stride, uint32_t(sizeof(MultiMethodOverlayRenderer)));
    RendererFactory::DestroyArray(made, stride, 2);
}

// A renderer class's layer moves the overlay in its set's draw order as well as in the renderable's key;
// the order word stays the renderable's alone.
TEST_F(OverlayRenderers, RenderLayerOrdersTheSetToo)
{
    const char* classes[] = {kTextureClass, "tarsktech::engine::render::MultiMethodTextureBoxOverlay",
                             kStringClass, "tarsktech::engine::render::MultiMethodMeshOverlay"};
    for (const char* name : classes)
    {
        BehaviourOverlaySet* set = MakeSet();
        auto* first = Overlay<BehaviourOverlay>(name, set->node);
        auto* second = Overlay<BehaviourOverlay>(name, set->node);
        // The set lists members in creation order until it re-sorts.
        ASSERT_EQ(set->root.next, first) << name;
        set->resort = 0;
        second->SetRenderLayer(60);
        EXPECT_EQ(second->renderLayer, 60) << name;
        // The order 0xFFFFFF shifted up one byte keeps its low 24 bits, giving 0xFFFFFF00, and
        // layer 60 (0x3C) fills the low byte.
        EXPECT_EQ(second->renderable->sortKey, 0xFFFFFF3Cu) << name;
        EXPECT_EQ(second->GetRenderLayer(), 60) << name;
        // Changing the layer asks the set to re-sort.
        EXPECT_NE(set->resort, 0u) << name;
        const uint16_t order = second->orderNumber;
        second->SetRenderOrder(5);
        EXPECT_EQ(second->orderNumber, order) << name;
        set->DrawMembers(); // re-sorts before drawing
        EXPECT_EQ(set->resort, 0u) << name;
        // After the re-sort, the second overlay, now on layer 60, comes ahead of the first in the
        // set's list.
        EXPECT_EQ(set->root.next, second) << name;
        EXPECT_EQ(second->next, first) << name;
    }
}

TEST_F(OverlayRenderers, StringDrawsAtMost128GlyphsAFrame)
{
    BehaviourOverlaySet* set = MakeSet();
    // A string of 200 glyphs is built in full, but one Draw queues only 128 of them.
    std::u16string text(200, u'A');
    MultiMethodStringOverlay* s = StringOverlay(set->node, text.c_str());
    EXPECT_EQ(s->stringRenderable.glyphCount, 200);
    s->stringRenderable.Draw(context);
    EXPECT_EQ(GlyphQuadsQueued(), 128u);
    // Every group carries the transform after its draws.
    for (uint32_t i = 0; i < layer->GroupCount(); ++i)
        EXPECT_EQ(layer->Group(i)->constantCount, 1) << i;
}

TEST_F(OverlayRenderers, GlyphsOfAlphaZeroOrNoWidthMakeNoQuad)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodStringOverlay* s = StringOverlay(set->node, u"AB C");
    // The shadow flag means each glyph left is drawn twice: once in the shadow pass and once in
    // the main pass.
    s->flags |= STRING_SHADOW;
    s->PostUpdate();
    GlyphQuad quads[STRING_QUADS_PER_FRAME];
    ASSERT_EQ(s->stringRenderable.BuildGlyphQuads(quads), 4);
    EXPECT_EQ(quads[2].drawable, 1); // a space has its width
    // Quad 1 is made undrawable, and clearing quad 3's top byte zeroes its alpha, so only quads 0
    // and 2 reach the passes.
    quads[1].drawable = 0;
    quads[3].main &= 0x00FFFFFFu;
    s->stringRenderable.DrawGlyphPasses(quads, 4, layer.get(), s->stringRenderable.constants);
    EXPECT_EQ(GlyphQuadsQueued(), 2u * 2u); // shadow and main of the two left
}

TEST_F(OverlayRenderers, PassMasksChooseThePasses)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodStringOverlay* s = StringOverlay(set->node, u"AB");
    const struct
    {
        uint32_t mask, flags;
        int32_t first, last;
        uint32_t quads;
    } rows[] = {{0x4, STRING_SHADOW, 2, 2, 2}, {0x1, STRING_SHADOW, 0, 0, 2}, {0x7, STRING_SHADOW, 0, 2, 4},
                {0x7, 0, 2, 2, 2},             {0x1, 0, 2, 0, 0}};
    for (const auto& row : rows)
    {
        s->flags = (s->flags & ~STRING_SHADOW) | row.flags;
        s->passMask = row.mask;
        s->PostUpdate();
        int32_t first = -1, last = -1;
        bool box = true;
        s->stringRenderable.PassRange(&first, &last, &box);
        EXPECT_EQ(first, row.first) << row.mask;
        EXPECT_EQ(last, row.last) << row.mask;
        EXPECT_FALSE(box);
        // The layer is reset each row, so the quad count covers that row's draw alone.
        layer->Reset(device);
        s->stringRenderable.Draw(context);
        EXPECT_EQ(GlyphQuadsQueued(), row.quads) << row.mask << " " << row.flags;
    }
    // The shadow quad: moved by the offset, in the second colour.
    s->flags |= STRING_SHADOW;
    s->passMask = 1;
    s->shadowOffset = 2.0f;
    s->shadowColour[0] = 10, s->shadowColour[3] = 127;
    s->PostUpdate();
    layer->Reset(device);
    // The shadow quads are read from format container 5.
    const uint32_t first = g_formatContainers[5].usedCount;
    s->stringRenderable.Draw(context);
    const uint8_t* v = FormatContainerVertex(5, 0, first);
    ASSERT_NE(v, nullptr);
    float xy[2];
    uint32_t c = 0;
    std::memcpy(xy, v, 8);
    std::memcpy(&c, v + 12, 4);
    // A shadow offset of 2 moves the quad right 2 and down 2, with y up. The red byte 10 doubles
    // to 0x14, and alpha 127 becomes 0xFF.
    EXPECT_EQ(xy[0], 2.0f);
    EXPECT_EQ(xy[1], -2.0f);
    EXPECT_EQ(c, 0xFF140000u);
}

// Markup effects from a string table: a wave of bit 0 moves only x, a tint of 128 at amount 1 keeps
// the bytes, 64 halves them.
TEST_F(OverlayRenderers, EffectsOnGlyphQuads)
{
    BehaviourOverlaySet* set = MakeSet();
    MultiMethodStringOverlay* s = StringOverlay(set->node, u"ABCD");
    // The plain quads, built before any effect is set, are the baseline every case is compared
    // with.
    s->PostUpdate();
    GlyphQuad plain[STRING_QUADS_PER_FRAME];
    StringRenderable& r = s->stringRenderable;
    ASSERT_EQ(r.BuildGlyphQuads(plain), 4);
    // Effects are read from the table's references through the layout's control records.
    std::vector<uint8_t> image(64, 0);
    struct Case
    {
        std::vector<uint8_t> record;
        int32_t axis; // corner axis expected to move, -1 none
        uint32_t main;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 40, 50, 1, 0, 0, 0, 0}, 0, 0xFFFFFFFFu},
        {{1, 0, 0, 0, 1, 40, 50, 2, 0, 0, 0, 0}, 1, 0xFFFFFFFFu},
        {{3, 0, 0, 0, 128, 128, 128, 128, 0, 0, 0, 0}, -1, 0xFFFFFFFFu},
        {{3, 0, 0, 0, 64, 64, 64, 64, 0, 0, 0, 0}, -1, 0x7F7F7F7Fu},
    };
    for (const Case& c : cases)
    {
        StringTable* table = TableWithRecord(c.record, image);
        ASSERT_NE(table, nullptr);
        // Works on a copy of the layout, so marking glyph 0 as a control leaves the overlay's own
        // records untouched.
        std::vector<GlyphLayout> records(s->layout, s->layout + 4);
        // Glyph 0 becomes a control record at index 0, so the effect is read from the table's
        // first reference.
        records[0].flags |= GLYPH_CONTROL;
        records[0].control = 0;
        r.glyphs = records.data();
        r.effects = table;
        r.timeStamp = 0.3;
        GlyphQuad q[STRING_QUADS_PER_FRAME];
        ASSERT_EQ(r.BuildGlyphQuads(q), 4);
        for (int32_t g = 0; g < 4; ++g)
        {
            // Each case compares every glyph with its plain quad: the axis a case does not move
            // must match exactly, and the moved axis must differ at corner 0.
            EXPECT_EQ(q[g].main, c.main) << g;
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 2; ++a)
                    if (a != c.axis)
                        EXPECT_EQ(q[g].corners[k][a], plain[g].corners[k][a]) << g << " " << k << " " << a;
            if (c.axis >= 0)
            {
                EXPECT_NE(q[g].corners[0][c.axis], plain[g].corners[0][c.axis]) << g;
                // Neighbours stay joined: this glyph's right edge moves as the next one's left.
                if (g < 3)
                    EXPECT_FLOAT_EQ(q[g].corners[1][c.axis] - plain[g].corners[1][c.axis],
                                    q[g + 1].corners[0][c.axis] - plain[g + 1].corners[0][c.axis]);
            }
        }
        qkReleaseStringTable(table);
    }
    // The renderable is pointed back at the overlay's own layout with no effects, since the copied
    // records and the table end with this test.
    r.glyphs = s->layout;
    r.effects = nullptr;
}
} // namespace
