// The level's score on the play screen: the number in the string overlay "03_Score_Value" of the level's
// world, laid out again only when the score changes.
#pragma once

#include <cstdint>

class ScoreDisplay
{
  public:
    // Shows score; a score already shown changes nothing.
    void SetScore(int32_t score);
    // The next SetScore writes its number whatever it is.
    void Invalidate() { m_written = false; }
    int32_t GetShown() const { return m_shown; }

  private:
    int32_t m_shown = 0;
    bool m_written = false;
};

// The score of the active player as the level counts it: points and bonus, but points alone in coach
// play, whose runs are won on points.
int32_t CurrentLevelScore();

ScoreDisplay* CreateScoreDisplay();
