// Audio streams: ADPCM sound read from its package file through a kernel ring buffer on the background
// file thread, decoded into double-buffered device buffers; and lip-sync records.
#pragma once

#include "kernel/services/qkResourceTable.h"
#include "platform/audio/plAudioDevice.h"

#include <cstdint>

struct QkPackage;
struct AudioStream;

// Header flags.
enum : uint32_t
{
    QS_STREAM_LOOP = 0x1,
    QS_STREAM_CALLER_BUFFER = 0x8,
    QS_STREAM_START_PAUSED = 0x20,
    QS_STREAM_LONG_MARKERS = 0x200,
    QS_STREAM_RESUME = 0x2000,
    QS_STREAM_PRIMED = 0x4000,
    QS_STREAM_NO_WAIT = 0x8000,
};

// Record flags beside the header's.
enum : uint32_t
{
    QS_STREAM_PAUSED = 0x10,
    QS_STREAM_PAUSE_WHEN_BUFFERED = 0x20,
    QS_STREAM_BUFFERING = 0x80,
    QS_STREAM_STOPPING = 0x20000,
};

// Record states.
enum : int
{
    QS_STATE_FREE = 0,
    QS_STATE_OPENING = 1,
    QS_STATE_PLAYING = 2,
    QS_STATE_PAUSED = 3,
    QS_STATE_BUFFERING = 4,
    QS_STATE_STOPPED = 6,
};

// Callback events.
enum : int
{
    QS_EVENT_READY = 0,
    QS_EVENT_STOPPED = 1,
    QS_EVENT_LOOPED = 2,
    QS_EVENT_MARKER = 3,
};

// The native record of an Audiostream resource, decoded from its stored header (stored pointer slots
// at 48, 80, 84, 96 and 136 stay stored). The image stays with the record: markers point into it.
struct AudioStreamHeader : QkResourceRecord
{
    QkPackage* package = nullptr;
    uint64_t dataOffset = 0; // in the package file
    float duration = 0.0f;   // ms
    uint32_t sampleCount = 0;
    uint32_t endSample = 0;
    uint32_t rate = 0;
    uint32_t flags = 0;
    const uint8_t* words = nullptr;
    const uint8_t* markers = nullptr; // markerCount records of markerSize bytes, each a float time first
    uint16_t wordCount = 0;
    uint16_t markerCount = 0;
    uint32_t markerSize = 8;
    uint16_t blockCount = 0;
    int8_t subBufferCount = 0;
    int8_t bits = 16;
    AudioStream* current = nullptr;
    uint8_t channelsPerSub[8] = {};
    uint8_t firstChannel[8] = {};
    uint32_t channelCount = 0;
    uint32_t resumeSample = 0;
    uint8_t* decodeBuffer = nullptr; // handed in (QS_STREAM_CALLER_BUFFER), freed with the header
    uint32_t decodeBufferSize = 0;
};

using QsStreamCallback = void (*)(AudioStreamHeader* header, int event, const void* data, uintptr_t argument);

// Ring description: the ring's name (only the default "Audio Stream" is used by this layer).
struct QsRingDescription
{
    const char* name = "Audio Stream";
};

int qsPlayAudioStream(AudioStreamHeader* header, uint32_t playFlags, int volume, int pan, uint32_t rate,
                      QsStreamCallback callback, uintptr_t argument, int32_t startSample,
                      const QsRingDescription* ring);
void qsStopAudioStream(AudioStreamHeader* header);
int qsSetAudioStreamFlags(AudioStreamHeader* header, uint32_t mask);
int qsClearAudioStreamFlags(AudioStreamHeader* header, uint32_t mask);
int qsSetAudioStreamVolume(AudioStreamHeader* header, int volume, int pan, int subBuffer);
int qsSetAudioStreamFrequency(AudioStreamHeader* header, uint32_t hz);
float qsGetAudioStreamPosition(AudioStreamHeader* header);
uint32_t qsGetAudioStreamSamplePosition(AudioStreamHeader* header);
uint32_t qsAudioStreamTimeToSample(const AudioStreamHeader* header, float ms);
// A marker record (the header's, or the one a marker event hands on): its time in ms, then the name hash
// of its name, in both the 8- and the 64-byte forms.
float qsAudioStreamMarkerTime(const void* marker);
uint32_t qsAudioStreamMarkerKey(const void* marker);
// The first marker of the header whose name hash is `key`; null when there is none.
const void* qsFindAudioStreamMarker(const AudioStreamHeader* header, uint32_t key);
// Hands in ring storage (qkAllocAligned memory, at least 4 ring blocks); null returns to allocation.
int qsSetAudioStreamBuffer(AudioStreamHeader* header, uint8_t* buffer, uint32_t size);
// Blocks of each stream's ring and its refill threshold, taken by streams started afterwards (4 and 3 by
// default); counts outside 2..64 or a threshold outside 1..blocks are refused with a log line.
void qsSetStreamRingBlocks(int32_t blocks, int32_t threshold);
uint32_t qsGetStreamRingBlocks();
int qsPrimeAudioStream(AudioStreamHeader* header);
// Decodes the ring's next block into one half of the given sub-buffers (the header's layout) and
// consumes it: 1 done, 0 while the ring holds less than a block, -1 on a device failure or bad call.
// What the stream service does for each half; tools and benchmarks call it on rings of their own.
struct RingBuffer;
int qsFillStreamHalf(const AudioStreamHeader* header, RingBuffer* ring, const plAudioHandle* subBuffers,
                     uint32_t half, float history[16]);
void qsServiceAudioStreams();

// Inspection (tests and tools): the record state of a header's stream, its record flags and stream
// time, the device buffer of a sub-buffer; the number of streams playing.
int qsGetAudioStreamState(const AudioStreamHeader* header);
uint32_t qsGetAudioStreamRecordFlags(const AudioStreamHeader* header);
float qsGetAudioStreamTime(const AudioStreamHeader* header);
plAudioHandle qsGetAudioStreamSubBuffer(const AudioStreamHeader* header, int subBuffer);
int qsGetStreamsPlaying();

// Resource handlers of types 7 and 8, and the lip-sync array loader of the fix-up pass.
QkResourceRecord* qsFixupAudioStream(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                     void* data);
int qsReleaseAudioStream(QkResourceRecord* record);
// Told of each stream as it is let go (stopped, not yet freed), so that whoever still names it forgets it.
void qsSetAudioStreamReleaseListener(void (*listener)(AudioStreamHeader* header));
QkResourceRecord* qsFixupLipSync(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                 void* data);
int qsReleaseLipSync(QkResourceRecord* record);
int qsLoadLipSync(QkPackage* package);
// Releases the records the package's array made that are still registered (run as the package unloads).
void qsReleaseLipSyncArray(QkPackage* package);

// ADPCM: decodes one channel's bytes (16-byte frames of 28 samples) into 16-bit samples written every
// stride samples; history holds the channel's two previous outputs. Stops at a frame whose flags byte
// is 7. Answers the samples written.
uint32_t qsDecodeAdpcm(const uint8_t* source, uint32_t bytes, int16_t* out, uint32_t stride,
                       float history[2]);

// Lip-sync record (stored 80 bytes): three parameters in 4.12 fixed point.
struct LipSyncRecord : QkResourceRecord
{
    uint32_t lipFlags = 0; // 0x8000 from an array, 0x4000 released
    int16_t parameters[3] = {1310, 37, 154};
};
