// Particle emission and update: seeded draws on a stepped frame time, removal, floor bounces, grid
// set-up, bounds, and the damaged-data fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "ParticleTestWorld.h"
#include "kernel/qmScalar.h"

namespace
{
// A system on a placed node with force, drag and random spreads off, so positions are exact.
struct StillSystem
{
    // Turns off force, drag, speed and speed spread so an emitted particle stays exactly where it
    // was placed, and position checks can use exact float equality.
    explicit StillSystem(CFWorldNode* n) : s(n)
    {
        s.params.applyForce = false;
        s.params.drag = 0.0f;
        s.params.speed = 0.0f;
        s.params.speedRandom = 0.0f;
    }
    CFBehaviourParticleSystem s;
};
} // namespace

// Defaults: the first Update emits at once, and later emissions follow the emit timer stepping
// down by the frame time, so the second particle appears on the sixth update after that.
TEST_F(ParticleWorld, DefaultsEmitOneThenEverySixthFrame)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    Start(s);
    FrameDeltaTime = 1.0f / 60.0f;
    ReplicaRandom replica{kSeed};
    s.Update();
    EXPECT_EQ(s.count, 1);
    // The timer left after the first emission is the 0.1 s interval minus one 1/60 s frame, which
    // is 5/60 = 1/12.
    EXPECT_NEAR(s.emitTimer, 1.0f / 12.0f, 1e-6f);
    // One particle: life, rotation, spin, size, two cone draws and the speed.
    for (int i = 0; i < 7; ++i)
        replica.Next();
    // One emission must take exactly seven shared draws. Any extra or missing draw would shift
    // every later seeded result that other tests compare against a replica.
    EXPECT_EQ(qkSharedRandomState(), replica.state);
    std::vector<int32_t> counts;
    for (int frame = 0; frame < 6; ++frame)
    {
        s.Update();
        counts.push_back(s.count);
    }
    // The five updates after the first keep one particle. The sixth brings the running timer down
    // far enough for the next emission.
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 1, 1, 1, 2}));
    EXPECT_TRUE(s.particleFlags & PARTICLES_LIVE);
}

// A 0.35 s frame with a 0.1 s interval gives four emissions. These are spread evenly back along
// the move from the previous position, in steps of 40 / 4 = 10 units.
TEST_F(ParticleWorld, LongFrameSpreadsItsParticlesBackAlongThePath)
{
    CFWorldNode* n = Placed("fx", {40, 0, 0, 1});
    StillSystem still(n);
    CFBehaviourParticleSystem& s = still.s;
    Start(s);
    // Set after Start, so that the move this frame runs from the origin to the node at x = 40.
    s.previousPosition = {0, 0, 0, 1};
    FrameDeltaTime = 0.35f;
    s.Update();
    ASSERT_EQ(s.count, 4) << "ceil(0.35 / 0.1) emissions of one particle";
    const float xs[] = {40.0f, 30.0f, 20.0f, 10.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(s.particles[i].position.x, xs[i]) << i;
    // After the update the previous position is the node's current one, so the next frame's path
    // starts here.
    EXPECT_FLOAT_EQ(s.previousPosition.x, 40.0f);
    // Four emissions cover 0.4 s of a 0.35 s frame, leaving 0.4 - 0.35 = 0.05 on the timer.
    EXPECT_NEAR(s.emitTimer, 0.05f, 1e-6f);
}

// With room for one particle and three per emission, only the first is kept. A later emission on
// the full block returns null.
TEST_F(ParticleWorld, FullBlockEmitsWhatFitsAndLeavesTheRest)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    s.params.maxParticles = 1;
    s.params.particlesPerEmit = 3;
    Start(s);
    FrameDeltaTime = 1.0f / 60.0f;
    s.Update();
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.EmitParticle(true), nullptr) << "full";
}

