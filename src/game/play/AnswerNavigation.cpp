// How the answer selection moves: the direction buttons (nearest to a corner, along a direction, or
// along a layout's fixed order) and the pointer.
#include <algorithm>
#include <cmath>

#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScreen.h"
#include "game/play/ScreenViewInterface.h"
#include "kernel/qmScalar.h"

namespace
{
// These indices select matching rows of kDirectionButtons and kDirectionVectors; up is negative y
// on screen.
constexpr int32_t kDirectionUp = 0;
constexpr int32_t kDirectionDown = 1;
constexpr int32_t kDirectionLeft = 2;
constexpr int32_t kDirectionRight = 3;

constexpr uint32_t kDirectionButtons[4] = {kAnswerButtonUp, kAnswerButtonDown, kAnswerButtonLeft,
                                           kAnswerButtonRight};
constexpr float kDirectionVectors[4][2] = {{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};

// The minimum is a cosine: a candidate whose direction is 0.07 or less off the pressed one (about
// 86 degrees or wider) is never chosen. Alignments within 0.015 of each other count as a tie,
// settled by distance.
constexpr float kMinimumAlignment = 0.07f;
constexpr float kAlignmentTolerance = 0.015f;
constexpr float kDistanceStart = 2147483648.0f;

// Layouts 5 and 6 walk their two rows interleaved, left to right.
constexpr int32_t kRowsOrder[] = {3, 0, 4, 1, 5, 2, 6};

// The pointer hook takes an integer: the 0.05 it is handed truncates to 0.
constexpr int32_t kPointerHookValue = int32_t(0.05f);
} // namespace

void AnswerChoices::HandleNavigation(GamePlayerBase* player)
{
    if (!player)
        return;
    int32_t direction = -1;
    // The first pressed direction in the order up, down, left, right wins. With none pressed,
    // nothing changes, not even the pointer flag.
    for (int32_t d = 0; d < 4; ++d)
    {
        if (player->WasPressed(kDirectionButtons[d]))
        {
            direction = d;
            break;
        }
    }
    if (direction < 0)
        return;

    // A press stops UpdatePointerSelection from hit-testing until the pointer coordinates change
    // again.
    m_pointerMoved = 0;
    if (!GetSelectedItem())
    {
        // With nothing selected, the press only picks a starting item and does not move.
        SelectNearestToCorner(direction);
        return;
    }

    int32_t chosen;
    const bool sideways = direction == kDirectionLeft || direction == kDirectionRight;
    // Sideways presses in layouts 5, 6 and 11 follow a fixed order. Up, down and other layouts go
    // by screen geometry.
    if (sideways && (m_layout == 5 || m_layout == 6 || m_layout == 11))
        chosen = NavigateByOrder(direction);
    else
        chosen = NavigateGeometric(direction);
    // When no candidate is found, the current selection and the pointer flag stay as they were.
    if (chosen != kNoAnswerSelection)
    {
        m_selection = chosen;
        m_pointerSelection = 0;
    }
}

void AnswerChoices::SelectNearestToCorner(int32_t direction)
{
    float cornerX = 0.0f, cornerY = 0.0f;
    // Up and left measure from (0, 0) and down and right from (width, height), so pressing up
    // picks the item nearest the top-left corner. With neither a view nor a screen, the corner
    // stays at (0, 0).
    if (direction == kDirectionDown || direction == kDirectionRight)
    {
        // The corner of the view the items are projected through.
        ScreenViewInterface* view = GetScreenView();
        GameScreenInterface* screen = view ? nullptr : GetGameScreen();
        if (view)
        {
            cornerX = float(view->GetWidth());
            cornerY = float(view->GetHeight());
        }
        else if (screen)
        {
            cornerX = float(uint32_t(screen->GetWidth()));
            cornerY = float(uint32_t(screen->GetHeight()));
        }
    }

    int32_t best = kNoAnswerSelection;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
    {
        AnswerItem* item = m_items.At(i);
        if (item->GetState() != kAnswerItemReady)
            continue;
        const Vec3 p = item->GetScreenPosition();
        const float dx = p.x - cornerX, dy = p.y - cornerY;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // Only ready items count, and strict less-than keeps the lowest index on equal distances.
        // If no item is ready, the selection is cleared and the pointer flag is set.
        if (best == kNoAnswerSelection || distance < bestDistance)
        {
            best = int32_t(i);
            bestDistance = distance;
        }
    }
    m_selection = best;
    m_pointerSelection = best == kNoAnswerSelection ? 1 : 0;
}

int32_t AnswerChoices::NavigateGeometric(int32_t direction)
{
    AnswerItem* selected = GetSelectedItem();
    if (!selected || direction < 0 || direction > 3)
        return kNoAnswerSelection;
    const Vec3 from = selected->GetScreenPosition();
    const float dx = kDirectionVectors[direction][0], dy = kDirectionVectors[direction][1];

    int32_t best = kNoAnswerSelection;
    float bestAlignment = kMinimumAlignment;
    float bestDistance = kDistanceStart;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
    {
        AnswerItem* item = m_items.At(i);
        if (int32_t(i) == m_selection || item->GetState() != kAnswerItemReady)
            continue;
        const Vec3 p = item->GetScreenPosition();
        Vec3 way{p.x - from.x, p.y - from.y, 0.0f};
        const float distance = std::sqrt(way.x * way.x + way.y * way.y);
        way.Normalise();
        // The alignment is the cosine between the pressed direction and the way to the candidate.
        // Pressing right with a candidate at (+100, +20) gives 0.981.
        const float alignment = way.x * dx + way.y * dy;
        if (alignment <= kMinimumAlignment)
            continue;
        // bestAlignment starts at the minimum, so a first candidate at 0.08 wins only through the
        // near-equal branch, beating the huge start distance. Later candidates must be more than
        // 0.015 better aligned, or tied and closer.
        if (alignment - bestAlignment > kAlignmentTolerance ||
            (qmFloatNearlyEqual(alignment, bestAlignment, kAlignmentTolerance) && distance < bestDistance))
        {
            best = int32_t(i);
            bestAlignment = alignment;
            bestDistance = distance;
        }
    }
    return best;
}

int32_t AnswerChoices::NavigateByOrder(int32_t direction)
{
    AnswerItem* selected = GetSelectedItem();
    if (!selected)
        return kNoAnswerSelection;
    const int32_t step = direction == kDirectionLeft ? -1 : 1;

    VectorArray<int32_t> order;
    if (m_layout == 11)
    {
        // Sorted greatest x first, then read back to front: smallest x first, each slot named by its
        // first equal entry in the stored list.
        SlotPositionList sorted(m_slotPositions);
        // A stable sort keeps equal-x slots in stored order, so reading back to front lists them
        // reversed. Duplicate positions map to the same first slot.
        std::stable_sort(sorted.Data(), sorted.End(), [](const Vec3& a, const Vec3& b) { return a.x > b.x; });
        for (uint32_t i = sorted.Size(); i-- > 0;)
        {
            const Vec3 p = sorted.At(i);
            for (uint32_t j = 0; j < m_slotPositions.Size(); ++j)
            {
                const Vec3 q = m_slotPositions.At(j);
                if (q.x == p.x && q.y == p.y && q.z == p.z)
                {
                    order.PushBack(int32_t(j));
                    break;
                }
            }
        }
    }
    else
    {
        for (int32_t id : kRowsOrder)
            order.PushBack(id);
    }

    // Layout 11's order holds slot ids, matched against the item's position id. In layouts 5 and 6
    // the order entries are compared with the selection index itself.
    const int32_t current = m_layout == 11 ? selected->GetPositionId() : m_selection;
    const int32_t length = int32_t(order.Size());
    int32_t pos = -1;
    for (int32_t i = 0; i < length; ++i)
    {
        if (order.At(uint32_t(i)) == current)
        {
            pos = i;
            break;
        }
    }
    // A selection off the layout's order has nowhere to walk to.
    if (pos < 0)
        return kNoAnswerSelection;

    for (;;)
    {
        // Clamping stops the walk at either end without wrapping, and the current selection is
        // kept. Items along the way that are not ready are stepped over.
        const int32_t next = std::clamp(pos + step, 0, length - 1);
        if (next == pos)
            return m_selection;
        pos = next;
        AnswerItem* candidate = GetItem(IndexForPositionId(order.At(uint32_t(pos))));
        if (candidate && candidate->GetState() == kAnswerItemReady)
            return IndexForPositionId(order.At(uint32_t(pos)));
    }
}

void AnswerChoices::UpdatePointerSelection(GamePlayerBase* player, int32_t playerNumber, int32_t pointerX,
                                           int32_t pointerY)
{
    // The moved flag stays set after a change until a button press clears it, so hit-testing then
    // runs on every update.
    if (pointerX != m_lastPointerX || pointerY != m_lastPointerY)
    {
        m_lastPointerX = pointerX;
        m_lastPointerY = pointerY;
        m_pointerMoved = 1;
    }
    const int32_t previous = m_selection;
    // A pointer-made selection is dropped on each update and comes back only if an item is hit. A
    // selection made by buttons survives.
    if (m_pointerSelection)
        m_selection = kNoAnswerSelection;
    if (!m_pointerMoved)
        return;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
    {
        // The previously selected item is tested with its box widened, so the pointer keeps it
        // slightly past its edge. The lowest-index hit wins.
        if (m_items.At(i)->HitTest(playerNumber, int32_t(i) == previous))
        {
            m_selection = int32_t(i);
            m_pointerSelection = 1;
            // The hook fires only when the selection changes to a new item, and only if a player
            // was given.
            if (int32_t(i) != previous && player)
                player->PlayerHookD(kPointerHookValue);
            return;
        }
    }
}
