// The online lobby's simple user list over a table-driven published session: slot views that wait for
// their fades, voice icons from the session's masks, ready items that reach the session only when a
// player changes them, member button mappings; and the page button-mapping operations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/controller/CController.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuPageButtonMapping.h"
#include "framework/menu/MenuPageOnlineLobbyList.h"
#include "framework/overlays/CPlayerOverlay.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"
#include "online/qOnlineServices.h"

using namespace tarsktech::framework::menu;
using tarsktech::framework::overlays::CPlayerOverlay;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
// Per button: shown flag, text, button number and keep flag of the page's on-screen buttons.
constexpr uint32_t kShown0 = 0x3775A1C8u, kShown1 = 0xFD162452u;
constexpr uint32_t kText0 = 0xF4032868u, kText1 = 0x2A0B6735u;
constexpr uint32_t kNumber0 = 0x45D2137Cu, kNumber1 = 0x6AAC7738u;
constexpr uint32_t kKeep0 = 0xCBE26E24u;
constexpr uint32_t kMappingParams[4] = {0x92166DC0u, 0x0B90A561u, 0x87FAFD35u, 0x85B9FD84u};
constexpr uint32_t kMappingLists[4] = {0x44A4C72Cu, 0xB2274F3Au, 0x7F82944Bu, 0x52609335u};
const char* const kMappingRuns[4] = {"mapping 0", "mapping 1", "mapping 2",
                                     "mapping 3"}; // the probes keep them

std::set<const CFBehaviour*> g_lobbyFading;

struct TextRef
{
    uint32_t table, id;
};

TextRef TextOf(CFEntityClass* data, uint32_t hash)
{
    return FrameworkDataValue<TextRef>(data, hash, TextRef{0, 0});
}

class OnlineLobbyList : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        ApplyProjectSettings(ProjectSettingsData{}); // four online players
        ops = GetDeferredOverlayOps();
        ops.isAnimating = [](CFBehaviour* o) { return g_lobbyFading.count(o) != 0; };
        SetDeferredOverlayOps(&ops);
        g_lobbyFading.clear();
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownAlterPool = true;
        }
        qOnlineServiceClear(&session);
        session.state = 4;
        session.memberCount = 4;
        qOnlineServiceUse(&session);
        for (int i = 0; i < 4; ++i)
        {
            remotes[i].memberIndex = i;
            session.members[i].present = 1;
            session.members[i].peer = 1;
        }
        local.isRemote = 0;
        local.memberIndex = 0;
        pad.pad = 0;
        local.controllerA = &pad;
        session.members[0].local = 1;
        session.members[0].peer = 0;

        lobby = new MenuPage_OnlineLobby_SimpleUserList(nullptr);
        owned.push_back(lobby);
        CFWorldNode* n = AddNode(sector, nullptr, "Lobby",
                                 qkNameHash("Framework_MenuPage_OnlineLobby_SimpleUserList"), lobby);
        Set<int32_t>(n->EntityClass(), kPageIdParam, 15);
        for (int i = 0; i < 4; ++i)
        {
            const std::string k = std::to_string(i);
            auto* item = new MenuItem_StateItem(nullptr);
            owned.push_back(item);
            CFWorldNode* slot =
                AddNode(sector, n, ("Slot" + k).c_str(), qkNameHash("Framework_MenuItem_StateItem"), item);
            item->Initialise(nullptr, &record, MenuChannel, 8);
            items[i] = item;
            waiting[i] = Overlay(slot, "Wait" + k, "Framework_OnlineLobby_WaitForPlayer_String");
            headset[i] = Overlay(slot, "Headset" + k, "Framework_OnlineLobby_Headset_Icon");
            speaking[i] = Overlay(slot, "Speaking" + k, "Framework_OnlineLobby_Speaking_Icon");
            players[i] = new CPlayerOverlay(nullptr);
            owned.push_back(players[i]);
            AddNode(sector, slot, ("Player" + k).c_str(), qkNameHash("Framework_PlayerOverlay"), players[i]);
            // Mapping i shows button 0 with text id 100 + i and button number 2 + i.
            CFWorldNode* m =
                AddNode(sector, nullptr, ("Mapping" + k).c_str(), qkNameHash("Framework_Menu_ButtonMapping"));
            Set<uint8_t>(m->EntityClass(), kShown0, 1);
            Set<TextRef>(m->EntityClass(), kText0, TextRef{0, uint32_t(100 + i)});
            Set<int32_t>(m->EntityClass(), kNumber0, 2 + i);
            SetNode(n->EntityClass(), kMappingParams[i], m);
            Attach(n->EntityClass(), kMappingLists[i], kMappingRuns[i]);
        }
        lobby->BindData();
        lobby->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        menutest::Log().clear();
    }
    void TearDown() override
    {
        lobby->Release();
        DropLists(lobby->Data());
        SetDeferredOverlayOps(nullptr);
        qOnlineServiceUse(nullptr);
        ResetFrameworkSettings();
        ItemWorld::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }
    BehaviourOverlay* Overlay(CFWorldNode* parent, const std::string& name, const char* type)
    {
        auto* o = new BehaviourTextureOverlay(nullptr);
        owned.push_back(o);
        AddNode(sector, parent, name.c_str(), qkNameHash(type), o);
        return o;
    }
    bool Locked(int i) const { return items[i]->IsLocked(); }

    OnlineServiceState session;
    DeferredOverlayOps ops{};
    bool ownAlterPool = false;
    MenuPage_OnlineLobby_SimpleUserList* lobby = nullptr;
    MenuItem_StateItem* items[4] = {};
    BehaviourOverlay* waiting[4] = {};
    BehaviourOverlay* headset[4] = {};
    BehaviourOverlay* speaking[4] = {};
    CPlayerOverlay* players[4] = {};
    CUser remotes[4];
    CUserLocal local;
    CController pad;
};
} // namespace

