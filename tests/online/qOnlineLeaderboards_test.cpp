// Board table and leaderboard view on the local service with a stepped clock: finding boards, the
// keep-best upload pass, pending flags, failures, page sizes and the published view fields.
#include "OnlineTestSupport.h"

#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineLobby.h"

#include <string>

using namespace onlinetest;

namespace
{
const OnlineBoardRecord kLbBoards[] = {
    {0, "Leaderboard_total_stars"},
    {0, "Leaderboard_test_score"},
    {0, "Leaderboard_gold_medals"},
};

class LeaderboardTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        // The boards go into the store configuration before any test runs, so every test meets a
        // service that already knows the three names in kLbBoards.
        ConfigureBoards();
    }
    void TearDown() override
    {
        // The view is closed before the table is destroyed, and the fail switch is cleared, so a
        // test that set it cannot make the next test's board creation fail.
        qOnlineCloseLeaderboardView();
        qOnlineDestroyLeaderboards();
        qOnlineLeaderboardFailTables(false);
        OnlineTest::TearDown();
    }
    void ConfigureBoards()
    {
        // The board names are added to the base configuration, and the whole configuration is then
        // applied at once by plStoreConfigure.
        PlStoreConfig config = Config();
        for (const OnlineBoardRecord& b : kLbBoards)
            plStoreAddConfigBoard(&config, b.name);
        plStoreConfigure(config);
    }
    // Client, session and the three boards, found.
    void StartWithBoards()
    {
        StartAttached();
        // One update after attaching, before the boards are created.
        qOnlineUpdate();
        ASSERT_EQ(qOnlineCreateLeaderboards(3, kLbBoards), 1);
        // Six frames give the lookups by name time to finish; the assertion below fails the test
        // if they have not.
        Frames(6);
        ASSERT_TRUE(qOnlineGetLeaderboardTable()->allFound);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            qOnlineUpdate();
            // Each frame runs one update and then moves the stepped clock on by 16 ms, so timed
            // steps see the time pass.
            onlinetest::AdvanceMs(16);
        }
    }
    // Runs the upload pass of state 24 to its end.
    void UploadAll()
    {
        ASSERT_EQ(qOnlineUploadLeaderboardScores(), 1);
        // State 24 is the upload pass; the loop gives it at most 100 frames, and the check below
        // fails the test if the session has not gone back to state 1 by then.
        for (int i = 0; i < 100 && qOnlineGetSession()->state == 24; ++i)
            Frames(1);
        ASSERT_EQ(qOnlineGetSession()->state, 1);
    }
    // Opens or re-targets the view and runs frames until it is no longer loading.
    void View(int32_t board, int32_t mode, int32_t startRow, int32_t viewId = 7)
    {
        ASSERT_EQ(qOnlineOpenLeaderboardView(viewId, board, mode, startRow), 1);
        // Twenty frames run whatever the view's status, so a test may check a loaded, empty or
        // failed view afterwards.
        for (int i = 0; i < 20; ++i)
            Frames(1);
    }
};

TEST_F(LeaderboardTest, BoardsAreRegisteredAndFoundByName)
{
    // Index 1 carries its own flag 1 and a name the service was never given, so its lookup finds
    // nothing.
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_total_stars"}, {1, "Leaderboard_missing"},
                                        {0, "Leaderboard_gold_medals"}};
    StartAttached();
    qOnlineUpdate();
    ASSERT_EQ(qOnlineCreateLeaderboards(3, boards), 1);
    Frames(6);
    const LeaderboardTable* t = qOnlineGetLeaderboardTable();
    // allFound is true even though one handle stays 0, so it reports that the lookups ended, not
    // that each board was found.
    EXPECT_TRUE(t->allFound);
    // The missing board is still counted as registered: all three records go in.
    EXPECT_EQ(state.boardsRegistered, 3);
    EXPECT_EQ(qOnlineGetSession()->boardCount, 3);
    EXPECT_NE(t->boards[0].handle, 0u);
    EXPECT_EQ(t->boards[1].handle, 0u); // never created
    EXPECT_NE(t->boards[2].handle, 0u);
    EXPECT_EQ(qOnlineGetLeaderboardCount(), 3);
    // Flags: the board's own, 1 for an index outside the session's count.
    const struct
    {
        int32_t index;
        uint32_t flags;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {-1, 1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(qOnlineGetBoardFlags(c.index), c.flags) << c.index;
        EXPECT_EQ(qOnlineIsLeaderboardUnavailable(c.index), c.flags) << c.index;
    }
}

