// Actor-facing pose operations over the actor instance's nodes and its model's animations.
#include "animgraph/AnimActorPose.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorGraphPose.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstring>

namespace
{
// Clamps the node count to 255, the most bones a pose holds; a null actor or node array gives 0,
// so loops bounded by it do nothing. With 300 nodes it returns 255.
uint32_t BoneCount(const ActorInstance* actor)
{
    return actor && actor->nodes ? (actor->nodeCount < 255 ? actor->nodeCount : 255) : 0;
}

// A shape track of one key holds only at that key's time; elsewhere the weights are left as they are.
bool ShapeTrackAt(const ActorImage& image, const uint8_t* modelNode, int32_t time)
{
    // A node with no morph link, or whose morph track has other than exactly one key, counts as
    // sampled at every time.
    const uint8_t* morph = image.Link(modelNode, QA_NODE_MORPH);
    if (!morph || qaU16(morph, QA_MORPH_KEY_COUNT) != 1)
        return true;
    const uint8_t* keys = image.Link(morph, QA_MORPH_KEYS);
    // The single key's time is scaled by 1024 against the clip time, so a key of 3 matches only
    // time 3072; a missing key table returns false and no weights are sampled.
    return keys && static_cast<int32_t>(qkLoadU16(keys)) * 1024 == time;
}

// Samples bones [start, stop) of the clip, indexing the pose by actor node index so the pose and
// node arrays share one order; each position keeps its w component.
template <typename Bone> void SampleBones(ActorInstance* actor, Bone* bones, uint32_t start, uint32_t stop,
                                          const uint8_t* clip, int32_t time, ShapeWeights* shapes)
{
    const ActorImage& image = actor->model->image;
    // Shape weights are sampled only when a weight buffer exists and the actor lacks
    // ANIM_ACTOR_NO_SHAPE_TRACKS.
    const bool sampleShapes = shapes && shapes->weights && !(actor->flags & ANIM_ACTOR_NO_SHAPE_TRACKS);
    for (uint32_t i = start; i < stop; ++i)
    {
        NodeInstance& node = actor->nodes[i];
        const uint8_t* m = node.modelNode;
        // Nodes with no model node or no track set in this clip are skipped, so their pose entries
        // keep what they held before.
        if (!m || !qAnimTrackSet(image, clip, m))
            continue; // not animated by this clip
        float v[3];
        if (qAnimSamplePosition(v, image, clip, m, time))
            bones[i].position = {v[0], v[1], v[2], bones[i].position.w};
        // A tracked bone without rotation or scale keys holds the identity, never a stale or zeroed buffer.
        if (!qAnimSampleOrientation(bones[i].rotation, image, clip, m, time))
            bones[i].rotation = qmIdentityQuat;
        // The layout is chosen by the bone type's size, so only the full layout writes a scale;
        // without scale keys the scale becomes 1 with w kept.
        if constexpr (sizeof(Bone) == sizeof(FullBonePose))
        {
            if ((qaU32(m, QA_NODE_FLAGS) & QA_NF_SCALE_KEYS) && qAnimSampleScale(v, image, clip, m, time))
                bones[i].scale = {v[0], v[1], v[2], bones[i].scale.w};
            else
                bones[i].scale = {1, 1, 1, bones[i].scale.w};
        }
        // Each node has six shape slots. An id of 0 marks an empty slot and ids count from 1, so
        // id 4 writes weights[3]; ids above shapes->count are dropped.
        float weights[6];
        uint8_t ids[6];
        if (sampleShapes && ShapeTrackAt(image, m, time) &&
            qActorSampleMorphPairs(image, clip, m, time, weights, ids))
        {
            for (int k = 0; k < 6; ++k)
                if (ids[k] && ids[k] <= shapes->count)
                    shapes->weights[ids[k] - 1] = weights[k];
            // The flag is set on the actor's node, not on the pose, and nothing here clears it.
            node.flags |= ANIM_BONE_SHAPES_SAMPLED;
        }
    }
}

// Writes each pose bone into its actor node's local transform against the model's base pose,
// walking nodes in depth-first order.
template <typename Bone> void ApplyBones(ActorInstance* actor, Bone* bones, uint32_t count,
                                         const ShapeWeights& shapes)
{
    for (uint32_t i = 0; i < count;)
    {
        NodeInstance& node = actor->nodes[i];
        // A node marked as an undriven run skips subtreeSize nodes starting at itself, or only
        // itself when the size is 0. This relies on depth-first order keeping a subtree
        // contiguous.
        if (node.flags & ANIM_BONE_UNDRIVEN_RUN)
        {
            i += node.subtreeSize ? node.subtreeSize : 1;
            continue;
        }
        const uint8_t* base = qActorBasePose(actor->model, node.modelNode);
        if constexpr (sizeof(Bone) == sizeof(FullBonePose))
        {
            if (node.flags & ANIM_BONE_SCALE_RESET)
                bones[i].scale = {0, 0, 0, 1};
            qActorSetBoneLocalFromPose(&node, bones[i].position, bones[i].rotation, &bones[i].scale, base);
        }
        else
            qActorSetBoneLocalFromPose(&node, bones[i].position, bones[i].rotation, nullptr, base);
        // Only nodes with morph keys take shape weights. Every such node gets the same six top
        // slots picked from the shared weights and is then marked dirty.
        if (shapes.weights && (node.flags & QA_NI_MORPH_KEYS))
        {
            ShapeSlot slots[6];
            PickTopShapeWeights(slots, shapes);
            for (int k = 0; k < 6; ++k)
            {
                node.morphTargets[k] = slots[k].index;
                node.morphWeights[k] = slots[k].weight;
            }
            node.flags |= QA_NI_MORPH_DIRTY;
        }
        ++i;
    }
}
} // namespace

