// A 1280 x 720 Theora clip played into a texture through the player (decode, plane uploads, conversion by
// built-in pair 35, one pixel read back per frame) against libtheora decoding the same frames and converting
// them on the processor with the integer BT.601 rule.
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdScreenImage.h"
#include "display/qdTransform.h"
#include "display/qdVideo.h"
#include "platform/gfx/plGfxDevice.h"

#include "display/qdVideoClip.h"

#include <benchmark/benchmark.h>
#include <theora/theoradec.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kFrames = 30;
double g_now = 0.0;

double Clock()
{
    return g_now;
}

const std::vector<uint8_t>& Clip()
{
    static std::vector<uint8_t> clip;
    if (clip.empty())
    {
        std::vector<ClipColour> frames;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back({static_cast<uint8_t>(40 + 5 * i), static_cast<uint8_t>(90 + 3 * i),
                              static_cast<uint8_t>(200 - 3 * i)});
        clip = EncodeClipSized(frames, 1280, 720);
    }
    return clip;
}

bool Open()
{
    static bool open = false;
    if (!open)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdInitDisplay();
        if (!qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
            return false;
        qdSetVideoClock(Clock);
        open = true;
    }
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
        g_now = 0.0;
        VideoStream* s = qdVideoOpenStream(nullptr, reinterpret_cast<const char*>(clip.data()),
                                           QD_VIDEO_MEMORY | QD_VIDEO_THEORA, nullptr, 0, 255, 0,
                                           static_cast<uint32_t>(clip.size()), nullptr);
        qdVideoUpdateStreams(); // headers and textures
        qdBeginScene();
        qdDisplay.inScene = 1;
        uint32_t shown = 0;
        while (s && s->state != QD_VIDEO_FREE && shown < kFrames)
        {
            qdVideoUpdateStreams();
            if (s->state == QD_VIDEO_FREE)
                break;
            shown = s->frames;
            if (TextureHandle* t = qdVideoGetStreamTexture(s))
                qdDrawScreenImage(t, 1, 1, 0.5f, QD_SCREEN_QUAD, 127, 127, 127, 127, nullptr);
            uint32_t pixel = 0;
            qdGetDevice()->ReadBackBuffer(128, 128, 1, 1, &pixel);
            benchmark::DoNotOptimize(pixel);
            g_now += 0.1;
        }
        qdEndScene();
        if (s && s->state != QD_VIDEO_FREE)
            qdVideoCloseStream(s);
        if (shown < kFrames)
        {
            state.SkipWithError("the clip did not play through");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void TheoraWithProcessorConversion(benchmark::State& state)
{
    const std::vector<uint8_t>& clip = Clip();
    std::vector<uint32_t> rgb(1280 * 720);
    for (auto _ : state)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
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
                if (headers < 3)
                {
                    if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                        ++headers;
                    if (headers == 3)
                        dec = th_decode_alloc(&info, setup);
                    continue;
                }
                ogg_int64_t granule;
                if (!dec || th_decode_packetin(dec, &packet, &granule) != 0)
                    continue;
                th_ycbcr_buffer y;
                th_decode_ycbcr_out(dec, y);
                for (int row = 0; row < y[0].height; ++row)
                    for (int x = 0; x < y[0].width; ++x)
                    {
                        uint8_t r, g, b;
                        qdVideoConvertBt601(y[0].data[row * y[0].stride + x],
                                            y[1].data[(row >> 1) * y[1].stride + (x >> 1)],
                                            y[2].data[(row >> 1) * y[2].stride + (x >> 1)], &r, &g, &b);
                        rgb[static_cast<size_t>(row) * 1280 + x] = 0xFF000000u | r << 16 | g << 8 | b;
                    }
                benchmark::DoNotOptimize(rgb[640]);
                ++decoded;
            }
        }
        if (dec)
            th_decode_free(dec);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        if (have)
            ogg_stream_clear(&video);
        ogg_sync_clear(&sync);
        if (decoded != kFrames)
        {
            state.SkipWithError("the clip did not decode through");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(PlayerIntoTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TheoraWithProcessorConversion)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
