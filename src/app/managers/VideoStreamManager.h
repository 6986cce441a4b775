// Named groups of video streams with a push depth, holds, a current and a next record, and fades.
#pragma once

#include <cstdint>
#include <vector>

struct VideoGroup;

enum : int32_t
{
    STREAM_FREE = 0,
    STREAM_QUEUED = 1,
    STREAM_STARTED_PAUSED = 2,
    STREAM_WAITING = 3,
    STREAM_FADING_IN = 4,
    STREAM_FADING_OUT = 5,
    STREAM_PLAYING = 6,
};

enum : uint32_t
{
    STREAM_IN_USE = 0x1,
    STREAM_LOOPING = 0x2,
    STREAM_HOLD_GROUP = 0x4,
    STREAM_REQUEUE = 0x8,
    STREAM_PRIMED = 0x20,
};

struct VideoRecord
{
    void* stream; // the display layer's video stream
    int32_t state;
    int32_t level;
    VideoGroup* group;
    float volume;
    float fadeRate;
    float playTime;
    int32_t startMode; // 0 fade in when free, 1 play when free, 2 start paused (current or next)
    uint32_t flags;
    void (*callback)(VideoRecord* record, int32_t event, void* argument);
    void* argument;
};

struct VideoGroup
{
    char name[32];
    uint32_t key; // raw CRC-32 of the name
    int32_t depth;
    int32_t pending;
    int32_t volume;
    int32_t holds;
    VideoRecord* current;
    VideoRecord* next;
};

// What the manager asks of the video player (each may be null: no video layer).
struct VideoStreamOps
{
    void (*close)(void* stream);
    void (*pause)(void* stream, int paused);
    int (*playing)(void* stream); // decoding and shown
};

class VideoStreamManager
{
  public:
    VideoStreamManager(); // over the display layer's video player
    ~VideoStreamManager();

    // "maxstreams" zeroed records.
    void Init();
    void Init(int32_t count);
    void Update();
    int StopRecord(VideoRecord* record, float fadeTime, int32_t requeue);
    VideoGroup* PushGroup(const char* name, float fadeTime, int32_t volume);
    void PopGroup(uint32_t key, float fadeTime);
    void StopGroup(uint32_t key, float fadeTime);
    void PauseGroup(const char* name);
    int ResumeGroup(const char* name);
    void PopAllGroups(float fadeTime);
    VideoRecord* FindQueuedRecord(uint32_t key);
    VideoGroup* FindGroup(uint32_t key);
    static uint32_t GroupKey(const char* name);

    void SetOps(const VideoStreamOps& ops) { m_ops = ops; }
    // Loading packages lowers the playing limit by one.
    void SetLoading(bool loading) { m_loading = loading; }

    std::vector<VideoRecord> records;
    int32_t playing = 0;
    std::vector<VideoGroup*> groups;

  private:
    void Close(VideoRecord* r);
    void Pause(VideoGroup* g);
    void Recount(VideoGroup* g);
    void FreeRecord(VideoRecord* r);
    void Advance(VideoRecord* r, VideoGroup* g, bool current);
    VideoRecord* QueuedAtDepth(VideoGroup* g);

    VideoStreamOps m_ops = {};
    bool m_stopping = false;
    bool m_loading = false;
};

VideoStreamManager* GetVideoStreamManager();
void CreateVideoStreamManager();
void DestroyVideoStreamManager();
