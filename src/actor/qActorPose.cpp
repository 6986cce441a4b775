// Pose sampling and blending: animations into node poses (slot playback, pose copies) and into the sample
// blocks of anim-tree nodes.
#include "actor/qActorPose.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "actor/qAnimTree.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"

#include <cstring>

namespace
{
// Answers the node's morph record only when the node has one, its flags carry QA_MORPHF_MORPHED
// and it links to a key block; a null model node or any failed check gives null, so callers can
// treat null as "no morph to sample".
const uint8_t* MorphTrack(const ActorImage& image, const uint8_t* modelNode)
{
    const uint8_t* morph = modelNode ? image.Link(modelNode, QA_NODE_MORPH) : nullptr;
    // Keys were checked only for tracks that morph.
    if (!morph || !(qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED) || !image.Link(morph, QA_MORPH_KEYS))
        return nullptr;
    return morph;
}

void SampleMorph(const ActorImage& image, const uint8_t* anim, const uint8_t* morph, NodeInstance* node,
                 int32_t time)
{
    // The key count, key block, range and smooth bit all come from the morph record; the
    // animation's QA_AF_REPEATED_FRAMES flag picks which of the two decoders reads the keys.
    const uint32_t n = qaU16(morph, QA_MORPH_KEY_COUNT);
    const uint8_t* keys = image.Link(morph, QA_MORPH_KEYS);
    const AnimRange range = qAnimRangeAt(morph, QA_MORPH_OFFSET, 3);
    const int smooth = (qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_SMOOTH) ? 1 : 0;
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES)
        qAnimDecodeMorphWeightsRepeated(node->morphWeights, node->morphTargets, range, n, keys, time, smooth);
    else
        qAnimDecodeMorphWeights(node->morphWeights, node->morphTargets, range, n, keys, time, smooth);
    // Marks the weights as changed so the later morph pass rebuilds the vertices.
    node->flags |= QA_NI_MORPH_DIRTY;
}

// Writes x, y and z and keeps out.w; when the sampler fails, out is left as it was and false is
// returned, so callers keep the previous value.
bool Vec3Into(Vec4& out, int (*sampler)(float*, const ActorImage&, const uint8_t*, const uint8_t*, int32_t),
              const ActorImage& image, const uint8_t* anim, const uint8_t* node, int32_t time)
{
    float v[3];
    if (!sampler(v, image, anim, node, time))
        return false;
    out = {v[0], v[1], v[2], out.w};
    return true;
}

// Answers the node's base-pose record, found by the node's model index; null when the model has no
// pose table or the index is not below the model's node count. Callers read position at +0..+8,
// orientation at +16..+28 and scale at +32..+40.
const uint8_t* BasePose(const ActorModel* model, const uint8_t* modelNode)
{
    const ActorImage& image = model->image;
    const uint8_t* poses = image.Link(image.base, QA_MODEL_BASE_POSES);
    const uint32_t index = qaU32(modelNode, QA_NODE_INDEX);
    return poses && index < qaU8(image.base, QA_MODEL_NODE_COUNT) ? poses + index * QA_BASE_POSE_SIZE
                                                                  : nullptr;
}

// Does the channel's flag byte hold bit 2 (a track that never changes the pose)?
inline bool Still(const uint8_t* m, uint32_t field)
{
    return (qaU8(m, field) & 0x4) != 0;
}

// Searches depth first: a node, then its whole child subtree, then the next sibling. The walk ends
// on a null link or on coming back round to the first node of the list, so it also ends on a
// closed sibling ring.
const uint8_t* FindByHash(const ActorImage& image, const uint8_t* first, uint32_t hash)
{
    const uint8_t* node = first;
    while (node)
    {
        if (qaU32(node, QA_NODE_NAME_HASH) == hash)
            return node;
        if (const uint8_t* child = image.Link(node, QA_NODE_CHILD))
            if (const uint8_t* found = FindByHash(image, child, hash))
                return found;
        node = image.Link(node, QA_NODE_NEXT);
        if (node == first)
            break;
    }
    return nullptr;
}

