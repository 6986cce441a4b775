// The GPU particle system on the null device: parameters, seeding read back from the state surfaces,
// the passes in order with their constants, and the collision texture's packing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GPUParticleTestWorld.h"
#include "effects/CFBehaviourGPUParticleSystem.h"
#include "effects/GPUParticlePrograms.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
struct Texel
{
    float x, y, z, w;
};

// Seeded surfaces in memory, decoded particle by particle.
struct Seeded
{
    // Four state surfaces of four halves per particle, pre-filled with a fixed pattern so that the
    // seeded values can be told from untouched ones.
    std::vector<uint16_t> halves[4];
    // Eight bytes per particle, a copy of the position surface; the first seeding test compares it
    // byte for byte with surface 0.
    std::vector<uint8_t> kept;
    Seeded(const GPUParticleParams& p, bool actor, uint32_t w, uint32_t h)
    {
        void* surfaces[4];
        for (int s = 0; s < 4; ++s)
        {
            halves[s].assign(4 * w * h, 0xFFFF);
            surfaces[s] = halves[s].data();
        }
        kept.assign(8 * w * h, 0);
        SeedGPUParticles(p, actor, w, h, surfaces, kept.data());
    }
    // Decodes particle i of surface s from the four halves that start at 4 x i.
    Texel At(int s, uint32_t i) const
    {
        const uint16_t* h = halves[s].data() + 4 * i;
        return {qmHalfToFloat(h[0]), qmHalfToFloat(h[1]), qmHalfToFloat(h[2]), qmHalfToFloat(h[3])};
    }
};

class GPUParticles : public NullDisplayWorld
{
  protected:
    // Each system is placed at the origin, is given the class's defaults, sets mode flag 1 only
    // for the actor class, and is deleted by TearDown.
    CFBehaviourGPUParticleSystem* Make(GPUParticleClass cls)
    {
        auto* s = new CFBehaviourGPUParticleSystem(Placed("gpu", {0, 0, 0, 1}));
        s->params = GPUParticleDefaults(cls);
        s->particleClass = cls;
        s->modeFlags = cls == GPU_CLASS_ACTOR ? 1u : 0u;
        systems.push_back(s);
        return s;
    }
    // The systems are deleted before the base teardown shuts the display.
    void TearDown() override
    {
        for (auto* s : systems)
            delete s;
        NullDisplayWorld::TearDown();
    }
    std::vector<CFBehaviourGPUParticleSystem*> systems;
};

// Half floats keep 11 bits: compare within their step.
float HalfStep(float v)
{
    // Tolerance of one half-float step relative to v, plus a small absolute term for values near
    // zero; for 700 it allows about 0.68.
    return std::fabs(v) * (1.0f / 1024.0f) + 1e-4f;
}
} // namespace

TEST(GPUParticleParams, ClassesHaveTheirRowsAndDefaults)
{
    ParticleParamRow rows[64];
    // Rows are counted per class: base 33, default and fog 53, actor 35.
    EXPECT_EQ(GPUParticleParamRows(GPU_CLASS_BASE, rows), 33u);
    EXPECT_EQ(GPUParticleParamRows(GPU_CLASS_DEFAULT, rows), 53u);
    EXPECT_EQ(GPUParticleParamRows(GPU_CLASS_FOG, rows), 53u);
    EXPECT_EQ(GPUParticleParamRows(GPU_CLASS_ACTOR, rows), 35u);
    // The last call filled rows for the actor class, so these are the two rows it has beyond the
    // base class's 33.
    EXPECT_EQ(rows[33].hash, 0xD2AFBEDEu);
    EXPECT_EQ(rows[34].hash, 0x65B18696u);

    EXPECT_EQ(GPUParticleDefaults(GPU_CLASS_DEFAULT).count, 2048);
    EXPECT_EQ(GPUParticleDefaults(GPU_CLASS_ACTOR).count, 1024);
    const GPUParticleParams fog = GPUParticleDefaults(GPU_CLASS_FOG);
    EXPECT_EQ(fog.count, 1024);
    // The fog box spans 1400 along x and is flat in y; the seeding test also shows it flat in z.
    EXPECT_EQ(fog.spawnBox.x, 1400.0f);
    EXPECT_EQ(fog.spawnBox.y, 0.0f);
    EXPECT_FALSE(fog.randomSeeding);
    EXPECT_FALSE(fog.useGravity);
    EXPECT_EQ(fog.shaders[GPU_SHADER_SPAWN].nameHash, 0x486FAB01u);
    const uint8_t start[4] = {0x7F, 0x7F, 0x7F, 0x12};
    EXPECT_EQ(memcmp(fog.startColour, start, 4), 0);
    // The class is found from the hash of its name.
    EXPECT_EQ(GPUParticleClassOf(qkNameHash("GPUParticleSystem_Fog")), GPU_CLASS_FOG);
    EXPECT_EQ(GPUParticleClassOf(qkNameHash("DefaultGPUActorParticleSystem")), GPU_CLASS_ACTOR);
}

