// korvo's view test of props, those that test themselves (props with attachment points) and those the
// world's node test fades: while the world draws, the prop before the camera is on the world's visible
// actors and the prop behind it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "behaviours/CFBehaviourProp.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/WorldDrawList.h"

namespace
{
// A prop drawn in the solid pass, with one attachment point on its root bone or none.
void VpWritePropRecord(TokenWriter& w, const char* mesh, int attachments)
{
    w.Int(1).Int(0).Int(3).Int(0).Int(0); // render flag, lightmaps off, variant, static mesh, no distance
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(attachments);
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0); // animation data, default animation
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(0).Int(0).Int(0);    // faces, rig index, rig, 0x80, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>"); // collision meshes
    w.Int(0).Int(0);                                // named lists
    if (!attachments)
        return;
    w.String("grip").String("").String("hand"); // the attachment point, on the root bone
    w.Float(0).Float(0).Float(0).Float(0).Float(0).Float(0).Float(1).Float(1).Float(1).Float(1);
    w.Int(0); // no triangles
}

bool VpWriteWorld(KorvoWorldRun& run, const std::string& name, int attachments)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2);
    const float depths[2] = {50.0f, -50.0f};
    const char* names[2] = {"ahead", "behind"};
    for (int i = 0; i < 2; ++i)
    {
        WorldNodeDataDesc node;
        node.drawable = 1;
        node.transformKind = 1;
        node.position[2] = depths[i];
        node.behaviourData = [attachments](TokenWriter& w) { VpWritePropRecord(w, "redsquare", attachments); };
        world.TypedNode("prop", names[i], node, 0);
    }
    world.End();
    return run.AddToSector(qkNameHash("redsquare"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 10.0f))
        .Write(name, world.Binary());
}

struct VpLook
{
    const char* worldName = nullptr;
    CFMode_World* world = nullptr;
    uint32_t callbackId = 0;
    int framesRunning = 0;
    int draws = 0;         // render callbacks seen
    bool ahead = false;    // the prop before the camera was listed while the world drew
    bool behind = false;   // the prop behind it was
    bool testsSelf = false; // the props' nodes run their own view test
};

CFActorResource* VpActorOf(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    auto* prop = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    return prop ? prop->actor : nullptr;
}

void VpWhileDrawing(CFMode_World* world, void* user)
{
    auto* look = static_cast<VpLook*>(user);
    const std::vector<CFActorResource*>& listed = world->VisibleActors();
    auto on = [&](const char* name)
    {
        CFActorResource* a = VpActorOf(world, name);
        return a && std::find(listed.begin(), listed.end(), a) != listed.end();
    };
    ++look->draws;
    look->ahead = look->ahead || on("ahead");
    look->behind = look->behind || on("behind");
}

bool VpWatch(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* look = static_cast<VpLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->worldName) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (!look->world)
    {
        look->world = world;
        look->callbackId = world->AddRenderCallback(127, VpWhileDrawing, look, RENDER_CALLBACK_AFTER, 0);
        CFWorldNode* n = world->FindNodeByName("ahead", 0);
        look->testsSelf = n && n->IsValid() && (n->FeatureFlags() & NODE_TEST_VISIBILITY);
    }
    if (++look->framesRunning < 10) // the actors' package loads and binds meanwhile
        return false;
    world->RemoveRenderCallback(look->callbackId);
    return true;
}
} // namespace

TEST(KorvoWorldVisibleProps, OnlyThePropBeforeTheCameraIsListed)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    struct Case
    {
        const char* world;
        int attachments;
        bool testsSelf;
    };
    const Case cases[] = {
        {"visibleprops", 1, true},        // the prop's own test lists it
        {"visiblefadedprops", 0, false}, // the world's node test fades and lists it
    };
    for (const Case& c : cases)
    {
        KorvoWorldRun files("korvo-visibleprops");
        ASSERT_TRUE(files.Made());
        ASSERT_TRUE(VpWriteWorld(files, c.world, c.attachments));
        VpLook look;
        look.worldName = c.world;
        KorvoInProcessRun run;
        run.frame = VpWatch;
        run.user = &look;
        ASSERT_TRUE(RunKorvoInProcess(&run, {std::string("world=") + c.world, "rendercallbacks=8"}, {files.Dir()}))
            << "no window";
        EXPECT_EQ(run.failure, "") << c.world;
        EXPECT_EQ(look.testsSelf, c.testsSelf) << c.world;
        ASSERT_NE(look.callbackId, 0u) << "the world keeps no render callbacks";
        ASSERT_GT(look.draws, 0) << c.world;
        EXPECT_TRUE(look.ahead) << c.world;
        EXPECT_FALSE(look.behind) << c.world;
    }
}
