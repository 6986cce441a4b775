// The parade animal's walk.
#include "game/minigames/zoocapers/ParadeAnimal.h"

#include <algorithm>
#include <cmath>

#include "game/play/AnswerBox.h"
#include "game/core/GameMaths.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropInterface.h"

namespace
{
constexpr int32_t kParadeLane = 6;
constexpr float kParadeEnterSeconds = 1.0f;
constexpr float kParadeWalkSeconds = 2.5f;
constexpr float kParadeLeaveSeconds = 1.0f;
constexpr float kParadePi = 3.14f; // the walk's curves use this value
// Kinds 0 and 1 are the ball and the monkey, matching their places in the game's kind table.
constexpr int32_t kParadeBall = 0;
constexpr int32_t kParadeMonkey = 1;
} // namespace

ParadeAnimal::ParadeAnimal(int32_t index, float startTime, int32_t kind, bool mirrored, PropInterface* model,
                           ScreenViewInterface* view, AnswerPropFactory* factory)
    : StickActor(index, startTime, -1, "Stick01", view, factory), m_kind(kind), m_mirrored(mirrored),
      m_model(model)
{
    m_position = StickLanePoint(kParadeLane, 0.0f, 0.0f);
    ApplyStickTransform(0.0f);
    if (m_model)
    {
        Matrix44 local;
        // A mirrored animal's model is turned half round about axis 1.
        AxisRotationDegrees(local, 1, mirrored ? 180.0f : 0.0f);
        m_model->SetRotationRaw(local);
        m_model->Show();
        AttachToStick(m_model);
    }
}

ParadeAnimal::~ParadeAnimal()
{
    // The model hangs below the stick: let it go before either is deleted.
    if (m_model && m_stick)
        m_stick->Detach(m_model);
    // The animal owns the model and deletes it itself.
    delete m_model;
}

void ParadeAnimal::Update(float dt)
{
    m_time += dt;
    // Only the monkey sets a turn; zeroing it every frame keeps it from lasting into other states.
    m_turn = 0.0f;
    const float s = m_mirrored ? -1.0f : 1.0f;
    // Nothing moves before the current state's start time.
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
            // u stays 1 for the first third of the second (1.5f − 0.5 ≤ 0), then eases to about 0
            // at f = 1. So the stick lies tipped 90° at the edge, then swings upright while rising
            // from −0.05 to 0.
            const float u = (std::cos(kParadePi * std::max(0.0f, 1.5f * f - 0.5f)) + 1.0f) * 0.5f;
            m_position = StickLanePoint(kParadeLane, 0.0f, 1.0f);
            m_position.x = LayoutToWorld(s * 0.5f);
            m_position.y = LayoutToWorld(-0.05f * u);
            m_roll = s * 90.0f * u;
            break;
        }
        case kParadeWalking:
        {
            // The walk goes from x = s·0.5 to −s·0.5 in layout units over 2.5 s, with a ±6° sway
            // that makes one and a half swings.
            float p = (m_time - m_stateStartTime) / kParadeWalkSeconds;
            if (p >= 1.0f)
            {
                p = 1.0f;
                m_state = kParadeLeaving;
                m_stateStartTime = m_time;
            }
            m_extraAngle = m_roll = 6.0f * std::sin(3.0f * kParadePi * p);
            Vec3 a = StickLanePoint(kParadeLane, 0.0f, 1.0f);
            Vec3 b = StickLanePoint(kParadeLane, 1.0f, 1.0f);
            a.x = LayoutToWorld(s * 0.5f);
            b.x = LayoutToWorld(-s * 0.5f);
            if (m_kind == kParadeBall)
            {
                // The ball skips the sway and bounces instead: |cos| over a span of 4π gives four
                // hops between 0 and −0.2.
                a.y = b.y = LayoutToWorld(0.2f * std::fabs(std::cos(4.0f * kParadePi * (1.0f - p))) - 0.2f);
                m_extraAngle = m_roll = 0.0f;
            }
            else if (m_kind == kParadeMonkey)
            {
                // The monkey turns ±40° instead, six full turns across the walk.
                m_turn = 40.0f * std::sin(12.0f * kParadePi * p);
                m_extraAngle = m_roll = 0.0f;
            }
            m_position = {a.x + p * (b.x - a.x), a.y + p * (b.y - a.y), a.z + p * (b.z - a.z)};
            break;
        }
        case kParadeLeaving:
        {
            const float f = (m_time - m_stateStartTime) / kParadeLeaveSeconds;
            // After one second the animal is gone and its stick is hidden; the game's
            // UpdateStickActors call waits for this state.
            if (f >= 1.0f)
            {
                m_state = kParadeGone;
                m_stateStartTime = m_time;
                if (m_stick)
                    m_stick->Hide();
            }
            // u rises from 0 to 1 in the first half second and then holds, so the stick tips a
            // further 90° from the sway it ended the walk with.
            const float u = 1.0f - (std::cos(kParadePi * std::min(2.0f * f, 1.0f)) + 1.0f) * 0.5f;
            m_position = StickLanePoint(kParadeLane, 1.0f, 1.0f);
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

void ParadeAnimal::Draw()
{
    DrawStickUpTo(kParadeLeaving);
}
