// The part and sequence pools shared by the sound bank files: records, counts and the helpers the
// per-frame step, the modulation and the sequences use. Main thread only.
#pragma once

#include "audio/qAudio_local.h"
#include "audio/qSoundBank.h"

#include <cstdint>
#include <vector>

namespace qsnd
{
enum : int
{
    FREE = 0,
    STARTING = 1,
    PLAYING = 2,
    PAUSED = 3,
    ENDING = 4,
};

constexpr int kMaxTracks = 64;
constexpr int kMaxRedraws = 64;

struct SoundPart
{
    Sound3DBlock block;
    double startTime = 0.0, lastTime = 0.0;
    float elapsed = 0.0f, clock = 0.0f, progress = 0.0f;
    float randFrequency = 0.0f;
    int randVolume = 0, randPan = 0;
    float curFrequency = 0.0f;
    int curVolume = 0, curPan = 0;
    int baseVolume = 0, basePan = 0;
    uint32_t baseFrequency = 0;
    uint32_t flags2D = 0;
    float appliedFrequency = 0.0f;
    float pitchOffset = 0.0f;
    uint32_t key = 0;
    int state = FREE, pausedState = FREE;
    const SoundPartEntry* entry = nullptr;
    SoundBankPatch* patch = nullptr;
    int* counter = nullptr;
    uint32_t switches = 0;
    SoundSample* sample = nullptr;
    int voice = -1;
};

struct TrackState
{
    const SoundTrack* track = nullptr;
    const SoundEvent* event = nullptr;
    uint32_t eventIndex = 0;
    int liveParts = 0;
    uint32_t choicesFired = 0;
    float eventElapsed = 0.0f, previousEventElapsed = 0.0f;
    float delayLeft = 0.0f;
    bool started = false, finished = false;
};

struct SoundSequence
{
    double startTime = 0.0, lastTime = 0.0;
    float elapsed = -0.001f, previousElapsed = 0.0f;
    uint32_t key = 0;
    int state = FREE, pausedState = FREE;
    SoundBankPatch* patch = nullptr;
    TrackState tracks[kMaxTracks];
    Sound3DBlock block;
    int volume = 0, pan = 0;
    uint32_t frequency = 0, flags = 0;
    float pitchOffset = 0.0f;
};

extern std::vector<SoundPart> g_parts;
extern std::vector<SoundSequence> g_sequences;
extern int g_liveParts, g_liveSequences;
extern uint32_t g_nextKey;
extern bool g_poolsMade;

uint32_t NextKey();
// One draw of the shared generator, and a random sign from one further step.
int Draw();
int RandomSign();
int Clamp(int v, int lo, int hi);
float ClampF(float v, float lo, float hi);
// Into the device's rate range; NaN and huge values from bad data are held off.
float DeviceClamp(float hz);
// A float from data or modulation, clamped before it becomes an integer (NaN gives the low end).
int ClampToInt(float v, int lo, int hi);
uint32_t Tracks(const SoundSequence& s);
void FreePart(SoundPart& p);
void FreeSequence(SoundSequence& s);
uint32_t StartPatchKeyed(SoundBankPatch* patch, int volume, int pan, uint32_t frequency, uint32_t flags,
                         const Sound3DBlock* block, int* counter, uint32_t key);

// Modulation (qSoundModulation.cpp): the start variation and the current values of a part.
void RandomisePart(SoundPart& p);
void Modulate(SoundPart& p);

// Sequences (qSoundSequences.cpp): one per-frame step of a sequence record.
void UpdateSequence(SoundSequence& s, double now);
} // namespace qsnd
