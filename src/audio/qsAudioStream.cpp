// Audio streams: start, per-frame service, filling halves from the ring, the stream clock, markers,
// pause and stop; and the Audiostream resource.
#include "audio/qAudio_local.h"
#include "audio/qsAudioStream.h"

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

// There is one record per active stream, held in g_streams, and header->current points back to it.
// The state runs OPENING, then BUFFERING, then PLAYING or PAUSED. FreeRecord returns every field
// to its default.
struct AudioStream
{
    AudioStreamHeader* header = nullptr;
    RingBuffer* ring = nullptr;
    QsStreamCallback callback = nullptr;
    uintptr_t argument = 0;
    int state = QS_STATE_FREE;
    uint32_t rate = 0;
    uint32_t flags = 0;
    // Slot index plus 1 while active. StopRecord sets it to 6, which marks the record as stopping
    // so a second stop does nothing.
    uint32_t number = 0;
    // Stream time in milliseconds, advanced by wall time scaled by the playback rate over the
    // header's rate; previousTime is the value one step earlier and bounds the marker window.
    float previousTime = 0.0f, time = 0.0f;
    // Wall milliseconds since play began, with paused spans excluded by shifting startMs on
    // resume.
    float playTime = 0.0f;
    double startMs = 0.0, lastMs = 0.0, pauseMs = 0.0;
    uint32_t blockBytes = 0;     // per channel
    uint32_t ringBlockBytes = 0; // all channels
    uint32_t streamBytes = 0;
    uint32_t nextMarker = 0;
    int volumes[8] = {};
    int pans[8] = {};
    char eventName[32] = {};
    EventClient* queue = nullptr;
    bool fileClient = false;
    int32_t fileResult = 0;
    struct
    {
        uint32_t playFlags;
        int volume, pan;
        uint32_t rate;
        QsStreamCallback callback;
        uintptr_t argument;
        int32_t startSample;
    } pending{};
    uint32_t blockIndex = 0;
    // The half of each double-length sub-buffer that the next fill writes.
    uint32_t half = 0;
    plAudioHandle subBuffers[8] = {};
    // Two decoder history values per channel, for up to 8 channels.
    float history[16] = {};
    char path[128] = {};
    // A start inside a ring block: the samples of the first block to drop, and the last decoded block
    // (one run of a block's samples per channel), whose rest begins the next half.
    uint32_t skip = 0;
    std::unique_ptr<int16_t[]> carry;
    uint32_t carryAt = 0, carryEnd = 0;
};

