// Bone poses from an outside pose source: base-pose combine, morph pairs, root motion.
#include "actor/qActorGraphPose.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "kernel/qmQuaternion.h"

#include <cmath>

// Gives null for a null model or node, when the image has no base-pose array, or when the node's
// index is not below the model's node count, which is read as a single byte.
const uint8_t* qActorBasePose(const ActorModel* model, const uint8_t* modelNode)
{
    if (!model || !modelNode)
        return nullptr;
    const ActorImage& image = model->image;
    const uint8_t* poses = image.Link(image.base, QA_MODEL_BASE_POSES);
    const uint32_t index = qaU32(modelNode, QA_NODE_INDEX);
    // Each record is QA_BASE_POSE_SIZE bytes, so with a node count of 5, index 3 gives poses + 3 *
    // QA_BASE_POSE_SIZE and index 5 gives null.
    return poses && index < qaU8(image.base, QA_MODEL_NODE_COUNT) ? poses + index * QA_BASE_POSE_SIZE : nullptr;
}

void qActorSetBoneLocalFromPose(NodeInstance* node, const Vec4& position, const Quaternion& orientation,
                                const Vec4* scale, const uint8_t* base)
{
    // Only x, y and z come from the pose; the node's existing w components are kept.
    node->position = {position.x, position.y, position.z, node->position.w};
    node->orientation = orientation;
    if (scale)
        node->scale = {scale->x, scale->y, scale->z, node->scale.w};
    if (base)
    {
        // The base record is read as position at bytes 0-8, orientation at 16-28 and scale at
        // 32-40; its position is added to the pose position.
        node->position.x += qaF32(base, 0);
        node->position.y += qaF32(base, 4);
        node->position.z += qaF32(base, 8);
        // The pose orientation is the left operand and the base the right; quaternion products do
        // not commute, so swapping them gives a different bone rotation.
        qmQuatMultiply(node->orientation, node->orientation,
                       Quaternion{qaF32(base, 16), qaF32(base, 20), qaF32(base, 24), qaF32(base, 28)});
        // Base scale is applied only when a pose scale was given; otherwise the node's scale is
        // left alone and is not marked dirty.
        if (scale)
        {
            node->scale.x = qaF32(base, 32) * node->scale.x;
            node->scale.y = qaF32(base, 36) * node->scale.y;
            node->scale.z = qaF32(base, 40) * node->scale.z;
        }
    }
    node->flags |= QA_NI_POS_DIRTY | QA_NI_ORIENT_DIRTY | (scale ? QA_NI_SCALE_DIRTY : 0u);
}

bool qActorSampleMorphPairs(const ActorImage& image, const uint8_t* anim, const uint8_t* modelNode, int32_t time,
                            float weights[6], uint8_t ids[6])
{
    const uint8_t* morph = modelNode ? image.Link(modelNode, QA_NODE_MORPH) : nullptr;
    // Keys were checked only for tracks that morph.
    if (!anim || !morph || !(qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED) || !image.Link(morph, QA_MORPH_KEYS))
        return false;
    // A morph with no keys is treated like no morph track: false, and weights and ids stay as they
    // were.
    const uint32_t n = qaU16(morph, QA_MORPH_KEY_COUNT);
    if (!n)
        return false;
    const uint8_t* keys = image.Link(morph, QA_MORPH_KEYS);
    const AnimRange range = qAnimRangeAt(morph, QA_MORPH_OFFSET, 3);
    const int smooth = (qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_SMOOTH) ? 1 : 0;
    // The repeated-frames flag of the animation picks the decoder; both take the same range, keys,
    // time and 0/1 smoothing.
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES)
        qAnimDecodeMorphWeightsRepeated(weights, ids, range, n, keys, time, smooth);
    else
        qAnimDecodeMorphWeights(weights, ids, range, n, keys, time, smooth);
    return true;
}

void qActorExtractRootMotion(ActorInstance* instance, const Vec4& translation, const Quaternion& orientation)
{
    if (!instance)
        return;
    Quaternion q = orientation;
    // A zero-length orientation falls back to identity; otherwise it is scaled to unit length, so
    // (0,0,0,2) becomes (0,0,0,1).
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > QM_SMALL)
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
    else
        q = {0, 0, 0, 1};
    // The motion is taken in the root's reference frame, then sized as the instance is.
    Vec4 v{translation.x, translation.y, translation.z, 1.0f};
    // The translation is turned back only when the instance has a motion node with a base pose;
    // otherwise it is used as given.
    if (const NodeInstance* motion = instance->motionNode)
        if (const uint8_t* base = qActorBasePose(instance->model, motion->modelNode))
            qmQuatInverseRotate(v, Quaternion{qaF32(base, 16), qaF32(base, 20), qaF32(base, 24), qaF32(base, 28)}, v);
    // Scaling is per axis, so translation (1,0,0) with instance scale (2,3,4) gives motion
    // (2,0,0,1).
    instance->motionPosition = {v.x * instance->scale.x, v.y * instance->scale.y, v.z * instance->scale.z, 1.0f};
    instance->motionOrientation = q;
}
