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
