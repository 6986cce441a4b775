// The script helpers over a small code-made world: nodes found and missing by name, the visible flag, a
// node's action list run again from its start once, page moves on a recording menu channel, and the
// lobby page noted for the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "game/core/GameState.h"
#include "game/play/GameScriptHelpers.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockWorld.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

namespace
{

// Counts calls of CountHelperRun; SetUp sets it to 0 so each test sees only its own runs.
int gHelperListRuns = 0;

// The action function behind kHelperCountRecord: each run of the list's one action lands here.
int CountHelperRun(CFActionListEntry*)
{
    ++gHelperListRuns;
    return 0;
}

// An action with no behaviour of its own; GiveList points its entry at kHelperCountRecord.
class HelperCountAction : public CFAction
{
  public:
    HelperCountAction() : CFAction(0) {}
};

const ActionTableRecord kHelperCountRecord = {CountHelperRun, 0x4E1F0001u, nullptr, "helper_count"};

// Builds a world with one sector, "menus", holding "Shown" (enabled and visible) and "Hidden"
// (enabled only), plus a listener on MenuChannel that records every MoveToPage it receives.
class GameScriptHelperWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Hooks are reset and the node pools made before AddNode calls CFWorldNode::Create.
        ResetWorldNodeHooks();
        WorldNodePoolsInit(50, 8, 0, 1, 0);
        // The channels must exist before the listener is added to MenuChannel below.
        CreateFrameworkEventChannels();
        world = new CFMode_World();
        sector = new Sector("menus", nullptr, world);
        WorldAppendSector(world, sector);
        shown = AddNode("Shown", NODE_STATE_ENABLED | NODE_STATE_VISIBLE);
        hidden = AddNode("Hidden", NODE_STATE_ENABLED);
        moves = CreateEventListener(0, 4);
        moves->Subscribe<MoveToPage>(RecordMove, this);
        MenuChannel->AddListener(moves, 0);
        gHelperListRuns = 0;
        // The play mode is a shared GameState setting that a test changes, so it is put back in
        // TearDown.
        savedPlayMode = GameState::Instance()->GetPlayMode();
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the listener leaves MenuChannel before it is destroyed, the
        // list is detached from its node before the world goes, and the pools shut down after
        // everything built from them.
        GameState::Instance()->SetPlayMode(savedPlayMode);
        ClearFrontEndReturnPage();
        MenuChannel->RemoveListener(moves);
        DestroyEventListener(moves);
        if (lists)
        {
            lists->node->RemoveBehaviour(lists, false, false);
            delete lists;
        }
        delete world;
        DestroyFrameworkEventChannels();
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }

    CFWorldNode* AddNode(const char* name, uint32_t state)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        // The name is stored as its qkNameHash, which the by-name helpers match against.
        n->NameHash() = qkNameHash(name);
        n->StateFlags() = state;
        n->LinkAsSibling(sector, nullptr);
        return n;
    }

    // A one-action list on the node, counting its runs.
    void GiveList(CFWorldNode* node)
    {
        auto* action = CreateActionEntry<HelperCountAction>(nullptr);
        // With this record set, running the entry calls CountHelperRun.
        action->m_record = &kHelperCountRecord;
        lists = new BehaviourActionList(node);
        ASSERT_TRUE(node->Behaviours().AddBehaviour(lists));
        lists->SetList(action, true);
    }

    // Static callback with the fixture passed as self at Subscribe; the three vectors grow
    // together, so index i of each describes the same move.
    static void RecordMove(const FrameworkEvent* event, void* self)
    {
        const auto* move = static_cast<const MoveToPage*>(event);
        auto* w = static_cast<GameScriptHelperWorld*>(self);
        w->pages.push_back(move->pageId);
        w->users.push_back(move->user);
        w->replaces.push_back(move->replace);
    }

    CFMode_World* world = nullptr;
    Sector* sector = nullptr;
    CFWorldNode* shown = nullptr;
    CFWorldNode* hidden = nullptr;
    BehaviourActionList* lists = nullptr;
    EventListener* moves = nullptr;
    std::vector<int32_t> pages;
    std::vector<void*> users;
    std::vector<int32_t> replaces;
    int32_t savedPlayMode = 6;
};

} // namespace

