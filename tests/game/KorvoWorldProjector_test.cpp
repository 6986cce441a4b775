// korvo runs a plain world whose sun carries a shadow-map projector over a prop: the frame's caller makes
// the projector's target once and runs its shadow pass every frame, with nothing else asking for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlyCameraNode.h"
#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "kernel/qkNameHash.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
// A white sun shining down, with a projector.
void WriteSunRecord(TokenWriter& w)
{
    w.Int(0).Int(0).Int(0).Int(0).Int(0);
    w.Hex(0).Int(255).Int(255).Int(255).Int(1).Float(1.0f).Float(0.0f);
    w.Int(1).Float(0.0f).Float(0.0f); // the projector
}

// A prop of the quad mesh.
void WriteCasterRecord(TokenWriter& w)
{
    w.Int(1).Int(0).Int(3).Int(0).Int(0);
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String("caster").Float(0.0f).String("");
    w.Int(0);
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<nomesh>");
    w.Int(0).Int(0);
}

std::vector<uint8_t> ProjectorWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    sector.items22to29[1] = 1; // and is shown
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3);
    world.TypedNode("user", "flyer", FlyCameraNode(0, 0, -300.0f), 0);
    WorldNodeDataDesc sun;
    sun.position[0] = 0, sun.position[1] = 500, sun.position[2] = 0;
    sun.behaviourData = WriteSunRecord;
    world.TypedNode("dynamic_light", "sun", sun, 0);
    WorldNodeDataDesc caster;
    caster.drawable = 1;
    caster.scale[0] = caster.scale[1] = caster.scale[2] = 40.0f;
    caster.behaviourData = WriteCasterRecord;
    world.TypedNode("prop", "caster", caster, 0);
    world.End();
    return world.Binary();
}

struct ProjectorWatch
{
    static constexpr int kFrames = 30;
    const void* firstTarget = nullptr;
    bool targetChanged = false;
    int framesWithTarget = 0;
    int passesSeen = 0; // frames after which the pass had run again
    bool found = false;
};

// Marks the captured view-projection each frame: a pass that ran since puts its own back.
constexpr float kUnrun = 12345.0f;

bool WatchProjector(CFMode_World* world, void* user)
{
    auto* w = static_cast<ProjectorWatch*>(user);
    CFWorldNode* sun = world->FindNode(qkNameHash("sun"), nullptr, nullptr, 0);
    CFBehaviour* b = sun && sun->data ? sun->FirstBehaviourOfKind(BK_SHADOW_MAP_PROJECTOR) : nullptr;
    if (!b || !b->IsA(CFBehaviourShadowMapProjector::ClassNameHash()))
        return false;
    auto* p = static_cast<CFBehaviourShadowMapProjector*>(b);
    w->found = true;
    if (!p->shadowTarget)
        return false;
    if (!w->firstTarget)
        w->firstTarget = p->shadowTarget;
    else
    {
        w->targetChanged |= w->firstTarget != p->shadowTarget;
        w->passesSeen += p->viewProjection.m[3][3] != kUnrun ? 1 : 0;
    }
    p->viewProjection.m[3][3] = kUnrun;
    return ++w->framesWithTarget >= ProjectorWatch::kFrames;
}
} // namespace

TEST(KorvoWorldProjector, TheSunsProjectorMakesItsTargetOnceAndDrawsEveryFrame)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-projector");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(
        files.Add(qkNameHash("caster"), "ACTR", KorvoQuadActor()).Write("projector", ProjectorWorld()));

    ProjectorWatch seen;
    KorvoWorldWatch watch;
    watch.world = "projector";
    watch.watch = WatchProjector;
    watch.user = &seen;
    watch.maxFrames = 600;
    // The search path as a user types it: relative to the folder the run starts in.
    const std::string search =
        std::filesystem::relative(files.Dir(), std::filesystem::current_path()).string();
    std::string failure;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&watch, search, {}, &failure)) << "no window";
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(watch.running);
    ASSERT_TRUE(seen.found) << "the sun has no projector";
    ASSERT_TRUE(watch.done) << "the projector never made its target";
    EXPECT_FALSE(seen.targetChanged);
    EXPECT_EQ(seen.passesSeen, ProjectorWatch::kFrames - 1);
}
