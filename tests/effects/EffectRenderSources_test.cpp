// The lit renderers drawing the effects: a halo's core and glow quads and a particle system's quads,
// written through the renderers into the shared vertex containers on the null display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GPUParticleTestWorld.h"
#include "display/qdTransform.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "effects/EffectRenderSources.h"
#include "render/DynamicContainers.h"
#include "render/ParticleRenderers.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/lighting/CullBuckets.h"
#include "behaviours/CFBehaviourRoom.h"
#include "world/RoomBoundsTree.h"

using tarsktech::engine::render::HALO_CORE_PAIR;
using tarsktech::engine::render::HALO_EIGHT_VERTEX_CORE;
using tarsktech::engine::render::HALO_GLOW_PAIR;
using tarsktech::engine::render::MultiMethodHaloRenderer;
using tarsktech::engine::render::MultiMethodParticleSystemRenderer;

namespace
{
// One vertex as the halo and particle renderers write it: a position, a packed colour and texture
// coordinates.
struct Corner
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// No padding is allowed, so one memcpy of a Corner reads exactly one vertex in this layout.
static_assert(sizeof(Corner) == 24);

class EffectSources : public NullDisplayWorld
{
  protected:
    // The camera sits at the origin with no rotation, looking along +z with a right-angle field of
    // view; the containers are acquired before they are locked, and TearDown undoes each step in
    // reverse.
    void SetUp() override
    {
        NullDisplayWorld::SetUp();
        qdSetCameraPosition(0, 0, 0);
        qdSetCameraRotation(qmIdentityMatrix);
        qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
        qdSetNearFar(1.0f, 10000.0f);
        qdUpdateCameraView();
        AcquireFormatContainers();
        AcquireDynamicContainers();
        LockFormatContainers();
        LockDynamicContainers(1);
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 1 << 16;
        layer->arenaSize = 1 << 14;
        layer->Reset(device);
        // Both views point at one identity matrix, so draws made through the context see the same
        // camera as the display.
        cameraToWorld = qmIdentityMatrix;
        context.view[0] = &cameraToWorld;
        context.view[1] = &cameraToWorld;
        context.layer = layer.get();
    }
    // Shuts down any halo the fixture still owns before the layer and the containers it drew into
    // are released, then mirrors SetUp in reverse.
    void TearDown() override
    {
        if (halo)
        {
            halo->ShutdownStage(0);
            delete halo;
        }
        layer.reset();
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        ReleaseDynamicContainers();
        ReleaseFormatContainers();
        NullDisplayWorld::TearDown();
    }
    // A halo facing -z (towards a camera at the origin looking along +z).
    CFBehaviourHaloEffect* MakeHalo(Vec4 at, uint32_t flags)
    {
        CFWorldNode* n = Placed("halo", at);
        n->StateFlags() |= 0x100;
        // A half turn about y makes the node face -z, back towards the camera.
        n->CommittedTransform()->SetRotationEuler(0.0f, 3.14159265f, 0.0f);
        // Kept in the fixture so that TearDown frees it even if an assertion stops the test.
        halo = new CFBehaviourHaloEffect(n);
        halo->InitialiseStage(world, 0);
        halo->params.flags = flags;
        halo->params.primaryColour[0] = 0xFF;
        halo->params.primaryColour[1] = 0x00;
        halo->params.primaryColour[2] = 0x00;
        // Called only after the flags and colour are set, so the class is applied with those
        // values; the orientation update follows it.
        halo->HaloApplyClass();
        halo->HaloUpdateOrientation();
        return halo;
    }
    // Reads the given vertex from buffer 0 of a format container, where the last draw wrote it.
    static Corner CornerAt(uint32_t format, uint32_t vertex)
    {
        Corner c;
        std::memcpy(&c, FormatContainerVertex(format, 0, vertex), sizeof c);
        return c;
    }

    std::unique_ptr<RenderLayer> layer;
    RenderDrawContext context = {};
    Matrix44 cameraToWorld;
    CFBehaviourHaloEffect* halo = nullptr;
};
} // namespace

