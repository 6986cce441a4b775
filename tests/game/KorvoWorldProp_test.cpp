// korvo runs a world whose prop names a mesh packaged beside it, and exits cleanly.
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

TEST(KorvoWorldProp, APropWithAPackagedMeshRuns)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-prop-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[2] = 10.0f; // ten units before the default camera
    node.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "quad", node, 0);
    world.End();

    ActorImageBuilder quad;
    const uint32_t mesh = quad.AddNode(2, "quad", 0);
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.indexCount = 6;
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    quad.AddMesh(mesh, g);
    const std::string name = "propworld";
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc", PackageBuilder(16)
                                           .Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary())
                                           .Add(qkNameHash("redquad"), "ACTR", quad.Build())
                                           .Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));

    std::string output;
    const std::string running = "world propworld enters load state 4 (running)";
    const int status =
        RunKorvoUntil({"addsearchpath=" + dir, "world=" + name}, dir + "/out.txt", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    EXPECT_EQ(output.find("prop data"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}
