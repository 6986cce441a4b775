// The local lobby on fake users and pads: joining, the ready toggle, the all-ready rule with its
// minimum, starts by the focused and other users, back presses, unplugged pads and profile requests; the
// simple user list's names, ready marks and empty slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/controller/CController.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuPageLocalLobby.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/user/UserSlot.h"
#include "world/BehaviourKinds.h"
#include "framework/user/UserLockMonitor.h"
#include "kernel/qkNameHash.h"

using tarsktech::framework::menu::kPageIdParam;
using tarsktech::framework::menu::LOBBY_ALL_READY;
using tarsktech::framework::menu::LOBBY_INPUT_BLOCKED;
using tarsktech::framework::menu::LOBBY_START_ALLOWED;
using tarsktech::framework::menu::LOBBY_STARTING;
using tarsktech::framework::menu::MenuItem_StateItem;
using tarsktech::framework::menu::MenuPage_LocalLobby;
using tarsktech::framework::menu::MenuPage_LocalLobby_SimpleUserList;

namespace
{
// These are the button numbers the tests pass to the lobby's HandleInput.
constexpr int32_t kLobbyAccept = 0, kLobbyBack = 1, kLobbyJoin = 4;

// Three local users each hold their own pad, whose index matches the user's, and user 0 has the
// focus. Storage requests are logged as "user:word:flag", and join changes as the user's index.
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
                // A leave is stored as -1 - index, so user 0 leaving gives -1 and cannot be
                // mistaken for user 0 joining.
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
        // The page is released before the listener leaves the channels and before the base fixture
        // tears the world down.
        lobby->Release();
        StorageChannel->RemoveListener(posts);
        UserChannel->RemoveListener(posts);
        DestroyEventListener(posts);
        ItemWorld::TearDown();
    }
    // The tests read a result of 1 as taken by the lobby and 0 as passed on to the page's own
    // handling.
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
    // The first join press takes slot 0, posts a join for user 0 and asks storage for that user's
    // profile as "0:1:0".
    EXPECT_EQ(Press(0, kLobbyJoin), 1);
    EXPECT_EQ(lobby->SlotOf(&players[0]), 0);
    EXPECT_EQ(joins, std::vector<int32_t>{0});
    EXPECT_EQ(profiles, std::vector<std::string>{"0:1:0"});
    const int32_t expected[] = {1, 0, 1};
    // Each further join press flips ready: 1, then 0, then 1. Update is called each time because
    // the all-ready flag is only worked out there.
    for (int32_t ready : expected)
    {
        Press(0, kLobbyJoin);
        EXPECT_EQ(lobby->slots[0].ready, ready);
        lobby->Update();
        EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0) << "one player is below the minimum of two";
    }
    // Player 1's first press only joins, and that player is not yet ready. The second press makes
    // both players ready, and the next Update sets both the all-ready and the start-allowed flags.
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
    // A back press from a user who is not focused frees that user's slot. It posts a profile
    // request, "1:1:1", with flag 1 where the join had 0, and the remaining player alone is no
    // longer all ready.
    EXPECT_EQ(Press(1, kLobbyBack), 1);
    EXPECT_EQ(lobby->SlotOf(&players[1]), -1);
    EXPECT_EQ(profiles, std::vector<std::string>{"1:1:1"});
    lobby->Update();
    EXPECT_EQ(lobby->lobbyFlags & LOBBY_ALL_READY, 0);
    // The focused user's accept locks the page until a message is declined.
    Press(1, kLobbyJoin);
    Press(1, kLobbyJoin);
    lobby->Update();
    // Once the focused user accepts, the lobby is starting. Player 1's join press is then
    // swallowed, and that slot's ready stays 1.
    EXPECT_EQ(Press(0, kLobbyAccept), 1);
    EXPECT_NE(lobby->lobbyFlags & LOBBY_STARTING, 0);
    EXPECT_EQ(Press(1, kLobbyJoin), 1);
    EXPECT_EQ(lobby->slots[1].ready, 1) << "input is blocked while starting";
    SystemMessageAnswered answered;
    answered.answer = 1;
    // Posting an answer of 1 to the dialog channel clears both the starting and the input-blocked
    // flags straight away.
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
    // Each player's pad index looks up its entry here. Pad 1 reads 0, so slot 1 loses its ready
    // and slot 0 keeps its own. The next Update then drops the all-ready flag.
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
    // With only two slots, player 2's join is still taken (1) but gets no slot, and no join event
    // is posted for that player.
    lobby->slotCount = 2;
    Press(0, kLobbyJoin);
    Press(1, kLobbyJoin);
    EXPECT_EQ(Press(2, kLobbyJoin), 1);
    EXPECT_EQ(lobby->SlotOf(&players[2]), -1);
    EXPECT_EQ(joins, (std::vector<int32_t>{0, 1}));
}
} // namespace

