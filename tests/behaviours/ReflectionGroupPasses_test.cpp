// The reflection group's draw passes on the recording device: which member surfaces each pass draws and
// with which states, the batch limit, the colours of the surfaces and the group quad, the reflected
// props, and the cross-generation leader's passes by its pass mask.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "behaviours/ReflectionGroupPasses.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "display/qdTransform.h"

namespace
{
// A prop that notes its draws and what it found while drawing.
class NotingProp : public CFBehaviourProp
{
  public:
    NotingProp(std::vector<const NotingProp*>* drawnIn) : CFBehaviourProp(nullptr), drawn(drawnIn) {}
    void Render1(CFDisplayContext*) override
    {
        drawn->push_back(this);
        blendHeld =
            qdIsRenderStateLocked(QD_RS_BLEND) != 0 && qdGetRenderStateValue(QD_RS_BLEND, nullptr) == 0;
    }
    std::vector<const NotingProp*>* drawn;
    bool blendHeld = false;
};

// A group record over planes made here (no nodes): members in the order given, the first leads.
class ReflectionPasses : public NullDisplayTest
{
  protected:
    void TearDown() override
    {
        record.members = nullptr;
        planes.clear();
        NullDisplayTest::TearDown();
    }

    CFBehaviourReflectionPlane* Member(uint32_t passMask, uint32_t flags = 0, bool crossGen = false)
    {
        if (crossGen)
            planes.push_back(std::make_unique<CFBehaviourCrossGenReflectionPlane>(nullptr));
        else
            planes.push_back(std::make_unique<CFBehaviourReflectionPlane>(nullptr));
        CFBehaviourReflectionPlane* p = planes.back().get();
        p->passMask = passMask;
        p->memberFlags = flags;
        p->normal = {0, 1, 0, 0};
        for (int k = 0; k < 4; ++k)
            p->corners[k] = {float(k & 1), 0.0f, float(k >> 1), 1.0f};
        members.push_back(p);
        record.members = members.data();
        record.memberCount = int32_t(members.size());
        record.leader = members.front();
        return p;
    }

    // Quads drawn since the last clear (a quad fan is one draw of two triangles).
    size_t Draws() { return DeviceCalls(plGfxCallKind::DrawPrimitiveUP).size(); }

    std::vector<std::unique_ptr<CFBehaviourReflectionPlane>> planes;
    std::vector<CFBehaviourReflectionPlane*> members;
    ReflectionRecord record = {};
};
} // namespace

// Each pass takes the members whose pass mask holds it, skips surface-mesh planes and stops at a plane
// fitted to its props, walking from the last member to the first.
TEST_F(ReflectionPasses, SurfacesByPassMaskMeshAndFittedPlanes)
{
    Member(0x2);       // a
    Member(0x6);       // b
    Member(0x2, 0x80); // a surface-mesh plane
    Member(0x0);       // in no pass
    const struct
    {
        int32_t pass;
        uint32_t quads;
    } cases[] = {{1, 2}, {2, 1}, {0, 0}, {5, 0}};
    for (const auto& c : cases)
    {
        device->ClearCalls();
        EXPECT_EQ(ReflectionDrawSurfaces(record, c.pass, nullptr), c.quads) << c.pass;
        EXPECT_EQ(Draws(), c.quads) << c.pass;
    }
    // A fitted plane between them ends the walk: only the last member is drawn.
    members[2]->memberFlags = 0x2;
    device->ClearCalls();
    EXPECT_EQ(ReflectionDrawSurfaces(record, 1, nullptr), 0u) << "the fitted plane is the last member";
    members[2]->memberFlags = 0x0;
    members[1]->memberFlags = 0x2;
    EXPECT_EQ(ReflectionDrawSurfaces(record, 1, nullptr), 1u);
}

