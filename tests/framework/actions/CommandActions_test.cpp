// The framework's request actions against a recording listener on each channel: what each posts, which
// need a local user, and that none posts before the channels exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionWorld.h"
#include "framework/controller/CController.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/user/CUser.h"
#include "framework/user/UserRecord.h"
#include "registry/stock/StockWorld.h"

using actiontest::ActionRun;

namespace
{
using Log = std::vector<std::string>;

// Joins the numbers with single spaces and no leading space: {33, 0, 0} gives "33 0 0", and an
// empty list gives "".
std::string Words(std::initializer_list<intptr_t> words)
{
    std::string out;
    for (intptr_t w : words)
        out += (out.empty() ? "" : " ") + std::to_string(w);
    return out;
}

class CommandActions : public ::testing::Test
{
  protected:
    // The channels exist before the listener is added to them. Every event type the actions post
    // is subscribed with this fixture as context. The record's acting user is the local user, but
    // CurrentUser is left unset so each test picks its own.
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        actiontest::InstallFakeStockWorld(&fake);
        recorder = CreateEventListener(0, 20);
        recorder->Subscribe<ShowDialog>(Record, this);
        recorder->Subscribe<DialogButtonSelected>(Record, this);
        recorder->Subscribe<StartTransition>(Record, this);
        recorder->Subscribe<StopTransition>(Record, this);
        recorder->Subscribe<ExitTransition>(Record, this);
        recorder->Subscribe<ExitToSystemRequest>(Record, this);
        recorder->Subscribe<ExitGameRequest>(Record, this);
        recorder->Subscribe<PauseMenuRequest>(Record, this);
        recorder->Subscribe<SaveGameDataRequest>(Record, this);
        recorder->Subscribe<ChangeStorageDeviceRequest>(Record, this);
        recorder->Subscribe<ControllerMapChanged>(Record, this);
        recorder->Subscribe<ControllerSetUpRequest>(Record, this);
        recorder->Subscribe<UserLockReset>(Record, this);
        recorder->Subscribe<EnrolmentStateRequest>(Record, this);
        recorder->Subscribe<EnrolmentRerollRequest>(Record, this);
        for (EventChannel* c : Channels())
            c->AddListener(recorder, 0);
        user.isRemote = 0;
        record.actingUser = &user;
    }
    // CurrentUser is cleared first, and the listener is taken off every channel before it is
    // destroyed, so no channel keeps it; only then are the world and channels torn down.
    void TearDown() override
    {
        CurrentUser = nullptr;
        for (EventChannel* c : Channels())
            c->RemoveListener(recorder);
        DestroyEventListener(recorder);
        ResetStockWorld();
        DestroyFrameworkEventChannels();
    }
    // The eight channels the listener joins and leaves; any channel left off this list would go
    // unrecorded.
    static std::vector<EventChannel*> Channels()
    {
        return {DialogChannel, TransitionChannel, FrontEndChannel, GameChannel,
                StorageChannel, ControllerChannel, UserChannel, EnrolmentChannel};
    }
    // Each event as its channel and words; pointers to the test's user as "user", none as 0.
    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* t = static_cast<CommandActions*>(self);
        const EventTypeId type = event->GetTypeId();
        // The fixture's own user prints as "user" and any other pointer as its integer, so a null
        // user reads "0".
        auto who = [t](CUser* u) { return u == &t->user ? std::string("user") : std::to_string(intptr_t(u)); };
        std::string line;
        if (type == ShowDialog::TypeId())
        {
            const auto* e = static_cast<const ShowDialog*>(event);
            line = "dialog " + who(e->user) + " " + Words({e->dialogId, e->callerValues[0], e->callerValues[1]});
        }
        else if (type == DialogButtonSelected::TypeId())
            line = "button " + Words({static_cast<const DialogButtonSelected*>(event)->button});
        else if (type == StartTransition::TypeId())
            line = "start transition " + Words({static_cast<const StartTransition*>(event)->transition});
        else if (type == StopTransition::TypeId())
            line = "stop transition";
        else if (type == ExitTransition::TypeId())
            line = "exit transition";
        else if (type == ExitToSystemRequest::TypeId())
        {
            const auto* e = static_cast<const ExitToSystemRequest*>(event);
            line = "exit to system " + Words({e->reason}) + " " + who(e->user) + " " + Words({e->flag});
        }
        else if (type == ExitGameRequest::TypeId())
            line = "exit game " + Words({static_cast<const ExitGameRequest*>(event)->value});
        else if (type == PauseMenuRequest::TypeId())
        {
            const auto* e = static_cast<const PauseMenuRequest*>(event);
            line = "pause " + Words({e->open}) + " " + who(e->user) + " " + Words({e->pageId, e->flags});
        }
        else if (type == SaveGameDataRequest::TypeId())
            line = "save " + who(static_cast<const SaveGameDataRequest*>(event)->user);
        else if (type == ChangeStorageDeviceRequest::TypeId())
            line = "device " + who(static_cast<const ChangeStorageDeviceRequest*>(event)->user);
        else if (type == ControllerMapChanged::TypeId())
        {
            const auto* e = static_cast<const ControllerMapChanged*>(event);
            line = "map " + Words({e->pad, e->mapIndex});
        }
        else if (type == ControllerSetUpRequest::TypeId())
        {
            const auto* e = static_cast<const ControllerSetUpRequest*>(event);
            line = "set-up " + who(e->user) + " " + Words({e->checkOption});
        }
        else if (type == UserLockReset::TypeId())
            line = "lock reset";
        else if (type == EnrolmentStateRequest::TypeId())
        {
            const auto* e = static_cast<const EnrolmentStateRequest*>(event);
            line = "enrolment " + Words({e->state, e->flag});
        }
        else if (type == EnrolmentRerollRequest::TypeId())
            line = "reroll " + Words({static_cast<const EnrolmentRerollRequest*>(event)->player});
        // Every delivered event adds exactly one line, so the log size equals the number of posts.
        t->posted.push_back(line);
    }
    // Swapping hands back what was recorded and leaves the log empty for the next action.
    Log Take()
    {
        Log out;
        out.swap(posted);
        return out;
    }

    actiontest::FakeStockWorld fake;
    EventListener* recorder = nullptr;
    CUserLocal user;
    UserRecord record;
    Log posted;
};
} // namespace

