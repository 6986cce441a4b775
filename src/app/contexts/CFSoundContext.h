// A mode's sound context: the sounds the mode started, with start delays, repeats and fades.
#pragma once

#include "app/CFRefCounted.h"
#include "kernel/qmTypes.h"

#include <cstdint>

class CFSoundContext;
class CFMode;

enum : uint32_t
{
    CONTEXT_SOUND_POSITIONAL = 0x1,
    CONTEXT_SOUND_RANGE = 0x2,
    CONTEXT_SOUND_ACTIVE = 0x4,
    CONTEXT_SOUND_STARTED = 0x40,
    CONTEXT_SOUND_CONFIRMED = 0x80,
    CONTEXT_SOUND_PAUSED = 0x100,
    CONTEXT_SOUND_FADING_OUT = 0x1000, // a stop waits for its fade-out
    CONTEXT_SOUND_KEEP = 0x2000,       // a stream that did not start is kept
};

class ContextSound
{
  public:
    void Start();
    void Stop();
    void Play();
    void SetVolume(int32_t volume);
    void SetAppliedVolume(int32_t volume);
    void SetDistances(float minimum, float maximum);
    void SetCone(float a, float b);
    void SetPosition(const Vec4& p);
    void SetTransform(const Vec4* follow);
    // Drops one reference; the last deletes the sound (it must be in no context by then).
    void Release();

    int32_t refCount = 1;
    void* sample = nullptr; // exactly one of sample and stream
    void* stream = nullptr;
    uint32_t key = 0;
    uint32_t flags = 0;
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    const Vec4* follow = nullptr;
    float minDistance = 0.0f, maxDistance = 0.0f;
    int32_t targetVolume = 127;
    int32_t appliedVolume = 127;
    float delayMin = 0.0f, delayMax = 0.0f;
    int32_t playCount = 1; // -1: forever
    int32_t remaining = 0;
    double delayMs = 0.0;
    double startTick = 0.0;     // ms
    double playStartTick = 0.0; // ms
    float fadeIn = 0.0f, fadeOut = 0.0f;
    double fadeOutStart = 0.0; // ms, 0: none
    float cone[2] = {};
    CFSoundContext* owner = nullptr;
    int32_t handle = -1;
    ContextSound* next = this;
    ContextSound* prev = this;
};

// The audio layer as the sound contexts use it; tests put a double here.
struct ContextSoundOps
{
    bool (*initialised)();
    void* (*findSample)(uint32_t nameHash);                                         // type 2
    void* (*findStream)(uint32_t nameHash);                                         // type 12
    int32_t (*play)(ContextSound* sound, uint32_t playFlags, const Vec4* position); // handle, -1 none
    bool (*playing)(const ContextSound* sound);
    void (*stop)(ContextSound* sound);
    void (*pause)(ContextSound* sound, int paused);
    void (*setVolume)(ContextSound* sound, int32_t volume);
    double (*nowMs)();
    bool (*listener)(Vec4* position); // where the listener stands; false without one
};
void SetContextSoundOps(const ContextSoundOps& ops);
const ContextSoundOps& GetContextSoundOps();

class CFSoundContext : public CFRefCounted
{
  public:
    CFSoundContext();
    ~CFSoundContext() override;

    // Fire-and-forget plays: -1 with the audio layer off or nothing found.
    virtual int32_t PlaySample(const char* name, int32_t volume, uint32_t playFlags, CFMode* ownerMode);
    virtual int32_t PlaySample3D(const char* name, int32_t volume, const Vec4* position, float minDistance,
                                 float maxDistance, uint32_t playFlags, CFMode* ownerMode);
    virtual void AddSound(ContextSound* sound);
    virtual void RemoveSound(ContextSound* sound);
    virtual void StartSound(ContextSound* sound);
    // A sound of the name (or the name with ".wav"), added; null when none is found or audio is off.
    virtual ContextSound* CreateSound(const char* name, int32_t volume, int32_t playCount, float delayMin,
                                      float delayMax, float fadeIn, float fadeOut, uint32_t soundFlags);
    // A positional sound of the name hash (a sample, else a stream) with the sound flags, following the
    // position given (none: not positional), added and not started; the caller holds one reference too
    // (Release). Null with audio off or nothing of the hash. Any slot may be asked for.
    virtual ContextSound* PlaySound3D(int32_t slot, uint32_t nameHash, const Vec4* follow, uint32_t soundFlags);
    // Where the listener stands; false with audio off or no listener.
    virtual bool GetListener(Vec4* position);
    virtual int StopByName(const char* name);
    virtual void StopSound(ContextSound* sound);
    virtual int32_t StopByKey(uint32_t key);
    virtual void PauseAll();
    virtual void ResumeAll();
    void Update();

    ContextSound sounds; // ring sentinel
};
