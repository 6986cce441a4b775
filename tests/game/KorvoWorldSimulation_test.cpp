// korvo runs a world with a simulation behaviour, a static box floor and a dynamic box crate above it
// (both "SimBodyBox" classes): in this process the crate falls, lands on the floor and comes to rest on
// it; as its own process the world runs to its timeout and exits cleanly. Five boxes dropped side by side
// from 1 to 5 m all come to rest on the floor and fall asleep there.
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
#include "behaviours/CFSimulationObject.h"
#include "physics/SimulationServices.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "support/DisplaySkip.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/WorldActions.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{


// The world's two packages, the reference package carrying the body class's data.
bool WriteCrateWorld(KorvoWorldRun& run, const std::vector<uint8_t>& file, const std::string& name = "crate")
{
    return run.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
        .Write(name, file);
}

// A dynamic box to drop: its node's name and where it starts.
struct BoxDrop
{
    std::string name;
    float x, y;
};

// The simulation behaviour, the static floor (top at 0) and a dynamic box of half extent 0.5 per drop.
std::vector<uint8_t> BoxWorld(const std::vector<BoxDrop>& drops)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    const int32_t nodes = int32_t(drops.size()) + 2;
    world.Int(nodes).Int(nodes);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = WriteSimulationBehaviourRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    for (const BoxDrop& drop : drops)
    {
        WorldNodeDataDesc box;
        box.position[0] = drop.x, box.position[1] = drop.y, box.position[2] = 0;
        box.drawable = 1; // a drawn node is not driven by anything else: the simulation moves it
        box.simulation = 1;
        box.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
        world.TypedNode("plainnode", drop.name.c_str(), box, 0);
    }
    world.End();
    return world.Binary();
}

std::vector<uint8_t> CrateWorld()
{
    return BoxWorld({{"crate", 0.0f, 2.0f}});
}

// Five boxes side by side, x -4 to 4, dropped from 1 to 5 m.
std::vector<uint8_t> FiveBoxWorld()
{
    std::vector<BoxDrop> drops;
    for (int i = 1; i <= 5; ++i)
        drops.push_back({"box" + std::to_string(i), float(2 * i - 6), float(i)});
    return BoxWorld(drops);
}

struct CrateRun
{
    std::vector<float> heights; // the crate node's height, frame by frame
    float floorHeight = 0.0f;
};

Transform* SimNodeTransform(CFMode_World* world, const char* name)
{
    CFWorldNode* node = world->FindNodeByName(name, 0);
    return node && node->data ? node->CommittedTransform() : nullptr;
}

// The running world of that name, or null while it loads.
CFMode_World* RunningWorld(const char* name)
{
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, name) : nullptr;
    return world && world->loadState == 4 ? world : nullptr;
}

// The crate's height for 240 frames of the running world.
bool CrateFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* crate = static_cast<CrateRun*>(run->user);
    CFMode_World* world = RunningWorld("crate");
    if (!world)
        return false;
    Transform* box = SimNodeTransform(world, "crate");
    Transform* floor = SimNodeTransform(world, "floor");
    if (!box || !floor)
    {
        run->Fail("the crate or the floor is missing");
        return true;
    }
    crate->heights.push_back(box->position.y);
    crate->floorHeight = floor->position.y;
    return crate->heights.size() >= 240;
}

// Each box's height when its body first sleeps (NAN while awake), and the frames run.
struct FiveBoxRun
{
    float restHeight[5] = {NAN, NAN, NAN, NAN, NAN};
    int frames = 0;
    int asleep = 0;
};

SimulationBody* NodeBody(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    if (!b || !b->IsA(SimulationObjectBase::ClassNameHash()))
        return nullptr;
    return static_cast<SimulationObjectBase*>(b)->GetBody();
}

