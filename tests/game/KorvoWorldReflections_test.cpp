// korvo runs a world with a reflecting floor under a red prop: the floor's group takes its target each
// frame, renders the mirrored scene and lays it over the floor, and korvo exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldReflections, AReflectingFloorUnderARedPropRunsAndEnds)
{
    KorvoWorldRun run("korvo-reflections");
    ASSERT_TRUE(run.Made());
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2); // two nodes
    WorldNodeDataDesc floor;
    floor.drawable = 1;
    floor.nodeClass = "CFBehaviourReflectionPlane";
    floor.position[1] = -100.0f;
    floor.position[2] = 300.0f;
    floor.behaviourData = [](TokenWriter& w) { w.Float(600.0f).Float(600.0f).Int(0); };
    world.TypedNode("trigger_plane", "floor", floor, 0);
    WorldNodeDataDesc prop;
    prop.drawable = 1;
    prop.position[2] = 300.0f;
    prop.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "quad", prop, 0);
    world.End();

    ASSERT_TRUE(run.Add(qkNameHash("redquad"), "ACTR", KorvoQuadActor()).Write("mirror", world.Binary()));

    std::string output;
    const int status = run.Run("mirror", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("mirror")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("no free reflection record"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
