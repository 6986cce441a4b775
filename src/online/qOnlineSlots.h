// Display slots, the status timer and the text pool of the attached online state record: what the
// online menus show, published without drawing anything. Main thread only.
#pragma once

#include <cstdint>

struct StringTableEntry;

// Slot kinds of the set calls: 1 hides the slot, 2 forces the content to count as changed.
constexpr int32_t ONLINE_SLOT_KIND_HIDE = 1;
constexpr int32_t ONLINE_SLOT_KIND_FORCE = 2;

// Zeroes every slot and sets the selectable and select-on-show slots (session start and attach).
void qOnlineResetSlots();
// One slot back to its start (its selectable and select-on-show words kept).
void qOnlineResetSlot(int32_t slot);
// Slots outside 1..22 are refused with a log line.
void qOnlineSetSlotList(int32_t slot, int32_t kind, int32_t count, const void* items, int32_t selection,
                        int32_t value);
void qOnlineSetSlotText(int32_t slot, int32_t kind, const StringTableEntry* entry);
// A text made by the layer (not a string-table entry), shown as the slot's text.
void qOnlineSetSlotWideText(int32_t slot, const char16_t* text);
// The state's status text key (0 none): 3 0xC1FD117C, 5 0x3B90FA8C, 7 0xB3CBEB28 in sub-state 183 else
// 0xC1FD117C, 9 0x4EF3232F, 10 0x09135CC2, 18 0x2509F2DB, 8 and 24 none, any other 0x99BAF721.
uint32_t qOnlineStateTextKey(int32_t state, int32_t subState);
// The per-frame refresh of slots 9 (state text) and 10 (the signed-in player's name in the menu).
void qOnlineUpdateStateTexts();
// A shown slot is asked to hide; a slot never shown is cleared without a hide request.
void qOnlineClearSlot(int32_t slot);

// Starts the status timer now; a different key marks it changed.
void qOnlineSetStatusTimer(int32_t durationMs, uint32_t textKey);
// The per-frame step of the status timer: slot 3 shows the text once the duration has passed.
void qOnlineUpdateStatusTimer();

// The string-table entry of a text key, or null (no table, or no entry).
const StringTableEntry* qOnlineFindStringEntry(uint32_t key);

// Copies a text into the pool; null when 128 texts are held or it would not fit below 1024 units.
const char16_t* qOnlineAddPoolText(const char16_t* text);
void qOnlineClearTextPool();