TEST_F(LeaderboardTest, LongBoardNamesAreCutAndTerminated)
{
    const std::string longName(300, 'x');
    const OnlineBoardRecord boards[] = {{0, longName.c_str()}};
    StartAttached();
    ASSERT_EQ(qOnlineCreateLeaderboards(1, boards), 1);
    // A 300-character name keeps only its first 127 characters, and the result reads back as a
    // terminated string.
    EXPECT_EQ(std::string(qOnlineGetLeaderboardTable()->boards[0].name), std::string(127, 'x'));
}

TEST_F(LeaderboardTest, FailedScoreTablesReportFailure)
{
    StartAttached();
    qOnlineLeaderboardFailTables(true);
    // With the fail switch on, creation returns 0, leaves no table and sets neither the session's
    // board count nor the capacity.
    EXPECT_EQ(qOnlineCreateLeaderboards(3, kLbBoards), 0);
    EXPECT_EQ(qOnlineGetLeaderboardTable(), nullptr);
    EXPECT_EQ(qOnlineGetSession()->boardCount, 0);
    EXPECT_EQ(state.boardCapacity, 0);
}

TEST_F(LeaderboardTest, CreationNeedsStateAndSessionAndNoPass)
{
    // No client or session is attached yet, so creation is refused.
    EXPECT_EQ(qOnlineCreateLeaderboards(3, kLbBoards), 0); // nothing attached
    StartWithBoards();
    qOnlineSetLeaderboardScore(0, 0, 5);
    ASSERT_EQ(qOnlineUploadLeaderboardScores(), 1);
    Frames(2); // 233, 66: the pass runs
    ASSERT_TRUE(qOnlineLeaderboardUploadRunning());
    // A second creation is refused while the pass runs, and the table already made is kept.
    EXPECT_EQ(qOnlineCreateLeaderboards(3, kLbBoards), 0);
    EXPECT_NE(qOnlineGetLeaderboardTable(), nullptr);
}