TEST_F(EffectSources, HaloDataFollowsTheClassFlags)
{
    // The halo sits at z 500, 500 units in front of the camera.
    CFBehaviourHaloEffect* h = MakeHalo({0, 0, 500, 1}, HALO_CLASS_PRIMARY);
    // The same source is queried after each change of flags, so Data() must reflect the halo's
    // current params on every call.
    HaloEffectSource source(h);
    struct Case
    {
        uint32_t classFlags;
        uint8_t glowPercent;
        uint8_t expected;
    };
    // A glow at 0 percent yields no flags at all, a line adds the eight-vertex core, and a glow at
    // 50 percent still draws.
    const Case cases[] = {
        {HALO_CLASS_PRIMARY, 100, HALO_CORE_PAIR},
        {HALO_CLASS_GLOW, 100, HALO_GLOW_PAIR},
        {HALO_CLASS_GLOW, 0, 0},
        {HALO_CLASS_PRIMARY | HALO_CLASS_LINE | HALO_CLASS_GLOW, 50,
         HALO_CORE_PAIR | HALO_GLOW_PAIR | HALO_EIGHT_VERTEX_CORE},
    };
    for (const Case& c : cases)
    {
        h->params.flags = c.classFlags;
        h->params.glowPercent = c.glowPercent;
        EXPECT_EQ(source.Data().flags, c.expected) << std::hex << c.classFlags;
    }
    EXPECT_EQ(source.Data().position.z, 500.0f);
    MultiMethodHaloRenderer r;
    h->params.flags = HALO_CLASS_GLOW;
    h->params.glowPercent = 0;
    // With no flags, Bind refuses, so nothing is drawn.
    EXPECT_FALSE(r.Bind(&source)) << "nothing to draw: the renderer does not bind";
}

TEST_F(EffectSources, TheRendererDrawsAHalosCoreAroundItsNode)
{
    CFBehaviourHaloEffect* h = MakeHalo({30, 20, 500, 1}, HALO_CLASS_PRIMARY);
    HaloEffectSource source(h);
    MultiMethodHaloRenderer r;
    ASSERT_TRUE(r.Bind(&source));
    r.Draw(context);
    ASSERT_TRUE(bool(h->haloFlags & HALO_DRAWN));
    // The halo renderer wrote the quad into format container 5.
    const Corner c[4] = {CornerAt(5, 0), CornerAt(5, 1), CornerAt(5, 2), CornerAt(5, 3)};
    // Fan order: the first and third corners are opposite, so both diagonals meet at the node.
    for (int axis = 0; axis < 3; ++axis)
    {
        const float node[3] = {30.0f, 20.0f, 500.0f};
        auto at = [&](const Corner& k) { return axis == 0 ? k.x : axis == 1 ? k.y : k.z; };
        // The midpoints of both diagonals must land on (30, 20, 500), checked one axis at a time.
        EXPECT_NEAR((at(c[0]) + at(c[2])) * 0.5f, node[axis], 0.01f) << axis;
        EXPECT_NEAR((at(c[1]) + at(c[3])) * 0.5f, node[axis], 0.01f) << axis;
    }
    // This is the length of the first side, which for a square of half-width radius equals 2 ×
    // radius.
    const float side = std::hypot(c[0].x - c[1].x, c[0].y - c[1].y, c[0].z - c[1].z);
    EXPECT_NEAR(side, h->params.radius * 2.0f, 0.01f) << "a square of the halo's size";
    for (const Corner& k : c)
    {
        // The red primary of 0xFF sits in bits 16 to 23, with green and blue at zero.
        EXPECT_EQ(k.colour & 0x00FFFFFFu, 0x00FF0000u);
        EXPECT_EQ(k.colour >> 24, 255u) << "full brightness close up";
    }
    EXPECT_NE(c[0].u + c[0].v, c[2].u + c[2].v) << "opposite corners take opposite texture corners";
}

TEST_F(EffectSources, TheGivenCameraDecidesWhatShows)
{
    // Too small to show from the display's camera; close to a camera given by its matrix.
    CFBehaviourHaloEffect* h = MakeHalo({0, 0, 100000, 1}, HALO_CLASS_PRIMARY);
    HaloEffectSource source(h);
    bool core = true, glow = true;
    // From the display's camera at the origin the halo is 100000 units away, and neither part
    // passes.
    source.QueryVisibility(&core, &glow);
    EXPECT_FALSE(core);
    EXPECT_FALSE(glow);
    Matrix44 near = qmIdentityMatrix;
    // This row holds the camera matrix's translation, placing the camera at z 99500, 500 from the
    // halo as in the close-up tests.
    near.m[3][2] = 99500.0f;
    source.SetMatrix(near);
    source.QueryVisibility(&core, &glow);
    EXPECT_TRUE(core);
    // The glow stays off because only the primary class flag is set.
    EXPECT_FALSE(glow);
    Corner c[4];
    // With false, four core corners are written, and the array holds exactly four.
    source.BuildCore(reinterpret_cast<uint8_t*>(c), false);
    EXPECT_EQ(c[0].colour >> 24, 255u);
    // The first and third corners are opposite, so their mean z is the node's z.
    EXPECT_NEAR((c[0].z + c[2].z) * 0.5f, 100000.0f, 0.5f);
}