namespace
{
// Two slots. g_playing counts records that got past OPENING, since it rises only in
// StartAudioStream.
AudioStream g_streams[2];
int g_playing = 0;
uint32_t g_eventCounter = 0;

// Blocks of a stream's ring and the refill threshold ("ringbuffersize", "ringbufferthreshold").
uint32_t g_ringBlocks = 4;
uint32_t g_ringThreshold = 3;

// Only records that are not free match, so calls on a stopped header find nothing and return their
// defaults.
AudioStream* RecordOf(const AudioStreamHeader* header)
{
    if (!header)
        return nullptr;
    for (AudioStream& s : g_streams)
        if (s.header == header && s.state != QS_STATE_FREE)
            return &s;
    return nullptr;
}

// Bytes of one half: each 16-byte frame decodes to 28 samples of 2 bytes, hence 56/16. For
// example, 0x8000 block bytes give 2048 frames, 57344 samples and 114688 bytes per channel.
uint32_t SubBytes(const AudioStream& s, int i)
{
    return uint32_t(s.header->channelsPerSub[i]) * (s.blockBytes * 56 / 16);
}

uint64_t RingHeld(RingBuffer* r)
{
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    return r->held;
}

// The opened file handed to the event is not needed: the ring opens its own by name.
void CloseOpened(const char*, const char*, const QkFileCompletion& block, void*)
{
    if (block.file)
        std::fclose(block.file);
}

// The queue client is removed first, then pending file requests are cancelled before the file
// client goes, and only then is the event unregistered.
void DropEvent(AudioStream& s)
{
    if (s.queue)
        qkRemoveEventClient(&s.queue);
    if (s.fileClient)
    {
        qkCancelFileRequests(s.eventName);
        qkRemoveFileEventClient(s.eventName, CloseOpened, nullptr);
        s.fileClient = false;
    }
    if (s.eventName[0])
        qkUnregisterEvent(s.eventName);
    s.eventName[0] = 0;
}

// Handles are zeroed even when no device exists.
void ReleaseSubBuffers(AudioStream& s)
{
    AudioState& a = qAudio();
    for (plAudioHandle& h : s.subBuffers)
    {
        if (h && a.device)
        {
            a.device->Stop(h);
            a.device->ReleaseBuffer(h);
        }
        h = 0;
    }
}

// No stop event is sent and g_playing is not touched here. header->current is cleared only when it
// still points at this record.
void FreeRecord(AudioStream& s)
{
    DropEvent(s);
    ReleaseSubBuffers(s);
    if (s.ring)
    {
        qkRingBufferCancelReads(s.ring);
        qkRingBufferRelease(s.ring);
    }
    if (s.header && s.header->current == &s)
        s.header->current = nullptr;
    s = AudioStream{};
}

void Notify(AudioStream& s, int event, const void* data)
{
    if (s.callback)
        s.callback(s.header, event, data, s.argument);
}

void ApplyVolume(AudioStream& s, int i, bool muted)
{
    AudioState& a = qAudio();
    if (!s.subBuffers[i] || !a.device)
        return;
    a.device->SetVolume(s.subBuffers[i], muted ? -10000 : qVolumeToMillibels(s.volumes[i]));
    a.device->SetPan(s.subBuffers[i], qPanToMillibels(s.pans[i]));
}

void PlayAll(AudioStream& s)
{
    for (int i = 0; i < s.header->subBufferCount; ++i)
        if (s.subBuffers[i])
            qAudio().device->Play(s.subBuffers[i], true);
}

void StopAll(AudioStream& s)
{
    for (int i = 0; i < s.header->subBufferCount; ++i)
        if (s.subBuffers[i])
            qAudio().device->Stop(s.subBuffers[i]);
}

// resumeSample is saved from the current time, so that a later QS_STREAM_RESUME start continues
// from it. For example, duration 10000, 441000 samples and time 2500 give 110250.
void StopRecord(AudioStream& s)
{
    if (s.state == QS_STATE_FREE || s.number == 6 || (s.flags & QS_STREAM_STOPPING))
        return;
    s.number = 6;
    s.flags |= QS_STREAM_STOPPING;
    AudioStreamHeader* h = s.header;
    if (h->duration > 0.0f)
        h->resumeSample = uint32_t(float(h->sampleCount) * s.time / h->duration);
    ReleaseSubBuffers(s);
    if (s.ring)
    {
        qkRingBufferCancelReads(s.ring);
        qkRingBufferRelease(s.ring); // storage handed in stays with the header
        s.ring = nullptr;
    }
    // Records still OPENING were never counted in g_playing.
    bool counted = s.state != QS_STATE_OPENING;
    // The callback runs before the reset, while header and argument are still set. The ring is
    // already null, so FreeRecord does not release it twice.
    Notify(s, QS_EVENT_STOPPED, nullptr);
    FreeRecord(s);
    if (counted && g_playing > 0)
        --g_playing;
}

// Decodes one ring block into one half of every sub-buffer and consumes it: 1 done, 0 while the ring
// holds less than a block, -1 when the device refused a lock.
int FillHalf(const AudioStreamHeader* h, RingBuffer* ring, uint32_t blockBytes,
             const plAudioHandle* subBuffers, uint32_t half, float* history)
{
    // The ring block is consumed only after every sub-buffer has been written. When 0 or -1 is
    // returned, the block stays in the ring.
    plAudioDevice* device = qAudio().device;
    uint32_t ringBlockBytes = h->channelCount * blockBytes;
    if (!device || RingHeld(ring) < ringBlockBytes)
        return 0;
    uint64_t length = ringBlockBytes;
    const uint8_t* block = qkRingBufferLockRead(ring, &length);
    if (!block || length < ringBlockBytes)
    {
        qkRingBufferUnlockRead(ring);
        return 0;
    }
    for (int i = 0; i < h->subBufferCount; ++i)
    {
        uint32_t channels = h->channelsPerSub[i];
        uint32_t bytes = channels * (blockBytes * 56 / 16);
        void* p = nullptr;
        if (device->Lock(subBuffers[i], half * bytes, bytes, &p) != PL_AUDIO_OK)
        {
            qkRingBufferUnlockRead(ring);
            return -1;
        }
        for (uint32_t c = 0; c < channels; ++c)
        {
            uint32_t channel = h->firstChannel[i] + c;
            // The ring block holds each channel's data in turn, blockBytes apart. Each channel is
            // decoded into the locked half with a stride of the sub-buffer's channel count, which
            // interleaves the channels.
            qsDecodeAdpcm(block + size_t(channel) * blockBytes, blockBytes, static_cast<int16_t*>(p) + c,
                          channels, &history[2 * channel]);
        }
        if (device->Unlock(subBuffers[i]) != PL_AUDIO_OK)
        {
            qkRingBufferUnlockRead(ring);
            return -1;
        }
    }
    qkRingBufferRead(ring, nullptr, ringBlockBytes);
    qkRingBufferUnlockRead(ring);
    return 1;
}

// Decodes the ring's next block into the record's carry and consumes it; past the data's end the block
// is silent.
void DecodeCarryBlock(AudioStream& s, uint32_t perBlock)
{
    // The caller checks the ring first. A short or failed lock still consumes a block but leaves
    // every channel silent.
    const AudioStreamHeader* h = s.header;
    uint64_t length = s.ringBlockBytes;
    const uint8_t* block = qkRingBufferLockRead(s.ring, &length);
    for (uint32_t c = 0; c < h->channelCount; ++c)
    {
        int16_t* out = s.carry.get() + size_t(c) * perBlock;
        uint32_t written = 0;
        if (block && length >= s.ringBlockBytes)
            written =
                qsDecodeAdpcm(block + size_t(c) * s.blockBytes, s.blockBytes, out, 1, &s.history[2 * c]);
        // The rest is padded with silence when the decoder stopped early at an end frame.
        std::memset(out + written, 0, size_t(perBlock - written) * sizeof(int16_t));
    }
    qkRingBufferRead(s.ring, nullptr, s.ringBlockBytes);
    qkRingBufferUnlockRead(s.ring);
    // The first carried block starts after the dropped leading samples; later blocks start at 0.
    s.carryAt = s.skip;
    s.carryEnd = perBlock;
    s.skip = 0;
}

// The half of a stream started inside a block: the rest of the carried block, then the head of the next
// (the first half drops the start's leading samples). At the data's end the rest is silent. 1 done, 0
// while the ring holds too little, -1 when the device refused a lock.
int FillShiftedHalf(AudioStream& s)
{
    // This counts the ring blocks needed to gather one half. For example, with an empty carry and
    // skip 1000, the first block adds perBlock - 1000 samples, which falls short, and the second
    // completes the half; so the first half takes 2 blocks and each later half takes 1.
    plAudioDevice* device = qAudio().device;
    const AudioStreamHeader* h = s.header;
    const uint32_t perBlock = s.blockBytes * 28 / 16;
    if (!device)
        return 0;
    uint32_t blocks = 0;
    for (uint32_t have = s.carryEnd - s.carryAt, skip = s.skip; have < perBlock; skip = 0, ++blocks)
        have += perBlock - skip;
    uint64_t held;
    bool drained;
    {
        std::lock_guard<std::recursive_mutex> lock(s.ring->lock);
        held = s.ring->held / s.ringBlockBytes;
        drained = (s.ring->flags & QK_RING_ENDED) && s.ring->inFlight == 0;
    }
    // The fill waits until enough whole blocks are held, unless the ring has ended and drained. It
    // waits as well when nothing is held and the carry is spent.
    if ((held < blocks && !drained) || (held == 0 && s.carryAt == s.carryEnd))
        return 0;
    int16_t* out[8] = {};
    for (int i = 0; i < h->subBufferCount; ++i)
    {
        uint32_t bytes = SubBytes(s, i);
        void* p = nullptr;
        if (device->Lock(s.subBuffers[i], s.half * bytes, bytes, &p) != PL_AUDIO_OK)
        {
            // Halves that were already locked are unlocked before returning.
            while (--i >= 0)
                device->Unlock(s.subBuffers[i]);
            return -1;
        }
        out[i] = static_cast<int16_t*>(p);
    }
    for (uint32_t at = 0; at < perBlock;)
    {
        if (s.carryAt == s.carryEnd)
        {
            // held reaches 0 here only on a drained ring, so the rest of the half is filled with
            // silence.
            if (held == 0)
            {
                for (int i = 0; i < h->subBufferCount; ++i)
                    std::memset(out[i] + size_t(at) * h->channelsPerSub[i], 0,
                                size_t(perBlock - at) * h->channelsPerSub[i] * sizeof(int16_t));
                break;
            }
            DecodeCarryBlock(s, perBlock);
            --held;
            continue;
        }
        uint32_t n = std::min(perBlock - at, s.carryEnd - s.carryAt);
        for (int i = 0; i < h->subBufferCount; ++i)
        {
            uint32_t channels = h->channelsPerSub[i];
            for (uint32_t c = 0; c < channels; ++c)
            {
                // The carry holds each channel's samples one after another, perBlock per channel;
                // the output interleaves them.
                const int16_t* from = s.carry.get() + size_t(h->firstChannel[i] + c) * perBlock + s.carryAt;
                int16_t* to = out[i] + size_t(at) * channels + c;
                for (uint32_t k = 0; k < n; ++k)
                    to[size_t(k) * channels] = from[k];
            }
        }
        at += n;
        s.carryAt += n;
    }
    int result = 1;
    for (int i = 0; i < h->subBufferCount; ++i)
        if (device->Unlock(s.subBuffers[i]) != PL_AUDIO_OK)
            result = -1;
    return result;
}

// Fills the next half from the ring; a device failure stops the stream.
int FillStreamBlock(AudioStream& s)
{
    // Whether a carry exists was decided at start, so a stream stays on one path for its whole
    // life.
    int r = s.carry ? FillShiftedHalf(s)
                    : FillHalf(s.header, s.ring, s.blockBytes, s.subBuffers, s.half, s.history);
    if (r < 0)
    {
        StopRecord(s);
        return 0;
    }
    if (r == 0)
        return 0;
    // blockIndex wraps at blockCount, and the half alternates only after a successful fill.
    s.blockIndex = (s.blockIndex + 1) % s.header->blockCount;
    s.half ^= 1;
    return 1;
}

// Time advances by wall time times rate over the native rate, so 22050 on a 44100 stream runs at
// half speed. Without looping, the end is endSample in milliseconds; for example, 88200 at 44100
// gives 2000. Passing the end subtracts it and rewinds the markers, and a backward step then stops
// the stream or reports a loop.
void UpdateStreamTime(AudioStream& s)
{
    if (s.state != QS_STATE_PLAYING)
        return;
    AudioStreamHeader* h = s.header;
    double now = qAudioNowMs();
    float elapsed = float(now - s.lastMs);
    s.lastMs = now;
    s.previousTime = s.time;
    s.time += elapsed * float(s.rate) / float(h->rate);
    s.playTime = float(now - s.startMs);
    float end = (s.flags & QS_STREAM_LOOP) ? h->duration : float(h->endSample) * 1000.0f / float(h->rate);
    // The scan stops at the first marker later than the current time, so markers are taken in
    // their stored order.
    while (s.nextMarker < h->markerCount)
    {
        const uint8_t* marker = h->markers + size_t(s.nextMarker) * h->markerSize;
        float t = qLoadF32(marker);
        if (t > s.time)
            break;
        // A marker at 0 also fires on the first step, before any time has passed.
        if ((t > s.previousTime && t <= s.time) || (t == 0.0f && s.previousTime == 0.0f))
        {
            Notify(s, QS_EVENT_MARKER, marker);
            // Stopping from the callback resets the record.
            if (s.state == QS_STATE_FREE)
                return; // the callback stopped the stream
        }
        ++s.nextMarker;
    }
    if (end < s.time)
    {
        s.time -= end;
        s.nextMarker = 0;
    }
    if (s.previousTime > s.time)
    {
        if (!(s.flags & QS_STREAM_LOOP))
            StopRecord(s);
        else
            Notify(s, QS_EVENT_LOOPED, nullptr);
    }
}

// On a 0 return, whatever was made stays in the record for the caller's AbandonRecord. Each
// sub-buffer holds two halves. The caller's storage is used only when it holds the whole ring.
int StartAudioStream(AudioStream& s)
{
    AudioState& a = qAudio();
    AudioStreamHeader* h = s.header;
    if (!qAudioPlaying())
        return 0;
    s.ring = qkCreateRingBuffer(nullptr);
    if (!s.ring)
    {
        qkLog("Stream unable to create ringbuffer - bailing out\n");
        return 0;
    }
    // Per-channel block size: 0x8000 up to 4 channels, 0x4000 above, matching ValidHeader and
    // qsSetAudioStreamBuffer.
    s.blockBytes = h->channelCount <= 4 ? 0x8000 : 0x4000;
    s.ringBlockBytes = h->channelCount * s.blockBytes;
    s.streamBytes = uint32_t(h->blockCount) * s.ringBlockBytes;
    for (int i = 0; i < h->subBufferCount; ++i)
    {
        plAudioFormat format;
        format.channels = h->channelsPerSub[i];
        format.rate = h->rate;
        format.bits = uint16_t(h->bits);
        uint32_t flags =
            PL_AUDIO_BUF_STREAM | PL_AUDIO_BUF_CTRLVOLUME | PL_AUDIO_BUF_CTRLPAN | PL_AUDIO_BUF_CTRLFREQUENCY;
        uint32_t bytes = SubBytes(s, i) * 2;
        void* p = nullptr;
        if (a.device->CreateBuffer(flags, format, bytes, &s.subBuffers[i]) != PL_AUDIO_OK ||
            a.device->Lock(s.subBuffers[i], 0, bytes, &p) != PL_AUDIO_OK)
            return 0;
        std::memset(p, 0, bytes);
        a.device->Unlock(s.subBuffers[i]);
    }
    uint8_t* storage = nullptr;
    if ((h->flags & QS_STREAM_CALLER_BUFFER) && h->decodeBuffer &&
        h->decodeBufferSize >= g_ringBlocks * s.ringBlockBytes)
        storage = h->decodeBuffer;
    s.rate = s.pending.rate ? s.pending.rate : h->rate;
    s.callback = s.pending.callback;
    s.argument = s.pending.argument;
    // A start-paused stream is silent until buffering ends, when every volume is applied unmuted.
    bool muted = (s.pending.playFlags & QS_STREAM_START_PAUSED) != 0;
    for (int i = 0; i < h->subBufferCount; ++i)
    {
        s.volumes[i] = s.pending.volume;
        s.pans[i] = s.pending.pan;
        ApplyVolume(s, i, muted);
        a.device->SetFrequency(s.subBuffers[i], s.rate);
    }
    // The start is clamped to the samples. For example, 0x8000 block bytes give 57344 samples per
    // block, so a start of 60000 gives startBlock 1 and skip 2656.
    int64_t start = (s.flags & QS_STREAM_RESUME) ? int64_t(h->resumeSample) : int64_t(s.pending.startSample);
    if (start > int64_t(h->sampleCount) - 1)
        start = int64_t(h->sampleCount) - 1;
    if (start < 0)
        start = 0;
    // The ring reads whole blocks: a start inside one decodes it from its beginning and drops the samples
    // before the start.
    uint32_t samplesPerBlock = s.blockBytes * 28 / 16;
    uint32_t startBlock = uint32_t(start) / samplesPerBlock;
    // A start past the last block moves to that block's beginning, with no skip.
    if (startBlock >= h->blockCount)
    {
        startBlock = h->blockCount - 1;
        start = int64_t(startBlock) * samplesPerBlock;
    }
    s.skip = uint32_t(start) - startBlock * samplesPerBlock;
    if (s.skip)
    {
        s.carry.reset(new (std::nothrow) int16_t[size_t(h->channelCount) * samplesPerBlock]);
        if (!s.carry)
            return 0;
    }
    uint32_t mode = ((s.flags & QS_STREAM_LOOP) ? uint32_t(QK_RING_LOOP) : 0u) | QK_RING_FILL_ON_OPEN;
    if (!qkRingBufferOpen(s.ring, s.path, int64_t(h->dataOffset), int64_t(s.streamBytes), s.ringBlockBytes,
                          g_ringBlocks, g_ringThreshold, g_ringBlocks, storage, mode, startBlock, 1))
        return 0;
    s.flags |= QS_STREAM_BUFFERING;
    s.state = QS_STATE_BUFFERING;
    s.blockIndex = startBlock;
    s.half = 0;
    s.nextMarker = 0;
    // For example, duration 10000, 441000 samples and a start of 110250 give a time of 2500.
    s.previousTime = s.time = h->duration * float(start) / float(h->sampleCount);
    s.playTime = 0.0f;
    s.startMs = s.lastMs = 0.0;
    ++g_playing;
    return 1;
}

// A record whose start could not finish: let go of what it made, without a stop event.
void AbandonRecord(AudioStream& s)
{
    FreeRecord(s);
}

// While buffering, a stream waits for 2 ring blocks. It also proceeds when the whole stream is
// smaller than that, or when a drained ring holds at least one block.
void ServiceAudioStream(AudioStream& s)
{
    AudioState& a = qAudio();
    if ((s.state != QS_STATE_PLAYING && s.state != QS_STATE_BUFFERING) || !a.enabled || !a.device)
        return;
    AudioStreamHeader* h = s.header;
    if (s.flags & QS_STREAM_BUFFERING)
    {
        if (s.ring->flags & QK_RING_READ_FAILED)
        {
            qkLog("qsServiceAudioStreams: stream 0x%08X could not be read\n", h->nameHash);
            StopRecord(s);
            return;
        }
        uint64_t held;
        bool drained;
        {
            std::lock_guard<std::recursive_mutex> lock(s.ring->lock);
            held = s.ring->held;
            drained = (s.ring->flags & QK_RING_ENDED) && s.ring->inFlight == 0;
        }
        // A non-looping stream started near its end may never hold two blocks: its last block will do.
        if (held < 2ull * s.ringBlockBytes && held < s.streamBytes && !(drained && held >= s.ringBlockBytes))
            return;
        // A start inside a block takes two blocks for its first half.
        int filled = FillStreamBlock(s);
        // A failed fill may have stopped and reset the record.
        if (s.state == QS_STATE_FREE || !filled)
            return;
        s.flags &= ~uint32_t(QS_STREAM_BUFFERING);
        s.state = QS_STATE_PLAYING;
        for (int i = 0; i < h->subBufferCount; ++i)
            ApplyVolume(s, i, false);
        double now = qAudioNowMs();
        // A pause requested while buffering keeps the devices stopped and sends the ready event;
        // time starts from here on resume.
        if (s.flags & QS_STREAM_PAUSE_WHEN_BUFFERED)
        {
            s.state = QS_STATE_PAUSED;
            s.flags |= QS_STREAM_PAUSED;
            s.pauseMs = s.startMs = s.lastMs = now;
            Notify(s, QS_EVENT_READY, nullptr);
            return;
        }
        s.startMs = s.lastMs = now;
        PlayAll(s);
        UpdateStreamTime(s);
        return;
    }
    uint32_t cursor = 0;
    // When the play cursor of sub-buffer 0 lies in one half, the other half is refilled. For
    // example, with s.half 0, a cursor in bytes halfBytes to 2 * halfBytes - 1 refills half 0.
    a.device->GetCurrentPosition(s.subBuffers[0], &cursor);
    uint32_t halfBytes = SubBytes(s, 0);
    uint32_t other = 1 - s.half; // fill the half the cursor has left
    if (cursor >= other * halfBytes && cursor < other * halfBytes + halfBytes)
        FillStreamBlock(s);
    if (s.state == QS_STATE_PLAYING)
        UpdateStreamTime(s);
}

// The header is 140 fixed bytes read at fixed offsets. The words follow it, then markers of 8 or
// 64 bytes, then the data offset aligned up to 8. For example, 3 words and 2 short markers give
// markers at 152 and the offset at (152 + 16 + 7) & ~7 = 168. Every bound is checked in 64 bits.
bool ValidHeader(const uint8_t* image, uint32_t size, const QkPackage* package, AudioStreamHeader* h,
                 uint32_t nameHash)
{
    auto refuse = [nameHash](const char* why)
    {
        qkLog("qsFixupAudioStream: stream 0x%08X refused (%s)\n", nameHash, why);
        return false;
    };
    if (size < 140)
        return refuse("short header");
    h->duration = qLoadF32(image + 56);
    h->sampleCount = qkLoadU32(image + 64);
    h->endSample = qkLoadU32(image + 68);
    h->rate = qkLoadU32(image + 72);
    // QS_STREAM_CALLER_BUFFER is removed from the image's flags; only qsSetAudioStreamBuffer sets
    // it.
    h->flags = qkLoadU32(image + 76) & ~uint32_t(QS_STREAM_CALLER_BUFFER);
    h->wordCount = qkLoadU16(image + 88);
    h->markerCount = qkLoadU16(image + 90);
    h->blockCount = qkLoadU16(image + 92);
    h->subBufferCount = int8_t(image[94]);
    h->bits = int8_t(image[95]);
    std::memcpy(h->channelsPerSub, image + 112, 8);
    std::memcpy(h->firstChannel, image + 120, 8);
    h->channelCount = qkLoadU32(image + 128);
    h->resumeSample = qkLoadU32(image + 132);
    h->markerSize = (h->flags & QS_STREAM_LONG_MARKERS) ? 64 : 8;
    if (!(h->duration > 0.0f) || !std::isfinite(h->duration) || h->sampleCount == 0 || h->rate == 0 ||
        h->rate > 200000)
        return refuse("timing");
    if (h->blockCount == 0 || h->subBufferCount < 1 || h->subBufferCount > 8 || h->bits != 16 ||
        h->channelCount < 1 || h->channelCount > 8)
        return refuse("layout");
    for (int i = 0; i < h->subBufferCount; ++i)
        if (h->channelsPerSub[i] < 1 || h->channelsPerSub[i] > 2 ||
            uint32_t(h->firstChannel[i]) + h->channelsPerSub[i] > h->channelCount)
            return refuse("sub-buffer channels");
    uint64_t markersAt = 140 + uint64_t(h->wordCount) * 4;
    uint64_t offsetAt = (markersAt + uint64_t(h->markerCount) * h->markerSize + 7) & ~uint64_t(7);
    if (offsetAt + 4 > size)
        return refuse("variable part");
    for (uint32_t m = 0; m < h->markerCount; ++m)
        if (!std::isfinite(qLoadF32(image + markersAt + uint64_t(m) * h->markerSize)))
            return refuse("marker time");
    h->words = image + 140;
    h->markers = image + markersAt;
    uint64_t blockBytes = h->channelCount <= 4 ? 0x8000 : 0x4000;
    uint64_t streamBytes = uint64_t(h->blockCount) * h->channelCount * blockBytes;
    h->dataOffset = qkStreamedPartOffset(package) + qkLoadU32(image + offsetAt);
    if (!package || h->dataOffset > package->fileLength || streamBytes > package->fileLength - h->dataOffset)
        return refuse("data outside the file");
    // The file name must fit the record's path with its terminator.
    if (std::strlen(package->fileName) >= sizeof(AudioStream::path))
        return refuse("file name");
    return true;
}
} // namespace