TEST_F(LeaderboardTest, SetScoreChecksPlayerAndBoard)
{
    EXPECT_EQ(qOnlineSetLeaderboardScore(0, 0, 1), 0); // no table
    StartWithBoards();
    const struct
    {
        int32_t player, board, result;
    } cases[] = {{0, 0, 0}, {3, 2, 0}, {4, 0, 1}, {-1, 0, 1}, {0, 3, 1}, {0, -1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(qOnlineSetLeaderboardScore(c.player, c.board, 9), c.result) << c.player << "," << c.board;
}

TEST_F(LeaderboardTest, ScoreForUnregisteredBoardUploadsNothing)
{
    StartWithBoards();
    // Board 5 is outside the three registered boards, so the call returns 1 and nothing is queued
    // for the pass.
    EXPECT_EQ(qOnlineSetLeaderboardScore(0, 5, 100), 1);
    UploadAll();
    EXPECT_EQ(Service()->boardUploads, 0);
    // The pass still runs to its end, and uploadStatus is back at 0 afterwards.
    EXPECT_EQ(state.uploadStatus, 0);
}

TEST_F(LeaderboardTest, LaterScoreIsSentOnceAndTheBestIsKept)
{
    StartWithBoards();
    EXPECT_EQ(qOnlineSetLeaderboardScore(0, 1, 50), 0);
    UploadAll();
    EXPECT_EQ(qOnlineSetLeaderboardScore(0, 1, 70), 0);
    // The pass sends the last score set, not the higher one, so 40 goes out here.
    EXPECT_EQ(qOnlineSetLeaderboardScore(0, 1, 40), 0); // replaces 70 before the upload
    UploadAll();
    UploadAll(); // nothing pending any more
    // The first pass sends 50 and the second sends 40; the third finds no pending flag and sends
    // nothing.
    EXPECT_EQ(Service()->uploadedScores, (std::vector<int32_t>{50, 40}));
    EXPECT_EQ(qOnlineGetSession()->subState, ONLINE_SUBSTATE_IDLE);
    View(1, 1, 1);
    ASSERT_EQ(state.entryCount, 1);
    // The service keeps each player's best score, so 50 stays on the board after the later 40 and
    // is ranked 1.
    EXPECT_EQ(state.entries->entries[0].score, 50); // keep best
    EXPECT_EQ(state.ownRank, 1);
}

TEST_F(LeaderboardTest, BoardMissingOnTheServiceDropsItsScore)
{
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_missing"}, {0, "Leaderboard_test_score"}};
    StartAttached();
    qOnlineUpdate();
    ASSERT_EQ(qOnlineCreateLeaderboards(2, boards), 1);
    // Four frames are enough for the two lookups by name.
    Frames(4);
    qOnlineSetLeaderboardScore(0, 0, 11);
    qOnlineSetLeaderboardScore(0, 1, 22);
    UploadAll();
    EXPECT_EQ(Service()->uploadedScores, (std::vector<int32_t>{22}));
    // The score for the board the service lacks is never sent, and its pending flag is cleared
    // rather than left for a later pass.
    EXPECT_EQ(qOnlineGetLeaderboardTable()->pending[0], 0);
}

TEST_F(LeaderboardTest, UploadEntryPointRules)
{
    StartWithBoards();
    OnlineSession* s = qOnlineGetSession();
    // In state 3 the pass is refused outright.
    s->state = 3;
    EXPECT_EQ(qOnlineUploadLeaderboardScores(), 0);
    s->state = 1;
    ASSERT_NE(qOnlineLobbyCreate(4), nullptr);
    EXPECT_EQ(qOnlineUploadLeaderboardScores(), 0);
    // While a lobby exists the pass is refused with uploadStatus 2, and the session state is left
    // at 1.
    EXPECT_EQ(state.uploadStatus, 2);
    EXPECT_EQ(s->state, 1);
    qOnlineLobbyDeleteObjects();
    s->dialog = ONLINE_DIALOG_MENU;
    EXPECT_EQ(qOnlineUploadLeaderboardScores(), 1);
    EXPECT_EQ(state.uploadStatus, 1);
    // Once accepted, the pass sets uploadStatus 1 and enters state 24 at subState 233.
    EXPECT_EQ(s->state, 24);
    EXPECT_EQ(s->subState, 233);
    EXPECT_FALSE(qOnlineIsSessionInProgress());
    // A pass that is already running is not started again.
    EXPECT_EQ(qOnlineUploadLeaderboardScores(), 0); // state 24 now
    // Ten frames end the pass; the dialog set before it is still there afterwards, and
    // uploadStatus is back at 0.
    Frames(10);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_IDLE);
    EXPECT_EQ(s->dialog, ONLINE_DIALOG_MENU);
    EXPECT_EQ(state.uploadStatus, 0);
}

TEST_F(LeaderboardTest, StartingANetworkedGameClearsEveryPendingScore)
{
    StartWithBoards();
    qOnlineSetLeaderboardScore(0, 0, 5);
    // Two pending scores on different players and boards, so the clearing is checked beyond one
    // slot.
    qOnlineSetLeaderboardScore(2, 1, 6);
    ASSERT_NE(qOnlineLobbyCreate(4), nullptr);
    ASSERT_TRUE(qOnlineLeaderboardStartPass());
    // Beginning the lobby's game returns 1 and stops the running pass.
    EXPECT_EQ(qOnlineLobbyBeginGame(), 1);
    EXPECT_FALSE(qOnlineLeaderboardUploadRunning());
    const LeaderboardTable* t = qOnlineGetLeaderboardTable();
    // Every slot of the pending table, boardCount times scoreTableWidth, must be clear, not just
    // the two slots that were set.
    for (int32_t i = 0; i < t->boardCount * t->scoreTableWidth; ++i)
        EXPECT_EQ(t->pending[i], 0) << i;
    qOnlineLobbyDeleteObjects();
}

TEST_F(LeaderboardTest, SignedOutDuringAPassEndsIt)
{
    StartWithBoards();
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_total_stars"}};
    // Creating again replaces the found table with a one-board table whose handle has not been
    // looked up yet.
    ASSERT_EQ(qOnlineCreateLeaderboards(1, boards), 1); // handle not yet found
    qOnlineSetLeaderboardScore(0, 0, 5);
    Service()->loggedOn = false;
    qOnlineUpdateSignInStatus();
    ASSERT_TRUE(qOnlineLeaderboardStartPass());
    qOnlineLeaderboardUploadStep(); // no handle, signed out: phase 2
    EXPECT_EQ(qOnlineGetLeaderboardTable()->uploadPhase, 2);
    // The next step in phase 2 ends the pass without any upload.
    qOnlineLeaderboardUploadStep();
    EXPECT_FALSE(qOnlineLeaderboardUploadRunning());
    EXPECT_EQ(Service()->boardUploads, 0);
}

TEST_F(LeaderboardTest, BestScoreReadsBackAfterARestart)
{
    StartWithBoards();
    qOnlineSetLeaderboardScore(0, 2, 1234);
    UploadAll();
    // The table is destroyed and the service shut down, then the boards are configured again
    // before the restart, so the read below only passes if the service kept the score across the
    // restart.
    qOnlineDestroyLeaderboards();
    qOnlineSteamShutdown();
    ConfigureBoards();
    StartWithBoards();
    View(2, 1, 1);
    ASSERT_EQ(state.entryCount, 1);
    EXPECT_EQ(state.entries->entries[0].score, 1234);
    // The row's name is the player's persona name on the service.
    EXPECT_EQ(std::string(state.entries->entries[0].name), Service()->GetPersonaName());
}

// With nothing published the menus' reads reach the leaderboard view and its result record comes back
// as a read: board count and availability from the session, a mode out of range refused.
TEST_F(LeaderboardTest, TheMenusReadTheViewWhenNothingIsPublished)
{
    StartWithBoards();
    qOnlineSetLeaderboardScore(0, 2, 1234);
    UploadAll();
    // A null service state means nothing is published, so the qOnlineService calls below go to the
    // view.
    ASSERT_EQ(qOnlineServiceState(), nullptr);
    EXPECT_EQ(qOnlineServiceLeaderboardCount(), 3);
    // Bit 0 is clear for board 2, which is in range and flagged 0, and set for board 3, which is
    // outside the count of 3.
    EXPECT_EQ(qOnlineServiceBoardUnavailable(2) & 1u, 0u);
    EXPECT_EQ(qOnlineServiceBoardUnavailable(3) & 1u, 1u);
    // Mode 4 is refused with 0; mode 1 on the same board is accepted.
    EXPECT_EQ(qOnlineServiceReadLeaderboard(2, 4, 1), 0);
    ASSERT_EQ(qOnlineServiceReadLeaderboard(2, 1, 1), 1);
    Frames(20);
    const OnlineBoardRead* r = qOnlineServiceBoardRead();
    ASSERT_NE(r, nullptr);
    // State 3 is a done read: one row holding the uploaded 1234 at first rank 1.
    EXPECT_EQ(r->state, 3);
    ASSERT_EQ(r->rowCount, 1);
    EXPECT_EQ(r->rows[0].score, 1234);
    EXPECT_EQ(r->firstRank, 1);
    EXPECT_EQ(std::string(r->rows[0].name), Service()->GetPersonaName());
}

// Every read the menus ask for is answered: a page with no rows (the player has no score there) comes back
// done and empty, and a board the view may not show comes back failed; neither leaves the read looking
// unanswered, which would hold the menus' board page waiting for good.
TEST_F(LeaderboardTest, TheMenusHearAnEmptyPageAndARefusedBoardAsAnswers)
{
    // Board 1 carries flag 1, and no board has index 2.
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_total_stars"}, {1, "Leaderboard_test_score"}};
    StartAttached();
    qOnlineUpdate();
    ASSERT_EQ(qOnlineCreateLeaderboards(2, boards), 1);
    Frames(4);
    // Only a stranger has a score on board 0; the player has none there.
    Service()->SetBoardEntry("Leaderboard_total_stars", 99, "stranger", 1000);
    const struct
    {
        const char* what;
        int32_t board, mode;
        int32_t state, rows;
        uint32_t text;
    } cases[] = {
        {"the player is not on the board", 0, 1, 3, 0, ONLINE_TEXT_BOARD_NOT_RANKED},
        {"from the first row", 0, 3, 3, 1, 0},
        {"a board marked unavailable", 1, 1, 4, 0, ONLINE_TEXT_BOARD_FAILED},
        {"a board never registered", 2, 3, 4, 0, ONLINE_TEXT_BOARD_FAILED},
        {"available again", 0, 1, 3, 0, ONLINE_TEXT_BOARD_NOT_RANKED},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(qOnlineServiceReadLeaderboard(c.board, c.mode, 1), 1);
        Frames(20);
        const OnlineBoardRead* r = qOnlineServiceBoardRead();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->state, c.state);
        // rowCount is checked only for done reads; failed reads are checked only by state and
        // text.
        if (c.state == 3)
            EXPECT_EQ(r->rowCount, c.rows);
        // Mode 3 from the first row finds the stranger and shows no text; mode 1 around the player
        // finds no row and shows the not-ranked text.
        EXPECT_EQ(r->messageId, c.text);
    }
    // From the moment it is asked, a read is under way: the last page is no answer to it.
    for (int32_t mode : {3, 2, 1})
    {
        ASSERT_EQ(qOnlineServiceReadLeaderboard(0, mode, 1), 1);
        // The read reports state 2 at once, before any frame runs.
        EXPECT_EQ(qOnlineServiceBoardRead()->state, 2) << mode;
        Frames(20);
        EXPECT_EQ(qOnlineServiceBoardRead()->state, 3) << mode;
    }
}

