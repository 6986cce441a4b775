// The camera-state component: the status from a user slot's camera, shown through the text queue, and
// nothing without a local user.
#include "MenuComponentWorld.h"

#include "framework/menu/MenuComponent_CameraState.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

// Stands in for a user's slot: camera presence, availability and the two feature answers come from
// the public fields below, and the constructor starts the slot signed in, so a fresh slot gives
// the all-on state.
class FakeCameraSlot : public UserSlot
{
  public:
    FakeCameraSlot() : UserSlot(0, 1) { signInState = 1; }
    bool IsCameraPresent() const override { return present; }
    int32_t IsAvailable() const override { return available ? 1 : 0; }
    // Only group 1 with index 0 or 1 reads the array; any other group or index answers 0, so a
    // stray index never reads past features.
    int32_t QueryFeature(int32_t group, int32_t index) const override
    {
        return group == 1 && index >= 0 && index < 2 ? features[index] : 0;
    }
    bool present = true;
    bool available = true;
    // In the table test 0 lets a feature through and 2 refuses it.
    int32_t features[2] = {0, 0};
};

class CameraState : public ComponentWorld
{
  protected:
    void SetUp() override
    {
        ComponentWorld::SetUp();
        if (HasFatalFailure())
            return;
        // The two overlays are bound to the component's node parameters before Ready() initialises
        // the page, so the component finds them when it is set up.
        component = Component<MenuComponent_CameraState>("Framework_MenuComponent_CameraState");
        status = PlacedOverlay(pageNode, nullptr, 0.0f, 0.0f);
        image = PlacedOverlay(pageNode, nullptr, 0.0f, 100.0f);
        SetNode(component->Data(), 0x366310E2u, status->node);
        SetNode(component->Data(), 0x611FAA4Cu, image->node);
        Ready();
        // The user gets the fake slot only now; TearDown clears it again before the base world
        // goes, so the user never points at this fixture's slot after the test.
        user.slot = &slot;
    }
    void TearDown() override
    {
        user.slot = nullptr;
        // Undoes the ApplyDefaultSettings calls of the table test, so later tests start from the
        // default settings.
        ResetFrameworkSettings();
        ComponentWorld::TearDown();
    }
    // Posts the page-entering event for the fixture's page on the menu channel; the component
    // takes its slot from the user given here, and only a local user gives it one.
    void Enter(CUser* who)
    {
        PageEnteringEvent e;
        e.page = page;
        e.user = who;
        MenuChannel->Post(&e, 0);
    }
    // Returns the id of the last queued text, or 0 while the queue is empty.
    uint32_t QueuedTextId()
    {
        return component->textQueue->texts.Empty()
                   ? 0
                   : component->textQueue->texts[component->textQueue->texts.Count() - 1].id;
    }

    MenuComponent_CameraState* component = nullptr;
    BehaviourOverlay* status = nullptr;
    BehaviourOverlay* image = nullptr;
    FakeCameraSlot slot;
};

TEST_F(CameraState, StatusFollowsTheCameraAndShowsItsText)
{
    struct Case
    {
        const char* what;
        bool defaults, present, first, signedIn, available;
        int32_t feature0, feature1;
        bool second;
        int32_t status;
        uint32_t text; // the default text id of that status
    };
    // Each row flips one input of the all-on state (defaults on, camera present, first option on,
    // signed in, available, both features 0, second option on), which gives status 1; signed out
    // and unavailable both give status 2.
    const Case cases[] = {
        {"defaults off", false, true, true, true, true, 0, 0, true, 7, 0x1314F369u},
        {"no camera", true, false, true, true, true, 0, 0, true, 5, 0x2CBAF429u},
        {"first option off", true, true, false, true, true, 0, 0, true, 6, 0x758C0237u},
        {"signed out", true, true, true, false, true, 0, 0, true, 2, 0xB9B4A12Du},
        {"unavailable", true, true, true, true, false, 0, 0, true, 2, 0xB9B4A12Du},
        {"feature 0 refused", true, true, true, true, true, 2, 0, true, 3, 0xA05B8524u},
        {"feature 1 refused", true, true, true, true, true, 0, 2, true, 4, 0x5C8A9AFFu},
        {"second option on", true, true, true, true, true, 0, 0, true, 1, 0x7738541Eu},
        {"second option off", true, true, true, true, true, 0, 0, false, 8, 0xCF55FB27u},
    };
    // Entered once; each case then rewrites every input, so no case depends on the one before.
    Enter(&user);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DefaultSettingsData settings;
        settings.cameraEnabled = c.defaults ? 1 : 0;
        ApplyDefaultSettings(settings);
        slot.present = c.present;
        slot.SetCameraFirstOption(c.first);
        slot.SetCameraSecondOption(c.second);
        slot.signInState = c.signedIn ? 1 : 0;
        slot.available = c.available;
        slot.features[0] = c.feature0;
        slot.features[1] = c.feature1;
        // Zeroed so the status checked comes from this Update and not from the previous case.
        component->status = 0;
        component->Update();
        EXPECT_EQ(component->status, c.status);
        EXPECT_EQ(QueuedTextId(), c.text);
        // Asserted because the last fade is indexed next; each status is shown with a fade time of
        // 0.4.
        ASSERT_FALSE(component->textQueue->fades.Empty());
        EXPECT_FLOAT_EQ(component->textQueue->fades[component->textQueue->fades.Count() - 1].time, 0.4f);
        // Emptied so the next case's QueuedTextId sees only its own text.
        component->textQueue->Clear();
    }
}

TEST_F(CameraState, NoLocalUserShowsNoStatus)
{
    // No user at all: nothing is shown and no text is queued.
    Enter(nullptr);
    component->Update();
    EXPECT_EQ(component->status, 0);
    EXPECT_TRUE(component->textQueue->texts.Empty());
    // A plain CUser is not local, so even with the slot set the component keeps no slot.
    CUser remote;
    remote.slot = &slot;
    Enter(&remote);
    component->Update();
    EXPECT_EQ(component->status, 0);
    EXPECT_EQ(component->slot, nullptr);
}

TEST_F(CameraState, FirstOptionOffFadesTheStatusSixTextIn)
{
    // Set before Enter, because the slot is taken when the page is entered.
    slot.SetCameraFirstOption(false);
    Enter(&user);
    EXPECT_EQ(component->slot, &slot);
    component->Update();
    EXPECT_EQ(component->status, 6);
    EXPECT_EQ(QueuedTextId(), 0x758C0237u);
    // Once the fade-out ends the text changes and fades back in.
    for (int i = 0; i < 20; ++i)
    {
        // Twenty frames of 0.05 s move the clock and frame step on by 1 s, well past the 0.4 s
        // fade, with an Update each frame.
        Step(0.05f);
        component->Update();
    }
    EXPECT_TRUE(component->textQueue->texts.Empty());
}

} // namespace
