// korvo runs a world with a single trail, sparks, a bolt (its class defaults: both ends at its node), a
// water plane and a camera plane facing a prop, and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

namespace
{
WorldNodeDataDesc EffectNode(const char* type, const char* behaviour, uint32_t layout, float x)
{
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.position[0] = x;
    node.position[2] = 200.0f;
    node.entityClass = [=](TokenWriter& w) { w.EntityClassRecord(type, 1, behaviour, layout, 0); };
    return node;
}
} // namespace

TEST(KorvoWorldTrails, TrailSparksBoltWaterAndCameraPlaneRunAndEnd)
{
    KorvoTempFolder temp("korvo-trails");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(8).Int(8);
    world.TypedNode(
        "effect", "trail",
        EffectNode("DefaultSingleTrailEffect", "CFBehaviourSingleTrailEffect", 0x5ee7364cu, -200.0f), 0);
    world.TypedNode("effect", "sparks",
                    EffectNode("DefaultSparkEffect", "CFBehaviourSparkEffect", 0x42ee99f2u, -100.0f), 0);
    world.TypedNode(
        "effect", "bolt",
        EffectNode("DefaultSingleElectricityEffect", "CFBehaviourElectricityEffect", 0xce5d7365u, 0.0f), 0);
    WorldNodeDataDesc pole;
    pole.position[0] = 100.0f;
    world.TypedNode("user", "pole", pole, 0);
    WorldNodeDataDesc water;
    water.drawable = 1;
    water.nodeClass = "CFBehaviourWaterPlane";
    water.position[1] = -300.0f;
    world.TypedNode("effect", "water", water, 0);
    WorldNodeDataDesc eye;
    eye.drawable = 1;
    eye.position[2] = -100.0f;
    eye.behaviourData = [](TokenWriter& w) { w.Float(1.2f).Float(10.0f).Float(5000.0f).Int(0); };
    world.TypedNode("camera", "eye", eye, 0);
    WorldNodeDataDesc screen = EffectNode("CameraPlane", "CFBehaviourCameraPlane", 0xacf9fc54u, 0.0f);
    screen.rotation[0] = -0.70710677f; // its normal (local y) turned towards the default camera
    screen.rotation[3] = 0.70710677f;
    screen.behaviourData = [](TokenWriter& w) { w.Float(200.0f).Float(150.0f).Int(0); };
    world.TypedNode("trigger_plane", "screen", screen, 0);
    WorldNodeDataDesc prop;
    prop.drawable = 1;
    prop.position[2] = 100.0f;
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
    const std::string name = "trails";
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
    EXPECT_NE(output.find("world trails enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("no bolt"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourSparkEffect:"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourSingleTrailEffect:"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
