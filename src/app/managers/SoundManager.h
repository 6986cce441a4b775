// Streamed audio in named groups with fades, a stack of levels per group, a limit on disk streams,
// and positional stream emitters.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>
#include <vector>

struct StreamGroup;
struct SoundEmitter;

enum : uint32_t
{
    SOUND_STREAM_IN_USE = 0x1,
    SOUND_STREAM_LOOPING = 0x2,
    SOUND_STREAM_HOLD_GROUP = 0x4,
    SOUND_STREAM_REQUEUE = 0x8,
    SOUND_STREAM_PRIMED = 0x20,
    SOUND_STREAM_SHARED = 0x40,
    SOUND_STREAM_TIME_FACTOR = 0x800,
};

constexpr int SOUND_MAX_CHANNELS = 8;

struct StreamRecord
{
    void* resource;
    int32_t state; // as the video records: 0 free .. 6 playing
    int32_t level;
    StreamGroup* group;
    int32_t startPosition;
    float volume;
    float fadeRate;
    float pitch;
    float position;
    float stopAt;
    float stopAtFraction;
    float playedFraction;
    float lengthMs;
    float channelLevel[SOUND_MAX_CHANNELS];
    float channelTarget[SOUND_MAX_CHANNELS];
    float channelRate[SOUND_MAX_CHANNELS];
    float channelPan[SOUND_MAX_CHANNELS];
    int32_t startMode; // 0 follow with crossfade, 1 fade in when free, 2 full when free, 3 seamless follow
    uint32_t flags;
    // event 0 started, 2 looped, 3 a marker (data: the stream's marker record, else null).
    void (*callback)(StreamRecord* record, int32_t event, void* argument, const void* data);
    void* argument;
    uint32_t extra;
};

struct StreamGroup
{
    char name[32];
    uint32_t key; // name hash
    int32_t depth;
    int32_t pending;
    int32_t volume; // 0..127
    int32_t holds;
    int32_t prime;
    StreamRecord* current;
    StreamRecord* next;
};

struct SoundEmitter
{
    SoundEmitter* shared; // the emitter whose stream this one uses
    StreamRecord* record;
    const Vec4* position;
    float volume;
    float volumeFactor;
    float minDistance;
    float maxDistance;
    uint32_t soundKey;
    uint32_t groupKey;
    int32_t channel;
    uint32_t flags; // 0x1 positional, 0x2 playing, 0x4 level every frame, 0x8 pan every frame, 0x40 share
    float secondVolume = 1.0f;
    bool enabled = true; // a disabled emitter is silent as if out of range
};

struct SoundStreamInfo
{
    uint32_t rate;
    uint32_t samples;
    int32_t channels;
    bool looping;
    bool resident;
};

// The audio layer as the manager uses it; tests put a double here.
struct SoundAudioOps
{
    bool (*initialised)();
    void* (*find)(uint32_t nameHash); // the audio-stream resource, current language
    void (*info)(void* stream, SoundStreamInfo* out);
    int (*play)(void* stream, uint32_t flags, int volume, uint32_t rate, StreamRecord* record,
                int32_t startPosition, uint32_t extra);
    void (*stop)(void* stream);
    void (*pause)(void* stream, int paused);
    void (*setVolume)(void* stream, int volume, int pan, int channel);
    void (*setFrequency)(void* stream, uint32_t hz);
    float (*position)(void* stream); // seconds decoded, negative when not decoding
    void (*prime)(void* stream);
    bool (*listener)(Matrix44* view);
};

class SoundManager
{
  public:
    SoundManager();
    ~SoundManager();

    void Init();
    void Init(int32_t count);
    void Update();
    void Shutdown();
    StreamRecord* QueueStream(const char* name, uint32_t groupKey, int32_t startMode, uint32_t flags,
                              float fadeTime, float pitch,
                              void (*callback)(StreamRecord*, int32_t, void*, const void*),
                              void* callbackArg, int32_t startPosition, uint32_t extra);
    int StopStream(StreamRecord* record, float fadeTime, int32_t requeue);
    // A stream resource let go (its package unloaded): every record naming it is dropped, so none starts
    // from or touches freed memory.
    void ForgetStream(const void* resource);
    StreamGroup* PushGroup(const char* name, float fadeTime, int32_t primeFlag);
    void PopGroup(uint32_t key, float fadeTime);
    void StopGroup(uint32_t key, float fadeTime);
    void HoldGroup(uint32_t key);
    void SetGroupVolume(uint32_t key, int32_t volume);
    float GetStreamDuration(const StreamRecord* record);
    SoundEmitter* AddEmitter(const Vec4* position, uint32_t soundKey, uint32_t groupKey, int32_t channel,
                             float minDistance, float maxDistance);
    // An emitter of the stream (its bank the group), channel from the mode, distances from the two
    // values; null with audio off or an unknown stream, for the caller to try again later.
    SoundEmitter* StartEmitter(const Vec4* position, uint32_t streamHash, uint32_t bankHash, int32_t mode,
                               float minDistance, float maxDistance);
    void RemoveEmitter(SoundEmitter* emitter);
    void DetachSharers(SoundEmitter* emitter);
    SoundEmitter* FindEmitterBySound(uint32_t key, const SoundEmitter* except);
    StreamRecord* FindQueuedRecord(uint32_t key);
    void ApplyStreamLevels(StreamRecord* record);
    void SetChannelLevel(StreamRecord* record, float level, int32_t channel, float fadeTime);
    void SetChannelPan(StreamRecord* record, float pan, int32_t channel, float fadeTime);
    // The audio layer's stream events: 0 started, 1 ended, 2 and 3 passed on with the event's data (a
    // marker's record).
    void StreamEvent(StreamRecord* record, int32_t event, const void* data = nullptr);
    StreamGroup* FindGroup(uint32_t key);

    void SetOps(const SoundAudioOps& ops) { m_ops = ops; }
    void SetLoading(bool loading) { m_loading = loading; }
    bool On() const { return m_ops.initialised && m_ops.initialised(); }

    std::vector<StreamRecord> records;
    int32_t playing = 0;
    std::vector<StreamGroup*> groups;
    std::vector<SoundEmitter*> emitters;
    float masterVolume = 1.0f;

  private:
    void FreeRecord(StreamRecord* r);
    void StopAtOnce(StreamRecord* r);
    void Recount(StreamGroup* g);
    StreamRecord* QueuedAtDepth(StreamGroup* g);
    StreamRecord* FreeSlot();
    void Advance(StreamGroup* g, StreamRecord* r, bool current);
    bool StartRecord(StreamGroup* g, StreamRecord* r);
    void UpdateEmitters();
    int32_t Channels(StreamRecord* r);

    SoundAudioOps m_ops = {};
    bool m_loading = false;
};

SoundManager* GetSoundManager();
void CreateSoundManager();
void DestroySoundManager();
// The audio layer's own streams behind the manager's operations.
SoundAudioOps SoundAudioLayerOps();
