// Pose buffers (compact and full layouts) and the blend operations the playback nodes use on them.
#pragma once

#include "animgraph/AnimBoneMask.h"
#include "kernel/qmTypes.h"

#include <cstdint>

struct CompactBonePose
{
    Vec4 position;
    Quaternion rotation;
};

struct FullBonePose
{
    Vec4 position;
    Quaternion rotation;
    Vec4 scale;
};

static_assert(sizeof(CompactBonePose) == 32 && sizeof(FullBonePose) == 48, "pose records are 8 and 12 floats");

// A pose buffer: bones of one layout.
struct PoseView
{
    void* bones = nullptr;
    uint32_t boneCount = 0;
    bool compact = false;
};

inline uint32_t BonePoseSize(bool compact)
{
    return compact ? sizeof(CompactBonePose) : sizeof(FullBonePose);
}

// One channel table entry of the actor: the owning bone, two words the sampler uses, the selector.
struct AnimChannelEntry
{
    uint32_t bone;
    uint32_t reserved[2];
    uint32_t selector;
};

// Shape weights: mode 1 with enabled uses the listed (1-based) entries, otherwise the first denseCount.
struct ShapeWeightDesc
{
    int32_t mode = 0;
    int32_t enabled = 0;
    const uint8_t* indices = nullptr; // denseCount entries, 0: none
    int32_t denseCount = 0;
};

struct ShapeWeights
{
    float* weights = nullptr;
    uint32_t count = 0; // size of the weights array; listed indices past it are ignored
    const ShapeWeightDesc* desc = nullptr;
};

struct RootMotion
{
    Vec4 translation{0, 0, 0, 1};
    Quaternion rotation{0, 0, 0, 1};
};

// The weight floor: a blend weight below it counts as 0.
constexpr float kAnimWeightFloor = 0.001f;

void CopyPose(PoseView dst, const PoseView& src);
void ResetPose(PoseView dst);
void LerpPose(PoseView dst, const PoseView& src, float t, const BoneMask* mask);
void AddPoseWeighted(PoseView dst, const PoseView& src, float w, const BoneMask* mask);

void LerpChannels(float* dst, const float* src, uint32_t count, const AnimChannelEntry* table, float t,
                  const BoneMask* mask);
void AddChannelsWeighted(float* dst, const float* src, uint32_t count, const AnimChannelEntry* table, float w,
                         const BoneMask* mask);

void LerpShapeWeights(ShapeWeights& dst, const ShapeWeights& src, float t);
void AddShapeWeighted(ShapeWeights& dst, const ShapeWeights& src, float w);
void CopyShapeWeights(ShapeWeights& dst, const ShapeWeights& src);
void ClearShapeWeights(ShapeWeights& dst);

void LerpRootMotion(RootMotion& dst, const RootMotion& src, float t);
void CopyRootMotion(RootMotion& dst, const RootMotion& src);
void ResetRootMotion(RootMotion& dst);

// Six shape slots of one bone.
struct ShapeSlot
{
    uint8_t index; // 1-based, 0: empty
    float weight;
};
// Keeps the six largest positive candidates (mode 2: every weight; otherwise the index list).
void PickTopShapeWeights(ShapeSlot slots[6], const ShapeWeights& weights);