TEST_F(GameScriptHelperWorld, NodesByNameFoundMissingAndVisible)
{
    struct Case
    {
        const char* name;
        bool visible;
    };
    // Only a node that exists and has the visible flag answers true; an empty name finds nothing.
    const Case cases[] = {{"Shown", true}, {"Hidden", false}, {"Nowhere", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsModeNodeVisible(c.name, world), c.visible) << c.name;
    // A null world answers false.
    EXPECT_FALSE(IsModeNodeVisible("Shown", nullptr));
    EXPECT_EQ(FindSectorMenuOverlay(sector, "Shown"), nullptr) << "a node without an overlay";
    EXPECT_EQ(FindSectorMenuOverlay(sector, "Nowhere"), nullptr);
    EXPECT_EQ(FindSectorMenuOverlay(nullptr, "Shown"), nullptr);

    // Missing names and nodes without the behaviour asked for change nothing and do not crash.
    SetSectorMenuTextureRect(sector, "Nowhere", 0, 0, 1, 1);
    SetSectorMenuTextureRect(sector, "Shown", 0, 0, 1, 1);
    SetSectorMenuItemLocked(sector, "Shown", 1);
    SetSectorMenuTextByName(sector, "fe_play", "Nowhere");
    SetModeMenuNumber(world, 7, "Hidden");
    RunModeNodeActions("Nowhere", world);
    // The calls above skip missing names and nodes lacking the overlay, number or list they need,
    // so both nodes keep the flags AddNode gave them.
    EXPECT_EQ(shown->StateFlags(), uint32_t(NODE_STATE_ENABLED | NODE_STATE_VISIBLE));
    EXPECT_EQ(hidden->StateFlags(), uint32_t(NODE_STATE_ENABLED));
}

TEST_F(GameScriptHelperWorld, RunningANodesActionsRunsTheListOnceFromItsStart)
{
    GiveList(shown);
    // The list has run to its end once already.
    shown->StateFlags() |= kNodeActionListRuns;
    // Update runs the list because the run flag is set; once the list finishes the flag is
    // cleared, so the next Update does nothing.
    lists->Update();
    ASSERT_EQ(gHelperListRuns, 1);
    ASSERT_EQ(shown->StateFlags() & kNodeActionListRuns, 0u) << "a finished list clears the run flag";
    lists->Update();
    EXPECT_EQ(gHelperListRuns, 1);

    // RunModeNodeActions finds the node by name and sets the run flag again, which makes the next
    // Update start the list from its first action.
    RunModeNodeActions("Shown", world);
    EXPECT_NE(shown->StateFlags() & kNodeActionListRuns, 0u);
    lists->Update();
    EXPECT_EQ(gHelperListRuns, 2) << "the list ran again from its start";
    lists->Update();
    EXPECT_EQ(gHelperListRuns, 2) << "once";

    // A node without a list only gets the flag.
    RunNodeActions(hidden);
    EXPECT_NE(hidden->StateFlags() & kNodeActionListRuns, 0u);
}

TEST_F(GameScriptHelperWorld, PageMovesAndTheLobbyPageFollowThePlayMode)
{
    struct Case
    {
        int32_t playMode;
        int32_t lobby;
        int32_t description;
    };
    // Each row gives a play mode, the lobby page UpdateLobbyPageId should pick and the page
    // ShowGameDescription should post; modes 0 and 6 expect the same pages, as do 1 and 3.
    const Case cases[] = {{0, 56, 47}, {6, 56, 47}, {2, 55, 53}, {4, 63, 0}, {1, 2, 0}, {3, 2, 0}};
    for (const Case& c : cases)
    {
        GameState::Instance()->SetPlayMode(c.playMode);
        // Clearing first makes the non-null return page checked below the one UpdateLobbyPageId
        // just noted.
        ClearFrontEndReturnPage();
        UpdateLobbyPageId();
        EXPECT_EQ(GetLobbyPageId(), c.lobby) << c.playMode;
        ASSERT_NE(GetFrontEndReturnPage(), nullptr);
        EXPECT_EQ(GetFrontEndReturnPage()->page, c.lobby) << c.playMode;
        // Emptied so the single recorded move is the one ShowGameDescription posted.
        pages.clear();
        ShowGameDescription();
        ASSERT_EQ(pages.size(), 1u) << c.playMode;
        EXPECT_EQ(pages[0], c.description) << c.playMode;
    }
    pages.clear();
    users.clear();
    replaces.clear();
    // A plain move posts a null user and a replace of 0.
    PostMenuMoveToPage(12);
    ASSERT_EQ(pages, std::vector<int32_t>{12});
    EXPECT_EQ(users[0], nullptr);
    EXPECT_EQ(replaces[0], 0);

    // Without the menu channel a move goes nowhere.
    MenuChannel->RemoveListener(moves);
    // The listener is taken off and MenuChannel nulled, so the post has no channel and records
    // nothing; both are restored before the check.
    EventChannel* channel = MenuChannel;
    MenuChannel = nullptr;
    PostMenuMoveToPage(13);
    MenuChannel = channel;
    MenuChannel->AddListener(moves, 0);
    EXPECT_EQ(pages.size(), 1u);
}

namespace
{
// Handed to SetIqExamPageGameSource: in play mode 4 the title names the game of the page this
// returns.
int32_t ExamPageOfChainReaction()
{
    return 20;
}
} // namespace

TEST_F(GameScriptHelperWorld, TitleAndHelpTextsNameTheGame)
{
    // A string overlay on "Shown" whose textId the helpers set.
    auto* text = new tarsktech::overlay::BehaviourStringOverlay(shown);
    ASSERT_TRUE(shown->Behaviours().AddBehaviour(text));
    GameState* state = GameState::Instance();
    const int32_t savedGame = state->GetCurrentGameId();
    // Game id 9 in play mode 0 gives the help string NUM_SUMS_HELP_STRING and the title NUM_SUMS,
    // both checked as name hashes.
    state->SetCurrentGameId(9);
    state->SetPlayMode(0);
    SetGameHelpText(shown);
    EXPECT_EQ(text->textId, qkNameHash("NUM_SUMS_HELP_STRING"));
    SetGameTitleText(shown);
    EXPECT_EQ(text->textId, qkNameHash("NUM_SUMS"));
    // In the IQ test the title names the game of the exam page on show.
    state->SetPlayMode(4);
    SetIqExamPageGameSource(ExamPageOfChainReaction);
    SetGameTitleText(shown);
    EXPECT_EQ(text->textId, qkNameHash("LGC_CHAIN_REACTION"));
    // The source is cleared so no later test reads page 20 through it.
    SetIqExamPageGameSource(nullptr);
    // Putting a number on the node sets the overlay's textId to 0.
    SetModeMenuNumber(world, 42, "Shown");
    EXPECT_EQ(text->textId, 0u) << "a number replaces the text id";
    state->SetCurrentGameId(savedGame);
    // The overlay is detached and freed here, since TearDown only handles the action list.
    shown->RemoveBehaviour(text, false, false);
    delete text;
}

TEST(GameScriptGameNames, HelpAndTitleIdsNameTheGame)
{
    // Ids with no game name, such as 2, 30 and -1, answer an empty string.
    EXPECT_STREQ(GetGameScriptGameName(9), "NUM_SUMS");
    EXPECT_STREQ(GetGameScriptGameName(29), "VIS_JUNGLE_JAPES");
    EXPECT_STREQ(GetGameScriptGameName(2), "");
    EXPECT_STREQ(GetGameScriptGameName(30), "");
    EXPECT_STREQ(GetGameScriptGameName(-1), "");
    // MaxFloat answers the larger argument, negatives included.
    EXPECT_EQ(MaxFloat(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(MaxFloat(-1.0f, -2.0f), -1.0f);
    // With no resources loaded, the string lookup answers empty.
    EXPECT_TRUE(GetFrameworkString(qkNameHash("fe_play")).empty()) << "no resources, no text";
}
