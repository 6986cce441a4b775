// The online dialogs, the online menu's item sets and the lobby's player list.
#include "online/qOnlineDialogs.h"

#include "online/qNetSession.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineMachine.h"
#include "online/qOnlineSlots.h"

#include <cstring>

namespace
{
// These wrappers give the machine's entry points the handler signature; the controller is ignored.
void DgMessageAccept(int32_t)
{
    qOnlineMessageAccept();
}

void DgMessageCancel(int32_t)
{
    qOnlineMessageCancel();
}

void DgHostStart(int32_t)
{
    qOnlineHostStartGame();
}

void DgHostLeave(int32_t)
{
    qOnlineHostLeaveLobby();
}

void DgClientLeave(int32_t)
{
    qOnlineClientLeaveLobby();
}

void DgInvite(int32_t)
{
    qOnlineShowInviteOverlay();
}

void DgJoinSelected(int32_t)
{
    qOnlineJoinSelected();
}

constexpr OnlineDialogHandler kNone = nullptr;
// Table size: one entry per dialog id up to the client post-game one.
constexpr int32_t kDialogs = ONLINE_DIALOG_CLIENT_POST_GAME + 1;

// Indexed by dialog id; count and selection change as the lists do.
// clang-format off
OnlineDialogTable g_dialogs[kDialogs] = {
    {},
    // online menu
    {0, 0, {qOnlineMenuSelect, qOnlineMenuLeave, kNone, kNone}, {ONLINE_TEXT_SELECT, ONLINE_TEXT_CANCEL, 0, 0},
     {1, 2, 0, 0}, 0, kNone},
    // host lobby
    {0, 0, {DgHostStart, DgHostLeave, kNone, DgInvite}, {ONLINE_TEXT_START_GAME, ONLINE_TEXT_LEAVE_LOBBY, 0,
     ONLINE_TEXT_INVITE}, {1, 2, 0, 12}, 0, kNone},
    // client lobby
    {0, 0, {kNone, DgClientLeave, kNone, DgInvite}, {0, ONLINE_TEXT_LEAVE_LOBBY, 0, ONLINE_TEXT_INVITE},
     {0, 2, 0, 12}, 0, kNone},
    // creating lobby
    {0, 0, {kNone, qOnlineCreatingCancel, kNone, kNone}, {0, ONLINE_TEXT_CANCEL, 0, 0}, {0, 2, 0, 0}, 0, kNone},
    // searching
    {0, 0, {kNone, qOnlineSearchCancel, kNone, kNone}, {0, ONLINE_TEXT_CANCEL, 0, 0}, {0, 2, 0, 0}, 3, kNone},
    // joining
    {0, 0, {kNone, qOnlineListBack, kNone, kNone}, {0, ONLINE_TEXT_CANCEL, 0, 0}, {0, 2, 0, 0}, 0, kNone},
    // lobby list
    {0, 0, {DgJoinSelected, qOnlineListBack, kNone, qOnlineListRefresh},
     {ONLINE_TEXT_JOIN, ONLINE_TEXT_CANCEL, 0, ONLINE_TEXT_REFRESH}, {1, 2, 0, 8}, 4, kNone},
    // lobby list, empty
    {0, 0, {kNone, qOnlineListBack, qOnlineHostFromList, qOnlineListRefresh},
     {0, ONLINE_TEXT_CANCEL, ONLINE_TEXT_HOST, ONLINE_TEXT_REFRESH}, {0, 2, 9, 8}, 0, kNone},
    // quick match, empty
    {0, 0, {kNone, qOnlineListBack, qOnlineHostFromList, qOnlineListRefresh},
     {0, ONLINE_TEXT_CANCEL, ONLINE_TEXT_HOST, ONLINE_TEXT_SEARCH_AGAIN}, {0, 2, 9, 8}, 0, kNone},
    // quick match, empty (count asked)
    {0, 0, {kNone, qOnlineListBack, kNone, qOnlineListRefresh}, {0, ONLINE_TEXT_CANCEL, 0, ONLINE_TEXT_SEARCH_AGAIN},
     {0, 2, 0, 8}, 0, kNone},
    // message: the texts are the message's
    {0, 0, {DgMessageAccept, DgMessageCancel, kNone, kNone}, {0, 0, 0, 0}, {1, 2, 0, 0}, 0, kNone},
    // host post-game
    {0, 0, {kNone, qOnlinePostGameBackHost, kNone, kNone}, {0, ONLINE_TEXT_LEAVE_LOBBY, 0, 0}, {0, 2, 0, 0}, 0,
     kNone},
    // client post-game
    {0, 0, {kNone, qOnlinePostGameBackClient, kNone, kNone}, {0, ONLINE_TEXT_LEAVE_LOBBY, 0, 0}, {0, 2, 0, 0}, 0,
     kNone},
};
// clang-format on

const uint32_t kMenuItems[4] = {0x649EC269, 0x4EF3232F, 0x09135CC2, ONLINE_TEXT_HOST};
// Sub-state and state of each item of the second set (the default set is its last three).
const int32_t kMenuTargets[4][2] = {{118, 18}, {57, 9}, {42, 10}, {63, 1}};

// Clears every slot's button text and handler and the dialog texts, and marks the interface
// changed; a null record is ignored.
void DgClearButtons(OnlineInterface* record)
{
    if (!record)
        return;
    std::memset(record->buttonTextKeys, 0, sizeof(record->buttonTextKeys));
    std::memset(record->slotHandlers, 0, sizeof(record->slotHandlers));
    std::memset(record->dialogTextKeys, 0, sizeof(record->dialogTextKeys));
    record->interfaceChanged = 1;
}

// lastController is clamped to 0 outside 0 to 3, but the handler still gets the raw controller.
// For example, controller 5 stores 0 and calls the handler with 5. With no current dialog or no
// handler for the button, nothing is called.
void DgCall(int32_t button, int32_t controller)
{
    if (OnlineInterface* record = qOnlineGetInterface())
        record->lastController = controller >= 0 && controller < 4 ? controller : 0;
    if (OnlineDialogTable* d = qOnlineDialogTable(qOnlineCurrentDialog()))
        if (d->handlers[button])
            d->handlers[button](controller);
}
} // namespace