TEST_F(EffectSources, ABeamsCoreTakesTwoQuadsFromEndToEnd)
{
    // Adding the line class makes the core a beam of eight vertices.
    CFBehaviourHaloEffect* h = MakeHalo({0, 0, 500, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_LINE);
    HaloEffectSource source(h);
    bool core = false, glow = false;
    source.QueryVisibility(&core, &glow);
    ASSERT_TRUE(core);
    Corner v[8];
    // With true, the eight-vertex core is built as two quads.
    source.BuildCore(reinterpret_cast<uint8_t*>(v), true);
    uint8_t built[kHaloLineVertices * kHaloVertexStride];
    // Builds the same line into a raw buffer of kHaloLineVertices vertices, each kHaloVertexStride
    // bytes apart, using a default camera.
    h->HaloBuildLineForRenderer(HaloCamera{}, built, 0);
    // Reads the position of vertex i + 1, so point(0) is the buffer's second vertex.
    auto point = [&](int i)
    {
        float p[3];
        std::memcpy(p, built + (i + 1) * kHaloVertexStride, 12);
        return Vec3{p[0], p[1], p[2]};
    };
    // The first cap's corners start the first quad; the far cap's corners end the second.
    EXPECT_EQ(v[0].x, point(0).x);
    EXPECT_EQ(v[1].x, point(1).x);
    EXPECT_EQ(v[6].x, point(7).x);
    // The far cap's two corners appear swapped: vertex 6 matches point 7, and vertex 7 matches
    // point 6.
    EXPECT_EQ(v[7].x, point(6).x);
    // u runs from 0 at the first cap to 1 at the far cap.
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[6].u, 1.0f);
}

TEST_F(EffectSources, AParticleSystemsQuadsReachTheRenderer)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 400, 1}));
    // With no force, speed or random speed, an emitted particle stays where it was born.
    s.params.applyForce = false;
    s.params.speed = 0.0f;
    s.params.speedRandom = 0.0f;
    s.params.blendMode = 2;
    // Local-space particles carry the node's matrix, which the transformFlag expectation checks.
    s.params.localSpace = true;
    Start(s);
    ParticleSystemEffectSource source(&s);
    EXPECT_EQ(source.LiveCount(), 0u) << "nothing emitted yet";
    EXPECT_EQ(source.Data().blendMode, 2u);
    // 50 is the class default maximum, since nothing here changes it.
    EXPECT_EQ(source.Data().maxParticles, 50u);
    EXPECT_EQ(source.Data().transformFlag, 1u) << "node-space particles take the node's matrix";
    FrameDeltaTime = 1.0f / 60.0f;
    // One frame of 1/60 s emits exactly one particle.
    s.Update();
    ASSERT_EQ(source.LiveCount(), 1u);
    const void* noView[2] = {nullptr, nullptr};
    // Room for four vertices of 52 bytes each, one quad.
    uint8_t quad[4 * 52];
    // Null views give no camera, so BuildQuads writes nothing and returns 0.
    EXPECT_EQ(source.BuildQuads(noView, quad, 1), 0u) << "no camera: nothing written";
    EXPECT_EQ(source.BuildTrailQuads(context.view, quad, 1), 0u) << "a plain system has no trails";

    MultiMethodParticleSystemRenderer r;
    // Bind, then a Build that must succeed, then Draw, which writes the quad into the renderer's
    // format container.
    r.Bind(&source);
    ASSERT_TRUE(r.Build());
    r.Draw(context);
    float centre[3] = {};
    // The mean of the four corners is the quad's centre, which must match the live particle's
    // position.
    for (uint32_t i = 0; i < 4; ++i)
    {
        float p[3];
        std::memcpy(p, FormatContainerVertex(MultiMethodParticleSystemRenderer::kFormat, 0, i), 12);
        for (int k = 0; k < 3; ++k)
            centre[k] += p[k] * 0.25f;
    }
    EXPECT_NEAR(centre[0], s.particles[0].position.x, 0.01f);
    EXPECT_NEAR(centre[1], s.particles[0].position.y, 0.01f);
    EXPECT_NEAR(centre[2], s.particles[0].position.z, 0.01f);
}

