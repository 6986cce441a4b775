// Answer stands: one per answer position, rising under the selected answer.
#include "game/play/AnswerStand.h"

#include <algorithm>
#include <cmath>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerLayouts.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/core/LayoutUnits.h"
#include "game/play/SoundPlayer.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"

namespace
{
// Converts the sway, which is in degrees, to radians for the rotation.
constexpr float kStandDegrees = 3.14159265f / 180.0f;
// A depth below 0 places the stand's home lower than any depth in 0..1 would, so it rises from out
// of sight.
constexpr float kStandHomeDepth = -0.25f;
} // namespace

AnswerStand::AnswerStand(AnswerChoices* owner) : AnswerCompanion(owner, 2.0f, 2.5f)
{
}

void AnswerStand::ComputePlaces()
{
    AnswerSlotBoard* board = m_owner ? m_owner->GetBoard() : nullptr;
    const int32_t layout = m_owner ? m_owner->GetLayout() : 0;
    // Layout 11 places straight from the owner's slot position: the target sits 0.4 layout units
    // below the slot and one depth step further in z, and the home another 0.4 below that.
    if (layout == 11 && m_owner)
    {
        m_target = m_owner->GetSlotPosition(m_positionId);
        m_target.y -= LayoutToWorld(0.4f);
        m_target.z += m_owner->GetDepthStep();
        m_home = m_target;
        m_home.y -= LayoutToWorld(0.4f);
        return;
    }
    if (!board)
        return;
    // A layout without stand places puts the stand under its answer, at the items' even spread: at (0, 0)
    // every stand would rise at the board's right edge, half off the screen, whichever answer is selected.
    AnswerPlace place;
    if (!AnswerStandPlace(layout, m_positionId, *m_owner, &place))
        place = AnswerSpreadPlace(m_positionId, m_owner->GetItemCount());
    // The offset and the place's row are added; the board clamps the sum to its built slots.
    const int32_t row = m_rowOffset + place.row;
    board->Place(&m_target, row, place.across, m_depth, 0.0f);
    m_target.y += LayoutToWorld(place.height);
    // The home keeps the target's row and across and differs only in depth, so the stand moves
    // straight up and down.
    board->Place(&m_home, row, place.across, kStandHomeDepth, 0.0f);
}

void AnswerStand::Update(float dt, float clock)
{
    m_swayPhase += dt;
    // Sways at 4 radians per second of the summed phase and clock, scaled by the amplitude, in
    // degrees.
    const float sway = std::sin(4.0f * (m_swayPhase + clock)) * m_swayAmplitude;
    if (m_state == kAnswerCompanionArriving)
    {
        // The places are recomputed on every arriving update, so a change of layout or board
        // during the rise is followed.
        ComputePlaces();
        m_current.x = m_target.x;
        m_current.z = m_target.z;
        if (m_owner && m_owner->GetArrivalStyle() == 2)
            m_current.x = 0.75f * m_target.x + 0.05f;
        if (m_current.y < m_target.y)
        {
            // Rises at 2.5 layout units per second and never overshoots the target.
            m_current.y = std::min(m_current.y + LayoutToWorld(2.5f * dt), m_target.y);
        }
        else
        {
            // Once risen, the weight drains at 10 per second while y rests weight*0.015 layout
            // above the target. At 0 the stand is waiting and the highlight cue plays once.
            m_weight = std::max(0.0f, m_weight - 10.0f * dt);
            m_current.y = m_target.y + LayoutToWorld(m_weight * 0.015f);
            if (m_weight <= 0.0f)
            {
                m_state = kAnswerCompanionWaiting;
                SoundPlayer* sound = m_owner ? m_owner->GetSoundPlayer() : nullptr;
                if (sound)
                    sound->PlayOnce(kCueAnswerHighlight, 1.0f);
            }
        }
    }
    else if (m_state == kAnswerCompanionLeaving)
    {
        // Sinks at one layout unit per second and snaps to the home at rest.
        m_current.y -= LayoutToWorld(dt);
        if (m_current.y <= m_home.y)
        {
            m_current.y = m_home.y;
            m_state = kAnswerCompanionRest;
        }
    }
    // Only the sway sets the rotation, about z; the translation row is then overwritten with the
    // current position.
    qmMatFromEulerXYZ(m_transform, 0.0f, 0.0f, sway * kStandDegrees);
    m_transform.m[3][0] = m_current.x;
    m_transform.m[3][1] = m_current.y;
    m_transform.m[3][2] = m_current.z;
}

void AnswerStand::Apply(int32_t index)
{
    AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
    if (!objects)
        return;
    AnswerBox* stick = objects->GetPointerStick(index);
    AnswerBox* arrow = objects->GetArrow(index);
    // A resting stand hides the stick and the arrow and does not move them.
    if (m_state == kAnswerCompanionRest)
    {
        if (stick)
            stick->Hide();
        if (arrow)
            arrow->Hide();
        return;
    }
    if (stick)
    {
        stick->SetTransform(m_transform);
        // SetTransform comes first, so Settle works with the new transform.
        stick->Settle();
    }
    if (arrow)
        arrow->Show();
}
