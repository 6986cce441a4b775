/*
 * Runs the result mark's animation for each profile. Show picks one of the single marker's three
 * props, attaches it to the single stick and starts phase 0. Each Update then advances the phases
 * and writes m_transform, and Draw hands that transform to the stick. Phase 0 moves the mark from
 * board fraction 0 toward the target fraction with an overshoot bounce, phase 1 wobbles it at the
 * top, phase 2 moves it back, and phase 3 clears m_active so IsDone answers true. The landing cue
 * plays in the first phase-0 update whose sound state is 0.
 */
#include "game/play/ResultMarker.h"

#include <cmath>
#include <new>

#include "game/play/AnswerBox.h"
#include "game/core/GameState.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameMaths.h"
#include "game/core/GameRandom.h"
#include "game/play/PropTriple.h"
#include "game/play/SoundPlayer.h"
#include "kernel/qmMatrix34.h"

namespace
{
// The marker's placements on the current profile's answer-slot board.
class BoardPlacement final : public ResultMarkerPlacement
{
  public:
    // With no board, out keeps what the caller put there; Placement passes a zero vector, so the
    // mark sits at the origin.
    void GetPlacement(Vec3* out, int32_t row, float across, float depth, float lift) override
    {
        if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
            board->GetPlacement(out, row, across, depth, lift);
    }
};

// Shared by every profile's marker; it asks for the board instance at each call, so it follows the
// current profile.
BoardPlacement g_boardPlacement;
// Made by Instance on first use for each profile and freed by DestroyResultMarkers.
ResultMarker* g_markers[GameState::kProfileCount] = {};
} // namespace

ResultMarker* ResultMarker::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    // A profile outside the table gives null and makes no marker.
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    ResultMarker*& entry = g_markers[profile];
    if (!entry)
        entry = new (std::nothrow) ResultMarker(&g_boardPlacement);
    return entry;
}

ResultMarker::ResultMarker(ResultMarkerPlacement* placement, SoundPlayer* sound)
    : m_placement(placement), m_sound(sound)
{
    qmMatrix44Identity(m_transform);
}

// Goes back to idle, with row 2 and depth 1, but leaves m_transform and the stick's props as they
// are.
void ResultMarker::Reset()
{
    m_time = 0.0f;
    m_soundState = 0;
    m_active = 0;
    m_started = 0;
    m_depth = 1.0f;
    m_phase = 3;
    m_mark = kResultTick;
    m_row = 2;
}

void ResultMarker::SetPlacement(int32_t n, float t)
{
    // Example: n 1 and t 0.5 give row 3 and depth 1.5. Depth only matters for ticks, through
    // TargetFraction.
    m_row = n + 2;
    m_depth = t + 1.0f;
}

void ResultMarker::ResetPlacement()
{
    m_row = 2;
    m_depth = 1.0f;
}

void ResultMarker::Show(int32_t mark, float, float)
{
    m_time = 0.0f;
    m_mark = mark;
    m_active = 1;
    m_started = 0;
    m_phase = 0;

    // Example: mark 5 shows prop 0, the tick, but m_mark keeps 5, so the sound and wobble code
    // treat it as a tick.
    const int32_t shown = mark == kResultCross || mark == kResultTimeOut ? mark : kResultTick;
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerBox* stick = table ? table->GetSingleStick() : nullptr;
    PropTriple* marks = table ? table->GetSingleMarker() : nullptr;
    if (stick && marks)
    {
        // The other two props are detached so only the chosen mark hangs on the stick.
        for (int32_t i = 0; i < 3; ++i)
            if (i != shown)
                stick->Detach(marks->Get(i));
        PropInterface* prop = marks->Get(shown);
        prop->SetWorldMatrix(qmIdentityMatrix);
        stick->AttachToNode(prop, 1);
        prop->Show();
    }

    // The rise rate starts from a random speed in 0..1, and bounce 1 marks the rising part of
    // phase 0.
    m_speed = RandomFloatInRange(0.0f, 1.0f);
    m_bounce = 1.0f;
    m_amount = 0.0f;
}

Vec3 ResultMarker::Placement(float fraction)
{
    Vec3 out = {0.0f, 0.0f, 0.0f};
    if (m_placement)
        m_placement->GetPlacement(&out, m_row, 0.5f, fraction, 0.0f);
    return out;
}