namespace
{
// A room whose bounds tree the lit effects join; the buckets the lit passes draw from.
struct LitRoom
{
    // The tree has no owner and default settings, and the room has no node; the room is pointed at
    // the tree so that behaviours joining it insert into this tree.
    LitRoom() : tree(nullptr, RoomBoundsTreeSettings{}), room(nullptr) { room.boundsTree = &tree; }
    // Clears the room's pointer before the members are destroyed, the tree last of all.
    ~LitRoom() { room.boundsTree = nullptr; }
    // Counts the tree slots that have a user, that is, objects inserted and not yet removed.
    uint32_t Used() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < tree.SlotCount(); ++i)
            n += tree.Objects()[i].user != nullptr;
        return n;
    }
    // The culled objects of a bucket, the trees rebuilt as the lit frame does.
    std::vector<Renderable*> Collect(uint32_t bucket)
    {
        // inUse is set only while rebuilding and collecting, and is cleared before returning.
        tree.inUse = 1;
        // Both rebuild passes run, 0 then 1, before the buckets are filled.
        tree.Rebuild(0);
        tree.Rebuild(1);
        // The buckets are cleared on each call, so repeated collects don't accumulate.
        buckets.Clear();
        buckets.CollectRoom(tree, 0xFFFFu << 16 | 4095u, nullptr);
        uint32_t count = 0;
        const tarsktech::lighting::CulledObject* entries = buckets.Bucket(bucket, &count);
        std::vector<Renderable*> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(static_cast<Renderable*>(entries[i].object));
        tree.inUse = 0;
        return out;
    }
    RoomBoundsTree tree;
    CFBehaviourRoom room;
    tarsktech::lighting::CullBuckets buckets;
};
} // namespace

TEST_F(EffectSources, ALitHaloJoinsItsRoomAndTheBucketDrawsIt)
{
    CFWorldNode* n = Placed("lamp", {0, 0, 500, 1});
    n->StateFlags() |= NODE_STATE_VISIBLE;
    n->CommittedTransform()->SetRotationEuler(0.0f, 3.14159265f, 0.0f);
    // Gives the node a 20-unit box about its origin for the tree to place.
    n->data->box[n->slot] = {{-10, -10, -10, 1}, {10, 10, 10, 1}};
    auto* lamp = new tarsktech::lighting::LitHalo(n);
    // Handed to the fixture at once so TearDown frees it if an assertion ends the test early; it
    // is cleared again at the end after the manual delete.
    halo = lamp;
    // The LitHalo constructor sets slot A on its node, whereas the particle test below sets that
    // flag by hand.
    EXPECT_NE(n->FeatureFlags() & tarsktech::lighting::LIT_NODE_SLOT_A, 0u) << "the node asks for slot A";
    lamp->InitialiseStage(world, 0);
    lamp->params.flags = HALO_CLASS_PRIMARY;
    lamp->params.primaryColour[0] = 0xFF;
    lamp->HaloApplyClass();
    lamp->HaloUpdateOrientation();
    LitRoom room;
    // Stage 9, run after the class was applied at stage 0, binds the renderer to the halo's
    // source.
    lamp->InitialiseStage(world, 9);
    ASSERT_EQ(lamp->renderer.halo, &lamp->source);
    // Entering the room inserts the renderer into the room's tree, at the slot recorded in
    // lit.slotA.
    lamp->OnRegionChanged(&room.room);
    ASSERT_EQ(room.Used(), 1u);
    EXPECT_EQ(room.tree.Objects()[lamp->lit.slotA].user, &lamp->renderer);

    const std::vector<Renderable*> drawn = room.Collect(tarsktech::lighting::LIT_LAYER_A);
    ASSERT_EQ(drawn.size(), 1u);
    // The bucket entry draws through the context like any Renderable, and its quad is centred on
    // the node at (0, 0, 500).
    drawn[0]->Draw(context);
    EXPECT_TRUE(bool(lamp->haloFlags & HALO_DRAWN)) << "the bucket's object draws the halo";
    float centre[3] = {};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const Corner c = CornerAt(MultiMethodHaloRenderer::kFormat, i);
        centre[0] += c.x * 0.25f, centre[1] += c.y * 0.25f, centre[2] += c.z * 0.25f;
    }
    EXPECT_NEAR(centre[0], 0.0f, 0.01f);
    EXPECT_NEAR(centre[1], 0.0f, 0.01f);
    EXPECT_NEAR(centre[2], 500.0f, 0.01f);

    // Hidden it leaves the tree; shown it returns; shut down it is unbound and gone.
    lamp->OnVisibilityChanged(0);
    n->StateFlags() &= ~NODE_STATE_VISIBLE;
    // Hiding removed the renderer from the tree, and showing puts it back.
    EXPECT_EQ(room.Used(), 0u);
    lamp->OnVisibilityChanged(1);
    n->StateFlags() |= NODE_STATE_VISIBLE;
    EXPECT_EQ(room.Used(), 1u);
    // Stage -2 unbinds the renderer from the source while the object stays in the tree; stage 0
    // then removes it.
    lamp->ShutdownStage(-2);
    EXPECT_EQ(lamp->renderer.halo, nullptr);
    lamp->ShutdownStage(0);
    EXPECT_EQ(room.Used(), 0u);
    // Deleted here after shutdown, so halo is cleared to keep TearDown from shutting it down a
    // second time.
    delete lamp;
    halo = nullptr;
}

