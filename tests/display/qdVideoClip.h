// Test helper: a small Theora clip with Vorbis sound, encoded here: solid-colour frames of 64 x 64 at 10
// frames a second and a short tone.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One frame's solid colour, as the Y, U and V values written across its three planes.
struct ClipColour
{
    uint8_t y, u, v;
};

// With flush set, every queued packet is forced out, closing a partial page; without it only full
// pages are taken and the rest waits. Each page is appended as its header, then its body.
inline void AppendPages(std::vector<uint8_t>& out, ogg_stream_state* os, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page))
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

// Builds the whole Ogg file in memory: Theora uses stream serial 1 and Vorbis serial 2. Header
// pages of both streams come first, then all of the sound, then the pictures.
inline std::vector<uint8_t> EncodeClipSized(const std::vector<ClipColour>& frames, uint32_t width,
                                            uint32_t height, bool withSound = true)
{
    std::vector<uint8_t> out;
    th_info ti;
    th_info_init(&ti);
    // Frame and picture sizes are equal, and with 4:2:0 sampling each chroma plane below is
    // width/2 by height/2.
    ti.frame_width = ti.pic_width = width;
    ti.frame_height = ti.pic_height = height;
    ti.fps_numerator = 10;
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.pixel_fmt = TH_PF_420;
    ti.colorspace = TH_CS_UNSPECIFIED;
    // 63 is the top of Theora's 0 to 63 quality scale, which keeps the solid colours close to
    // their inputs.
    ti.quality = 63;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    ogg_stream_state vs, as;
    ogg_stream_init(&vs, 1);
    ogg_stream_init(&as, 2);
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet op;
    // The first page of each stream holds its first header alone.
    th_encode_flushheader(enc, &tc, &op);
    ogg_stream_packetin(&vs, &op);
    AppendPages(out, &vs, true);
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    if (withSound)
    {
        vorbis_info_init(&vi);
        // Mono sound at 22050 Hz with variable-bitrate quality 0.3. The three Vorbis headers are
        // made together, and the first is flushed alone onto its page.
        vorbis_encode_init_vbr(&vi, 1, 22050, 0.3f);
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_packet h[3];
        vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
        ogg_stream_packetin(&as, &h[0]);
        AppendPages(out, &as, true);
        ogg_stream_packetin(&as, &h[1]);
        ogg_stream_packetin(&as, &h[2]);
    }
    // The remaining Theora headers are queued and both streams flushed, so every header page comes
    // before any data page.
    while (th_encode_flushheader(enc, &tc, &op) > 0)
        ogg_stream_packetin(&vs, &op);
    AppendPages(out, &vs, true);
    if (withSound)
        AppendPages(out, &as, true);
    // The sound's pages go first, so a player finds them before the pictures that follow.
    if (withSound)
    {
        // Each frame gets a tenth of a second of sound: two frames give 4410 samples of a
        // quarter-amplitude sine.
        const int samples = static_cast<int>(22050 * frames.size() / 10);
        float** buffer = vorbis_analysis_buffer(&vd, samples);
        for (int i = 0; i < samples; ++i)
            buffer[0][i] = 0.25f * std::sin(static_cast<float>(i) * 0.06f);
        vorbis_analysis_wrote(&vd, samples);
        // Writing zero samples marks the end of the sound, so the loop below drains every block.
        vorbis_analysis_wrote(&vd, 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op))
                ogg_stream_packetin(&as, &op);
        }
        AppendPages(out, &as, true);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    std::vector<uint8_t> planes[3];
    for (size_t f = 0; f < frames.size(); ++f)
    {
        th_ycbcr_buffer buffer;
        const uint8_t values[3] = {frames[f].y, frames[f].u, frames[f].v};
        for (int i = 0; i < 3; ++i)
        {
            const uint32_t w = i ? width / 2 : width, h = i ? height / 2 : height;
            planes[i].assign(static_cast<size_t>(w) * h, values[i]);
            buffer[i].width = static_cast<int>(w);
            buffer[i].height = static_cast<int>(h);
            buffer[i].stride = static_cast<int>(w);
            buffer[i].data = planes[i].data();
        }
        th_encode_ycbcr_in(enc, buffer);
        // The last frame is flagged as the end of the video stream. While frames go in only full
        // pages are taken, and the final flush writes out the rest.
        while (th_encode_packetout(enc, f + 1 == frames.size(), &op) > 0)
            ogg_stream_packetin(&vs, &op);
        AppendPages(out, &vs, false);
    }
    AppendPages(out, &vs, true);
    ogg_stream_clear(&vs);
    ogg_stream_clear(&as);
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&ti);
    return out;
}

inline std::vector<uint8_t> EncodeClip(const std::vector<ClipColour>& frames, bool withSound = true)
{
    return EncodeClipSized(frames, 64, 64, withSound);
}