// Each request with the current user local: the event on its channel with the action's words.
TEST_F(CommandActions, EachRequestPostsItsEvent)
{
    // The current user's acting user is the local CUserLocal, so the actions that need a local
    // user go ahead.
    CurrentUser = &record;
    // Pad 2 on the user's second controller is what the map action reports: MapIndex 3 gives "map
    // 2 3".
    CController second;
    second.pad = 2;
    user.controllerB = &second;
    struct Case
    {
        const char* action;
        void (*set)(ActionRun&);
        Log expected;
    };
    // Button actions post zero-based numbers (Button1 gives 0, Button4 gives 3). ExitToSystem
    // posts reason 1 and flag 0 unless its parameters are set. ResumeGame's pause event names no
    // user even though one is current.
    const Case cases[] = {
        {"faFramework_ShowDialog", [](ActionRun& r) { r.Set<uint32_t>("Dialog", 33); }, {"dialog user 33 0 0"}},
        {"faFramework_Dialog_Button1_Selected", nullptr, {"button 0"}},
        {"faFramework_Dialog_Button4_Selected", nullptr, {"button 3"}},
        {"faFramework_StartTransition", [](ActionRun& r) { r.Set<uint32_t>("Transition", 7); },
         {"start transition 7"}},
        {"faFramework_StopTransition", nullptr, {"stop transition"}},
        {"faFramework_ExitTransition", nullptr, {"exit transition"}},
        {"faFramework_Menu_ExitToSystem", nullptr, {"exit to system 1 user 0"}},
        {"faFramework_Menu_ExitToSystem",
         [](ActionRun& r) { r.Set<uint32_t>("ExitReason", 4).Set<uint8_t>("ExitFlag", 1); },
         {"exit to system 4 user 1"}},
        {"faFramework_Menu_ExitGame", nullptr, {"exit game 1"}},
        {"faFramework_Menu_ResumeGame", nullptr, {"pause 0 0 19 0"}},
        {"faFramework_SaveGameData", nullptr, {"save user"}},
        {"faFramework_ChangeStorageDevice", nullptr, {"device user"}},
        {"faFramework_SetControllerMap", [](ActionRun& r) { r.Set<uint8_t>("MapIndex", 3); }, {"map 2 3"}},
        {"faFramework_ResetUserLockMonitor", nullptr, {"lock reset"}},
        {"faFramework_Enrolment_ChangeState",
         [](ActionRun& r) { r.Set<uint32_t>("EnrolmentState", 5).Set<uint8_t>("EnrolmentFlag", 1); },
         {"enrolment 5 1"}},
        {"faFramework_Enrolment_RerollPlayer", [](ActionRun& r) { r.Set<uint8_t>("Player", 8); }, {"reroll 8"}},
    };
    // Each case makes a fresh ActionRun, so its entry is destroyed at the end of the iteration;
    // every handler is expected to return 0.
    for (const Case& c : cases)
    {
        ActionRun run(c.action, &fake);
        if (c.set)
            c.set(run);
        EXPECT_EQ(run.Run(), 0) << c.action;
        EXPECT_EQ(Take(), c.expected) << c.action;
    }
    // Clears the pointer to the local controller before it goes out of scope at the end of the
    // test.
    user.controllerB = nullptr;
}

