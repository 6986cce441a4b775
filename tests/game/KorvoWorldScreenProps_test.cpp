// korvo with the game's props: a world of a shared-model red square and a camera, run in this process on
// the GL test display. The frame hook makes two model props of the square: each works on its own
// numbered copy while the template stays hidden, the first copy placed where the game screen's view
// projects its centre shows red there, and destroying the props removes the copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FlyCameraNode.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "display/qdViewport.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameScreen.h"
#include "game/play/ModelProp.h"
#include "kernel/qkNameHash.h"
#include "game/play/GameEventQueue.h"
#include "game/play/PropAnimationRequest.h"
#include "support/ActorImageBuilder.h"
#include "support/ColourQuadActor.h"
#include "support/PropRecordWriter.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"
#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"

namespace
{
constexpr const char* kScreenPropsWorld = "screenprops";
constexpr float kScreenPropsDepth = 50.0f; // before the camera, beyond its near plane

bool WriteScreenPropsWorld(KorvoWorldRun& run)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2);
    WorldNodeDataDesc box; // the template at the origin, so a copy's base is the origin too
    box.drawable = 1;
    box.position[0] = box.position[1] = box.position[2] = 0.0f;
    box.behaviourData = [](TokenWriter& w) { WriteLitPropRecord(w, "redsquare"); };
    world.TypedNode("prop", "QuestionBox01", box, 0);
    world.TypedNode("user", "flyer", FlyCameraNode(0.0f, 0.0f, 0.0f), 0);
    world.End();
    return run.AddToSector(qkNameHash("redsquare"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 10.0f, 0.0f, false))
        .Write(kScreenPropsWorld, world.Binary());
}

// What the hook saw. Made before the run: the hook keeps nothing of its own.
struct ScreenPropsSeen
{
    KorvoScreenLook look;
    int stage = 0;
    int framesRunning = 0;
    int waited = 0;
    ModelProp* props[2] = {};
    int32_t firstNumber = 0;
    char copyNames[2][32] = {};
    bool copiesMade[2] = {};
    bool templateHidden = false;
    bool templateStillHidden = false;
    bool copyShown = false;
    bool copiesGone[2] = {};
    uint32_t view[4] = {}; // x, y, width, height
    float centre[2] = {};  // where the view projects the copy's place
};

void ReleaseScreenProps(ScreenPropsSeen* seen)
{
    for (ModelProp*& p : seen->props)
    {
        delete p;
        p = nullptr;
    }
    DestroyGameScreen();
    SetCurrentWorld(nullptr);
}

