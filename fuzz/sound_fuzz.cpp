// Feeds arbitrary bytes as a package to the audio layer's fix-ups on the null sound device: samples, sound
// banks, streams and lip-sync records. Every patch a bank accepts is started and served for a while (its
// parts and sequences play the package's samples); every stream accepted has its timing asked and its first
// blocks decoded from the package's bytes into its sub-buffers; then all is released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FuzzPackage.h"
#include "audio/qAudio.h"
#include "audio/qSoundBank.h"
#include "audio/qsAudioStream.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkRingBuffer.h"
#include "platform/audio/plAudioNullDevice.h"

// Streams are fixed up here, never played: no file thread and no rings. The kernel's service hooks and
// the host's OpenAL device are not part of this target.
int qkAddFileEventClient(const char*, QkFileEventFn, void*)
{
    return 0;
}
void qkRemoveFileEventClient(const char*, QkFileEventFn, void*) {}
int qkCancelFileRequests(const char*)
{
    return 1;
}
int qkQueueFileOpen(const char*, const char*, uintptr_t, uint32_t)
{
    return 0;
}
void qkPathToForwardSlashes(const char* path, char* out, size_t length)
{
    if (length)
        std::snprintf(out, length, "%s", path ? path : "");
}
// Rings over bytes already in memory, as the file thread would have delivered them.
RingBuffer* qkCreateRingBuffer(RingBuffer*)
{
    return nullptr;
}
int qkRingBufferOpen(RingBuffer*, const char*, int64_t, int64_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint8_t*, uint32_t, uint32_t, int)
{
    return 0;
}
uint64_t qkRingBufferRead(RingBuffer* ring, void* destination, uint64_t length)
{
    const uint64_t n = length < ring->held ? length : ring->held;
    if (destination && n)
        std::memcpy(destination, ring->buffer + ring->readOffset, n);
    ring->readOffset += n;
    ring->held -= n;
    return n;
}
const uint8_t* qkRingBufferLockRead(RingBuffer* ring, uint64_t* length)
{
    if (length)
        *length = ring->held;
    return ring->buffer ? ring->buffer + ring->readOffset : nullptr;
}
void qkRingBufferUnlockRead(RingBuffer*) {}
int qkRingBufferCancelReads(RingBuffer*)
{
    return 0;
}
int qkRingBufferRelease(RingBuffer*)
{
    return 0;
}
void qkDestroyReleasedRingBuffers() {}
void qkProcessReleasedRingBuffers() {}
void qkSetLayerHooks(KernelLayer, const KernelLayerHooks&) {}
void qkSetServiceHooks(const KernelServiceHooks&) {}
KernelServiceHooks qkGetServiceHooks()
{
    return {};
}
plAudioDevice* plAudioCreateOpenALDevice()
{
    return nullptr;
}

namespace
{
double g_ms = 1000.0;

double FuzzClock()
{
    return g_ms;
}

bool StartNullAudio()
{
    qSetLegacyAudio(1);
    qSetAudioBackend(plAudioBackend::Null);
    qSetAudioClock(FuzzClock);
    qSetMaxParts(64);
    qSetMaxSequences(64);
    qAudioInstallResourceHandlers();
    return qInitAudio() == 1;
}

// Moves the clock and the null device's play cursors, then serves the playing sounds.
void Serve(double ms)
{
    g_ms += ms;
    if (plAudioDevice* d = qGetAudioDevice(); d && d->Backend() == plAudioBackend::Null)
        static_cast<plAudioNullDevice*>(d)->Advance(ms);
    qUpdateSounds(uint32_t(g_ms));
}

// Decodes the stream's first blocks (at most four) from the package's bytes, as its service would.
void DecodeStream(const AudioStreamHeader* h, const std::vector<uint8_t>& file)
{
    plAudioDevice* device = qGetAudioDevice();
    const uint32_t blockBytes = h->channelCount <= 4 ? 0x8000 : 0x4000;
    const uint64_t ringBlock = uint64_t(h->channelCount) * blockBytes;
    if (!device || h->dataOffset > file.size())
        return;
    plAudioHandle subs[8] = {};
    bool made = true;
    for (int i = 0; i < h->subBufferCount && i < 8; ++i)
    {
        plAudioFormat format;
        format.channels = h->channelsPerSub[i];
        made = made && device->CreateBuffer(PL_AUDIO_BUF_STREAM, format,
                                            2 * h->channelsPerSub[i] * (blockBytes * 56 / 16),
                                            &subs[i]) == PL_AUDIO_OK;
    }
    float history[16] = {};
    for (uint32_t block = 0; made && block < h->blockCount && block < 4; ++block)
    {
        const uint64_t at = h->dataOffset + block * ringBlock;
        if (at + ringBlock > file.size())
            break;
        RingBuffer ring;
        ring.buffer = const_cast<uint8_t*>(file.data()) + at;
        ring.bufferSize = ring.held = ringBlock;
        qsFillStreamHalf(h, &ring, subs, block & 1, history);
    }
    for (plAudioHandle sub : subs)
        if (sub)
            device->ReleaseBuffer(sub);
}

void PlayBank(SoundBank* bank, std::vector<uint32_t>* keys)
{
    for (size_t p = 0; p < bank->patches.size() && p < 16; ++p)
    {
        SoundBankPatch* patch = &bank->patches[p];
        if (uint32_t key = qStartPatch(patch, 200, 10, 0, 0, nullptr, nullptr))
            keys->push_back(key);
        const Vec4 at = {3.0f, 0.0f, 4.0f, 1.0f};
        if (uint32_t key = qStartPatch3D(patch, &at, 255, 22050, 0, 1.0f, 50.0f))
            keys->push_back(key);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartNullAudio();
    if (!ready || size == 0)
        return 0;
    std::vector<uint8_t> bytes;
    QkPackage* package = FuzzLoadPackage(data, size, bytes);
    if (!package)
        return 0;
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; package->slots && i < package->entryCount; ++i)
        if (QkResourceRecord* r = package->slots[i])
        {
            if (r->type == QK_RES_SOUNDBANK)
                PlayBank(static_cast<SoundBank*>(r), &keys);
            else if (r->type == QK_RES_AUDIOSTREAM)
            {
                auto* h = static_cast<AudioStreamHeader*>(r);
                qsAudioStreamTimeToSample(h, 0.0f);
                qsAudioStreamTimeToSample(h, h->duration * 0.5f);
                qsAudioStreamTimeToSample(h, h->duration * 2.0f);
                DecodeStream(h, bytes);
            }
        }
    for (int step = 0; step < 40 && !keys.empty(); ++step)
        Serve(step % 2 ? 7.5 : 120.0);
    for (uint32_t key : keys)
        qStopSounds(key);
    Serve(1.0);
    FuzzUnloadPackage(package);
    return 0;
}
