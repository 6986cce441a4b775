// The leaderboard fade display on built boards over a table-driven published session and the stepped
// clock: rows replicated from the template, the default board, results put on the board only once the
// fades have ended, short pages, status texts and board changes between records.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "online/qOnlineServices.h"

using namespace tarsktech::framework::menu;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
constexpr uint32_t kFadeDisplayType = 0xE39042B9u; // "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay"
constexpr uint32_t kBoardType = 0xD19DB1B0u;       // "..._Board"
constexpr uint32_t kEntryType = 0x07D6F70Cu;       // "..._Board_Entry"
constexpr uint32_t kTotalTextParam = 0xBB7148B6u;
constexpr uint32_t kStatusParam = 0x4318B130u;
constexpr uint32_t kDefaultBoardParam = 0xB56C95B2u;
constexpr uint32_t kBoardIdParam = 0x931C31E1u;
constexpr uint32_t kTemplateParam = 0xA425734Du;
constexpr uint32_t kColumnParam = 0x965BBDD5u;
constexpr uint32_t kAlwaysMappingParam = 0x4F8F2E29u, kResultsMappingParam = 0x982CD80Bu;
// Buttons 0 and 1 of a page or mapping row: shown flag, text {table, id}.
constexpr uint32_t kShown[2] = {0x3775A1C8u, 0xFD162452u};
constexpr uint32_t kText[2] = {0xF4032868u, 0x2A0B6735u};

std::set<const CFBehaviour*> g_fading;
uint64_t g_fadeTicks = 0;
uint64_t FadeSteppedTicks()
{
    return g_fadeTicks;
}

struct BuiltBoard
{
    BehaviourTextureOverlay* overlay = nullptr;
    CFWorldNode* entry = nullptr;
};

class FadeBoards : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        ProjectSettingsData settings;
        settings.row[10] = 1; // one row per board: the bare test world replicates no behaviours
        ApplyProjectSettings(settings);
        ops = GetDeferredOverlayOps();
        ops.isAnimating = [](CFBehaviour* o) { return g_fading.count(o) != 0; };
        SetDeferredOverlayOps(&ops);
        g_fading.clear();
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(256);
            ownAlterPool = true;
        }
        for (int32_t id : {3, 4, 5})
            RegisterFrameworkLeaderboard(id);
        qOnlineServiceClear(&session);
        session.leaderboardCount = 3;
        qOnlineServiceUse(&session);

        display = new MenuComponent_LeaderboardDisplay_FadeDisplay(nullptr);
        owned.push_back(display);
        CFWorldNode* n = AddNode(sector, page->node, "board display", kFadeDisplayType, display);
        boards[0] = AddBoard(n, "Stars", 3);
        boards[1] = AddBoard(n, "Medals", 5);
        total = Text(n, "Total", 0);
        SetNode(n->EntityClass(), kTotalTextParam, total->node);
        CFWorldNode* status = AddNode(sector, n, "Status", 0, Owned(new BehaviourTextureOverlay(nullptr)));
        statusText = Text(status, "StatusText", 0);
        SetNode(n->EntityClass(), kStatusParam, status);
        Set<int32_t>(n->EntityClass(), kDefaultBoardParam, 5);
        display->inputTimer.getTicks = FadeSteppedTicks;
        display->readTimer.getTicks = FadeSteppedTicks;
        g_fadeTicks = 1000;
        display->Initialise(nullptr, &record, MenuChannel, 8);
    }
    void TearDown() override
    {
        qOnlineServiceUse(nullptr);
        ClearFrameworkLeaderboards();
        ResetFrameworkSettings();
        SetDeferredOverlayOps(nullptr);
        ItemWorld::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }
    template <class T> T* Owned(T* b)
    {
        owned.push_back(b);
        return b;
    }
    BehaviourStringOverlay* Text(CFWorldNode* parent, const char* name, uint32_t type)
    {
        auto* t = Owned(new BehaviourStringOverlay(nullptr));
        AddNode(sector, parent, name, type, t);
        return t;
    }
    // A board with its template entry: rank, name and score columns.
    BuiltBoard AddBoard(CFWorldNode* display, const std::string& name, int32_t id)
    {
        BuiltBoard b;
        b.overlay = Owned(new BehaviourTextureOverlay(nullptr));
        CFWorldNode* boardNode = AddNode(sector, display, name.c_str(), kBoardType, b.overlay);
        Set<int32_t>(boardNode->EntityClass(), kBoardIdParam, id);
        auto* row = Owned(new BehaviourTextureOverlay(nullptr));
        row->height = 20.0f;
        b.entry = AddNode(sector, boardNode, (name + "Entry").c_str(), 0, row);
        for (int32_t column : {0, 1, 2})
        {
            CFWorldNode* c = AddNode(sector, b.entry, (name + "Column" + std::to_string(column)).c_str(),
                                     kEntryType, Owned(new BehaviourStringOverlay(nullptr)));
            Set<int32_t>(c->EntityClass(), kColumnParam, column);
        }
        SetNode(boardNode->EntityClass(), kTemplateParam, b.entry);
        return b;
    }
    static void Advance(float seconds) { g_fadeTicks += qkMillisecondsToTicks(seconds * 1000.0f); }
    void Answer(int32_t state, int32_t rows, int32_t first, int32_t total)
    {
        OnlineBoardRead& r = session.boardRead;
        r.state = state;
        r.rowCount = rows;
        r.firstRank = first;
        r.total = total;
        r.pageSize = 3;
        for (int32_t i = 0; i < rows && i < ONLINE_BOARD_PAGE_ROWS; ++i)
        {
            const std::string name = "Player" + std::to_string(first + i);
            std::memset(r.rows[i].name, 'x', ONLINE_BOARD_NAME_BYTES); // no terminator from the peer
            std::memcpy(r.rows[i].name, name.c_str(), name.size() + 1);
            r.rows[i].rank = first + i;
            r.rows[i].score = 1000 - i;
        }
    }
    LeaderboardBoardRecord* Shown() { return display->currentBoard; }

    OnlineServiceState session;
    DeferredOverlayOps ops{};
    bool ownAlterPool = false;
    MenuComponent_LeaderboardDisplay_FadeDisplay* display = nullptr;
    BuiltBoard boards[2];
    BehaviourStringOverlay* total = nullptr;
    BehaviourStringOverlay* statusText = nullptr;
};
} // namespace