// ---- resource ----

QkResourceRecord* qsFixupAudioStream(QkPackage* package, const char*, uint32_t nameHash, int* keep,
                                     void* data)
{
    if (!package || !data)
        return nullptr;
    auto* h = new (std::nothrow) AudioStreamHeader();
    if (!h)
        return nullptr;
    if (!ValidHeader(static_cast<const uint8_t*>(data), qkResourceEntrySize(package, data), package, h,
                     nameHash))
    {
        delete h;
        return nullptr;
    }
    h->package = package;
    qkCountSharedResource(package);
    // The image is kept because the header's word and marker pointers point into it.
    if (keep)
        *keep = 1; // markers are read from the image
    return h;
}

namespace
{
void (*g_streamReleaseListener)(AudioStreamHeader*) = nullptr;
}

void qsSetAudioStreamReleaseListener(void (*listener)(AudioStreamHeader* header))
{
    g_streamReleaseListener = listener;
}

// The stream is stopped and the listener told before any memory goes. A caller buffer is freed
// only after released rings are destroyed, so none still writes into it.
int qsReleaseAudioStream(QkResourceRecord* record)
{
    auto* h = static_cast<AudioStreamHeader*>(record);
    if (!h)
        return 0;
    qsStopAudioStream(h);
    if (g_streamReleaseListener)
        g_streamReleaseListener(h);
    if (h->flags & QS_STREAM_CALLER_BUFFER)
    {
        qkDestroyReleasedRingBuffers(); // no ring still reads into the storage
        qkFreeAligned(h->decodeBuffer);
        h->flags &= ~uint32_t(QS_STREAM_CALLER_BUFFER);
    }
    h->decodeBuffer = nullptr;
    delete h;
    return 1;
}

