// korvo runs a world whose prop shows an animated mesh (anim-tree actor, variant 3) from the sector's
// package: the model carries two clips and no other reason for an instance, and the prop's actor still gets
// an instance of its own to animate; as its own process the world runs to its timeout and leaves no memory
// behind.
#include <gtest/gtest.h>

#include <cstdlib>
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
void WriteAnimatedPropWorld(const std::string& dir, const std::string& name)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[2] = 10.0f;
    node.behaviourData = [](TokenWriter& w) { WriteAnimatedPropRecord(w, "walker", 3); };
    world.TypedNode("prop", "walker", node, 0);
    world.End();
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc",
        PackageBuilder(16).Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary()).Build()));
    // The standard model as stored: two clips, flags of its own only.
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + ".pc",
        PackageBuilder(16).Add(qkNameHash("walker"), "ACTR", ActorImageBuilder::Standard().Build()).Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
}

struct PropSeen
{
    bool loaded = false;
    bool instance = false;
};

bool WatchWalker(CFMode_World* world, void* user)
{
    PropSeen* seen = static_cast<PropSeen*>(user);
    CFWorldNode* n = world->FindNodeByName("walker", 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    const CFBehaviourProp* prop =
        b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    const CFActorResource* actor = prop ? prop->actor : nullptr;
    seen->loaded = actor && actor->Loaded();
    seen->instance = actor && actor->Instance();
    return seen->loaded;
}
} // namespace

TEST(KorvoWorldAnimatedProp, TheAnimatedPropsActorGetsAnInstance)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-animprop");
    ASSERT_TRUE(temp.Made());
    ASSERT_NO_FATAL_FAILURE(WriteAnimatedPropWorld(temp.Path(), "walkers"));
    PropSeen seen;
    KorvoWorldWatch run;
    run.world = "walkers";
    run.watch = WatchWalker;
    run.user = &seen;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&run, temp.Path())) << "no window";
    ASSERT_TRUE(run.running);
    ASSERT_TRUE(seen.loaded);
    EXPECT_TRUE(seen.instance);
}

TEST(KorvoWorldAnimatedProp, TheWorldRunsToItsTimeoutAndLeavesNoMemoryBehind)
{
    KorvoTempFolder temp("korvo-animprop");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    ASSERT_NO_FATAL_FAILURE(WriteAnimatedPropWorld(dir, "walkers"));
    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "world=walkers", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world walkers enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}