// Each board gets the project's row count (here its template row), the columns by their type, every row
// hidden. The page enter shows the data's default board.
TEST_F(FadeBoards, BoardsAreBuiltAndTheDefaultBoardIsShown)
{
    ASSERT_EQ(display->boards.size(), 2u);
    for (const LeaderboardBoardRecord& b : display->boards)
    {
        ASSERT_EQ(b.rows.size(), 1u);
        for (const LeaderboardEntryRecord& r : b.rows)
        {
            ASSERT_NE(r.row, nullptr);
            EXPECT_NE(r.column0, nullptr);
            EXPECT_NE(r.column1, nullptr);
            EXPECT_EQ(r.extra.size(), 1u);
            EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(r.row), 0.0f);
        }
    }
    display->OnPageEnter(0);
    ASSERT_EQ(Shown(), &display->boards[1]); // id 5
    EXPECT_EQ(display->board, 2);            // its index in the framework's table
    EXPECT_EQ(session.boardRequest[0], 2);
    EXPECT_EQ(display->locks & BOARD_LOCK_PAGE, BOARD_LOCK_PAGE);
}

// Results wait for the read's 0.2 s and for the rows' fade; an empty page leaves the row hidden; a page
// with a row fills rank, name and score and shows it with the total; the page actions open again.
TEST_F(FadeBoards, ResultsShowOnceTheFadesEndAndEmptyPagesStayHidden)
{
    display->OnPageEnter(0);
    LeaderboardBoardRecord* b = Shown();
    ASSERT_NE(b, nullptr);
    Answer(3, 0, 1, 0);
    Advance(0.3f);
    display->Update();
    display->Update();
    EXPECT_FALSE(b->rows[0].hasData);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(b->rows[0].row), 0.0f);
    EXPECT_EQ(menutest::NarrowText(total->Text()), "0");

    display->RestartRead(0);
    Answer(3, 1, 7, 40);
    g_fading.insert(b->rows[0].row);
    Advance(0.3f);
    display->Update();
    EXPECT_TRUE(display->resultsShown);
    EXPECT_FALSE(b->rows[0].hasData); // the row still fades out
    EXPECT_NE(display->locks & BOARD_LOCK_PAGE, 0);
    g_fading.clear();
    display->Update();
    ASSERT_TRUE(b->rows[0].hasData);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(b->rows[0].row), 1.0f);
    EXPECT_EQ(menutest::NarrowText(static_cast<BehaviourStringOverlay*>(b->rows[0].column1)->Text()), "Player7");
    EXPECT_EQ(menutest::NarrowText(static_cast<BehaviourStringOverlay*>(b->rows[0].column0)->Text()), "7");
    EXPECT_EQ(menutest::NarrowText(static_cast<BehaviourStringOverlay*>(b->rows[0].extra[0])->Text()), "1000");
    EXPECT_EQ(menutest::NarrowText(total->Text()), "40");
    EXPECT_EQ(display->locks & BOARD_LOCK_PAGE, 0);
}

