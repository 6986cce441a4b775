// The online lobby over a table-driven published session: member slots with malformed indices, ready
// and start rules, removal on the host, and unplugged pads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "framework/controller/CController.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPageOnlineLobby.h"
#include "framework/utils/FrameworkSettings.h"
#include "online/qOnlineServices.h"

using namespace tarsktech::framework::menu;

namespace
{
constexpr uint32_t kLobbyType = 0xC2220F2Du; // "Framework_MenuPage_OnlineLobby"

// Each of the four hooks only appends a line to calls, so the tests can check which hooks fired
// and in what order; OnAllReadyChanged also passes on to the base page.
class RecordingLobby : public MenuPage_OnlineLobby
{
  public:
    using MenuPage_OnlineLobby::MenuPage_OnlineLobby;
    void OnHostStart() override { calls.push_back("host start"); }
    void OnGuestStart() override { calls.push_back("guest start"); }
    void OnPadLost(CUser* user) override { calls.push_back("pad lost " + std::to_string(user->memberIndex)); }
    void OnAllReadyChanged(int32_t all) override
    {
        calls.push_back("all ready " + std::to_string(all));
        // The base handler still runs after the call is recorded, so the page's own reaction to
        // the ready change stays in place while it is observed.
        MenuPage_OnlineLobby::OnAllReadyChanged(all);
    }
    std::vector<std::string> calls;
};

// Publishes a session in state 4 with four member slots, then builds the recording page on a world
// node as page 15 and binds and initialises it.
class LobbyWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        ApplyProjectSettings(ProjectSettingsData{}); // four online players
        qOnlineServiceClear(&session);
        session.state = 4;
        session.memberCount = 4;
        qOnlineServiceUse(&session);
        lobby = std::make_unique<RecordingLobby>(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, "lobby", kLobbyType, lobby.get());
        Set<int32_t>(n->EntityClass(), kPageIdParam, 15);
        lobby->BindData();
        lobby->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        // A single listener gathers messages and removal requests from both the dialog and the
        // online channel into posted.
        recorder = CreateEventListener(0, 4);
        recorder->Subscribe<ShowSystemMessage>(Record, this);
        recorder->Subscribe<LobbyRemoveMember>(Record, this);
        DialogChannel->AddListener(recorder, 0);
        OnlineChannel->AddListener(recorder, 0);
        // Member 0 gets a cleared peer flag and members 1 to 3 a set one.
        for (int i = 0; i < 4; ++i)
        {
            users[i].memberIndex = i;
            session.members[i].peer = uint8_t(i == 0 ? 0 : 1);
        }
    }
    // The listener comes off both channels before it is destroyed, and the page is released and
    // detached from its node before the unique_ptr frees it, so the world keeps no pointer to a
    // freed object.
    void TearDown() override
    {
        DialogChannel->RemoveListener(recorder);
        OnlineChannel->RemoveListener(recorder);
        DestroyEventListener(recorder);
        lobby->Release();
        lobby->node->RemoveBehaviour(lobby.get(), false, false);
        lobby.reset();
        qOnlineServiceUse(nullptr);
        ResetFrameworkSettings();
        ItemWorld::TearDown();
    }
    // Any event type other than the two subscribed ones is ignored, so posted holds only "message
    // N" and "remove N" entries.
    static void Record(const FrameworkEvent* e, void* self)
    {
        auto* w = static_cast<LobbyWorld*>(self);
        if (e->GetTypeId() == ShowSystemMessage::TypeId())
            w->posted.push_back("message " +
                                std::to_string(static_cast<const ShowSystemMessage*>(e)->messageId));
        else if (e->GetTypeId() == LobbyRemoveMember::TypeId())
            w->posted.push_back("remove " + std::to_string(static_cast<const LobbyRemoveMember*>(e)->member));
    }
    // The join is posted on the online channel rather than handed to OnLobbyUserChanged, so it
    // reaches the page through its own subscription.
    static void Join(CUser* u)
    {
        LobbyUserChanged changed;
        changed.user = u;
        changed.joined = 1;
        PostIfChannel(OnlineChannel, changed);
    }
    static void Kick(int32_t index)
    {
        LobbyKickRequest kick;
        kick.playerIndex = index;
        PostIfChannel(OnlineChannel, kick);
    }
    // Swapping hands back everything logged so far and leaves the log empty, so each check sees
    // only what happened since the previous Take.
    std::vector<std::string> Take(std::vector<std::string>& log)
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    OnlineServiceState session;
    std::unique_ptr<RecordingLobby> lobby;
    EventListener* recorder = nullptr;
    CUser users[4]; // remote members 0 to 3
    std::vector<std::string> posted;
};
} // namespace

