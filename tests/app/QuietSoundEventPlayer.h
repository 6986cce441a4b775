// A sound event player that finds, opens and starts nothing: test doubles override what they record.
#pragma once

#include "app/SoundEventPlayer.h"

// Every hook overridden here returns null or false, or does nothing, so the base player's voice
// logic can run with no audio behind it. Subclasses override only the hooks they record.
class QuietSoundEventPlayer : public SoundEventPlayer
{
  public:
    // voiceCount sizes the base player's voice list; with 2, a third start finds no free voice.
    explicit QuietSoundEventPlayer(int32_t voiceCount) : SoundEventPlayer(voiceCount) {}
    void* OpenBank(const char*) override { return nullptr; }
    bool GetListener(Vec4*) override { return false; }
    const SoundDefinition* FindDefinition(uint32_t) override { return nullptr; }
    void PlaySound(const SoundPlayRecord*, uint32_t, float, const char*) override {}
    void StopKey(uint32_t, float) override {}
    SoundEffectDefinition* FindEffectDefinition(uint32_t) override { return nullptr; }
    SoundEffectInstance* CreateEffectInstance(SoundEffectDefinition*, int32_t) override { return nullptr; }
    SoundEffectInstance* CreateEffectInstanceByName(uint32_t, int32_t) override { return nullptr; }
    SoundBus* FindBus(uint32_t) override { return nullptr; }
    SoundBus* FindBusByName(const char*) override { return nullptr; }
    void EnableEffect(SoundBus*, SoundEffectInstance*, bool) override {}
    bool StartVoiceAudio(SoundVoice&) override { return false; }
    void StopVoiceAudio(SoundVoice&, float) override {}
};
