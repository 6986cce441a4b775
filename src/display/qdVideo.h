// Video playback: Theora (with Vorbis sound) into a texture or full screen. Bink and Windows Media videos are
// not supported here and fail as their missing libraries do. The slots are guarded by the video lock; the
// device work (textures, drawing) stays on the main thread.
#pragma once

#include <cstdint>

struct TextureHandle;
struct RenderTarget;
struct AllocDesc;
struct TheoraPlayer;
class plAudioDevice;

constexpr uint32_t QD_VIDEO_NO_INPUT = 0x00100;
constexpr uint32_t QD_VIDEO_LOOP = 0x00200;
constexpr uint32_t QD_VIDEO_SILENT = 0x01000;
constexpr uint32_t QD_VIDEO_MEMORY = 0x02000;
constexpr uint32_t QD_VIDEO_MEMORY_BINK = 0x04000;
constexpr uint32_t QD_VIDEO_NO_POST = 0x08000;
constexpr uint32_t QD_VIDEO_WHOLE_FILE = 0x20000;
constexpr uint32_t QD_VIDEO_START_PAUSED = 0x40000;
constexpr uint32_t QD_VIDEO_THEORA = 0x200000;

// Slot states.
constexpr uint32_t QD_VIDEO_FREE = 0, QD_VIDEO_OPENING = 1, QD_VIDEO_PRIMING = 2, QD_VIDEO_PLAYING = 4,
                   QD_VIDEO_PAUSED = 6, QD_VIDEO_INACTIVE = 8;

// Callback events.
constexpr uint32_t QD_VIDEO_EV_OPENED = 0, QD_VIDEO_EV_FINISHED = 1, QD_VIDEO_EV_BEFORE_FRAME = 2,
                   QD_VIDEO_EV_AFTER_FRAME = 3, QD_VIDEO_EV_FRAME = 4, QD_VIDEO_EV_OPEN_FAILED = 9,
                   QD_VIDEO_EV_CLOSING = 12, QD_VIDEO_EV_BUFFERS = 14;

using qdVideoCallback = int (*)(uint32_t event, uint32_t frame, void* data, uintptr_t user);

struct VideoStream
{
    uint32_t kind; // 2 Bink, 3 Theora
    uint32_t state;
    uint32_t flags;
    qdVideoCallback callback;
    uintptr_t user;
    uint32_t volume;
    uint32_t track;
    uint32_t frames;
    const AllocDesc* alloc;
    uint32_t memorySize;
    const uint8_t* memory;
    TheoraPlayer* player;
    char name[260];
    TextureHandle* target;
    RenderTarget* renderTarget;
    double startTime;
    int32_t budget;
};

int qdInitVideo();
void qdShutdownVideo();
void qdSetMaxVideoStreams(int32_t count);
VideoStream* qdVideoOpenStream(TextureHandle* target, const char* nameOrMemory, uint32_t flags,
                               qdVideoCallback callback, uintptr_t user, uint32_t volume, uint32_t track,
                               uint32_t memorySize, const AllocDesc* alloc);
void qdVideoUpdateStreams();
VideoStream* qdVideoFindStream(const TextureHandle* texture);
// The playing stream whose target texture has that name hash, or null.
VideoStream* qdVideoFindStreamByName(uint32_t nameHash);
TextureHandle* qdVideoGetStreamTexture(const VideoStream* stream);
void qdVideoPause(VideoStream* stream, int pause);
void qdVideoCloseStream(VideoStream* stream);
void qdVideoCloseAll();
int qdVideoActiveCount();
// 0 played to the end, 4 stopped by the callback, 5 declined or a Bink video, 6 failure. subtitles: a
// SubtitleState (or null), updated and drawn over each frame while its active flag is set, cleared at the end.
int qdVideoPlayFile(const char* name, uint32_t flags, qdVideoCallback callback, uintptr_t user, uint32_t volume,
                    uint32_t track, void* subtitles);
// Full-screen play updates input once a frame (frame time 1/60 s) unless the stream asks not to; the display
// does not link input, so the application installs the update here. Null: no input update.
void qdSetVideoInputUpdate(void (*update)(float frameSeconds));
// Bink needs its library, which this build does not have: 0 with a log line.
int qdLoadBink();
// The sound device videos play their sound on: one looping stream buffer whose halves take the decoded 16-bit
// samples in turn. Null (or a device that is not created): videos play silent on their own clock. A change
// lets go of the voices on the old device (those videos play on silent): call it with null before the
// device goes.
void qdSetVideoAudioDevice(plAudioDevice* device);
plAudioDevice* qdGetVideoAudioDevice();
// The clock videos are timed by (seconds); tests step it.
void qdSetVideoClock(double (*now)());
// With pixel shaders off the picture is converted on the processor by the integer BT.601 rule.
void qdSetVideoCpuConversion(int on);
void qdVideoConvertBt601(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b);