// A board change moves between board records: the old board's rows fade out, the new board shows; a
// board id without a record, or the board already shown, is no change.
TEST_F(FadeBoards, BoardChangesMoveBetweenRecords)
{
    display->OnPageEnter(0);
    Answer(3, 1, 1, 3);
    Advance(0.3f);
    display->Update();
    display->Update();
    LeaderboardBoardRecord* medals = Shown();
    ASSERT_EQ(medals, &display->boards[1]);
    ASSERT_TRUE(medals->rows[0].hasData);
    display->ChangeBoard(true); // index 2 -> 0, id 3: the stars board
    ASSERT_EQ(Shown(), &display->boards[0]);
    EXPECT_EQ(display->board, 0);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(medals->rows[0].row), 0.0f);
    EXPECT_FLOAT_EQ(menutest::OverlayAlphaTarget(boards[0].overlay), 1.0f);
    display->ChangeBoard(true); // index 1, id 4: no record
    EXPECT_EQ(Shown(), &display->boards[0]);
    EXPECT_EQ(display->board, 0);
}

// The page's buttons: the always mapping at page enter; the results mapping's button only while a read
// has come back with rows.
TEST_F(FadeBoards, ThePageButtonsFollowTheResults)
{
    struct TextRef
    {
        uint32_t table, id;
    };
    CFWorldNode* always = AddNode(sector, nullptr, "Always", qkNameHash("Framework_Menu_ButtonMapping"));
    Set<uint8_t>(always->EntityClass(), kShown[0], 1);
    Set<TextRef>(always->EntityClass(), kText[0], TextRef{0, 11});
    CFWorldNode* results = AddNode(sector, nullptr, "Results", qkNameHash("Framework_Menu_ButtonMapping"));
    Set<uint8_t>(results->EntityClass(), kShown[1], 1);
    Set<TextRef>(results->EntityClass(), kText[1], TextRef{0, 22});
    SetNode(display->Data(), kAlwaysMappingParam, always);
    SetNode(display->Data(), kResultsMappingParam, results);
    CFEntityClass* pageData = page->Data();
    Set<uint8_t>(pageData, kShown[1], 0);
    auto shown = [&](int i) { return FrameworkDataValue<uint8_t>(pageData, kShown[i], 0); };

    display->OnPageEnter(0);
    EXPECT_EQ(shown(0), 1);
    EXPECT_EQ(FrameworkDataValue<TextRef>(pageData, kText[0], TextRef{}).id, 11u);
    EXPECT_EQ(shown(1), 0);
    Answer(3, 1, 1, 1);
    Advance(0.3f);
    display->Update();
    EXPECT_EQ(shown(1), 1);
    EXPECT_EQ(FrameworkDataValue<TextRef>(pageData, kText[1], TextRef{}).id, 22u);
    display->RestartRead(0);
    EXPECT_EQ(shown(1), 0);
    Answer(3, 0, 1, 0); // no rows: no results buttons
    Advance(0.3f);
    display->Update();
    EXPECT_EQ(shown(1), 0);
}

// A default board id the framework's table lacks leaves the display without a board: no read, and the
// actions do nothing.
TEST_F(FadeBoards, AnUnknownDefaultBoardLeavesNoBoard)
{
    Set<int32_t>(display->Data(), kDefaultBoardParam, 9);
    display->OnPageEnter(0);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(session.boardRequests, 0);
    display->ChangeFilter(1);
    display->ChangeBoard(true);
    EXPECT_EQ(session.boardRequests, 0);
}
