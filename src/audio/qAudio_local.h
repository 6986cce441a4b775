// The audio layer's global state, shared by its files.
#pragma once

#include "audio/qAudio.h"
#include "kernel/qkByteOrder.h"

#include <bit>
#include <cstdint>

// A stored little-endian float.
inline float qLoadF32(const uint8_t* p)
{
    return std::bit_cast<float>(qkLoadU32(p));
}

struct SoundVoice
{
    Vec4 position{};
    Vec4 previous{};
    SoundSample* sample = nullptr;
    const Vec4* positionSource = nullptr;
    QVoicePositionFn callback = nullptr;
    uintptr_t argument = 0;
    uint16_t volume = 0;
    uint16_t baseVolume = 0;
    uint16_t distanceFactor = 256;
    int16_t pan = 0;
    float nearPitch = 0.0f;
    float farPitch = 0.0f;
    uint32_t baseFrequency = 0;
    uint32_t frequency = 0;
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    uint32_t playFlags = 0;
    double startMs = 0.0;
    plAudioHandle buffer = 0;
    bool hardware3D = false; // the buffer is a duplicate of the sample's 3D copy
};

struct AudioState
{
    bool enabled = true;
    plAudioBackend backend = plAudioBackend::OpenAL;
    uint32_t startFlags = 0;
    plAudioDevice* device = nullptr;
    bool deviceReady = false;
    bool effectsActive = false;
    bool effectsObjects = false; // slot and effect made (kept even when reverb support is missing)
    bool primary = false;
    uint32_t minRate = 0, maxRate = 48000;
    float distanceFactor = 1.0f;
    int masterVolume = 255;
    uint8_t groupVolumes[256] = {};
    int secondVolume = 255;
    // Listener.
    bool listenerDisabled = true;
    Matrix44 listenerMatrix{};
    Matrix44 listenerRotation{};
    Vec4 listenerPosition{};
    // Voices.
    SoundVoice* voices = nullptr; // 64 records, 48 used
    uint8_t voiceState[64] = {};  // 0 free, 1 playing, 2 paused
    uint32_t voiceFlags[64] = {};
    uint32_t voiceStarts[64] = {}; // starts on each voice, so a holder can tell its sound from a later one
    // Reverb.
    ReverbSetting reverb;
    bool reverbEnabled = false;
    int32_t roomScratch = 0;
    int micLow = 0, micHigh = 0;
    int maxParts = 128, maxSeqs = 128;
};

AudioState& qAudio();

// The layer is on and its device ready.
inline bool qAudioPlaying()
{
    return qAudio().enabled && qAudio().deviceReady && qAudio().device;
}

void qServiceVoice(int voice);
void qStopVoice(int voice);
void qApplyVoiceVolumePan(int voice);
void qSetVoiceFrequency(int voice, uint32_t hz);
int qFindFreeVoice(uint32_t flags, const SoundSample* sample);
void qUpdateVoice3D(int voice, const Vec4& previous, const Vec4& position);
void qUpdateListener();
void qAllocateVoices();
void qFreeVoices();
// Current view (display camera or identity) for the software 3D pan.
void qAudioCurrentView(Matrix44* view, Matrix44* rotation, Vec4* position);
// Volume index (v x m) >> 8 in millibels.
int32_t qScaledVolume(int volume, int factor);
int qSampleVolumeFactor(const SoundSample* sample, uint32_t voiceFlags);

// Streams and banks: start-up, shut-down and services (their own files).
void qsResetAudioStreams();
void qsShutdownAudioStreams();
// Records in a parts or sequences pool for a limit set at start-up.
int qSoundPoolSize(int limit);
void qResetSoundPools();
void qFreeSoundPools();
