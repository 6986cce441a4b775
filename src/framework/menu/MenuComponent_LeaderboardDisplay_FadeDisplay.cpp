// The leaderboard display's fade presentation: 0.3-second alpha fades, texts swapped once hidden, and
// the results put on the board once every fade has ended and the read is at least 0.2 s old.
#include <cstring>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkString.h"
#include "online/qOnlineServices.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::OVERLAY_TYPE_STRING;

namespace tarsktech::framework::menu
{
namespace
{
constexpr float kFdFade = 0.3f;
constexpr float kFdMove = 0.2f;
constexpr uint32_t kFdMoveStyle = 3;
constexpr float kFdShown = 127.0f;
constexpr uint8_t kPendingHeadings = 0x1, kPendingFilter = 0x2, kPendingRows = 0x4, kPendingStatus = 0x8;
constexpr uint32_t kFdFrameworkStrings = 0xA3199C66u;
constexpr uint32_t kBoardHeadingParams[3] = {0x46E3B1E2u, 0x0F7773C8u, 0x02345511u};

// A null overlay is skipped. A time of 0 makes the change at once.
void FdAlpha(BehaviourOverlay* o, float alpha, float time)
{
    if (o)
        o->AlterAlphaTo(alpha, time, 0, false);
}

bool FdFading(BehaviourOverlay* o)
{
    // An overlay counts as fading while the deferred overlay queue animates it.
    return o && GetDeferredOverlayOps().isAnimating(o);
}

BehaviourStringOverlay* FdText(BehaviourOverlay* o)
{
    // Only string overlays are cast. Any other overlay gives null, so text setters skip it.
    return o && o->GetOverlayType() == OVERLAY_TYPE_STRING ? static_cast<BehaviourStringOverlay*>(o)
                                                           : nullptr;
}

void FdSetNumber(BehaviourOverlay* o, int32_t value)
{
    if (BehaviourStringOverlay* t = FdText(o))
        t->SetTextInt(value);
}
} // namespace

void MenuComponent_LeaderboardDisplay_FadeDisplay::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                              EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent_LeaderboardDisplay::Initialise(menu, record, channelIn, poolIn);
    pending = 0;
    resultsPending = 0;
    // Every board's rows start hidden at once.
    for (LeaderboardBoardRecord& b : boards)
        HideRows(&b, 0.0f);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::HideRows(LeaderboardBoardRecord* b, float time)
{
    if (!b)
        return;
    for (LeaderboardEntryRecord& r : b->rows)
        FdAlpha(r.row, 0.0f, time);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnFilterChanging(int32_t)
{
    FdAlpha(filterText, 0.0f, kFdFade);
    // The new filter text is set in Update, only after the old text has faded out.
    pending |= kPendingFilter;
    locks |= BOARD_LOCK_PAGE;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnBoardChanging(int32_t)
{
    // Only heading 0's fade is watched. Update swaps all three headings once it ends.
    FdAlpha(headings[0], 0.0f, kFdFade);
    pending |= kPendingHeadings;
    // The board shown before is faded out with its selection and rows, while the new board's
    // overlay fades in.
    if (previousBoard && previousBoard != currentBoard)
    {
        FdAlpha(previousBoard->overlay, 0.0f, kFdFade);
        FdAlpha(previousBoard->selection, 0.0f, kFdFade);
        HideRows(previousBoard, kFdFade);
    }
    if (currentBoard)
        FdAlpha(currentBoard->overlay, kFdShown, kFdFade);
    FdAlpha(totalText, 0.0f, kFdFade);
    locks |= BOARD_LOCK_PAGE;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnEntriesCleared()
{
    // The arrows vanish at once. ShowArrows only ever shows them.
    FdAlpha(upArrow, 0.0f, 0.0f);
    FdAlpha(downArrow, 0.0f, 0.0f);
    HideRows(currentBoard, kFdFade);
    // The rows stay pending until row 0 has finished fading.
    pending |= kPendingRows;
    if (currentBoard)
        FdAlpha(currentBoard->selection, 0.0f, kFdFade);
    locks |= BOARD_LOCK_PAGE;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::ShowArrows(bool up, bool down)
{
    if (up)
        FdAlpha(upArrow, kFdShown, kFdFade);
    if (down)
        FdAlpha(downArrow, kFdShown, kFdFade);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnStatusChanged()
{
    // Without a status text the panel is left alone and nothing becomes pending.
    if (!statusText)
        return;
    FdAlpha(statusOverlay, 0.0f, kFdFade);
    pending |= kPendingStatus;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnResultsArrived()
{
    resultsPending |= 0x1;
    locks |= BOARD_LOCK_PAGE; // page actions wait until the results are on the board
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::ShowEntryPicture(CUser*, BehaviourOverlay* picture)
{
    if (!currentBoard || !picture)
        return;
    // Only a picture belonging to one of the current board's rows is faded in.
    for (LeaderboardEntryRecord& r : currentBoard->rows)
        if (r.picture == picture)
            FdAlpha(picture, kFdShown, kFdFade);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::MoveSelection()
{
    PlaceSelection(kFdMove);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::PlaceSelection(float time)
{
    // The selected row must exist in the board and have an overlay.
    if (!currentBoard || !currentBoard->selection || selectedRow < 1 ||
        size_t(selectedRow) > currentBoard->rows.size() || !currentBoard->rows[size_t(selectedRow - 1)].row)
        return;
    float x = 0.0f, y = 0.0f, rowX = 0.0f, rowY = 0.0f;
    currentBoard->selection->GetPosition(&x, &y);
    currentBoard->rows[size_t(selectedRow - 1)].row->GetPosition(&rowX, &rowY);
    // The selection keeps its own x and takes the row's y.
    currentBoard->selection->AlterPositionXYTo(x, rowY, time, kFdMoveStyle, false);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnPageExit(uint8_t flags)
{
    MenuComponent_LeaderboardDisplay::OnPageExit(flags);
    pending = 0;
    resultsPending = 0;
    // On exit every overlay is hidden at once and nothing stays pending.
    for (BehaviourOverlay* o :
         {headings[0], headings[1], headings[2], filterText, totalText, upArrow, downArrow, statusOverlay})
        FdAlpha(o, 0.0f, 0.0f);
    for (LeaderboardBoardRecord& b : boards)
        HideRows(&b, 0.0f);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::FillBoard()
{
    if (!currentBoard)
        return;
    for (LeaderboardEntryRecord& r : currentBoard->rows)
        r.hasData = false;
    for (size_t i = 0; i < currentBoard->rows.size() && int32_t(i) < visibleRows; ++i)
    {
        LeaderboardEntryRecord& r = currentBoard->rows[i];
        char name[ONLINE_BOARD_NAME_BYTES];
        int32_t rank = 0, score = 0;
        // Filling stops at the first row RowText refuses.
        if (!RowText(int32_t(i) + 1, name, int32_t(sizeof name), &rank, &score))
            break;
        r.hasData = true;
        if (BehaviourStringOverlay* t = FdText(r.column1))
        {
            char16_t wide[ONLINE_BOARD_NAME_BYTES];
            qkNarrowToWideN(wide, name, ONLINE_BOARD_NAME_BYTES);
            // The last element is forced to 0, so the wide name is always terminated.
            wide[ONLINE_BOARD_NAME_BYTES - 1] = 0;
            t->SetText(wide);
        }
        FdSetNumber(r.column0, rank);
        for (BehaviourOverlay* extra : r.extra)
            FdSetNumber(extra, score);
    }
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::Update()
{
    MenuComponent_LeaderboardDisplay::Update();
    if (!currentBoard)
    {
        // Without a current board, pending swaps are dropped, not kept for later.
        pending = 0;
        return;
    }
    if ((pending & kPendingHeadings) && !FdFading(headings[0]))
    {
        for (int i = 0; i < 3; ++i)
        {
            // Each heading parameter holds two words, passed as a pair to SetTextFromId. A first
            // word of 0 leaves the text as it is, though the heading still fades in.
            uint32_t text[2] = {0, 0};
            if (const void* at = FrameworkDataParam(currentBoard->data, kBoardHeadingParams[i]))
                std::memcpy(text, at, sizeof text);
            if (BehaviourStringOverlay* t = FdText(headings[i]); t && text[0])
                t->SetTextFromId(text[0], text[1]);
            FdAlpha(headings[i], kFdShown, kFdFade);
        }
        pending &= uint8_t(~kPendingHeadings);
    }
    if ((pending & kPendingFilter) && !FdFading(filterText))
    {
        if (BehaviourStringOverlay* t = FdText(filterText))
            t->SetTextFromId(kFdFrameworkStrings, LeaderboardFilterTextKey(filter));
        FdAlpha(filterText, kFdShown, kFdFade);
        pending &= uint8_t(~kPendingFilter);
    }
    if ((pending & kPendingRows) && (currentBoard->rows.empty() || !FdFading(currentBoard->rows[0].row)))
        pending &= uint8_t(~kPendingRows);
    if ((pending & kPendingStatus) && !FdFading(statusOverlay))
    {
        // When message 0 or an unknown message is found, the panel stays hidden, but the pending
        // bit is still cleared.
        const char16_t* text = lastMessageId ? qOnlineFindString(lastMessageId) : nullptr;
        if (text)
        {
            if (BehaviourStringOverlay* t = FdText(statusText))
                t->SetText(text);
            FdAlpha(statusOverlay, kFdShown, kFdFade);
        }
        pending &= uint8_t(~kPendingStatus);
    }
    // The results, once nothing fades and the read's minimum wait is over.
    if (!(resultsPending & 0x1) || pending || currentBoard->rows.empty() ||
        FdFading(currentBoard->rows[0].row) || !resultsShown)
        return;
    // This runs only after ReadState has left its 0.2 s hold, since TakeResults set resultsShown.
    FillBoard();
    const OnlineBoardRead* read = qOnlineServiceBoardRead();
    FdSetNumber(totalText, read ? read->total : 0);
    FdAlpha(totalText, kFdShown, kFdFade);
    if (currentBoard->selection && visibleRows > 0)
    {
        FdAlpha(currentBoard->selection, kFdShown, kFdFade);
        // The selection is snapped to its row at once as it fades in.
        PlaceSelection(0.0f);
    }
    for (LeaderboardEntryRecord& r : currentBoard->rows)
        if (r.hasData)
        {
            FdAlpha(r.row, kFdShown, kFdFade);
            // Row pictures restart hidden. ShowEntryPicture fades them in.
            FdAlpha(r.picture, 0.0f, 0.0f);
        }
    resultsPending = 0;
    // Page actions are allowed again only now, once the rows are on the board.
    locks &= uint8_t(~BOARD_LOCK_PAGE);
}

} // namespace tarsktech::framework::menu