TEST(GPUParticleParams, DamagedCountsBoxesAndLevelsAreRefused)
{
    struct Case
    {
        const char* name;
        void (*damage)(GPUParticleParams&);
        bool (*restored)(const GPUParticleParams&);
    };
    // A single NaN is shared by both cases that need one.
    static const float s_nan = std::nanf("");
    // Each case damages one field of the default parameters, and restored checks that the field
    // has its default again.
    const Case cases[] = {
        {"count 0", [](GPUParticleParams& p) { p.count = 0; },
         [](const GPUParticleParams& p) { return p.count == 2048; }},
        {"count beyond a 512 by 512 state", [](GPUParticleParams& p) { p.count = 512 * 512 + 1; },
         [](const GPUParticleParams& p) { return p.count == 2048; }},
        {"negative sequence count", [](GPUParticleParams& p) { p.sequenceCount = -1; },
         [](const GPUParticleParams& p) { return p.sequenceCount == 4; }},
        {"huge sequence count", [](GPUParticleParams& p) { p.sequenceCount = 1 << 30; },
         [](const GPUParticleParams& p) { return p.sequenceCount == 4; }},
        {"negative box extent", [](GPUParticleParams& p) { p.spawnBox.y = -5.0f; },
         [](const GPUParticleParams& p) { return p.spawnBox.y == 100.0f; }},
        {"box not a number", [](GPUParticleParams& p) { p.spawnBox.x = s_nan; },
         [](const GPUParticleParams& p) { return p.spawnBox.x == 100.0f; }},
        {"ground level not a number", [](GPUParticleParams& p) { p.groundFadeLower = s_nan; },
         [](const GPUParticleParams& p)
         { return p.groundFadeLower == -10000.0f && p.groundFadeUpper == -9000.0f; }},
        {"no frames across", [](GPUParticleParams& p) { p.framesAcross = 0; },
         [](const GPUParticleParams& p) { return p.framesAcross == 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GPUParticleParams p = GPUParticleDefaults(GPU_CLASS_DEFAULT);
        c.damage(p);
        // The check returns 1 when it repaired something; every damaged field is put back rather
        // than the whole set refused.
        EXPECT_EQ(CheckGPUParticleParams(GPU_CLASS_DEFAULT, &p), 1u);
        EXPECT_TRUE(c.restored(p));
    }
    GPUParticleParams fine = GPUParticleDefaults(GPU_CLASS_FOG);
    // A zero box extent is accepted, unlike a negative one, so the fog defaults pass unchanged and
    // the check returns 0.
    EXPECT_EQ(CheckGPUParticleParams(GPU_CLASS_FOG, &fine), 0u) << "a flat box is sound";
}

// 1024 particles make a 32 by 32 state; non-random seeding lays them out in rows along x.
TEST_F(GPUParticles, ACountOf1024SeedsA32By32GridAlongX)
{
    CFBehaviourGPUParticleSystem* s = Make(GPU_CLASS_FOG);
    s->BindShaders();
    // The generator is seeded before the system's own seeding and again before the reference
    // seeding, so both start from the same state.
    qkSeedSharedRandom(kSeed);
    s->CreateGPUResources();
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_EQ(s->buffer->width, 32);
    EXPECT_EQ(s->buffer->height, 32);
    qkSeedSharedRandom(kSeed);
    const Seeded seed(s->params, false, 32, 32);
    std::vector<Texel> pos, seeded;
    for (uint32_t i = 0; i < 1024; ++i)
        pos.push_back(seed.At(0, i)), seeded.push_back(seed.At(3, i));
    // Only the first eight bytes per particle are compared, which is exactly the position
    // surface's share.
    EXPECT_EQ(memcmp(seed.kept.data(), seed.halves[0].data(), seed.kept.size()), 0) << "positions kept";
    // The system's own seeding reached its spawn-position texture on the device.
    ASSERT_NE(s->spawnPositions, nullptr);
    // The device data is looked up through the texture's first frame when it has frames, else
    // through its current device handle.
    const std::vector<uint8_t>* kept = device->TextureData(
        s->spawnPositions->frames ? s->spawnPositions->frames[0] : s->spawnPositions->currentDevice, 0, 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_GE(kept->size(), seed.kept.size());
    EXPECT_EQ(memcmp(kept->data(), seed.kept.data(), seed.kept.size()), 0);
    struct Case
    {
        uint32_t index;
        float u, v;
    };
    // Texel centres are (2 x column + 1) / 64: index 31 is column 31, giving 63/64; index 32
    // begins row 1, giving v = 3/64.
    const Case cases[] = {{0, 1.0f / 64, 1.0f / 64},
                          {31, 63.0f / 64, 1.0f / 64},
                          {32, 1.0f / 64, 3.0f / 64},
                          {1023, 63.0f / 64, 63.0f / 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        // Half the 1400 box is 700; for index 0, u = 1/64 gives 700 x (1/32 - 1) = -678.125.
        const float x = 700.0f * (2.0f * c.u - 1.0f);
        EXPECT_NEAR(pos[c.index].x, x, HalfStep(x)) << "a row along x";
        EXPECT_EQ(pos[c.index].y, 0.0f);
        EXPECT_EQ(pos[c.index].z, 0.0f) << "the box has no depth";
        // Surface 3 carries the particle index in y and its texel-centre u and v in z and w.
        EXPECT_EQ(seeded[c.index].y, float(c.index)) << "particle index";
        EXPECT_NEAR(seeded[c.index].z, c.u, HalfStep(c.u)) << "texel centre u";
        EXPECT_NEAR(seeded[c.index].w, c.v, HalfStep(c.v)) << "texel centre v";
    }
}

TEST_F(GPUParticles, RandomSeedingDrawsFromTheSharedGenerator)
{
    const GPUParticleParams p = GPUParticleDefaults(GPU_CLASS_DEFAULT);
    qkSeedSharedRandom(kSeed);
    const Seeded seed(p, false, 8, 8);
    ReplicaRandom r{kSeed};
    // Each draw is mapped to a signed value around zero, in the order the seeding takes them:
    // position x, y and z, then position w, then velocity w.
    auto signedDraw = [&] { return float(double(r.Next()) * 6.103701889514923e-05 - 1.0); };
    // The default box of 100 gives half extents of 50, so each coordinate is 50 times a signed
    // draw.
    const float x = 50.0f * signedDraw(), y = 50.0f * signedDraw(), z = 50.0f * signedDraw();
    // Position w is drawn as 20 plus or minus 5, and velocity w as 5 plus or minus 1.
    const float w = 20.0f + 5.0f * signedDraw();
    const float vw = 5.0f + 1.0f * signedDraw();
    const Texel pos[1] = {seed.At(0, 0)}, vel[1] = {seed.At(1, 0)};
    EXPECT_NEAR(pos[0].x, x, HalfStep(x));
    EXPECT_NEAR(pos[0].y, y, HalfStep(y));
    EXPECT_NEAR(pos[0].z, z, HalfStep(z));
    EXPECT_NEAR(pos[0].w, w, HalfStep(w));
    // Velocity x takes no draw and starts at zero.
    EXPECT_EQ(vel[0].x, 0.0f);
    EXPECT_NEAR(vel[0].w, vw, HalfStep(vw));
}

// With no spread, a spin whose size is below the minimum becomes the minimum with the base's sign;
// zero takes the negative side, and a minimum of 0 leaves 0 alone.
TEST_F(GPUParticles, ASpinInsideTheMinimumTakesTheMinimumWithItsSign)
{
    struct Case
    {
        float base, minimum, expected;
    };
    const Case cases[] = {{0.5f, 1.0f, 1.0f},
                          {-0.5f, 1.0f, -1.0f},
                          {0.0f, 1.0f, -1.0f},
                          {2.0f, 1.0f, 2.0f},
                          {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        GPUParticleParams p = GPUParticleDefaults(GPU_CLASS_DEFAULT);
        p.spinBase = c.base;
        p.spinSpread = 0.0f;
        p.spinMinimum = c.minimum;
        const Seeded seed(p, false, 8, 8);
        // Surface 2's y holds the spin; particle 5 is checked, since with no spread every particle
        // gets the same spin.
        EXPECT_EQ(seed.At(2, 5).y, c.expected);
    }
}

TEST_F(GPUParticles, EqualGroundFadeLevelsRaiseTheLower)
{
    CFBehaviourGPUParticleSystem* s = Make(GPU_CLASS_DEFAULT);
    s->params.count = 64;
    // With both levels at -50 the buffer keeps -50 as the fade start and moves the fade end up to
    // 50, so the band is not empty.
    s->params.groundFadeUpper = s->params.groundFadeLower = -50.0f;
    s->CreateGPUResources();
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_EQ(s->buffer->groundFadeStart, -50.0f);
    EXPECT_EQ(s->buffer->groundFadeEnd, 50.0f);

    CFBehaviourGPUParticleSystem* actor = Make(GPU_CLASS_ACTOR);
    actor->params.count = 64;
    // The actor's start colour is changed, yet the buffer still reads 1.0, so actor mode does not
    // copy the parameter colours.
    actor->params.startColour[0] = 0;
    actor->CreateGPUResources();
    ASSERT_NE(actor->buffer, nullptr);
    EXPECT_EQ(actor->buffer->startColour[0], 1.0f) << "actor mode leaves the buffer's colours";
}

TEST_F(GPUParticles, ActorModeNeverBindsTheParticleTexture)
{
    // A small 4 by 4 texture is enough to tell from the stage whether it was bound.
    TextureHandle* texture = qdCreateTextureDefault("_gputest", 4, 4, 1, 1, 0, 1, nullptr);
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        GPUParticleClass cls;
        bool bound;
    };
    for (const Case& c : {Case{GPU_CLASS_DEFAULT, true}, Case{GPU_CLASS_ACTOR, false}})
    {
        SCOPED_TRACE(int(c.cls));
        CFBehaviourGPUParticleSystem* s = Make(c.cls);
        s->params.count = 64;
        s->params.boundTexture = texture;
        s->CreateGPUResources();
        ASSERT_NE(s->buffer, nullptr);
        // Stage 0 is cleared before each render, so a binding left by the previous case cannot
        // pass the actor case.
        qdSetTexture(0, nullptr);
        s->Render2(nullptr);
        EXPECT_EQ(qdGetStageTexture(0) == texture, c.bound);
        s->ReleaseGPUResources();
    }
    qdReleaseTexture(texture);
}

TEST_F(GPUParticles, PassesRunInOrderWithTheirConstants)
{
    CFBehaviourGPUParticleSystem* s = Make(GPU_CLASS_DEFAULT);
    // A new system is already flagged for both Update and Render2.
    EXPECT_EQ(s->phaseFlags & (PHASE_UPDATE | PHASE_RENDER2), PHASE_UPDATE | PHASE_RENDER2);
    s->params.count = 64;
    // Sequence passes run in rounds; with a count of 2, the four sequence shaders run twice after
    // the main passes.
    s->params.sequencePasses = true;
    s->params.sequenceCount = 2;
    // An air resistance of 30 reaches the air pass as a fraction of 0.3.
    s->params.airResistance = 30.0f;
    s->BindShaders();
    s->CreateGPUResources();
    ASSERT_NE(s->buffer, nullptr);
    for (uint32_t k = 0; k < GPU_SHADER_COUNT; ++k)
        ASSERT_NE(s->shaders[k], nullptr) << k;
    FrameDeltaTime = 0.25f;
    // Only the calls made by Update are recorded.
    device->ClearCalls();
    s->Update();
    std::vector<plGfxHandle> order;
    plGfxHandle bound = 0;
    // Each draw is credited to the last pixel shader set before it, which gives the order in which
    // the passes ran.
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::SetPixelShader)
            bound = c.a;
        else if (c.kind == plGfxCallKind::DrawPrimitiveUP || c.kind == plGfxCallKind::DrawPrimitive)
            order.push_back(bound);
    // Without a simulation the collision pass is skipped.
    std::vector<plGfxHandle> expected = {
        s->shaders[GPU_SHADER_GRAVITY]->device, s->shaders[GPU_SHADER_AIR]->device,
        s->shaders[GPU_SHADER_SPAWN]->device, s->shaders[GPU_SHADER_REPEL]->device};
    // Twelve passes in all: gravity, air, spawn and repel, then two rounds of the four sequence
    // shaders.
    for (int n = 0; n < 2; ++n)
        for (uint32_t k = 0; k < 4; ++k)
            expected.push_back(s->shaders[GPU_SHADER_SEQUENCE1 + k]->device);
    EXPECT_EQ(order, expected);
    // Twelve passes is an even number, so the target index ends with the parity it started with.
    EXPECT_EQ(s->buffer->currentTarget & 1, expected.size() & 1) << "each pass swaps the targets";

    const float* air = qdShaderConstantAddress(s->shaders[GPU_SHADER_AIR], s->constants[GPU_K_AIR_FRACTION]);
    ASSERT_NE(air, nullptr);
    EXPECT_FLOAT_EQ(air[0], 0.3f);
    const float* dt = qdShaderConstantAddress(s->shaders[GPU_SHADER_GRAVITY], s->constants[GPU_K_GRAVITY_DT]);
    EXPECT_EQ(dt[0], 0.25f);
    const float* g = qdShaderConstantAddress(s->shaders[GPU_SHADER_GRAVITY], s->constants[GPU_K_GRAVITY]);
    // The default gravity is -980 in y.
    EXPECT_EQ(g[1], -980.0f);
    const float* size =
        qdShaderConstantAddress(s->shaders[GPU_SHADER_REPEL], s->constants[GPU_K_REPEL_INV_SIZE]);
    const float w = s->buffer->width, h = s->buffer->height;
    // The repel pass gets the state's inverse size in x and y and the size itself in z and w.
    EXPECT_EQ(size[0], 1.0f / w);
    EXPECT_EQ(size[1], 1.0f / h);
    EXPECT_EQ(size[2], w);
    EXPECT_EQ(size[3], h);

    // Gravity off: no gravity pass.
    s->params.useGravity = false;
    // Rebinding with gravity off leaves the gravity shader slot empty, so no gravity pass can run.
    s->BindShaders();
    EXPECT_EQ(s->shaders[GPU_SHADER_GRAVITY], nullptr);
}

namespace
{
// A simulation of listed bodies; meshes answer `triangles` triangles each.
class FakeBodies : public GPUCollisionSource
{
  public:
    // Bodies are answered by index from this list; the collision source asks for BodyCount and
    // then for each body.
    std::vector<GPUCollisionBody> bodies;
    uint32_t BodyCount() override { return uint32_t(bodies.size()); }
    bool Body(uint32_t i, GPUCollisionBody* out) override
    {
        *out = bodies[i];
        return true;
    }
    // Returns up to 200 identical triangles, limited by cap, and counts each query so that tests
    // can see which meshes were asked for.
    uint32_t QueryMeshBox(const void*, const Vec4&, const Vec4&, GPUCollisionTriangle* out,
                          uint32_t cap) override
    {
        const uint32_t n = 200 < cap ? 200 : cap;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = GPUCollisionTriangle{{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}}, {0, 0, 1, 0}};
        ++queries;
        return n;
    }
    int queries = 0;
    // The body is centred at (x, 0, 0) with radius 1, length 2, bounds one unit round the centre
    // and normal +y.
    void Add(int32_t type, float x, uint16_t triangles = 0)
    {
        GPUCollisionBody b;
        b.shapeType = type;
        b.centre = {x, 0, 0, 1};
        b.radius = 1.0f;
        b.length = 2.0f;
        b.boundsMin = {x - 1, -1, -1, 1};
        b.boundsMax = {x + 1, 1, 1, 1};
        b.normal = {0, 1, 0, 0};
        b.meshTriangles = triangles;
        bodies.push_back(b);
    }
};

// Identity transforms with the node at the origin and a box of plus or minus 100, so bodies near
// the origin pass the bounds test.
GPUCollisionInput Near()
{
    GPUCollisionInput in;
    in.matrix = in.inverse = qmIdentityMatrix;
    in.nodePosition = {0, 0, 0, 1};
    in.boxMin = {-100, -100, -100, 1};
    in.boxMax = {100, 100, 100, 1};
    return in;
}
} // namespace

TEST(GPUParticleCollision, RecordsAreCappedInOrder)
{
    std::vector<uint16_t> texels(4 * 64 * 64);
    struct Case
    {
        const char* name;
        int spheres, capsules; // capsules after the spheres
        uint32_t expectSpheres;
    };
    // The sphere count stops at 30 in every case, whether a capsule fits whole (28 + 2) or does
    // not (29 + 1); three capsules give six spheres.
    const Case cases[] = {{"31 spheres", 31, 0, 30},
                          {"29 spheres and a capsule", 29, 1, 30},
                          {"28 spheres and a capsule", 28, 1, 30},
                          {"3 capsules", 0, 3, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeBodies f;
        for (int i = 0; i < c.spheres; ++i)
            f.Add(GPU_SHAPE_SPHERE, float(i));
        for (int i = 0; i < c.capsules; ++i)
            f.Add(GPU_SHAPE_CAPSULE, 50.0f + i);
        const GPUCollisionCounts n = PackGPUCollision(f, Near(), texels.data(), 64 * 64);
        EXPECT_EQ(n.spheres, c.expectSpheres);
        // Each sphere record takes two texels.
        EXPECT_EQ(n.texels, 2 * c.expectSpheres);
    }
    // A capsule's second sphere is its centre plus (0, length, 0).
    FakeBodies f;
    f.Add(GPU_SHAPE_CAPSULE, 5.0f);
    PackGPUCollision(f, Near(), texels.data(), 64 * 64);
    // Each sphere takes two texels of four halves, so the capsule's second sphere begins at half
    // 8: x = 5, y = 0 + length 2, w = radius 1.
    EXPECT_EQ(qmHalfToFloat(texels[8 + 0]), 5.0f);
    EXPECT_EQ(qmHalfToFloat(texels[8 + 1]), 2.0f);
    EXPECT_EQ(qmHalfToFloat(texels[8 + 3]), 1.0f) << "radius";
}

TEST(GPUParticleCollision, KindsLimitsPlanesAndMeshes)
{
    std::vector<uint16_t> texels(4 * 64 * 64);
    std::vector<GPUCollisionTriangle> triangles(kGPUTriangleBufferTriangles);
    FakeBodies f;
    // The first of the 25 axis-aligned boxes is flagged skipped; the 24 left still exceed the cap
    // of 20.
    for (int i = 0; i < 25; ++i)
        f.Add(GPU_SHAPE_AABOX, 0);
    for (int i = 0; i < 22; ++i)
        f.Add(GPU_SHAPE_BOX, 0);
    for (int i = 0; i < 12; ++i)
        f.Add(GPU_SHAPE_PLANE, 5000.0f); // far away: planes have no bounds test
    f.Add(GPU_SHAPE_SPHERE, 5000.0f);    // far away: left out
    f.Add(GPU_SHAPE_MESH, 0, 400);       // above the limit
    f.Add(GPU_SHAPE_MESH, 0, 200);
    f.Add(GPU_SHAPE_MESH, 0, 200);
    f.Add(GPU_SHAPE_MESH, 0, 200);
    f.bodies[0].flags = kGPUCollisionBodySkipped;
    GPUCollisionInput in = Near();
    in.meshCollision = true;
    in.triangleBuffer = triangles.data();
    const GPUCollisionCounts n = PackGPUCollision(f, in, texels.data(), 64 * 64);
    EXPECT_EQ(n.spheres, 0u);
    // Axis-aligned boxes and boxes are capped at 20 each and planes at 10.
    EXPECT_EQ(n.aaBoxes, 20u);
    EXPECT_EQ(n.boxes, 20u);
    EXPECT_EQ(n.planes, 10u);
    // The first 200-triangle mesh fits whole and the second is cut to the remaining 50, so 250 is
    // the triangle cap; the third mesh is never queried.
    EXPECT_EQ(n.triangles, 250u) << "two meshes of 200 give 250";
    EXPECT_EQ(f.queries, 2) << "the mesh above the limit is not queried, nor one after the cap";
    // Texels per record: 2 per axis-aligned box, 3 per box, 1 per plane and 4 per triangle, giving
    // 40 + 60 + 10 + 1000 = 1110.
    EXPECT_EQ(n.texels, 20u * 2 + 20 * 3 + 10 + 250 * 4);
    // The first plane's texel: after the boxes.
    EXPECT_EQ(qmHalfToFloat(texels[4 * 100 + 1]), 1.0f);

    in.meshCollision = false;
    // With mesh collision off, no triangles are packed even though mesh bodies are present.
    EXPECT_EQ(PackGPUCollision(f, in, texels.data(), 64 * 64).triangles, 0u);
}

TEST(GPUParticleCollision, QueryBoxFollowsTheRotatedBounds)
{
    Matrix44 m = qmIdentityMatrix;
    // A quarter turn about z: x becomes y.
    m.m[0][0] = 0, m.m[0][1] = 1, m.m[1][0] = -1, m.m[1][1] = 0;
    Vec4 lo, hi;
    // A local box of plus or minus 10 in x and 2 in y, turned a quarter about z and moved to x =
    // 100, spans 98 to 102 in x and -10 to 10 in y.
    GPUCollisionQueryBox({-10, -2, -1, 1}, {10, 2, 1, 1}, m, {100, 0, 0, 1}, &lo, &hi);
    EXPECT_EQ(lo.x, 98.0f);
    EXPECT_EQ(hi.x, 102.0f);
    EXPECT_EQ(lo.y, -10.0f);
    EXPECT_EQ(hi.y, 10.0f);
}

namespace
{
// The finder is a plain function pointer and cannot capture, so it reads the fake through this
// global; the test clears it at the end.
FakeBodies* g_bodies = nullptr;
GPUCollisionSource* FindFake(CFBehaviour*)
{
    return g_bodies;
}
} // namespace

TEST_F(GPUParticles, TheCollisionPassPacksTheSimulationsBodiesIntoAlternateTextures)
{
    CFBehaviourGPUParticleSystem* s = Make(GPU_CLASS_DEFAULT);
    s->params.count = 64;
    s->BindShaders();
    s->CreateGPUResources();
    ASSERT_NE(s->buffer, nullptr);
    ASSERT_NE(s->collisionTextures[0], nullptr);
    ASSERT_NE(s->collisionTextures[1], nullptr);
    // A node box of plus or minus 50 keeps the bodies at x = 10 and 20 and rejects the sphere at
    // 9000; the plane at 9000 is kept because planes have no bounds test.
    s->node->data->box[s->node->slot] = NodeBox{{-50, -50, -50, 1}, {50, 50, 50, 1}};

    FakeBodies bodies;
    bodies.Add(GPU_SHAPE_SPHERE, 10.0f);
    bodies.Add(GPU_SHAPE_CAPSULE, 20.0f);
    bodies.Add(GPU_SHAPE_PLANE, 9000.0f);
    bodies.Add(GPU_SHAPE_SPHERE, 9000.0f); // outside the system's box
    g_bodies = &bodies;
    SetGPUCollisionSourceFinder(FindFake);

    // Without a simulation behaviour the pass is skipped.
    s->Update();
    // A skipped pass leaves the texture index where it was.
    EXPECT_EQ(s->collisionIndex, 0);

    // The behaviour is filed in the main sector's kind list, which is where Update finds the
    // simulation.
    CFBehaviour simulation(Placed("simulation", {0, 0, 0, 1}), 42);
    world->mainSector->AddToKindList(&simulation);
    s->Update();
    EXPECT_EQ(s->simulation, &simulation);
    // The pass packs into texture 0 and then flips the index, so the next frame packs into texture
    // 1.
    EXPECT_EQ(s->collisionIndex, 1) << "the other texture next frame";
    // Three spheres: the sphere and the capsule's two; one plane; the far sphere is left out.
    EXPECT_EQ(s->lastCollision.spheres, 3u);
    EXPECT_EQ(s->lastCollision.planes, 1u);
    ShaderRecord* shader = s->shaders[GPU_SHADER_COLLISION];
    struct Case
    {
        uint32_t handle;
        float value;
    };
    // Each record count is handed to the collision shader as the first component of its own
    // constant.
    const Case counts[] = {{GPU_K_SPHERES, 3.0f},
                           {GPU_K_AABOXES, 0.0f},
                           {GPU_K_PLANES, 1.0f},
                           {GPU_K_BOXES, 0.0f},
                           {GPU_K_TRIANGLES, 0.0f}};
    for (const Case& c : counts)
    {
        const float* v = qdShaderConstantAddress(shader, s->constants[c.handle]);
        ASSERT_NE(v, nullptr) << c.handle;
        EXPECT_EQ(v[0], c.value) << c.handle;
    }
    // Texture 0 holds this frame's records, since the index was 0 when they were packed.
    const std::vector<uint8_t>* texels =
        device->TextureData(s->collisionTextures[0]->frames ? s->collisionTextures[0]->frames[0]
                                                            : s->collisionTextures[0]->currentDevice,
                            0, 0);
    ASSERT_NE(texels, nullptr);
    uint16_t first[4];
    memcpy(first, texels->data(), 8);
    // The node is at the origin with no turn, so the node-space centre equals the world x of 10.
    EXPECT_EQ(qmHalfToFloat(first[0]), 10.0f) << "the first sphere's centre in node space";

    s->Update();
    // A second Update flips the index back, which shows that the two textures alternate.
    EXPECT_EQ(s->collisionIndex, 0);
    world->mainSector->RemoveFromKindList(&simulation);
    // The finder and the global are cleared so that later tests find no simulation.
    SetGPUCollisionSourceFinder(nullptr);
    g_bodies = nullptr;
}
