// What an active online menu element makes of one frame of input: the button id chosen, from the
// pressed channels of the dialog's buttons and the two axes, and the call that id makes.
#pragma once

#include "online/qOnlineSession.h"

#include <cstdint>

constexpr float ONLINE_AXIS_THRESHOLD = 0.6f;

// One frame as the element's controller reported it.
struct OnlineMenuInputFrame
{
    int32_t pressedPad[ONLINE_BUTTON_IDS]; // per button id: the pad whose channel was pressed, -1 none
    float moveValue;
    int32_t movePad;
    float extraValue;
    int32_t extraPad;
};

// An empty frame (nothing pressed).
OnlineMenuInputFrame OnlineMenuNoInput();

// The first of ids 1 to 4 and 7 to 14 with a button in the dialog and a press from an allowed pad; else
// 5 when the move axis is beyond +-0.6 (direction +1 or -1), else 6 when the extra axis is (its value);
// else 0. A pad outside the mask counts as no press. *pad gets the pressing pad (0 when none).
int32_t OnlineMenuChooseButton(const OnlineMenuInputFrame& frame, uint32_t allowedPads,
                               const uint32_t buttonTextKeys[ONLINE_BUTTON_IDS], int32_t* direction,
                               float* extra, int32_t* pad);

// The call of an id: 1 button A, 2 button B, 5 move, 6 extra, 7 the invite overlay, any other id the
// slot's own handler when the interface has one.
void OnlineMenuHandleButton(OnlineInterface* record, int32_t id, int32_t direction, float extra, int32_t pad);
