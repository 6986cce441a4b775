// The parade animal's walk.
#include "game/minigames/zoocapers/ParadeAnimal.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GameMaths.h"
#include "game/play/LayoutUnits.h"
#include "game/play/PropInterface.h"

namespace
{
constexpr int32_t kParadeLane = 6;
constexpr float kParadeEnterSeconds = 1.0f;
constexpr float kParadeWalkSeconds = 2.5f;
constexpr float kParadeLeaveSeconds = 1.0f;
constexpr float kParadePi = 3.14f; // the walk's curves use this value
constexpr int32_t kParadeBall = 0;
constexpr int32_t kParadeMonkey = 1;

// The lane point of the parade's slot: across 0 is the left edge (the board's across runs the other
// way), height 0 the bottom, 1 the top.
Vec3 ParadeLanePoint(float across, float height)
{
    Vec3 p{0.0f, 0.0f, 0.0f};
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->GetPlacement(&p, kParadeLane, 1.0f - across, height, 0.0f);
    // A board not built yet has no slots.
    if (IsUnsetFloat(p.x) || IsUnsetFloat(p.y) || IsUnsetFloat(p.z))
        p = {0.0f, 0.0f, 0.0f};
    return p;
}
} // namespace

ParadeAnimal::ParadeAnimal(int32_t index, float startTime, int32_t kind, bool mirrored, PropInterface* model,
                           ScreenViewInterface* view, AnswerPropFactory* factory)
    : m_stateStartTime(startTime), m_index(index), m_kind(kind), m_mirrored(mirrored), m_model(model)
{
    m_stick = new (std::nothrow) StickProp(-1, "Stick01", view, factory);
    m_position = ParadeLanePoint(0.0f, 0.0f);
    ApplyTransform();
    if (m_model)
    {
        Matrix44 local;
        AxisRotationDegrees(local, 1, mirrored ? 180.0f : 0.0f);
        m_model->SetRotationRaw(local);
        m_model->Show();
        if (m_stick)
            m_stick->AttachToNode(m_model, 1);
    }
}

ParadeAnimal::~ParadeAnimal()
{
    // The model hangs below the stick: let it go before either is deleted.
    if (m_model && m_stick)
        m_stick->Detach(m_model);
    delete m_model;
    delete m_stick;
}

void ParadeAnimal::Update(float dt)
{
    m_time += dt;
    m_turn = 0.0f;
    const float s = m_mirrored ? -1.0f : 1.0f;
    if (m_stateStartTime <= m_time)
    {
        switch (m_state)
        {
        case kParadeEntering:
        {
            float f = (m_time - m_stateStartTime) / kParadeEnterSeconds;
            if (f >= 1.0f)
            {
                f = 1.0f;
                m_state = kParadeWalking;
                m_stateStartTime = m_time;
            }
            const float u = (std::cos(kParadePi * std::max(0.0f, 1.5f * f - 0.5f)) + 1.0f) * 0.5f;
            m_position = ParadeLanePoint(0.0f, 1.0f);
            m_position.x = LayoutToWorld(s * 0.5f);
            m_position.y = LayoutToWorld(-0.05f * u);
            m_roll = s * 90.0f * u;
            break;
        }
        case kParadeWalking:
        {
            float p = (m_time - m_stateStartTime) / kParadeWalkSeconds;
            if (p >= 1.0f)
            {
                p = 1.0f;
                m_state = kParadeLeaving;
                m_stateStartTime = m_time;
            }
            m_extraAngle = m_roll = 6.0f * std::sin(3.0f * kParadePi * p);
            Vec3 a = ParadeLanePoint(0.0f, 1.0f);
            Vec3 b = ParadeLanePoint(1.0f, 1.0f);
            a.x = LayoutToWorld(s * 0.5f);
            b.x = LayoutToWorld(-s * 0.5f);
            if (m_kind == kParadeBall)
            {
                a.y = b.y = LayoutToWorld(0.2f * std::fabs(std::cos(4.0f * kParadePi * (1.0f - p))) - 0.2f);
                m_extraAngle = m_roll = 0.0f;
            }
            else if (m_kind == kParadeMonkey)
            {
                m_turn = 40.0f * std::sin(12.0f * kParadePi * p);
                m_extraAngle = m_roll = 0.0f;
            }
            m_position = {a.x + p * (b.x - a.x), a.y + p * (b.y - a.y), a.z + p * (b.z - a.z)};
            break;
        }
        case kParadeLeaving:
        {
            const float f = (m_time - m_stateStartTime) / kParadeLeaveSeconds;
            if (f >= 1.0f)
            {
                m_state = kParadeGone;
                m_stateStartTime = m_time;
                if (m_stick)
                    m_stick->Hide();
            }
            const float u = 1.0f - (std::cos(kParadePi * std::min(2.0f * f, 1.0f)) + 1.0f) * 0.5f;
            m_position = ParadeLanePoint(1.0f, 1.0f);
            m_position.x = LayoutToWorld(-s * 0.5f);
            m_position.y = LayoutToWorld(-0.05f * u);
            m_roll = m_extraAngle - s * 90.0f * u;
            break;
        }
        default:
            break;
        }
    }
    m_position.y -= LayoutToWorld(0.05f);
}

void ParadeAnimal::ApplyTransform()
{
    if (!m_stick)
        return;
    Matrix44 roll, turn;
    AxisRotationDegrees(roll, 2, m_roll);
    AxisRotationDegrees(turn, 1, m_turn);
    Matrix44 m = roll; // row and column 3 stay the identity's
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            m.m[r][c] =
                roll.m[r][0] * turn.m[0][c] + roll.m[r][1] * turn.m[1][c] + roll.m[r][2] * turn.m[2][c];
    m.m[3][0] = m_position.x;
    m.m[3][1] = m_position.y;
    m.m[3][2] = m_position.z;
    m_stick->SetTransform(m);
}

void ParadeAnimal::Draw()
{
    if (m_state > kParadeLeaving || !m_stick)
        return;
    ApplyTransform();
    m_stick->Show();
}