bool ScreenPropsFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* seen = static_cast<ScreenPropsSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, kScreenPropsWorld) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++seen->framesRunning < 10) // the actor's package loads and binds meanwhile
        return false;
    if (seen->stage == 0)
    {
        SetCurrentWorld(world);
        GameScreenInterface* screen = GetGameScreen();
        ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
        if (!view)
        {
            run->Fail("no game screen view");
            return true;
        }
        seen->firstNumber = PeekPropCloneCounter();
        for (int i = 0; i < 2; ++i)
        {
            seen->props[i] = new ModelProp(-1, "QuestionBox01", view);
            std::snprintf(seen->copyNames[i], sizeof seen->copyNames[i], "QuestionBox01_%d", seen->firstNumber + i);
            CFWorldNode* copy = world->FindNodeByName(seen->copyNames[i], 0);
            seen->copiesMade[i] = copy && copy == seen->props[i]->GetNode();
        }
        CFWorldNode* templ = world->FindNodeByName("QuestionBox01", 0);
        seen->templateHidden = templ && !(templ->StateFlags() & NODE_STATE_VISIBLE);
        const Vec3 ahead = {0.0f, 0.0f, kScreenPropsDepth};
        Vec3 pixels;
        view->ProjectToPixels(&pixels, ahead);
        seen->centre[0] = pixels.x, seen->centre[1] = pixels.y;
        seen->view[0] = view->GetX(), seen->view[1] = view->GetY();
        seen->view[2] = view->GetWidth(), seen->view[3] = view->GetHeight();
        seen->props[0]->SetPosition(ahead);
        seen->props[0]->Show();
        seen->stage = 1;
        return false;
    }
    if (seen->stage == 1)
    {
        if (++seen->waited < 3) // drawn a few times
            return false;
        uint16_t w = 0, h = 0;
        qdGetDisplayInfo(&w, &h, nullptr, nullptr);
        seen->look.Place((float(seen->view[0]) + float(seen->view[2]) / 2.0f) / float(w),
                         (float(seen->view[1]) + float(seen->view[3]) / 2.0f) / float(h));
        ApplicationFrameStep(display);
        CaptureKorvoScreen(&seen->look);
        CFWorldNode* copy = seen->props[0]->GetNode();
        seen->copyShown = copy && (copy->StateFlags() & NODE_STATE_VISIBLE);
        CFWorldNode* templ = world->FindNodeByName("QuestionBox01", 0);
        seen->templateStillHidden = templ && !(templ->StateFlags() & NODE_STATE_VISIBLE);
        for (ModelProp*& p : seen->props)
        {
            delete p;
            p = nullptr;
        }
        seen->stage = 2;
        return false;
    }
    for (int i = 0; i < 2; ++i)
        seen->copiesGone[i] = world->FindNodeByName(seen->copyNames[i], 0) == nullptr;
    ReleaseScreenProps(seen);
    return true;
}
// An animated box: a bone with a mesh under it and two clips, "Idle" [0, 20] and "Open" [0, 30], named as
// the props look them up (case kept).
std::vector<uint8_t> ClipBoxActor()
{
    ActorImageBuilder b(4);
    const uint32_t bone = b.AddNode(1, "bone", 0);
    b.Put32(bone + 208, 1);
    b.SetNodeFlags(bone, 0x1);
    b.SetRange(bone, ActorImageBuilder::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const uint32_t mesh = b.AddNode(2, "mesh", 1, bone);
    ActorImageBuilder::Geometry g;
    ActorImageBuilder::Batch batch;
    batch.material = qkNameHash("crate_material");
    batch.textures = {qkNameHash("crate_texture")};
    g.batches = {batch};
    g.groups[0] = 1;
    b.AddMesh(mesh, g);
    const struct
    {
        const char* name;
        int32_t end;
    } clips[] = {{"Idle", 20}, {"Open", 30}};
    for (const auto& c : clips)
    {
        const uint32_t anim = b.AddAnim(c.name, 0, c.end, 0, 3);
        b.Put32(anim, qkStrCrc32(c.name));
        const uint16_t end = uint16_t(c.end);
        b.SetKeys(b.SetTracks(anim, 0), ActorImageBuilder::Position, {0, uint16_t(end / 2), end},
                  {0, 0, 0, 2, 4, 6, 4, 8, 12});
    }
    return b.Build();
}

bool WriteClipBoxWorld(KorvoWorldRun& run, const char* name)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc box;
    box.drawable = 1;
    box.position[2] = 10.0f;
    box.behaviourData = [](TokenWriter& w) { WriteAnimatedPropRecord(w, "clipbox", 3); };
    world.TypedNode("prop", "ClipBox", box, 0);
    world.End();
    return run.AddToSector(qkNameHash("clipbox"), "ACTR", ClipBoxActor()).Write(name, world.Binary());
}

// Counts the completion events a prop posts; raises nothing into the sets, which must not grow in the run.
class CountingQueue : public GameEventQueue
{
  public:
    void Raise(const SequenceId& id) override
    {
        if (id.Equals(watched))
            ++raised;
    }
    SequenceId watched;
    int raised = 0;
};

struct ClipBoxSeen
{
    CountingQueue queue;
    ModelProp* prop = nullptr;
    int framesRunning = 0;
    int framesPlaying = 0;
    bool hasOpen = false, hasLowerCase = false, startedOpen = false;
    float phaseMidway = -1.0f;
    int raisedAtEnd = 0;
    bool backToIdle = false;
    bool done = false;
};

void ReleaseClipBox(ClipBoxSeen* seen)
{
    delete seen->prop;
    seen->prop = nullptr;
    DestroyGameScreen();
    SetCurrentWorld(nullptr);
}