// Index 0 and anything at or beyond kDialogs give null.
OnlineDialogTable* qOnlineDialogTable(int32_t dialog)
{
    if (dialog <= ONLINE_DIALOG_NONE || dialog >= kDialogs)
        return nullptr;
    return &g_dialogs[dialog];
}

int32_t qOnlineCurrentDialog()
{
    const OnlineSession* s = qOnlineGetSession();
    return s ? s->dialog : ONLINE_DIALOG_NONE;
}

// Returns before rebinding when the dialog is already current. A button is bound only if it has a
// handler, a nonzero text and a slot between 1 and ONLINE_BUTTON_IDS - 1. For example, host lobby
// binds A to slot 1, B to 2 and D to 12, and skips C. The message dialog's texts are all 0, so it
// binds nothing here.
void qOnlineSetDialog(int32_t dialog)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineDialogTable* d = qOnlineDialogTable(dialog);
    if (!s || !d || s->dialog == dialog)
        return;
    s->dialog = dialog;
    OnlineInterface* record = qOnlineGetInterface();
    if (!record)
        return;
    DgClearButtons(record);
    for (int32_t b = 0; b < 4; ++b)
    {
        const int32_t slot = d->slots[b];
        if (!d->handlers[b] || d->textKeys[b] == 0 || slot <= 0 || slot >= ONLINE_BUTTON_IDS)
            continue;
        record->buttonTextKeys[slot] = d->textKeys[b];
        record->slotHandlers[slot] = d->handlers[b];
        record->dialogTextKeys[b] = d->textKeys[b];
    }
    OnlineState* st = qOnlineGetOnlineState();
    // A list slot marked selectOnShow asks for its selection again each time the dialog is shown.
    if (st && d->listSlot > 0 && d->listSlot < ONLINE_DISPLAY_SLOTS &&
        st->displaySlots[d->listSlot].selectOnShow)
        st->displaySlots[d->listSlot].selectRequest = 1;
    record->selection = d->selection;
}

// Count and selection are cleared before switching, so the record gets selection 0. When the
// dialog is already current, qOnlineSetDialog does nothing, which is why interfaceChanged is set
// here too.
void qOnlineResetDialog(int32_t dialog)
{
    OnlineDialogTable* d = qOnlineDialogTable(dialog);
    if (!d)
        return;
    d->count = 0;
    d->selection = 0;
    qOnlineSetDialog(dialog);
    if (OnlineInterface* record = qOnlineGetInterface())
        record->interfaceChanged = 1;
}

void qOnlineResetDialogs()
{
    for (OnlineDialogTable& d : g_dialogs)
    {
        d.count = 0;
        d.selection = 0;
    }
}

// With no current dialog, the next qOnlineSetDialog rebinds even the dialog that was shown before.
void qOnlineClearDialog()
{
    if (OnlineSession* s = qOnlineGetSession())
        s->dialog = ONLINE_DIALOG_NONE;
    DgClearButtons(qOnlineGetInterface());
}

void qOnlineDialogButtonA(int32_t controller)
{
    DgCall(0, controller);
}

void qOnlineDialogButtonB(int32_t controller)
{
    DgCall(1, controller);
}

void qOnlineDialogButtonC(int32_t controller)
{
    DgCall(2, controller);
}

void qOnlineDialogButtonD(int32_t controller)
{
    DgCall(3, controller);
}

