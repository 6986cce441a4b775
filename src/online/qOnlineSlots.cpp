// Display slots, the status timer and the text pool of the attached online state record.
#include "online/qOnlineSlots.h"

#include "kernel/qkKernel.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineSession.h"

#include <cstring>

namespace
{
// Slots that keep the selection passed to qOnlineSetSlotList. In any other slot the stored
// selection is always -1, and no selection change is ever raised.
const int32_t kSelectableSlots[] = {1, 4, 6, 11, 12, 17, 18, 20, 21};
// Slots that StartSlot marks select-on-show. Every selectable slot is in this list too, and slots
// 2, 3, 7, 8 and 22 are added.
const int32_t kSelectOnShowSlots[] = {1, 2, 3, 4, 6, 7, 8, 11, 12, 17, 18, 20, 21, 22};

// A linear search, used only by StartSlot to turn a slot number into its two words.
bool InList(const int32_t* list, size_t count, int32_t slot)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i] == slot)
            return true;
    return false;
}

// Resolves a slot number to its entry in the attached state record. It gives null when no record
// is attached, and null with a warning outside the accepted range.
OnlineDisplaySlot* SlotAt(int32_t slot)
{
    OnlineState* state = qOnlineGetOnlineState();
    if (!state)
        return nullptr;
    // Slot 0 is refused here like any out-of-range number, so only qOnlineResetSlots ever touches
    // it.
    if (slot < 1 || slot >= ONLINE_DISPLAY_SLOTS)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "online: display slot %d refused\n", int(slot));
        return nullptr;
    }
    return &state->displaySlots[slot];
}

// Every field is zeroed first, so nothing from the slot's earlier content survives. Both
// selections are then set to -1, because a zeroed selection would read as item 0. The two words
// are recomputed from the slot number, so a reset slot ends the same whatever it held.
void StartSlot(OnlineDisplaySlot* s, int32_t slot)
{
    std::memset(s, 0, sizeof(*s));
    s->selection = -1;
    s->selectionCopy = -1;
    s->selectable = InList(kSelectableSlots, sizeof(kSelectableSlots) / sizeof(kSelectableSlots[0]), slot);
    s->selectOnShow = InList(kSelectOnShowSlots, sizeof(kSelectOnShowSlots) / sizeof(kSelectOnShowSlots[0]), slot);
}

// Kind 1 asks the slot to hide; answers true when the call ends there.
bool HideOrShow(OnlineDisplaySlot* s, int32_t kind)
{
    // A hide request also marks the content changed and drops the selection. The caller then
    // returns before storing anything, so the hidden slot keeps its old content fields.
    if (kind == ONLINE_SLOT_KIND_HIDE)
    {
        s->flags |= ONLINE_SLOT_HIDE_REQUESTED | ONLINE_SLOT_CONTENT_CHANGED;
        s->selection = -1;
        return true;
    }
    // A show request is raised only while the slot is not yet shown. Later set calls on a shown
    // slot only update its content.
    if (!(s->flags & ONLINE_SLOT_SHOWN))
        s->flags |= ONLINE_SLOT_SHOW_REQUESTED;
    return false;
}

// Counts units up to the terminating zero. The text must be non-null and terminated.
size_t WideLength(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}
} // namespace

// Slots 1 and up go through the checked reset.
void qOnlineResetSlots()
{
    for (int32_t slot = 1; slot < ONLINE_DISPLAY_SLOTS; ++slot)
        qOnlineResetSlot(slot);
    // Slot 0, which SlotAt refuses, is zeroed directly here without the -1 selections.
    if (OnlineState* state = qOnlineGetOnlineState())
        std::memset(&state->displaySlots[0], 0, sizeof(state->displaySlots[0]));
}

void qOnlineResetSlot(int32_t slot)
{
    if (OnlineDisplaySlot* s = SlotAt(slot))
        StartSlot(s, slot);
}

// Changes are judged by pointer and count. The same items pointer and count with different item
// values only counts as changed when kind is ONLINE_SLOT_KIND_FORCE.
void qOnlineSetSlotList(int32_t slot, int32_t kind, int32_t count, const void* items, int32_t selection,
                        int32_t value)
{
    OnlineDisplaySlot* s = SlotAt(slot);
    // When the slot is missing or hidden, the call ends before any list value is stored.
    if (!s || HideOrShow(s, kind))
        return;
    if (kind == ONLINE_SLOT_KIND_FORCE || count != s->count || items != s->items)
        s->flags |= ONLINE_SLOT_CONTENT_CHANGED;
    // In a non-selectable slot the caller's selection is discarded, so it always stores -1 and
    // never raises a selection change.
    if (!s->selectable)
        selection = -1;
    else if (selection != s->selection)
        s->flags |= ONLINE_SLOT_SELECTION_CHANGED;
    // The list bit marks the slot as a list until a text call clears it. selectionCopy is kept
    // equal to selection on each set.
    s->flags |= ONLINE_SLOT_LIST;
    s->items = items;
    s->count = count;
    s->value = value;
    s->selection = selection;
    s->selectionCopy = selection;
}

