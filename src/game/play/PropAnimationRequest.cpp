// A clip request of a prop.
#include "game/play/PropAnimationRequest.h"

// Copies the clip name, completion event and loop count as given.
PropAnimationRequest::PropAnimationRequest(const std::string& clip, const SequenceId& completion, int32_t loops)
    : m_clip(clip), m_completion(completion), m_loops(loops)
{
}

// A null clip name is stored as an empty string.
PropAnimationRequest::PropAnimationRequest(const char* clip, const SequenceId& completion, int32_t loops)
    : m_clip(clip ? clip : ""), m_completion(completion), m_loops(loops)
{
}