// Without a local user the actions that need one post nothing; the others do not ask.
TEST_F(CommandActions, UserActionsWaitForALocalUser)
{
    const char* needing[] = {"faFramework_ShowDialog", "faFramework_Menu_ExitToSystem", "faFramework_SaveGameData",
                             "faFramework_ChangeStorageDevice", "faFramework_SetControllerMap"};
    // On pass 0 and pass 1 none of the five posts. On pass 2 four post one event each, but the map
    // action still posts nothing, because controllerB is null in this test.
    for (int pass = 0; pass < 3; ++pass)
    {
        // No current user, a remote one, then a local one without a second controller (the map only).
        CurrentUser = pass == 0 ? nullptr : &record;
        user.isRemote = pass == 1 ? 1 : 0;
        for (const char* name : needing)
        {
            ActionRun run(name, &fake);
            run.Run();
            const Log got = Take();
            const bool posts = pass == 2 && std::string(name) != "faFramework_SetControllerMap";
            EXPECT_EQ(got.size(), posts ? 1u : 0u) << name << " pass " << pass;
        }
    }
    // The button action is made while a user is current but run with none, and it still posts
    // "button 1", so it never asks for a user.
    ActionRun button("faFramework_Dialog_Button2_Selected", &fake);
    CurrentUser = nullptr;
    button.Run();
    EXPECT_EQ(Take(), (Log{"button 1"}));
}

// The controller set-up names the local user at its position, or none out of range.
TEST_F(CommandActions, ControllerSetUpNamesTheUserAtItsPositionOrNone)
{
    // Out of range (-1, 7) and in range (0) all give the same line: user 0, with CheckOption 1.
    for (int8_t position : {int8_t(-1), int8_t(0), int8_t(7)})
    {
        ActionRun run("faFramework_ValidateControllerSetUp", &fake);
        run.Set<int8_t>("Controller", position).Set<uint8_t>("CheckOption", 1);
        run.Run();
        // No user manager here: no position names a user.
        EXPECT_EQ(Take(), (Log{"set-up 0 1"})) << int(position);
    }
}

// Data run before the Global channels exist posts nothing and does not fault.
TEST_F(CommandActions, NoChannelsNoPosts)
{
    // The listener leaves the channels before they are destroyed, and each action then runs with
    // no channel to post to, still returning 0.
    for (EventChannel* c : Channels())
        c->RemoveListener(recorder);
    DestroyFrameworkEventChannels();
    CurrentUser = &record;
    for (const char* name : {"faFramework_ShowDialog", "faFramework_Dialog_Button1_Selected",
                             "faFramework_StartTransition", "faFramework_Menu_ExitToSystem",
                             "faFramework_Menu_ResumeGame", "faFramework_SaveGameData",
                             "faFramework_ValidateControllerSetUp", "faFramework_Enrolment_RerollPlayer"})
    {
        ActionRun run(name, &fake);
        EXPECT_EQ(run.Run(), 0) << name;
    }
    EXPECT_TRUE(Take().empty());
    // The channels are rebuilt and the listener rejoins them, so TearDown's removal and
    // destruction have channels to act on.
    CreateFrameworkEventChannels();
    for (EventChannel* c : Channels())
        c->AddListener(recorder, 0);
}
