// korvo runs a world whose simulation record asks for 1e30 steps a second: the rate is refused with its
// line, the world keeps the step of a new world and runs, and its timeout ends korvo cleanly instead of a
// step that never ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "registry/EntityClassRegistry.h"
#include "support/WorldFileBuilder.h"

namespace
{
// The simulation behaviour's record of the world tests with the steps a second given.
void WriteSimulationRecordAtRate(TokenWriter& w, float rate)
{
    w.Float(0).Float(-9.8f).Float(0).Float(1.0f).Float(rate).Float(30.0f);
    w.Int(0).Int(3).Int(16).Int(2).Int(0).Int(0).Int(1).Int(0).Int(0).Int(256);
    w.Float(0).Float(0).Float(0).Float(1.0f).Float(1.0f);
    w.Float(0.1f).Float(0.5f).Float(5.0f).Float(40.0f);
    w.Int(0).Int(0).Float(0).Float(0.1f).Float(0.1f).Int(0).Int(0).Int(0).Int(0).Int(0);
}

// The simulation behaviour at that rate, a static floor and one dynamic box above it.
std::vector<uint8_t> RateWorld(float rate)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = [rate](TokenWriter& w) { WriteSimulationRecordAtRate(w, rate); };
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    WorldNodeDataDesc box;
    box.position[0] = 0, box.position[1] = 2.0f, box.position[2] = 0;
    box.drawable = 1;
    box.simulation = 1;
    box.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
    world.TypedNode("plainnode", "box", box, 0);
    world.End();
    return world.Binary();
}

} // namespace

TEST(KorvoSimulationRate, AWorldAtAnEndlessRateRunsToItsTimeout)
{
    KorvoWorldRun world("korvo-rate");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(
        world.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
            .Write("rate", RateWorld(1e30f)));
    std::string output;
    const int status = RunKorvo({KorvoSearchPathArgument(world.Dir()), "world=rate", "timeout=4"},
                                world.Dir() + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("rate")), std::string::npos) << output;
    const std::string refused = "step rate 1e+30 refused; the world keeps 120 steps a second";
    const size_t at = output.find(refused);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(refused, at + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    // The world steps at the rate it kept: the box lands on the floor and sleeps there.
    char head[64];
    std::snprintf(head, sizeof head, "Simulation: node %08x first sleeps at (", qkNameHash("box"));
    const size_t sleeps = output.find(head);
    ASSERT_NE(sleeps, std::string::npos) << output;
    float x = NAN, y = NAN, z = NAN;
    ASSERT_EQ(std::sscanf(output.c_str() + sleeps + std::strlen(head), "%f, %f, %f", &x, &y, &z), 3);
    EXPECT_NEAR(y, 0.5f, 0.02f);
}
