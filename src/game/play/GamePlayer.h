// One player of the game: which input it reads and the level it plays. The input service comes later;
// until then a player holds only these two numbers.
#pragma once

#include <cstdint>

class GamePlayer
{
  public:
    virtual ~GamePlayer() = default;

    void SetInputIndex(int32_t index) { m_inputIndex = index; }
    int32_t GetInputIndex() const { return m_inputIndex; }
    void SetLevel(int32_t level) { m_level = level; }
    int32_t GetLevel() const { return m_level; }

  private:
    int32_t m_inputIndex = -1;
    int32_t m_level = 0;
};
