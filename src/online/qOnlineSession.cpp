// The session record's life and the session operations the client layer calls; the state sub-machines,
// display slots and dialogs build on these.
#include "online/qOnlineSession.h"
#include "online/qOnlineServices.h"

#include "online/qOnlineLobby.h"
#include "online/qOnlineP2P.h"

#include "online/qNetReplication.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineDialogs.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <new>

namespace
{
// Keeps the online layer's three current records: the framework's state record, which is borrowed,
// and the interface record and session, which are allocated here. Attach remembers the state
// record, rebuilds the interface record and creates a session. Create needs a state record with a
// game-started callback and zeroes the session into idle. Detach and free undo these steps
// separately. qOnlineSetState is the central state change: it mirrors the in-game and menu flags
// into the state record and resets display slots. The message, end, cancel and ready operations
// build on it.
OnlineState* g_onlineStateRecord = nullptr;
OnlineInterface* g_onlineInterface = nullptr;
OnlineSession* g_onlineSession = nullptr;
} // namespace

int qOnlineAttach(OnlineState* state)
{
    if (!state)
        return 0;
    g_onlineStateRecord = state;
    // The old interface record is freed before the new one is made, so repeated attaches keep only
    // one.
    delete g_onlineInterface;
    g_onlineInterface = new (std::nothrow) OnlineInterface();
    // If allocation fails, the state record stays remembered but no session is created.
    if (!g_onlineInterface)
        return 0;
    qOnlineResetSlots();
    return qOnlineCreateSession();
}

void qOnlineDetach()
{
    g_onlineStateRecord = nullptr;
    delete g_onlineInterface;
    g_onlineInterface = nullptr;
}

int qOnlineCreateSession()
{
    OnlineState* state = g_onlineStateRecord;
    if (!state || !state->gameStartedCallback)
        return 0;
    qOnlineSteamInit();
    // An existing session is reused and zeroed in place rather than reallocated.
    if (!g_onlineSession)
        g_onlineSession = new (std::nothrow) OnlineSession;
    if (!g_onlineSession)
        return 0;
    // The zeroing clears every table and pointer, including userTable, before the defaults below
    // are written.
    std::memset(g_onlineSession, 0, sizeof(*g_onlineSession));
    OnlineSession& s = *g_onlineSession;
    std::strncpy(s.gameName, "TarskTech Test", sizeof(s.gameName) - 1);
    // A non-positive default becomes 1, so 0 gives 1 and 8 stays 8.
    s.maxPlayers = state->defaultMaxPlayers > 0 ? state->defaultMaxPlayers : 1;
    s.joinModeWord = -1;
    s.state = 1;
    s.subState = ONLINE_SUBSTATE_IDLE;
    s.localPlayerRefreshPending = 1;
    qOnlineResetSlots();
    qOnlineResetDialogs();
    qOnlineClearDialog();
    return 1;
}

void qOnlineFreeSession()
{
    // The user table is closed only while a session exists. Deleting a null pointer does nothing.
    if (g_onlineSession)
        qOnlineCloseUserTable();
    delete g_onlineSession;
    g_onlineSession = nullptr;
}

OnlineState* qOnlineGetOnlineState()
{
    return g_onlineStateRecord;
}

OnlineSession* qOnlineUseSession(OnlineSession* session, OnlineState* state)
{
    OnlineSession* previous = g_onlineSession;
    // The session and state record are swapped together. The interface record is not swapped and
    // stays shared.
    g_onlineSession = session;
    g_onlineStateRecord = state;
    return previous;
}

OnlineSession* qOnlineGetSession()
{
    return g_onlineSession;
}

OnlineInterface* qOnlineGetInterface()
{
    return g_onlineInterface;
}

void qOnlineSetState(int32_t subState, int32_t state, int32_t count, const int32_t* slots)
{
    OnlineSession* s = g_onlineSession;
    if (!s)
        return;
    // Zero means "keep the current value", so state 0 and sub-state 0 can never be entered through
    // this call.
    if (state != 0)
        s->state = state;
    if (subState != 0)
        s->subState = subState;
    if (g_onlineStateRecord)
    {
        // isInGameState is recomputed on every call, even when neither word changed.
        g_onlineStateRecord->isInGameState = s->state == 8 ? 1 : 0;
        // Reaching idle hides the menu; no other sub-state makes it visible here.
        if (s->subState == ONLINE_SUBSTATE_IDLE)
            g_onlineStateRecord->menuVisible = 0;
    }
    for (int32_t i = 0; slots && i < count; ++i)
    {
        // ONLINE_SLOT_ALL resets every slot and the status timer. Any other entry resets one slot,
        // and slot 3 also clears the timer. For example, {3, 5} resets slots 3 and 5 and the
        // timer.
        if (slots[i] == ONLINE_SLOT_ALL)
        {
            qOnlineResetSlots();
            s->statusTimer = {};
            continue;
        }
        qOnlineResetSlot(slots[i]);
        if (slots[i] == 3)
            s->statusTimer = {};
    }
}

void qOnlineReturnToIdle()
{
    const int32_t all = ONLINE_SLOT_ALL;
    qOnlineSetState(ONLINE_SUBSTATE_IDLE, 1, 1, &all);
    if (g_onlineStateRecord)
        g_onlineStateRecord->menuShown = 0;
}

bool qOnlineIsSessionInProgress()
{
    const OnlineSession* s = g_onlineSession;
    return s && s->subState != ONLINE_SUBSTATE_IDLE && s->state != 24;
}

