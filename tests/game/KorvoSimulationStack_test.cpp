// korvo runs five boxes of half extent 0.5 stacked touching on a static box floor, under the simulation
// record a world made from the creation record alone gets (its preset, creation flags 0x40C, 16 contacts):
// the stack stands. The stack stands 60 m before the default view with its top box at the view's height,
// and that box shows a small red square. In this process every box stays within 2 cm of its place for
// 600 frames, then the square shows at the screen's centre and nothing red above it; as its own process
// each box first sleeps at its place, never inside the box below (a stack once slept 8 to 45 cm low), and
// the run ends at its timeout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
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
constexpr float kKsDepth = 60.0f;    // well beyond the default view's near plane
constexpr float kKsFloorTop = -4.5f; // so the top box's centre is at the view's height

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
    return kKsFloorTop + 0.5f + float(i);
}

// The simulation behaviour, the static box floor and five boxes stacked touching on it; the top box is a
// prop showing the red square "stackmark" of half size 0.15 just before its face towards the view.
std::vector<uint8_t> KsStackWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127; // a full-strength ambient colour
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(kKsBoxes + 2).Int(kKsBoxes + 2);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = KsWriteDefaultSimulationRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = kKsFloorTop - 0.5f, floor.position[2] = kKsDepth;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    for (int i = 0; i < kKsBoxes; ++i)
    {
        const bool top = i == kKsBoxes - 1;
        WorldNodeDataDesc box;
        box.position[0] = 0, box.position[1] = KsPlace(i), box.position[2] = kKsDepth;
        box.drawable = 1; // a drawn node is not driven by anything else: the simulation moves it
        box.simulation = 1;
        box.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
        if (top)
            box.behaviourData = [](TokenWriter& w) { WriteLitPropRecord(w, "stackmark"); };
        world.TypedNode(top ? "prop" : "plainnode", KsBoxName(i).c_str(), box, 0);
    }
    world.End();
    return world.Binary();
}

bool KsWriteStackWorld(KorvoWorldRun& run)
{
    return run
        .AddToSector(qkNameHash("stackmark"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 0.15f, -0.51f, false))
        .AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
        .Write("stack", KsStackWorld());
}

// What the frames saw: each box's farthest from its place and its height when it first slept; and the
// screen after the last frame.
struct KsStackRun
{
    float worst[kKsBoxes] = {};
    float sleptAt[kKsBoxes] = {NAN, NAN, NAN, NAN, NAN};
    int frames = 0;
    KorvoScreenLook look;
};

SimulationBody* KsNodeBody(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    if (!b || !b->IsA(SimulationObjectBase::ClassNameHash()))
        return nullptr;
    return static_cast<SimulationObjectBase*>(b)->GetBody();
}

bool KsStackFrame(KorvoInProcessRun* run, int, DisplayManager* display)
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
        const float dy = p.y - KsPlace(i), dz = p.z - kKsDepth;
        const float d = std::sqrt(p.x * p.x + dy * dy + dz * dz);
        stack->worst[i] = std::fmax(stack->worst[i], d);
        if (std::isnan(stack->sleptAt[i]) && Sim().BodyIsAsleep(body))
            stack->sleptAt[i] = p.y;
    }
    if (++stack->frames < kKsFrames)
        return false;
    ApplicationFrameStep(display);
    CaptureKorvoScreen(&stack->look);
    return true;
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
    const int mark = stack.look.Place(0.5f, 0.5f);
    const int above = stack.look.Place(0.5f, 0.25f);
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
    ASSERT_TRUE(stack.look.read);
    EXPECT_TRUE(KorvoIsRed(stack.look.colours[mark])) << std::hex << stack.look.colours[mark];
    EXPECT_FALSE(KorvoIsRed(stack.look.colours[above])) << std::hex << stack.look.colours[above];
}

TEST(KorvoSimulationStack, EachStackedBoxFirstSleepsAtItsPlace)
{
    KorvoWorldRun world("korvo-stack");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(KsWriteStackWorld(world));
    std::string output;
    const int status = RunKorvo({KorvoSearchPathArgument(world.Dir()), "world=stack", "timeout=4"},
                                world.Dir() + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("stack")), std::string::npos) << output;
    EXPECT_EQ(output.find("is full"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    for (int i = 0; i < kKsBoxes; ++i)
    {
        char head[64];
        std::snprintf(head, sizeof head, "Simulation: node %08x first sleeps at (",
                      qkNameHash(KsBoxName(i).c_str()));
        const size_t at = output.find(head);
        ASSERT_NE(at, std::string::npos) << KsBoxName(i) << "\n" << output;
        float x = NAN, y = NAN, z = NAN;
        ASSERT_EQ(std::sscanf(output.c_str() + at + std::strlen(head), "%f, %f, %f", &x, &y, &z), 3);
        EXPECT_NEAR(y, KsPlace(i), 0.02f) << KsBoxName(i);
        EXPECT_NEAR(x, 0.0f, 0.02f) << KsBoxName(i);
        EXPECT_NEAR(z, kKsDepth, 0.02f) << KsBoxName(i);
    }
}