// Fills pose entries of a tree node: long (12 floats) or short (8) entries.
void SamplePose(ActorInstance* instance, AnimTreeNode* tree, int32_t time, bool longForm)
{
    const uint8_t* anim = tree->anim;
    float* block = tree->sample;
    if (!anim || !block)
        return;
    const ActorModel* model = instance->model;
    const ActorImage& image = model->image;
    // Entry layout: position in 0..2, orientation in 4..7 and, in long form only, scale in 8..10.
    const uint32_t stride = longForm ? 12 : 8;
    // Set only for a motion bone; in long form the motion node's position and orientation are then
    // left to qAnimTreeSampleMotionNode.
    const uint8_t* motionModel = (instance->flags & QA_IF_MOTION_BONE) && instance->motionNode
                                     ? instance->motionNode->modelNode
                                     : nullptr;
    // A dirty tree node samples every node, even still or LOD-skipped ones.
    const bool dirty = (tree->flags & QA_TF_DIRTY) != 0;
    // Effective mask weight of each visited node, indexed like the node array, so that children
    // can inherit it.
    uint8_t weights[256];
    for (uint32_t i = 0; i < instance->nodeCount;)
    {
        NodeInstance* node = &instance->nodes[i];
        const uint8_t* m = node->modelNode;
        const uint8_t* morph = !(instance->flags & QA_IF_MORPH_SAMPLED) ? MorphTrack(image, m) : nullptr;
        const bool still = m && (longForm ? Still(m, QA_NODE_POS_FLAGS) && Still(m, QA_NODE_ORIENT_FLAGS) &&
                                                Still(m, QA_NODE_SCALE_FLAGS)
                                          : Still(m, QA_NODE_POS_FLAGS) && Still(m, QA_NODE_ORIENT_FLAGS));
        // A skipped node skips its whole subtree. For example, a node at i = 3 with subtreeSize 5
        // moves i to 8. Because of this, a visited child's parent was always visited and already
        // wrote its weight.
        if (!m || (node->flags & QA_NI_NO_UPDATE) ||
            (!dirty &&
             (((node->flags & QA_NI_LOD) && (instance->flags & QA_IF_SKIP_LOD)) || (!morph && still))))
        {
            // A subtreeSize of 0 still advances by one, so the loop cannot stall.
            i += node->subtreeSize ? node->subtreeSize : 1;
            continue;
        }
        const uint8_t byte = tree->mask[i];
        const uint8_t parentWeight = node->parent ? weights[node->parent - instance->nodes] : 255;
        // A mask byte of 255 means "inherit". With a parent at 128, a child byte of 255 gives 128,
        // while a byte of 0 gives 0 and the node's pose is not sampled; the root inherits 255.
        const uint8_t weight = byte != 255 ? byte : parentWeight;
        weights[i] = weight;
        // Morph weights are sampled even at weight 0. An additive tree sets QA_IF_MORPH_SAMPLED,
        // and that stops every later SamplePose call from sampling morphs until the flag is
        // cleared.
        if (morph)
        {
            SampleMorph(image, anim, morph, node, time);
            if (tree->flags & QA_TF_ADDITIVE)
                instance->flags |= QA_IF_MORPH_SAMPLED;
        }
        if (weight)
        {
            float* e = block + size_t(i) * stride;
            const uint32_t keys = qaU32(m, QA_NODE_FLAGS);
            float v[3];
            if (!longForm || m != motionModel)
            {
                // Long form samples position whether or not the node has position keys; short form
                // samples it only when the node has them.
                if ((longForm || (keys & QA_NF_POS_KEYS)) && qAnimSamplePosition(v, image, anim, m, time))
                    e[0] = v[0], e[1] = v[1], e[2] = v[2];
                Quaternion q;
                if (qAnimSampleOrientation(q, image, anim, m, time))
                    e[4] = q.x, e[5] = q.y, e[6] = q.z, e[7] = q.w;
            }
            if (longForm && (keys & QA_NF_SCALE_KEYS) && qAnimSampleScale(v, image, anim, m, time))
                e[8] = v[0], e[9] = v[1], e[10] = v[2];
            // Float values go eight to a node, parallel to the pose entries.
            if (tree->floatSample && (!longForm || (keys & QA_NF_FLOAT_KEYS)))
                qAnimSampleFloatTracks(tree->floatSample + size_t(i) * 8, image, anim, m, time);
        }
        ++i;
    }
}
} // namespace