// Shows one string-table entry. Kind 1 hides the slot and kind 2 forces a content change.
void qOnlineSetSlotText(int32_t slot, int32_t kind, const StringTableEntry* entry)
{
    OnlineDisplaySlot* s = SlotAt(slot);
    if (!s || HideOrShow(s, kind))
        return;
    // A null entry gives a null text and a count of 0: an empty slot that still asks to be shown.
    const char16_t* text = entry ? entry->text : nullptr;
    // The count check flags a switch from a list, or from an empty slot, even when the text
    // pointer is unchanged.
    if (kind == ONLINE_SLOT_KIND_FORCE || s->count != 1 || text != s->text)
        s->flags |= ONLINE_SLOT_CONTENT_CHANGED;
    // Text mode clears the list bit, the items and the selection, so a later list call sees a
    // changed count or items.
    s->flags &= ~ONLINE_SLOT_LIST;
    s->items = nullptr;
    s->selection = -1;
    s->entry = entry;
    s->entryText = text;
    s->text = text;
    s->count = text ? 1 : 0;
}

// Ends a slot's content. The two paths differ by whether the menu has shown it.
void qOnlineClearSlot(int32_t slot)
{
    OnlineDisplaySlot* s = SlotAt(slot);
    if (!s)
        return;
    // The shown path drops only the text and the selection. The count, entry and list fields stay
    // until a set or reset call replaces them.
    if (s->flags & ONLINE_SLOT_SHOWN)
    {
        s->flags |= ONLINE_SLOT_HIDE_REQUESTED | ONLINE_SLOT_CONTENT_CHANGED;
        s->text = nullptr;
        s->selection = -1;
        return;
    }
    // Never shown: nothing to ask the menu to hide. Its selectable words stay as the session set them.
    const int32_t selectable = s->selectable, selectOnShow = s->selectOnShow, bound = s->bound;
    std::memset(s, 0, sizeof(*s));
    s->selection = -1;
    s->selectionCopy = -1;
    s->selectable = selectable;
    s->selectOnShow = selectOnShow;
    s->bound = bound;
}

// Every call restarts the clock, even with the same key.
void qOnlineSetStatusTimer(int32_t durationMs, uint32_t textKey)
{
    OnlineSession* session = qOnlineGetSession();
    if (!session)
        return;
    OnlineStatusTimer& t = session->statusTimer;
    t.startTicks = qkKernelTicksNow();
    t.durationMs = durationMs;
    // `changed` is raised only by a new key, so the update forces one redraw of slot 3 per key
    // change.
    if (textKey != t.textKey)
        t.changed = 1;
    t.textKey = textKey;
}

// Runs once per frame. Slot 3 shows the timer's text once the delay has passed, or is cleared when
// no key is set.
void qOnlineUpdateStatusTimer()
{
    OnlineSession* session = qOnlineGetSession();
    OnlineState* state = qOnlineGetOnlineState();
    if (!session || !state)
        return;
    OnlineStatusTimer& t = session->statusTimer;
    // Key 0 means there is no status text. Slot 3 is cleared only while it still holds something,
    // so repeated frames raise no further hide requests.
    if (t.textKey == 0)
    {
        const OnlineDisplaySlot& slot3 = state->displaySlots[3];
        if (slot3.text || slot3.count != 0)
            qOnlineClearSlot(3);
        return;
    }
    // A positive duration delays the text. Set at tick T with 1500 ms, the call returns on each
    // frame until 1500 ms have passed. The duration is then zeroed, so later frames show the text
    // without timing again. A zero or negative duration shows the text at once.
    if (t.durationMs > 0)
    {
        if (qkKernelTicksToMilliseconds(qkKernelTicksNow() - t.startTicks) < double(t.durationMs))
            return;
        t.durationMs = 0;
    }
    // Past the delay, the entry is looked up again on every frame and kept on the state record.
    state->statusTimerTextEntry = qOnlineFindStringEntry(t.textKey);
    // After a key change the set is forced once. Later frames pass kind 0, so only a different
    // entry text flags a content change.
    if (t.changed)
    {
        qOnlineSetSlotText(3, ONLINE_SLOT_KIND_FORCE, state->statusTimerTextEntry);
        t.changed = 0;
    }
    else
        qOnlineSetSlotText(3, 0, state->statusTimerTextEntry);
}

// Null when no state record or text table is attached, otherwise whatever the table lookup
// answers.
const StringTableEntry* qOnlineFindStringEntry(uint32_t key)
{
    OnlineState* state = qOnlineGetOnlineState();
    if (!state || !state->textTable)
        return nullptr;
    return qkStringTableFind(state->textTable, key);
}