namespace
{
// An overlay whose texts and fades the recording queue operations note; its fade ends when the test says.
struct LvOverlay : public CFBehaviour
{
    // The overlay is made with the overlay behaviour kind, and it starts fully shown at alpha 127.
    LvOverlay() : CFBehaviour(nullptr, BK_OVERLAY) {}
    std::string text;
    void* texture = nullptr;
    uint8_t alpha = 127;
    bool animating = false;
};

LvOverlay& Lv(CFBehaviour* b)
{
    return *static_cast<LvOverlay*>(b);
}

// The queue's overlay operations are written against LvOverlay fields. Key 2 counts as a string
// overlay. A fade stores its alpha and stays busy only when given a time above zero, until a test
// clears animating. The fourth operation always answers false. A picture takes its handle, or else
// the resource.
const DeferredOverlayOps kLvOps = {
    [](CFBehaviour*, uint32_t key) { return key == 2; }, // string overlays
    [](CFBehaviour* o, uint8_t alpha, float time, int32_t)
    {
        Lv(o).animating = time > 0.0f;
        Lv(o).alpha = alpha;
    },
    [](CFBehaviour* o) { return Lv(o).animating; },
    [](CFBehaviour*, const void*, uint32_t) { return false; },
    [](CFBehaviour* o, const void* table, uint32_t id, const char* name) {
        // A given name wins. Otherwise "table text" is used only when both a table and an id are
        // given, and an empty string in any other case. A slot with no name and no loaded table
        // therefore reads "" here.
        Lv(o).text = name ? name : table && id ? "table text" : "";
    },
    [](CFBehaviour* o, void* handle, void* resource) { Lv(o).texture = handle ? handle : resource; },
};

// The simple user list with two slot items, each with a name text and a picture below it, and two ready
// marks.
class LocalLobbyViews : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        // The recording operations are installed before the page exists, so every overlay change
        // the queue makes lands in LvOverlay fields.
        SetDeferredOverlayOps(&kLvOps);
        // A pool of 64 alters is made only if none exists, and ownAlterPool marks that TearDown
        // should shut down only a pool it made itself.
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownAlterPool = true;
        }
        for (int32_t i = 0; i < 2; ++i)
        {
            players[i].isRemote = 0;
            players[i].index = i;
            players[i].slot = &userSlots[i];
            pads[i].pad = i;
            players[i].controllerA = &pads[i];
        }
        std::u16string name = u"Ada";
        std::copy(name.begin(), name.end(), userSlots[0].names.primary);
        name = u"Brook";
        std::copy(name.begin(), name.end(), userSlots[1].names.primary);
        players[0].flags |= USER_FOCUSED;
        auto* page = new MenuPage_LocalLobby_SimpleUserList(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, "Lobby",
                                 qkNameHash("Framework_MenuPage_LocalLobby_SimpleUserList"), page);
        owned.push_back(page);
        CFWorldNode* slotsNode = AddNode(sector, n, "Slots", 0);
        CFWorldNode* marksNode = AddNode(sector, n, "Marks", 0);
        for (int32_t i = 0; i < 2; ++i)
        {
            auto* item = new MenuItem_StateItem(nullptr);
            owned.push_back(item);
            CFWorldNode* slot = AddNode(sector, slotsNode, ("Slot" + std::to_string(i)).c_str(),
                                        qkNameHash("Framework_MenuItem_StateItem"), item);
            // Each slot item is initialised before the page binds, so each item is ready by the
            // time the page reads its data.
            item->Initialise(nullptr, &record, MenuChannel, 8);
            AddNode(sector, slot, ("Name" + std::to_string(i)).c_str(),
                    qkNameHash("Framework_OnlineLobby_GamerName_String"), &names[i]);
            AddNode(sector, slot, ("Picture" + std::to_string(i)).c_str(),
                    qkNameHash("Framework_OnlineLobby_GamerPic_Icon"), &pictures[i]);
            marks[i] = new tarsktech::overlay::BehaviourTextureOverlay(nullptr);
            owned.push_back(marks[i]);
            AddNode(sector, marksNode, ("Mark" + std::to_string(i)).c_str(), 0, marks[i]);
        }
        Set<int32_t>(n->EntityClass(), kPageIdParam, 31);
        SetNode(n->EntityClass(), 0xFD824A1Eu, slotsNode);
        SetNode(n->EntityClass(), 0xE5C61254u, marksNode);
        // BindData runs after the whole tree is built, so it can find each slot's name, picture
        // and ready mark. The first test checks that it did.
        page->BindData();
        lobby = page;
        lobby->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
    }
    // The page is released first and the overlay operations are cleared before the base teardown.
    // The alter pool goes last, and only when this fixture made it.
    void TearDown() override
    {
        lobby->Release();
        SetDeferredOverlayOps(nullptr);
        ItemWorld::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }
    // Every running fade ends, and the queue swaps what waited for it and fades it back in.
    void FadesEnd()
    {
        // Two passes are needed. The first Update ends the running fades and lets the queue swap
        // in what waited. That starts a fade back in, and the second pass ends it.
        for (int step = 0; step < 2; ++step)
        {
            for (LvOverlay* o : {&names[0], &names[1], &pictures[0], &pictures[1]})
                o->animating = false;
            lobby->Update();
        }
    }
    float MarkAlpha(int32_t i) const
    {
        // The target of the mark's alpha alter is read instead of its current value, so no clock
        // steps are needed. A value of 0 means hidden and 1 means fully shown.
        return AlterValueTarget(&marks[i]->values[tarsktech::overlay::OVERLAY_ALPHA]);
    }

    CUserLocal players[2];
    CController pads[2];
    UserSlot userSlots[2] = {UserSlot(0, 0), UserSlot(0, 1)};
    LvOverlay names[2], pictures[2];
    tarsktech::overlay::BehaviourTextureOverlay* marks[2] = {};
    MenuPage_LocalLobby_SimpleUserList* lobby = nullptr;
    bool ownAlterPool = false;
};
} // namespace