// ---- the view ----

TEST_F(LeaderboardTest, PageRowsShapeTheFirstGlobalRequest)
{
    const struct
    {
        int32_t pageRows, start, end;
    } cases[] = {{10, -3, 4}, {1, 1, 0}, {0, -48, 49}, {101, -48, 49}, {-5, -48, 49}, {100, -48, 49}};
    StartWithBoards();
    qOnlineSetLeaderboardScore(0, 0, 3);
    // The player needs a score on board 0 for the around-user request.
    UploadAll();
    for (const auto& c : cases)
    {
        state.pageRows = c.pageRows;
        View(0, 1, 1);
        EXPECT_EQ(Service()->lastDownloadRequest, k_ELeaderboardDataRequestGlobalAroundUser) << c.pageRows;
        EXPECT_EQ(Service()->lastDownloadStart, c.start) << c.pageRows;
        EXPECT_EQ(Service()->lastDownloadEnd, c.end) << c.pageRows;
        // The view is closed between cases so that each View call opens a new view and makes a new
        // first request.
        qOnlineCloseLeaderboardView();
    }
}

TEST_F(LeaderboardTest, ADownloadKeepsAtMostThePage)
{
    StartWithBoards();
    for (int32_t i = 0; i < 300; ++i)
        Service()->SetBoardEntry("Leaderboard_test_score", 1000 + uint64_t(i), "rival", 300 - i);
    Service()->downloadWholeBoard = true;
    View(1, 3, 1);
    // The download returns the whole board, but only 100 entries are kept, while the board's total
    // and the row total still report all 300.
    EXPECT_EQ(state.entryCount, 100);
    EXPECT_EQ(state.viewStatus, 3);
    EXPECT_EQ(state.boardTotal, 300);
    EXPECT_EQ(state.totalRows, 300);
    EXPECT_EQ(state.firstRank, 1);
    EXPECT_LE(state.entryCount, ONLINE_VIEW_MAX_ENTRIES);
}

