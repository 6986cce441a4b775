// The 4-bit ADPCM encoder of audio streams: 16-byte frames of 28 samples, each frame's filter and
// shift chosen by trying every pair against the decoder's own reconstruction, so the error never
// builds up across frames.
#pragma once

#include <cstdint>
#include <vector>

// Encodes mono 16-bit samples into whole frames (the last one padded with silence). history holds the
// decoder's two previous outputs and is carried on, so a stream may be encoded in pieces.
std::vector<uint8_t> EncodeAdpcm(const int16_t* samples, uint32_t count, float history[2]);
