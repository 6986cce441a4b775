// The leaderboard display's logic on a stepped clock over a table-driven published session: filter
// cycles, the input delay, the read's minimum wait, failed reads, the selected row, paging and feedback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MenuItemWorld.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/user/CUser.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkTimer.h"
#include "online/qOnlineServices.h"

using namespace tarsktech::framework::menu;

TEST(LeaderboardFilters, CycleBothWaysWithTheirTexts)
{
    const int32_t up[3] = {2, 0, 1};   // direction 1: 0 -> 2 -> 1 -> 0
    const int32_t down[3] = {1, 2, 0}; // direction 0: 0 -> 1 -> 2 -> 0
    for (int32_t f = 0; f < 3; ++f)
    {
        EXPECT_EQ(NextLeaderboardFilter(f, 1), up[f]) << f;
        EXPECT_EQ(NextLeaderboardFilter(f, 0), down[f]) << f;
    }
    EXPECT_EQ(LeaderboardFilterTextKey(0), 0x914213B3u);
    EXPECT_EQ(LeaderboardFilterTextKey(1), 0x3040F143u);
    EXPECT_EQ(LeaderboardFilterTextKey(2), 0x1FDD862Bu);
    EXPECT_EQ(LeaderboardFilterTextKey(3), 0u);
}

namespace
{
constexpr uint32_t kLbDisplayType = 0x843C217Eu; // "Framework_MenuComponent_LeaderboardDisplay"
uint64_t g_ticks = 0;
uint64_t SteppedTicks()
{
    return g_ticks;
}

class BoardWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        qOnlineServiceClear(&session);
        session.leaderboardCount = 3;
        qOnlineServiceUse(&session);
        display = new MenuComponent_LeaderboardDisplay(nullptr);
        AddNode(sector, page->node, "board", kLbDisplayType, display);
        owned.push_back(display);
        display->inputTimer.getTicks = SteppedTicks;
        display->readTimer.getTicks = SteppedTicks;
        feedback = CreateEventListener(0, 1);
        feedback->Subscribe<MenuFeedbackEvent>(
            [](const FrameworkEvent* e, void* self) {
                static_cast<BoardWorld*>(self)->codes.push_back(
                    static_cast<const MenuFeedbackEvent*>(e)->code);
            },
            this);
        CoreChannel->AddListener(feedback, 0);
        g_ticks = 1000;
    }
    void TearDown() override
    {
        CoreChannel->RemoveListener(feedback);
        DestroyEventListener(feedback);
        qOnlineServiceUse(nullptr);
        ItemWorld::TearDown();
    }
    static void Advance(float seconds) { g_ticks += qkMillisecondsToTicks(seconds * 1000.0f); }
    // The session's answer to the read outstanding: rows of ranks from first.
    void Answer(int32_t state, int32_t rows, int32_t first, int32_t total, int32_t pageSize = 10)
    {
        OnlineBoardRead& r = session.boardRead;
        r.state = state;
        r.rowCount = rows;
        r.firstRank = first;
        r.total = total;
        r.pageSize = pageSize;
        r.messageId = state == 4 ? 0xBADu : 0;
    }
    std::vector<int32_t> TakeCodes()
    {
        std::vector<int32_t> out;
        out.swap(codes);
        return out;
    }

    OnlineServiceState session;
    MenuComponent_LeaderboardDisplay* display = nullptr;
    EventListener* feedback = nullptr;
    std::vector<int32_t> codes;
};
} // namespace

// Results that arrive at once are shown only after 0.2 s; a failed read ends the wait with its message.
TEST_F(BoardWorld, ReadsWaitTheirMinimumAndFailuresShowTheirMessage)
{
    display->OnPageEnter(0);
    EXPECT_EQ(session.boardRequests, 1);
    EXPECT_EQ(session.boardRequest[1], 2); // filter 1 reads mode 2
    EXPECT_EQ(session.boardRequest[2], 1);
    Answer(3, 10, 1, 50);
    display->Update();
    EXPECT_FALSE(display->resultsShown);
    Advance(0.19f);
    display->Update();
    EXPECT_FALSE(display->resultsShown);
    Advance(0.02f);
    display->Update();
    EXPECT_TRUE(display->resultsShown);

    display->RestartRead(0);
    Answer(2, 0, 1, 0);
    Advance(1.0f);
    display->Update();
    EXPECT_FALSE(display->resultsShown); // still pending
    Answer(4, 0, 1, 0);
    display->Update();
    EXPECT_TRUE(display->resultsShown);
    EXPECT_EQ(display->statusKey, 0xBADu);
    EXPECT_EQ(display->visibleRows, 0);
}

// Next board twice within 0.7 s through input changes once; the action route has no delay.
TEST_F(BoardWorld, InputChangesWaitForTheDelay)
{
    display->OnPageEnter(0);
    display->HandleInput(nullptr, 3, 1.0f); // too soon after the page entered
    EXPECT_EQ(display->board, 0);
    Advance(0.8f);
    display->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(display->board, 1);
    Advance(0.3f);
    display->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(display->board, 1);
    display->ChangeBoard(true);
    EXPECT_EQ(display->board, 2);
    session.boardUnavailableMask = 0x1; // board 0 is skipped
    display->ChangeBoard(true);
    EXPECT_EQ(display->board, 1);
    EXPECT_EQ(TakeCodes(), (std::vector<int32_t>{9, 9, 9}));
    display->ChangeFilter(1);
    EXPECT_EQ(display->filter, 0);
    EXPECT_EQ(session.boardRequest[1], 1);
}