// Emission time is scaled by camera distance: 1 at or inside fullRateDistance, 0 at
// cutOffDistance, and linear between them. For example, the midpoint case gives 0.5, so the timer
// drops by 0.005 over a 0.01 s frame.
TEST_F(ParticleWorld, CameraDistanceScalesTheEmissionRate)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    Start(s);
    CFCamera camera;
    CurrentCamera = &camera;
    camera.position = {3000, 0, 0, 1};
    // qmFastSqrt is used so that the case edges match the system's own approximate root, not an
    // exact 3000.
    const float d = qmFastSqrt(3000.0f * 3000.0f); // the distance as the system measures it
    struct Case
    {
        float fullRate, cutOff, k;
    };
    const Case cases[] = {{d, d + 1000.0f, 1.0f},     // at FullRateDistance: interpolated, 1
                          {d - 1000.0f, d, 0.0f},     // at CutOffDistance: 0
                          {d - 500.0f, d + 500.0f, 0.5f},
                          {d + 1.0f, d + 2.0f, 1.0f}};
    FrameDeltaTime = 0.01f;
    for (const Case& c : cases)
    {
        s.params.fullRateDistance = c.fullRate;
        s.params.cutOffDistance = c.cutOff;
        // The timer is reset to 1 so that no emission fires and the change shows only the scaled
        // frame time.
        s.emitTimer = 1.0f;
        s.Update();
        EXPECT_NEAR(s.emitTimer, 1.0f - c.k * 0.01f, 1e-6f) << c.fullRate;
    }
    // With no camera and fullRateDistance 0, the scale is 0 and the timer keeps its value.
    CurrentCamera = nullptr;
    s.params.fullRateDistance = 0.0f;
    s.params.cutOffDistance = 0.0f;
    s.emitTimer = 1.0f;
    s.Update();
    EXPECT_FLOAT_EQ(s.emitTimer, 1.0f) << "no camera and FullRateDistance 0: no emission time passes";
}

// A spin draw whose turn count falls in (-1, 0) is lifted to a whole turn by minSpin. Over the
// default life of 2, that gives a rate of -1 x 2π / 2.
TEST_F(ParticleWorld, MinSpinLiftsASmallTurnCountToAWholeTurn)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    s.params.minSpin = 1.0f;
    s.params.spinRandom = 1.0f;
    s.params.lifeRandom = 0.0f;
    Start(s);
    // Find a seed whose spin draw (the third) gives a turn count in (-1, 0).
    uint32_t seed = 1;
    // Searches for a seed by replaying two draws and then taking the third unit draw, centred by
    // subtracting 0.5. The search stops at the first value in (-0.25, 0).
    for (;; ++seed)
    {
        ReplicaRandom r{seed};
        r.Next(), r.Next();
        const double t = r.Unit() - 0.5;
        if (t < 0.0 && t > -0.25)
            break;
    }
    qkSeedSharedRandom(seed);
    ParticleRecord* p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->spinRate, float(-1.0 * 6.2831854820251465 / 2.0)) << "-1 turn over a life of 2";
    ReplicaRandom replica{seed};
    for (int i = 0; i < 7; ++i)
        replica.Next();
    // Seven draws means a single emission makes no radius draw.
    EXPECT_EQ(qkSharedRandomState(), replica.state) << "no radius draw for a single emission";

    // No spin at all: no spin draw.
    s.params.spin = s.params.spinRandom = 0.0f;
    qkSeedSharedRandom(seed);
    p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->spinRate, 0.0f);
    ReplicaRandom six{seed};
    for (int i = 0; i < 6; ++i)
        six.Next();
    EXPECT_EQ(qkSharedRandomState(), six.state);
}

// Lives of 0.05, 1 and 2 aged by 0.1 s: the first dies and the last record moves into its slot.
// That moved record is still aged this update, giving 1.9.
TEST_F(ParticleWorld, ADyingParticleIsReplacedByTheLastWhichStillAges)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    Start(s);
    const float lives[] = {0.05f, 1.0f, 2.0f};
    for (float life : lives)
    {
        ParticleRecord* p = s.EmitParticle(true);
        ASSERT_NE(p, nullptr);
        p->life = p->lifeAtBirth = life;
    }
    int deaths = 0;
    // The death callback receives deathUser and a record whose life has already reached zero or
    // below.
    s.onDeath = [](CFBehaviourParticleSystem*, ParticleRecord* p, uint32_t user) {
        EXPECT_EQ(user, 7u);
        EXPECT_LE(p->life, 0.0f);
    };
    s.deathUser = 7;
    (void)deaths;
    // Switched off, so Update only ages and removes particles and adds none.
    s.SwitchOff(); // no emission
    FrameDeltaTime = 0.1f;
    s.Update();
    ASSERT_EQ(s.count, 2);
    EXPECT_FLOAT_EQ(s.particles[0].life, 1.9f) << "the last particle moved in and was aged";
    EXPECT_FLOAT_EQ(s.particles[1].life, 0.9f);
    EXPECT_FALSE(s.effectFlags & EFFECT_FINISHED);
    // A 2 s step kills both remaining particles. Once empty and switched off, the live flag is
    // cleared and the effect is marked finished.
    FrameDeltaTime = 2.0f;
    s.Update();
    EXPECT_EQ(s.count, 0);
    EXPECT_FALSE(s.particleFlags & PARTICLES_LIVE);
    EXPECT_TRUE(s.effectFlags & EFFECT_FINISHED) << "switched off and empty";
}