// An empty slot shows its waiting text and a disabled item; a joining member's view changes only once
// the waiting text has faded out, a leaving one's once the player overlay has.
TEST_F(OnlineLobbyList, SlotViewsFollowMembersAfterTheirFades)
{
    ASSERT_EQ(lobby->views.size(), 4u);
    ASSERT_EQ(lobby->views[2].player, players[2]);
    lobby->Enter(0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(waiting[i]), 1.0f) << i;
        EXPECT_TRUE(Locked(i)) << i;
    }
    lobby->OnLobbyUserChanged(&remotes[2], 1);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(waiting[2]), 0.0f);
    g_lobbyFading.insert(waiting[2]);
    lobby->RefreshViews();
    EXPECT_TRUE(Locked(2)); // still waiting for the fade
    g_lobbyFading.clear();
    lobby->RefreshViews();
    EXPECT_FALSE(Locked(2));
    EXPECT_NE(items[2]->itemFlags & 0x40, 0); // a remote member's item
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(players[2]), 1.0f);
    EXPECT_EQ(lobby->views[2].refresh, 0);

    lobby->OnLobbyUserChanged(&remotes[2], 0);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(players[2]), 0.0f);
    g_lobbyFading.insert(players[2]);
    lobby->RefreshViews();
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(waiting[2]), 0.0f);
    g_lobbyFading.clear();
    lobby->RefreshViews();
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(waiting[2]), 1.0f);
    EXPECT_TRUE(Locked(2));
}

// Each slot's headset and speaking icons follow its member's bits in the session's voice masks; a
// leaving member's icons go off.
TEST_F(OnlineLobbyList, VoiceIconsFollowTheSessionMasks)
{
    struct Case
    {
        uint32_t headsetMask, speakingMask;
        float headsetAlpha, speakingAlpha;
    };
    const Case cases[] = {
        {0x4, 0x0, 1.0f, 0.0f},
        {0x4, 0x4, 1.0f, 1.0f},
        {0x0, 0x4, 0.0f, 1.0f},
        {0xB, 0xB, 0.0f, 0.0f}, // other members' bits
    };
    lobby->OnLobbyUserChanged(&remotes[2], 1);
    for (const Case& c : cases)
    {
        session.voiceMasks[0] = c.headsetMask;
        session.voiceMasks[1] = c.speakingMask;
        lobby->UpdateLobby();
        EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(headset[2]), c.headsetAlpha) << c.headsetMask << " " << c.speakingMask;
        EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(speaking[2]), c.speakingAlpha) << c.headsetMask << " " << c.speakingMask;
    }
    session.voiceMasks[0] = session.voiceMasks[1] = 0x4;
    lobby->UpdateLobby();
    lobby->OnLobbyUserChanged(&remotes[2], 0);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(headset[2]), 0.0f);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(speaking[2]), 0.0f);
}

// A local player's item change reaches the session's ready value; the page's own display changes (the
// member's ready value shown, a lost pad) do not, and a remote member's item changes nothing.
TEST_F(OnlineLobbyList, ReadyItemsReachTheSessionOnlyFromThePlayer)
{
    lobby->OnLobbyUserChanged(&local, 1);
    lobby->OnLobbyUserChanged(&remotes[1], 1);
    items[0]->SetState(1, 0);
    EXPECT_EQ(session.members[0].ready, 1);
    lobby->UpdateLobby();
    EXPECT_EQ(lobby->slots[0].ready, 1);

    const int32_t padStates[4] = {0, 1, 1, 1};
    lobby->OnPadStates(padStates, 4);
    EXPECT_EQ(items[0]->GetState(), 0);     // the display shows not ready
    EXPECT_EQ(session.members[0].ready, 1); // the session keeps the member's value
    session.members[0].ready = 0;
    lobby->UpdateLobby();
    session.members[0].ready = 1;
    lobby->UpdateLobby();
    EXPECT_EQ(items[0]->GetState(), 1); // shown again once the value changed

    items[1]->SetState(1, 0);
    EXPECT_EQ(session.members[1].ready, 0);
}