// ---- calls ----

void qsResetAudioStreams()
{
    // Records are cleared without releasing handles or rings.
    for (AudioStream& s : g_streams)
        s = AudioStream{};
    g_playing = 0;
}

void qsShutdownAudioStreams()
{
    for (AudioStream& s : g_streams)
        if (s.header)
            qsStopAudioStream(s.header);
    g_playing = 0;
    // The sound layer stops after the kernel's file threads, which destroyed the rings released before:
    // the rings let go here would outlive the heaps.
    qkProcessReleasedRingBuffers();
}

int qsGetStreamsPlaying()
{
    return g_playing;
}

// A stream already playing on the same header is stopped first, and at most two play at once. The
// play flags toggle the header's loop and start-paused bits; for example, loop in both turns
// looping off. The file opens through an event. With QS_STREAM_NO_WAIT the stream starts at once;
// otherwise qsServiceAudioStreams starts it when the open completes.
int qsPlayAudioStream(AudioStreamHeader* h, uint32_t playFlags, int volume, int pan, uint32_t rate,
                      QsStreamCallback callback, uintptr_t argument, int32_t startSample,
                      const QsRingDescription*)
{
    if (!h || !qAudio().enabled)
        return 0;
    if (h->current)
        qsStopAudioStream(h);
    if (g_playing >= 2 || (g_streams[0].header && g_streams[1].header))
    {
        qkLog("qsPlayAudioStream: The maximum number of streams are already playing\n");
        return 0;
    }
    if (!h->package)
        return 0;
    AudioStream* s = g_streams[0].header ? &g_streams[1] : &g_streams[0];
    *s = AudioStream{};
    // Only the header's own bits: the record's state bits (paused, buffering, stopping) start clear.
    const uint32_t headerBits = QS_STREAM_LOOP | QS_STREAM_CALLER_BUFFER | QS_STREAM_START_PAUSED |
                                QS_STREAM_LONG_MARKERS | QS_STREAM_RESUME | QS_STREAM_PRIMED |
                                QS_STREAM_NO_WAIT;
    s->flags = (h->flags & headerBits) ^ (playFlags & (QS_STREAM_LOOP | QS_STREAM_START_PAUSED));
    s->number = uint32_t(s - g_streams) + 1;
    qkPathToForwardSlashes(h->package->fileName, s->path, sizeof s->path);
    std::snprintf(s->eventName, sizeof s->eventName, "%s0x%x", "_audioStreamLoad", ++g_eventCounter);
    s->fileClient = qkAddFileEventClient(s->eventName, CloseOpened, nullptr) != 0;
    if (s->fileClient)
        s->queue = qkAddEventClientQueue(s->eventName, 1, 0, 1);
    if (!s->queue || !qkQueueFileOpen(s->path, s->eventName, 0, 0))
    {
        FreeRecord(*s);
        return 0;
    }
    s->pending = {playFlags, volume, pan, rate, callback, argument, startSample};
    s->header = h;
    s->state = QS_STATE_OPENING;
    h->current = s;
    if (!(h->flags & QS_STREAM_NO_WAIT))
        return 1;
    if (!StartAudioStream(*s))
    {
        AbandonRecord(*s);
        return 0;
    }
    return 1;
}