// Starting at y = 0.5 and moving -100 per second, a 0.1 s step would end at -9.5. The particle is
// instead held at the floor height 0, and its velocity is reversed and scaled by restitution,
// giving 0.5 x 100 = 50.
TEST_F(ParticleWorld, FloorBounceKeepsTheRestitutionShare)
{
    StillSystem still(Placed("fx", {0, 0, 0, 1}));
    CFBehaviourParticleSystem& s = still.s;
    s.params.floorCollision = true;
    s.params.restitution = 0.5f;
    s.params.floorHeight = 0.0f;
    s.params.spinRandom = 0.0f;
    Start(s);
    ParticleRecord* p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    p->position = {0, 0.5f, 0, 1};
    p->velocity = {0, -100, 0, 1};
    p->life = p->lifeAtBirth = 10.0f;
    // The callback lambda captures nothing, so the counter is static and reset here before each
    // run.
    static int bounces = 0;
    bounces = 0;
    s.onBounce = [](CFBehaviourParticleSystem*, ParticleRecord*, uint32_t) { ++bounces; };
    s.SwitchOff();
    FrameDeltaTime = 0.1f;
    s.Update();
    EXPECT_FLOAT_EQ(s.particles[0].position.y, 0.0f);
    EXPECT_FLOAT_EQ(s.particles[0].velocity.y, 50.0f);
    EXPECT_EQ(bounces, 1);
}

// Grid layout from the spreads. 30 by 10 with 12 per emission gives 6 columns, with steps 1/6 and
// 1/2. Zero spreads give one column and no steps. A spread under 1 would give 0 columns, so it is
// raised to 1 and logged.
TEST_F(ParticleWorld, GridSetUpFromTheSpreads)
{
    struct Case
    {
        float sx, sy;
        int32_t perEmit;
        int32_t columns;
        float stepX, stepY;
        bool logged;
    };
    const Case cases[] = {
        {30, 10, 12, 6, 1.0f / 6.0f, 0.5f, false},
        {0, 0, 1, 1, 0, 0, false},
        {5, 0, 1, 5, 1, 0, false},
        {0, 4, 1, 4, 0, 1, false},
        {0.5f, 0, 1, 1, 1, 0, true}, // would be 0 columns
        {0, 0.5f, 1, 1, 0, 1, true},
    };
    for (const Case& c : cases)
    {
        CFBehaviourParticleSystem s(nullptr);
        s.params.spreadX = c.sx;
        s.params.spreadY = c.sy;
        s.params.particlesPerEmit = c.perEmit;
        s.params.gridSpread = true;
        StderrLog log;
        s.CreateBuffers();
        EXPECT_EQ(s.gridColumns, c.columns) << c.sx << " " << c.sy;
        EXPECT_FLOAT_EQ(s.gridStepX, c.stepX) << c.sx << " " << c.sy;
        EXPECT_FLOAT_EQ(s.gridStepY, c.stepY) << c.sx << " " << c.sy;
        // The message appears only in the two sub-1 spread cases.
        EXPECT_EQ(log.Text().find("gives no grid column") != std::string::npos, c.logged);
        // The grid emission divides by the column count.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(s.EmitParticle(true), nullptr);
        s.ReleaseBuffers();
    }
}

// A zero emit interval never emits. Across three updates the problem is logged only once for the
// system.
TEST_F(ParticleWorld, NonPositiveEmitIntervalEmitsNothingAndSaysSoOnce)
{
    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    s.params.emitInterval = 0.0f;
    Start(s);
    FrameDeltaTime = 1.0f / 60.0f;
    StderrLog log;
    for (int i = 0; i < 3; ++i)
        s.Update();
    EXPECT_EQ(s.count, 0);
    const std::string text = log.Text();
    const size_t first = text.find("EmitInterval");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("EmitInterval", first + 1), std::string::npos) << "one line per system";
}

