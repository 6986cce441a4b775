// The leaderboard display's logic: one page of an online leaderboard at a time, with board, filter and
// page changes, a scrolled selection, the input delay and the read's minimum wait. The presentation is
// left to hooks (fades, rows, arrows).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/menu/MenuComponent.h"
#include "framework/utils/FrameworkUtilities.h"

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

// The framework's leaderboard table: the game registers its board ids in order; a board's index is the
// online layer's board index.
void RegisterFrameworkLeaderboard(int32_t boardId);
void ClearFrameworkLeaderboards();
// The index of a board id, -1 when it is not registered; the id of an index, -1 outside the table.
int32_t FrameworkLeaderboardIndex(int32_t boardId);
int32_t FrameworkLeaderboardId(int32_t index);

// One row of a board: its overlay, rank (column 0), name (column 1), picture and the score columns.
struct LeaderboardEntryRecord
{
    bool hasData = false;
    tarsktech::overlay::BehaviourOverlay* row = nullptr;
    tarsktech::overlay::BehaviourOverlay* column0 = nullptr;
    tarsktech::overlay::BehaviourOverlay* column1 = nullptr;
    tarsktech::overlay::BehaviourOverlay* picture = nullptr;
    std::vector<tarsktech::overlay::BehaviourOverlay*> extra;
};

// A designer-built board below the display: its overlay, selection overlay, data and rows.
struct LeaderboardBoardRecord
{
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
    tarsktech::overlay::BehaviourOverlay* selection = nullptr;
    CFEntityClass* data = nullptr;
    int32_t boardId = 0;
    std::vector<LeaderboardEntryRecord> rows;
};

constexpr float kLeaderboardInputDelay = 0.7f; // seconds between two changes made through input
constexpr float kLeaderboardReadHold = 0.2f;   // a read reports pending this long whatever the answer
constexpr int32_t kLeaderboardFeedbackChange = 9;
constexpr int32_t kLeaderboardFeedbackScroll = 10;

// Locks.
constexpr uint8_t BOARD_LOCK_FILTER = 0x1;
constexpr uint8_t BOARD_LOCK_BOARD = 0x2;
constexpr uint8_t BOARD_LOCK_PAGE = 0x4;
// Request flags.
constexpr uint8_t BOARD_READ_OUTSTANDING = 0x2;
constexpr uint8_t BOARD_SELECT_FIRST = 0x4;
constexpr uint8_t BOARD_SELECT_OWN = 0x8;

// Direction 1: 0 -> 2 -> 1 -> 0; direction 0: 0 -> 1 -> 2 -> 0.
int32_t NextLeaderboardFilter(int32_t filter, int32_t direction);
// The "Framework_Strings" id of a filter's name.
uint32_t LeaderboardFilterTextKey(int32_t filter);