void qsServiceAudioStreams()
{
    for (AudioStream& s : g_streams)
    {
        if (!s.header)
            continue;
        if (s.state == QS_STATE_OPENING)
        {
            EventQueueEntry entry;
            // One event is read per record per call; until it arrives the record stays OPENING.
            if (!s.queue || !qkReadEventQueue(s.queue, nullptr, entry.block))
                continue;
            int32_t status = int32_t(qkLoadU32(entry.block));
            // A failed open frees the record without a stop event.
            if (status != 0)
            {
                AbandonRecord(s);
                continue;
            }
            s.fileResult = status;
            if (!StartAudioStream(s))
                AbandonRecord(s);
            continue;
        }
        ServiceAudioStream(s);
    }
}

void qsStopAudioStream(AudioStreamHeader* header)
{
    AudioStream* s = header ? header->current : nullptr;
    // The stop applies only while the header's current record still belongs to it.
    if (!s || s->header != header)
        return;
    StopRecord(*s);
}

int qsSetAudioStreamFlags(AudioStreamHeader* header, uint32_t mask)
{
    AudioStream* s = RecordOf(header);
    if (!s)
        return 0;
    // A playing stream stops its buffers now; a buffering or opening stream records the request
    // and pauses once buffered.
    if (mask & QS_STREAM_PAUSED)
    {
        if (s->state == QS_STATE_PLAYING)
        {
            StopAll(*s);
            s->pauseMs = qAudioNowMs();
            s->state = QS_STATE_PAUSED;
            s->flags |= QS_STREAM_PAUSED;
        }
        else if (s->state == QS_STATE_BUFFERING || s->state == QS_STATE_OPENING)
            s->flags |= QS_STREAM_PAUSE_WHEN_BUFFERED | QS_STREAM_PAUSED;
    }
    // Only the loop and resume bits of the mask are kept.
    s->flags |= mask & (QS_STREAM_LOOP | QS_STREAM_RESUME);
    return 1;
}

