// The timed system step on a stepped clock: interval callbacks, integration, and the constraint passes
// with their alternating direction and trace points.
#include "physics/dynamics/qSimSystemStepTimed.h"

#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qParticle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// There is one record per hook call, in call order. For a callback, clock holds nextCallbackTime
// and step holds the system clock.
struct StEvent
{
    char kind; // 'c' callback, 'i' integration, 'p' constraint pass
    float clock;
    float step;
    int direction;
};
// The hooks are plain functions that get only the system, so they record into this global vector.
std::vector<StEvent> gStEvents;

void StCallback(SimulationSystem* system, uint32_t user)
{
    // The user value set in SetUp must reach the callback unchanged.
    EXPECT_EQ(user, 77u);
    gStEvents.push_back({'c', system->nextCallbackTime, system->clock, 0});
}
void StIntegrate(SimulationSystem* system, float step)
{
    gStEvents.push_back({'i', system->clock, step, 0});
}
void StConstraintPass(SimulationSystem* system, float step, int direction)
{
    gStEvents.push_back({'p', system->clock, step, direction});
}

class TimedStep : public testing::Test
{
  protected:
    SimulationSystem system{};
    // saved copies the hooks when the fixture is built, and TearDown restores them so the stubs
    // stay out of other tests.
    SimWorldOps saved = SimWorldHooks;
    void SetUp() override
    {
        gStEvents.clear();
        SimWorldHooks.simSystemIntegrate = StIntegrate;
        SimWorldHooks.simSystemConstraintPass = StConstraintPass;
        system.type = 5;
        system.callback = StCallback;
        system.callbackUser = 77;
        // A gate of 10: GateAndClockSetBack shows that a callbackCount of 10 stops the interval
        // callback.
        system.callbackGate = 10;
    }
    void TearDown() override { SimWorldHooks = saved; }
    // Returns the nextCallbackTime recorded at each callback, in order.
    std::vector<float> CallbackTimes() const
    {
        std::vector<float> times;
        for (const StEvent& e : gStEvents)
            if (e.kind == 'c')
                times.push_back(e.clock);
        return times;
    }
};
} // namespace

