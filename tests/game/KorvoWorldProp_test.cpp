// korvo runs a world whose prop names a mesh packaged in the world's sector package: the prop's actor
// loads, and as its own process the world runs and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "behaviours/CFBehaviourProp.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/DisplaySkip.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
// The world's file in its file package; the prop's mesh in the sector's own package, named after the world.
bool WritePropWorld(KorvoWorldRun& run, const std::string& name)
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
    return run.AddToSector(qkNameHash("redquad"), "ACTR", KorvoQuadActor()).Write(name, world.Binary());
}

bool PropActorLoaded(CFMode_World* world, void* seen)
{
    CFWorldNode* n = world->FindNodeByName("quad", 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    const CFBehaviourProp* prop =
        b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    // Loaded, and drawn by the solid pass: the helper's record asks for it.
    *static_cast<bool*>(seen) =
        prop && prop->actor && prop->actor->Loaded() && (prop->actor->m_flags1 & ACTOR_IN_PASS1);
    return *static_cast<bool*>(seen);
}
} // namespace

TEST(KorvoWorldProp, APropWithAPackagedMeshRuns)
{
    KorvoWorldRun run("korvo-prop");
    ASSERT_TRUE(run.Made());
    ASSERT_TRUE(WritePropWorld(run, "propworld"));

    std::string output;
    const std::string running = KorvoWorldRun::Running("propworld");
    const int status = run.RunUntil("propworld", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    EXPECT_EQ(output.find("prop data"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

TEST(KorvoWorldProp, ThePropsActorLoadsFromTheSectorPackage)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-prop");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WritePropWorld(files, "propload"));
    bool loaded = false;
    KorvoWorldWatch run;
    run.world = "propload";
    run.watch = PropActorLoaded;
    run.user = &loaded;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&run, files.Dir())) << "no window";
    ASSERT_TRUE(run.created);
    EXPECT_TRUE(run.running);
    EXPECT_TRUE(loaded);
}
