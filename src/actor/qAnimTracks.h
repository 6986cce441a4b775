// Compressed key tracks: decoders of 16-bit quantised keys and the sampling entry points over an actor image.
// Time is fixed point with 10 fraction bits (one key frame is 1024 units). Nothing is cached or allocated;
// any thread may sample.
#pragma once

#include "actor/qActorImage.h"
#include "kernel/qmTypes.h"

#include <cstdint>

// A channel's decode range: component c of a key is q x step[c] + offset[c] in single precision.
struct AnimRange
{
    float offset[4];
    float step[4];
};

// The range of 3 or 4 components whose offsets lie at record + field and steps 16 bytes later (the node's
// position, orientation and scale ranges, the morph-weight slots).
AnimRange qAnimRangeAt(const uint8_t* record, uint32_t field, uint32_t components);

// Decoders. frames: n uint16 frame numbers (stored, little-endian); components: n keys of 3 or 4 uint16.
// A time outside the track's first and last key is taken at the nearer end.
void qAnimDecodeVec3(float out[3], const AnimRange& range, uint32_t n, const uint8_t* frames,
                     const uint8_t* components, int32_t time, int smooth);
void qAnimDecodeVec3Repeated(float out[3], const AnimRange& range, uint32_t n, const uint8_t* frames,
                             const uint8_t* components, int32_t time);
void qAnimDecodeQuat(Quaternion& out, const AnimRange& range, uint32_t n, const uint8_t* frames,
                     const uint8_t* components, int32_t time, int smooth, const Quaternion& base);
void qAnimDecodeQuatRepeated(Quaternion& out, const AnimRange& range, uint32_t n, const uint8_t* frames,
                             const uint8_t* components, int32_t time, int smooth, const Quaternion& base);
// Interleaved 4-byte keys {frame, value}; the range's first component.
void qAnimDecodeScalar(float* out, const AnimRange& range, uint32_t n, const uint8_t* keys, int32_t time,
                       int smooth);
void qAnimDecodeScalarRepeated(float* out, const AnimRange& range, uint32_t n, const uint8_t* keys,
                               int32_t time, int smooth);
// 12-byte MorphWeightKey records; slots 0-2 of the range.
void qAnimDecodeMorphWeights(float weights[6], uint8_t ids[6], const AnimRange& range, uint32_t n,
                             const uint8_t* keys, int32_t time, int smooth);
void qAnimDecodeMorphWeightsRepeated(float weights[6], uint8_t ids[6], const AnimRange& range, uint32_t n,
                                     const uint8_t* keys, int32_t time, int smooth);

// Entry points over a checked image (anim = ActorAnim, node = ActorModelNode, both inside image).
// 1 when out was written; 0 when the track has no keys (out unchanged).
int qAnimSamplePosition(float out[3], const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                        int32_t time);
int qAnimSampleScale(float out[3], const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                     int32_t time);
int qAnimSampleOrientation(Quaternion& out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                           int32_t time);
// Writes one value per track with keys (room for 8); answers the number written.
int qAnimSampleFloatTracks(float* out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                           int32_t time);
int qAnimSampleFloatTrack(float* out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                          int32_t time, uint32_t track);
// The node's track set in an animation, or null.
inline const uint8_t* qAnimTrackSet(const ActorImage& image, const uint8_t* anim, const uint8_t* node)
{
    const uint32_t index = qaU32(node, QA_NODE_INDEX);
    const uint8_t* sets = image.Link(anim, QA_ANIM_SETS);
    return sets && index < qaU32(anim, QA_ANIM_SET_COUNT) ? image.LinkAt(sets, index) : nullptr;
}
