// The sound event player: sound banks, definitions, voices, effect instances and mixer buses of the
// non-legacy sound path. The game installs its own (korvo: when "legacyaudio" is off); the emitters and
// the stock actions talk to it through this interface only. Main thread, except voice events.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>
#include <vector>

class Transform;
struct SoundDefinition; // the player's own record; callers only hold it
struct SoundEffectDefinition;
struct SoundEffectInstance;
struct SoundBus;

// A voice by handle: the player's serial at the start and the voice's index; index 255 is none.
struct SoundVoiceHandle
{
    uint32_t serial = 0;
    uint8_t index = 255;
    bool Valid() const { return index != 255; }
    bool operator==(const SoundVoiceHandle& o) const { return serial == o.serial && index == o.index; }
};

// What a voice is told about where and how to play, filled by an emitter (or the default records of the
// stock actions).
struct SoundPlayRecord
{
    float innerDistance = 0.0f;
    float outerDistance = 0.0f;
    float delayMin = 0.0f;
    float delayMax = 0.0f;
    float reserved0 = 0.0f;
    float cone[3] = {};
    float reserved1 = 0.0f;
    float one = 1.0f;
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    const Transform* transform = nullptr;
    uint32_t spare[3] = {};
    void* emitter = nullptr;
};

enum class SoundVoiceEvent
{
    Stopped,
    Freed,
};
// Called under the emitters' lock by the caller's choice; may come from the player's thread.
using SoundVoiceEventFn = void (*)(SoundVoiceEvent event, SoundVoiceHandle voice);

// One voice of the player's list.
struct SoundVoice
{
    const SoundDefinition* definition = nullptr;
    void* emitter = nullptr;
    const SoundPlayRecord* parameters = nullptr;
    float volume = 0.0f;
    float pitch = 1.0f;
    uint32_t state = 0;
    bool playing = false;
    bool paused = false;
    SoundVoiceHandle handle;
};

class SoundEventPlayer
{
  public:
    explicit SoundEventPlayer(int32_t voiceCount);
    virtual ~SoundEventPlayer() = default;

    // ---- banks, listener and definitions ----
    virtual void* OpenBank(const char* name) = 0;
    // The listener's position (the camera's listener data); false without one.
    virtual bool GetListener(Vec4* position) = 0;
    virtual const SoundDefinition* FindDefinition(uint32_t key) = 0;
    // The definition's own inner and outer distances; false when it has none.
    virtual bool DefinitionDistances(const SoundDefinition*, float* /*inner*/, float* /*outer*/)
    {
        return false;
    }
    // Plays a definition by key with a request record (null: the default 2D record; the player copies
    // it) and a category.
    virtual void PlaySound(const SoundPlayRecord* request, uint32_t key, float volume,
                           const char* category) = 0;
    // Stops every voice of the key with a fade in seconds.
    virtual void StopKey(uint32_t key, float fadeSeconds) = 0;

    // ---- voices ----
    // The first voice not playing takes the definition, the emitter and the parameters, its volume and
    // pitch, and starts: {serial, index}, or {0, 255} without a free voice or when the start fails.
    SoundVoiceHandle StartVoice(const SoundDefinition* definition, void* emitter,
                                const SoundPlayRecord* parameters, float volume);
    // StartVoice of the definition with the key; {0, 255} for an unknown key.
    SoundVoiceHandle PlaySoundEvent(uint32_t key, float volume, const SoundPlayRecord* parameters);
    // StartVoice on the record's emitter.
    SoundVoiceHandle Play(const SoundDefinition* definition, float volume, const SoundPlayRecord* parameters);
    // The live voice of the handle, or null when it is stale.
    SoundVoice* VoiceOf(SoundVoiceHandle handle);
    // Stops a voice with a fade (ms); a stop the player accepts counts in stopCount.
    bool StopVoice(SoundVoiceHandle handle, float fadeMs);
    void PauseVoice(SoundVoiceHandle handle, bool pause);
    void SetVoiceVolume(SoundVoiceHandle handle, float volume);
    // Seconds the voice has played, 0 for a stale handle.
    float VoicePlayTime(SoundVoiceHandle handle);
    // The voice now plays for another record (and its emitter).
    bool RepointVoice(SoundVoiceHandle handle, const SoundPlayRecord* parameters);
    // One callback for the emitters' voice events (null: none).
    void SetVoiceEventCallback(SoundVoiceEventFn callback) { m_voiceEvents = callback; }
    SoundVoiceEventFn VoiceEventCallback() const { return m_voiceEvents; }
    // A voice ended ("stopped") or was given back ("freed"): the emitters hear of it.
    void ReportVoiceEvent(SoundVoiceEvent event, SoundVoiceHandle handle);

    // ---- effects and buses ----
    virtual SoundEffectDefinition* FindEffectDefinition(uint32_t hash) = 0;
    virtual SoundEffectInstance* CreateEffectInstance(SoundEffectDefinition* definition, int32_t variant) = 0;
    virtual SoundEffectInstance* CreateEffectInstanceByName(uint32_t nameHash, int32_t variant) = 0;
    virtual SoundBus* FindBus(uint32_t hash) = 0;
    virtual SoundBus* FindBusByName(const char* name) = 0;
    virtual void EnableEffect(SoundBus* bus, SoundEffectInstance* instance, bool enable) = 0;

    std::vector<SoundVoice> voices;
    uint32_t serial = 1;
    int32_t stopCount = 0;

  protected:
    // The audio work behind a voice: start (false: failed), one update, stop, pause, volume, play time.
    virtual bool StartVoiceAudio(SoundVoice& voice) = 0;
    virtual void UpdateVoiceAudio(SoundVoice&) {}
    virtual void StopVoiceAudio(SoundVoice& voice, float fadeMs) = 0;
    virtual void PauseVoiceAudio(SoundVoice&, bool) {}
    virtual void SetVoiceVolumeAudio(SoundVoice&, float) {}
    virtual float VoicePlayTimeAudio(const SoundVoice&) { return 0.0f; }

  private:
    SoundVoiceEventFn m_voiceEvents = nullptr;
};

// The running game's player (null: none); the game installs it, tests a double.
void SetSoundEventPlayer(SoundEventPlayer* player);