// The pass's states are set by the first plane of each render-state block: with one block the last
// member's blend stays, with two the first member's is the one left.
TEST_F(ReflectionPasses, StatesFollowTheClassBlock)
{
    CFBehaviourReflectionPlane* first = Member(0x2);
    CFBehaviourReflectionPlane* last = Member(0x2);
    first->passBlend[1] = 5;
    last->passBlend[1] = 9;
    static const int blockA = 0, blockB = 0;
    const struct
    {
        const void* firstBlock;
        uint32_t blend;
    } cases[] = {{&blockA, 9}, {&blockB, 5}};
    for (const auto& c : cases)
    {
        first->passBlock[1] = c.firstBlock;
        last->passBlock[1] = &blockA;
        ReflectionDrawSurfaces(record, 1, nullptr);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), c.blend);
    }
}

// Render state 4's pair by pass: the entity's pair with the plane's first byte in pass 0, the entity's
// pair in pass 1, the second byte in pass 2 only with plane flag 0x200, the second pair in pass 5.
TEST_F(ReflectionPasses, StencilPairByPass)
{
    CFBehaviourReflectionPlane* p = Member(0x3F);
    p->stencilPair[0] = 3;
    p->stencilPair[1] = 40;
    p->stencilBytes[0] = 11;
    p->stencilBytes[1] = 22;
    p->secondStencilPair[0] = 6;
    p->secondStencilPair[1] = 60;
    const struct
    {
        int32_t pass;
        uint32_t planeFlags;
        uint32_t value, parameter;
    } cases[] = {{0, 0, 3, 11}, {1, 0, 3, 40}, {2, 0, 1, 0}, {2, 0x200, 3, 22}, {4, 0, 1, 0}, {5, 0, 6, 60}};
    for (const auto& c : cases)
    {
        p->planeFlags = c.planeFlags;
        qdSetRenderState(QD_RS_ALPHA_TEST, 99, 99);
        ReflectionDrawSurfaces(record, c.pass, nullptr);
        uint32_t parameter = 0;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_ALPHA_TEST, &parameter), c.value) << c.pass;
        EXPECT_EQ(parameter, c.parameter) << c.pass;
    }
}

// One batch holds 455 vertices: a pass over more planes ends with 113 quads. Pass 3 fills the group's
// screen quad after its surfaces.
TEST_F(ReflectionPasses, BatchLimitAndThePassThreeFill)
{
    for (int i = 0; i < 120; ++i)
        Member(0x2 | 0x8);
    device->ClearCalls();
    EXPECT_EQ(ReflectionDrawSurfaces(record, 1, nullptr), 113u);
    EXPECT_EQ(Draws(), 113u);
    device->ClearCalls();
    EXPECT_EQ(ReflectionDrawSurfaces(record, 3, nullptr), 113u);
    EXPECT_EQ(Draws(), 114u) << "the quads and the fill";
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), 5u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 0u);
}

