// korvo runs five boxes of half extent 0.5 stacked touching on a static box floor, under the simulation
// record a world made from the creation record alone gets (its preset, creation flags 0x40C, 16 contacts):
// the stack stands. In this process every box stays within 2 cm of its place for 600 frames; as its own
// process each box first sleeps at its place, never inside the box below (a stack once slept at 0.418,
// 1.276, 2.165, 3.089 and 4.051), and the run ends at its timeout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "app/ModeStack.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "physics/SimulationServices.h"
#include "registry/EntityClassRegistry.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldActions.h"

namespace
{
constexpr int kKsBoxes = 5;
constexpr int kKsFrames = 600;

// The simulation record of a world made from the creation record alone: the default preset, creation flags
// 0x40C (mode 2, no further flag words) and 16 contacts, at 120 steps a second.
void KsWriteDefaultSimulationRecord(TokenWriter& w)
{
    w.Float(0).Float(-9.8f).Float(0).Float(1.0f).Float(120.0f).Float(30.0f);
    w.Int(0).Int(kSimulationDefaultPreset).Int(16).Int(2).Int(0).Int(0).Int(1).Int(0).Int(0).Int(16);
    w.Float(0).Float(0).Float(0).Float(1.0f).Float(1.0f);
    // Rest thresholds as the scale sets them: speeds 0.1 and 0.5, accelerations 5 and 40, drift and turn 0.1.
    w.Float(0.1f).Float(0.5f).Float(5.0f).Float(40.0f);
    w.Int(0).Int(0).Float(0).Float(0.1f).Float(0.1f).Int(0).Int(0).Int(0).Int(0).Int(0);
}

std::string KsBoxName(int i)
{
    return "stacked" + std::to_string(i + 1);
}

float KsPlace(int i)
{
    return 0.5f + float(i);
}

// The simulation behaviour, the static box floor (top at 0) and five boxes stacked touching on it.
std::vector<uint8_t> KsStackWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(kKsBoxes + 2).Int(kKsBoxes + 2);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = KsWriteDefaultSimulationRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    for (int i = 0; i < kKsBoxes; ++i)
    {
        WorldNodeDataDesc box;
        box.position[0] = 0, box.position[1] = KsPlace(i), box.position[2] = 0;
        box.drawable = 1; // a drawn node is not driven by anything else: the simulation moves it
        box.simulation = 1;
        box.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
        world.TypedNode("plainnode", KsBoxName(i).c_str(), box, 0);
    }
    world.End();
    return world.Binary();
}

bool KsWriteStackWorld(KorvoWorldRun& run)
{
    return run.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
        .Write("stack", KsStackWorld());
}

// What the frames saw: each box's farthest from its place and its height when it first slept.
struct KsStackRun
{
    float worst[kKsBoxes] = {};
    float sleptAt[kKsBoxes] = {NAN, NAN, NAN, NAN, NAN};
    int frames = 0;
};

SimulationBody* KsNodeBody(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    if (!b || !b->IsA(SimulationObjectBase::ClassNameHash()))
        return nullptr;
    return static_cast<SimulationObjectBase*>(b)->GetBody();
}

bool KsStackFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* stack = static_cast<KsStackRun*>(run->user);
    ModeStack* modes = GetApplicationModeStack();
    CFMode_World* world = modes ? FindWorldToClose(modes, nullptr, "stack") : nullptr;
    if (!world || world->loadState != 4)
        return false;
    static const char* const kNames[kKsBoxes] = {"stacked1", "stacked2", "stacked3", "stacked4", "stacked5"};
    for (int i = 0; i < kKsBoxes; ++i)
    {
        SimulationBody* body = KsNodeBody(world, kNames[i]);
        if (!body)
        {
            run->Fail("a stacked box has no body");
            return true;
        }
        const Vec4 p = Sim().BodyPosition(body);
        const float d = std::sqrt(p.x * p.x + (p.y - KsPlace(i)) * (p.y - KsPlace(i)) + p.z * p.z);
        stack->worst[i] = std::fmax(stack->worst[i], d);
        if (std::isnan(stack->sleptAt[i]) && Sim().BodyIsAsleep(body))
            stack->sleptAt[i] = p.y;
    }
    return ++stack->frames >= kKsFrames;
}
} // namespace

TEST(KorvoSimulationStack, FiveStackedBoxesStandOnTheFloor)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-stack");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(KsWriteStackWorld(world));
    KsStackRun stack;
    KorvoInProcessRun run;
    run.frame = KsStackFrame;
    run.user = &stack;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=stack"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(stack.frames, kKsFrames);
    for (int i = 0; i < kKsBoxes; ++i)
    {
        EXPECT_LE(stack.worst[i], 0.02f) << KsBoxName(i);
        if (!std::isnan(stack.sleptAt[i]))
            EXPECT_NEAR(stack.sleptAt[i], KsPlace(i), 0.02f) << KsBoxName(i);
    }
}

TEST(KorvoSimulationStack, EachStackedBoxFirstSleepsAtItsPlace)
{
    KorvoWorldRun world("korvo-stack");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(KsWriteStackWorld(world));
    std::string output;
    const int status =
        RunKorvo({KorvoSearchPathArgument(world.Dir()), "world=stack", "timeout=4"}, world.Dir() + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("stack")), std::string::npos) << output;
    EXPECT_EQ(output.find("is full"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    for (int i = 0; i < kKsBoxes; ++i)
    {
        char head[64];
        std::snprintf(head, sizeof head, "Simulation: node %08x first sleeps at (", qkNameHash(KsBoxName(i).c_str()));
        const size_t at = output.find(head);
        ASSERT_NE(at, std::string::npos) << KsBoxName(i) << "\n" << output;
        float x = NAN, y = NAN, z = NAN;
        ASSERT_EQ(std::sscanf(output.c_str() + at + std::strlen(head), "%f, %f, %f", &x, &y, &z), 3);
        EXPECT_NEAR(y, KsPlace(i), 0.02f) << KsBoxName(i);
        EXPECT_NEAR(x, 0.0f, 0.02f) << KsBoxName(i);
        EXPECT_NEAR(z, 0.0f, 0.02f) << KsBoxName(i);
    }
}
