// The tune note's rise, sound and fall.
#include "game/minigames/cacophony/TuneNote.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GameMaths.h"
#include "game/play/LayoutUnits.h"
#include "game/play/PropInterface.h"
#include "game/play/SoundPlayer.h"

namespace
{
constexpr float kNoteRiseSeconds = 0.5f;
constexpr float kNoteSoundSeconds = 1.5f;
constexpr float kNoteSinkSeconds = 0.5f;
constexpr float kNotePi = 3.14f; // the notes' curves use this value

// The lane point of a note's slot: across 0 the left edge, height 0 the bottom, 1 the top.
Vec3 NoteLanePoint(int32_t lane, float across, float height)
{
    Vec3 p{0.0f, 0.0f, 0.0f};
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->GetPlacement(&p, lane, 1.0f - across, height, 0.0f);
    // A board not built yet has no slots.
    if (IsUnsetFloat(p.x) || IsUnsetFloat(p.y) || IsUnsetFloat(p.z))
        p = {0.0f, 0.0f, 0.0f};
    return p;
}
} // namespace

TuneNote::TuneNote(int32_t index, float startTime, int32_t sound, float slotX, PropInterface* model,
                   ScreenViewInterface* view, AnswerPropFactory* factory, SoundPlayer* player)
    : m_stateStartTime(startTime), m_index(index), m_slotX(slotX), m_sound(sound), m_model(model),
      m_lane(6 + index % 2), m_player(player)
{
    m_stick = new (std::nothrow) StickProp(-1, "Stick01", view, factory);
    m_position = NoteLanePoint(m_lane, 0.0f, 0.0f);
    ApplyTransform();
    if (m_model)
    {
        m_model->Show();
        if (m_stick)
            m_stick->AttachToNode(m_model, 1);
    }
}

TuneNote::~TuneNote()
{
    // The model hangs below the stick: let it go before either is deleted.
    if (m_model && m_stick)
        m_stick->Detach(m_model);
    delete m_model;
    delete m_stick;
}

void TuneNote::Update(float dt)
{
    m_time += dt;
    m_turn = 0.0f;
    if (m_time < m_stateStartTime)
        return;
    switch (m_state)
    {
    case kNoteRising:
    {
        float d = (m_time - m_stateStartTime) / kNoteRiseSeconds;
        if (d >= 1.0f)
        {
            d = 1.0f;
            m_state = kNoteSounding;
            SoundPlayer* player = m_player ? m_player : GetGameMusicPlayer();
            if (player)
                player->PlayOnce(m_sound, 1.0f);
            m_stateStartTime = m_time;
        }
        m_position = NoteLanePoint(m_lane, 0.0f, 1.0f);
        m_position.x = m_slotX;
        m_position.y = LayoutToWorld(-(std::cos(kNotePi * std::max(0.0f, 1.5f * d - 0.5f)) + 1.0f) * 0.5f);
        m_roll = 0.0f;
        break;
    }
    case kNoteSounding:
    {
        float d = (m_time - m_stateStartTime) / kNoteSoundSeconds;
        if (d >= 1.0f)
        {
            d = 1.0f;
            m_state = kNoteSinking;
            m_stateStartTime = m_time;
        }
        m_extraAngle = m_roll = 2.0f * std::sin(3.0f * kNotePi * d);
        m_position.y = LayoutToWorld(-std::max(0.0f, d - 0.5f));
        break;
    }
    case kNoteSinking:
    {
        const float d = (m_time - m_stateStartTime) / kNoteSinkSeconds;
        if (d >= 1.0f)
        {
            m_state = kNoteGone;
            m_stateStartTime = m_time;
            if (m_stick)
                m_stick->Hide();
        }
        m_position = NoteLanePoint(m_lane, 1.0f, 1.0f);
        m_position.x = m_slotX;
        m_position.y = LayoutToWorld(
            (1.0f - (std::cos(kNotePi * std::min(2.0f * d, 1.0f)) + 1.0f) * 0.5f) * -0.5f - 0.5f);
        m_roll = 0.0f;
        break;
    }
    default:
        break;
    }
}

void TuneNote::ApplyTransform()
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

void TuneNote::Draw()
{
    if (m_state > kNoteSinking || !m_stick)
        return;
    ApplyTransform();
    m_stick->Show();
}