// A member index from session data outside the slots is refused; the slot vector is never written.
TEST_F(LobbyWorld, MalformedMemberIndicesAreRefused)
{
    ASSERT_EQ(lobby->slots.size(), 4u);
    CUser bad;
    // These cover a negative index, the first index past the last slot, a byte's maximum and a
    // very large value.
    for (int32_t index : {-1, 4, 255, 1 << 30})
    {
        bad.memberIndex = index;
        lobby->OnLobbyUserChanged(&bad, 1);
        EXPECT_EQ(lobby->SlotOf(&bad), -1) << index;
    }
    lobby->OnLobbyUserChanged(&users[3], 1);
    EXPECT_EQ(lobby->SlotOf(&users[3]), 3);
    lobby->OnLobbyUserChanged(&users[3], 0);
    EXPECT_EQ(lobby->SlotOf(&users[3]), -1);
    // A leave for a member that holds no slot must change nothing and must not fail.
    lobby->OnLobbyUserChanged(&users[2], 0); // holds no slot: nothing
}

// With the minimum of two a lone ready host never may start; a second ready member allows it; the host's
// accept runs the host list, a guest's the guest list.
TEST_F(LobbyWorld, StartNeedsEveryoneReadyAndTheMinimum)
{
    session.isHost = 1;
    lobby->Enter(0);
    // Member 0 is ready but alone, so the minimum of two is not met: the start flag stays clear
    // and the accept input is not consumed.
    Join(&users[0]);
    session.members[0].ready = 1;
    lobby->UpdateLobby();
    EXPECT_EQ(lobby->lobbyFlags & ONLINE_LOBBY_START_ALLOWED, 0);
    EXPECT_EQ(lobby->HandleInput(&users[0], 0, 1.0f), 0);

    // A second member who is not yet ready still keeps start blocked.
    Join(&users[1]);
    lobby->UpdateLobby();
    EXPECT_EQ(lobby->lobbyFlags & ONLINE_LOBBY_START_ALLOWED, 0);
    session.members[1].ready = 1;
    lobby->UpdateLobby();
    EXPECT_NE(lobby->lobbyFlags & ONLINE_LOBBY_START_ALLOWED, 0);
    EXPECT_EQ(lobby->HandleInput(&users[0], 0, 1.0f), 1);
    // UpdateLobby records "all ready 1" first, then the accepted input records the host start.
    EXPECT_EQ(Take(lobby->calls), (std::vector<std::string>{"all ready 1", "host start"}));

    // The start flag set above survives re-entering as a guest, so the same accept now runs the
    // guest hook instead.
    session.isHost = 0;
    lobby->Enter(0);
    EXPECT_EQ(lobby->HandleInput(&users[1], 0, 1.0f), 1);
    EXPECT_EQ(Take(lobby->calls), (std::vector<std::string>{"guest start"}));

    session.members[1].ready = 0;
    lobby->UpdateLobby();
    EXPECT_EQ(lobby->lobbyFlags & ONLINE_LOBBY_START_ALLOWED, 0);
    // Only the drop from all ready to not all ready is reported.
    EXPECT_EQ(Take(lobby->calls), (std::vector<std::string>{"all ready 0"}));
}

// Removal: only on the host and only for a remote member; confirmed by the first answer.
TEST_F(LobbyWorld, RemovalAsksOnTheHostForRemoteMembersOnly)
{
    CUserLocal local;
    local.memberIndex = 2;
    Join(&users[1]);
    Join(&local);
    // Not host yet, so even a remote member's kick posts nothing.
    Kick(1); // a guest
    EXPECT_TRUE(Take(posted).empty());
    session.isHost = 1;
    lobby->Enter(0);
    // The local member, an empty slot and an index past the four slots are each refused without a
    // message.
    Kick(2); // local member
    Kick(3); // empty slot
    Kick(9); // no such slot
    EXPECT_TRUE(Take(posted).empty());
    Kick(1);
    EXPECT_EQ(Take(posted), (std::vector<std::string>{"message 13"}));
    SystemMessageAnswered answer;
    answer.answer = 0;
    // Answer 0 confirms the pending removal, which is posted for member 1.
    PostIfChannel(DialogChannel, answer);
    EXPECT_EQ(Take(posted), (std::vector<std::string>{"remove 1"}));
    // The first answer used up the pending request, so a second answer posts nothing.
    PostIfChannel(DialogChannel, answer); // nothing pending
    EXPECT_TRUE(Take(posted).empty());
}

TEST_F(LobbyWorld, UnpluggedLocalMembersLoseTheirReadyDisplay)
{
    CUserLocal local;
    local.memberIndex = 2;
    CController pad;
    pad.pad = 1;
    local.controllerA = &pad;
    Join(&local);
    Join(&users[1]);
    // The local member's pad is 1 and states[1] is 0, so only member 2 is reported as having lost
    // its pad; the remote member 1 has no pad to check.
    const int32_t states[4] = {1, 0, 1, 1};
    PadStatesChanged changed;
    changed.padStates = states;
    PostIfChannel(ControllerChannel, changed);
    EXPECT_EQ(Take(lobby->calls), (std::vector<std::string>{"pad lost 2"}));
    // pad, declared after local, is destroyed first, so local stops pointing at it before that
    // happens.
    local.controllerA = nullptr;
}