// Samples the animation that covers the given time straight into each node's pose. Each channel is
// written only when the node has keys for it and the sample succeeds, and the matching dirty flag
// is then set for the node-matrix pass. Nothing happens, not even the time update, when no
// animation covers the time.
void qActorSampleAnim(ActorInstance* instance, const ActorModel* model, int32_t time)
{
    const uint8_t* anim = qActorAnimAtTime(model, time);
    if (!anim)
        return;
    instance->currentTime = time;
    const ActorImage& image = model->image;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* node = &instance->nodes[i];
        const uint8_t* m = node->modelNode;
        // QA_IF_PREP_ALL overrides a node's QA_NI_NO_UPDATE.
        if (!m || ((node->flags & QA_NI_NO_UPDATE) && !(instance->flags & QA_IF_PREP_ALL)))
            continue;
        const uint32_t keys = qaU32(m, QA_NODE_FLAGS);
        const uint8_t* base = BasePose(model, m);
        // With a base pose, sampled position is offset by the base position, scale is multiplied
        // by the base scale per axis, and orientation becomes sampled × base.
        if ((keys & QA_NF_POS_KEYS) && Vec3Into(node->position, qAnimSamplePosition, image, anim, m, time))
        {
            if (base)
            {
                node->position.x += qaF32(base, 0);
                node->position.y += qaF32(base, 4);
                node->position.z += qaF32(base, 8);
            }
            node->flags |= QA_NI_POS_DIRTY;
        }
        if ((keys & QA_NF_SCALE_KEYS) && Vec3Into(node->scale, qAnimSampleScale, image, anim, m, time))
        {
            if (base)
            {
                node->scale.x *= qaF32(base, 32);
                node->scale.y *= qaF32(base, 36);
                node->scale.z *= qaF32(base, 40);
            }
            node->flags |= QA_NI_SCALE_DIRTY;
        }
        if ((keys & QA_NF_ORIENT_KEYS) && qAnimSampleOrientation(node->orientation, image, anim, m, time))
        {
            if (base)
                qmQuatMultiply(
                    node->orientation, node->orientation,
                    Quaternion{qaF32(base, 16), qaF32(base, 20), qaF32(base, 24), qaF32(base, 28)});
            node->flags |= QA_NI_ORIENT_DIRTY;
        }
        // Morphs are sampled only for nodes already flagged QA_NI_MORPH_KEYS.
        if (node->flags & QA_NI_MORPH_KEYS)
            if (const uint8_t* morph = MorphTrack(image, m))
                SampleMorph(image, anim, morph, node, time);
        if ((keys & QA_NF_FLOAT_KEYS) && node->floatValues)
            qAnimSampleFloatTracks(node->floatValues, image, anim, m, time);
    }
}

void qActorSampleAnimAt(ActorInstance* instance, const uint8_t* anim, float fraction)
{
    // The fraction is turned into a time within anim, but the sampling uses whichever animation of
    // the instance's own model covers that time.
    qActorSampleAnim(instance, instance->model, qAnimTimeAt(anim, fraction));
}

