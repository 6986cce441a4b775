// korvo runs a world whose prop names a mesh packaged in the world's sector package: the prop's actor
// loads, and as its own process the world runs and exits cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "behaviours/CFBehaviourProp.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "support/DisplaySkip.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
// The world's file in its file package; the prop's mesh in the sector's own package, named after the world.
void WritePropWorld(const std::string& dir, const std::string& name)
{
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
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc",
        PackageBuilder(16).Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary()).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + ".pc", PackageBuilder(16).Add(qkNameHash("redquad"), "ACTR", quad.Build()).Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
}

bool PropActorLoaded(CFMode_World* world, void* seen)
{
    CFWorldNode* n = world->FindNodeByName("quad", 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    const CFBehaviourProp* prop = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    *static_cast<bool*>(seen) = prop && prop->actor && prop->actor->Loaded();
    return *static_cast<bool*>(seen);
}
} // namespace

TEST(KorvoWorldProp, APropWithAPackagedMeshRuns)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-prop-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    const std::string name = "propworld";
    ASSERT_NO_FATAL_FAILURE(WritePropWorld(dir, name));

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

TEST(KorvoWorldProp, ThePropsActorLoadsFromTheSectorPackage)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-prop");
    ASSERT_TRUE(temp.Made());
    ASSERT_NO_FATAL_FAILURE(WritePropWorld(temp.Path(), "propload"));
    bool loaded = false;
    KorvoInProcessRun run;
    run.world = "propload";
    run.watch = PropActorLoaded;
    run.user = &loaded;
    ASSERT_TRUE(RunKorvoInProcess(&run, temp.Path())) << "no window";
    ASSERT_TRUE(run.created);
    EXPECT_TRUE(run.running);
    EXPECT_TRUE(loaded);
}
