// The directional focus move.
#include "game/play/FocusGroup.h"

#include <cmath>

#include "game/core/GameState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePlayer.h"
#include "kernel/qmScalar.h"

namespace
{
// A direction button and its unit vector on screen.
struct FgDirection
{
    uint32_t button;
    float x, y;
};
// Screen y grows downwards.
constexpr FgDirection kFgDirections[4] = {{kGameButtonUp, 0.0f, -1.0f},
                                          {kGameButtonDown, 0.0f, 1.0f},
                                          {kGameButtonLeft, -1.0f, 0.0f},
                                          {kGameButtonRight, 1.0f, 0.0f}};
// About 60 degrees off the direction; a candidate must come within the tolerance of it.
constexpr float kFgStartAlignment = 0.5f;
constexpr float kFgTolerance = 0.01f;
// 2^31 is above any distance between two int16 screen positions (at most about 92682), so the
// first aligned candidate always wins on distance.
constexpr float kFgStartDistance = 2147483648.0f;

// Only the four direction bits are gathered. With no active player the result is 0, and MoveFocus
// then does nothing.
uint32_t FgActivePlayerPresses()
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    if (!player)
        return 0;
    uint32_t pressed = 0;
    for (const FgDirection& d : kFgDirections)
        if (player->WasPressed(d.button))
            pressed |= d.button;
    return pressed;
}
} // namespace

void FocusGroup::UpdatePointer(WidgetPointer* pointer)
{
    UpdatePointerWith(pointer, FgActivePlayerPresses());
}

// Any pointer inside a widget takes precedence: the focus is cleared and neither the focus nor the
// pointer is moved this call.
void FocusGroup::UpdatePointerWith(WidgetPointer* pointer, uint32_t pressed)
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
    {
        if (m_widgets.At(i)->Contains(*pointer))
        {
            m_focus = kWidgetNoFocus;
            return;
        }
    }
    MoveFocus(pressed);
    if (Widget* focused = GetWidget(m_focus))
        focused->GetScreenPosition(&pointer->x, &pointer->y);
}

// Only the first pressed direction in table order is used, so up beats down and left beats right
// when both are pressed together.
void FocusGroup::MoveFocus(uint32_t pressed)
{
    const FgDirection* d = nullptr;
    for (const FgDirection& candidate : kFgDirections)
    {
        if (pressed & candidate.button)
        {
            d = &candidate;
            break;
        }
    }
    if (!d)
        return;

    // Without a valid focus, a start is picked (the first hovered widget, else the first
    // interactive one), and the move then continues from it in the same call.
    if (!GetWidget(m_focus))
    {
        m_focus = kWidgetNoFocus;
        for (uint32_t i = 0; i < m_widgets.Size() && m_focus == kWidgetNoFocus; ++i)
            if (m_widgets.At(i)->IsHovered())
                m_focus = int32_t(i);
        for (uint32_t i = 0; i < m_widgets.Size() && m_focus == kWidgetNoFocus; ++i)
            if (m_widgets.At(i)->IsInteractive())
                m_focus = int32_t(i);
        if (m_focus == kWidgetNoFocus)
            return;
    }

    int16_t px, py;
    m_widgets.At(uint32_t(m_focus))->GetScreenPosition(&px, &py);
    // The scores start at a cosine of 0.5, so a candidate must lie within about 60 degrees of the
    // direction. If none does, best stays m_focus and the focus does not move.
    float bestAlignment = kFgStartAlignment;
    float bestDistance = kFgStartDistance;
    int32_t best = m_focus;
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
    {
        Widget* w = m_widgets.At(i);
        if (int32_t(i) == m_focus || !w->IsInteractive())
            continue;
        int16_t qx, qy;
        w->GetScreenPosition(&qx, &qy);
        const float vx = float(qx) - float(px), vy = float(qy) - float(py);
        const float distance = std::sqrt(vx * vx + vy * vy);
        if (distance <= 0.0f)
            continue; // on the focus itself: no direction
        // Alignment is the cosine of the angle between the offset and the direction. Moving right,
        // (100, 0) scores 1 and (100, 100) about 0.707, so the straight neighbour wins. Scores
        // within 0.01 of each other count as a tie, and the nearer widget wins.
        const float alignment = (vx * d->x + vy * d->y) / distance;
        if (alignment > bestAlignment + kFgTolerance ||
            (qmFloatNearlyEqual(alignment, bestAlignment, kFgTolerance) && distance < bestDistance))
        {
            bestAlignment = alignment;
            bestDistance = distance;
            best = int32_t(i);
        }
    }
    m_focus = best;
}