// Blends the animation at the given time over the current pose with a linear weight. For example,
// a saved x of 2, a sampled 6 and a weight of 0.25 give 2 + 0.25 × 4 = 3. The saved pose and the
// blend weight are stored for every updated node, including nodes without keys.
void qActorBlendAnimAtTime(ActorInstance* instance, const ActorModel* model, int32_t time, float weight)
{
    const uint8_t* anim = qActorAnimAtTime(model, time);
    if (!anim)
        return;
    instance->currentTime = time;
    const ActorImage& image = model->image;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* node = &instance->nodes[i];
        const uint8_t* m = node->modelNode;
        if (!m || (node->flags & QA_NI_NO_UPDATE))
            continue;
        node->blendWeight = weight;
        node->savedPosition = node->position;
        node->savedScale = node->scale;
        node->savedOrientation = node->orientation;
        const uint32_t keys = qaU32(m, QA_NODE_FLAGS);
        float v[3];
        if ((keys & QA_NF_POS_KEYS) && qAnimSamplePosition(v, image, anim, m, time))
        {
            const Vec4& s = node->savedPosition;
            node->position = {s.x + weight * (v[0] - s.x), s.y + weight * (v[1] - s.y),
                              s.z + weight * (v[2] - s.z), s.w};
            node->flags |= QA_NI_POS_DIRTY;
        }
        if ((keys & QA_NF_SCALE_KEYS) && qAnimSampleScale(v, image, anim, m, time))
        {
            const Vec4& s = node->savedScale;
            node->scale = {s.x + weight * (v[0] - s.x), s.y + weight * (v[1] - s.y),
                           s.z + weight * (v[2] - s.z), s.w};
            node->flags |= QA_NI_SCALE_DIRTY;
        }
        Quaternion q;
        if ((keys & QA_NF_ORIENT_KEYS) && qAnimSampleOrientation(q, image, anim, m, time))
        {
            qmQuatSlerpBisect(node->orientation, node->savedOrientation, q, weight);
            node->flags |= QA_NI_ORIENT_DIRTY;
        }
        if ((keys & QA_NF_FLOAT_KEYS) && node->floatValues)
        {
            float sampled[8];
            const int n = qAnimSampleFloatTracks(sampled, image, anim, m, time);
            // Only as many float values as the sampler reports are blended; the rest keep their
            // values.
            for (int k = 0; k < n; ++k)
                node->floatValues[k] += weight * (sampled[k] - node->floatValues[k]);
        }
    }
}

