// The trail and area particle systems: tail smoothing and draws, ribbons byte for byte, box emission
// and drift draws.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ParticleTestWorld.h"
#include "display/qdDisplay.h"
#include "effects/CFBehaviourAreaParticleSystem.h"
#include "effects/CFBehaviourTrailParticleSystem.h"

namespace
{
// Turns off force, drag, speed, spin and fades, so positions and colours stay as each test sets
// them.
void StillParams(ParticleSystemParams& p)
{
    p.applyForce = false;
    p.drag = 0.0f;
    p.speed = p.speedRandom = 0.0f;
    p.spinRandom = 0.0f;
    p.fadeInTime = p.fadeOutTime = 0.0f;
}
} // namespace

TEST_F(ParticleWorld, TrailTailKeepsItsShareOfTheGapPerFrame)
{
    struct Case
    {
        // kept is the share of the gap left after the update: (1 - stiffness) to the power of
        // steps. For example, 0.1 over 2 steps gives 0.9 × 0.9 = 0.81, so the tail moves 100 ×
        // 0.19 = 19. Stiffness 1 snaps the tail, and 0 leaves it in place.
        float stiffness, steps, kept;
    };
    const Case cases[] = {{0.1f, 1.0f, 0.9f}, {0.1f, 2.0f, 0.81f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
        StillParams(s.params);
        s.trail.trailStiffness = c.stiffness;
        Start(s);
        ParticleRecord* p = s.EmitParticle(true);
        ASSERT_NE(p, nullptr);
        // A life of 100 keeps the particle alive through both updates.
        p->life = p->lifeAtBirth = 100.0f;
        // Switching off stops further emission, so this is the only particle.
        s.SwitchOff();
        FrameDeltaTime = c.steps / 60.0f;
        // Both the frame time and the step count follow the case, so a case of two steps is one
        // update of two sixtieths.
        FrameSteps = c.steps;
        s.Update(); // the birth: the tail takes the position, the ribbon has no length
        EXPECT_FLOAT_EQ(s.tails[0].x, 0.0f);
        EXPECT_EQ(s.particles[0].particleBits & kParticleBornBit, 0);
        // Moving the particle to x 100 opens a gap of 100 between it and its tail, which is still
        // at 0.
        s.particles[0].position.x = 100.0f;
        s.Update();
        EXPECT_NEAR(s.tails[0].x, 100.0f * (1.0f - c.kept), 1e-3f) << c.stiffness << " " << c.steps;
    }
}

TEST_F(ParticleWorld, TrailStartAndGroupDrawsOnlyAtBirth)
{
    CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
    StillParams(s.params);
    s.trail.trailRandomStartFrame = true;
    s.trail.trailRandomSubImage = true;
    s.trail.trailSubImageCount = 2;
    s.trail.trailSheetColumns = 4;
    s.trail.trailSheetRows = 2;
    // A 4 by 2 sheet gives 8 frames, so the start frame is a draw mod 8. Two sub-images give the
    // group, a draw mod 2.
    s.trailSheet.Setup(1, 1, 4, 2, 0, 30.0f, 2);
    Start(s);
    for (int i = 0; i < 2; ++i)
        s.EmitParticle(true)->life = 100.0f;
    s.SwitchOff();
    FrameDeltaTime = 1.0f / 60.0f;
    FrameSteps = 1.0f;
    // The shared state is taken before the update, so the replica can replay exactly the draws it
    // makes.
    const uint32_t seed = qkSharedRandomState();
    s.Update();
    ReplicaRandom r{seed};
    for (int i = 0; i < 2; ++i)
    {
        // Per particle, the start frame is drawn first and the group second. Swapping them would
        // give other values.
        const int start = r.Next() % 8;
        const int group = r.Next() % 2;
        EXPECT_EQ(s.tails[i].startFrame, start) << i;
        EXPECT_EQ(s.tails[i].frame, start) << i;
        EXPECT_EQ(s.tails[i].group, group) << i;
    }
    EXPECT_EQ(qkSharedRandomState(), r.state) << "start then group, per new particle";
    // A second update of the same particles must leave the shared state where the replica stopped.
    s.Update();
    EXPECT_EQ(qkSharedRandomState(), r.state) << "no draws once born";
}

TEST_F(ParticleWorld, TrailRibbonsFillTheFreeRoomFourVerticesEach)
{
    // Filled so the half-range 127 colour expands to the full 0xFFFFFFFF word in the ribbon
    // vertices.
    qdFillColourTables();
    CFCamera camera; // forward (0, 0, 1)
    CurrentCamera = &camera;
    CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
    StillParams(s.params);
    Start(s);
    for (int i = 0; i < 2; ++i)
    {
        ParticleRecord* p = s.EmitParticle(true);
        p->life = 1.0f;
        p->lifeAtBirth = 2.0f;
        p->position = {10, 0, 0, 1};
        p->velocity = {3, 0, 0, 1};
        // Each tail is at the origin and its particle at x 10, so each ribbon is 10 long along x.
        s.tails[i] = TrailTail{0, 0, 0, 0, 0, 0, 0};
    }
    // Room for 6 vertices, filled with 0xCD so any byte left unwritten shows.
    std::vector<uint8_t> out(6 * 36, 0xCD);
    // A ribbon takes 4 vertices. With room 6, the second ribbon's 4 do not fit and none of it is
    // written, so the count is 4.
    EXPECT_EQ(s.WriteRibbonVertices(out.data(), 6), 4) << "only the first ribbon fits";
    // dir (-1, 0, 0), c x dir = (0, -1, 0), side (0, -10, 0); half colour 127 -> full.
    struct V
    {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    // The head corners at x 10 take v 0 and the tail corners at x 0 take v 1. The two sides get u
    // 1 and u 0.
    const V want[4] = {{10, -10, 0, 0.5f, 0, 0, 0xFFFFFFFFu, 1, 0},
                       {10, 10, 0, 0.5f, 0, 0, 0xFFFFFFFFu, 0, 0},
                       {0, -10, 0, 0.5f, 0, 0, 0xFFFFFFFFu, 1, 1},
                       {0, 10, 0, 0.5f, 0, 0, 0xFFFFFFFFu, 0, 1}};
    EXPECT_EQ(memcmp(out.data(), want, sizeof want), 0);
    EXPECT_EQ(out[4 * 36], 0xCD) << "nothing past the first ribbon";

    // Straight at the camera: a zero side, not a NaN.
    s.particles[0].position = {0, 0, 50, 1};
    ASSERT_EQ(s.WriteRibbonVertices(out.data(), 4), 4);
    float y;
    // Bytes 4 to 7 hold the first vertex's y.
    memcpy(&y, &out[4], 4);
    EXPECT_EQ(y, 0.0f);
    // The camera is a local, so the global pointer is cleared before the camera goes out of scope.
    CurrentCamera = nullptr;
}

TEST_F(ParticleWorld, TrailRendererVerticesByteForByte)
{
    qdFillColourTables();
    CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
    StillParams(s.params);
    Start(s);
    ParticleRecord* p = s.EmitParticle(true);
    p->life = 1.0f;
    p->lifeAtBirth = 2.0f;
    p->position = {10, 0, 0, 1};
    p->velocity = {0, 0, 0, 1}; // resting: a zero normal part
    s.tails[0] = TrailTail{0, 0, 0, 0, 0, 0, 0};
    Matrix44 cam = qmIdentityMatrix; // right (1, 0, 0), forward (0, 0, 1)
    // Trail renderer vertices are 52 bytes: the 36-byte corner followed by a four-float tangent.
    std::vector<uint8_t> out(4 * 52, 0xCD);
    // Here the count returned is in ribbons, so room for one ribbon returns 1.
    EXPECT_EQ(s.WriteTrailVertices(&cam, nullptr, out.data(), 1), 1);
    // x = c x dir = (0, -1, 0); side (0, -10, 0).
    struct V
    {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v, tx, ty, tz, tw;
    };
    const float t = -0.5f;
    const V want[4] = {
        {10, -10, 0, 0, 5 + 1, 0, 0x7F7F7F7Fu, 1, 0, t, -0.0f, -0.0f, 1}, // ½n - ½side - x
        {0, -10, 0, 0, 5, 0, 0x7F7F7F7Fu, 1, 1, t, -0.0f, -0.0f, 1},      // ½n - ½side
        {0, 10, 0, 0, -5, 0, 0x7F7F7F7Fu, 0, 1, t, -0.0f, -0.0f, 1},      // ½n + ½side
        {10, 10, 0, 0, -5 + 1, 0, 0x7F7F7F7Fu, 0, 0, t, -0.0f, -0.0f, 1}, // ½n + ½side - x
    };
    for (int k = 0; k < 4; ++k)
    {
        float got[13];
        memcpy(got, &out[52 * k], 52);
        const float* w = &want[k].x;
        for (int i = 0; i < 13; ++i)
            if (i != 6)
                EXPECT_FLOAT_EQ(got[i], w[i]) << "vertex " << k << " word " << i;
        uint32_t colour;
        memcpy(&colour, &out[52 * k + 24], 4);
        EXPECT_EQ(colour, want[k].colour);
    }
    // Zero room or a null block writes nothing and returns 0.
    EXPECT_EQ(s.WriteTrailVertices(&cam, nullptr, out.data(), 0), 0);
    EXPECT_EQ(s.WriteTrailVertices(&cam, nullptr, nullptr, 1), 0);
}

TEST_F(ParticleWorld, TrailCopiesTheTailWithItsParticle)
{
    // A system without a node is enough to check that tails travel with their records.
    CFBehaviourTrailParticleSystem s(nullptr);
    Start(s);
    for (int i = 0; i < 2; ++i)
        s.EmitParticle(true);
    s.tails[1].x = 42.0f;
    // Copying record 1 into slot 0 brings tail 1 along, so x 42 appears in tail 0.
    s.CopyParticle(0, 1);
    EXPECT_FLOAT_EQ(s.tails[0].x, 42.0f);
    s.ReleaseBuffers();
    // Releasing the buffers frees the tails and leaves the pointer null.
    EXPECT_EQ(s.tails, nullptr);
}

TEST_F(ParticleWorld, AreaDriftDrawsZYXInThatOrder)
{
    CFBehaviourAreaParticleSystem s(nullptr);
    s.area.driftSpeed = 20.0f;
    const uint32_t seed = qkSharedRandomState();
    s.RandomiseDrift();
    ReplicaRandom r{seed};
    // Three unit draws go to z, y and x in that order. Each becomes (2r - 1) × driftSpeed, a value
    // in [-20, 20]. For example, r 0.75 gives 10.
    const double r1 = r.Unit(), r2 = r.Unit(), r3 = r.Unit();
    EXPECT_FLOAT_EQ(s.drift.z, float((2 * r1 - 1) * 20.0));
    EXPECT_FLOAT_EQ(s.drift.y, float((2 * r2 - 1) * 20.0));
    EXPECT_FLOAT_EQ(s.drift.x, float((2 * r3 - 1) * 20.0));
    // Zero speed scales every draw to zero, so the drift is exactly zero.
    s.area.driftSpeed = 0.0f;
    s.RandomiseDrift();
    EXPECT_EQ(s.drift.x, 0.0f);
    EXPECT_EQ(s.drift.y, 0.0f);
    EXPECT_EQ(s.drift.z, 0.0f);
}

TEST_F(ParticleWorld, AreaEmissionDrawsTheBoxAfterTheDirection)
{
    CFBehaviourAreaParticleSystem s(Placed("area", {100, 200, 300, 1}));
    s.params.emitRadiusMin = 5.0f; // never read
    s.params.emitRadiusMax = 50.0f;
    s.params.scale = 2.0f;
    s.params.speedRandom = 0.0f;
    s.params.speed = 10.0f;
    // The second value reads back as areaSizeZ 30. The checks below show x using 10 and y using
    // 20.
    s.area = AreaParticleParams{10.0f, 30.0f, 20.0f, 20.0f};
    Start(s);
    // The stage start sets areaSizeZ and the drift used by the emission below.
    s.InitialiseStage(nullptr, 1);
    ASSERT_FLOAT_EQ(s.areaSizeZ, 30.0f);
    const Vec4 drift = s.drift;
    FrameDeltaTime = 1.0f / 60.0f;
    // The previous position is set to the node's place before the update that emits.
    s.previousPosition = {100, 200, 300, 1};
    const uint32_t seed = qkSharedRandomState();
    s.params.applyForce = false;
    s.params.drag = 0.0f;
    s.Update();
    ASSERT_EQ(s.count, 1);
    // life, rotation, spin, size, a, b, then the box (r1, r2, r3), then the speed.
    ReplicaRandom r{seed};
    // Six draws are skipped to reach the box. One more follows the box for the speed, so any
    // radius draw would leave the state past r.state.
    for (int i = 0; i < 6; ++i)
        r.Next();
    const double r1 = r.Unit(), r2 = r.Unit(), r3 = r.Unit();
    r.Next();
    EXPECT_EQ(qkSharedRandomState(), r.state) << "no radius draw";
    const ParticleRecord& p = s.particles[0];
    const float dt = 1.0f / 60.0f;
    // Taking one frame of velocity off the position recovers where the particle spawned. For x
    // that is 100 + (0.5 - r3) × 10 × 2: the box side 10 times Scale 2, so within 10 of 100. For
    // example, r3 0.25 gives 105.
    EXPECT_NEAR(p.position.x - p.velocity.x * dt, float(100 + (0.5 - r3) * 10 * 2), 1e-3f);
    EXPECT_NEAR(p.position.y - p.velocity.y * dt, float(200 + (0.5 - r2) * 20 * 2), 1e-3f);
    EXPECT_NEAR(p.position.z - p.velocity.z * dt, float(300 + (0.5 - r1) * 30 * 2), 1e-3f);
    // Straight along +z (no spread) at speed 10 x Scale, plus the drift.
    EXPECT_FLOAT_EQ(p.velocity.x, drift.x);
    // Speed 10 times Scale 2 gives 20 along z, and the drift is added on top.
    EXPECT_FLOAT_EQ(p.velocity.z, 20.0f + drift.z);
}

TEST_F(ParticleWorld, AreaScatterUsesWorldCoordinatesAroundTheNode)
{
    CFBehaviourAreaParticleSystem s(Placed("area", {100, 0, 0, 1}));
    // Even with localSpace set, the scattered positions come out in world coordinates. A box of 10
    // at x 100 gives 95 to 105.
    s.params.localSpace = true;
    s.area = AreaParticleParams{10.0f, 10.0f, 10.0f, 0.0f};
    Start(s);
    s.InitialiseStage(nullptr, 1);
    for (int i = 0; i < 3; ++i)
        s.EmitParticle(true);
    s.ScatterParticles();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE(s.particles[i].position.x, 95.0f);
        EXPECT_LE(s.particles[i].position.x, 105.0f);
    }
}
