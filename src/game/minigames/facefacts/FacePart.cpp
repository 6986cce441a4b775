// The face part's moves.
#include "game/minigames/facefacts/FacePart.h"

#include <algorithm>
#include <cmath>

#include "game/minigames/shared/StickActor.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameMaths.h"
#include "game/core/LayoutUnits.h"
#include "game/play/MiniGame.h"
#include "game/play/PropInterface.h"

namespace
{
constexpr float kFacePartMoveSeconds = 1.0f;
constexpr float kFacePartTop = 2.0f;     // layout units: out of view above
constexpr float kFacePartLeftX = -0.4f;  // layout units: where the face is rebuilt
// A move ends when it comes within this distance of its end, snapping there instead of waiting for
// f to reach 1.
constexpr float kFacePartSettle = 10.0f; // world units from the end that count as there
constexpr float kFacePartPi = 3.14159265f;

// Returns a board slot position, or the origin when there is no board or a coordinate is unset.
Vec3 FacePartSlot(int32_t slot)
{
    Vec3 p{0.0f, 0.0f, 0.0f};
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        p = board->GetSlotPosition(slot);
    if (IsUnsetFloat(p.x) || IsUnsetFloat(p.y) || IsUnsetFloat(p.z))
        p = {0.0f, 0.0f, 0.0f};
    return p;
}
} // namespace

FacePart::FacePart(MiniGame* game, int32_t index, const float* showTime)
    : m_game(game), m_index(index), m_showTime(showTime)
{
    m_position = StickLanePoint(m_lane, 0.0f, 0.0f);
}

void FacePart::SendBack(int32_t state)
{
    m_state = state;
    m_stateStartTime = 0.0f;
    m_time = 0.0f;
}

void FacePart::TakeTimes(const FacePart& other)
{
    m_time = other.m_time;
    m_stateStartTime = other.m_stateStartTime;
}

void FacePart::Update(float dt)
{
    m_time += dt;
    m_turn = 0.0f;
    // Nothing moves until the clock reaches the state start time, as after taking a clock that
    // runs behind.
    if (m_time < m_stateStartTime)
        return;
    const float top = LayoutToWorld(kFacePartTop);
    const float rest = LayoutToWorld(0.0f);
    // f runs from 0 to 1 over one second, and m = sin(f x pi/2) eases out: at f 0.5 the part has
    // covered about 71% of the way.
    const float f = std::clamp((m_time - m_stateStartTime) / kFacePartMoveSeconds, 0.0f, 1.0f);
    const float m = std::clamp(std::sin(f * kFacePartPi / 2.0f), 0.0f, 1.0f);
    switch (m_state)
    {
    case kFacePartDropping:
    case kFacePartDroppingLeft:
        m_position.x = LayoutToWorld(m_state == kFacePartDropping ? 0.0f : kFacePartLeftX);
        m_position.y = top + m * (rest - top);
        // A tiny depth step per index keeps the parts at distinct depths.
        m_position.z = float(m_index) * 0.00001f;
        if (std::fabs(rest - m_position.y) <= kFacePartSettle)
        {
            m_position.y = rest;
            // Landing restarts the state clock, so the show time counts from the landing.
            m_state = m_state == kFacePartDropping ? kFacePartShown : kFacePartOnLeft;
            m_stateStartTime = m_time;
        }
        break;
    case kFacePartShown:
    {
        // With no show time, or one not above zero, the part flies out at once.
        const float show = m_showTime && *m_showTime > 0.0f ? *m_showTime : 0.0f;
        if (show <= 0.0f || (m_time - m_stateStartTime) / show >= 1.0f)
        {
            m_state = kFacePartFlying;
            m_stateStartTime = m_time;
        }
        break;
    }
    case kFacePartFlying:
    case kFacePartFlyingLeft:
        // x is left as it is, so a part flies up from wherever it stands, in the middle or on the
        // left.
        m_position.y = rest + m * (top - rest);
        if (std::fabs(m_position.y - top) <= kFacePartSettle)
        {
            m_position.y = top;
            m_state = kFacePartGone;
            m_stateStartTime = m_time;
        }
        break;
    default:
        break;
    }
}

void FacePart::Draw()
{
    PropInterface* model = m_game ? m_game->GetExtraProp(m_index) : nullptr;
    if (!model)
        return;
    if (m_state == kFacePartGone)
    {
        model->Hide();
        return;
    }
    Vec3 c{0.0f, 0.0f, 0.0f};
    model->GetBoundsCentre(&c);
    if (IsUnsetFloat(c.x) || IsUnsetFloat(c.y) || IsUnsetFloat(c.z))
        c = {0.0f, 0.0f, 0.0f};
    const Vec3 lane = FacePartSlot(m_lane);
    const Vec3 base = FacePartSlot(0);
    Matrix44 m;
    AxisRotationDegrees(m, 1, m_turn);
    // T(-c) R T(c) T(d) T(position), row vectors.
    const float rx = -(c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0]);
    const float ry = -(c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1]);
    const float rz = -(c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2]);
    m.m[3][0] = rx + c.x + (lane.x - base.x) + m_position.x;
    m.m[3][1] = ry + c.y + (lane.y - base.y) + m_position.y;
    m.m[3][2] = rz + c.z + (lane.z - base.z) + m_position.z;
    model->SetWorldMatrix(m);
    model->Show();
}