// Rebuilds the target's nodes from the source model by matching name hashes. Each node is reset to
// identity, then takes the first frame of the source's earliest animation where the source track
// has enough keys, and otherwise takes the target's own earliest animation.
void qActorCopyPoseByNodeName(const ActorModel* source, ActorInstance* target)
{
    int32_t sourceStart = 0, targetStart = 0;
    const uint8_t* sourceAnim = qActorFindEarliestAnim(source, &sourceStart);
    const uint8_t* targetAnim = qActorFindEarliestAnim(target->model, &targetStart);
    if (!sourceAnim || !targetAnim)
        return;
    const ActorImage& si = source->image;
    const ActorImage& ti = target->model->image;
    const uint8_t* sourceRoot = qActorRootNode(source);
    for (uint32_t i = 0; i < target->nodeCount; ++i)
    {
        NodeInstance* node = &target->nodes[i];
        const uint8_t* tm = node->modelNode;
        const uint8_t* sm = sourceRoot ? FindByHash(si, sourceRoot, node->nameHash) : nullptr;
        const uint32_t targetFlags = tm ? qaU32(tm, QA_NODE_FLAGS) : 0;
        if (sm)
        {
            node->flags &= ~(QA_NI_NO_UPDATE | QA_NI_NO_PREP);
            // The low four source bits line up with the key flags 0x1 to 0x8. 0x5C0 is POS_DIRTY |
            // ORIENT_DIRTY | SCALE_DIRTY | MORPH_DIRTY, so a matched node is fully rebuilt.
            // QA_NI_NO_UPDATE can return here only through targetFlags.
            node->flags |= (qaU32(sm, QA_NODE_FLAGS) & 0xF) | 0x5C0u | targetFlags;
            if (node->flags & QA_NI_NO_UPDATE)
                node->flags |= QA_NI_NO_PREP;
            const uint8_t* morph = tm ? ti.Link(tm, QA_NODE_MORPH) : nullptr;
            // The target model's morph record is preferred; the source's is used only when the
            // target has none.
            const uint8_t* track = morph ? morph : si.Link(sm, QA_NODE_MORPH);
            if (track && (qaU8(track, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED))
                node->flags |= QA_NI_MORPH_KEYS | QA_NI_MORPH_NORMALS;
        }
        else
        {
            node->flags |= QA_NI_NO_UPDATE;
            if (targetFlags & QA_NF_NO_UPDATE)
                node->flags |= QA_NI_NO_PREP;
            else
                node->flags &= ~QA_NI_NO_PREP;
        }
        const uint8_t* sourceSet = sm ? qAnimTrackSet(si, sourceAnim, sm) : nullptr;
        const uint8_t* targetSet = tm ? qAnimTrackSet(ti, targetAnim, tm) : nullptr;
        // A source track counts only with a key link and at least `least` keys: two for position
        // and orientation, one for scale.
        auto fromSource = [&](uint32_t count, uint32_t keys, uint32_t least)
        { return sourceSet && qaU32(sourceSet, keys) && qaU16(sourceSet, count) >= least; };
        auto fromTarget = [&](uint32_t keys) { return targetSet && qaU32(targetSet, keys); };

        // The resets make a channel with no usable track fall back to its rest value.
        node->position = {0, 0, 0, 1};
        if (fromSource(QA_SET_POS_COUNT, QA_SET_POS_KEYS, 2))
            Vec3Into(node->position, qAnimSamplePosition, si, sourceAnim, sm, sourceStart);
        else if (fromTarget(QA_SET_POS_KEYS))
            Vec3Into(node->position, qAnimSamplePosition, ti, targetAnim, tm, targetStart);
        node->scale = {1, 1, 1, 1};
        if (fromSource(QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS, 1))
            Vec3Into(node->scale, qAnimSampleScale, si, sourceAnim, sm, sourceStart);
        else if (fromTarget(QA_SET_SCALE_KEYS))
            Vec3Into(node->scale, qAnimSampleScale, ti, targetAnim, tm, targetStart);
        node->orientation = {0, 0, 0, 1};
        if (fromSource(QA_SET_ORIENT_COUNT, QA_SET_ORIENT_KEYS, 2))
            qAnimSampleOrientation(node->orientation, si, sourceAnim, sm, sourceStart);
        else if (fromTarget(QA_SET_ORIENT_KEYS))
            qAnimSampleOrientation(node->orientation, ti, targetAnim, tm, targetStart);
        if (sm && node->floatValues && qaI32(sm, QA_NODE_FLOAT_SET) >= 0)
            qAnimSampleFloatTracks(node->floatValues, si, sourceAnim, sm, sourceStart);
        // Unmatched nodes get 0xFFFFFFFF as their model index.
        node->nodeIndex = sm ? qaU32(sm, QA_NODE_INDEX) : 0xFFFFFFFFu;
    }
    const uint8_t* h = si.base;
    // The source header holds the box interleaved: min x at +0, max x at +4, min y at +8, and so
    // on up to max z at +20.
    target->boxMin = {qaF32(h, QA_MODEL_BOX), qaF32(h, QA_MODEL_BOX + 8), qaF32(h, QA_MODEL_BOX + 16), 1.0f};
    target->boxMax = {qaF32(h, QA_MODEL_BOX + 4), qaF32(h, QA_MODEL_BOX + 12), qaF32(h, QA_MODEL_BOX + 20),
                      1.0f};
}

void qAnimTreeSamplePose(ActorInstance* instance, AnimTreeNode* node, int32_t time)
{
    SamplePose(instance, node, time, true);
}

void qAnimTreeSamplePoseNoScale(ActorInstance* instance, AnimTreeNode* node, int32_t time)
{
    SamplePose(instance, node, time, false);
}

// Writes only the motion node's position and orientation entry in the sample block. The stride
// follows QA_IF_NO_SCALE, the same flag qAnimTreeSampleNode uses to pick the long or short layout.
void qAnimTreeSampleMotionNode(ActorInstance* instance, AnimTreeNode* node, int32_t time)
{
    NodeInstance* motion = instance->motionNode;
    if (!motion || !motion->modelNode || !node->anim || !node->sample)
        return;
    const uint32_t stride = (instance->flags & QA_IF_NO_SCALE) ? 8 : 12;
    float* e = node->sample + size_t(motion - instance->nodes) * stride;
    const ActorImage& image = instance->model->image;
    float v[3];
    if (qAnimSamplePosition(v, image, node->anim, motion->modelNode, time))
        e[0] = v[0], e[1] = v[1], e[2] = v[2];
    Quaternion q;
    if (qAnimSampleOrientation(q, image, node->anim, motion->modelNode, time))
        e[4] = q.x, e[5] = q.y, e[6] = q.z, e[7] = q.w;
}

// Stores the sampled position minus the given one as the motion position delta, and the
// fast-normalised product of the sampled and given orientations as the motion orientation.
void qAnimTreeSampleMotionOffset(const ActorModel* model, AnimTreeNode* node, int32_t time,
                                 const uint8_t* modelNode, const Vec4& position,
                                 const Quaternion& orientation)
{
    float v[3] = {position.x, position.y, position.z};
    qAnimSamplePosition(v, model->image, node->anim, modelNode, time);
    node->motionPosition = {v[0] - position.x, v[1] - position.y, v[2] - position.z, 1.0f};
    Quaternion q = orientation;
    qAnimSampleOrientation(q, model->image, node->anim, modelNode, time);
    Quaternion product;
    qmQuatMultiply(product, q, orientation);
    qmQuatNormaliseFast(node->motionOrientation, product);
}

// Fills every entry with identity first, so nodes without a track set, or an instance whose model
// has no animation, still hold a valid rest pose. Channels with keys then take the earliest
// animation's start frame.
void qAnimTreeSampleFirstFrame(ActorInstance* instance, AnimTreeNode* node)
{
    if (!node->sample)
        return;
    int32_t start = 0;
    const uint8_t* anim = qActorFindEarliestAnim(instance->model, &start);
    const ActorImage& image = instance->model->image;
    const bool longForm = !(instance->flags & QA_IF_NO_SCALE);
    const uint32_t stride = longForm ? 12 : 8;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        float* e = node->sample + size_t(i) * stride;
        // Position (0,0,0,1), orientation (0,0,0,1), scale (1,1,1,1); short entries copy only the
        // first eight values.
        const float defaults[12] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
        std::memcpy(e, defaults, stride * sizeof(float));
        const uint8_t* m = instance->nodes[i].modelNode;
        const uint8_t* set = anim && m ? qAnimTrackSet(image, anim, m) : nullptr;
        if (!set)
            continue;
        float v[3];
        if (qaU32(set, QA_SET_POS_KEYS) && qAnimSamplePosition(v, image, anim, m, start))
            e[0] = v[0], e[1] = v[1], e[2] = v[2];
        Quaternion q;
        if (qaU32(set, QA_SET_ORIENT_KEYS) && qAnimSampleOrientation(q, image, anim, m, start))
            e[4] = q.x, e[5] = q.y, e[6] = q.z, e[7] = q.w;
        if (longForm && qaU32(set, QA_SET_SCALE_KEYS) && qAnimSampleScale(v, image, anim, m, start))
            e[8] = v[0], e[9] = v[1], e[10] = v[2];
    }
}

// An off-screen instance with QA_IF_FAST_OFFSCREEN samples only its motion node. Otherwise
// QA_IF_NO_SCALE picks the eight-float layout over the twelve-float one.
void qAnimTreeSampleNode(ActorInstance* instance, AnimTreeNode* node, int32_t time)
{
    if (!instance->visible && (instance->flags & QA_IF_FAST_OFFSCREEN))
        qAnimTreeSampleMotionNode(instance, node, time);
    else if (instance->flags & QA_IF_NO_SCALE)
        qAnimTreeSamplePoseNoScale(instance, node, time);
    else
        qAnimTreeSamplePose(instance, node, time);
}