TEST_F(LeaderboardTest, OpeningWithAnotherModeStillMakesTheView)
{
    StartWithBoards();
    // Opening in mode 4 returns 0, yet the view is still made: it is in state 209 with status 1
    // and keeps mode 4.
    EXPECT_EQ(qOnlineOpenLeaderboardView(3, 0, 4, 1), 0);
    EXPECT_TRUE(qOnlineLeaderboardViewExists());
    EXPECT_EQ(qOnlineLeaderboardViewState(), 209);
    EXPECT_EQ(state.viewMode, 4);
    EXPECT_EQ(state.viewStatus, 1);
    qOnlineCloseLeaderboardView();
    EXPECT_FALSE(qOnlineLeaderboardViewExists());
    // Closing the view sends its state back to 1.
    EXPECT_EQ(qOnlineLeaderboardViewState(), 1);
}

TEST_F(LeaderboardTest, OpeningSignedOutShowsTheSignInTextAndMakesNoView)
{
    StartWithBoards();
    Service()->loggedOn = false;
    qOnlineUpdateSignInStatus();
    // Signed out, no view is made; the sign-in text is shown with failure kind 3 and status 4, and
    // the state is 210.
    EXPECT_EQ(qOnlineOpenLeaderboardView(1, 0, 1, 1), 0);
    EXPECT_FALSE(qOnlineLeaderboardViewExists());
    EXPECT_EQ(state.statusTextKey, ONLINE_TEXT_NOT_SIGNED_IN);
    EXPECT_EQ(state.failureKind, 3);
    EXPECT_EQ(state.viewStatus, 4);
    EXPECT_EQ(qOnlineLeaderboardViewState(), 210);
    // A single step takes the state from 210 back to 1.
    qOnlineStepLeaderboardView();
    EXPECT_EQ(qOnlineLeaderboardViewState(), 1);
}

