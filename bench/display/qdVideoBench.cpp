// A 1280 x 720 textured Theora clip played into a texture through the player (decode, plane uploads,
// conversion by built-in pair 35, one pixel read back per frame), against libtheora decoding the same
// frames and converting them on the processor with the integer BT.601 rule inlined, and against
// libtheora's bare decode.
#include "BenchDisplay.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdScreenImage.h"
#include "display/qdTransform.h"
#include "display/qdVideo.h"

#include "display/qdVideoClip.h"

#include <benchmark/benchmark.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>

namespace
{
// The clip holds 30 frames encoded at 10 a second. The player row advances its clock by 0.1 s per
// frame to match.
constexpr int kFrames = 30;
constexpr uint32_t kWidth = 1280, kHeight = 720;
// The player's clock. Only PlayerIntoTexture sets it, so playback follows that loop instead of
// wall time.
double g_now = 0.0;

double Clock()
{
    return g_now;
}

// Moving bands and a fine grain in every plane, so the decoder codes detail and motion, not flat blocks.
void TexturedPlanes(int frame, std::vector<uint8_t> planes[3])
{
    for (int i = 0; i < 3; ++i)
    {
        // Planes 1 and 2 are half size in both directions, as TH_PF_420 requires: 640 x 360
        // against 1280 x 720.
        const uint32_t w = i ? kWidth / 2 : kWidth, h = i ? kHeight / 2 : kHeight;
        planes[i].resize(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // grain keeps the top four bits of a product mix of x and y, so it runs 0 to 15.
                // band runs 0 to 127 and shifts 4, 6 or 8 a frame depending on the plane. The
                // largest sample, 16 + 127 + 15 * 5 = 218 in luma and 173 in chroma, fits a byte.
                const uint32_t grain = (x * 2654435761u ^ y * 40503u) >> 28;
                const uint32_t band = (x + y / 2 + static_cast<uint32_t>(frame) * (4 + 2 * i)) & 0x7F;
                planes[i][static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(16 + band + grain * (i ? 2 : 5));
            }
    }
}

// The clip without sound: the baseline decodes pictures only, and so does the player.
std::vector<uint8_t> EncodeTexturedClip()
{
    // Runs once per process through Clip. The frame rate of 10 over 1 is what the player row's 0.1
    // s clock step matches.
    std::vector<uint8_t> out;
    th_info ti;
    th_info_init(&ti);
    ti.frame_width = ti.pic_width = kWidth;
    ti.frame_height = ti.pic_height = kHeight;
    ti.fps_numerator = 10;
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.pixel_fmt = TH_PF_420;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.quality = 48;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    ogg_stream_state vs;
    ogg_stream_init(&vs, 1);
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet op;
    // The first header packet is paged before the remaining header packets are queued.
    th_encode_flushheader(enc, &tc, &op);
    ogg_stream_packetin(&vs, &op);
    AppendPages(out, &vs, true);
    while (th_encode_flushheader(enc, &tc, &op) > 0)
        ogg_stream_packetin(&vs, &op);
    AppendPages(out, &vs, true);
    std::vector<uint8_t> planes[3];
    for (int f = 0; f < kFrames; ++f)
    {
        TexturedPlanes(f, planes);
        th_ycbcr_buffer buffer;
        for (int i = 0; i < 3; ++i)
        {
            buffer[i].width = static_cast<int>(i ? kWidth / 2 : kWidth);
            buffer[i].height = static_cast<int>(i ? kHeight / 2 : kHeight);
            // The planes are packed, so each stride equals its width.
            buffer[i].stride = buffer[i].width;
            buffer[i].data = planes[i].data();
        }
        th_encode_ycbcr_in(enc, buffer);
        // The last frame's call passes 1 as the final-frame flag, so the encoder emits its closing
        // packets.
        while (th_encode_packetout(enc, f + 1 == kFrames, &op) > 0)
            ogg_stream_packetin(&vs, &op);
        AppendPages(out, &vs, false);
    }
    AppendPages(out, &vs, true);
    ogg_stream_clear(&vs);
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&ti);
    return out;
}

// Built once, so every row reads the same bytes.
const std::vector<uint8_t>& Clip()
{
    static const std::vector<uint8_t> clip = EncodeTexturedClip();
    return clip;
}

// Installs the clock once per process, and only after the display has opened.
bool Open()
{
    static bool clock = false;
    if (!BenchDisplayOpen())
        return false;
    if (!clock)
        qdSetVideoClock(Clock);
    clock = true;
    return true;
}

void PlayerIntoTexture(benchmark::State& state)
{
    const std::vector<uint8_t>& clip = Clip();
    if (!Open())
    {
        state.SkipWithError("no OpenGL 3.3 device");
        return;
    }
    for (auto _ : state)
    {
        // Each iteration rewinds the clock and opens a fresh stream on the same memory.
        g_now = 0.0;
        VideoStream* s = qdVideoOpenStream(nullptr, reinterpret_cast<const char*>(clip.data()),
                                           QD_VIDEO_MEMORY | QD_VIDEO_THEORA, nullptr, 0, 255, 0,
                                           static_cast<uint32_t>(clip.size()), nullptr);
        qdVideoUpdateStreams(); // headers and textures
        qdBeginScene();
        qdDisplay.inScene = 1;
        uint32_t shown = 0;
        // shown copies the stream's frame count after each update. The loop ends at 30 frames or
        // when the stream frees itself.
        while (s && s->state != QD_VIDEO_FREE && shown < kFrames)
        {
            qdVideoUpdateStreams();
            if (s->state == QD_VIDEO_FREE)
                break;
            shown = s->frames;
            if (TextureHandle* t = qdVideoGetStreamTexture(s))
                qdDrawScreenImage(t, 1, 1, 0.5f, QD_SCREEN_QUAD, 127, 127, 127, 127, nullptr);
            uint32_t pixel = 0;
            // Reading a pixel at the centre of the 256 x 256 display waits for the frame's upload
            // and draw.
            qdGetDevice()->ReadBackBuffer(128, 128, 1, 1, &pixel);
            benchmark::DoNotOptimize(pixel);
            g_now += 0.1;
        }
        qdEndScene();
        // A stream that has already reached QD_VIDEO_FREE is not closed again.
        if (s && s->state != QD_VIDEO_FREE)
            qdVideoCloseStream(s);
        // A short play stops the row instead of reporting time for frames that were never shown.
        if (shown < kFrames)
        {
            state.SkipWithError("the clip did not play through");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

inline uint32_t Clamp255(int v)
{
    return static_cast<uint32_t>(std::clamp(v, 0, 255));
}

// One row of 4:2:0 pixels by the player's integer BT.601 rule, written where the compiler inlines it.
inline void ConvertRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int width)
{
    for (int x = 0; x < width; ++x)
    {
        // Worked example: y = 16 with u = v = 128 gives c = d = e = 0, so each channel is (0 +
        // 128) >> 8 = 0, opaque black. y = 235 gives c = 65,262 and (65,262 + 128) >> 8 = 255,
        // white. Red uses v, blue uses u and green uses both. Each chroma sample serves two pixels
        // through x >> 1.
        const int c = 298 * (y[x] - 16), d = u[x >> 1] - 128, e = v[x >> 1] - 128;
        out[x] = 0xFF000000u | Clamp255((c + 409 * e + 128) >> 8) << 16 |
                 Clamp255((c - 100 * d - 208 * e + 128) >> 8) << 8 | Clamp255((c + 516 * d + 128) >> 8);
    }
}

// libtheora through the whole clip; with convert, every frame also becomes 32-bit pixels on the processor.
// Returns the frames decoded.
int DecodeWithTheora(const std::vector<uint8_t>& clip, std::vector<uint32_t>& rgb, bool convert)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole clip goes into the sync buffer at once, so the page loop sees every page without
    // further reads.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(clip.size()));
    std::memcpy(buffer, clip.data(), clip.size());
    ogg_sync_wrote(&sync, static_cast<long>(clip.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state video;
    bool have = false;
    int headers = 0;
    th_dec_ctx* dec = nullptr;
    ogg_page page;
    ogg_packet packet;
    int decoded = 0;
    while (ogg_sync_pageout(&sync, &page) > 0)
    {
        // On a beginning-of-stream page, the first stream whose peeked packet parses as a Theora
        // header becomes video. That packet is then taken out and counted as the first header. Any
        // other stream is cleared.
        if (ogg_page_bos(&page))
        {
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_stream_pagein(&test, &page);
            ogg_stream_packetpeek(&test, &packet);
            if (!have && th_decode_headerin(&info, &comment, &setup, &packet) >= 0)
            {
                video = test;
                have = true;
                ogg_stream_packetout(&video, &packet);
                headers = 1;
            }
            else
                ogg_stream_clear(&test);
            continue;
        }
        if (have)
            ogg_stream_pagein(&video, &page);
        while (have && ogg_stream_packetout(&video, &packet) > 0)
        {
            // The remaining two headers follow. The decoder is allocated only once all three have
            // been read; before then, the !dec test skips packets.
            if (headers < 3)
            {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                    ++headers;
                if (headers == 3)
                    dec = th_decode_alloc(&info, setup);
                continue;
            }
            ogg_int64_t granule;
            // A failed decode, or any nonzero result, is not counted.
            if (!dec || th_decode_packetin(dec, &packet, &granule) != 0)
                continue;
            th_ycbcr_buffer y;
            th_decode_ycbcr_out(dec, y);
            if (convert)
            {
                if (y[0].width != static_cast<int>(kWidth) || y[0].height != static_cast<int>(kHeight))
                    continue; // not counted: the row then skips rather than time work it did not do
                // Chroma planes have half as many rows, so luma row row reads chroma row row >> 1.
                for (int row = 0; row < y[0].height; ++row)
                    ConvertRow(y[0].data + row * y[0].stride, y[1].data + (row >> 1) * y[1].stride,
                               y[2].data + (row >> 1) * y[2].stride,
                               rgb.data() + static_cast<size_t>(row) * kWidth, y[0].width);
                benchmark::DoNotOptimize(rgb[640]);
            }
            else
                benchmark::DoNotOptimize(y[0].data[640]);
            // Counts each decoded picture; TheoraDecode expects exactly kFrames.
            ++decoded;
        }
    }
    // Frees in the reverse of setup. video is cleared only when a Theora stream was found.
    if (dec)
        th_decode_free(dec);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (have)
        ogg_stream_clear(&video);
    ogg_sync_clear(&sync);
    return decoded;
}

void TheoraDecode(benchmark::State& state, bool convert)
{
    const std::vector<uint8_t>& clip = Clip();
    // Allocated once, outside the timed loop, with room for one whole 1280 x 720 frame.
    std::vector<uint32_t> rgb(static_cast<size_t>(kWidth) * kHeight);
    // Every iteration decodes the whole clip again. A count other than 30 stops the row.
    for (auto _ : state)
        if (DecodeWithTheora(clip, rgb, convert) != kFrames)
        {
            state.SkipWithError("the clip did not decode through");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void TheoraWithProcessorConversion(benchmark::State& state)
{
    TheoraDecode(state, true);
}

void TheoraBareDecode(benchmark::State& state)
{
    TheoraDecode(state, false);
}

// Long rows take two seconds a repetition: one slow iteration (a fresh heap region, a shader build) then
// cannot set the iteration count by itself.
BENCHMARK(PlayerIntoTexture)->MinWarmUpTime(0.2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TheoraWithProcessorConversion)
    ->MinWarmUpTime(0.2)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TheoraBareDecode)->MinWarmUpTime(0.2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
