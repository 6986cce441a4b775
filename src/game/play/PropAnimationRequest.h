// A clip to play on a prop with its completion event, loop count and sound cues timed by phase.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/SequenceId.h"
#include "game/core/TimedCueList.h"

class PropAnimationRequest : public TimedCueList
{
  public:
    // Loop count: 0 plays once and stays on the last frame; 1 plays once and finishes; n plays n times;
    // -1 for ever.
    PropAnimationRequest(const std::string& clip, const SequenceId& completion, int32_t loops);
    PropAnimationRequest(const char* clip, const SequenceId& completion, int32_t loops);

    const std::string& GetClip() const { return m_clip; }
    const SequenceId& GetCompletionEvent() const { return m_completion; }
    int32_t GetLoopCount() const { return m_loops; }

  private:
    std::string m_clip;
    SequenceId m_completion;
    int32_t m_loops;
};