TEST_F(LeaderboardTest, LoadingAndNothingFoundTexts)
{
    StartWithBoards();
    // Right after opening, the view is in state 208, showing the loading text with status 2.
    ASSERT_EQ(qOnlineOpenLeaderboardView(1, 0, 1, 1), 1);
    EXPECT_EQ(qOnlineLeaderboardViewState(), 208);
    EXPECT_EQ(state.statusTextKey, ONLINE_TEXT_BOARD_LOADING);
    EXPECT_EQ(state.viewStatus, 2);
    const struct
    {
        int32_t mode;
        uint32_t key;
    } cases[] = {{1, ONLINE_TEXT_BOARD_NOT_RANKED}, {2, ONLINE_TEXT_BOARD_NO_FRIENDS}, {3, ONLINE_TEXT_BOARD_NO_ROWS}};
    for (const auto& c : cases)
    {
        qOnlineCloseLeaderboardView();
        View(0, c.mode, 1);
        EXPECT_EQ(state.statusTextKey, c.key) << c.mode;
        EXPECT_EQ(state.viewStatus, 1) << c.mode;
        EXPECT_EQ(state.entryCount, 0) << c.mode;
    }
}

TEST_F(LeaderboardTest, FriendsListTheUsersOwnEntry)
{
    StartWithBoards();
    Service()->SetBoardEntry("Leaderboard_total_stars", 99, "stranger", 1000);
    // The stranger's 1000 is above the player's 10.
    qOnlineSetLeaderboardScore(0, 0, 10);
    UploadAll();
    View(0, 2, 1);
    ASSERT_EQ(state.entryCount, 1);
    // The friends mode lists only the player's own entry, at its global rank 2 behind the
    // stranger, as row 0 of 1 with no status text.
    EXPECT_EQ(state.entries->entries[0].rank, 2);
    EXPECT_EQ(state.totalRows, 1);
    EXPECT_EQ(state.ownEntryIndex, 0);
    EXPECT_EQ(state.statusTextKey, 0u);
}

TEST_F(LeaderboardTest, EntryNamesAreBoundedNarrowAndWide)
{
    StartWithBoards();
    const std::string longName(200, 'n');
    Service()->SetBoardEntry("Leaderboard_total_stars", 99, longName.c_str(), 1000);
    View(0, 3, 1);
    ASSERT_EQ(state.entryCount, 1);
    const LeaderboardEntry& e = state.entries->entries[0];
    // A 200-character name is cut to 63 characters in both the narrow and the wide copy, and each
    // reads back as a terminated string.
    EXPECT_EQ(std::string(e.name), std::string(63, 'n'));
    EXPECT_EQ(std::u16string(e.wideName), std::u16string(63, u'n'));
    // The narrow and wide name buffers together take 192 bytes.
    EXPECT_EQ(sizeof(e.name) + sizeof(e.wideName), 192u);
}