// After a filter change the selection lands on the user's row for kind 1 with the user on the page,
// else on row 1; a short page leaves the board's extra rows hidden.
TEST_F(BoardWorld, SelectionFollowsTheUsersRowOrTheFirst)
{
    display->OnPageEnter(0);
    struct Case
    {
        int32_t kind, userIndex, rows;
        int32_t selected, visible;
    };
    const Case cases[] = {{1, 4, 10, 5, 10}, {0, 4, 10, 1, 10}, {1, 12, 10, 1, 10}, {1, 2, 3, 3, 3}};
    for (const Case& c : cases)
    {
        display->ChangeFilter(0);
        Answer(3, c.rows, 1, 40);
        session.boardRead.kind = c.kind;
        session.boardRead.userIndex = c.userIndex;
        Advance(0.3f);
        display->Update();
        EXPECT_EQ(display->selectedRow, c.selected) << c.kind << " " << c.userIndex;
        EXPECT_EQ(display->visibleRows, c.visible) << c.rows;
    }
}

// Paging down from the last page does nothing; scrolling past the last row of a page with a next page
// turns the page; scrolling within the page is feedback 10.
TEST_F(BoardWorld, PagingStopsAtTheEnds)
{
    display->OnPageEnter(0);
    Answer(3, 10, 1, 25);
    Advance(0.3f);
    display->Update();
    TakeCodes();
    EXPECT_EQ(display->selectedRow, 10); // entering selects the last row
    ASSERT_TRUE(display->nextExists);
    display->ChangePage(true);
    EXPECT_EQ(session.boardRequest[2], 11);
    display->ChangePage(true); // locked while the read runs
    EXPECT_EQ(session.boardRequests, 2);
    Answer(3, 10, 11, 25);
    Advance(0.3f);
    display->Update();
    EXPECT_EQ(display->selectedRow, 1);
    display->Scroll(false);
    EXPECT_EQ(display->selectedRow, 2);
    display->ChangePage(true);
    Answer(3, 5, 21, 25);
    Advance(0.3f);
    display->Update();
    EXPECT_FALSE(display->nextExists);
    const int32_t requests = session.boardRequests;
    display->ChangePage(true);
    EXPECT_EQ(session.boardRequests, requests);
    display->ChangePage(false);
    EXPECT_EQ(session.boardRequest[2], 11);
    TakeCodes();
    Answer(3, 10, 11, 25);
    Advance(0.3f);
    display->Update();
    display->selectedRow = 10;
    display->Scroll(false); // past the last row: the next page, first row
    EXPECT_EQ(session.boardRequest[2], 21);
    EXPECT_EQ(TakeCodes(), (std::vector<int32_t>{9}));
}

// A peer's 192-byte name without a terminator is read bounded and terminated; rows past the shown ones
// have no text.
TEST_F(BoardWorld, UnterminatedRowNamesStayInBounds)
{
    display->OnPageEnter(0);
    Answer(3, 2, 1, 2);
    std::memset(session.boardRead.rows[0].name, 'q', ONLINE_BOARD_NAME_BYTES);
    session.boardRead.rows[0].rank = 1;
    session.boardRead.rows[0].score = 99;
    Advance(0.3f);
    display->Update();
    char wide[ONLINE_BOARD_NAME_BYTES + 8];
    int32_t rank = 0, score = 0;
    ASSERT_TRUE(display->RowText(1, wide, sizeof wide, &rank, &score));
    EXPECT_EQ(std::strlen(wide), size_t(ONLINE_BOARD_NAME_BYTES));
    EXPECT_EQ(score, 99);
    char small[8];
    ASSERT_TRUE(display->RowText(1, small, sizeof small, nullptr, nullptr));
    EXPECT_STREQ(small, "qqqqqqq");
    EXPECT_FALSE(display->RowText(3, small, sizeof small, nullptr, nullptr));
    EXPECT_FALSE(display->RowText(0, small, sizeof small, nullptr, nullptr));
}

// A player card asks for feedback 9 only for a signed-in user over shown results with rows, while the
// card is allowed and the page actions are open.
TEST_F(BoardWorld, PlayerCardsNeedASignedInUserAndShownRows)
{
    struct Case
    {
        int32_t signIn, rows;
        bool allowed, restart;
        size_t feedback;
    };
    const Case cases[] = {
        {2, 3, true, false, 1},  {0, 3, true, false, 0}, {2, 0, true, false, 0},
        {2, 3, false, false, 0}, {2, 3, true, true, 0}, // a new read is outstanding
    };
    UserSlot slot(0, 0);
    CUser user;
    user.slot = &slot;
    for (const Case& c : cases)
    {
        display->allowCard = c.allowed;
        display->OnPageEnter(0);
        Answer(3, c.rows, 1, 10);
        Advance(0.3f);
        display->Update();
        if (c.restart)
            display->RestartRead(0);
        slot.signInState = c.signIn;
        TakeCodes();
        display->DisplayGamerCard(&user);
        EXPECT_EQ(TakeCodes().size(), c.feedback) << c.signIn << " " << c.rows << " " << c.allowed;
    }
    user.slot = nullptr;
}