OnlinePlayerRecord* qOnlineGetPlayer(int32_t index, int32_t table)
{
    OnlineSession* s = g_onlineSession;
    // The index must be below both maxPlayers and 16.
    if (!s || index < 0 || index >= s->maxPlayers || index >= ONLINE_MAX_PLAYERS)
        return nullptr;
    if (table == 0)
        return s->tableAValid ? &s->tableA[index] : nullptr;
    if (table == 1)
        return s->tableBValid ? &s->tableB[index] : nullptr;
    return nullptr;
}

namespace
{
void SetOwnReady(int32_t index, int32_t ready)
{
    OnlineSession* s = g_onlineSession;
    if (!s || !s->userTable || !s->netSession || index < 0 || index >= ONLINE_MAX_PLAYERS)
        return;
    OnlinePlayerRecord& r = s->tableA[index];
    // Only a record that is in use and whose peer index is this machine's own is changed.
    if (r.inUse && r.peerIndex == s->ownIndex)
        r.ready = ready;
}

void TakeMessageButton(int32_t state, int32_t subState)
{
    // qOnlineSetState takes the sub-state first, so the message's state and sub-state arrive here
    // in swapped order.
    qOnlineSetState(subState, state);
    qOnlineClearSlot(2);
    qOnlineClearDialog();
}
} // namespace

void qOnlineSetReady(int32_t index)
{
    SetOwnReady(index, 1);
}

void qOnlineClearReady(int32_t index)
{
    SetOwnReady(index, 0);
}

void qOnlineClearAllReady()
{
    OnlineSession* s = g_onlineSession;
    if (!s || !s->userTable)
        return;
    for (OnlinePlayerRecord& r : s->tableA)
        if (r.inUse)
            r.ready = 0;
}

void qOnlineMessageAccept()
{
    OnlineSession* s = g_onlineSession;
    // Acts only while the message sub-state shows and the button has a text key. A message without
    // that button ignores the press.
    if (s && s->subState == ONLINE_SUBSTATE_MESSAGE && s->message.acceptTextKey != 0)
        TakeMessageButton(s->message.acceptState, s->message.acceptSubState);
}

void qOnlineMessageCancel()
{
    OnlineSession* s = g_onlineSession;
    if (s && s->subState == ONLINE_SUBSTATE_MESSAGE && s->message.cancelTextKey != 0)
        TakeMessageButton(s->message.cancelState, s->message.cancelSubState);
}

void qOnlineEndSession()
{
    OnlineSession* s = g_onlineSession;
    if (!s)
        return;
    qNetReplicationStop();
    // Bit 0x4 of the session flags decides whether the session-ended callback runs. menuVisible is
    // set either way.
    const bool gameRuns = (s->flags & 0x4) != 0;
    if (OnlineState* state = g_onlineStateRecord)
    {
        if (gameRuns && state->sessionEndedCallback)
            state->sessionEndedCallback(state->user);
        state->menuVisible = 1;
    }
    // The lobby and the transport go with the session; the lobby's members learn it from the store.
    qOnlineLobbyEndNetwork();
    qOnlineLobbyDeleteObjects();
    // Only bit 0x100 is cleared; the session stays allocated.
    s->flags &= ~0x100u;
}

int qOnlineCancelSession()
{
    // The published record goes to idle first, even when the checks below then return 0.
    qOnlineServiceCancel();
    OnlineSession* s = g_onlineSession;
    // The online mode attaches its record while it runs.
    if (!s || !g_onlineStateRecord)
        return 0;
    const OnlineInterface* record = qOnlineGetInterface();
    // Step result 4 with flag 0x80000 clear returns 1 without touching the session state.
    if (record && record->stepResult == 4 && !(s->flags & 0x80000u))
        return 1;
    qOnlineReturnToIdle();
    return 1;
}

void qOnlineShowMessage(uint32_t textKey, uint32_t acceptTextKey, int32_t acceptState, int32_t acceptSubState,
                        uint32_t cancelTextKey, int32_t cancelState, int32_t cancelSubState, int32_t show)
{
    OnlineSession* s = g_onlineSession;
    if (!s)
        return;
    // The whole message is stored, and the status timer's text cleared, even when show is 0.
    s->message = {textKey, acceptTextKey, acceptState, acceptSubState, cancelTextKey, cancelState, cancelSubState};
    s->statusTimer.textKey = 0;
    if (!show)
        return;
    qOnlineClearDialog();
    if (OnlineDialogTable* d = qOnlineDialogTable(ONLINE_DIALOG_MESSAGE))
    {
        d->textKeys[0] = acceptTextKey;
        d->textKeys[1] = cancelTextKey;
    }
    qOnlineSetDialog(ONLINE_DIALOG_MESSAGE);
    // previousSubState is taken before the switch, so showing a message while one already shows
    // leaves it at 2.
    s->previousSubState = s->subState;
    // Slots are reset only when entering sub-state 2 from another sub-state. Replacing a shown
    // message keeps them.
    if (s->subState != ONLINE_SUBSTATE_MESSAGE)
    {
        s->subState = ONLINE_SUBSTATE_MESSAGE;
        qOnlineResetSlots();
    }
    if (g_onlineStateRecord)
    {
        // The text entry is looked up by key and forced into slot 2. A key with no entry passes
        // that result on unchanged.
        g_onlineStateRecord->messageTextEntry = qOnlineFindStringEntry(textKey);
        qOnlineSetSlotText(2, ONLINE_SLOT_KIND_FORCE, g_onlineStateRecord->messageTextEntry);
        g_onlineStateRecord->menuVisible = 1;
    }
}