// Hands back a pointer into the pool's own units, or null for a null text, a full pool or a text
// too long for the remaining room.
const char16_t* qOnlineAddPoolText(const char16_t* text)
{
    OnlineState* state = qOnlineGetOnlineState();
    if (!state || !text)
        return nullptr;
    OnlineTextPool& pool = state->textPool;
    const size_t n = WideLength(text);
    // Each text takes 2n + 1 units of the count though it fills n + 1.
    if (pool.count >= ONLINE_TEXT_POOL_TEXTS || n >= size_t(ONLINE_TEXT_POOL_UNITS) ||
        size_t(pool.used) + 2 * n + 1 >= size_t(ONLINE_TEXT_POOL_UNITS))
        return nullptr;
    // The copy takes n + 1 units, the terminating zero included.
    char16_t* at = pool.units + pool.used;
    std::memcpy(at, text, (n + 1) * sizeof(char16_t));
    // For example, a 10-unit text writes 11 units but advances used by 21.
    pool.used += int32_t(2 * n + 1);
    // The returned pointer stays usable until qOnlineClearTextPool. After that, later adds write
    // over the same units.
    pool.texts[pool.count++] = at;
    return at;
}

// Only the counters are reset. Pointers handed out earlier still point into the pool and see
// whatever the next adds write there.
void qOnlineClearTextPool()
{
    if (OnlineState* state = qOnlineGetOnlineState())
    {
        state->textPool.used = 0;
        state->textPool.count = 0;
    }
}

// The slot keeps the caller's pointer itself, so the text must stay alive while the slot shows it.
void qOnlineSetSlotWideText(int32_t slot, const char16_t* text)
{
    OnlineDisplaySlot* s = SlotAt(slot);
    // Kind 0 is always passed, so this call never hides the slot and never forces a change.
    if (!s || HideOrShow(s, 0))
        return;
    // The same rule as qOnlineSetSlotText: a different pointer, or a count other than 1, flags the
    // content.
    if (s->count != 1 || text != s->text)
        s->flags |= ONLINE_SLOT_CONTENT_CHANGED;
    s->flags &= ~ONLINE_SLOT_LIST;
    s->items = nullptr;
    s->selection = -1;
    s->entry = nullptr;
    s->entryText = nullptr;
    s->text = text;
    s->count = text ? 1 : 0;
}

// Maps the session state to its status text key, and 0 to mean no text. Only state 7 also depends
// on the sub-state.
uint32_t qOnlineStateTextKey(int32_t state, int32_t subState)
{
    switch (state)
    {
    case 3:
        return 0xC1FD117C;
    case 5:
        return 0x3B90FA8C;
    case 7:
        return subState == 183 ? 0xB3CBEB28 : 0xC1FD117C;
    case 9:
        return 0x4EF3232F;
    case 10:
        return 0x09135CC2;
    case 18:
        return 0x2509F2DB;
    case 8:
    case 24:
        return 0;
    default:
        return 0x99BAF721;
    }
}

// Runs once per frame. Slot 9 follows the state's text key and slot 10 shows the local player's
// name.
void qOnlineUpdateStateTexts()
{
    OnlineSession* session = qOnlineGetSession();
    OnlineState* state = qOnlineGetOnlineState();
    if (!session || !state)
        return;
    // The menu shows the buttons' texts from these until the dialog changes again.
    if (const OnlineInterface* ui = qOnlineGetInterface(); ui && ui->interfaceChanged)
        for (int32_t b = 0; b < 4; ++b)
            state->buttonTextEntries[b] =
                ui->dialogTextKeys[b] ? qOnlineFindStringEntry(ui->dialogTextKeys[b]) : nullptr;
    // The key is recomputed every frame from the session's state and sub-state.
    const uint32_t key = qOnlineStateTextKey(session->state, session->subState);
    // With no key, both slots are cleared when they hold anything. stateTextKey is reset so the
    // next non-zero key is set again, even if it equals the old one.
    if (key == 0)
    {
        for (int32_t slot = 9; slot <= 10; ++slot)
            if (state->displaySlots[slot].text || state->displaySlots[slot].count)
                qOnlineClearSlot(slot);
        session->stateTextKey = 0;
        return;
    }
    // Slot 9 is set only when the key changes, so a steady state makes no set call per frame.
    if (key != session->stateTextKey)
    {
        session->stateTextKey = key;
        qOnlineSetSlotText(9, 0, qOnlineFindStringEntry(key));
    }
    // The name shows only in state 3 outside the message sub-state, and only once the local player
    // is refreshed. Otherwise slot 10 is emptied.
    const bool showName = session->state == 3 && session->subState != ONLINE_SUBSTATE_MESSAGE;
    if (showName && session->localPlayerRefreshed)
        qOnlineSetSlotWideText(10, session->localPlayer.wideName);
    else if (state->displaySlots[10].text || state->displaySlots[10].count)
        qOnlineClearSlot(10);
}