// A negative MaxParticles, or one over kMaxParticlesLimit, is logged and gets no buffer and
// capacity 0. Update and EmitParticle must then cope with the empty system.
TEST_F(ParticleWorld, DamagedMaxParticlesIsRefused)
{
    for (int32_t bad : {-1, kMaxParticlesLimit + 1})
    {
        CFBehaviourParticleSystem s(nullptr);
        s.params.maxParticles = bad;
        StderrLog log;
        s.CreateBuffers();
        EXPECT_NE(log.Text().find("MaxParticles"), std::string::npos);
        EXPECT_EQ(s.particles, nullptr);
        EXPECT_EQ(s.capacity, 0);
        s.Update(); // an empty system
        EXPECT_EQ(s.EmitParticle(true), nullptr);
    }
}

// With a total life of 0, the spin and growth rates come out as 0 instead of being divided by that
// life.
TEST_F(ParticleWorld, NoLifeGivesNoSpinOrGrowthRate)
{
    CFBehaviourParticleSystem s(nullptr);
    s.params.life = 0.0f;
    s.params.lifeRandom = 0.0f;
    s.params.spin = 3.0f;
    Start(s);
    ParticleRecord* p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->spinRate, 0.0f);
    EXPECT_EQ(p->sizeRate, 0.0f);
    s.ReleaseBuffers();
}

// The default start and end colours are equal, so the flag is set. Changing one endColour
// component clears it on the next Start.
TEST_F(ParticleWorld, ConstantColourFlagOnlyForEqualColours)
{
    CFBehaviourParticleSystem s(nullptr);
    Start(s);
    EXPECT_TRUE(s.particleFlags & PARTICLES_CONSTANT_COLOUR);
    s.ReleaseBuffers();
    s.params.endColour[3] = 0;
    Start(s);
    EXPECT_FALSE(s.particleFlags & PARTICLES_CONSTANT_COLOUR);
    s.ReleaseBuffers();
}

// Exact bounds read only some particles. With 50 slots an outlier at index 4 widens the box but
// one at index 5 does not; with 320 slots the same holds for indices 10 and 11.
TEST_F(ParticleWorld, ExactBoundsSampleEveryKthParticle)
{
    struct Case
    {
        int32_t maxParticles;
        int32_t sampled; // an outlier at this index is inside, at sampled + 1 outside
    };
    const Case cases[] = {{50, 4}, {320, 10}};
    for (const Case& c : cases)
    {
        for (int outlierShift = 0; outlierShift < 2; ++outlierShift)
        {
            CFWorldNode* n = Placed("fx", {0, 0, 0, 1});
            CFBehaviourParticleSystem s(n);
            s.params.maxParticles = c.maxParticles;
            s.params.size = s.params.sizeRandom = s.params.sizeGrowth = 0.0f;
            Start(s);
            s.InitialiseStage(nullptr, 0);
            // The test relies on InitialiseStage having set this node state bit before bounds are
            // taken.
            ASSERT_TRUE(n->StateFlags() & 0x1000000u);
            for (int i = 0; i < 20; ++i)
                s.EmitParticle(true)->position = {1, 1, 1, 1};
            s.particles[c.sampled + outlierShift].position = {100, 0, 0, 1};
            Vec4 box[2];
            float radius = 0;
            EXPECT_EQ(s.GetBounds(box, &radius), 1);
            EXPECT_FLOAT_EQ(box[1].x, outlierShift ? 1.0f : 100.0f) << c.maxParticles;
            // The node's position, the origin, is always inside the box, so the minimum x is 0
            // even though every particle sits at x = 1.
            EXPECT_FLOAT_EQ(box[0].x, 0.0f) << "the origin is always inside";
            s.ShutdownStage(0);
        }
    }
}

// With no buffers the bounds are estimated, and scale 3 does not enter the sum. The box is a cube
// whose half-size is the radius.
TEST_F(ParticleWorld, EstimatedBoundsLeaveScaleOut)
{
    CFBehaviourParticleSystem s(nullptr);
    s.params.scale = 3.0f;
    Vec4 box[2];
    float radius = 0;
    EXPECT_EQ(s.GetBounds(box, &radius), 1);
    // L = 3, g = 980: 120 x 3 + 0 + 9 x 980 / 2 + 3 x 250 + 70.
    EXPECT_FLOAT_EQ(radius, 360.0f + 4410.0f + 750.0f + 70.0f);
    EXPECT_FLOAT_EQ(box[0].y, -radius);
    EXPECT_FLOAT_EQ(box[1].z, radius);
}
