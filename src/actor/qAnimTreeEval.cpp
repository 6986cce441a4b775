// Anim-tree evaluation: the advance pass (weights, phases, loops, ends, cross-fades, action events), the
// sample pass over the leaves, and the blend pass that mixes children up into the root and the node poses.
#include "actor/qActorAnimate.h"
#include "actor/qActorEvents.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorPose.h"
#include "actor/qAnimTracks.h"
#include "actor/qAnimTree.h"
#include "actor/qAnimTreeLocal.h"
#include "actor/qRandom.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"

#include <cmath>
#include <cstring>

namespace
{
// Upper bound on evaluation passes per call. qAnimTreeAdvance and qAnimTreeBlend repeat their pass
// with zero frames while a callback sets instance->reevaluate, so the cap comes to 64 passes in
// all, the first included. Only qAnimTreeAdvance logs when it is reached.
constexpr uint32_t kMaxRepeats = 64; // callbacks that keep asking for passes

// Floats per actor node in a sample block. The first 8 are position (w at slot 3) and orientation
// quaternion (slots 4..7). Long blocks add scale at slots 8..10, which is the layout every blend
// helper below relies on.
inline uint32_t Stride(const ActorInstance* instance)
{
    return (instance->flags & QA_IF_NO_SCALE) ? 8 : 12;
}

// Gives the motion node only when motion-bone tracking is on and the node maps to a model node.
// Null turns off all motion bookkeeping in qAnimTreePlayLeaf and qAnimTreeEvalBlend.
NodeInstance* Motion(const ActorInstance* instance)
{
    NodeInstance* m = instance->motionNode;
    return (instance->flags & QA_IF_MOTION_BONE) && m && m->modelNode ? m : nullptr;
}

// Clamps phase to [0, 1] and maps it linearly onto the animation's start..end time, truncating.
// Example: start 100, end 200, phase 0.25 gives 125; phase 1.3 gives 200.
int32_t TimeOf(const uint8_t* anim, float phase)
{
    const float p = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    const int32_t start = qaI32(anim, QA_ANIM_START), end = qaI32(anim, QA_ANIM_END);
    return start + int32_t(float(end - start) * p);
}

// Events fire only for animations flagged as having them, and only while the parent's weight is
// above 0.01. A leaf with no parent counts as weight 1. The last argument is 1 when the leaf is
// dirty.
void FireLeafEvents(ActorInstance* instance, AnimTreeNode* leaf, int32_t from, int32_t to)
{
    if (!(qaU16(leaf->anim, QA_ANIM_FLAGS) & QA_AF_EVENTS))
        return;
    const float parentWeight = leaf->parent ? leaf->parent->weight : 1.0f;
    if (parentWeight > 0.01f)
        qAnimTreeFireEvents(instance, instance->model, leaf->anim, leaf, from, to,
                            (leaf->flags & QA_TF_DIRTY) ? 1 : 0);
}

// The motion node's pose in an animation at a time.
void MotionPose(const ActorInstance* instance, const uint8_t* anim, const NodeInstance* m, int32_t time,
                Vec4& p, Quaternion& q)
{
    // Position is only overwritten when the sampler reports one, so p keeps whatever the caller
    // passed in otherwise. The orientation result is taken as it comes.
    float v[3];
    if (qAnimSamplePosition(v, instance->model->image, anim, m->modelNode, time))
        p = {v[0], v[1], v[2], 1.0f};
    qAnimSampleOrientation(q, instance->model->image, anim, m->modelNode, time);
}

// Where a leaf's motion has got to this frame: completed loops plus the way since the last start.
struct MotionTrack
{
    // Pose of the motion node at the start of the current loop segment; re-sampled after every
    // wrap.
    Vec4 startPosition{0, 0, 0, 1};
    Quaternion startOrientation{0, 0, 0, 1};
    // Displacement and rotation summed over the loops completed this frame, identity when none.
    Vec4 done{0, 0, 0, 1};
    Quaternion doneTurn{0, 0, 0, 1};
};

void CompleteLoop(const ActorInstance* instance, AnimTreeNode* leaf, const NodeInstance* m, MotionTrack& t)
{
    // Adds one finished loop: samples the pose at the animation's end, adds end minus start to
    // done and prepends the loop's turn (end * conj(start)) to doneTurn. Example: x goes 0 to 2
    // per loop, and two wraps in one frame give done.x = 4.
    Vec4 p = t.startPosition;
    Quaternion q = t.startOrientation;
    MotionPose(instance, leaf->anim, m, qaI32(leaf->anim, QA_ANIM_END), p, q);
    t.done.x += p.x - t.startPosition.x;
    t.done.y += p.y - t.startPosition.y;
    t.done.z += p.z - t.startPosition.z;
    Quaternion back, turn;
    qmQuatConjugate(back, t.startOrientation);
    qmQuatMultiply(turn, q, back);
    qmQuatMultiply(t.doneTurn, turn, t.doneTurn);
}

void StoreMotion(const ActorInstance* instance, AnimTreeNode* leaf, const NodeInstance* m,
                 const MotionTrack& t, int32_t time)
{
    // The offset since the current segment began is taken relative to the start pose, passing its
    // inverse orientation. The completed loops are then added on top, and the orientation is
    // renormalised after composing.
    Quaternion back;
    qmQuatConjugate(back, t.startOrientation);
    qAnimTreeSampleMotionOffset(instance->model, leaf, time, m->modelNode, t.startPosition, back);
    leaf->motionPosition.x += t.done.x;
    leaf->motionPosition.y += t.done.y;
    leaf->motionPosition.z += t.done.z;
    Quaternion q;
    qmQuatMultiply(q, leaf->motionOrientation, t.doneTurn);
    qmQuatNormaliseFast(leaf->motionOrientation, q);
}

// Moves a detached node into the ring right after another.
void LinkAfter(AnimTreeNode* node, AnimTreeNode* at)
{
    // The node must already be a one-node ring, or its old neighbours keep pointing at it. The
    // parent's firstChild is left as it is.
    node->parent = at->parent;
    node->previous = at;
    node->next = at->next;
    at->next->previous = node;
    at->next = node;
}

void Detach(AnimTreeNode* node)
{
    // When the node heads its parent's child list, the list moves on to the next sibling, or
    // becomes empty if the node was the only child. The node ends as a parentless one-node ring,
    // ready for LinkAfter.
    if (AnimTreeNode* parent = node->parent)
        if (parent->firstChild == node)
            parent->firstChild = node->next != node ? node->next : nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = node->next = node;
    node->parent = nullptr;
}

// The leaf's last loop is over: hold, end, fade out, hand over to its queued node or cross-fade into it.
// Answers true when the leaf stops here for this frame.
bool EndOfAnimation(ActorInstance* instance, float frames, AnimTreeNode* leaf, int pass, float phaseBefore,
                    bool* gone)
{
    // A queued index counts only inside the instance's slot range. QA_TE_ENDED is reported on a
    // hand-over, or on the second arrival at the end (ENDED already set).
    const bool queued = leaf->queued >= 0 && uint32_t(leaf->queued) < instance->slotCount;
    if ((leaf->flags & QA_TF_ENDED) || queued)
        qAnimTreeNotify(instance, leaf, QA_TE_ENDED);
    if (!queued)
    {
        // First overrun of the last loop with nothing queued: sample the final frame, mark ENDED
        // and pin the phase at 1. The next overrun comes back here with ENDED set and carries out
        // the hold, end or fade below.
        if (!(leaf->flags & QA_TF_ENDED) && phaseBefore < 1.0f)
        {
            const int32_t end = qaI32(leaf->anim, QA_ANIM_END);
            if (leaf->sample)
                qAnimTreeSampleNode(instance, leaf, end);
            leaf->flags |= QA_TF_ENDED;
            leaf->phase = 1.0f;
            return true;
        }
        leaf->flags &= ~QA_TF_ENDED;
        // Held leaves stay at their last frame; the false answer makes qAnimTreePlayLeaf pin the
        // phase and keep sampling.
        if (leaf->flags & QA_TF_HOLD)
            return false;
        // With no fade time, or already silent, the leaf is ended at once and the caller must not
        // touch it again.
        if (leaf->fadeOut == 0.0f || leaf->weight == 0.0f)
        {
            qAnimTreeEndNode(instance, leaf);
            *gone = true;
            return true;
        }
        // The leaf becomes a fading blend node whose weight falls to zero in fadeOut seconds at 60
        // frames a second. Example: weight 0.8 and fadeOut 0.5 give a rate of -0.8 / 30, about
        // -0.027 per frame, so 30 frames.
        leaf->kind = QA_TN_BLEND;
        leaf->anim = nullptr;
        qAnimTreeNotify(instance, leaf, QA_TE_FADE_OUT);
        leaf->flags |= QA_TF_FADING;
        leaf->target = 0.0f;
        leaf->rate = -leaf->weight / (leaf->fadeOut * 60.0f);
        return true;
    }
    AnimTreeNode* next = &instance->treePool[leaf->queued];
    // Phase beyond the end, in the leaf's phase units; the queued node is evaluated for this much
    // extra time.
    const float over = leaf->phase - 1.0f;
    // A queued node with no weight rate is cut in directly. The overrun becomes over / next->step
    // frames: phase 1.1 and next step 0.02 give 5 frames. A zero step uses over itself.
    if (next->rate == 0.0f)
    {
        qAnimTreeReplaceNode(instance, leaf, next);
        *gone = true;
        qAnimTreeEvalNode(instance, next->step != 0.0f ? over / next->step : over, next, pass);
        return true;
    }
    // Cross-fade: a fading blend node takes the leaf's place and holds the leaf and its queued node.
    AnimTreeNode* fade = qAnimTreeAllocNode(instance);
    // Pool full: cut over without a cross-fade, and the queued node waits for the next frame's
    // evaluation.
    if (!fade)
    {
        qAnimTreeReplaceNode(instance, leaf, next); // no room for the cross-fade: cut over
        *gone = true;
        return true;
    }
    // The new fade node takes the leaf's place among its siblings, and under its parent when the
    // leaf came first. The leaf becomes the fade node's only child and the queued node is linked
    // after it.
    qAnimTreeSetBlend(instance, fade, 0, QA_TF_FADING);
    if (next->parent || next->next != next)
        Detach(next);
    AnimTreeNode* parent = leaf->parent;
    fade->parent = parent;
    fade->priority = leaf->priority;
    if (leaf->next != leaf)
    {
        fade->next = leaf->next;
        fade->previous = leaf->previous;
        leaf->previous->next = fade;
        leaf->next->previous = fade;
    }
    if (parent && parent->firstChild == leaf)
        parent->firstChild = fade;
    leaf->next = leaf->previous = leaf;
    leaf->parent = fade;
    fade->firstChild = leaf;
    LinkAfter(next, leaf);
    leaf->queued = -1;
    leaf->kind = QA_TN_BLEND;
    leaf->anim = nullptr;
    leaf->flags |= QA_TF_FADING;
    leaf->target = 0.0f;
    // The old leaf turns into a fading blend node whose weight falls at the rate the queued node's
    // weight rises.
    leaf->rate = -next->rate;
    qAnimTreeMarkDirty(next);
    qAnimTreeNotify(instance, next, QA_TE_CROSS_FADE);
    // The fade node is evaluated at once for the leftover time, here converted with the leaf's own
    // step.
    qAnimTreeEvalNode(instance, leaf->step != 0.0f ? over / leaf->step : over, fade, pass);
    *gone = true;
    return true;
}

// Picks another animation of the leaf's group at random.
void PickVariant(ActorInstance* instance, AnimTreeNode* leaf)
{
    // Variants of a group are taken to sit one after another in the model's animation list. The
    // new index is index - current + r. Example: index 10, current 2, 4 variants and r 0 give 8.
    // With RANDOM_NEW a repeat of the current variant moves on by one, modulo the count.
    const int32_t variants = qaU8(leaf->anim, QA_ANIM_VARIANTS);
    if (variants <= 1)
        return;
    const int32_t current = qaU8(leaf->anim, QA_ANIM_VARIANT);
    int32_t r = qRandom() % variants;
    if ((leaf->flags & QA_TF_RANDOM_NEW) && r == current)
        r = (r + 1) % variants;
    const int32_t index = qActorAnimIndex(instance->model, leaf->anim);
    if (const uint8_t* next =
            index >= 0 ? qActorAnim(instance->model, uint32_t(index - current + r)) : nullptr)
        leaf->anim = next;
}

// ---- blending ----

struct BlendEntry
{
    // weight is the working value (normalised or masked) used by the blend; raw keeps the child's
    // own weight, negated for subtracting animations.
    AnimTreeNode* node;
    float weight;
    float raw;
};

struct BlendList
{
    BlendEntry e[QA_TREE_MAX_CHILDREN];
    // Entries run in three groups: normal children (indices below normal), layered additive
    // children (up to layered, blended with BlendInto) and additive animations (up to count, added
    // with AddInto).
    uint32_t count = 0, normal = 0, layered = 0; // layered: normal and layered entries
    float normalSum = 0.0f;
};

void BuildList(AnimTreeNode* node, BlendList& list)
{
    // Only children with positive weight and a sample block take part, at most 32 in total. The
    // three groups are gathered separately so the list comes out ordered by group, keeping ring
    // order within each.
    AnimTreeNode* group[3][QA_TREE_MAX_CHILDREN];
    uint32_t n[3] = {0, 0, 0};
    if (AnimTreeNode* first = node->firstChild)
    {
        AnimTreeNode* c = first;
        do
        {
            if (c->weight > 0.0f && c->sample)
            {
                const uint32_t g =
                    !(c->flags & QA_TF_ADDITIVE) ? 0 : (!(c->flags & QA_TF_ADDITIVE_ANIM) ? 1 : 2);
                if (n[0] + n[1] + n[2] < QA_TREE_MAX_CHILDREN)
                    group[g][n[g]++] = c;
            }
            c = c->next;
        } while (c != first);
    }
    for (uint32_t g = 0; g < 3; ++g)
        for (uint32_t i = 0; i < n[g]; ++i)
        {
            AnimTreeNode* c = group[g][i];
            float w = c->weight;
            if (g == 2 && (c->flags & QA_TF_SUBTRACT))
                w = -w;
            list.e[list.count++] = BlendEntry{c, w, w};
            if (g == 0)
                list.normalSum += w;
        }
    list.normal = n[0];
    list.layered = n[0] + n[1];
}

// Entry i of the normal group takes w(i) / (w(0) + ... + w(i)), so entries apply one by one.
void NormaliseNormal(BlendList& list)
{
    // Weights 0.2 and 0.6 become 1.0 and 0.75. The first entry is copied, and the second is
    // blended three quarters of the way, leaving a 1:3 mix as the raw weights ask. A zero running
    // sum gives 0.
    float sum = 0.0f;
    for (uint32_t i = 0; i < list.normal; ++i)
    {
        sum += list.e[i].weight;
        list.e[i].weight = sum != 0.0f ? list.e[i].weight / sum : 0.0f;
    }
}

void ResetSamples(float* s, uint32_t count, uint32_t stride)
{
    // Identity transform: zero position and identity quaternion, each with w 1. Scale slots are
    // zeroed. Used when there is no normal child, so layers start from nothing.
    for (uint32_t i = 0; i < count; ++i, s += stride)
    {
        s[0] = s[1] = s[2] = 0.0f, s[3] = 1.0f;
        s[4] = s[5] = s[6] = 0.0f, s[7] = 1.0f;
        if (stride == 12)
            s[8] = s[9] = s[10] = s[11] = 0.0f;
    }
}

void BlendInto(float* dst, const float* src, uint32_t n, float w, uint32_t stride)
{
    // Position and scale are interpolated linearly and orientation by qmQuatSlerpBisect. w 1 takes
    // src and w 0 keeps dst. Slots 3 and 11 are left alone.
    for (uint32_t i = 0; i < n; ++i, dst += stride, src += stride)
    {
        for (uint32_t c = 0; c < 3; ++c)
            dst[c] = w * src[c] + (1.0f - w) * dst[c];
        Quaternion q;
        qmQuatSlerpBisect(q, Quaternion{dst[4], dst[5], dst[6], dst[7]},
                          Quaternion{src[4], src[5], src[6], src[7]}, w);
        dst[4] = q.x, dst[5] = q.y, dst[6] = q.z, dst[7] = q.w;
        if (stride == 12)
            for (uint32_t c = 8; c < 11; ++c)
                dst[c] = w * src[c] + (1.0f - w) * dst[c];
    }
}

void AddInto(float* dst, const float* src, uint32_t n, float w, uint32_t stride)
{
    // Position and scale gain w times src, and orientation is composed with src raised to power w.
    // A negative w from QA_TF_SUBTRACT takes the animation back out.
    for (uint32_t i = 0; i < n; ++i, dst += stride, src += stride)
    {
        for (uint32_t c = 0; c < 3; ++c)
            dst[c] += w * src[c];
        Quaternion q{dst[4], dst[5], dst[6], dst[7]};
        qmQuatMultiplyPow(q, Quaternion{src[4], src[5], src[6], src[7]}, w);
        dst[4] = q.x, dst[5] = q.y, dst[6] = q.z, dst[7] = q.w;
        if (stride == 12)
            for (uint32_t c = 8; c < 11; ++c)
                dst[c] += w * src[c];
    }
}

void BlendFloats(AnimTreeNode* node, const BlendList& list, uint32_t first, uint32_t count)
{
    // Float channels, 8 per node, follow the same order as the pose. They are copied from the
    // first normal child when it has any, then each remaining normal and layered entry is lerped
    // in with its weight. Additive animations don't touch them.
    if (!node->floatSample)
        return;
    float* dst = node->floatSample + size_t(first) * 8;
    uint32_t start = 0;
    if (list.normal && list.e[0].node->floatSample)
    {
        std::memcpy(dst, list.e[0].node->floatSample + size_t(first) * 8, size_t(count) * 32);
        start = 1;
    }
    for (uint32_t k = start; k < list.layered; ++k)
        if (const float* src = list.e[k].node->floatSample)
            for (uint32_t i = 0; i < count * 8; ++i)
                dst[i] += list.e[k].weight * (src[size_t(first) * 8 + i] - dst[i]);
}

// Blends nodes [first, first + count) of the children's blocks into the node's block.
void BlendRun(const ActorInstance* instance, AnimTreeNode* node, const BlendList& list, uint32_t first,
              uint32_t count)
{
    // Works on the slice [first, first + count). The first normal entry is copied because its
    // normalised weight is 1. Later normal and layered entries blend over it and additive
    // animations add last. The node's float channels get the same slice.
    if (!count)
        return;
    const uint32_t stride = Stride(instance);
    float* dst = node->sample + size_t(first) * stride;
    uint32_t k = 0;
    if (list.normal)
    {
        std::memcpy(dst, list.e[0].node->sample + size_t(first) * stride, size_t(count) * stride * 4);
        k = 1;
    }
    else
        ResetSamples(dst, count, stride);
    for (; k < list.layered; ++k)
        BlendInto(dst, list.e[k].node->sample + size_t(first) * stride, count, list.e[k].weight, stride);
    for (; k < list.count; ++k)
        AddInto(dst, list.e[k].node->sample + size_t(first) * stride, count, list.e[k].weight, stride);
    BlendFloats(node, list, first, count);
}

void BlendMotion(AnimTreeNode* node, const BlendList& list)
{
    // The same order as BlendRun, applied to the children's motion offsets packed as one 8-float
    // sample.
    float d[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    uint32_t k = 0;
    auto load = [](const AnimTreeNode* n, float* s)
    {
        s[0] = n->motionPosition.x, s[1] = n->motionPosition.y, s[2] = n->motionPosition.z, s[3] = 1.0f;
        s[4] = n->motionOrientation.x, s[5] = n->motionOrientation.y, s[6] = n->motionOrientation.z;
        s[7] = n->motionOrientation.w;
    };
    if (list.normal)
    {
        load(list.e[0].node, d);
        k = 1;
    }
    for (; k < list.count; ++k)
    {
        float s[8];
        load(list.e[k].node, s);
        if (k < list.layered)
            BlendInto(d, s, 1, list.e[k].weight, 8);
        else
            AddInto(d, s, 1, list.e[k].weight, 8);
    }
    node->motionPosition = {d[0], d[1], d[2], 1.0f};
    node->motionOrientation = {d[4], d[5], d[6], d[7]};
}

// Blending without masks: runs of nodes between skipped level-of-detail subtrees.
void BlendPlain(const ActorInstance* instance, AnimTreeNode* node, BlendList& list)
{
    // LOD subtrees are skipped only when the instance asks and this node isn't dirty. subtreeSize
    // jumps over the subtree, so a subtree must occupy consecutive indices. Example: 10 nodes with
    // a LOD node 3 of subtree size 4 blend [0, 3) and [7, 10).
    NormaliseNormal(list);
    const bool skipLod = (instance->flags & QA_IF_SKIP_LOD) && !(node->flags & QA_TF_DIRTY);
    uint32_t runStart = 0;
    for (uint32_t i = 0; i < instance->nodeCount;)
    {
        const NodeInstance* n = &instance->nodes[i];
        if (skipLod && (n->flags & QA_NI_LOD))
        {
            BlendRun(instance, node, list, runStart, i - runStart);
            i += n->subtreeSize ? n->subtreeSize : 1;
            runStart = i;
            continue;
        }
        ++i;
    }
    BlendRun(instance, node, list, runStart, instance->nodeCount - runStart);
    BlendMotion(node, list);
}

// Blending with masks: the weights change where a child's mask byte changes down the hierarchy.
struct MaskState
{
    // Per child: the mask byte in force (inherited until a node sets its own), the effective
    // weights derived from it, and an id that changes whenever the weights do.
    uint8_t bytes[QA_TREE_MAX_CHILDREN];
    float weights[QA_TREE_MAX_CHILDREN];
    uint32_t id;
};

struct MaskWalk
{
    // Nodes with one weight id that follow each other in the array are blended as one run;
    // runStart and runWeights describe the run not yet flushed.
    const ActorInstance* instance;
    AnimTreeNode* node;
    BlendList* list;
    bool skipLod;
    uint32_t nextId = 1;
    uint32_t runStart = 0, runId = 0;
    float runWeights[QA_TREE_MAX_CHILDREN] = {};

    void Flush(uint32_t end)
    {
        // Copies the run's weights into the list and blends [runStart, end); the run then restarts
        // at end.
        if (end > runStart)
        {
            for (uint32_t k = 0; k < list->count; ++k)
                list->e[k].weight = runWeights[k];
            BlendRun(instance, node, *list, runStart, end - runStart);
        }
        runStart = end;
    }

    void Visit(uint32_t i, MaskState state)
    {
        // state is passed by value, so bytes set in a subtree never reach its siblings. A
        // no-update or skipped LOD node ends the current run and its whole subtree is passed over.
        const NodeInstance* n = &instance->nodes[i];
        if ((n->flags & QA_NI_NO_UPDATE) || (skipLod && (n->flags & QA_NI_LOD)))
        {
            Flush(i);
            runStart = i + (n->subtreeSize ? n->subtreeSize : 1);
            return;
        }
        // New weights are needed at node 0, or where any child sets a byte other than 255 that
        // differs from the byte at the node's parent. Top-level nodes compare against node 0.
        bool fresh = i == 0;
        const uint32_t parent = n->parent ? uint32_t(n->parent - instance->nodes) : 0;
        for (uint32_t k = 0; k < list->count && !fresh; ++k)
        {
            const uint8_t b = list->e[k].node->mask[i];
            fresh = b != 255 && b != list->e[k].node->mask[parent];
        }
        if (fresh)
        {
            // Each child's weight is byte / 254 times its raw weight: 254 is full, and raw 0.8
            // with byte 127 gives 0.4. A masked node records effective over raw weight of its
            // normal children in its own mask, e.g. 0.5 of 1.0 stores 127.
            float raw = 0.0f, effective = 0.0f;
            for (uint32_t k = 0; k < list->count; ++k)
            {
                const uint8_t b = list->e[k].node->mask[i];
                if (b != 255)
                    state.bytes[k] = b;
                state.weights[k] = float(state.bytes[k]) / 254.0f * list->e[k].raw;
                if (k < list->normal)
                    raw += list->e[k].raw, effective += state.weights[k];
            }
            if ((node->flags & QA_TF_MASKED) && raw != 0.0f)
                node->mask[i] = uint8_t(std::lround(254.0f * effective / raw));
            // The same running normalisation as NormaliseNormal, over the masked normal weights;
            // layered and additive entries keep their masked raw weights.
            float sum = 0.0f;
            for (uint32_t k = 0; k < list->normal; ++k)
            {
                sum += state.weights[k];
                state.weights[k] = sum != 0.0f ? state.weights[k] / sum : 0.0f;
            }
            state.id = nextId++;
        }
        // A different id means different weights, so the pending run is blended before the new one
        // starts here.
        if (state.id != runId)
        {
            Flush(i);
            runId = state.id;
            std::memcpy(runWeights, state.weights, sizeof runWeights);
        }
        // Motion offsets are blended once, with the weights in force at the motion node.
        if (instance->motionNode == n)
        {
            for (uint32_t k = 0; k < list->count; ++k)
                list->e[k].weight = state.weights[k];
            BlendMotion(node, *list);
        }
        // Children are visited depth first in sibling order; the walk stops at a null link or back
        // at the first child.
        if (const NodeInstance* first = n->firstChild)
        {
            const NodeInstance* c = first;
            do
            {
                Visit(uint32_t(c - instance->nodes), state);
                c = c->nextSibling;
            } while (c && c != first);
        }
    }
};

void BlendMasked(const ActorInstance* instance, AnimTreeNode* node, BlendList& list)
{
    // Starting bytes of 254 give every child full weight until some node's mask says otherwise.
    // The final Flush blends the run left open at the end of the array.
    MaskWalk walk{instance, node, &list, (instance->flags & QA_IF_SKIP_LOD) && !(node->flags & QA_TF_DIRTY)};
    MaskState state{};
    for (uint32_t k = 0; k < QA_TREE_MAX_CHILDREN; ++k)
        state.bytes[k] = 254;
    if (instance->nodeCount)
    {
        // Top-level siblings follow each other in the array like children of one parent.
        const NodeInstance* first = &instance->nodes[0];
        const NodeInstance* c = first;
        do
        {
            walk.Visit(uint32_t(c - instance->nodes), state);
            c = c->nextSibling;
        } while (c && c != first);
    }
    walk.Flush(instance->nodeCount);
}

void CopyChild(const ActorInstance* instance, AnimTreeNode* node, const AnimTreeNode* child)
{
    // With one child the child's block, float channels, mask (for masked nodes) and motion are
    // copied as they are. The block is skipped when both already share the same one.
    if (child->sample && child->sample != node->sample)
        std::memcpy(node->sample, child->sample, instance->sampleBlockSize);
    if (node->floatSample && child->floatSample)
        std::memcpy(node->floatSample, child->floatSample, size_t(instance->nodeCount) * 32);
    if (node->flags & QA_TF_MASKED)
        std::memcpy(node->mask, child->mask, instance->nodeCount);
    node->motionPosition = child->motionPosition;
    node->motionOrientation = child->motionOrientation;
}

void BlendMotionOnly(const ActorInstance* instance, AnimTreeNode* node, BlendList& list)
{
    // Offscreen fast path: only the motion node's slice and the motion offsets are blended; the
    // rest of the node's block keeps its last contents.
    NormaliseNormal(list);
    if (const NodeInstance* m = instance->motionNode)
        BlendRun(instance, node, list, uint32_t(m - instance->nodes), 1);
    BlendMotion(node, list);
}

// Collapses a fading node with one child: the child takes its place.
void Collapse(ActorInstance* instance, AnimTreeNode* node)
{
    // The one remaining child takes the fading node's place.
    AnimTreeNode* child = node->firstChild;
    qAnimTreeReplaceNode(instance, node, child);
}
} // namespace

void qAnimTreeEvalNode(ActorInstance* instance, float frames, AnimTreeNode* node, int pass)
{
    // Pass -1 does everything, 0 advances weights and phases, 2 blends. The weight steps by rate
    // times frames and clamps on reaching target. Example: weight 0.2, rate 0.1, 3 frames and
    // target 0.4 give 0.4 and QA_TE_REACHED.
    if (pass == -1 || pass == 0)
        if (node->rate != 0.0f && node->weight != node->target)
        {
            node->weight += node->rate * frames;
            if ((node->rate > 0.0f && node->weight >= node->target) ||
                (node->rate < 0.0f && node->weight <= node->target))
            {
                node->weight = node->target;
                qAnimTreeNotify(instance, node, QA_TE_REACHED);
            }
        }
    // A fading node that has reached zero ends. Any node qAnimTreeEndNode hands back in its place
    // is evaluated with no extra time.
    if (node->weight <= 0.0f && node->target <= 0.0f && (node->flags & QA_TF_FADING))
    {
        if (AnimTreeNode* next = qAnimTreeEndNode(instance, node))
            qAnimTreeEvalNode(instance, 0.0f, next, pass);
        return;
    }
    qAnimTreeNotify(instance, node, QA_TE_BEFORE);
    // Kept to detect that evaluation freed or reshuffled this node, after which the steps below
    // are skipped.
    const uint8_t poolIndex = node->poolIndex;
    switch (node->kind)
    {
    case QA_TN_LEAF:
        qAnimTreePlayLeaf(instance, frames, node, pass);
        break;
    case QA_TN_PHASE:
        if (pass == -1 || pass == 2)
        {
            // Phase nodes advance at step cycles per second (60 frames to a second) and wrap into
            // [0, 1). Example: step 2 over 15 frames adds 0.5.
            node->phase += frames / 60.0f * node->step;
            node->phase -= std::floor(node->phase);
        }
        qAnimTreeEvalBlend(instance, frames, node, pass);
        break;
    case QA_TN_BLEND:
        qAnimTreeEvalBlend(instance, frames, node, pass);
        break;
    default:
        break;
    }
    // The leaf may have ended, been replaced or moved under a cross-fade.
    if (node->kind == QA_TN_FREE || node->poolIndex != poolIndex)
        return;
    // Dirty stays set through the advance pass, so the blend pass can still refuse to skip LOD
    // subtrees for the node.
    if (pass == -1 || pass == 2)
        node->flags &= ~QA_TF_DIRTY;
    if (node->flags & QA_TF_FADING)
    {
        // A fading node with no children left and no weight is removed. With one child and no lock
        // it collapses into that child.
        const uint32_t children = qAnimTreeChildCount(node);
        if (children == 0 && node->weight <= 0.0f)
        {
            qAnimTreeRemoveNode(instance, node);
            return;
        }
        if (children == 1 && !(node->flags & QA_TF_LOCKED))
        {
            Collapse(instance, node);
            return;
        }
    }
    // Nodes flagged to go at zero are removed as soon as their weight is not positive.
    if ((node->flags & QA_TF_REMOVE_AT_ZERO) && node->weight <= 0.0f)
    {
        qAnimTreeRemoveNode(instance, node);
        return;
    }
    qAnimTreeNotify(instance, node, QA_TE_AFTER);
}

void qAnimTreePlayLeaf(ActorInstance* instance, float frames, AnimTreeNode* node, int pass)
{
    // Only advancing passes move leaves, and only leaves that still have an animation.
    if ((pass != -1 && pass != 0) || !node->anim)
        return;
    int32_t previous = TimeOf(node->anim, node->phase);
    const NodeInstance* motion = Motion(instance);
    MotionTrack track;
    if (motion)
        MotionPose(instance, node->anim, motion, previous, track.startPosition, track.startOrientation);
    const float phaseBefore = node->phase;
    // One frame can cover several loops when step times frames exceeds 1; each turn of the loop
    // below handles one wrap.
    node->phase += node->step * frames;
    while (node->phase > 1.0f)
    {
        FireLeafEvents(instance, node, previous, qaI32(node->anim, QA_ANIM_END));
        bool atEnd = (node->flags & QA_TF_ENDED) != 0;
        if (!atEnd)
        {
            // loops 1 means this was the last loop, above 1 counts down, and 0 becomes -1. Since
            // -1 matches no branch, 0 and negative values loop forever. Example: 3 gives two
            // wraps, then the end on the third.
            if (node->loops == 1)
                atEnd = true;
            else if (node->loops > 1)
                --node->loops;
            else if (node->loops == 0)
                node->loops = -1;
        }
        if (atEnd)
        {
            bool gone = false;
            if (EndOfAnimation(instance, frames, node, pass, phaseBefore, &gone))
                return;
            // Only a held leaf comes back here (EndOfAnimation answers false for it); it stays on
            // its last frame.
            node->phase = 1.0f; // held
            break;
        }
        if (node->flags & QA_TF_HOLD)
        {
            node->phase = 1.0f;
            break;
        }
        // The loop's motion is measured in the old animation before a new variant is picked. The
        // start pose is then re-sampled from the new animation's start.
        if (motion)
            CompleteLoop(instance, node, motion, track);
        if (node->flags & QA_TF_RANDOM)
            PickVariant(instance, node);
        previous = qaI32(node->anim, QA_ANIM_START);
        if (motion)
            MotionPose(instance, node->anim, motion, previous, track.startPosition, track.startOrientation);
        qAnimTreeMarkDirty(node);
        qAnimTreeNotify(instance, node, QA_TE_LOOPED);
        node->phase -= 1.0f;
    }
    // Backward play wraps into [0, 1) without firing loop events: -0.25 becomes 0.75.
    if (node->phase < 0.0f)
        node->phase -= std::floor(node->phase);
    // Only leaves above weight 0.01 fire events, record time for qAnimTreeSampleLeaves and get
    // sampled (pass -1 only); quieter ones keep time -1 and drop their motion.
    if (node->weight > 0.01f)
    {
        const int32_t time = TimeOf(node->anim, node->phase);
        FireLeafEvents(instance, node, previous, time);
        node->time = time;
        if (pass == -1 && node->sample)
            qAnimTreeSampleNode(instance, node, time);
        if (motion)
            StoreMotion(instance, node, motion, track, time);
    }
    else if (motion)
        qAnimTreeResetMotion(node);
}

void qAnimTreeEvalBlend(ActorInstance* instance, float frames, AnimTreeNode* node, int pass)
{
    if (!node->firstChild)
    {
        qAnimTreeResetMotion(node);
        return;
    }
    // Children are collected first because evaluating them can unlink, replace or regroup them,
    // which would break a walk of the live ring.
    AnimTreeNode* collected[QA_TREE_MAX_CHILDREN];
    uint32_t n = 0;
    bool plainMasks = true;
    const bool only = node->firstChild->next == node->firstChild;
    AnimTreeNode* first = node->firstChild;
    AnimTreeNode* c = first;
    do
    {
        // Silent leaves (no weight and no target) are skipped, unless they fade or remove at zero
        // with no children and no weight (or are the only child), or keep-at-zero turns them into
        // fading nodes.
        const bool silent = c->kind == QA_TN_LEAF && c->weight <= 0.0f && c->target <= 0.0f;
        bool take = !silent;
        if (silent && (c->flags & (QA_TF_FADING | QA_TF_REMOVE_AT_ZERO)) &&
            ((!c->firstChild && c->weight <= 0.0f) || only))
            take = true;
        if (silent && (c->flags & QA_TF_KEEP_AT_ZERO))
        {
            c->flags |= QA_TF_FADING;
            take = true;
        }
        if (take && n < QA_TREE_MAX_CHILDREN)
        {
            collected[n++] = c;
            // Plain blending needs every taken child on its default mask and not masked while
            // weighted.
            if (!(c->flags & QA_TF_DEFAULT_MASK) || ((c->flags & QA_TF_MASKED) && c->weight > 0.0f))
                plainMasks = false;
        }
        c = c->next;
    } while (c != first);

    for (uint32_t i = 0; i < n; ++i)
        qAnimTreeEvalNode(instance, frames, collected[i], pass);

    if (pass != -1 && pass != 2)
        return;
    // The node's weight becomes the sum of its surviving children's weights, capped at 1: 0.4 and
    // 0.9 give 1.0. Children removed or moved elsewhere during evaluation are left out.
    if (node->flags & QA_TF_SUM_CHILDREN)
    {
        float sum = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
            if (collected[i]->kind != QA_TN_FREE && collected[i]->parent == node)
                sum += collected[i]->weight;
        node->weight = sum < 1.0f ? sum : 1.0f;
    }
    // Nothing to blend: no children taken, none left, or an unmasked node without weight. Motion
    // is cleared and the block is left as it was.
    if (!n || !node->firstChild || (!(node->flags & QA_TF_MASKED) && node->weight <= 0.0f))
    {
        qAnimTreeResetMotion(node);
        return;
    }
    if (!node->sample)
        return;
    BlendList list;
    BuildList(node, list);
    if (!list.count)
    {
        qAnimTreeResetMotion(node);
        return;
    }
    if (Motion(instance))
        qAnimTreeResetMotion(node);
    // Offscreen fast path first, then a plain copy for a single child, then unmasked or masked
    // blending.
    if (!instance->visible && (instance->flags & QA_IF_FAST_OFFSCREEN))
        BlendMotionOnly(instance, node, list);
    else if (qAnimTreeChildCount(node) == 1)
        CopyChild(instance, node, node->firstChild);
    else if (plainMasks)
        BlendPlain(instance, node, list);
    else
        BlendMasked(instance, node, list);
}

int qAnimTreeAdvance(ActorInstance* instance, float frames)
{
    // Each advance starts with no recorded times or events. Only the first pass carries frames;
    // later passes only let callbacks react.
    if (!instance || !instance->treeRoot)
        return 0;
    instance->flags &= uint16_t(~QA_IF_MORPH_SAMPLED);
    instance->eventCount = 0;
    for (uint32_t i = 0; i < instance->slotCount; ++i)
        instance->treePool[i].time = -1;
    uint32_t repeats = 0;
    do
    {
        instance->reevaluate = 0;
        qAnimTreeEvalNode(instance, frames, instance->treeRoot, 0);
        frames = 0.0f;
    } while (instance->reevaluate && ++repeats < kMaxRepeats);
    if (instance->reevaluate)
        qkLog("qAnimTreeAdvance: callbacks still ask for passes after %u repeats\n", kMaxRepeats);

    // Sample blocks follow the active nodes.
    struct Collect
    {
        // Active nodes are gathered into instance->active, up to listCapacity.
        ActorInstance* instance;
        uint32_t count;
    } collect{instance, 0};
    qAnimTreeVisitActive(
        instance->treeRoot,
        [](AnimTreeNode* n, void* user)
        {
            auto* c = static_cast<Collect*>(user);
            if (c->count < c->instance->listCapacity)
                c->instance->active[c->count++] = n;
        },
        &collect);
    instance->activeCount = collect.count;
    // Nodes active last frame but not now give their sample blocks back. The block index is the
    // byte offset from sampleBase divided by the block size.
    for (uint32_t i = 0; i < instance->previousActiveCount; ++i)
    {
        AnimTreeNode* old = instance->previousActive[i];
        bool kept = false;
        for (uint32_t j = 0; j < instance->activeCount && !kept; ++j)
            kept = instance->active[j] == old;
        if (!kept && old->sample)
        {
            const size_t block = size_t(reinterpret_cast<uint8_t*>(old->sample) -
                                        reinterpret_cast<uint8_t*>(instance->sampleBase)) /
                                 instance->sampleBlockSize;
            instance->sampleInUse[block] = 0;
            old->sample = nullptr;
        }
    }
    // Each active node without a block takes the first free one. When none is free the node stays
    // without a block, and the blend pass then leaves it out.
    for (uint32_t i = 0; i < instance->activeCount; ++i)
    {
        AnimTreeNode* n = instance->active[i];
        if (n->sample || !instance->sampleBlockSize)
            continue;
        for (uint32_t b = 0; b < instance->sampleBlockCount; ++b)
            if (!instance->sampleInUse[b])
            {
                instance->sampleInUse[b] = 1;
                n->sample = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(instance->sampleBase) +
                                                     size_t(b) * instance->sampleBlockSize);
                // Blocks pass from node to node: a leaf's channels without keys must not keep another
                // node's pose, so every fresh block starts from the first frame.
                if (!n->firstChild || n->kind == QA_TN_LEAF)
                    qAnimTreeSampleFirstFrame(instance, n);
                qAnimTreeNotify(instance, n, QA_TE_BLOCK);
                break;
            }
    }
    // previousActive now holds this frame's list for next frame's comparison, and the other buffer
    // is reused. The leaf list is rebuilt from it: leaf kind with no children.
    std::swap(instance->active, instance->previousActive);
    instance->previousActiveCount = instance->activeCount;
    instance->leafCount = 0;
    for (uint32_t i = 0; i < instance->previousActiveCount; ++i)
    {
        AnimTreeNode* n = instance->previousActive[i];
        if (n->kind == QA_TN_LEAF && !n->firstChild)
            instance->leaves[instance->leafCount++] = n;
    }
    return 1;
}