TEST_F(ReflectionPasses, SurfaceAndGroupQuadColours)
{
    CFBehaviourReflectionPlane* p = Member(0x3F);
    p->passColour[1] = 0x11223344u;
    p->passColour[2] = 0x55667788u;
    p->passColour[3] = 0x99AABBCCu;
    p->tintColours[0] = 0xC9C9C9C9u;
    p->tintColours[1] = 0x65656565u;
    p->entityColour = 0xFFFFFFFFu;
    p->colourMask = 0x0F0F0F0Fu;
    p->viewKey = 0.5f;
    const uint32_t tinted2 = ReflectionTintColour(0xC9C9C9C9u, 0x65656565u, ReflectionTintFactor(0.5f, 40));
    const uint32_t faded3 = ReflectionFadedColour(0xFFFFFFFFu, 40, 0.5f, 0);
    const struct
    {
        const char* what;
        uint32_t tint, blendMode, planeFlags;
        int32_t pass;
        uint32_t colour;
    } cases[] = {
        {"untinted: the pass colour", 0, 0, 0, 2, 0x55667788u},
        {"tinted pass 1: the pass colour", 40, 0, 0, 1, 0x11223344u},
        {"tinted pass 2, prepared: recomputed", 40, 0, REFLECTION_PREPARED, 2, tinted2},
        {"tinted pass 2, not prepared: as stored", 40, 0, 0, 2, 0x0u},
        {"tinted pass 3: faded", 40, 0, 0, 3, faded3},
        {"blend mode 2: untinted", 40, 2, 0, 3, 0x99AABBCCu},
    };
    for (const auto& c : cases)
    {
        p->tintPercentage = c.tint;
        p->blendMode = c.blendMode;
        p->planeFlags = c.planeFlags;
        p->pass2Colour = 0;
        EXPECT_EQ(ReflectionSurfaceColour(*p, c.pass), c.colour) << c.what;
    }

    const float keys[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    uint32_t out[4];
    record.colour = 0x12345678u;
    record.tint = 0;
    ReflectionGroupQuadColours(record, 3, keys, out);
    for (uint32_t c : out)
        EXPECT_EQ(c, 0x12345678u) << "no tint: the group's colour";
    record.tint = 60;
    record.maxima[1] = 30;
    ReflectionGroupQuadColours(record, 3, keys, out);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[k], ReflectionFadedColour(0xFFFFFFFFu, 60, keys[k], 30)) << k;
    EXPECT_NE(out[0], out[3]) << "the corners fade apart";
    ReflectionGroupQuadColours(record, 4, keys, out);
    for (uint32_t c : out)
        EXPECT_EQ(c, 0x0F0F0F0Fu) << "other passes: the colour mask";
}

// From the given member down to the first, members with props whose textured flag matches and that face
// the camera draw their props last first, with render state 2 held at 0; the hold ends afterwards.
TEST_F(ReflectionPasses, ReflectedPropsBySideTexturedFlagAndOrder)
{
    std::vector<const NotingProp*> drawn;
    NotingProp p0(&drawn), p1(&drawn), p2(&drawn), p3(&drawn);
    CFBehaviourReflectionPlane* a = Member(0x2);
    CFBehaviourReflectionPlane* b = Member(0x2, 0x4); // textured
    CFBehaviourReflectionPlane* c = Member(0x2);
    a->props = {&p0, &p1};
    b->props = {&p2};
    c->props = {&p3};
    qdSetCameraPosition(0.0f, 10.0f, 0.0f); // above: the +y planes face the camera
    EXPECT_EQ(ReflectionDrawReflectedProps(record, b, false), 2u);
    EXPECT_EQ(drawn, (std::vector<const NotingProp*>{&p1, &p0})) << "from b down: c is past it, b textured";
    EXPECT_TRUE(p0.blendHeld);
    EXPECT_EQ(qdIsRenderStateLocked(QD_RS_BLEND), 0u);

    drawn.clear();
    EXPECT_EQ(ReflectionDrawReflectedProps(record, c, true), 1u);
    EXPECT_EQ(drawn, (std::vector<const NotingProp*>{&p2}));

    drawn.clear();
    qdSetCameraPosition(0.0f, -10.0f, 0.0f); // below: seen from behind
    c->drawsBothSides = true;
    EXPECT_EQ(ReflectionDrawReflectedProps(record, c, false), 1u);
    EXPECT_EQ(drawn, (std::vector<const NotingProp*>{&p3})) << "only the plane that draws both sides";
}

