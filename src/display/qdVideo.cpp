// Video playback: stream slots, the Theora player over libogg, libtheora and libvorbis, the plane textures
// and their conversion, full-screen play, and the refusals of the players this build does not have.
#include "display/qdVideo.h"

#include "display/qdConsole.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdScreenImage.h"
#include "display/qdShader.h"
#include "display/qdSubtitle.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/services/qkLog.h"
#include "platform/audio/plAudioDevice.h"
#include "platform/gfx/plGfxDevice.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Decoding state for one Ogg file with a Theora video stream and an optional Vorbis sound stream.
// It holds the byte source (file or memory), the libogg, libtheora and libvorbis states, the
// decoded samples waiting for the sound voice, and the textures that show frames. It is created by
// OpenTheora, readied by Prime, advanced by DecodeFor and FeedSound, and destroyed only by
// ClosePlayer.
struct TheoraPlayer
{
    // When memory is set it is the source and file is not read; ReadData checks memory first.
    FILE* file = nullptr;
    const uint8_t* memory = nullptr;
    // memoryRead is the offset of the next unread byte and never exceeds memorySize.
    uint32_t memorySize = 0, memoryRead = 0;
    std::vector<uint8_t> whole; // a file read whole into memory
    // Bytes requested from the source per ReadData call; OpenTheora may replace it with the
    // callback's value clamped to 4096 bytes..16 MiB.
    uint32_t blockSize = 0x10000;
    ogg_sync_state sync;
    // Each stream state is owned only while its has flag is set; ClosePlayer clears only the
    // flagged ones.
    ogg_stream_state video, audio;
    bool hasVideo = false, hasAudio = false;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    vorbis_info vinfo;
    vorbis_comment vcomment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    // Set only when vorbis_synthesis_init succeeded, so dsp and block need clearing only then.
    bool audioReady = false;
    bool endOfData = false, frameReady = false, error = false;
    // Start time in seconds of the decoded frame waiting in the decoder (frameReady), or of the
    // last one shown.
    double frameTime = 0.0;
    uint32_t framesDecoded = 0;
    uint32_t framesShown = 0;
    // Counted per channel, so samplesDecoded / rate is the sound's length in seconds; it grows
    // even when there is no voice.
    uint64_t samplesDecoded = 0;
    std::vector<int16_t> pcm; // decoded samples not yet handed to the voice
    // Index into pcm of the first sample not yet copied; FillHalf advances it and compacts pcm.
    size_t pcmRead = 0;
    plAudioDevice* audioDevice = nullptr;
    plAudioHandle voice = 0;
    // Size in bytes of each of the voice's two buffer halves; the buffer holds 2 * halfBytes.
    uint32_t halfBytes = 0;
    int filledHalf = -1; // the half written last
    // Number of FillHalf calls; zero means the voice has not been started.
    uint32_t submitted = 0;
    // Two sets of Y, Cb and Cr plane textures, alternated each frame by currentSet; unused when
    // rgb is set.
    TextureHandle* planes[2][3] = {};
    uint32_t currentSet = 0;
    RenderTarget* conversion = nullptr;
    TextureHandle* rgb = nullptr; // processor conversion
    // Set by the first shown frame; until then no texture is handed out, because none holds a
    // picture yet.
    bool shown = false;
};