void ResultMarker::PlaceBetween(const Vec3& from, const Vec3& to, float amount)
{
    // Example: amount 1.3 clamps to 1, so any overshoot past 1 is held at to. The rotation is
    // reset here, so phase 1's wobble does not carry into phase 2.
    const float t = amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount;
    qmMatrix44Identity(m_transform);
    m_transform.m[3][0] = from.x + (to.x - from.x) * t;
    m_transform.m[3][1] = from.y + (to.y - from.y) * t;
    m_transform.m[3][2] = from.z + (to.z - from.z) * t;
}

void ResultMarker::Update(float dt)
{
    if (m_active)
    {
        // Draw shows the stick only once this is set, so it never draws a transform from before
        // this Show.
        m_started = 1;
        m_time += dt;
        const float target = TargetFraction();
        const Vec3 bottom = Placement(0.0f);
        const Vec3 top = Placement(target);
        switch (m_phase)
        {
        case 0:
            // The first step with speed 0.5 adds 0.05. Once amount passes target, bounce drops
            // below 1 and later frames take the bounce branch.
            if (m_bounce == 1.0f)
            {
                m_amount += m_speed / 50.0f + 0.04f;
                m_speed += dt;
                if (m_amount > target)
                    m_bounce -= dt;
            }
            else if (m_bounce != 0.0f)
            {
                m_bounce -= 2.0f * dt;
                // Reflects amount about target and shrinks the gap. Example: target 1 and amount
                // 1.06 give 0.96, then about 1.027. Bounce falls 2 dt per frame from 1 - dt, so
                // this lasts about an eighth of a second.
                m_amount = target + (target - m_amount) / 1.5f;
                if (m_bounce < 0.75f)
                {
                    m_bounce = 0.0f;
                    // This new speed, 1..3, drives phase 2's return.
                    m_speed = RandomFloatInRange(1.0f, 3.0f);
                    m_phase = 1;
                    m_amount = target;
                    m_time = 0.0f;
                }
            }
            // With a tick depth above 1, PlaceBetween's clamp puts the mark at top before amount
            // reaches target.
            PlaceBetween(bottom, top, m_amount);
            if (m_soundState == 0)
                m_soundState = 1;
            break;
        case 1:
        {
            if (m_mark == kResultTick)
                m_time += dt;
            if (m_time >= 1.0f)
            {
                m_phase = 2;
                m_time = 0.0f;
            }
            // 12.52 radians per unit of m_time is about two swings per unit. The tick's amplitude
            // is 45 degrees and the other marks' is 30.
            const float wobble = std::sin(m_time * 12.52f);
            if (m_mark == kResultTick)
                AxisRotationDegrees(m_transform, 1, wobble * 45.0f);
            else
                AxisRotationDegrees(m_transform, 2, wobble * 30.0f);
            // The translation is written after the rotation, so the mark stays at the top
            // placement while it wobbles.
            m_transform.m[3][0] = top.x;
            m_transform.m[3][1] = top.y;
            m_transform.m[3][2] = top.z;
            break;
        }
        case 2:
            // Amount falls from target to 0 with a growing step. Since t = target - amount, the
            // mark goes from top back toward bottom.
            m_amount -= m_speed / 50.0f + 0.04f;
            m_speed += dt;
            if (m_amount <= 0.0f)
            {
                m_amount = 0.0f;
                m_phase = 3;
                m_time = 0.0f;
            }
            PlaceBetween(top, bottom, target - m_amount);
            break;
        default:
            // Any phase from 3 up ends the run. Zeroing the sound state lets the next Show's cue
            // play.
            m_active = 0;
            m_soundState = 0;
            break;
        }
    }
    // Tested outside the active check, so a pending cue still plays.
    if (m_soundState == 1)
    {
        const int32_t cue = m_mark == kResultCross     ? kCueAnswerIncorrect
                            : m_mark == kResultTimeOut ? kCueAnswerOutOfTime
                                                       : kCueAnswerCorrect;
        // The state moves to 2 even when there is no player, so a cue with no player is skipped,
        // not retried.
        SoundPlayer* sound = m_sound ? m_sound : GetGameMusicPlayer();
        if (sound)
            sound->PlayOnce(cue, 1.0f);
        m_soundState = 2;
    }
}

void ResultMarker::Draw()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerBox* stick = table ? table->GetSingleStick() : nullptr;
    if (!stick)
        return;
    // Hidden before the first Update after Show and after the run ends.
    if (m_active && m_started)
    {
        stick->SetTransform(m_transform);
        stick->Settle();
    }
    else
    {
        stick->Hide();
    }
}

void DestroyResultMarkers()
{
    for (ResultMarker*& marker : g_markers)
    {
        // Each entry is cleared, so Instance builds a fresh marker later.
        delete marker;
        marker = nullptr;
    }
}