int qsClearAudioStreamFlags(AudioStreamHeader* header, uint32_t mask)
{
    AudioStream* s = RecordOf(header);
    if (!s)
        return 0;
    if (mask & QS_STREAM_PAUSED)
    {
        if (s->state == QS_STATE_PAUSED)
        {
            PlayAll(*s);
            double now = qAudioNowMs();
            // startMs moves forward by the paused span so playTime leaves it out. For example, a
            // pause from 5000 to 7000 adds 2000.
            s->startMs += now - s->pauseMs;
            s->lastMs = now;
            s->state = QS_STATE_PLAYING;
            s->flags &= ~uint32_t(QS_STREAM_PAUSED);
        }
        else if (s->state == QS_STATE_BUFFERING || s->state == QS_STATE_OPENING)
            s->flags &= ~uint32_t(QS_STREAM_PAUSE_WHEN_BUFFERED | QS_STREAM_PAUSED);
    }
    s->flags &= ~(mask & (QS_STREAM_LOOP | QS_STREAM_RESUME));
    return 1;
}

int qsSetAudioStreamVolume(AudioStreamHeader* header, int volume, int pan, int subBuffer)
{
    AudioStream* s = RecordOf(header);
    // A subBuffer of -1 selects every sub-buffer.
    if (!s || subBuffer >= header->subBufferCount || subBuffer < -1)
        return 0;
    for (int i = 0; i < header->subBufferCount; ++i)
    {
        if (subBuffer != -1 && i != subBuffer)
            continue;
        s->volumes[i] = volume;
        s->pans[i] = pan;
        ApplyVolume(*s, i, false);
    }
    return 1;
}

