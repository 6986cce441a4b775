// The runners.
#include "game/minigames/haretortoise/Racer.h"

#include <cmath>

#include "game/minigames/haretortoise/RacePath.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropInterface.h"

namespace
{
// The distance step is scaled by dt / kRacerFrame, so one update at 60 fps adds exactly m_speed;
// at 30 fps (dt 1/30) it adds 2 * m_speed.
constexpr float kRacerFrame = 1.0f / 60.0f;
constexpr float kRacerRiseSeconds = 2.0f;
constexpr float kRacerSinkSeconds = 0.5f;
// The path x that puts the racer at the right edge and finishes it; f = px / 1000, so a px of 500
// puts it halfway across.
constexpr float kRacerFinishLine = 1000.0f;
// While sprinting, each update applies the distance step this many times, each one only while the
// distance is below kSprintLimit.
constexpr int32_t kRacerSprintSteps = 10;

// The lane's z; x and y are the racer's own.
float RacerLaneDepth(int32_t index)
{
    // With no board the lane depth falls back to 0.
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (!board)
        return 0.0f;
    Vec3 a;
    board->GetPlacement(&a, RacerLaneSlot(index), 1.0f, 1.0f, 0.0f);
    return a.z;
}
} // namespace

int32_t RacerLaneSlot(int32_t index)
{
    // Only kHare gets slot 12; the tortoise and any other index get 8.
    return index == Racer::kHare ? 12 : 8;
}

Racer::Racer(int32_t index, PropInterface* model, ScreenViewInterface* scene, AnswerPropFactory* factory)
    : StickActor(index, 0.0f, -1, "Stick01", scene, factory), m_model(model),
      m_xOffset(index == kTortoise ? -30.0f : 0.0f)
{
}

Racer::~Racer() = default;

void Racer::ResetRace()
{
    m_time = 0.0f;
    m_speed = 0.0f;
    m_topSpeed = 1.0f;
    m_distance = 0.0f;
}

void Racer::Update(float dt)
{
    m_time += dt;
    m_roll = 0.0f;
    m_turn = 0.0f;

    float px = 0.0f, py = 0.0f;
    if (m_path)
        m_path->PointAtDistance(m_distance, &px, &py);
    // Reaching the line switches to finished once; a racer that is rising, running, sprinting or
    // stopped is switched, but one already finished, sinking or gone is left alone.
    float f = px / kRacerFinishLine;
    if (f >= 1.0f)
    {
        f = 1.0f;
        if (m_state != kRacerFinished && m_state != kRacerSinking && m_state != kRacerGone)
            SetState(kRacerFinished);
    }

    // Across the screen from layout x -0.5 to 0.5 at the depth of the lane's slot.
    const float left = LayoutToWorld(-0.5f);
    const float right = LayoutToWorld(0.5f);
    m_position.x = left + f * (right - left);
    m_position.z = RacerLaneDepth(m_index);
    // Path y lowers the racer by one layout unit per 1000 path units.
    const float y0 = LayoutToWorld(0.15f - py / 1000.0f);
    m_position.y = y0;
    m_roll = std::sin(12.0f * (m_topSpeed + m_time + float(m_index)));

    // A state whose start time is still ahead does nothing in the switch, so the racer only
    // follows the path until then.
    if (m_stateStartTime <= m_time)
    {
        switch (m_state)
        {
        case kRacerRising:
        {
            // u goes from 0 to 1 over two seconds. w = 1.5u - 0.5 stays at or below 0 until u =
            // 1/3, so the offset is (cos 0 + 1) / 2 = 1 layout unit; at u = 1, w = 1 and cos(3.14)
            // is about -1, so the offset is nearly 0.
            float u = (m_time - m_stateStartTime) / kRacerRiseSeconds;
            if (u >= 1.0f)
            {
                u = 1.0f;
                SetState(kRacerRunning);
            }
            // Waits a layout unit below the lane for the first third, then rises into it.
            const float w = 1.5f * u - 0.5f;
            m_position.y = y0 - LayoutToWorld((std::cos(3.14f * (w > 0.0f ? w : 0.0f)) + 1.0f) * 0.5f);
            break;
        }
        case kRacerRunning:
            m_speed = m_topSpeed;
            m_distance += (dt / kRacerFrame) * m_speed;
            break;
        case kRacerSprinting:
            // Speed is clamped once it has reached the top speed; otherwise it climbs 2 per
            // second. For example, speed 1, top 3 and dt 1/60 give 1.033.
            m_speed = m_topSpeed <= m_speed ? m_topSpeed : m_speed + 2.0f * dt;
            for (int32_t i = 0; i < kRacerSprintSteps; ++i)
                if (m_distance < kSprintLimit)
                    m_distance += (dt / kRacerFrame) * m_speed;
            break;
        case kRacerFinished:
        {
            // u counts half-seconds, so the celebration hop and turn last 2000 seconds before the
            // racer is gone.
            const float u = (m_time - m_stateStartTime) / 2.0f;
            if (u >= 1000.0f)
                SetState(kRacerGone);
            m_position.y += LayoutToWorld(std::fabs(0.03f * std::sin(20.0f * u)));
            m_turn = 9.0f * std::sin(12.0f * u);
            break;
        }
        case kRacerSinking:
        {
            // The racer sinks 2 layout units per second and is gone after 0.5 s, one layout unit
            // down.
            const float d = m_time - m_stateStartTime;
            if (d >= kRacerSinkSeconds)
                SetState(kRacerGone);
            m_position.y = y0 - LayoutToWorld(2.0f * d);
            break;
        }
        default:
            break; // stopped or gone: nothing moves
        }
    }
    // The tortoise runs 0.2 layout units below the hare.
    m_position.y += LayoutToWorld(0.17f) - LayoutToWorld(0.2f * float(1 - m_index));
}

void Racer::Draw()
{
    if (!m_stick)
        return;
    // Without a stick nothing is hidden or shown. Gone is the only state above sinking.
    if (m_state > kRacerSinking)
    {
        m_stick->Hide();
        if (m_model)
            m_model->Hide();
        return;
    }
    ApplyTransform();
    m_stick->Show();
    if (m_model)
        m_model->Show();
}
