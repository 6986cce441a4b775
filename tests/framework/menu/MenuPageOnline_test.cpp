// The online pages: the base page's links and announce value, and the game list's refresh and results
// over a table-driven published session.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "MenuItemWorld.h"
#include "framework/menu/MenuPageOnline.h"
#include "online/qOnlineServices.h"

using tarsktech::framework::menu::GAME_LIST_SHOWN;
using tarsktech::framework::menu::kPageAnnounceParam;
using tarsktech::framework::menu::kPageIdParam;
using tarsktech::framework::menu::kPageLinkParams;
using tarsktech::framework::menu::MenuPage_OnlineGameList;

namespace
{
// Type hash that AddNode gives the game-list page's node; 23 is the message page's and is used
// only by the message test.
constexpr uint32_t kGameListType = 0x668C952Eu; // "Framework_MenuPage_OnlineGameList"
constexpr uint32_t kMessageType = 0x42504545u;  // "Framework_MenuPage_OnlineMessage"

// Each test gets a cleared session installed as the online service, plus one game-list page that
// is bound, initialised on MenuChannel and subscribed.
class OnlinePageWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        // The session is a fixture member, so it is cleared before it is installed, and TearDown
        // uninstalls it with nullptr before the member goes away.
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
        list = std::make_unique<MenuPage_OnlineGameList>(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, "games", kGameListType, list.get());
        data = n->EntityClass();
        // Page id 12 and links 7 and 8 are written into the node's data before BindData is called.
        Set<int32_t>(data, kPageIdParam, 12);
        Set<int32_t>(data, kPageLinkParams[0], 7);
        Set<int32_t>(data, kPageLinkParams[1], 8);
        list->BindData();
        list->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        list->Subscribe();
    }
    void TearDown() override
    {
        // Teardown runs in reverse: release, detach the behaviour from its node, destroy the page,
        // then uninstall the session.
        list->Release();
        list->node->RemoveBehaviour(list.get(), false, false);
        list.reset();
        qOnlineServiceUse(nullptr);
        ItemWorld::TearDown();
    }
    template <class T> T Get(uint32_t hash)
    {
        // The value starts zeroed and is filled by a raw byte copy, so any type of T's size can be
        // read without alignment concerns.
        T v{};
        std::memcpy(&v, FrameworkDataParam(data, hash), sizeof v);
        return v;
    }
    OnlineServiceState session;
    std::unique_ptr<MenuPage_OnlineGameList> list;
    CFEntityClass* data = nullptr;
};
} // namespace

TEST_F(OnlinePageWorld, LinksResolveToNothingAndTheAnnounceIsFive)
{
    // Links written as 7 and 8 read back as 1 and 0 after binding, and the announce, never
    // written, reads 5.
    EXPECT_EQ(Get<int32_t>(kPageLinkParams[0]), 1);
    EXPECT_EQ(Get<int32_t>(kPageLinkParams[1]), 0);
    EXPECT_EQ(Get<int32_t>(kPageAnnounceParam), 5);
}

// The list waits for the search to end; a refresh while shown hides it, shows searching and searches
// again; a refresh while searching does nothing.
TEST_F(OnlinePageWorld, RefreshWhileShownHidesTheListAndShowsSearching)
{
    session.subState = 56; // no search result yet
    session.matchCount = 2;
    session.matches[0].state = ONLINE_MATCH_AVAILABLE;
    session.matches[1].state = ONLINE_MATCH_QUERYING;
    // With subState 56 and then with match 1 still querying, the list stays hidden.
    list->PostUpdate();
    EXPECT_EQ(list->listFlags & GAME_LIST_SHOWN, 0);
    session.subState = 0;
    list->PostUpdate();
    EXPECT_EQ(list->listFlags & GAME_LIST_SHOWN, 0); // one still being queried
    PostIfChannel(OnlineChannel, MatchListRefreshRequest{});
    // A refresh before the list is shown asks for no search.
    EXPECT_EQ(session.searchRequests, 0);

    session.matches[1].state = 0;
    list->PostUpdate();
    ASSERT_NE(list->listFlags & GAME_LIST_SHOWN, 0);
    // Only match 0 is available, so the list's source holds index 0 alone.
    EXPECT_EQ(list->source, (std::vector<int32_t>{0}));
    EXPECT_FALSE(list->searchingShown);
    EXPECT_FALSE(list->noGamesShown);

    PostIfChannel(OnlineChannel, MatchListRefreshRequest{});
    EXPECT_EQ(list->listFlags & GAME_LIST_SHOWN, 0);
    EXPECT_TRUE(list->searchingShown);
    EXPECT_TRUE(list->source.empty());
    // A refresh while shown clears the source and asks exactly one search.
    EXPECT_EQ(session.searchRequests, 1);

    session.matches[0].state = 0; // nothing available: the no-games display
    list->PostUpdate();
    EXPECT_TRUE(list->noGamesShown);
}

// The message page takes the first queue for page 11, the second for page 12, and none otherwise.
TEST_F(OnlinePageWorld, MessagePagesShowTheirQueueOnly)
{
    using tarsktech::framework::menu::MenuPage_OnlineMessage;
    // Each queue is given as a count followed by its keys; the page shows the first key of its
    // queue.
    session.queues[0] = {1, {0x111u}};
    session.queues[1] = {2, {0x222u, 0x333u}};
    const struct
    {
        int32_t id;
        uint32_t shown;
    } rows[] = {{11, 0x111u}, {12, 0x222u}, {13, 0}, {10, 0}};
    for (const auto& r : rows)
    {
        auto page = std::make_unique<MenuPage_OnlineMessage>(nullptr);
        CFWorldNode* n =
            AddNode(sector, nullptr, ("message" + std::to_string(r.id)).c_str(), kMessageType, page.get());
        Set<int32_t>(n->EntityClass(), kPageIdParam, r.id);
        page->BindData();
        page->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        page->Subscribe();
        page->Enter(0);
        EXPECT_EQ(page->shownKey, r.shown) << r.id;
        // Each page is released and detached before the loop ends, when its unique_ptr destroys
        // it.
        page->Release();
        n->RemoveBehaviour(page.get(), false, false);
    }
}