namespace
{
// Sized once by qdInitVideo from g_maxStreams; pointers into it stay valid until qdShutdownVideo
// frees it.
std::vector<VideoStream> g_videoSlots;
// Read only by qdInitVideo, so a new count takes effect at the next init.
int32_t g_maxStreams = 2;
bool g_cpuConversion = false;
plAudioDevice* g_audio = nullptr;
// Optional time source in seconds; null means the steady clock is used.
double (*g_clock)() = nullptr;
void (*g_inputUpdate)(float) = nullptr;
// Guards the slots and their players. Recursive: callbacks run under it and may close or count streams.
std::recursive_mutex g_videoLock;
using VideoLock = std::lock_guard<std::recursive_mutex>;
// Kept here so qdSetVideoAudioDevice can also drop the voice of the full-screen player, which has
// no slot.
TheoraPlayer* g_fullScreen = nullptr; // the one full-screen player, while it plays

// Seconds on either the installed clock or the monotonic steady clock; only differences between
// two calls are used.
double Now()
{
    if (g_clock)
        return g_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A paused stream counts as active; a free or inactive one does not.
bool Active(const VideoStream* s)
{
    return s && s->state != QD_VIDEO_FREE && s->state != QD_VIDEO_INACTIVE;
}

// Case-insensitive substring test: the name is lowercased, so part must be given in lowercase
// (".OGV" matches ".ogv").
bool Contains(const char* name, const char* part)
{
    if (!name)
        return false;
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return n.find(part) != std::string::npos;
}

// Names come from data: they stay inside the data folders.
bool SafeName(const char* name)
{
    // Refuses null and empty names, absolute paths with either slash, drive-letter paths such as
    // "C:x", and any "..".
    if (!name || !name[0] || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':') ||
        std::strstr(name, ".."))
    {
        qkLog("qdVideoOpenStream: video name \"%s\" refused\n", name ? name : "");
        return false;
    }
    return true;
}

// Reads the next block of the source into the sync layer; 0 at the end.
long ReadData(TheoraPlayer* p)
{
    // ogg_sync_buffer gives room for blockSize bytes; ogg_sync_wrote below records how many were
    // really filled, which is 0 at the end of data.
    char* buffer = ogg_sync_buffer(&p->sync, static_cast<long>(p->blockSize));
    size_t n = 0;
    if (p->memory)
    {
        // The last memory read is short: with a 100000-byte buffer and 65536-byte blocks the
        // second read copies 34464 bytes.
        n = std::min<size_t>(p->blockSize, p->memorySize - p->memoryRead);
        std::memcpy(buffer, p->memory + p->memoryRead, n);
        p->memoryRead += static_cast<uint32_t>(n);
    }
    else if (p->file)
        n = std::fread(buffer, 1, p->blockSize, p->file);
    ogg_sync_wrote(&p->sync, static_cast<long>(n));
    return static_cast<long>(n);
}

// Each page is offered to both streams; ogg_stream_pagein refuses a page whose serial number is
// not its own, so pages sort themselves.
void QueuePage(TheoraPlayer* p, ogg_page* page)
{
    if (p->hasVideo)
        ogg_stream_pagein(&p->video, page);
    if (p->hasAudio)
        ogg_stream_pagein(&p->audio, page);
}

// Writes the next half of the stream buffer from the decoded samples (silence past them).
void FillHalf(TheoraPlayer* p, int half)
{
    void* data = nullptr;
    // Both bytes and offset are half-aligned: half 1 starts at halfBytes. A failed lock skips this
    // half and leaves filledHalf unchanged.
    if (p->audioDevice->Lock(p->voice, static_cast<uint32_t>(half) * p->halfBytes, p->halfBytes, &data) !=
            PL_AUDIO_OK ||
        !data)
        return;
    // Counts are in 16-bit samples: halfBytes / 2 of them fill a half, and any shortfall is zeroed
    // so the voice plays silence instead of stale data.
    const size_t want = p->halfBytes / 2, have = std::min(want, p->pcm.size() - p->pcmRead);
    std::memcpy(data, p->pcm.data() + p->pcmRead, have * 2);
    std::memset(static_cast<uint8_t*>(data) + have * 2, 0, (want - have) * 2);
    p->pcmRead += have;
    // Played samples are removed only after more than 1 << 20 have been read, so the erase cost is
    // paid rarely instead of on every half.
    if (p->pcmRead > (1u << 20)) // drop what was played
    {
        p->pcm.erase(p->pcm.begin(), p->pcm.begin() + static_cast<ptrdiff_t>(p->pcmRead));
        p->pcmRead = 0;
    }
    p->audioDevice->Unlock(p->voice);
    p->filledHalf = half;
    ++p->submitted;
}

// The voice: two halves at the first submission, then one as each is played out.
void FeedSound(TheoraPlayer* p)
{
    // Silent players (no voice) skip this; their samples were discarded as decoded.
    if (!p->voice)
        return;
    // The first call fills both halves and starts looping playback, so the voice has two halves of
    // data before it plays.
    if (p->submitted == 0)
    {
        FillHalf(p, 0);
        FillHalf(p, 1);
        p->audioDevice->Play(p->voice, true);
        return;
    }
    uint32_t cursor = 0;
    if (p->audioDevice->GetCurrentPosition(p->voice, &cursor) != PL_AUDIO_OK)
        return;
    // Example: after the start filledHalf is 1; while the cursor is in half 0 nothing happens, and
    // once it passes into half 1 (playing == 1) half 0 is refilled and filledHalf becomes 0.
    const int playing = cursor >= p->halfBytes ? 1 : 0;
    if (playing == p->filledHalf) // the other half has been played out
        FillHalf(p, playing ^ 1);
}

void OpenVoice(TheoraPlayer* p, uint32_t flags, uint32_t volume)
{
    // No voice without a created device, decoded Vorbis headers, or a plausible format (1..8
    // channels, 1000..192000 Hz), and none when the silent flag is set; the video then runs on its
    // own clock.
    if (!g_audio || !g_audio->IsCreated() || !p->audioReady || (flags & QD_VIDEO_SILENT) ||
        p->vinfo.channels < 1 || p->vinfo.channels > 8 || p->vinfo.rate < 1000 || p->vinfo.rate > 192000)
        return;
    const double fps =
        p->info.fps_denominator ? static_cast<double>(p->info.fps_numerator) / p->info.fps_denominator : 30.0;
    // Each half holds about four frames of 16-bit sound: 2 channels at 44100 Hz and 30 fps give
    // 176400 / 30 * 4 = 23520 bytes, rounded up to a multiple of 1024 as 23552.
    uint32_t bytes = static_cast<uint32_t>(p->vinfo.channels * p->vinfo.rate * 2 / std::max(fps, 1.0) * 4);
    bytes = (bytes + 1023) & ~1023u;
    plAudioFormat format;
    format.channels = static_cast<uint16_t>(p->vinfo.channels);
    format.bits = 16;
    format.rate = static_cast<uint32_t>(p->vinfo.rate);
    plAudioHandle voice = 0;
    if (g_audio->CreateBuffer(PL_AUDIO_BUF_STREAM | PL_AUDIO_BUF_CTRLVOLUME, format, 2 * bytes, &voice) !=
        PL_AUDIO_OK)
        return;
    p->audioDevice = g_audio;
    p->voice = voice;
    p->halfBytes = bytes;
    // Volume runs 0..255 with 255 as full gain; 0 is raised to 1 so log10 stays finite. 2000 *
    // log10(gain) is decibels times 100: 255 gives 0, 128 about -599, 1 about -4813.
    const float gain = std::max(volume, 1u) / 255.0f;
    g_audio->SetVolume(voice, static_cast<int32_t>(2000.0f * std::log10(gain)));
}

// Frees everything a player can own, in any stage of opening: each resource is released only if it
// was made, so a half-built player from OpenTheora or ReadHeaders can be passed here.
void ClosePlayer(TheoraPlayer* p)
{
    if (!p)
        return;
    if (p->voice)
    {
        p->audioDevice->Stop(p->voice);
        p->audioDevice->ReleaseBuffer(p->voice);
    }
    if (p->decoder)
        th_decode_free(p->decoder);
    if (p->setup)
        th_setup_free(p->setup);
    // The info and comment structures are always initialised in OpenTheora, so they are cleared
    // unconditionally.
    th_comment_clear(&p->comment);
    th_info_clear(&p->info);
    if (p->audioReady)
    {
        vorbis_block_clear(&p->block);
        vorbis_dsp_clear(&p->dsp);
    }
    vorbis_comment_clear(&p->vcomment);
    vorbis_info_clear(&p->vinfo);
    if (p->hasVideo)
        ogg_stream_clear(&p->video);
    if (p->hasAudio)
        ogg_stream_clear(&p->audio);
    ogg_sync_clear(&p->sync);
    for (auto& set : p->planes)
        for (TextureHandle*& t : set)
            if (t)
                qdReleaseTexture(t), t = nullptr;
    if (p->rgb)
        qdReleaseTexture(p->rgb);
    if (p->conversion)
        qdDestroyRenderTarget(p->conversion);
    if (p->file)
        std::fclose(p->file);
    // The player was made with new (nothrow) in OpenTheora, so delete matches it.
    delete p;
}

// Reads pages until the Theora headers (and the Vorbis ones, when there is sound) are complete.
bool ReadHeaders(TheoraPlayer* p)
{
    ogg_page page;
    ogg_packet packet;
    int theoraHeaders = 0, vorbisHeaders = 0;
    bool bos = true;
    // First phase: beginning-of-stream pages come first in an Ogg file; each is tried as Theora,
    // then as Vorbis, and the first non-BOS page ends the phase and is queued for the streams
    // already found.
    while (bos)
    {
        if (ReadData(p) == 0)
            return false;
        while (ogg_sync_pageout(&p->sync, &page) > 0)
        {
            if (!ogg_page_bos(&page))
            {
                QueuePage(p, &page);
                bos = false;
                break;
            }
            ogg_stream_state test;
            // A throwaway stream state reads the page's first packet; when it identifies a stream
            // the state is adopted by a bytewise copy, otherwise it is cleared.
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_stream_pagein(&test, &page);
            ogg_stream_packetpeek(&test, &packet);
            if (!p->hasVideo && th_decode_headerin(&p->info, &p->comment, &p->setup, &packet) >= 0)
            {
                std::memcpy(&p->video, &test, sizeof(test));
                p->hasVideo = true;
                theoraHeaders = 1;
                // The first header packet was only peeked, so it is taken out now to leave the
                // stream at header two.
                ogg_stream_packetout(&p->video, &packet);
            }
            else if (!p->hasAudio && vorbis_synthesis_headerin(&p->vinfo, &p->vcomment, &packet) >= 0)
            {
                std::memcpy(&p->audio, &test, sizeof(test));
                p->hasAudio = true;
                vorbisHeaders = 1;
                ogg_stream_packetout(&p->audio, &packet);
            }
            else
                ogg_stream_clear(&test);
        }
    }
    // A file with sound but no Theora stream is refused.
    if (!p->hasVideo)
        return false;
    // Second phase: each stream needs three header packets; packets are taken while available and
    // more pages or data are read only when both streams are waiting.
    while ((theoraHeaders < 3) || (p->hasAudio && vorbisHeaders < 3))
    {
        int r;
        while (theoraHeaders < 3 && (r = ogg_stream_packetout(&p->video, &packet)) != 0)
        {
            // A broken packet or one that is not a header before the third Theora header ends the
            // read with failure.
            if (r < 0 || th_decode_headerin(&p->info, &p->comment, &p->setup, &packet) <= 0)
                return theoraHeaders >= 3;
            ++theoraHeaders;
        }
        while (p->hasAudio && vorbisHeaders < 3 && (r = ogg_stream_packetout(&p->audio, &packet)) != 0)
        {
            if (r < 0 || vorbis_synthesis_headerin(&p->vinfo, &p->vcomment, &packet) != 0)
                return false;
            ++vorbisHeaders;
        }
        if (theoraHeaders >= 3 && (!p->hasAudio || vorbisHeaders >= 3))
            break;
        if (ogg_sync_pageout(&p->sync, &page) > 0)
            QueuePage(p, &page);
        else if (ReadData(p) == 0)
            return false;
    }
    p->decoder = th_decode_alloc(&p->info, p->setup);
    if (!p->decoder)
        return false;
    // Failed Vorbis synthesis setup is not fatal: the video still plays, but audioReady stays
    // false, so no sound is decoded or timed.
    if (p->hasAudio && vorbis_synthesis_init(&p->dsp, &p->vinfo) == 0)
    {
        vorbis_block_init(&p->dsp, &p->block);
        p->audioReady = true;
    }
    return true;
}

// Both sets use the same three names; set only selects which slot in planes the caller stores the
// result in.
TextureHandle* PlaneTexture(uint32_t set, uint32_t plane, uint32_t w, uint32_t h)
{
    static const char* const kNames[3] = {"_theoradecode0", "_theoradecode1", "_theoradecode2"};
    (void)set;
    return qdCreateTexture(kNames[plane], static_cast<uint16_t>(w), static_cast<uint16_t>(h), 1, 1, 0, 78,
                           nullptr);
}

bool MakeTextures(TheoraPlayer* p)
{
    const uint32_t w = p->info.frame_width, h = p->info.frame_height;
    // Zero or over-8192 dimensions are refused, which also keeps the uint16_t casts below exact.
    if (!w || !h || w > 8192 || h > 8192)
        return false;
    if (g_cpuConversion || !qdDisplay.pixelShader2) // without pixel shaders the processor converts
    {
        p->rgb = qdCreateTexture("_theorargb", static_cast<uint16_t>(w), static_cast<uint16_t>(h), 1, 1, 0, 1,
                                 nullptr);
        return p->rgb != nullptr;
    }
    // Chroma planes are halved horizontally except for 4:4:4, and vertically only for 4:2:0,
    // rounding up: a 641 x 361 frame in 4:2:0 has 321 x 181 chroma planes.
    const uint32_t cw = p->info.pixel_fmt == TH_PF_444 ? w : (w + 1) / 2;
    const uint32_t ch = p->info.pixel_fmt == TH_PF_420 ? (h + 1) / 2 : h;
    for (uint32_t set = 0; set < 2; ++set)
        for (uint32_t i = 0; i < 3; ++i)
            if (!(p->planes[set][i] = PlaneTexture(set, i, i ? cw : w, i ? ch : h)))
                return false;
    // The render target receives the shader's RGB output; its first colour texture is what callers
    // show.
    p->conversion = qdCreateRenderTarget(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 32, 0,
                                         QD_RT_NO_DEPTH_REQUEST, 1, nullptr);
    return p->conversion != nullptr;
}

void CopyPlane(TextureHandle* t, const th_img_plane& plane)
{
    uint32_t row = 0;
    uint16_t w = 0, h = 0;
    // The lock reports the texture's size and row pitch; copying uses the pitch, since it may
    // exceed the width.
    auto* dst = static_cast<uint8_t*>(qdTextureLock(t, 0, &w, &h, &row, nullptr, 0));
    if (!dst)
        return;
    // Only the overlap of texture and plane is copied, so a size mismatch never writes or reads
    // out of bounds.
    const uint32_t rows = std::min<uint32_t>(h, static_cast<uint32_t>(plane.height));
    const uint32_t bytes = std::min<uint32_t>(w, static_cast<uint32_t>(plane.width));
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dst + y * row, plane.data + static_cast<ptrdiff_t>(y) * plane.stride, bytes);
    qdTextureUnlock(t, 0, 1, 0);
}

