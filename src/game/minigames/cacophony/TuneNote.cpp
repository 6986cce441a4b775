// The tune note's rise, sound and fall.
#include "game/minigames/cacophony/TuneNote.h"

#include <algorithm>
#include <cmath>

#include "game/play/AnswerBox.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropInterface.h"
#include "game/play/SoundPlayer.h"

namespace
{
// Each note rises for 0.5 s, sounds for 1.5 s and sinks for 0.5 s.
constexpr float kNoteRiseSeconds = 0.5f;
constexpr float kNoteSoundSeconds = 1.5f;
constexpr float kNoteSinkSeconds = 0.5f;
constexpr float kNotePi = 3.14f; // the notes' curves use this value
} // namespace

TuneNote::TuneNote(int32_t index, float startTime, int32_t sound, float slotX, PropInterface* model,
                   ScreenViewInterface* view, AnswerPropFactory* factory, SoundPlayer* player)
    : StickActor(index, startTime, -1, "Stick01", view, factory), m_slotX(slotX), m_sound(sound),
      m_model(model), m_lane(6 + index % 2), m_player(player)
{
    // Starts at the bottom of its lane, lane 6 or 7 by the parity of its index, so neighbouring
    // notes use different lanes.
    m_position = StickLanePoint(m_lane, 0.0f, 0.0f);
    ApplyStickTransform(0.0f);
    if (m_model)
    {
        m_model->Show();
        AttachToStick(m_model);
    }
}

TuneNote::~TuneNote()
{
    // The model hangs below the stick: let it go before either is deleted.
    if (m_model && m_stick)
        m_stick->Detach(m_model);
    delete m_model;
}

void TuneNote::Update(float dt)
{
    m_time += dt;
    m_turn = 0.0f;
    // Each note waits until the clock passes its start time, which staggers the notes by their
    // index.
    if (m_time < m_stateStartTime)
        return;
    switch (m_state)
    {
    case kNoteRising:
    {
        // The eased rise keeps the note at -1 for the first third (1.5d - 0.5 is below 0) and then
        // lifts it to 0 in layout units.
        float d = (m_time - m_stateStartTime) / kNoteRiseSeconds;
        if (d >= 1.0f)
        {
            d = 1.0f;
            m_state = kNoteSounding;
            // The sound plays once, on the frame the rise completes; without a given player the
            // game's music player is used.
            SoundPlayer* player = m_player ? m_player : GetGameMusicPlayer();
            if (player)
                player->PlayOnce(m_sound, 1.0f);
            m_stateStartTime = m_time;
        }
        m_position = StickLanePoint(m_lane, 0.0f, 1.0f);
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
        // The roll runs through one and a half swings of amplitude 2, and for the second half the
        // note drops from 0 to -0.5.
        m_roll = 2.0f * std::sin(3.0f * kNotePi * d);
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
        m_position = StickLanePoint(m_lane, 1.0f, 1.0f);
        m_position.x = m_slotX;
        // The sink eases from -0.5 to -1 within the first half of its time (2d reaches 1 at d =
        // 0.5), then holds until the stick is hidden and the note is gone.
        m_position.y = LayoutToWorld(
            (1.0f - (std::cos(kNotePi * std::min(2.0f * d, 1.0f)) + 1.0f) * 0.5f) * -0.5f - 0.5f);
        m_roll = 0.0f;
        break;
    }
    default:
        break;
    }
}

void TuneNote::Draw()
{
    DrawStickUpTo(kNoteSinking);
}