// The cross-generation leader: with a needed target missing (mask bit 0x1) only pass 0 draws; with its
// targets pass 1; either way state 30 is 14 and locked afterwards and state 4 is 5.
TEST_F(ReflectionPasses, CrossGenerationLeaderPassesByMask)
{
    auto* leader = static_cast<CFBehaviourCrossGenReflectionPlane*>(Member(0x3, 0, true));
    leader->planeFlags |= REFLECTION_LEADER;
    leader->record = &record;
    leader->passBlend[0] = 7;
    leader->passBlend[1] = 8;
    ReflectionTargetSlot slot = {};
    slot.target = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_NE(slot.target, nullptr);
    const struct
    {
        const char* what;
        ReflectionTargetSlot* source;
        uint32_t blend;
    } cases[] = {{"own source missing: pass 0", nullptr, 7}, {"with its source: pass 1", &slot, 8}};
    for (const auto& c : cases)
    {
        record.groupFlags = REFLECTION_GROUP_SURFACES | REFLECTION_GROUP_OWN_SOURCE;
        record.sourceSlot = c.source;
        device->ClearCalls();
        leader->Render1(nullptr);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), c.blend) << c.what;
        EXPECT_EQ(Draws(), 2u) << c.what << ": the depth fill and one surface";
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 14u) << c.what;
        EXPECT_NE(qdIsRenderStateLocked(QD_RS_COLOUR_WRITE), 0u) << c.what;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_ALPHA_TEST, nullptr), 5u) << c.what;
    }
    record.sourceSlot = nullptr;
    leader->record = nullptr;
    qdDestroyRenderTarget(slot.target);
}

// The surface-mesh vertices: the plane's corners c0, c1, c2, c3 (or the unit quad's) with (s0, t0),
// (s1, t0), (s0, t1), (s1, t1); cross-generation vertices carry the colour words, whether the two
// textures exist and (entity value + 1) / 127.
TEST_F(ReflectionPasses, SurfaceMeshVertices)
{
    CFBehaviourReflectionPlane* p = Member(0, 0x80);
    p->textureFractions[0] = 0.1f; // s0
    p->textureFractions[1] = 0.9f; // s1
    p->textureFractions[2] = 0.2f; // t0
    p->textureFractions[3] = 0.8f; // t1
    for (int k = 0; k < 4; ++k)
        p->corners[k] = {float(k), 0.0f, 0.0f, 1.0f};
    const float expectedUv[4][2] = {{0.1f, 0.2f}, {0.9f, 0.2f}, {0.1f, 0.8f}, {0.9f, 0.8f}};
    const float cornerOrder[4] = {0, 3, 1, 2}; // c0 (+u +v), c1 (-u +v), c2 (+u -v), c3 (-u -v)
    ReflectionMeshVertex30 plain[4];
    ReflectionMeshVertices(*p, plain);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(plain[k].x, cornerOrder[k]) << k;
        EXPECT_EQ(plain[k].u, expectedUv[k][0]) << k;
        EXPECT_EQ(plain[k].v, expectedUv[k][1]) << k;
        EXPECT_EQ(plain[k].ny, 1.0f) << k;
    }
    p->unitQuad = true;
    ReflectionMeshVertices(*p, plain);
    const float unit[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(plain[k].x, unit[k][0]) << k;
        EXPECT_EQ(plain[k].z, unit[k][1]) << k;
    }

    int texture = 0;
    p->colourWords[0] = 1;
    p->colourWords[1] = 2;
    p->colourWords[2] = 3;
    p->secondTexture = reinterpret_cast<TextureHandle*>(&texture);
    p->surfaceValues[0] = 0.25f;
    p->surfaceValues[1] = 0.75f;
    p->entityValue = 126.0f;
    ReflectionMeshVertex34 cross[4];
    ReflectionMeshVertices(*p, cross);
    EXPECT_EQ(cross[2].colours[1], 2u);
    EXPECT_EQ(cross[2].values[0], 0.25f);
    EXPECT_EQ(cross[2].values[1], 0.0f) << "no first texture";
    EXPECT_EQ(cross[2].values[2], 1.0f) << "a second texture";
    EXPECT_EQ(cross[2].values[3], 0.75f);
    EXPECT_EQ(cross[2].entity[0], 1.0f);
}