void ConvertOnProcessor(TheoraPlayer* p, th_ycbcr_buffer buffer)
{
    uint32_t row = 0;
    uint16_t w = 0, h = 0;
    auto* dst = static_cast<uint8_t*>(qdTextureLock(p->rgb, 0, &w, &h, &row, nullptr, 0));
    if (!dst)
        return;
    // The shifts map luma coordinates onto chroma: with 4:2:0 the pixel (5, 3) reads chroma (2,
    // 1); with 4:4:4 both shifts are 0.
    const int xs = p->info.pixel_fmt == TH_PF_444 ? 0 : 1, ys = p->info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (uint32_t y = 0; y < h && y < static_cast<uint32_t>(buffer[0].height); ++y)
        for (uint32_t x = 0; x < w && x < static_cast<uint32_t>(buffer[0].width); ++x)
        {
            uint8_t r, g, b;
            qdVideoConvertBt601(buffer[0].data[y * buffer[0].stride + x],
                                buffer[1].data[(y >> ys) * buffer[1].stride + (x >> xs)],
                                buffer[2].data[(y >> ys) * buffer[2].stride + (x >> xs)], &r, &g, &b);
            // Pixels are stored as 32-bit ARGB with alpha forced to 0xFF.
            reinterpret_cast<uint32_t*>(dst + y * row)[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    qdTextureUnlock(p->rgb, 0, 1, 0);
}

// The planes into the next set of textures, converted into the target by built-in pair 35.
void ShowFrame(TheoraPlayer* p)
{
    th_ycbcr_buffer buffer;
    // A decode failure leaves the previous picture in place and does not count a shown frame.
    if (th_decode_ycbcr_out(p->decoder, buffer) != 0)
        return;
    p->shown = true;
    ++p->framesShown;
    if (p->rgb)
    {
        ConvertOnProcessor(p, buffer);
        return;
    }
    // Planes go into the set not used for the last frame, so the set most recently drawn from is
    // not overwritten.
    p->currentSet ^= 1;
    TextureHandle** set = p->planes[p->currentSet];
    for (int i = 0; i < 3; ++i)
        CopyPlane(set[i], buffer[i]);
    if (!qdDisplay.device || !qdDisplay.deviceCreated)
        return;
    RenderTarget* previous = qdDisplay.currentTarget;
    // When called outside a scene it opens and closes one itself; inside one it reuses the
    // caller's scene.
    const bool ownScene = !qdDisplay.inScene;
    if (ownScene)
    {
        if (!qdBeginScene())
            return;
        qdDisplay.inScene = 1;
    }
    qdSetRenderTarget(p->conversion, 0, 0, 0, 0, 1.0f, 0, 0);
    for (uint32_t i = 0; i < 3; ++i)
    {
        qdSetTexture(i, set[i]);
        qdSetSamplerState(i, QD_SAMPLER_FILTER, 1,
                          0); // point: the luma plane matches the target texel for texel
        qdSetSamplerState(i, QD_SAMPLER_ADDRESS, 3, 0);
    }
    qdOverrideVertexShader(qdGetBuiltinVertexShader(35), 1, 0);
    qdOverridePixelShader(qdGetBuiltinPixelShader(35), 1, 0);
    // QD_KEEP_TEXTURE draws with the textures just bound to stages 0..2.
    qdDrawScreenImage(QD_KEEP_TEXTURE, 1, 1, 0.5f, QD_SCREEN_QUAD | QD_IMAGE_FULL_VIEWPORT, 127, 127, 127,
                      127, nullptr);
    // Overrides are removed so later draws use their own shaders again.
    qdOverrideVertexShader(nullptr, 0, 0);
    qdOverridePixelShader(nullptr, 0, 0);
    for (uint32_t i = 1; i < 3; ++i)
        qdSetTexture(i, nullptr);
    // The caller's render target is restored; with none bound, the conversion target stays
    // current.
    if (previous)
        qdSetRenderTarget(previous, 0, 0, 0, 0, 1.0f, 0, 0);
    if (ownScene)
        qdEndScene();
}

// Sound first (16-bit interleaved samples; played silent on the video's own clock), then frames up to the
// elapsed time. False on a decode error.
bool DecodeFor(TheoraPlayer* p, double elapsed)
{
    ogg_packet packet;
    ogg_page page;
    // Each pass drains ready samples, feeds at most one sound packet, decodes frames due by
    // elapsed, and shows one if due; only when nothing moved is another page or block read. The
    // loop ends when a decoded frame is still in the future or the data is used up.
    for (;;)
    {
        bool progress = false;
        if (p->audioReady)
        {
            float** pcm = nullptr;
            int samples;
            while ((samples = vorbis_synthesis_pcmout(&p->dsp, &pcm)) > 0)
            {
                p->samplesDecoded += static_cast<uint64_t>(samples);
                if (!p->voice) // silent: the samples only keep the clock
                {
                    vorbis_synthesis_read(&p->dsp, samples);
                    continue;
                }
                const size_t base = p->pcm.size();
                // Vorbis gives one float array per channel; they are interleaved here as i *
                // channels + c, so stereo sample 3 fills slots 6 and 7.
                p->pcm.resize(base + static_cast<size_t>(samples) * p->vinfo.channels);
                for (int i = 0; i < samples; ++i)
                    for (int c = 0; c < p->vinfo.channels; ++c)
                    {
                        // Floats in -1..1 are scaled by 32767 and clamped, so out-of-range values
                        // saturate instead of wrapping.
                        const int v = static_cast<int>(pcm[c][i] * 32767.0f);
                        p->pcm[base + static_cast<size_t>(i) * p->vinfo.channels + c] =
                            static_cast<int16_t>(std::clamp(v, -32768, 32767));
                    }
                vorbis_synthesis_read(&p->dsp, samples);
            }
            if (ogg_stream_packetout(&p->audio, &packet) > 0)
            {
                if (vorbis_synthesis(&p->block, &packet) == 0)
                    vorbis_synthesis_blockin(&p->dsp, &p->block);
                progress = true;
            }
        }
        // Decoding stops at the first frame whose start lies after elapsed; that frame waits in
        // frameReady for a later call.
        while (!p->frameReady && p->frameTime <= elapsed)
        {
            const int r = ogg_stream_packetout(&p->video, &packet);
            if (r == 0)
                break;
            // A negative return marks a gap in the packet sequence and is skipped.
            if (r < 0)
                continue;
            ogg_int64_t granule = 0;
            const int d = th_decode_packetin(p->decoder, &packet, &granule);
            if (d == 0 || d == TH_DUPFRAME)
            {
                // The granule time is the frame's end; it shows from its start.
                const double duration = p->info.fps_numerator ? static_cast<double>(p->info.fps_denominator) /
                                                                    p->info.fps_numerator
                                                              : 0.0;
                // At 25 fps the duration is 0.04 s, so a frame whose granule time is 0.44 s starts
                // showing at 0.40 s.
                p->frameTime = th_granule_time(p->decoder, granule) - duration;
                p->frameReady = true;
                ++p->framesDecoded;
            }
            else if (d < 0)
                return false;
            progress = true;
        }
        if (p->frameReady)
        {
            if (p->frameTime > elapsed)
                break;
            ShowFrame(p);
            p->frameReady = false;
            continue;
        }
        if (progress)
            continue;
        if (p->endOfData)
            break;
        if (ogg_sync_pageout(&p->sync, &page) > 0)
            QueuePage(p, &page);
        else if (ReadData(p) == 0)
            p->endOfData = true;
    }
    return true;
}

// Ends when the data is used up, the last frame has had its time and the sound has played out.
bool StreamEnded(const TheoraPlayer* p, double elapsed)
{
    // Not ended while data remains or a frame is still waiting to be shown.
    if (!p->endOfData || p->frameReady)
        return false;
    const double duration =
        p->info.fps_numerator ? static_cast<double>(p->info.fps_denominator) / p->info.fps_numerator : 0.0;
    const double sound =
        p->audioReady && p->vinfo.rate > 0 ? static_cast<double>(p->samplesDecoded) / p->vinfo.rate : 0.0;
    // At 25 fps with a last frame starting at 9.96 s and 441000 samples at 44100 Hz, the stream
    // ends once elapsed reaches 10.0 s; with no sound only the frame end counts.
    return elapsed >= p->frameTime + duration && elapsed >= sound;
}

void CloseSlot(VideoStream* s)
{
    // A free slot is left alone, so closing twice is harmless.
    if (!s || s->state == QD_VIDEO_FREE)
        return;
    // The closing event is sent only for states ordered from PRIMING onward, so a stream that
    // never got past opening reports no close.
    if (s->state >= QD_VIDEO_PRIMING && s->callback)
        s->callback(QD_VIDEO_EV_CLOSING, s->frames, nullptr, s->user);
    ClosePlayer(s->player);
    s->player = nullptr;
    s->state = QD_VIDEO_FREE;
}

// One open attempt of the Theora resources.
bool OpenTheora(VideoStream* s)
{
    // On every failure after this point the player stays in s->player for the caller to release
    // with ClosePlayer.
    auto* p = new (std::nothrow) TheoraPlayer();
    if (!p)
        return false;
    th_info_init(&p->info);
    th_comment_init(&p->comment);
    vorbis_info_init(&p->vinfo);
    vorbis_comment_init(&p->vcomment);
    ogg_sync_init(&p->sync);
    s->player = p;
    // For memory streams this size comes from the caller; for files it is measured below and stays
    // 0 if the size is unknown or above 0x7FFFFFFF.
    uint32_t size = s->memorySize;
    if (s->flags & QD_VIDEO_MEMORY)
        p->memory = s->memory, p->memorySize = s->memorySize;
    else
    {
        p->file = std::fopen(s->name, "rb");
        if (!p->file)
        {
            qkLog("qdOpenTheoraStream: \"%s\" not opened\n", s->name);
            return false;
        }
        std::fseek(p->file, 0, SEEK_END);
        const long end = std::ftell(p->file);
        std::fseek(p->file, 0, SEEK_SET);
        size = end > 0 && end <= 0x7FFFFFFFL ? static_cast<uint32_t>(end) : 0;
    }
    // Suggested block size, block count, a value that is 0 for memory streams, and the data size;
    // the buffers callback may change them before they are used.
    uint32_t params[4] = {0x10000, 7, (s->flags & QD_VIDEO_MEMORY) ? 0u : 6u, size};
    if (s->callback)
        s->callback(QD_VIDEO_EV_BUFFERS, 0, params, s->user);
    p->blockSize = params[0] >= 4096 && params[0] <= (16u << 20) ? params[0] : 0x10000;
    if (p->file && (s->flags & QD_VIDEO_WHOLE_FILE))
    {
        // The whole file in one buffer of block size x block count; a larger one is read as it plays.
        const uint32_t count = params[1] >= 1 && params[1] <= 256 ? params[1] : 7;
        // The product is taken in 64 bits: the largest accepted block size and count, 16 MiB times
        // 256, is 4 GiB and would overflow 32 bits. With the defaults, 65536 * 7 = 458752 bytes: a
        // 400000-byte file is read whole, a 1 MB file is streamed.
        if (uint64_t{size} > uint64_t{p->blockSize} * count)
            qkLog("qdOpenTheoraStream: \"%s\" (%u bytes) is larger than its buffer; read as it plays\n",
                  s->name, size);
        else
        {
            p->whole.resize(size);
            if (std::fread(p->whole.data(), 1, size, p->file) != size)
            {
                qkLog("qdOpenTheoraStream: \"%s\" not read\n", s->name);
                return false;
            }
            // After a whole read the file is closed and the copy becomes the memory source, so
            // ReadData never touches the file again.
            std::fclose(p->file);
            p->file = nullptr;
            p->memory = p->whole.data();
            p->memorySize = size;
        }
    }
    return true;
}

// Headers, textures, the opened event; false closes the stream.
bool Prime(VideoStream* s)
{
    TheoraPlayer* p = s->player;
    if (!ReadHeaders(p) || !MakeTextures(p))
    {
        qkLog("qdOpenTheoraStream: \"%s\" is not a Theora video\n", s->name);
        return false;
    }
    // Width, height and whole frames per second, truncated: 30000/1001 fps gives 29.
    uint32_t info[5] = {p->info.frame_width, p->info.frame_height, 0,
                        p->info.fps_denominator ? p->info.fps_numerator / p->info.fps_denominator : 0, 0};
    // The callback can refuse the stream by returning false at the opened event.
    if (s->callback && !s->callback(QD_VIDEO_EV_OPENED, 0, info, s->user))
        return false;
    OpenVoice(p, s->flags, s->volume);
    // The clock starts only after headers, textures and voice are ready, so their cost does not
    // count as playing time.
    s->startTime = Now();
    return true;
}

void RunTheora(VideoStream* s)
{
    switch (s->state)
    {
    case QD_VIDEO_OPENING:
        // budget starts at 50 in qdVideoOpenStream, so the first call tries to open; success moves
        // on to priming on the next update and failure frees the slot.
        if (--s->budget > 0)
        {
            if (OpenTheora(s))
                s->state = QD_VIDEO_PRIMING;
            else
            {
                ClosePlayer(s->player);
                s->player = nullptr;
                s->state = QD_VIDEO_FREE;
            }
        }
        else if (s->callback)
            s->callback(QD_VIDEO_EV_OPEN_FAILED, 0, nullptr, s->user);
        break;
    case QD_VIDEO_PRIMING:
        if (!Prime(s))
        {
            CloseSlot(s);
            break;
        }
        s->state = QD_VIDEO_PLAYING;
        // Pausing straight after priming holds the elapsed time near zero until the stream is
        // resumed.
        if (s->flags & QD_VIDEO_START_PAUSED)
            qdVideoPause(s, 1);
        break;
    case QD_VIDEO_PAUSED:
    case QD_VIDEO_INACTIVE:
        break;
    default:
        // Both Now() calls measure from startTime, which qdVideoPause shifts so paused time is not
        // counted.
        if (!DecodeFor(s->player, Now() - s->startTime))
        {
            CloseSlot(s);
            break;
        }
        FeedSound(s->player);
        // The slot's frame count follows frames shown, not frames decoded.
        s->frames = s->player->framesShown;
        if (StreamEnded(s->player, Now() - s->startTime))
        {
            if (s->callback)
                s->callback(QD_VIDEO_EV_FINISHED, s->frames, nullptr, s->user);
            CloseSlot(s);
        }
    }
}

// Installed as the display's frame source: given the texture a material stage names, it returns
// the current frame of the stream playing into it, or null.
TextureHandle* FrameFor(TextureHandle* stageTexture)
{
    return qdVideoGetStreamTexture(qdVideoFindStream(stageTexture));
}

// Lets a player's voice go; it plays on silent on its own clock.
void DropVoice(TheoraPlayer* p)
{
    // After this the player keeps decoding: DecodeFor discards samples while still counting them,
    // and FeedSound returns early, so timing and the end test are unchanged.
    if (!p || !p->voice)
        return;
    p->audioDevice->Stop(p->voice);
    p->audioDevice->ReleaseBuffer(p->voice);
    p->voice = 0;
    p->audioDevice = nullptr;
}

int PlayTheoraFullScreen(const char* name, uint32_t flags, qdVideoCallback callback, uintptr_t user,
                         uint32_t volume, SubtitleState* subtitles)
{
    // A stack stream outside the slots: it is never found by the slot lookups and is only ever
    // driven by this loop.
    VideoStream s = {};
    s.kind = 3;
    s.state = QD_VIDEO_PRIMING;
    s.flags = flags;
    s.callback = callback;
    s.user = user;
    s.volume = volume;
    // snprintf truncates a long name to the name field and always terminates it.
    std::snprintf(s.name, sizeof(s.name), "%s", name);
    {
        VideoLock hold(g_videoLock);
        if (!OpenTheora(&s) || !Prime(&s))
        {
            ClosePlayer(s.player);
            // Failure to open or prime returns 6; any half-built player is released first.
            return 6;
        }
        g_fullScreen = s.player;
    }
    const bool showSubtitles = subtitles && subtitles->active;
    double last = 0.0;
    int result = 0;
    for (;;)
    {
        if (qdDisplay.quit)
            break;
        // The clock is read once per pass so decode and subtitles see the same time.
        const double elapsed = Now() - s.startTime;
        {
            // The lock is held only for decoding and sound, not for drawing or presenting, so
            // other threads can reach the slots between passes.
            VideoLock hold(g_videoLock);
            if (!DecodeFor(s.player, elapsed))
            {
                result = 6;
                break;
            }
            FeedSound(s.player);
        }
        if (g_inputUpdate && !(flags & QD_VIDEO_NO_INPUT))
            g_inputUpdate(1.0f / 60.0f);
        if (showSubtitles)
        {
            // Subtitles advance by the time since the previous pass, never by a negative amount.
            qdUpdateSubtitle(subtitles, static_cast<float>(std::max(0.0, elapsed - last)));
            last = elapsed;
        }
        if (qdDisplay.device && qdDisplay.deviceCreated && qdBeginScene())
        {
            qdDisplay.inScene = 1;
            qdFrameStart();
            // The processor-converted texture wins; otherwise the conversion target's colour
            // texture is shown, and nothing until the first frame has been shown.
            TextureHandle* frame = s.player->rgb          ? s.player->rgb
                                   : s.player->conversion ? s.player->conversion->colourTextures[0]
                                                          : nullptr;
            if (frame && s.player->shown)
                qdDrawScreenImage(frame, 1, 1, 0.5f, QD_SCREEN_QUAD, 127, 127, 127, 127, nullptr);
            if (showSubtitles)
                qdDrawSubtitle(subtitles);
            qdEndScene();                                           // draws the console when it is enabled
            qdPresentFrame(0, 0, 0, 127, QD_PRESENT_KERNEL_UPDATE); // pumps the window while the video blocks
        }
        else
        {
            // Nothing to present: the kernel update still runs, and the loop waits instead of spinning.
            if (void (*update)() = qdGetDisplayHooks().beforePresent)
                update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A callback returning true at a frame event stops playback with result 4.
        if (callback && callback(QD_VIDEO_EV_FRAME, s.player->framesDecoded, nullptr, user))
        {
            result = 4;
            break;
        }
        if (StreamEnded(s.player, Now() - s.startTime))
            break;
    }
    // Subtitle state is reset so the caller's subtitles do not continue after the video.
    if (showSubtitles)
        *subtitles = SubtitleState{};
    // The finished event is sent on every exit from the loop, including quit, stop and decode
    // error.
    if (callback)
        callback(QD_VIDEO_EV_FINISHED, s.player->framesDecoded, nullptr, user);
    VideoLock hold(g_videoLock);
    // g_fullScreen is cleared under the lock before the player is freed, so qdSetVideoAudioDevice
    // cannot reach a freed player.
    g_fullScreen = nullptr;
    ClosePlayer(s.player);
    return result;
}
} // namespace

void qdVideoConvertBt601(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // Fixed-point BT.601 studio range with eight fraction bits: y = 16 with neutral chroma gives c
    // = 0 and black, and y = 235 gives c = 65262, (65262 + 128) >> 8 = 255, white. The +128 rounds
    // and the clamps keep results in 0..255.
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    *r = static_cast<uint8_t>(std::clamp((c + 409 * e + 128) >> 8, 0, 255));
    *g = static_cast<uint8_t>(std::clamp((c - 100 * d - 208 * e + 128) >> 8, 0, 255));
    *b = static_cast<uint8_t>(std::clamp((c + 516 * d + 128) >> 8, 0, 255));
}

int qdInitVideo()
{
    VideoLock hold(g_videoLock);
    // All slots start free; a negative maximum gives no slots, so every open is refused.
    g_videoSlots.assign(static_cast<size_t>(std::max(g_maxStreams, 0)), VideoStream{});
    qdSetVideoFrameSource(FrameFor);
    return 1;
}

void qdShutdownVideo()
{
    // Frames are presented until the streams are done and three more, so the device lets go of the frame
    // textures before they are freed. A looping or reserved stream never ends on its own: it gets about a
    // second, then it is closed.
    constexpr int kDrainFrames = 60;
    // The clear colour is reused so the drain frames look like the last cleared screen.
    int32_t* c = qdDisplay.lastClearColour;
    for (int i = 0; i < kDrainFrames && qdVideoActiveCount() > 0; ++i)
        qdPresentFrame(c[0], c[1], c[2], c[3], QD_PRESENT_SKIP_DEFERRED);
    // The first close runs with the lock released between presents; the second, under the lock,
    // closes anything opened during the final presents.
    qdVideoCloseAll();
    for (int i = 0; i < 3; ++i)
        qdPresentFrame(c[0], c[1], c[2], c[3], QD_PRESENT_SKIP_DEFERRED);
    VideoLock hold(g_videoLock);
    qdVideoCloseAll();
    std::vector<VideoStream>().swap(g_videoSlots); // the slots' storage goes with the display
    qdSetVideoFrameSource(nullptr);
}

void qdSetMaxVideoStreams(int32_t count)
{
    // Takes effect only at the next qdInitVideo, which sizes the slots.
    g_maxStreams = count;
}

void qdSetVideoAudioDevice(plAudioDevice* device)
{
    VideoLock hold(g_videoLock);
    // Setting the same device again keeps voices playing; a new device starts no voices for
    // streams already playing, so they stay silent.
    if (device != g_audio) // voices of the old device go before it does
    {
        for (VideoStream& s : g_videoSlots)
            DropVoice(s.player);
        DropVoice(g_fullScreen);
    }
    g_audio = device;
}

plAudioDevice* qdGetVideoAudioDevice()
{
    VideoLock hold(g_videoLock);
    return g_audio;
}

void qdSetVideoClock(double (*now)())
{
    g_clock = now;
}

void qdSetVideoInputUpdate(void (*update)(float frameSeconds))
{
    g_inputUpdate = update;
}

void qdSetVideoCpuConversion(int on)
{
    g_cpuConversion = on != 0;
}

// Always fails, so Bink streams are refused and their slots freed.
int qdLoadBink()
{
    qkLog("qdLoadBink: Bink videos are not supported\n");
    return 0;
}

VideoStream* qdVideoOpenStream(TextureHandle* target, const char* name, uint32_t flags,
                               qdVideoCallback callback, uintptr_t user, uint32_t volume, uint32_t track,
                               uint32_t memorySize, const AllocDesc* alloc)
{
    // Nothing opens after quit has been signalled or without a name.
    if (qdDisplay.quit || !name)
        return nullptr;
    VideoLock hold(g_videoLock);
    const bool memory = (flags & QD_VIDEO_MEMORY) != 0;
    // Only file names are checked; for memory streams name is the data pointer.
    if (!memory && !SafeName(name))
        return nullptr;
    VideoStream* s = nullptr;
    for (VideoStream& slot : g_videoSlots)
        if (slot.state == QD_VIDEO_FREE)
        {
            s = &slot;
            break;
        }
    // No free slot gives null; the caller gets no queueing.
    if (!s)
        return nullptr;
    *s = VideoStream{};
    s->volume = volume;
    s->track = track;
    s->callback = callback;
    s->user = user;
    s->flags = flags;
    s->target = target;
    s->alloc = alloc;
    s->state = QD_VIDEO_OPENING;
    s->budget = 50;
    if (memory)
        s->memory = reinterpret_cast<const uint8_t*>(name), s->memorySize = memorySize;
    else
        std::snprintf(s->name, sizeof(s->name), "%s", name);
    // Bink is chosen by extension for files or by flag for memory; Theora by an .ogg or .ogv
    // extension or the Theora flag. Any other stream keeps the reset kind with state OPENING: a
    // reserved slot that updates never run and qdVideoCloseStream frees.
    if ((!memory && Contains(name, ".bik")) || (memory && (flags & QD_VIDEO_MEMORY_BINK)))
    {
        s->kind = 2;
        if (!qdLoadBink())
            s->state = QD_VIDEO_FREE;
    }
    else if ((!memory && (Contains(name, ".ogg") || Contains(name, ".ogv"))) || (flags & QD_VIDEO_THEORA))
    {
        s->kind = 3;
        // Runs the opening step at once, so a file that cannot be opened frees the slot before
        // returning.
        RunTheora(s);
    }
    // Null is returned whenever the slot was freed during the call.
    return s->state != QD_VIDEO_FREE ? s : nullptr;
}

void qdVideoUpdateStreams()
{
    VideoLock hold(g_videoLock);
    for (VideoStream& s : g_videoSlots)
        if (s.kind == 3 && s.state != QD_VIDEO_FREE)
            RunTheora(&s);
}

VideoStream* qdVideoFindStreamByName(uint32_t nameHash)
{
    // A zero hash matches nothing, so it is refused before scanning.
    if (!nameHash)
        return nullptr;
    VideoLock hold(g_videoLock);
    for (VideoStream& s : g_videoSlots)
        if (s.state != QD_VIDEO_FREE && s.target && s.target->nameHash == nameHash)
            return &s;
    return nullptr;
}

VideoStream* qdVideoFindStream(const TextureHandle* texture)
{
    if (!texture)
        return nullptr;
    VideoLock hold(g_videoLock);
    for (VideoStream& s : g_videoSlots)
        if (s.state != QD_VIDEO_FREE && s.target == texture)
            return &s;
    return nullptr;
}

// Null for inactive streams and until the first frame has been shown, so callers never draw an
// unfilled texture.
TextureHandle* qdVideoGetStreamTexture(const VideoStream* s)
{
    VideoLock hold(g_videoLock);
    if (!Active(s) || !s->player || !s->player->shown)
        return nullptr;
    if (s->player->rgb)
        return s->player->rgb;
    return s->player->conversion ? s->player->conversion->colourTextures[0] : nullptr;
}

void qdVideoPause(VideoStream* s, int pause)
{
    VideoLock hold(g_videoLock);
    if (!s || s->kind != 3 || !s->player)
        return;
    TheoraPlayer* p = s->player;
    // Pause only from playing and resume only from paused; other combinations do nothing.
    if (pause && s->state == QD_VIDEO_PLAYING)
    {
        if (p->voice)
            p->audioDevice->Stop(p->voice);
        s->state = QD_VIDEO_PAUSED;
        // startTime becomes minus the elapsed time: started at 100 and paused at 130 it is -30;
        // resuming at 200 adds 200, giving 170, so elapsed is again 30.
        s->startTime -= Now(); // the elapsed time so far is kept
    }
    else if (!pause && s->state == QD_VIDEO_PAUSED)
    {
        if (p->voice)
            p->audioDevice->Play(p->voice, true);
        s->state = QD_VIDEO_PLAYING;
        s->startTime += Now();
    }
}

void qdVideoCloseStream(VideoStream* s)
{
    VideoLock hold(g_videoLock);
    // Primed or playing streams with a player are closed fully, with the closing event.
    if (s && s->state >= QD_VIDEO_PRIMING && s->player)
        CloseSlot(s);
    else if (s && s->state == QD_VIDEO_OPENING && !s->player)
        s->state = QD_VIDEO_FREE; // a reserved slot
}

void qdVideoCloseAll()
{
    VideoLock hold(g_videoLock);
    // Goes through qdVideoCloseStream, so slots still opening that own a player are not freed
    // here.
    for (VideoStream& s : g_videoSlots)
        qdVideoCloseStream(&s);
}

int qdVideoActiveCount()
{
    VideoLock hold(g_videoLock);
    int n = 0;
    for (const VideoStream& s : g_videoSlots)
        n += s.state != QD_VIDEO_FREE;
    return n;
}

int qdVideoPlayFile(const char* name, uint32_t flags, qdVideoCallback callback, uintptr_t user,
                    uint32_t volume, uint32_t, void* subtitles)
{
    // Returns 6 for a refused name or a failed or unsupported play, 5 when Bink is asked for, 4
    // when the callback stopped playback and 0 when it finished.
    if (!SafeName(name))
        return 6;
    if (Contains(name, ".bik"))
        return qdLoadBink() ? 0 : 5;
    if (Contains(name, ".ogg") || Contains(name, ".ogv") || (flags & QD_VIDEO_THEORA))
        return PlayTheoraFullScreen(name, flags, callback, user, volume,
                                    static_cast<SubtitleState*>(subtitles));
    // Names matching no supported player are not played.
    qkLog("qdVideoPlayStream(%s): the Windows Media library is not available\n", name);
    return 6;
}