bool ClipBoxFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* seen = static_cast<ClipBoxSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "clipbox") : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++seen->framesRunning < 10)
        return false;
    if (!seen->prop)
    {
        // The template's actor loads first: a copy made from it shares its model.
        CFWorldNode* templ = world->FindNodeByName("ClipBox", 0);
        CFBehaviour* b = templ ? BehaviourBlock::GetByKind(templ, BK_PROP) : nullptr;
        CFActorResource* actor = b ? static_cast<CFBehaviourProp*>(b)->actor : nullptr;
        if (!actor || !actor->Loaded())
            return frame > 2000;
    }
    GameScreenInterface* screen = GetGameScreen();
    if (!seen->prop)
    {
        SetCurrentWorld(world);
        seen->prop = new ModelProp(-1, "ClipBox", screen ? screen->GetView() : nullptr);
        seen->prop->SetEventTarget(&seen->queue);
        seen->prop->Show(); // a copy starts disabled and hidden, as the template was left
        seen->prop->SetCurrentAnimation("Idle");
        seen->hasOpen = seen->prop->HasAnimation("Open");
        seen->prop->PlayRequest(PropAnimationRequest("Open", seen->queue.watched, 1));
        seen->startedOpen = seen->prop->IsAnimating();
        return false;
    }
    // The view updates and draws its props each frame.
    if (screen)
        screen->DrawView();
    ++seen->framesPlaying;
    if (seen->framesPlaying == 5)
        seen->phaseMidway = seen->prop->GetAnimationPhase();
    if (seen->queue.raised == 0 && seen->framesPlaying < 600)
        return false;
    // A frame after the end: the resting clip plays from its start.
    seen->raisedAtEnd = seen->queue.raised;
    seen->backToIdle = seen->prop->IsAnimating() && seen->prop->GetAnimationPhase() < 0.5f;
    seen->done = true;
    ReleaseClipBox(seen);
    return true;
}
} // namespace

TEST(KorvoWorldScreenProps, ARequestPlaysTheActorsClipOnceThenItsRestingClip)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-clipbox");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteClipBoxWorld(files, "clipbox"));
    ClipBoxSeen seen;
    KorvoInProcessRun run;
    run.frame = ClipBoxFrame;
    run.beforeQuit = [](KorvoInProcessRun* r) { ReleaseClipBox(static_cast<ClipBoxSeen*>(r->user)); };
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=clipbox"}, {files.Dir()})) << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_TRUE(seen.done) << "ran " << seen.framesRunning << " frames";
    EXPECT_TRUE(seen.hasOpen);
    EXPECT_FALSE(seen.hasLowerCase) << "clip names keep their case";
    EXPECT_TRUE(seen.startedOpen);
    EXPECT_GT(seen.phaseMidway, 0.0f);
    EXPECT_LT(seen.phaseMidway, 1.0f);
    EXPECT_EQ(seen.raisedAtEnd, 1) << "after " << seen.framesPlaying << " frames";
    EXPECT_TRUE(seen.backToIdle);
}

TEST(KorvoWorldScreenProps, TwoPropsOfASharedModelShowTheirOwnCopiesInThePlayArea)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-screenprops");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteScreenPropsWorld(files));
    ScreenPropsSeen seen;
    KorvoInProcessRun run;
    run.frame = ScreenPropsFrame;
    run.beforeQuit = [](KorvoInProcessRun* r) { ReleaseScreenProps(static_cast<ScreenPropsSeen*>(r->user)); };
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {std::string("world=") + kScreenPropsWorld}, {files.Dir()})) << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_EQ(seen.stage, 2) << "the world ran " << seen.framesRunning << " frames";
    EXPECT_EQ(seen.copyNames[0], "QuestionBox01_" + std::to_string(seen.firstNumber));
    EXPECT_TRUE(seen.copiesMade[0]) << seen.copyNames[0];
    EXPECT_TRUE(seen.copiesMade[1]) << seen.copyNames[1];
    EXPECT_TRUE(seen.templateHidden);
    EXPECT_TRUE(seen.templateStillHidden);
    EXPECT_TRUE(seen.copyShown);
    // The 640 x 480 window's play area (640 / (16/9 as a float) is just below 360), and its centre where
    // the view projects the copy's place.
    EXPECT_EQ(seen.view[0], 0u);
    EXPECT_EQ(seen.view[1], 60u);
    EXPECT_EQ(seen.view[2], 640u);
    EXPECT_EQ(seen.view[3], 359u);
    EXPECT_NEAR(seen.centre[0], float(seen.view[0]) + float(seen.view[2]) / 2.0f, 0.5f);
    EXPECT_NEAR(seen.centre[1], float(seen.view[1]) + float(seen.view[3]) / 2.0f, 0.5f);
    ASSERT_TRUE(seen.look.read);
    EXPECT_TRUE(KorvoIsRed(seen.look.colours[0])) << std::hex << seen.look.colours[0];
    EXPECT_TRUE(seen.copiesGone[0]);
    EXPECT_TRUE(seen.copiesGone[1]);
}