int qsSetAudioStreamFrequency(AudioStreamHeader* header, uint32_t hz)
{
    AudioStream* s = RecordOf(header);
    if (!s)
        return 0;
    // 0 restores the native rate; other values are held to 8000 to 48000. The new rate also scales
    // how fast time advances.
    hz = hz == 0 ? header->rate : (hz < 8000 ? 8000 : (hz > 48000 ? 48000 : hz));
    s->rate = hz;
    for (int i = 0; i < header->subBufferCount; ++i)
        if (s->subBuffers[i])
            qAudio().device->SetFrequency(s->subBuffers[i], hz);
    return 1;
}

float qsGetAudioStreamPosition(AudioStreamHeader* header)
{
    AudioStream* s = RecordOf(header);
    return s ? s->playTime : 0.0f;
}

uint32_t qsGetAudioStreamSamplePosition(AudioStreamHeader* header)
{
    AudioStream* s = RecordOf(header);
    if (!s || !(header->duration > 0.0f))
        return 0;
    return uint32_t(float(header->sampleCount) * s->time / header->duration);
}

// Negative or NaN times become 0, and times wrap at the duration. For example, duration 2000 and
// 2500 ms give 500, which is a quarter of the samples.
uint32_t qsAudioStreamTimeToSample(const AudioStreamHeader* header, float ms)
{
    if (!header || !(header->duration > 0.0f))
        return 0;
    if (!(ms > 0.0f))
        ms = 0.0f;
    ms = std::fmod(ms, header->duration);
    return uint32_t(ms * float(header->sampleCount) / header->duration);
}