// A null actor yields 0 bones and the full layout; otherwise compact follows
// ANIM_ACTOR_COMPACT_POSES.
void AnimPoseFormatFromActor(const ActorInstance* actor, AnimPoseFormat& format)
{
    format.boneCount = BoneCount(actor);
    format.compact = actor && (actor->flags & ANIM_ACTOR_COMPACT_POSES);
}

void SampleClip(ActorInstance* actor, const AnimPoseFormat& format, PoseView dst, float* channels,
                ShapeWeights* shapes, const uint8_t* clip, int32_t time, const BoneMask* mask)
{
    if (!actor || !actor->model || !clip || !dst.bones)
        return;
    // Bones are bounded by the smaller of the pose's and the actor's counts, so a pose sized for
    // fewer bones is never written past its end.
    const uint32_t count = dst.boneCount < BoneCount(actor) ? dst.boneCount : BoneCount(actor);
    // Each run of set mask bits becomes one SampleBones call; a null mask makes the whole range
    // one run.
    ForEachMaskRun(mask, count, [&](uint32_t start, uint32_t stop) {
        if (dst.compact)
            SampleBones(actor, static_cast<CompactBonePose*>(dst.bones), start, stop, clip, time, shapes);
        else
            SampleBones(actor, static_cast<FullBonePose*>(dst.bones), start, stop, clip, time, shapes);
    });
    // Channels are sampled only when both a destination array and a channel table exist; each
    // entry names a bone and a selector for one float.
    if (!channels || !format.channels)
        return;
    const ActorImage& image = actor->model->image;
    for (uint32_t c = 0; c < format.channelCount; ++c)
    {
        const AnimChannelEntry& entry = format.channels[c];
        // A channel whose bone lies past count or outside the mask keeps its old value.
        if (entry.bone >= count || (mask && !BoneMaskTest(*mask, entry.bone)))
            continue;
        if (const uint8_t* m = actor->nodes[entry.bone].modelNode)
            qAnimSampleFloatTrack(&channels[c], image, clip, m, time, entry.selector);
    }
}

