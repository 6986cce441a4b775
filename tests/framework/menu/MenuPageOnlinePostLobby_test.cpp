// The online post lobby over a previous-match table: only the players still present get slots, in
// table order, with their names on the page's items; voice icons follow the session's masks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MenuItemWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuPageOnlinePostLobby.h"
#include "kernel/qkNameHash.h"
#include "online/qOnlinePlayerRecord.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"

using namespace tarsktech::framework::menu;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
class PostLobby : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        // A pool is created only when none exists yet, and ownAlterPool makes TearDown shut down
        // only a pool this fixture made.
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownAlterPool = true;
        }
        session = std::make_unique<OnlineSession>();
        state = std::make_unique<OnlineState>();
        // qOnlineUseSession returns the session it replaces, which TearDown puts back.
        previous = qOnlineUseSession(session.get(), state.get());
        session->maxPlayers = 4;
        session->tableBValid = 1;
        const char* names[4] = {"Ann", "Bo", "Cy", "Di"};
        for (int i = 0; i < 4; ++i)
        {
            // The zeroed 64-byte buffer leaves every byte after the copied name at zero, because
            // strlen does not count the terminator.
            uint8_t name64[64] = {};
            std::memcpy(name64, names[i], std::strlen(names[i]));
            qOnlineSetPlayerName(&session->tableB[i], name64);
            session->tableB[i].inUse = i == 0 || i == 2 ? 1 : 0; // Bo and Di have left
        }
        // published is only cleared here; the voice test publishes it after entering the page.
        qOnlineServiceClear(&published);

        lobby = Owned(new MenuPage_OnlinePostLobby_SimpleUserList(nullptr));
        CFWorldNode* n = AddNode(sector, nullptr, "PostLobby",
                                 qkNameHash("Framework_MenuPage_OnlinePostLobby_SimpleUserList"), lobby);
        Set<int32_t>(n->EntityClass(), kPageIdParam, 16);
        // Three items for two present players leave one item with no player to show.
        for (int i = 0; i < 3; ++i)
        {
            const std::string k = std::to_string(i);
            items[i] = Owned(new MenuItem_StateItem(nullptr));
            CFWorldNode* item = AddNode(sector, n, ("Item" + k).c_str(),
                                        qkNameHash("Framework_MenuItem_StateItem"), items[i]);
            items[i]->Initialise(nullptr, &record, MenuChannel, 8);
            names_[i] = Owned(new BehaviourStringOverlay(nullptr));
            AddNode(sector, item, ("Name" + k).c_str(), qkNameHash("Framework_OnlineLobby_GamerName_String"),
                    names_[i]);
            headsets[i] = Owned(new BehaviourTextureOverlay(nullptr));
            AddNode(sector, item, ("Headset" + k).c_str(), qkNameHash("Framework_OnlineLobby_Headset_Icon"),
                    headsets[i]);
        }
        lobby->BindData();
        lobby->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
    }
    void TearDown() override
    {
        lobby->Release();
        qOnlineServiceUse(nullptr);
        qOnlineUseSession(previous, nullptr);
        ItemWorld::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }
    // Returns the same pointer so a behaviour can be created, registered for cleanup and stored in
    // a single expression.
    template <class T> T* Owned(T* b)
    {
        owned.push_back(b);
        return b;
    }

    std::unique_ptr<OnlineSession> session;
    std::unique_ptr<OnlineState> state;
    OnlineSession* previous = nullptr;
    OnlineServiceState published;
    bool ownAlterPool = false;
    MenuPage_OnlinePostLobby_SimpleUserList* lobby = nullptr;
    MenuItem_StateItem* items[3] = {};
    BehaviourStringOverlay* names_[3] = {};
    BehaviourTextureOverlay* headsets[3] = {};
};
} // namespace

TEST_F(PostLobby, OnlyPlayersStillPresentGetSlotsInTableOrder)
{
    // Every item starts locked, so any item found unlocked afterwards was unlocked by Enter.
    for (MenuItem_StateItem* item : items)
        item->SetLockedState(1);
    lobby->Enter(0);
    ASSERT_EQ(lobby->slots.size(), 2u);
    // Slots keep the players' table indices, 0 and 2, and are not renumbered to match their slot
    // positions.
    EXPECT_EQ(lobby->slots[0].player, 0);
    EXPECT_EQ(lobby->slots[1].player, 2);
    EXPECT_EQ(menutest::NarrowText(names_[0]->Text()), "Ann");
    EXPECT_EQ(menutest::NarrowText(names_[1]->Text()), "Cy");
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(names_[1]), 1.0f);
    EXPECT_FALSE(items[0]->IsLocked());
    EXPECT_FALSE(items[1]->IsLocked());
    EXPECT_TRUE(items[2]->IsLocked()); // no third player
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(names_[2]), 0.0f);

    session->tableB[2].inUse = 0; // Cy leaves too: the next visit rebuilds the slots
    // Entering again rebuilds the slot list from the table, leaving only Ann.
    lobby->Enter(0);
    EXPECT_EQ(lobby->slots.size(), 1u);
}

TEST_F(PostLobby, VoiceIconsFollowThePlayersBitsInTheSessionMasks)
{
    lobby->Enter(0);
    // The session is published only after Enter, so the icons depend solely on what UpdateVoice
    // reads from the masks.
    qOnlineServiceUse(&published);
    published.voiceMasks[0] = 1u << 2; // Cy, in slot 1, has a headset
    lobby->UpdateVoice();
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(headsets[1]), 1.0f);
    // Ann's bit 0 is clear, so the slot 0 headset stays off.
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(headsets[0]), 0.0f);
    // Clearing the mask turns Cy's icon off at the next update.
    published.voiceMasks[0] = 0;
    lobby->UpdateVoice();
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(headsets[1]), 0.0f);
}
