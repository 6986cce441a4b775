// The page a solo or coach level shows while its game's introduction waits to be started: the level's
// target (page 23), or the coach's (61). Its "Go" item runs "korvo_start_mini_game"; the page closes
// once the introduction is over.
#pragma once

#include <cstdint>

// The page of a play mode's introduction; 0 when the mode has none (its games start by themselves).
int32_t IntroPageForPlayMode(int32_t playMode);

class LevelIntroPage
{
  public:
    // Once a frame, with the session's current sub-mode and the play mode: opens the page when an
    // introduction begins, closes it when the introduction ends.
    void Update(int32_t subMode, int32_t playMode);
    // Closes the page if it is up (the level going away).
    void Close();
    int32_t OpenPage() const { return m_openPage; }

  private:
    int32_t m_openPage = 0;
};
