// korvo runs a world with a third-person walker (a prop with a packaged mesh) and a follow camera, and
// exits cleanly at the timeout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldWalker, AWalkerAndAFollowCameraRunUntilTheTimeout)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-walk-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(2).Int(2);
    WorldNodeDataDesc walker;
    walker.drawable = 1;
    walker.transformKind = 1;
    walker.position[2] = 10.0f;
    walker.nodeClass = "CFBehaviourPlayer3rdPerson";
    walker.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "walker", walker, 0);
    WorldNodeDataDesc camera;
    camera.drawable = 1;
    camera.nodeClass = "CFBehaviourFollowCamera";
    camera.behaviourData = [](TokenWriter& w) { w.Float(1.2f).Float(1.0f).Float(5000.0f).Int(0); };
    world.TypedNode("camera", "follower", camera, 0);
    world.End();

    ActorImageBuilder quad;
    const uint32_t mesh = quad.AddNode(2, "quad", 0);
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.indexCount = 6;
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    quad.AddMesh(mesh, g);
    const std::string name = "walk";
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc", PackageBuilder(16)
                                           .Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary())
                                           .Add(qkNameHash("redquad"), "ACTR", quad.Build())
                                           .Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));

    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "world=" + name, "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world walk enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}
