// Input devices: start-up, per-frame poll and raw readings of input codes for keyboard, mouse and pads.
#pragma once

#include "platform/input/plInput.h"

#include <cstdint>

// Slots of qiGetDeviceType besides the pad slots 0-3.
constexpr int QI_SLOT_KEYBOARD = 256;
constexpr int QI_SLOT_MOUSE = 257;

// The device source qInitInput opens (the SDL backend unless set); tests choose the null one.
void qiSetDeviceBackend(plInputBackend backend);

// Sets up the touch points and opens the devices; 0 (with a log line) when they cannot be opened.
int qInitInput(uint32_t flags);
// 1 when the code was handled (out = reading), else 0 (out = 0).
int qiReadRawInput(uint32_t codeWord, int32_t* out);
int qiGetDeviceType(int slot);
// Per-frame poll while the window has the focus; pad arrivals and removals raise "_PadChange".
void qiPollDevices();
// Same-frame key edges belong to the key-message source, which is off here: nothing to clear.
void qiClearKeyEdges();
void qiReleaseDevices();
// The pad code a layout code reads as (codes outside the layouts are returned unchanged).
uint32_t qiTranslateLayoutCode(uint32_t code, int padSlot);

// Pad effect requests: seven words {selector, identifier, first ms, p1, p2, second ms, caller value}.
struct QiPadEffectRequest
{
    int32_t selector;
    uint32_t identifier;
    uint32_t firstMs;
    int32_t p1;
    int32_t p2;
    uint32_t secondMs;
    uint32_t callerValue;
};
void qiAddPadEffect(int slot, int count, const QiPadEffectRequest* requests);
int qiAddPadEffectOne(int slot, int32_t selector, uint32_t identifier, uint32_t firstMs, int32_t p1,
                      int32_t p2, uint32_t secondMs, uint32_t callerValue);
void qiResetPadState(int slot);
int qiHoldPadEffects();
int qiReleasePadEffects();
// Effects stored for a slot (0-3), for tests and tools; -1 for another slot.
int qiGetPadEffectCount(int slot);