// Surface meshes draw only with a source target; mesh planes with a mesh, not fitted, from the last to
// the first; a new key or a new vertex format draws what is gathered (format 30: 52 bytes a vertex,
// format 34: 76).
TEST_F(ReflectionPasses, SurfaceMeshesByKeyAndFormat)
{
    Mesh mesh;
    CFBehaviourReflectionPlane* a = Member(0, 0x80, true);
    CFBehaviourReflectionPlane* b = Member(0, 0x80);
    CFBehaviourReflectionPlane* c = Member(0, 0x80);
    CFBehaviourReflectionPlane* flat = Member(0x2);
    CFBehaviourReflectionPlane* meshless = Member(0, 0x80);
    CFBehaviourReflectionPlane* fitted = Member(0, 0x82);
    for (CFBehaviourReflectionPlane* p : {a, b, c, flat, meshless, fitted})
        p->surfaceMesh = &mesh;
    meshless->surfaceMesh = nullptr;
    a->planeFlags |= REFLECTION_CROSS_GEN_CLASS;
    a->key = b->key = 1;
    c->key = 2;
    EXPECT_EQ(ReflectionDrawSurfaceMeshes(record), 0u) << "no source target";
    ReflectionTargetSlot slot = {};
    slot.target = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_NE(slot.target, nullptr);
    record.sourceSlot = &slot;
    device->ClearCalls();
    EXPECT_EQ(ReflectionDrawSurfaceMeshes(record), 3u);
    std::vector<uint32_t> strides;
    for (const plGfxCall& call : DeviceCalls(plGfxCallKind::DrawPrimitiveUP))
        strides.push_back(call.c);
    EXPECT_EQ(strides, (std::vector<uint32_t>{52, 52, 76})) << "c, then b at the key change, then a";
    record.sourceSlot = nullptr;
    qdDestroyRenderTarget(slot.target);
}

// Batches hold 215 cross-generation or 315 other vertices: the pass ends with 53 or 78 planes. Plane flag
// 0x100 writes the faded colour into the second colour word of a tinted plane.
TEST_F(ReflectionPasses, SurfaceMeshBatchesAndTheFadedColour)
{
    Mesh mesh;
    ReflectionTargetSlot slot = {};
    slot.target = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_NE(slot.target, nullptr);
    const struct
    {
        bool crossGen;
        int planes;
        uint32_t drawn;
    } cases[] = {{true, 60, 53}, {false, 90, 78}};
    for (const auto& c : cases)
    {
        members.clear();
        planes.clear();
        for (int i = 0; i < c.planes; ++i)
        {
            CFBehaviourReflectionPlane* p = Member(0, 0x80);
            p->surfaceMesh = &mesh;
            p->planeFlags |= c.crossGen ? REFLECTION_CROSS_GEN_CLASS : 0u;
        }
        record.sourceSlot = &slot;
        EXPECT_EQ(ReflectionDrawSurfaceMeshes(record), c.drawn) << c.crossGen;
    }
    members.clear();
    planes.clear();
    CFBehaviourReflectionPlane* p = Member(0, 0x80, true);
    p->surfaceMesh = &mesh;
    p->planeFlags |= REFLECTION_CROSS_GEN_CLASS | REFLECTION_CROSS_GEN_SWITCH;
    p->entityColour = 0xFFFFFFFFu;
    p->tintPercentage = 50;
    p->viewKey = 0.25f;
    p->stencilPair[0] = 4;
    p->stencilPair[1] = 33;
    ReflectionDrawSurfaceMeshes(record);
    EXPECT_EQ(p->colourWords[1], ReflectionFadedColour(0xFFFFFFFFu, 50, 0.25f, 0));
    uint32_t parameter = 0;
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_ALPHA_TEST, &parameter), 4u);
    EXPECT_EQ(parameter, 33u);
    record.sourceSlot = nullptr;
    qdDestroyRenderTarget(slot.target);
}