TEST_F(TimedStep, IntervalCallbacksOnASteppedClock)
{
    struct Case
    {
        const char* name;
        float interval;
        std::vector<float> steps;
        std::vector<float> callbackAt; // nextCallbackTime at each call
        std::vector<float> clockAt;    // the clock at each call
    };
    // Half-second steps take the clock to 0.5, 1.0, 1.5, 2.0 and 2.5. The callbacks come at 1.5
    // and 2.5, for times 1 and 2, because reaching a time exactly is not enough. One 3.5 step
    // calls three times at clock 3.5. With interval 0, every nonzero step calls. Zero steps leave
    // the clock at 0, so nothing is called.
    const Case cases[] = {
        {"half-second steps: strictly past each whole interval",
         1.0f,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {1.0f, 2.0f},
         {1.5f, 2.5f}},
        {"one long step: once per whole interval", 1.0f, {3.5f}, {1.0f, 2.0f, 3.0f}, {3.5f, 3.5f, 3.5f}},
        {"every step with interval 0", 0.0f, {0.5f, 0.25f}, {0.0f, 0.0f}, {0.5f, 0.75f}},
        {"a zero step calls nothing", 1.0f, {0.0f, 0.0f}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gStEvents.clear();
        // Both are reset so a case does not inherit the clock of the one before.
        system.clock = system.nextCallbackTime = 0.0f;
        system.callbackInterval = c.interval;
        std::vector<float> clocks;
        for (float dt : c.steps)
            qSimSystemStepTimed(&system, dt);
        std::vector<float> at;
        for (const StEvent& e : gStEvents)
            if (e.kind == 'c')
            {
                at.push_back(e.clock);
                clocks.push_back(e.step);
            }
        EXPECT_EQ(at, c.callbackAt);
        EXPECT_EQ(clocks, c.clockAt);
    }
}

TEST_F(TimedStep, GateAndClockSetBack)
{
    system.callbackInterval = 1.0f;
    system.callbackCount = 10; // at the gate: no interval callback
    qSimSystemStepTimed(&system, 3.5f);
    EXPECT_TRUE(CallbackTimes().empty());
    // The clock still advances while the callback is gated.
    EXPECT_EQ(system.clock, 3.5f);

    // The clock set back behind the last callback: the interval restarts, nothing is called this step.
    system.callbackCount = 0;
    system.clock = 0.0f;
    system.nextCallbackTime = 2.0f;
    qSimSystemStepTimed(&system, 0.5f);
    EXPECT_TRUE(CallbackTimes().empty());
    // After the restart to 0, the step to clock 1.5 passes time 1.0 once, so one callback records
    // 1.0.
    EXPECT_EQ(system.nextCallbackTime, 0.0f);
    qSimSystemStepTimed(&system, 1.0f);
    EXPECT_EQ(CallbackTimes(), std::vector<float>{1.0f});
}

TEST_F(TimedStep, ConstraintPassesAlternateAndCarryParity)
{
    system.callback = nullptr;
    // Three sub-steps mean three constraint passes per step, once SimSystemConstraintPasses is
    // set.
    system.subStepCount = 3;
    qSimSystemStepTimed(&system, 0.3f);
    ASSERT_EQ(gStEvents.size(), 1u); // no 0x20: integration only
    EXPECT_EQ(gStEvents[0].kind, 'i');
    EXPECT_EQ(gStEvents[0].step, 0.3f);

    gStEvents.clear();
    system.flags = SimSystemConstraintPasses;
    qSimSystemStepTimed(&system, 0.3f);
    // Each pass toggles SimSystemPassParity. Three passes are an odd number, so the bit stays set
    // after this step.
    EXPECT_EQ(system.flags, SimSystemConstraintPasses | SimSystemPassParity); // three toggles
    qSimSystemStepTimed(&system, 0.3f);
    std::string kinds;
    std::vector<int> directions;
    for (const StEvent& e : gStEvents)
    {
        kinds += e.kind;
        if (e.kind == 'p')
        {
            // Each pass gets step / subStepCount, here 0.3 / 3.
            EXPECT_EQ(e.step, 0.3f / 3.0f);
            directions.push_back(e.direction);
        }
    }
    // Integration runs once per step, before that step's three passes.
    EXPECT_EQ(kinds, "ipppippp");
    // The second step starts where the first left off.
    EXPECT_EQ(directions, (std::vector<int>{0, 0x100, 0, 0x100, 0, 0x100}));
    // Six toggles over the two steps leave the parity bit clear.
    EXPECT_EQ(system.flags, uint32_t(SimSystemConstraintPasses));

    gStEvents.clear();
    // With zero sub-steps there are no passes, only the integration record.
    system.subStepCount = 0;
    qSimSystemStepTimed(&system, 0.3f);
    EXPECT_EQ(gStEvents.size(), 1u);
}

TEST_F(TimedStep, TracePointsBracketIntegrationAndEachPass)
{
    SimParticle traced{};
    traced.position = {1, 2, 3, 1};
    system.callback = nullptr;
    system.flags = SimSystemConstraintPasses;
    system.subStepCount = 2;
    // Trace output needs both ParticleSystemTrace and a traced particle.
    system.particleFlags = ParticleSystemTrace;
    system.tracedParticle = &traced;
    testing::internal::CaptureStderr();
    qSimSystemStepTimed(&system, 0.5f);
    const std::string text = testing::internal::GetCapturedStderr();
    std::vector<std::string> labels;
    // Each label runs from the first non-space character at the start of a line to the next ":
    // p[". The loop stops when no further ": p[" or newline is found.
    for (size_t at = 0; at < text.size();)
    {
        const size_t colon = text.find(": p[", at);
        const size_t end = text.find('\n', at);
        if (colon == std::string::npos || end == std::string::npos)
            break;
        const size_t start = text.find_first_not_of(' ', at);
        labels.push_back(text.substr(start, colon - start));
        at = end + 1;
    }
    // Two sub-steps give one pre/post pair around integration, then one pre/post pair for each
    // pass.
    EXPECT_EQ(labels, (std::vector<std::string>{"Pre-integration", "Post-integration", "Pre-constraint",
                                                "Post-constraint", "Pre-constraint", "Post-constraint"}));
}