// The views: empty slots at first; a joining player's name (and the focused player's ready mark); the
// ready state on the slot item; the empty text again once the player leaves.
TEST_F(LocalLobbyViews, SlotsShowNamesReadyMarksAndTheEmptyText)
{
    // BindData matched each slot's views to the children built in SetUp, in slot order.
    ASSERT_EQ(lobby->views[0].name, &names[0]);
    ASSERT_EQ(lobby->views[1].readyMark, marks[1]);
    FadesEnd();
    EXPECT_EQ(names[0].text, ""); // the empty text's table is not loaded here: cleared, kept hidden
    EXPECT_FLOAT_EQ(MarkAlpha(0), 0.0f);
    // Both players join, so their names replace the empty text. Only the focused player 0 has a
    // ready mark shown.
    lobby->HandleInput(&players[0], kLobbyJoin, 1.0f);
    lobby->HandleInput(&players[1], kLobbyJoin, 1.0f);
    FadesEnd();
    EXPECT_EQ(names[0].text, "Ada");
    EXPECT_EQ(names[1].text, "Brook");
    EXPECT_EQ(names[0].alpha, 127);
    EXPECT_FLOAT_EQ(MarkAlpha(0), 1.0f); // the focused player's, fully shown
    EXPECT_FLOAT_EQ(MarkAlpha(1), 0.0f);
    // Player 1's second join press sets the slot item's state to 1, meaning ready. The back press
    // that follows empties the slot, and the item's state returns to 0. Once the fades end, that
    // slot's name is blank again while player 0's stays.
    lobby->HandleInput(&players[1], kLobbyJoin, 1.0f); // ready
    EXPECT_EQ(lobby->slotItems[1]->GetState(), 1);
    lobby->HandleInput(&players[1], kLobbyBack, 1.0f); // leaves
    EXPECT_EQ(lobby->slotItems[1]->GetState(), 0);
    FadesEnd();
    EXPECT_EQ(names[1].text, "");
    EXPECT_EQ(names[0].text, "Ada");
}