// Samples the leaves that recorded a time in the advance pass; the kind check skips those turned
// into fading nodes since.
void qAnimTreeSampleLeaves(ActorInstance* instance)
{
    for (uint32_t i = 0; i < instance->leafCount; ++i)
    {
        AnimTreeNode* leaf = instance->leaves[i];
        if (leaf->time != -1 && leaf->kind == QA_TN_LEAF)
            qAnimTreeSampleNode(instance, leaf, leaf->time);
    }
}

int qAnimTreeBlend(ActorInstance* instance, float frames)
{
    // No time, no blend: returns 0 and leaves node poses untouched.
    if (frames == 0.0f || !instance || !instance->treeRoot)
        return 0;
    const float step = frames;
    uint32_t repeats = 0;
    do
    {
        instance->reevaluate = 0;
        qAnimTreeEvalNode(instance, frames, instance->treeRoot, 2);
        frames = 0.0f;
    } while (instance->reevaluate && ++repeats < kMaxRepeats);

    // The root's block becomes the node poses. Position gets the base pose offset (+0..+8) added
    // and orientation is multiplied by the base quaternion (+16..+28). Long blocks also scale by
    // +32..+40, and hidden nodes get zero scale. No-update subtrees are skipped whole.
    const AnimTreeNode* root = instance->treeRoot;
    if (root->sample)
    {
        const uint32_t stride = Stride(instance);
        const ActorModel* model = instance->model;
        const ActorImage& image = model->image;
        const uint8_t* poses = image.Link(image.base, QA_MODEL_BASE_POSES);
        const uint32_t poseCount = qaU8(image.base, QA_MODEL_NODE_COUNT);
        for (uint32_t i = 0; i < instance->nodeCount;)
        {
            NodeInstance* n = &instance->nodes[i];
            if (n->flags & QA_NI_NO_UPDATE)
            {
                i += n->subtreeSize ? n->subtreeSize : 1;
                continue;
            }
            const float* s = root->sample + size_t(i) * stride;
            n->position = {s[0], s[1], s[2], 1.0f};
            n->orientation = {s[4], s[5], s[6], s[7]};
            if (stride == 12)
                n->scale = {s[8], s[9], s[10], 1.0f};
            const uint8_t* base =
                poses && n->nodeIndex < poseCount ? poses + n->nodeIndex * QA_BASE_POSE_SIZE : nullptr;
            if (base)
            {
                n->position.x += qaF32(base, 0), n->position.y += qaF32(base, 4),
                    n->position.z += qaF32(base, 8);
                qmQuatMultiply(
                    n->orientation, n->orientation,
                    Quaternion{qaF32(base, 16), qaF32(base, 20), qaF32(base, 24), qaF32(base, 28)});
                if (stride == 12)
                    n->scale.x *= qaF32(base, 32), n->scale.y *= qaF32(base, 36),
                        n->scale.z *= qaF32(base, 40);
            }
            if (stride == 12 && (n->flags & (QA_NI_HIDE_SOLID | QA_NI_HIDE_CKEY | QA_NI_HIDE_ALPHA)))
                n->scale = {0, 0, 0, 1.0f};
            n->flags |= QA_NI_POS_DIRTY | QA_NI_ORIENT_DIRTY | (stride == 12 ? QA_NI_SCALE_DIRTY : 0u);
            if ((n->flags & QA_NI_FLOAT_KEYS) && n->floatValues && root->floatSample)
                std::memcpy(n->floatValues, root->floatSample + size_t(i) * 8, 32);
            ++i;
        }
    }
    // The frame step of this blend, kept even when the root had no block to copy.
    instance->lastStep = step;
    return 1;
}

// Public short-block blend, stride 8.
void qAnimBlendSamples(float* dst, const float* src, uint32_t n, float w)
{
    BlendInto(dst, src, n, w, 8);
}

// Public long-block blend, stride 12 with scale.
void qAnimBlendSamplesLong(float* dst, const float* src, uint32_t n, float w)
{
    BlendInto(dst, src, n, w, 12);
}

// Public short-block add, stride 8.
void qAnimAddSamples(float* dst, const float* src, uint32_t n, float w)
{
    AddInto(dst, src, n, w, 8);
}

// Public long-block add, stride 12 with scale.
void qAnimAddSamplesLong(float* dst, const float* src, uint32_t n, float w)
{
    AddInto(dst, src, n, w, 12);
}
