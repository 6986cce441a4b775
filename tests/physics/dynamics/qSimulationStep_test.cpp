// The fixed-step accumulator and the sub-step loop: steps per frame time, the first and last flags of each
// fixed step, the sub-steps cut short by impacts, pausing and refused frame times.
#include "SimStepWorld.h"

#include "actor/qActorInstance.h"
#include "physics/dynamics/ImpactRecord.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "physics/dynamics/qSimulationStep.h"
#include "support/LogCapture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
std::vector<uint32_t> gFixedFlags;
std::vector<uint32_t> gSubFlags;
std::vector<float> gSubTimes;

void RecordFixed(SimulationWorld* w)
{
    gFixedFlags.push_back(w->stepFlags);
}

void RecordSub(SimulationWorld* w, SimulationBody*, float dt)
{
    gSubFlags.push_back(w->stepFlags);
    gSubTimes.push_back(dt);
}

class SimStep : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
        world->stepDoneCallback = RecordFixed;
        gFixedFlags.clear();
        gSubFlags.clear();
        gSubTimes.clear();
    }
};
} // namespace

TEST_F(SimStep, FrameTimesIntoFixedSteps)
{
    struct Case
    {
        float dt;
        int steps;
        float accumulator;
    };
    const Case cases[] = {
        {1.0f / 60.0f, 2, 0.0f},
        {0.0001f, 0, 0.0001f},               // below 2 % of a step: kept
        {0.005f, 1, 0.005f - 1.0f / 120.0f}, // one whole step, the shortfall carried
        {0.5f, 10, 0.0f},                    // at most ten sub-steps a frame: the rest is dropped
        {0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        world->accumulator = 0.0f;
        gFixedFlags.clear();
        // One sub-step per fixed step: the count is the number of fixed steps.
        EXPECT_EQ(qSimulationStep(world, c.dt, SimStepOneSubStep, 0), c.steps) << c.dt;
        ASSERT_EQ(int(gFixedFlags.size()), c.steps) << c.dt;
        EXPECT_NEAR(world->accumulator, c.accumulator, 2e-6f) << c.dt;
        for (int i = 0; i < c.steps; ++i)
        {
            EXPECT_EQ((gFixedFlags[size_t(i)] & SimStepFirstFixed) != 0, i == 0) << c.dt << " step " << i;
            EXPECT_EQ((gFixedFlags[size_t(i)] & SimStepLastFixed) != 0, i == c.steps - 1)
                << c.dt << " step " << i;
        }
        // Neither flag outlives the call.
        EXPECT_EQ(world->stepFlags & (SimStepFirstFixed | SimStepLastFixed), 0u);
    }
    // The worked example exactly: two frames of 1/60 leave the accumulator at 0.
    world->accumulator = 0.0f;
    qSimulationStep(world, 1.0f / 60.0f, SimStepOneSubStep, 0);
    EXPECT_EQ(world->accumulator, 0.0f);
}

TEST_F(SimStep, SubStepsStopAtImpactsAndTheLastTakesTheRest)
{
    // A body that never sleeps reports every sub-step through the force callback.
    world->createFlags |= SimCreateNeverSleep;
    SimulationBody* b = Sphere({0, 0, 0, 1});
    world->forceCallback = RecordSub;
    qSimulationSetGravity(world, {0, 0, 0, 1});
    // One impact half way through the time left that never counts as resting: every sub-step but the last
    // stops there.
    ImpactRecord impact;
    std::memset(static_cast<void*>(&impact), 0, sizeof impact);
    impact.record.time = 0.5f;
    impact.record.normal = {0, 1, 0, 1};
    impact.relativeVelocity[1] = -5.0f;
    world->impacts = &impact;
    world->impactCount = 1;
    struct Case
    {
        int subSteps;
        uint32_t flags;
        int expected;
    };
    const Case cases[] = {{4, 0, 4}, {1, 0, 1}, {4, SimStepOneSubStep, 1}, {2, 0, 2}};
    for (const Case& c : cases)
    {
        world->subStepCount = c.subSteps;
        world->accumulator = 0.0f;
        gSubFlags.clear();
        gSubTimes.clear();
        EXPECT_EQ(qSimulationStep(world, 1.0f / 120.0f, int32_t(c.flags), 0), c.expected) << c.subSteps;
        ASSERT_EQ(int(gSubFlags.size()), c.expected);
        float total = 0.0f;
        for (int i = 0; i < c.expected; ++i)
        {
            EXPECT_EQ((gSubFlags[size_t(i)] & SimStepLastSubStep) != 0, i == c.expected - 1) << i;
            total += gSubTimes[size_t(i)] * (i == c.expected - 1 ? 1.0f : 0.5f);
        }
        // The sub-steps together cover the fixed step.
        EXPECT_NEAR(total, 1.0f / 120.0f, 1e-7f) << c.subSteps;
    }
    EXPECT_FALSE(b->state & BodyAsleep);
    world->impacts = nullptr;
    world->impactCount = 0;
}

TEST_F(SimStep, PausedFlagsKeptAndRefusedFrameTimes)
{
    world->accumulator = 0.004f;
    EXPECT_EQ(qSimulationStep(world, 1.0f / 60.0f, SimStepPaused, 0), 0);
    EXPECT_EQ(world->accumulator, 0.004f);
    EXPECT_TRUE(gFixedFlags.empty());
    // A negative flags value keeps the world's flags: still paused.
    EXPECT_EQ(qSimulationStep(world, 1.0f / 60.0f, -1, 0), 0);
    EXPECT_EQ(world->stepFlags, uint32_t(SimStepPaused));
    EXPECT_EQ(world->accumulator, 0.004f);
    world->stepFlags = SimStepOneSubStep | 0x200u;
    world->accumulator = 0.0f;
    EXPECT_EQ(qSimulationStep(world, 1.0f / 120.0f, int32_t(0x80000000), 0), 1);
    EXPECT_EQ(world->stepFlags, SimStepOneSubStep | 0x200u);
    for (float bad :
         {-0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        EXPECT_EQ(qSimulationStep(world, bad, -1, 0), 0);
        EXPECT_EQ(world->accumulator, 0.0f);
    }
    EXPECT_NEAR(world->worldTime, 1.0f / 120.0f, 1e-7f);
}

// A fixed step that got into the world unchecked, however short, zero or negative, runs at most ten
// sub-steps a frame; the last of them is the frame's last fixed step, the time left over is dropped and
// said at most once a second of frame time.
TEST_F(SimStep, AFrameRunsAtMostTenSubStepsAndDropsTheRest)
{
    world->createFlags |= SimCreateNeverSleep;
    Sphere({0, 0, 0, 1});
    qSimulationSetGravity(world, {0, 0, 0, 1});
    struct Case
    {
        float step;
        int subSteps;
        uint32_t flags;
        int fixedSteps;
    };
    const Case cases[] = {
        {1e-9f, 4, SimStepOneSubStep, 10},
        {1e-9f, 4, 0, 7}, // the seventh could take four sub-steps: it is the last
        {1e-9f, 1, 0, 10},
        {1e-9f, 40, 0, 1},
        {0.0f, 4, SimStepOneSubStep, 10},
        {-1.0f / 120, 4, 0, 7},
        {1.0f / 1200, 4, SimStepOneSubStep, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " sub-steps " << c.subSteps);
        world->fixedStep = c.step;
        world->subStepCount = c.subSteps;
        world->accumulator = 0.0f;
        world->dropLineQuiet = 0.0f;
        gFixedFlags.clear();
        LogCapture log;
        const int ran = qSimulationStep(world, 1.0f / 60.0f, int32_t(c.flags), 0);
        EXPECT_LE(ran, 10);
        ASSERT_EQ(int(gFixedFlags.size()), c.fixedSteps);
        EXPECT_TRUE(gFixedFlags.back() & SimStepLastFixed);
        EXPECT_EQ(world->accumulator, 0.0f);
        const std::string& text = LogCapture::Text();
        const size_t at = text.find("simulation time dropped");
        EXPECT_NE(at, std::string::npos) << text;
        // Every further frame drops time too, but the line comes again only after a second of frames.
        const auto lines = [&text]
        {
            size_t n = 0;
            for (size_t p = text.find("simulation time dropped"); p != std::string::npos;
                 p = text.find("simulation time dropped", p + 1))
                ++n;
            return n;
        };
        for (int frame = 0; frame < 50; ++frame)
            EXPECT_LE(qSimulationStep(world, 1.0f / 60.0f, -1, 0), 10);
        EXPECT_EQ(lines(), 1u) << text;
        for (int frame = 0; frame < 20; ++frame)
            EXPECT_LE(qSimulationStep(world, 1.0f / 60.0f, -1, 0), 10);
        EXPECT_EQ(lines(), 2u) << text;
    }
}

TEST_F(SimStep, ABodyOutsideASystemCarriesItsLinkedModelByItsStepDisplacement)
{
    qSimulationSetScale(world, 3, 1.0f, 1.0f, 1.0f / 120.0f);
    SimulationBody* b = Sphere({0, 5, 0, 1});
    ActorInstance model;
    BodyNodeLink link{};
    link.model = &model;
    b->nodeLink = &link;
    qSimulationSortBody(world, b); // linked: to the head of the lists
    const struct
    {
        uint32_t linkFlags;
        int32_t stepFlags; // -1 keeps the world's
        bool carried;
    } cases[] = {
        {0x11, -1, true},
        {0x01, -1, false},         // the animation drives it: the model is not moved
        {0x11, 0x10000, false},    // paused: no step displacement to hand on
        {0x11, -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.linkFlags);
        link.flags = c.linkFlags;
        world->stepFlags &= ~0x10000u;
        const float bodyBefore = b->position.y, modelBefore = model.position.y;
        qSimulationStep(world, 1.0f / 120.0f, c.stepFlags, 0);
        const float moved = b->position.y - bodyBefore;
        if (c.stepFlags < 0)
        {
            EXPECT_LT(moved, 0.0f);
        }
        EXPECT_NEAR(model.position.y - modelBefore, c.carried ? moved : 0.0f, 1e-6f);
        EXPECT_EQ(model.position.x, 0.0f);
    }
    b->nodeLink = nullptr;
}
