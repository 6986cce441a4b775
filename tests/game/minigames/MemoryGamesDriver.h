// The round driver for games whose answers are pictures without a box to point at: an item is picked
// by the keys (a direction press puts the selection on the items, then the item is chosen and Select
// pressed), and a recording sound player hears the picks' cues.
#pragma once

#include <string>
#include <vector>

#include "RoundDriver.h"
#include "game/play/SoundPlayer.h"
#include "platform/plVirtualKey.h"

// Every cue played, with the driver frame it was played in.
class FrameRecordingSound : public SoundPlayer
{
  public:
    explicit FrameRecordingSound(const int32_t* frame) : m_frame(frame) {}
    void PlayOnce(int32_t cue, float) override
    {
        cues.push_back(cue);
        frames.push_back(*m_frame);
    }
    std::vector<int32_t> cues;
    std::vector<int32_t> frames;

  private:
    const int32_t* m_frame;
};

class MemoryGamesDriverTest : public RoundDriverTest
{
  protected:
    void SetUp() override
    {
        m_difficulty = GameState::Instance()->GetDifficulty();
        RoundDriverTest::SetUp();
        AnswerChoices::Instance()->SetSoundPlayer(&sound);
    }
    void TearDown() override
    {
        AnswerChoices::Instance()->SetSoundPlayer(nullptr);
        RoundDriverTest::TearDown();
        GameState::Instance()->SetDifficulty(m_difficulty);
    }

    // The item picked through the keys: a direction press, the item chosen, Select.
    void Choose(int32_t item)
    {
        plInputInjectKey(PL_VK_RIGHT, true);
        Step();
        plInputInjectKey(PL_VK_RIGHT, false);
        Step();
        AnswerChoices::Instance()->SetSelection(item);
        PressSelect();
        Step();
    }
    // Each item in turn, a third of a second apart (a picked item spins a quarter of a second before it
    // can be picked again); true when the round then showed its result.
    bool ChooseAll(const std::vector<int32_t>& items)
    {
        const size_t before = results.size();
        for (size_t i = 0; i < items.size() && Round()->state == kSceneAnswering; ++i)
        {
            Choose(items[i]);
            for (int32_t f = 0; f < 20 && Round()->state == kSceneAnswering; ++f)
                Step();
        }
        return results.size() > before;
    }

    FrameRecordingSound sound{&frames};

  private:
    int32_t m_difficulty = 0;
};
