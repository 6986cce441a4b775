// Answer tags: after the question each drops in over its answer and shows whether it was right.
#include "game/play/AnswerTag.h"

#include <algorithm>
#include <cmath>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerLayouts.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropTriple.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr float kTagDegrees = 3.14159265f / 180.0f;
// Shown marker size; its draw order is one above the string's.
constexpr float kMarkerScale = 0.55f;
constexpr int32_t kMarkerDrawOrder = 74;
constexpr int32_t kStringDrawOrder = 73;
// The string's node the marker hangs on.
constexpr int32_t kStringMarkerNode = 1;

// The height between nodes 0 and 1 of a wrapper.
float NodeSpan(AnswerBox* box)
{
    // A null wrapper spans 0, so ComputePlaces can add the spans without checking.
    if (!box)
        return 0.0f;
    Matrix44 a, b;
    box->GetNodeTransform(&a, 0);
    box->GetNodeTransform(&b, 1);
    // The difference of the two nodes' y translations.
    return b.m[3][1] - a.m[3][1];
}
} // namespace

AnswerTag::AnswerTag(AnswerChoices* owner) : AnswerCompanion(owner, 0.5f, 1.0f) {}

void AnswerTag::Bind(int32_t positionId, bool correct)
{
    m_positionId = positionId;
    // Kept as 0 or 1 so it can index the marker's variants directly.
    m_correct = correct ? 1 : 0;
    // Out of range, the id and the flag are still recorded but nothing is hung; Apply checks the
    // position again before touching a marker.
    if (!AnswerObjectTable::HasPosition(positionId))
    {
        qkLog("AnswerTag: position %d is beyond the %d answer positions; no marker hangs\n", int(positionId),
              int(AnswerObjectTable::kPositionCount));
        return;
    }
    AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
    PropTriple* marker = objects ? objects->GetPositionMarker(positionId) : nullptr;
    AnswerBox* string = objects ? objects->GetString(positionId) : nullptr;
    if (!marker || !string)
        return;
    // Variant 0 is the tick, 1 the cross.
    PropInterface* away = marker->Get(m_correct);
    // For a right answer (1), variant 1 is detached and variant 0 (the tick) is shown; a wrong one
    // swaps them.
    PropInterface* shown = marker->Get(1 - m_correct);
    if (away)
        string->Detach(away);
    if (!shown)
        return;
    // The shown variant is reset and given its scale and order before it hangs on node 1.
    shown->ResetRotation();
    shown->SetScale(kMarkerScale);
    shown->SetDrawOrder(kMarkerDrawOrder);
    string->SetRenderOrder(kStringDrawOrder);
    string->AttachToNode(shown, kStringMarkerNode);
}

void AnswerTag::ComputePlaces()
{
    if (!m_owner)
        return;
    AnswerSlotBoard* board = m_owner->GetBoard();
    const int32_t layout = m_owner->GetLayout();
    // Layout 11 sets the target 0.2 layout above the slot, with the home at the same point until
    // the spans are added below.
    if (layout == 11)
    {
        m_target = m_owner->GetSlotPosition(m_positionId);
        m_target.y += LayoutToWorld(0.2f);
        m_home = m_target;
    }
    else
    {
        if (!board)
            return;
        AnswerPlace place;
        if (!AnswerTagPlace(layout, m_positionId, &place))
        {
            place = AnswerSpreadPlace(m_positionId, m_owner->GetItemCount());
            // Squeezes layout 1's spread into 0.1..0.9: across 0 gives 0.1, 1 gives 0.9, 0.5 stays
            // 0.5.
            if (layout == 1)
                place.across = place.across * 0.8f + 0.1f;
        }
        const int32_t row = m_rowOffset + place.row;
        // The target's depth adds the place's offset to the tag's depth. The home uses depth 1,
        // the top frame's height.
        board->Place(&m_target, row, place.across, m_depth + place.depthOffset, 0.0f);
        m_target.y += LayoutToWorld(place.height);
        board->Place(&m_home, row, place.across, 1.0f, 0.0f);
    }
    AnswerObjectTable* objects = m_owner->GetObjectTable();
    // The spans come from position 0's string and stick whatever this tag's position, so every tag
    // is raised by the same h.
    const float h = objects ? NodeSpan(objects->GetString(0)) + NodeSpan(objects->GetPositionStick(0)) : 0.0f;
    m_target.y += LayoutToWorld(0.05f) + h;
    // The home ends 1.5 layout above its place and the target 0.05, both plus h.
    m_home.y += LayoutToWorld(1.5f) + h;
}

void AnswerTag::Update(float dt, float clock)
{
    m_swayPhase += dt;
    const float sway = std::sin(m_swayPhase + clock) * m_swayAmplitude;
    if (m_state == kAnswerCompanionArriving)
    {
        // Falling: each update drops phase/50 + 0.04 layout, so the fall speeds up as the phase
        // grows. The weight only drains once y is below the target.
        if (m_weight >= 1.0f)
        {
            m_current.y -= LayoutToWorld(m_phase / 50.0f + 0.04f);
            m_phase += dt;
            if (m_current.y < m_target.y)
                m_weight -= dt;
        }
        else
        {
            m_weight -= 2.0f * dt;
            // Bounce: y flips about the target at half the distance each update, e.g. 0.2 above,
            // then 0.1 below, then 0.05 above.
            m_current.y = m_target.y + (m_current.y - m_target.y) / -2.0f;
            // The weight drains at 2 per second, so the bounce runs for under a second before the
            // tag snaps to the target and waits 1 to 3 seconds at random.
            if (m_weight < 0.75f)
            {
                m_current = m_target;
                m_delay = RandomFloatInRange(1.0f, 3.0f);
                m_state = kAnswerCompanionWaiting;
            }
        }
    }
    else if (m_state == kAnswerCompanionLeaving)
    {
        // Leaving rises at 2 layout units per second to the home, then rests there.
        m_current.y += LayoutToWorld(2.0f * dt);
        if (m_current.y >= m_home.y)
        {
            m_current.y = m_home.y;
            m_state = kAnswerCompanionRest;
        }
    }
    // The same sway angle tilts about both y and z.
    qmMatFromEulerXYZ(m_transform, 0.0f, sway * kTagDegrees, sway * kTagDegrees);
    m_transform.m[3][0] = m_current.x;
    m_transform.m[3][1] = m_current.y;
    m_transform.m[3][2] = m_current.z;
}

void AnswerTag::Apply(int32_t index)
{
    AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
    AnswerBox* string = objects ? objects->GetString(index) : nullptr;
    if (!string)
        return;
    // The markers are made hidden and hang on the string: the bound one comes and goes with it.
    PropTriple* marker =
        AnswerObjectTable::HasPosition(m_positionId) ? objects->GetPositionMarker(m_positionId) : nullptr;
    // The same variant Bind shows, 1 - m_correct.
    PropInterface* mark = marker ? marker->Get(1 - m_correct) : nullptr;
    if (m_state == kAnswerCompanionRest)
    {
        string->Hide();
        // The hidden state is checked first, so a mark is only shown or hidden when it changes.
        if (mark && !mark->IsHidden())
            mark->Hide();
        return;
    }
    string->SetTransform(m_transform);
    string->Settle();
    if (mark && mark->IsHidden())
        mark->Show();
}
