// A widget group the direction buttons move a focus through: the focused widget's screen position
// becomes the pointer, so the buttons move the pointer from widget to widget.
#pragma once

#include <cstdint>

#include "game/play/WidgetGroup.h"

class FocusGroup : public WidgetGroup
{
  public:
    // The page's pointer update: a pointer inside any widget clears the focus; otherwise the active
    // player's newly pressed direction moves it, and the focused widget's position is written back.
    void UpdatePointer(WidgetPointer* pointer) override;
    // The same with the newly pressed game button bits given.
    void UpdatePointerWith(WidgetPointer* pointer, uint32_t pressed);
    // The directional move for the newly pressed bits (up, down, left, right tested in that order).
    void MoveFocus(uint32_t pressed);
};
