// Sound handles.
#include "game/audio/SoundHandle.h"

#include "app/contexts/CFSoundContext.h"

SoundHandle::~SoundHandle()
{
    // Drops the reference the handle took over.
    if (m_sound)
        m_sound->Release();
}

int32_t SoundHandle::Attach(ContextSound* sound)
{
    if (m_sound)
        m_sound->Release();
    m_sound = sound;
    // A null sound, as when nothing played, answers -1.
    return sound ? sound->handle : -1;
}

bool SoundHandle::IsPlaying() const
{
    // A sound with a nonzero fadeOut counts as not playing even while still active.
    return m_sound && (m_sound->flags & CONTEXT_SOUND_ACTIVE) && m_sound->fadeOut == 0.0f;
}
