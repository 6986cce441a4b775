// The framework's online state node: the page of each state, the state announcements the page follower
// turns into moves, and input read only while the node's page is on top of ready main menus.
#include <gtest/gtest.h>

#include <vector>

#include "framework/controller/CController.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/online/FrameworkOnlineMenuNode.h"
#include "framework/online/OnlinePageFollower.h"
#include "framework/online/OnlineQueries.h"
#include "framework/user/CUser.h"
#include "online/qOnlineSession.h"

using StateNode = tarsktech::framework::online::COnlineMenuNode;

namespace
{
// A node whose input frame is counted instead of read from a controller.
class CountingNode : public StateNode
{
  public:
    // ReadInput is overridden, so no controller is read. It only counts how often the node asks
    // for input.
    CountingNode() : StateNode(nullptr) {}
    OnlineMenuInputFrame ReadInput() override
    {
        ++reads;
        return OnlineMenuNoInput();
    }
    int32_t reads = 0;
};

// -1 matches no page id, so by default no page is on top.
int32_t g_pageOnTop = -1;
bool FakePageOnTop(int32_t pageId)
{
    return pageId == g_pageOnTop;
}
// Always reports framework state 2, the in-game state that the follower checks before moving the
// menus.
int32_t InGame()
{
    return 2;
}

class FrameworkOnlineNodeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        listener = CreateEventListener(0, 4);
        listener->Subscribe<OnlineStateEntered>(Record, this);
        listener->Subscribe<OnlineStateLeft>(Record, this);
        listener->Subscribe<MoveToPage>(Record, this);
        OnlineChannel->AddListener(listener, 0);
        MenuChannel->AddListener(listener, 0);
        saved = StateNode::pageOnTop;
        // The node's page-on-top query is swapped for the fake here and restored in TearDown, so
        // other tests keep the real one.
        StateNode::pageOnTop = FakePageOnTop;
        // The test's state becomes the session, so checks can read allowedControllerMask. The
        // previous session is handed back in TearDown.
        previous = qOnlineUseSession(nullptr, &state);
    }
    void TearDown() override
    {
        qOnlineUseSession(previous, nullptr);
        StateNode::pageOnTop = saved;
        SetOnlineUser(nullptr);
        OnlineChannel->RemoveListener(listener);
        MenuChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        DestroyFrameworkEventChannels();
    }
    // Encodes each event as one number: 100 plus the state entered, 200 plus the state left, or
    // 1000 plus the page moved to.
    static void Record(const FrameworkEvent* e, void* self)
    {
        auto* t = static_cast<FrameworkOnlineNodeTest*>(self);
        const EventTypeId type = e->GetTypeId();
        if (type == OnlineStateEntered::TypeId())
            t->log.push_back(100 + static_cast<const OnlineStateEntered*>(e)->state);
        else if (type == OnlineStateLeft::TypeId())
            t->log.push_back(200 + static_cast<const OnlineStateLeft*>(e)->state);
        else if (type == MoveToPage::TypeId())
            t->log.push_back(1000 + static_cast<const MoveToPage*>(e)->pageId);
    }
    EventListener* listener = nullptr;
    bool (*saved)(int32_t) = nullptr;
    OnlineSession* previous = nullptr;
    OnlineState state{};
    std::vector<int32_t> log;
};
} // namespace

TEST_F(FrameworkOnlineNodeTest, EnteringAStateSetsItsPageAndTheFollowerMovesTheMenus)
{
    OnlinePageFollower follower;
    follower.frameworkState = InGame;
    FrameworkStateChanged inGame;
    inGame.state = 2;
    // The follower is told the framework is in game, matching InGame, so it moves the menus on
    // each state entered.
    PostIfChannel(FrameworkChannel, inGame);
    const struct
    {
        int32_t state, page;
    } cases[] = {{0, 0},  {1, 8},  {2, 12}, {3, 11},  {4, 15}, {5, 42},
                 {6, 13}, {8, 14}, {11, 9}, {12, 10}, {21, 42}};
    CountingNode node;
    for (const auto& c : cases)
    {
        log.clear();
        node.StateEntered(c.state);
        EXPECT_EQ(node.pageId, uint32_t(c.page)) << c.state;
        std::vector<int32_t> expected = {100 + c.state};
        // A state whose page is 42 only announces the entry; every other state is followed by a
        // move to its page.
        if (c.page != 42)
            expected.push_back(1000 + c.page);
        EXPECT_EQ(log, expected) << c.state;
    }
    log.clear();
    // Leaving is announced with the state passed in; the node's page is not checked.
    node.StateLeft(4);
    EXPECT_EQ(log, std::vector<int32_t>{204});
}

TEST_F(FrameworkOnlineNodeTest, InputOnlyWhileItsPageIsOnTopWithTheOnlineUsersPad)
{
    CountingNode node;
    node.StateEntered(3); // page 11
    state.allowedControllerMask = 1;
    g_pageOnTop = 8;
    // Page 8 is on top while the node's page is 11, so input is not read.
    node.HandleInput();
    EXPECT_EQ(node.reads, 0); // another page is shown: the node ignores input
    g_pageOnTop = 11;
    node.HandleInput();
    EXPECT_EQ(node.reads, 1);
    EXPECT_EQ(state.allowedControllerMask, 1u); // no online user: the mask is left alone
    CController pad;
    pad.pad = 2;
    CUserLocal user;
    user.controllerA = &pad;
    SetOnlineUser(&user);
    node.HandleInput();
    EXPECT_EQ(node.reads, 2);
    // With an online user on pad 2, the allowed mask becomes just that pad's bit: 1 << 2 = 4.
    EXPECT_EQ(state.allowedControllerMask, 1u << 2);
    // With no page-on-top query at all, the node reads no input.
    StateNode::pageOnTop = nullptr;
    node.HandleInput();
    EXPECT_EQ(node.reads, 2);
}