TEST_F(EffectSources, ALitParticleSystemBuildsAtStageNineAndFollowsItsNode)
{
    CFWorldNode* n = Placed("fx", {0, 0, 400, 1});
    n->StateFlags() |= NODE_STATE_VISIBLE;
    // Unlike LitHalo, this node gets slot A from the test before the system is constructed.
    n->FeatureFlags() |= tarsktech::lighting::LIT_NODE_SLOT_A;
    n->data->box[n->slot] = {{-10, -10, -10, 1}, {10, 10, 10, 1}};
    tarsktech::lighting::LitParticleSystem s(n);
    s.params.applyForce = false;
    s.params.speed = 0.0f;
    s.params.speedRandom = 0.0f;
    s.params.blendMode = 2;
    s.params.localSpace = true;
    Start(s);
    LitRoom room;
    // Stage 9 on the part binds its renderer to the source and builds the constant block.
    s.part.InitialiseStage(&s, 9);
    ASSERT_EQ(s.part.renderer.behaviour, &s.part.source);
    ASSERT_NE(s.part.renderer.constants, nullptr) << "the command block is built when bound";
    s.OnRegionChanged(&room.room);
    ASSERT_EQ(room.Used(), 1u);

    // Node-space particles: the constant block takes the node's matrix, transposed.
    s.part.PostUpdate(n);
    Matrix44 constants;
    // The matrix sits at offset rc::WT_PAYLOAD in the constant block; because it is transposed,
    // the node's z translation of 400 appears at m[2][3].
    std::memcpy(&constants, s.part.renderer.constants + rc::WT_PAYLOAD, sizeof constants);
    EXPECT_EQ(constants.m[2][3], 400.0f);
    // Bit 0 of transformFlag marks node-space particles.
    EXPECT_EQ(s.part.renderer.transformFlag & 1, 1);
    // A blend mode changed on the class follows without a rebuild.
    s.params.blendMode = 4;
    // PostUpdate rereads the blend mode on every call.
    s.part.PostUpdate(n);
    EXPECT_EQ(s.part.renderer.blendMode, 4u);

    FrameDeltaTime = 1.0f / 60.0f;
    // Emits one particle, which the bucket's object then draws.
    s.Update();
    const std::vector<Renderable*> drawn = room.Collect(tarsktech::lighting::LIT_LAYER_A);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(s.part.source.LiveCount(), 1u);
    drawn[0]->Draw(context);
    // The bucket's object wrote the live particle's quad around it.
    float centre[3] = {};
    for (uint32_t i = 0; i < 4; ++i)
    {
        float p[3];
        std::memcpy(p, FormatContainerVertex(MultiMethodParticleSystemRenderer::kFormat, 0, i), 12);
        for (int k = 0; k < 3; ++k)
            centre[k] += p[k] * 0.25f;
    }
    // The mean of the corners is checked against the particle's position, as in the unlit test.
    EXPECT_NEAR(centre[2], s.particles[0].position.z, 0.01f);
    EXPECT_NEAR(centre[0], s.particles[0].position.x, 0.01f);

    // Stage -2 unbinds the renderer and stage 0 takes it out of the room's tree; s lives on the
    // stack, so there is no delete.
    s.ShutdownStage(-2);
    EXPECT_EQ(s.part.renderer.behaviour, nullptr);
    s.ShutdownStage(0);
    EXPECT_EQ(room.Used(), 0u);
}
