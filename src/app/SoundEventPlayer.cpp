// The sound event player's voice list: starting, finding and stopping voices by handle.
#include "app/SoundEventPlayer.h"

#include <cstddef>

SoundEventPlayer::SoundEventPlayer(int32_t voiceCount)
{
    // Counts outside 1 to 254 give no voices at all (300 gives 0, not 254), since indexes are
    // uint8_t and index 255 marks an invalid handle.
    voices.resize(voiceCount > 0 && voiceCount < 255 ? size_t(voiceCount) : 0);
}

SoundVoiceHandle SoundEventPlayer::StartVoice(const SoundDefinition* definition, void* emitter,
                                              const SoundPlayRecord* parameters, float volume)
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        SoundVoice& v = voices[i];
        // Stopped voices are reused; only a slot still marked playing is skipped.
        if (v.playing)
            continue;
        // Resetting the slot also clears its old handle, so handles of the previous voice on this
        // slot stop resolving in VoiceOf.
        v = SoundVoice{};
        v.definition = definition;
        v.emitter = emitter;
        v.parameters = parameters;
        v.volume = volume;
        v.pitch = 1.0f;
        // A failed start returns the invalid handle at once, without trying any later free slot.
        if (!StartVoiceAudio(v))
        {
            v.playing = false;
            return {};
        }
        v.playing = true;
        v.handle = SoundVoiceHandle{serial++, uint8_t(i)}; // a later voice on the slot gets a new serial
        // UpdateVoiceAudio runs once after the handle is set, so the audio side sees the voice's
        // final handle.
        UpdateVoiceAudio(v);
        return v.handle;
    }
    return {};
}

SoundVoiceHandle SoundEventPlayer::PlaySoundEvent(uint32_t key, float volume,
                                                  const SoundPlayRecord* parameters)
{
    const SoundDefinition* definition = FindDefinition(key);
    if (!definition)
        return {};
    return StartVoice(definition, parameters ? parameters->emitter : nullptr, parameters, volume);
}

SoundVoiceHandle SoundEventPlayer::Play(const SoundDefinition* definition, float volume,
                                        const SoundPlayRecord* parameters)
{
    if (!definition)
        return {};
    return StartVoice(definition, parameters ? parameters->emitter : nullptr, parameters, volume);
}

SoundVoice* SoundEventPlayer::VoiceOf(SoundVoiceHandle handle)
{
    if (!handle.Valid() || handle.index >= voices.size())
        return nullptr;
    SoundVoice& v = voices[handle.index];
    // Both serial and index must match; a handle from an earlier voice in the same slot carries an
    // older serial and gets null.
    return v.handle == handle ? &v : nullptr;
}

bool SoundEventPlayer::StopVoice(SoundVoiceHandle handle, float fadeMs)
{
    SoundVoice* v = VoiceOf(handle);
    // A voice already stopped is refused and not counted; its handle keeps resolving until the
    // slot is freed or reused.
    if (!v || !v->playing)
        return false;
    StopVoiceAudio(*v, fadeMs);
    v->playing = false;
    ++stopCount;
    return true;
}

void SoundEventPlayer::PauseVoice(SoundVoiceHandle handle, bool pause)
{
    // VoiceOf does not check playing, so pause, volume and play time also reach a stopped voice
    // whose handle still matches.
    if (SoundVoice* v = VoiceOf(handle))
    {
        PauseVoiceAudio(*v, pause);
        v->paused = pause;
    }
}

void SoundEventPlayer::SetVoiceVolume(SoundVoiceHandle handle, float volume)
{
    if (SoundVoice* v = VoiceOf(handle))
    {
        v->volume = volume;
        SetVoiceVolumeAudio(*v, volume);
    }
}

float SoundEventPlayer::VoicePlayTime(SoundVoiceHandle handle)
{
    SoundVoice* v = VoiceOf(handle);
    return v ? VoicePlayTimeAudio(*v) : 0.0f;
}

bool SoundEventPlayer::RepointVoice(SoundVoiceHandle handle, const SoundPlayRecord* parameters)
{
    SoundVoice* v = VoiceOf(handle);
    if (!v || !parameters)
        return false;
    // Only the pointer is stored, so the record must stay alive for as long as the voice uses it.
    v->parameters = parameters;
    v->emitter = parameters->emitter;
    return true;
}

void SoundEventPlayer::ReportVoiceEvent(SoundVoiceEvent event, SoundVoiceHandle handle)
{
    if (SoundVoice* v = VoiceOf(handle))
    {
        // Both events mark the voice as not playing; only Freed also clears its handle, so every
        // later lookup with that handle fails.
        v->playing = false;
        if (event == SoundVoiceEvent::Freed)
            v->handle = {};
    }
    // The callback runs even when the handle no longer resolves to a voice.
    if (m_voiceEvents)
        m_voiceEvents(event, handle);
}