TEST_F(LeaderboardTest, FailureTextsBySignIn)
{
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_missing"}};
    StartAttached();
    qOnlineUpdate();
    ASSERT_EQ(qOnlineCreateLeaderboards(1, boards), 1);
    // Three frames for the one lookup, which finds nothing.
    Frames(3);
    View(0, 3, 1);
    EXPECT_EQ(state.statusTextKey, ONLINE_TEXT_BOARD_FAILED);
    // A board the service lacks fails with failure kind 2 and shows the failed text.
    EXPECT_EQ(state.failureKind, 2);
    EXPECT_EQ(state.viewStatus, 4); // stays failed while shown
    Service()->loggedOn = false;
    Frames(2); // the sign-in check runs after the view's step
    // After sign-out the text changes to signed-out and the failure kind to 1.
    EXPECT_EQ(state.statusTextKey, ONLINE_TEXT_BOARD_SIGNED_OUT);
    EXPECT_EQ(state.failureKind, 1);
    Frames(1);
    // One more frame closes the failed view, and its state goes back to 1.
    EXPECT_FALSE(qOnlineLeaderboardViewExists());
    EXPECT_EQ(qOnlineLeaderboardViewState(), 1);
}

TEST_F(LeaderboardTest, RequestsForUnusableBoardsAreDropped)
{
    const OnlineBoardRecord boards[] = {{1, "Leaderboard_total_stars"}, {0, "Leaderboard_test_score"}};
    StartAttached();
    qOnlineUpdate();
    ASSERT_EQ(qOnlineCreateLeaderboards(2, boards), 1);
    Frames(4);
    // Board 0 is flagged 1, board 2 was never registered and -1 is out of range; none of them may
    // reach the service.
    for (int32_t board : {0, 2, -1})
    {
        View(board, 1, 1);
        // A lastDownloadRequest still at -1 means no download was asked for.
        EXPECT_EQ(Service()->lastDownloadRequest, -1) << board;
    }
}

TEST_F(LeaderboardTest, ReadEntryPointsFollowTheView)
{
    // Before the client starts, the read is refused.
    EXPECT_EQ(qOnlineReadLeaderboard(1, 0, 1, 1), 0); // not running
    StartWithBoards();
    EXPECT_EQ(qOnlineReadLeaderboard(1, 0, 0, 1), 0);
    // Mode 0 and mode 4 are refused, while mode 3 is accepted.
    EXPECT_EQ(qOnlineReadLeaderboard(1, 0, 4, 1), 0);
    EXPECT_EQ(qOnlineReadLeaderboard(1, 0, 3, 1), 1);
    Frames(10);
    EXPECT_EQ(state.viewStatus, 1);
    // Cancelling the read removes the view.
    qOnlineCancelLeaderboardRead();
    EXPECT_FALSE(qOnlineLeaderboardViewExists());
}

TEST_F(LeaderboardTest, RepeatedGlobalRequestPagesFromTheStartRow)
{
    StartWithBoards();
    for (int32_t i = 0; i < 30; ++i)
        Service()->SetBoardEntry("Leaderboard_total_stars", 1000 + uint64_t(i), "rival", 100 + i);
    qOnlineSetLeaderboardScore(0, 0, 1);
    UploadAll();
    state.pageRows = 10;
    View(0, 1, 1);
    // The player's 1 is below all 30 rivals, so the first request around the player reports rank
    // 31.
    EXPECT_EQ(state.ownRank, 31);
    EXPECT_EQ(Service()->lastDownloadRequest, k_ELeaderboardDataRequestGlobalAroundUser);
    // Start row 11 on an open view becomes a global request for rows 11 to 20, one page of 10, and
    // the first rank shown is 11.
    View(0, 1, 11);
    EXPECT_EQ(Service()->lastDownloadRequest, k_ELeaderboardDataRequestGlobal);
    EXPECT_EQ(Service()->lastDownloadStart, 11);
    EXPECT_EQ(Service()->lastDownloadEnd, 20);
    EXPECT_EQ(state.firstRank, 11);
    // The field is reset so that a skipped request can be seen.
    Service()->lastDownloadRequest = -1;
    View(0, 1, 40); // beyond the board
    // Row 40 lies past the 31 rows of the board, so no request is made.
    EXPECT_EQ(Service()->lastDownloadRequest, -1);
}
} // namespace
