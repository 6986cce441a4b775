// Sound banks: patches of parts (samples with variation, modulation and polyphony rules) or sequences
// (timed tracks of random choices), started under owner keys and served every frame.
#pragma once

#include "audio/qAudio.h"

#include <cstdint>
#include <memory>
#include <vector>

enum : int
{
    QK_RES_SOUNDPATCH_OLD = 12,
};

// Modulator flags.
enum : uint16_t
{
    Q_MOD_WAVEFORM = 0x00FF,
    Q_MOD_REVERSED = 0x100,
    Q_MOD_NEGATED = 0x200,
    Q_MOD_ABSOLUTE = 0x400,
    Q_MOD_OSCILLATOR = 0x800,
    Q_MOD_ENVELOPE = 0x1000,
};

// Patch flags.
enum : uint32_t
{
    Q_PATCH_PLAY_0x200 = 0x100,
    Q_PATCH_LOOP = 0x400,
};

struct SoundBank;
struct SoundBankPatch;

struct SoundModulator
{
    float rate = 0.0f; // cycles per second
    float depth = 0.0f;
    const float* points = nullptr; // (position, value) pairs inside the bank's point table
    float delay = 0.0f;            // ms
    uint16_t flags = 0;
    uint8_t pointCount = 0; // pairs that fit in the point table
};

struct SoundPartEntry
{
    uint32_t sampleHash = 0;
    SoundSample* sample = nullptr; // null when missing
    uint32_t rate = 0;
    float duration = 0.0f;
    const SoundModulator* volumeModulator = nullptr;
    int16_t volume = 0;
    int16_t pitch = 0; // tenths of a semitone
    const SoundModulator* pitchModulator = nullptr;
    int16_t pitchModulationRange = 0;
    uint16_t flags = 0;
    const SoundModulator* panModulator = nullptr;
    int16_t pan = 0;
    uint8_t volumeRange = 0, pitchRange = 0, panRange = 0;
    int8_t volumeDirection = 0, pitchDirection = 0, panDirection = 0;
};

struct SoundChoice
{
    float time = 0.0f;
    uint16_t silentWeight = 0;
    uint8_t optionCount = 0;
    uint8_t lastChosen = 255;
    std::vector<uint32_t> optionHashes;
    std::vector<SoundBankPatch*> options; // null when missing
};

struct SoundEvent
{
    uint32_t choiceCount = 0;
    SoundChoice* choices = nullptr;
    float minimumDelay = 0.0f, maximumDelay = 0.0f;
};

struct SoundTrack
{
    uint32_t eventCount = 0;
    SoundEvent* events = nullptr;
    float startTime = 0.0f;
    int16_t volume = 0;
};

// A patch is found by its name hash as a SoundPatchOld resource (type 12).
struct SoundBankPatch : QkResourceRecord
{
    uint16_t activeCount = 0;
    uint16_t isSequence = 0;
    uint32_t patchFlags = 0;
    uint32_t entryCount = 0;
    uint16_t mode = 0;
    uint16_t priority = 0;
    int16_t group = 0;
    uint16_t limit = 0;
    SoundPartEntry* entries = nullptr;
    SoundTrack* tracks = nullptr;
    SoundBank* bank = nullptr;
    bool registered = false;
};

// The native record of a SoundBank resource, decoded from its stored image.
struct SoundBank : QkResourceRecord
{
    std::vector<SoundBankPatch> patches;
    std::vector<SoundPartEntry> entries;
    std::vector<SoundModulator> modulators;
    std::vector<float> points;
    std::vector<SoundTrack> tracks;
    std::vector<SoundEvent> events;
    std::vector<SoundChoice> choices;
};

// The 3D block of a start.
struct Sound3DBlock
{
    Vec4 position{};
    const Vec4* positionSource = nullptr;
    float minimumDistance = 0.0f, maximumDistance = 0.0f;
    uint32_t flags3D = 0;
    int volume3D = 255;
    uint32_t frequency = 0;
    int mode = 0; // 0 2D, 1 3D fixed, 2 3D tracked
    float nearPitch = 0.0f, farPitch = 0.0f;
    QVoicePositionFn callback = nullptr;
    uintptr_t argument = 0;
};

QkResourceRecord* qFixupSoundBank(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                  void* data);
int qReleaseSoundBank(QkResourceRecord* record);
// A sample going away: entries that name it let go of it and parts playing it stop.
void qForgetSampleInBanks(const SoundSample* sample);
void qFreePartsOfSample(const SoundSample* sample);

uint32_t qStartPatch(SoundBankPatch* patch, int volume, int pan, uint32_t frequency, uint32_t flags,
                     const Sound3DBlock* block, int* counter);
uint32_t qStartPatch3D(SoundBankPatch* patch, const Vec4* position, int volume, uint32_t frequency,
                       uint32_t flags, float minimum, float maximum);
uint32_t qStartPatch3DTracked(SoundBankPatch* patch, const Vec4* positionSource, int volume,
                              uint32_t frequency, uint32_t flags, QVoicePositionFn callback,
                              uintptr_t argument, float minimum, float maximum);
int qStopSounds(uint32_t key);
int qPauseSounds(uint32_t key, int pause);
int qGetSoundState(uint32_t key);
void qSetSoundVolume(uint32_t key, int volume);
void qSetSoundPitch(uint32_t key, float semitones);
void qSetSoundPitchRange(uint32_t key, float nearPitch, float farPitch);
void qSetSoundDistances(uint32_t key, float minimum, float maximum);
int qStopSoundsOfPatch(SoundBankPatch* patch);
int qUpdateSounds(uint32_t nowMs);

// Inspection and test controls.
int qGetLiveParts();
int qGetLiveSequences();
// Voices held by the parts of a key (up to max); answers how many.
int qGetSoundVoices(uint32_t key, int* voices, int max);
void qSetNextSoundKey(uint32_t key);
