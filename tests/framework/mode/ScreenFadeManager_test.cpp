// The screen fade manager over a main sector: the render properties' fade runs on a fade request and
// ScreenFadeDone follows once it has finished (on the next update without a fade); the state reporter
// gets the build lines and the running time.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include "app/managers/DisplayManager.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/ScreenFadeManager.h"
#include "framework/overlays/CStateReporter.h"
#include "framework/overlays/StateReportList.h"
#include "framework/utils/CScreenFade.h"
#include "world/Sector.h"

using tarsktech::framework::overlays::CStateReporter;
using tarsktech::framework::utils::CScreenFade_FullFade;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
class ScreenFadeManagement : public FrameworkOverlayFixture
{
  protected:
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The test changes FrameDeltaTime, so its value is saved here and restored in TearDown.
        savedDelta = FrameDeltaTime;
        sector = new Sector("main", nullptr, nullptr);
        // The listener counts each ScreenFadeDone into doneCount through the self pointer. It sits
        // on the same channel that Request posts to.
        done = CreateEventListener(kPoolFadesDialogsOverlays, 2);
        done->Subscribe<ScreenFadeDone>([](const FrameworkEvent*, void* self) { ++*static_cast<int*>(self); },
                                        &doneCount);
        StateReportChannel->AddListener(done, 0);
    }
    void TearDown() override
    {
        // The manager is deleted before the listener leaves the channel, and the sector only after
        // the overlay fixture is torn down.
        DeleteFrameworkObject(manager);
        StateReportChannel->RemoveListener(done);
        DestroyEventListener(done);
        FrameDeltaTime = savedDelta;
        FrameworkOverlayFixture::TearDown();
        delete sector;
    }
    // Links a data node of the given type into the sector, where Initialise can find it.
    CFWorldNode* SectorNode(const char* type)
    {
        CFWorldNode* n = Node(nullptr);
        GiveData(n, MakeData(type));
        n->LinkAsSibling(sector, nullptr);
        return n;
    }
    void Request(int32_t direction, float seconds)
    {
        ScreenFadeRequest r;
        r.direction = direction;
        r.fadeTime = seconds;
        StateReportChannel->Post(&r, 1);
    }
    // Must run after the sector nodes are linked, because Initialise reads the sector for its
    // fade, overlay fade and reporter.
    void Start()
    {
        manager = NewFrameworkObject<ScreenFadeManager>(kPoolFadesDialogsOverlays, nullptr);
        ASSERT_NE(manager, nullptr);
        manager->Initialise(sector, FrameworkSectors{{}, 0});
    }

    float savedDelta = 0.0f;
    Sector* sector = nullptr;
    ScreenFadeManager* manager = nullptr;
    EventListener* done = nullptr;
    int doneCount = 0;
};

TEST_F(ScreenFadeManagement, ARequestRunsTheFadeAndIsAnsweredWhenItEnds)
{
    CFWorldNode* fadeNode = Node(nullptr);
    auto* fade = Add<CScreenFade_FullFade>(fadeNode);
    auto* cover = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", fadeNode);
    fade->InitialiseStage(nullptr, 9);
    CFWorldNode* properties = SectorNode("Framework_ScreenRender_Properties");
    // The properties name the main fade's node under this key; the other key, used in the next
    // test, makes it the overlay fade instead.
    SetNode(properties->EntityClass(), 0xEABF103Eu, fadeNode);
    Start();
    ASSERT_EQ(manager->fade, fade);
    Request(1, 0.5f);
    EXPECT_TRUE(fade->IsRunning());
    EXPECT_EQ(fade->direction, 1);
    FrameDeltaTime = 0.25f;
    // While the fade runs, no update answers the request. The first update after it ends posts one
    // ScreenFadeDone, and later updates post nothing more.
    for (int frame = 0; frame < 2; ++frame)
    {
        manager->Update();
        EXPECT_EQ(doneCount, 0) << frame;
        fade->Update();
    }
    EXPECT_EQ(Alpha(cover), 127);
    manager->Update();
    EXPECT_EQ(doneCount, 1);
    manager->Update();
    EXPECT_EQ(doneCount, 1);
    // Back out from where it is, at the request's speed.
    Request(0, 1.0f);
    fade->Update();
    EXPECT_EQ(Alpha(cover), 95);
}

TEST_F(ScreenFadeManagement, ThePlatformOverlayCoversAndUncoversWithTheSecondFade)
{
    CFWorldNode* fadeNode = Node(nullptr);
    auto* fade = Add<CScreenFade_FullFade>(fadeNode);
    CFWorldNode* properties = SectorNode("Framework_ScreenRender_Properties");
    SetNode(properties->EntityClass(), 0x9054C742u, fadeNode);
    Start();
    EXPECT_EQ(manager->fade, nullptr);
    ASSERT_EQ(manager->overlayFade, fade);
    // allowed 0 starts a covering fade (direction 1) from level 0, and allowed 1 starts an
    // uncovering fade from level 1, at speed 2.0 in both cases.
    for (int32_t allowed : {0, 1})
    {
        SystemMessagesAllowed e;
        e.allowed = allowed;
        EnrolmentChannel->Post(&e, 1);
        EXPECT_TRUE(fade->IsRunning());
        EXPECT_EQ(fade->direction, 1 - allowed);
        EXPECT_EQ(fade->level, allowed ? 1.0f : 0.0f); // from the start point, over the data's duration
        EXPECT_EQ(fade->speed, 2.0f);
    }
}

TEST_F(ScreenFadeManagement, WithoutAFadeTheRequestIsAnsweredOnTheNextUpdate)
{
    Start();
    EXPECT_EQ(manager->fade, nullptr);
    Request(1, 0.5f);
    // With no fade, the request is not answered when posted, only on the next update.
    EXPECT_EQ(doneCount, 0);
    manager->Update();
    EXPECT_EQ(doneCount, 1);
}

TEST_F(ScreenFadeManagement, TheStateReporterGetsTheBuildLinesAndTheRunningTime)
{
    CFWorldNode* setNode = nullptr;
    MakeSet(&setNode);
    auto* line = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", setNode);
    CFWorldNode* reporterNode = SectorNode("Framework_StateReporter");
    SetNode(reporterNode->EntityClass(), 0xB33A264Fu, line->node);
    auto* reporter = Add<CStateReporter>(reporterNode);
    reporter->InitialiseStage(nullptr, 9);
    Start();
    ASSERT_EQ(manager->reporter, reporter);
    // The reporter holds six lines before the manager's first update writes the running time into
    // its line.
    ASSERT_EQ(reporter->reportList->Count(), 6u);
    manager->Update();
    EXPECT_EQ(std::u16string(reporter->reportList->Line(manager->buildLines.runningTimeLine)->text),
              u"Running Time 0:00.00");
    // The test detaches and frees each line overlay from its node, then empties the list before
    // teardown.
    for (CFBehaviour* b : reporter->lineOverlays)
        if (b)
        {
            CFWorldNode* n = b->node;
            n->Behaviours().RemoveBehaviour(b);
            delete b;
            n->Release();
        }
    reporter->lineOverlays.Clear();
}
} // namespace
