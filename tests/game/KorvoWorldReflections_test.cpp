// korvo runs a world with a reflecting floor under a red prop: the floor's group takes its target each
// frame, renders the mirrored scene and lays it over the floor, and korvo exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldReflections, AReflectingFloorUnderARedPropRunsAndEnds)
{
    KorvoTempFolder temp("korvo-reflections");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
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

    ActorImageBuilder quad;
    const uint32_t mesh = quad.AddNode(2, "quad", 0);
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.indexCount = 6;
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    quad.AddMesh(mesh, g);
    const std::string name = "mirror";
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc", PackageBuilder(16)
                                           .Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary())
                                           .Add(qkNameHash("redquad"), "ACTR", quad.Build())
                                           .Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=" + name, "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world mirror enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("no free reflection record"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
