// The OS mouse cursor: its position, a display count like the host's show-cursor call, and clipping.
#pragma once

#include "platform/plWindow.h"

#include <cstdint>

// The pointer in the window's client coordinates; false without that window.
bool plCursorGetClientPosition(plWindowHandle window, int32_t* x, int32_t* y);
// Raises (show) or lowers the display count and shows the OS cursor while it is above 0; answers the
// new count. The count starts at 1 (shown).
int32_t plCursorShow(bool show);
int32_t plCursorGetDisplayCount();
// Keeps the pointer inside the window (clip) or releases it.
void plCursorClipToWindow(plWindowHandle window, bool clip);
// Back to a count of 1 (tests).
void plCursorReset();