void ResetToReference(CFPlaybackGraphNode& node, const AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    // Bones the reference does not animate start from the reset values, not a stale buffer.
    ResetPose(node.Pose(format));
    if (context.actor && context.actor->model)
    {
        int32_t start = 0;
        // The lookup also sets start to that animation's first time, which is then the sample
        // time; with no animation the pose keeps the reset values.
        if (const uint8_t* anim = qActorFindEarliestAnim(context.actor->model, &start))
            SampleClip(context.actor, format, node.Pose(format), nullptr, nullptr, anim, start,
                       format.useBoneMasks ? &node.boneMask : nullptr);
    }
    // Channels, shapes and root motion are cleared whether or not an actor was given.
    if (node.Channels() && format.channelCount)
        std::memset(node.Channels(), 0, format.channelCount * sizeof(float));
    ShapeWeights shapes = node.Shapes(format);
    ClearShapeWeights(shapes);
    ResetRootMotion(node.rootMotion);
}

void ApplyPoseToActor(ActorInstance* actor, CFPlaybackGraphNode& node, const AnimRunContext& context,
                      bool extractRoot)
{
    const AnimPoseFormat& format = context.format;
    // Nothing is written unless the node's pose is marked valid and its first buffer exists.
    if (!actor || !actor->model || !(node.flags & PGN_POSE_VALID) || !node.buffers[0])
        return;
    PoseView pose = node.Pose(format);
    const uint32_t count = pose.boneCount < BoneCount(actor) ? pose.boneCount : BoneCount(actor);
    // With bone masks, bones the node's mask leaves clear are first filled from the earliest
    // animation at its first time, without shapes, so no unsampled buffer contents reach the
    // actor.
    if (format.useBoneMasks)
    {
        int32_t start = 0;
        if (const uint8_t* anim = qActorFindEarliestAnim(actor->model, &start))
            ForEachClearRun(node.boneMask, count, [&](uint32_t a, uint32_t b) {
                if (pose.compact)
                    SampleBones(actor, static_cast<CompactBonePose*>(pose.bones), a, b, anim, start, nullptr);
                else
                    SampleBones(actor, static_cast<FullBonePose*>(pose.bones), a, b, anim, start, nullptr);
            });
    }
    const ShapeWeights shapes = node.Shapes(format);
    if (pose.compact)
        ApplyBones(actor, static_cast<CompactBonePose*>(pose.bones), count, shapes);
    else
        ApplyBones(actor, static_cast<FullBonePose*>(pose.bones), count, shapes);
    // Without extraction the actor's motion position and orientation return to (0,0,0,1).
    if (extractRoot)
        qActorExtractRootMotion(actor, node.rootMotion.translation, node.rootMotion.rotation);
    else
    {
        actor->motionPosition = {0, 0, 0, 1};
        actor->motionOrientation = {0, 0, 0, 1};
    }
}

void SetActorFrameStep(ActorInstance* actor, float step)
{
    if (actor)
        actor->lastStep = step;
}

// Writes straight into the actor's nodes with no pose buffer. Missing position keys give the
// origin, and scale is passed only when it was sampled.
void PoseActorFromReference(ActorInstance* actor)
{
    if (!actor || !actor->model)
        return;
    int32_t start = 0;
    const uint8_t* anim = qActorFindEarliestAnim(actor->model, &start);
    if (!anim)
        return;
    const ActorImage& image = actor->model->image;
    for (uint32_t i = 0; i < BoneCount(actor); ++i)
    {
        NodeInstance& node = actor->nodes[i];
        const uint8_t* m = node.modelNode;
        if (!m || !qAnimTrackSet(image, anim, m))
            continue;
        Vec4 position{0, 0, 0, 1};
        float v[3];
        if (qAnimSamplePosition(v, image, anim, m, start))
            position = {v[0], v[1], v[2], 1};
        Quaternion rotation{0, 0, 0, 1};
        // The result is not checked; the identity set above remains if the call leaves rotation
        // unwritten.
        qAnimSampleOrientation(rotation, image, anim, m, start);
        Vec4 scale{1, 1, 1, 1};
        const bool scaled = (qaU32(m, QA_NODE_FLAGS) & QA_NF_SCALE_KEYS) && qAnimSampleScale(v, image, anim, m, start);
        if (scaled)
            scale = {v[0], v[1], v[2], 1};
        qActorSetBoneLocalFromPose(&node, position, rotation, scaled ? &scale : nullptr,
                                   qActorBasePose(actor->model, m));
    }
}
