// Private link between the input device store and its SDL backend.
#pragma once

#include "platform/input/plInput.h"

// Implemented by the SDL backend.
bool plInputSdlAttach();
void plInputSdlDetach();
void plInputSdlPoll();
// The host's text input on and off.
void plInputSdlTextInput(bool on);

// Store slots the SDL backend fills; attach with explicit axis ranges.
int plInputStorePadAttach(uint32_t product, int32_t axisMin, int32_t axisMax);

union SDL_Event;
// Feeds one raw SDL event into the store (the SDL backend's event hook; tests call it directly).
void plInputSdlHandleEvent(const SDL_Event* event);
// The virtual key of an SDL scancode, 0 when it has none.
int plInputSdlScancodeToVirtualKey(int scancode);
