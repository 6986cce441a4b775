// The local lobby on fake users and pads: joining, the ready toggle, the all-ready rule with its
// minimum, starts by the focused and other users, back presses, unplugged pads and profile requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "framework/controller/CController.h"
#include "framework/menu/MenuPageLocalLobby.h"
#include "framework/user/UserLockMonitor.h"
#include "kernel/qkNameHash.h"

using tarsktech::framework::menu::kPageIdParam;
using tarsktech::framework::menu::LOBBY_ALL_READY;
using tarsktech::framework::menu::LOBBY_INPUT_BLOCKED;
using tarsktech::framework::menu::LOBBY_START_ALLOWED;
using tarsktech::framework::menu::LOBBY_STARTING;
using tarsktech::framework::menu::MenuPage_LocalLobby;
using tarsktech::framework::menu::MenuPage_LocalLobby_SimpleUserList;

namespace
{
constexpr int32_t kLobbyAccept = 0, kLobbyBack = 1, kLobbyJoin = 4;

class LocalLobby : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        for (int32_t i = 0; i < 3; ++i)
        {
            players[i].isRemote = 0;
            players[i].index = i;
            pads[i].pad = i;
            players[i].controllerA = &pads[i];
        }
        players[0].flags |= USER_FOCUSED;
        posts = CreateEventListener(0, 6);
        posts->Subscribe<MenuStorageRequestEvent>(
            [](const FrameworkEvent* e, void* self)
            {
                const auto* r = static_cast<const MenuStorageRequestEvent*>(e);
                static_cast<LocalLobby*>(self)->profiles.push_back(std::to_string(r->user->index) + ":" +
                                                                   std::to_string(r->word) + ":" +
                                                                   std::to_string(r->flag));
            },
            this);
        posts->Subscribe<UserJoinedChanged>(
            [](const FrameworkEvent* e, void* self)
            {
                const auto* r = static_cast<const UserJoinedChanged*>(e);
                static_cast<LocalLobby*>(self)->joins.push_back(r->joined ? r->user->index
                                                                          : -1 - r->user->index);
            },
            this);
        StorageChannel->AddListener(posts, 0);
        UserChannel->AddListener(posts, 0);
        auto* page = new MenuPage_LocalLobby_SimpleUserList(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, "Lobby",
                                 qkNameHash("Framework_MenuPage_LocalLobby_SimpleUserList"), page);
        Set<int32_t>(n->EntityClass(), kPageIdParam, 30);
        Set<uint8_t>(n->EntityClass(), 0xC6564C07u, 2);
        page->BindData();
        owned.push_back(page);
        lobby = page;
        lobby->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
    }
    void TearDown() override
    {
        lobby->Release();
        StorageChannel->RemoveListener(posts);
        UserChannel->RemoveListener(posts);
        DestroyEventListener(posts);
        ItemWorld::TearDown();
    }
    int32_t Press(int32_t player, int32_t button)
    {
        return lobby->HandleInput(&players[player], button, 1.0f);
    }

    CUserLocal players[3];
    CController pads[3];
    MenuPage_LocalLobby* lobby = nullptr;
    EventListener* posts = nullptr;
    std::vector<std::string> profiles;
    std::vector<int32_t> joins;
};

TEST_F(LocalLobby, JoinTogglesReadyAndASingleReadyPlayerNeverReachesAllReady)
{
    EXPECT_EQ(Press(0, kLobbyJoin), 1);
    EXPECT_EQ(lobby->SlotOf(&players[0]), 0);
    EXPECT_EQ(joins, std::vector<int32_t>{0});
    EXPECT_EQ(profiles, std::vector<std::string>{"0:1:0"});
    const int32_t expected[] = {1, 0, 1};
    for (int32_t ready : expected)
    {
        Press(0, kLobbyJoin);
        EXPECT_EQ(lobby->slots[0].ready, ready);
        lobby->Update();
        EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0) << "one player is below the minimum of two";
    }
    Press(1, kLobbyJoin);
    lobby->Update();
    EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
    Press(1, kLobbyJoin);
    lobby->Update();
    EXPECT_NE(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
    EXPECT_NE(lobby->lobbyFlags & LOBBY_START_ALLOWED, 0);
}

TEST_F(LocalLobby, StartsByTheFocusedAndOtherUsersAndBackPresses)
{
    for (int32_t p : {0, 1})
    {
        Press(p, kLobbyJoin);
        Press(p, kLobbyJoin);
    }
    lobby->Update();
    ASSERT_NE(lobby->lobbyFlags & LOBBY_START_ALLOWED, 0);
    // The other user's accept starts nothing of its own and does not lock the page.
    EXPECT_EQ(Press(1, kLobbyAccept), 1);
    EXPECT_EQ(lobby->lobbyFlags & (LOBBY_STARTING | LOBBY_INPUT_BLOCKED), 0);
    // The focused user's back is the page's own; another user's back leaves the slot.
    EXPECT_EQ(Press(0, kLobbyBack), 0);
    EXPECT_EQ(lobby->SlotOf(&players[0]), 0);
    profiles.clear();
    EXPECT_EQ(Press(1, kLobbyBack), 1);
    EXPECT_EQ(lobby->SlotOf(&players[1]), -1);
    EXPECT_EQ(profiles, std::vector<std::string>{"1:1:1"});
    lobby->Update();
    EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
    // The focused user's accept locks the page until a message is declined.
    Press(1, kLobbyJoin);
    Press(1, kLobbyJoin);
    lobby->Update();
    EXPECT_EQ(Press(0, kLobbyAccept), 1);
    EXPECT_NE(lobby->lobbyFlags & LOBBY_STARTING, 0);
    EXPECT_EQ(Press(1, kLobbyJoin), 1);
    EXPECT_EQ(lobby->slots[1].ready, 1) << "input is blocked while starting";
    SystemMessageAnswered answered;
    answered.answer = 1;
    DialogChannel->Post(&answered, 1);
    EXPECT_EQ(lobby->lobbyFlags & (LOBBY_STARTING | LOBBY_INPUT_BLOCKED), 0);
}

TEST_F(LocalLobby, UnpluggingAReadyPlayersPadClearsReady)
{
    for (int32_t p : {0, 1})
    {
        Press(p, kLobbyJoin);
        Press(p, kLobbyJoin);
    }
    lobby->Update();
    ASSERT_NE(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
    const int32_t states[4] = {1, 0, 1, 1};
    PadStatesChanged changed;
    changed.padStates = states;
    ControllerChannel->Post(&changed, 1);
    EXPECT_EQ(lobby->slots[0].ready, 1);
    EXPECT_EQ(lobby->slots[1].ready, 0);
    lobby->Update();
    EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
}

TEST_F(LocalLobby, FullSlotsTakeNoMoreJoins)
{
    lobby->slotCount = 2;
    Press(0, kLobbyJoin);
    Press(1, kLobbyJoin);
    EXPECT_EQ(Press(2, kLobbyJoin), 1);
    EXPECT_EQ(lobby->SlotOf(&players[2]), -1);
    EXPECT_EQ(joins, (std::vector<int32_t>{0, 1}));
}
} // namespace
