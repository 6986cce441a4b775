// korvo's sound event player: sound definitions are the samples and sound-bank patches of the loaded
// packages, found by name hash; voices play through the audio layer. Main thread only.
#pragma once

#include "app/SoundEventPlayer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// A definition by key. The record only names the key: the sample or patch behind it is looked up at
// each start, so a package that goes away leaves nothing dangling here.
struct SoundDefinition
{
    uint32_t key = 0;
};

// An effect instance on a bus. The audio layer has no per-bus effects: the instance only keeps its
// switch, so the emitters that drive it run as they would.
struct SoundEffectInstance
{
    uint32_t nameHash = 0;
    int32_t variant = 0;
    bool enabled = false;
};

struct SoundBus
{
    uint32_t hash = 0;
};

class GameSoundEventPlayer final : public SoundEventPlayer
{
  public:
    static constexpr int32_t kVoiceCount = 32;

    GameSoundEventPlayer();
    ~GameSoundEventPlayer() override;

    // Asks the package handler for the package of that name (the player owns the request) and answers
    // its entry; null without a handler or for a refused name.
    void* OpenBank(const char* name) override;
    // The audio layer's listener, which the world sets from the camera each frame.
    bool GetListener(Vec4* position) override;
    // The definition of a key whose sample or patch is loaded now; null otherwise.
    const SoundDefinition* FindDefinition(uint32_t key) override;
    // A fire-and-forget sound: a level above 1 is a byte level 0-255, else 0-1; a request's transform
    // places the sound where the node stands now.
    void PlaySound(const SoundPlayRecord* request, uint32_t key, float volume, const char* category) override;
    void StopKey(uint32_t key, float fadeSeconds) override;

    // No effect data exists for the layer: no definitions; instances by name only keep their switch.
    SoundEffectDefinition* FindEffectDefinition(uint32_t) override { return nullptr; }
    SoundEffectInstance* CreateEffectInstance(SoundEffectDefinition* definition, int32_t variant) override;
    SoundEffectInstance* CreateEffectInstanceByName(uint32_t nameHash, int32_t variant) override;
    // The one bus, "master".
    SoundBus* FindBus(uint32_t hash) override;
    SoundBus* FindBusByName(const char* name) override;
    void EnableEffect(SoundBus* bus, SoundEffectInstance* instance, bool enable) override;

    // Once a frame: a voice whose sound has ended is reported "stopped", then "freed".
    void Update();

  protected:
    bool StartVoiceAudio(SoundVoice& voice) override;
    void StopVoiceAudio(SoundVoice& voice, float fadeMs) override;
    void PauseVoiceAudio(SoundVoice& voice, bool pause) override;
    void SetVoiceVolumeAudio(SoundVoice& voice, float volume) override;
    float VoicePlayTimeAudio(const SoundVoice& voice) override;

  private:
    // What the audio layer holds for one voice of the list.
    struct VoiceAudio
    {
        GameSoundEventPlayer* player = nullptr;
        int32_t index = 0;
        int layerVoice = -1;     // a sample's layer voice
        uint32_t layerStart = 0; // the layer voice's start count when it took this sound
        uint32_t patchKey = 0;   // a patch's owner key
        double startMs = 0.0;
    };
    static void TrackVoice(Vec4* position, int zero, uintptr_t argument);
    bool AudioEnded(const VoiceAudio& audio) const;
    void ReleaseAudio(VoiceAudio& audio);

    std::map<uint32_t, std::unique_ptr<SoundDefinition>> m_definitions;
    std::vector<VoiceAudio> m_audio;
    std::vector<SoundPlayRecord> m_ownRecords; // copies of PlaySound's requests, one per voice
    std::vector<std::unique_ptr<SoundEffectInstance>> m_effects;
    SoundBus m_master;
    const Vec4* m_pendingPlace = nullptr; // where PlaySound's sound is placed, during its start
};

// Makes korvo's player when the legacy sound path is off: the audio layer is told to run for it before
// the kernel starts (Prepare, from the set-up hook), the player is made and installed with the class
// registration (Install) and taken down with the game (Remove).
void PrepareGameSoundEventPlayer();
void InstallGameSoundEventPlayer();
void RemoveGameSoundEventPlayer();