// A highlighted member slot takes the mapping for a local or remote member on a host or a guest, with
// its list; an empty slot none. Closing the page clears the slots and shows the local guest mapping.
TEST_F(OnlineLobbyList, HighlightShowsTheMemberMapping)
{
    struct Case
    {
        int32_t isHost;
        bool remote;
        int32_t mapping;
    };
    const Case cases[] = {{1, false, 0}, {0, false, 1}, {1, true, 2}, {0, true, 3}};
    lobby->OnLobbyUserChanged(&local, 1);
    lobby->OnLobbyUserChanged(&remotes[1], 1);
    for (const Case& c : cases)
    {
        session.isHost = c.isHost;
        lobby->Enter(0);
        menutest::Log().clear();
        HighlightedItemChangedEvent e;
        e.item = items[c.remote ? 1 : 0];
        PostIfChannel(MenuChannel, e);
        EXPECT_EQ(TextOf(lobby->Data(), kText0).id, uint32_t(100 + c.mapping)) << c.mapping;
        EXPECT_EQ(FrameworkDataValue<int32_t>(lobby->Data(), kNumber0, 0), 2 + c.mapping);
        EXPECT_EQ(menutest::Log(), std::vector<std::string>{"mapping " + std::to_string(c.mapping)});
    }
    menutest::Log().clear();
    HighlightedItemChangedEvent empty;
    empty.item = items[3];
    PostIfChannel(MenuChannel, empty);
    EXPECT_TRUE(menutest::Log().empty());

    lobby->Deactivate(0, 1);
    EXPECT_EQ(lobby->SlotOf(&local), -1);
    EXPECT_EQ(lobby->SlotOf(&remotes[1]), -1);
    EXPECT_EQ(TextOf(lobby->Data(), kText0).id, 101u);
    EXPECT_NE(std::find(menutest::Log().begin(), menutest::Log().end(), "mapping 1"), menutest::Log().end());
}

// The page's buttons from mapping rows: apply honours the page's keep flags, add never replaces a shown
// button, remove clears only a button with the same text and number; a row of another type does nothing.
TEST_F(OnlineLobbyList, ButtonMappingOperations)
{
    CFEntityClass* pageData = lobby->Data();
    CFWorldNode* rowNode = AddNode(sector, nullptr, "Row", qkNameHash("Framework_Menu_ButtonMapping"));
    CFEntityClass* row = rowNode->EntityClass();
    Set<uint8_t>(row, kShown0, 1);
    Set<TextRef>(row, kText0, TextRef{0, 7});
    Set<int32_t>(row, kNumber0, 9);
    Set<uint8_t>(row, kShown1, 1);
    Set<TextRef>(row, kText1, TextRef{0, 8});
    Set<int32_t>(row, kNumber1, 10);

    // Button 0 kept with text 5: apply with keep flags leaves it, without them takes the row's.
    Set<uint8_t>(pageData, kShown0, 1);
    Set<TextRef>(pageData, kText0, TextRef{0, 5});
    Set<uint8_t>(pageData, kKeep0, 1);
    ApplyButtonMapping(lobby, row, true, nullptr);
    EXPECT_EQ(TextOf(pageData, kText0).id, 5u);
    EXPECT_EQ(TextOf(pageData, kText1).id, 8u);
    ApplyButtonMapping(lobby, row, false, nullptr);
    EXPECT_EQ(TextOf(pageData, kText0).id, 7u);

    // Add: a shown button stays; an unshown one takes the row's.
    Set<TextRef>(pageData, kText0, TextRef{0, 5});
    Set<uint8_t>(pageData, kShown1, 0);
    AddButtonMapping(lobby, row, nullptr);
    EXPECT_EQ(TextOf(pageData, kText0).id, 5u);
    EXPECT_EQ(TextOf(pageData, kText1).id, 8u);
    EXPECT_EQ(FrameworkDataValue<uint8_t>(pageData, kShown1, 0), 1);

    // Remove: button 0 differs from the row (text 5), button 1 matches and is cleared to button 2.
    RemoveButtonMapping(lobby, row, nullptr);
    EXPECT_EQ(FrameworkDataValue<uint8_t>(pageData, kShown0, 0), 1);
    EXPECT_EQ(FrameworkDataValue<uint8_t>(pageData, kShown1, 1), 0);
    EXPECT_EQ(TextOf(pageData, kText1).id, 0u);
    EXPECT_EQ(FrameworkDataValue<int32_t>(pageData, kNumber1, 0), 2);

    // A row that is no button mapping changes nothing.
    CFWorldNode* other = AddNode(sector, nullptr, "Other", qkNameHash("Framework_MenuItem_StateItem"));
    ApplyButtonMapping(lobby, other->EntityClass(), false, nullptr);
    EXPECT_EQ(TextOf(pageData, kText0).id, 5u);
}