// Until all five boxes sleep, for at most 1200 frames of the running world.
bool FiveBoxFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* boxes = static_cast<FiveBoxRun*>(run->user);
    CFMode_World* world = RunningWorld("boxes");
    if (!world)
        return false;
    ++boxes->frames;
    static const char* const kNames[5] = {"box1", "box2", "box3", "box4", "box5"};
    for (int i = 0; i < 5; ++i)
    {
        SimulationBody* body = NodeBody(world, kNames[i]);
        Transform* t = SimNodeTransform(world, kNames[i]);
        if (!body || !t)
        {
            run->Fail(std::string(kNames[i]) + " has no body");
            return true;
        }
        if (std::isnan(boxes->restHeight[i]) && Sim().BodyIsAsleep(body))
        {
            boxes->restHeight[i] = t->position.y;
            ++boxes->asleep;
        }
    }
    return boxes->asleep == 5 || boxes->frames >= 1200;
}
} // namespace

TEST(KorvoWorldSimulation, TheCrateFallsOntoTheFloorAndComesToRest)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-crate");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteCrateWorld(world, CrateWorld()));
    CrateRun crate;
    crate.heights.reserve(240); // the records outlive the kernel's heaps: room taken before they exist
    KorvoInProcessRun run;
    run.frame = CrateFrame;
    run.user = &crate;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=crate"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    const std::vector<float>& y = crate.heights;
    ASSERT_GE(y.size(), 240u);
    // It falls: lower after a few frames than where it started, and never through the floor's top (0).
    EXPECT_LT(y[20], y[0] - 0.1f);
    float lowest = y[0];
    for (float h : y)
        lowest = std::fmin(lowest, h);
    EXPECT_GT(lowest, 0.5f - 0.1f);
    // It rests on the floor: half its height above the floor's top, still over the last second.
    for (size_t i = y.size() - 60; i < y.size(); ++i)
        EXPECT_NEAR(y[i], 0.5f, 0.02f) << "frame " << i;
    EXPECT_NEAR(crate.floorHeight, -0.5f, 1e-5f); // the static floor stays where the world put it
}

TEST(KorvoWorldSimulation, TheWorldRunsToItsTimeoutAndExitsCleanly)
{
    KorvoWorldRun world("korvo-crate");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteCrateWorld(world, CrateWorld()));
    std::string output;
    const int status = world.Run("crate", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("crate")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

// The box dropped from 3 m lands flat at 6.6 m/s: it used to leave the floor again spinning about a
// horizontal axis and fall asleep balanced on an edge at a height of 0.7.
TEST(KorvoWorldSimulation, FiveDroppedBoxesFallAsleepOnTheFloor)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-boxes");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteCrateWorld(world, FiveBoxWorld(), "boxes"));
    FiveBoxRun boxes;
    KorvoInProcessRun run;
    run.frame = FiveBoxFrame;
    run.user = &boxes;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=boxes"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_FALSE(std::isnan(boxes.restHeight[i]))
            << "box" << i + 1 << " never slept in " << boxes.frames << " frames";
        EXPECT_NEAR(boxes.restHeight[i], 0.5f, 0.02f) << "box" << i + 1;
    }
}

TEST(KorvoWorldSimulation, TheFiveBoxWorldRunsHeadlessToItsTimeout)
{
    KorvoWorldRun world("korvo-boxes");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteCrateWorld(world, FiveBoxWorld(), "boxes"));
    std::string output;
    const int status = world.Run("boxes", {"timeout=4"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("boxes")), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // Each box says once where it first sleeps: on the floor.
    for (int i = 1; i <= 5; ++i)
    {
        char head[64];
        std::snprintf(head, sizeof head, "Simulation: node %08x first sleeps at (",
                      qkNameHash(("box" + std::to_string(i)).c_str()));
        const size_t at = output.find(head);
        ASSERT_NE(at, std::string::npos) << "box" << i << "\n" << output;
        EXPECT_EQ(output.find(head, at + 1), std::string::npos) << "box" << i << " told twice";
        float x = NAN, y = NAN, z = NAN;
        ASSERT_EQ(std::sscanf(output.c_str() + at + std::strlen(head), "%f, %f, %f", &x, &y, &z), 3);
        EXPECT_NEAR(y, 0.5f, 0.02f) << "box" << i;
        EXPECT_NEAR(x, float(2 * i - 6), 0.1f) << "box" << i;
    }
}