// The selection steps by one and is clamped to 0 through count - 1. For example, count 3 at
// selection 2 moving down stays at 2, and count 0 gives 0. The dialog's list slot is updated and
// flagged only when it is selectable and its selection actually changes.
void qOnlineDialogMove(int32_t)
{
    OnlineDialogTable* d = qOnlineDialogTable(qOnlineCurrentDialog());
    OnlineInterface* record = qOnlineGetInterface();
    if (!d || !record)
        return;
    int32_t selection = d->selection + (record->moveDirection < 1 ? -1 : 1);
    if (selection > d->count - 1)
        selection = d->count - 1;
    if (selection < 0)
        selection = 0;
    d->selection = selection;
    record->selection = selection;
    OnlineState* st = qOnlineGetOnlineState();
    if (!st || d->listSlot <= 0 || d->listSlot >= ONLINE_DISPLAY_SLOTS)
        return;
    OnlineDisplaySlot& slot = st->displaySlots[d->listSlot];
    if (slot.selectable && slot.selection != selection)
    {
        slot.selection = selection;
        slot.selectionCopy = selection;
        slot.flags |= ONLINE_SLOT_SELECTION_CHANGED;
    }
}

void qOnlineDialogExtra(int32_t controller)
{
    OnlineDialogTable* d = qOnlineDialogTable(qOnlineCurrentDialog());
    if (d && d->extraHandler)
        d->extraHandler(controller);
}

int32_t qOnlineMenuItemCount()
{
    const OnlineState* st = qOnlineGetOnlineState();
    // Four items when menuSetSelector is nonzero, else three.
    return st && st->menuSetSelector ? 4 : 3;
}

const uint32_t* qOnlineMenuItems()
{
    // The three-item set is the four-item array from its second entry.
    return qOnlineMenuItemCount() == 4 ? kMenuItems : kMenuItems + 1;
}

void qOnlineChooseMenuSet()
{
    OnlineDialogTable& menu = g_dialogs[ONLINE_DIALOG_MENU];
    menu.count = qOnlineMenuItemCount();
    // Keeps the selection inside the new count when the set shrinks from four to three.
    if (menu.selection >= menu.count)
        menu.selection = menu.count - 1;
}

void qOnlinePublishMenuList()
{
    const OnlineInterface* record = qOnlineGetInterface();
    qOnlineSetSlotList(1, 0, qOnlineMenuItemCount(), qOnlineMenuItems(), record ? record->selection : 0, 0);
}

void qOnlineMenuSelect(int32_t)
{
    OnlineSession* s = qOnlineGetSession();
    const OnlineInterface* record = qOnlineGetInterface();
    if (!s)
        return;
    const int32_t count = qOnlineMenuItemCount();
    // A selection outside the current count returns without changing state.
    int32_t item = record ? record->selection : 0;
    if (item < 0 || item >= count)
        return;
    // For example, with three items, selection 0 becomes item 1 and so uses the targets {57, 9}.
    if (count == 3)
        ++item; // the default set is the second set without its first item
    s->requestedPlayersDefault = 0;
    const int32_t slot1 = 1;
    qOnlineSetState(kMenuTargets[item][0], kMenuTargets[item][1], 1, &slot1);
    qOnlineClearDialog();
}

void qOnlineUpdatePlayerList()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    // A change in connected players clears listBuilt, forcing a rebuild even without a refresh.
    const int32_t connected = s->netSession ? qNetGetPlayerCount(s->netSession) : 0;
    if (connected != s->playerCount)
    {
        s->playerCount = connected;
        s->listBuilt = 0;
    }
    const bool rebuilt = !s->listBuilt;
    OnlineDialogTable* d = qOnlineDialogTable(s->dialog);
    if (rebuilt)
    {
        int32_t n = 0;
        // Only in-use records among the first maxPlayers (at most ONLINE_MAX_PLAYERS) are listed,
        // packed with no gaps.
        for (int32_t i = 0; i < ONLINE_MAX_PLAYERS && i < s->maxPlayers; ++i)
        {
            OnlinePlayerRecord& r = s->tableA[i];
            if (!r.inUse)
                continue;
            size_t k = 0;
            // Each byte becomes one code unit, cut to fit the buffer with its terminator. For
            // example, "Bo" becomes {'B', 'o', 0}.
            for (; k + 1 < sizeof(r.wideName) / sizeof(r.wideName[0]) && r.name[k]; ++k)
                r.wideName[k] = char16_t(uint8_t(r.name[k]));
            r.wideName[k] = 0;
            s->playerNames[n++] = r.wideName;
            // The host sends its own players' status again to whoever is new.
            if (s->ownIndex == 0 && r.peerIndex == s->ownIndex)
                r.statusBits |= 0x8000;
        }
        s->playerNameCount = n;
        if (d)
        {
            d->count = n;
            // Keeps the selection within the rebuilt list; an empty list gives 0.
            if (d->selection >= n)
                d->selection = n > 0 ? n - 1 : 0;
        }
        s->listBuilt = 1;
    }
    // A rebuilt list is sent with the force kind; an unchanged one is sent with kind 0.
    qOnlineSetSlotList(6, rebuilt ? ONLINE_SLOT_KIND_FORCE : 0, s->playerNameCount, s->playerNames,
                       d ? d->selection : 0, 0);
}
