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
#include "game/play/CurrentWorlds.h"
#include "game/play/GameScreen.h"
#include "game/play/ModelProp.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"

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
} // namespace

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