float qsAudioStreamMarkerTime(const void* marker)
{
    return marker ? qLoadF32(static_cast<const uint8_t*>(marker)) : 0.0f;
}

uint32_t qsAudioStreamMarkerKey(const void* marker)
{
    // A marker's key is the 32-bit value 4 bytes after its time.
    return marker ? qkLoadU32(static_cast<const uint8_t*>(marker) + 4) : 0;
}

const void* qsFindAudioStreamMarker(const AudioStreamHeader* header, uint32_t key)
{
    if (!header || !header->markers)
        return nullptr;
    // The first marker with the key is returned.
    for (uint32_t m = 0; m < header->markerCount; ++m)
    {
        const uint8_t* marker = header->markers + size_t(m) * header->markerSize;
        if (qsAudioStreamMarkerKey(marker) == key)
            return marker;
    }
    return nullptr;
}

// New values apply only to rings opened after the call.
void qsSetStreamRingBlocks(int32_t blocks, int32_t threshold)
{
    // A ring needs two blocks to alternate; its threshold lies inside it. Else the defaults stay.
    if (blocks < 2 || blocks > 64 || threshold < 1 || threshold > blocks)
    {
        qkLog("qsSetStreamRingBlocks: %d blocks with threshold %d refused\n", blocks, threshold);
        return;
    }
    g_ringBlocks = uint32_t(blocks);
    g_ringThreshold = uint32_t(threshold);
}

uint32_t qsGetStreamRingBlocks()
{
    return g_ringBlocks;
}

// The size is checked against the current ring block count. A different caller buffer held before
// is freed with qkFreeAligned, so the header owns the buffer from here on, and
// qsReleaseAudioStream frees it the same way.
int qsSetAudioStreamBuffer(AudioStreamHeader* header, uint8_t* buffer, uint32_t size)
{
    if (!header)
        return 0;
    uint32_t blockBytes = header->channelCount <= 4 ? 0x8000 : 0x4000;
    if (buffer && uint64_t(size) < uint64_t(g_ringBlocks) * header->channelCount * blockBytes)
        return 0;
    if (header->current)
        return 0; // the playing stream's ring reads into the storage
    if ((header->flags & QS_STREAM_CALLER_BUFFER) && header->decodeBuffer != buffer)
    {
        qkDestroyReleasedRingBuffers();
        qkFreeAligned(header->decodeBuffer);
    }
    header->decodeBuffer = buffer;
    header->decodeBufferSize = buffer ? size : 0;
    if (buffer)
        header->flags |= QS_STREAM_CALLER_BUFFER;
    else
        header->flags &= ~uint32_t(QS_STREAM_CALLER_BUFFER);
    return 1;
}

int qsFillStreamHalf(const AudioStreamHeader* header, RingBuffer* ring, const plAudioHandle* subBuffers,
                     uint32_t half, float history[16])
{
    // Bad arguments give -1, the same result as a refused device lock.
    if (!header || !ring || !subBuffers || half > 1 || header->channelCount < 1 || header->channelCount > 8)
        return -1;
    return FillHalf(header, ring, header->channelCount <= 4 ? 0x8000 : 0x4000, subBuffers, half, history);
}

int qsPrimeAudioStream(AudioStreamHeader*)
{
    qkLog("STUB: qsPrimeAudioStream\n");
    return 0;
}

int qsGetAudioStreamState(const AudioStreamHeader* header)
{
    AudioStream* s = RecordOf(header);
    return s ? s->state : QS_STATE_FREE;
}

uint32_t qsGetAudioStreamRecordFlags(const AudioStreamHeader* header)
{
    AudioStream* s = RecordOf(header);
    return s ? s->flags : 0;
}

float qsGetAudioStreamTime(const AudioStreamHeader* header)
{
    AudioStream* s = RecordOf(header);
    return s ? s->time : 0.0f;
}

plAudioHandle qsGetAudioStreamSubBuffer(const AudioStreamHeader* header, int subBuffer)
{
    AudioStream* s = RecordOf(header);
    // The index is checked only against the array's 8 slots, not the header's sub-buffer count.
    return s && subBuffer >= 0 && subBuffer < 8 ? s->subBuffers[subBuffer] : 0;
}
