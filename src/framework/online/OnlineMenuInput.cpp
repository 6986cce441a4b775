// The online menu's input rules: button order, axis thresholds and the allowed-controller mask.
#include "framework/online/OnlineMenuInput.h"

#include "online/qOnlineDialogs.h"

#include "online/qOnlineLobby.h"

namespace
{
bool OmPadAllowed(int32_t pad, uint32_t allowedPads)
{
    // The range check keeps the shift below 32 and rejects -1, the no-pad value; with mask 0x4
    // only pad 2 passes.
    return pad >= 0 && pad < 32 && (allowedPads & (1u << pad)) != 0;
}
} // namespace

OnlineMenuInputFrame OnlineMenuNoInput()
{
    // Value-initialising zeroes both axis values, so only the pads need setting to -1.
    OnlineMenuInputFrame f{};
    for (int32_t& p : f.pressedPad)
        p = -1;
    f.movePad = -1;
    f.extraPad = -1;
    return f;
}

int32_t OnlineMenuChooseButton(const OnlineMenuInputFrame& frame, uint32_t allowedPads,
                               const uint32_t buttonTextKeys[ONLINE_BUTTON_IDS], int32_t* direction,
                               float* extra, int32_t* pad)
{
    // Ids 5 and 6 are left out because they are the axes, tested after every button; A (1) comes
    // first, so it wins over B when both are pressed in the same frame.
    static const int32_t kOrder[] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14};
    *direction = 0;
    *extra = 0.0f;
    *pad = 0;
    for (int32_t id : kOrder)
    {
        // Ids whose dialog has no button text are ignored even when pressed.
        if (!buttonTextKeys[id] || frame.pressedPad[id] < 0)
            continue;
        if (!OmPadAllowed(frame.pressedPad[id], allowedPads))
            continue; // another controller's press is no press
        *pad = frame.pressedPad[id];
        return id;
    }
    if (OmPadAllowed(frame.movePad, allowedPads) &&
        (frame.moveValue > ONLINE_AXIS_THRESHOLD || frame.moveValue < -ONLINE_AXIS_THRESHOLD))
    {
        *direction = frame.moveValue > 0.0f ? 1 : -1;
        *pad = frame.movePad;
        return 5;
    }
    if (OmPadAllowed(frame.extraPad, allowedPads) &&
        (frame.extraValue > ONLINE_AXIS_THRESHOLD || frame.extraValue < -ONLINE_AXIS_THRESHOLD))
    {
        *extra = frame.extraValue;
        *pad = frame.extraPad;
        return 6;
    }
    return 0;
}

void OnlineMenuHandleButton(OnlineInterface* record, int32_t id, int32_t direction, float extra, int32_t pad)
{
    // Ids 1, 2, 5 and 6 reach the dialog even without an interface record; id 7 never uses the
    // record.
    switch (id)
    {
    case 0:
        return;
    case 1:
        if (record)
            record->buttonAPressed = 1;
        qOnlineDialogButtonA(pad);
        return;
    case 2:
        if (record)
            record->buttonBPressed = 1;
        qOnlineDialogButtonB(pad);
        return;
    case 5:
        if (record)
            record->moveDirection = direction;
        qOnlineDialogMove(pad);
        return;
    case 6:
        if (record)
            record->extraValue = extra;
        qOnlineDialogExtra(pad);
        return;
    case 7:
        qOnlineShowInviteOverlay();
        return;
    default:
        // Ids 3, 4 and 8 onwards go to the slot's handler only when the interface has one for that
        // id.
        if (record && id > 0 && id < ONLINE_BUTTON_IDS && record->slotHandlers[id])
            record->slotHandlers[id](pad);
        return;
    }
}