class MenuComponent_LeaderboardDisplay : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_LeaderboardDisplay")

  public:
    explicit MenuComponent_LeaderboardDisplay(CFWorldNode* node) : MenuComponent(node) {}
    // Reads the switches, builds a record per board child (rows replicated from its template entry) and
    // resolves the headings, filter and total texts, arrows and status panel.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Update() override;
    void HandleInput(CUser* user, int32_t button, float value) override;
    void OnPageEnter(uint8_t flags) override;
    void OnPageExit(uint8_t flags) override;

    // The default board id and initial filter in the data: the next page enter takes them.
    void SetProperties(int32_t boardId, int32_t initialFilter);
    void ChangeBoard(bool forward);
    void ChangeFilter(int32_t direction);
    void ChangePage(bool next);
    void Scroll(bool up);
    // A signed-in user's card over shown results: feedback only (no card opens on this platform).
    void DisplayGamerCard(CUser* user);
    // Asks for the page that starts at the 0-based start.
    void RestartRead(int32_t start);
    // 2 pending (always during the read's first 0.2 s), 3 done, 4 failed; 0 with no read outstanding.
    int32_t ReadState() const;
    // A shown row's (1-based) player name, rank and score: the name copied bounded and terminated, as a
    // peer's name may fill its 192 bytes. False for a row without data.
    bool RowText(int32_t row, char* name, int32_t capacity, int32_t* rank, int32_t* score) const;

    virtual void OnFilterChanging(int32_t) {}
    virtual void OnBoardChanging(int32_t) {}
    virtual void OnEntriesCleared() {}
    virtual void ShowArrows(bool, bool) {}
    virtual void OnStatusChanged() {}
    virtual void OnRequestStarted() {}
    virtual void OnResultsArrived() {}
    virtual void MoveSelection() {}

    // The board record of a leaderboard id, or null.
    LeaderboardBoardRecord* FindBoard(int32_t boardId);

    int32_t filter = 1;
    int32_t board = 0;
    int32_t boardRows = 10; // the rows the board was built with
    bool allowBoard = true, allowFilter = true, allowPaging = true, allowScroll = true, allowCard = true;
    uint8_t locks = 0;
    uint8_t requestFlags = 0;
    Stopwatch inputTimer;
    Stopwatch readTimer;
    // The page shown.
    bool resultsShown = false;
    int32_t selectedRow = 0; // 1-based
    int32_t rowCount = 0;
    int32_t visibleRows = 0; // rows with data; the board's others stay hidden
    uint32_t statusKey = 0;
    bool previousExists = false, nextExists = false;
    int32_t previousStart = 0, nextStart = 0; // 0-based starts
    uint32_t lastMessageId = 0;
    // What Initialise found.
    std::vector<LeaderboardBoardRecord> boards;
    LeaderboardBoardRecord* currentBoard = nullptr;
    LeaderboardBoardRecord* previousBoard = nullptr; // the board shown before the last change
    tarsktech::overlay::BehaviourOverlay* headings[3] = {};
    tarsktech::overlay::BehaviourOverlay* filterText = nullptr;
    tarsktech::overlay::BehaviourOverlay* totalText = nullptr;
    tarsktech::overlay::BehaviourOverlay* upArrow = nullptr;
    tarsktech::overlay::BehaviourOverlay* downArrow = nullptr;
    tarsktech::overlay::BehaviourOverlay* statusOverlay = nullptr;
    tarsktech::overlay::BehaviourOverlay* statusText = nullptr;

  private:
    void Feedback(int32_t code);
    void TakeResults();
    void BuildBoards();
    void BuildRows(LeaderboardBoardRecord& board, CFWorldNode* boardNode);
};

// The fade display: the hooks as 0.3-second alpha fades; texts change once what hid them has faded.
class MenuComponent_LeaderboardDisplay_FadeDisplay : public MenuComponent_LeaderboardDisplay
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_LeaderboardDisplay,
                          "tarsktech::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay")

  public:
    explicit MenuComponent_LeaderboardDisplay_FadeDisplay(CFWorldNode* node) : MenuComponent_LeaderboardDisplay(node) {}
    // Also every overlay at rest and every row hidden at once.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    // The logic, then the pending texts and, once nothing fades, the results on the board.
    void Update() override;
    void OnPageExit(uint8_t flags) override;

    void OnFilterChanging(int32_t previous) override;
    void OnBoardChanging(int32_t oldBoard) override;
    void OnEntriesCleared() override;
    void ShowArrows(bool up, bool down) override;
    void OnStatusChanged() override;
    void OnResultsArrived() override;
    void MoveSelection() override;
    // The board's selection onto the selected row's height over time (0: at once).
    void PlaceSelection(float time);
    // Fades in the row picture that is that overlay.
    void ShowEntryPicture(CUser* user, tarsktech::overlay::BehaviourOverlay* picture);

    // Rows with data from the shown page: rank, name and score columns.
    void FillBoard();
    void HideRows(LeaderboardBoardRecord* board, float time);

    uint8_t pending = 0;        // bit 0 headings, 1 filter text, 2 rows, 3 status text
    uint8_t resultsPending = 0; // bit 0 results arrived and not yet shown
};

} // namespace tarsktech::framework::menu
