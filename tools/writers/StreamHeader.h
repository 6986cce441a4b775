// Audio stream headers (ASTR) as the stream fix-up reads them: timing and rate words, block and
// sub-stream layout, markers, then the data offset. A marker is its time (float, ms), then the name hash
// of its name: 8 bytes, or 64 with QS_STREAM_LONG_MARKERS (the rest zero). Header-only; needs the audio
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/qsAudioStream.h"

inline void StreamPut32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void StreamPut16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void StreamPutF32(std::vector<uint8_t>& b, size_t at, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    StreamPut32(b, at, bits);
}

struct StreamSetup
{
    uint32_t channels = 2;
    uint16_t blocks = 3;
    std::vector<std::pair<uint8_t, uint8_t>> subs{{2, 0}}; // (channels, first channel)
    uint32_t rate = 22050;
    float duration = 1000.0f;
    uint32_t sampleCount = 22050;
    uint32_t endSample = 22050;
    uint32_t flags = 0;
    std::vector<float> markers;       // times in ms, rising
    std::vector<uint32_t> markerKeys; // the name hash of each marker's name; 0 for a marker past its end
};

inline std::vector<uint8_t> StreamHeader(const StreamSetup& s, uint32_t dataOffset)
{
    size_t markersAt = 140;
    const size_t markerSize = (s.flags & QS_STREAM_LONG_MARKERS) ? 64 : 8;
    size_t offsetAt = (markersAt + s.markers.size() * markerSize + 7) & ~size_t(7);
    std::vector<uint8_t> b(offsetAt + 8, 0);
    StreamPutF32(b, 56, s.duration);
    StreamPut32(b, 64, s.sampleCount);
    StreamPut32(b, 68, s.endSample);
    StreamPut32(b, 72, s.rate);
    StreamPut32(b, 76, s.flags | QS_STREAM_CALLER_BUFFER);
    StreamPut16(b, 90, uint16_t(s.markers.size()));
    StreamPut16(b, 92, s.blocks);
    b[94] = uint8_t(s.subs.size());
    b[95] = 16;
    for (size_t i = 0; i < s.subs.size(); ++i)
    {
        b[112 + i] = s.subs[i].first;
        b[120 + i] = s.subs[i].second;
    }
    StreamPut32(b, 128, s.channels);
    for (size_t m = 0; m < s.markers.size(); ++m)
    {
        StreamPutF32(b, markersAt + markerSize * m, s.markers[m]);
        StreamPut32(b, markersAt + markerSize * m + 4, m < s.markerKeys.size() ? s.markerKeys[m] : 0);
    }
    StreamPut32(b, offsetAt, dataOffset);
    return b;
}
