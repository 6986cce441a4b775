// One anim-tree frame (advance, sample, blend) of a 60-node instance whose tree has 2 blend nodes over 4
// leaves, against a plain loop that samples the four animations at the same times and mixes them node by
// node.
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "actor/qAnimTree.h"
#include "kernel/qmInterpolation.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Written into a single byte at QA_MODEL_NODE_COUNT, so this must stay at or below 255.
constexpr uint32_t kNodes = 60;
constexpr uint32_t kAnims = 4;
constexpr int32_t kFrames = 60;
const float kWeights[4] = {1.0f, 0.5f, 0.8f, 0.4f}; // leaves: two under each blend node
// The two blend nodes' own weights. PlainLoop turns these into a single top-level mix factor.
const float kBlendWeights[2] = {1.0f, 0.6f};

// Same layout rules as the other track benchmark's writer: a zeroed header, 4-byte-aligned blocks
// and stored byte order.
struct Writer
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(QA_MODEL_SIZE, 0);
    uint32_t Alloc(uint32_t size)
    {
        uint32_t at = uint32_t((bytes.size() + 3) & ~size_t(3));
        bytes.resize(at + size, 0);
        return at;
    }
    void U16(uint32_t at, uint16_t v) { qaSetU16(bytes.data(), at, v); }
    void U32(uint32_t at, uint32_t v) { qaSetU32(bytes.data(), at, v); }
    void F32(uint32_t at, float v) { qaSetF32(bytes.data(), at, v); }
};

// 60 top-level nodes with position, orientation and scale keys on every frame of four animations.
std::unique_ptr<ActorModel> Build(std::vector<uint8_t>& bytes)
{
    // The image is assembled in a local Writer and moved into the caller's vector at the end.
    Writer w;
    w.bytes[QA_MODEL_KIND] = 1;
    w.bytes[QA_MODEL_NODE_COUNT] = kNodes;
    std::vector<uint32_t> anims, nodes;
    for (uint32_t a = 0; a < kAnims; ++a)
    {
        const uint32_t anim = w.Alloc(QA_ANIM_SIZE);
        // Animation a covers frames a × 70 to a × 70 + 60, leaving 10 empty frames between
        // animations. For example, a = 2 runs from 143360 to 204800.
        w.U32(anim + QA_ANIM_START, a * (kFrames + 10) * 1024);
        w.U32(anim + QA_ANIM_END, (a * (kFrames + 10) + kFrames) * 1024);
        w.U32(anim + QA_ANIM_KEY_RATE, 1024);
        w.U32(anim + QA_ANIM_SET_COUNT, kNodes);
        // The sets table is allocated as the argument is evaluated, and its offset is read back
        // from the image when each node's sets are filled in.
        w.U32(anim + QA_ANIM_SETS, w.Alloc(kNodes * 4));
        w.U32(anim + QA_ANIM_INDEX, a);
        w.bytes[anim + QA_ANIM_VARIANTS] = 1;
        anims.push_back(anim);
    }
    uint32_t previous = 0;
    for (uint32_t n = 0; n < kNodes; ++n)
    {
        const uint32_t node = w.Alloc(QA_NODE_SIZE);
        w.U32(node + QA_NODE_INDEX, n);
        w.bytes[node + QA_NODE_KIND] = QA_KIND_EMPTY;
        w.U32(node + QA_NODE_FLOAT_SET, 0xFFFFFFFFu);
        w.U32(node + QA_NODE_FLAGS, QA_NF_POS_KEYS | QA_NF_ORIENT_KEYS | QA_NF_SCALE_KEYS);
        for (uint32_t c = 0; c < 4; ++c)
        {
            w.F32(node + QA_NODE_POS_STEP + c * 4, 0.01f);
            w.F32(node + QA_NODE_ORIENT_OFFSET + c * 4, -1.0f);
            w.F32(node + QA_NODE_ORIENT_STEP + c * 4, 2.0f / 65535.0f);
            w.F32(node + QA_NODE_SCALE_STEP + c * 4, 0.001f);
        }
        for (uint32_t a = 0; a < kAnims; ++a)
        {
            const uint32_t set = w.Alloc(QA_SET_SIZE);
            w.F32(set + QA_SET_BASE + 12, 1.0f);
            // Key frames for animation a start at its first frame, so every key time falls inside
            // that animation's span.
            const uint32_t first = a * (kFrames + 10);
            const uint32_t fields[3][2] = {{QA_SET_POS_COUNT, QA_SET_POS_KEYS},
                                           {QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS},
                                           {QA_SET_ORIENT_COUNT, QA_SET_ORIENT_KEYS}};
            for (uint32_t t = 0; t < 3; ++t)
            {
                const uint32_t k = t == 2 ? 4 : 3;
                // 61 keys cover every frame from first to first + 60.
                const uint32_t count = kFrames + 1;
                const uint32_t block = w.Alloc(count * 2 * (1 + k));
                for (uint32_t i = 0; i < count; ++i)
                {
                    w.U16(block + i * 2, uint16_t(first + i));
                    for (uint32_t c = 0; c < k; ++c)
                        w.U16(block + count * 2 + (i * k + c) * 2,
                              uint16_t((i * 977 + c * 131 + n * 17 + a * 29) * 37));
                }
                w.U16(set + fields[t][0], uint16_t(count));
                w.U32(set + fields[t][1], block);
            }
            // Looks up animation a's sets table in the image and stores this node's set in slot n.
            w.U32(qaU32(w.bytes.data(), anims[a] + QA_ANIM_SETS) + n * 4, set);
        }
        // Same ring linking as the other track benchmark: the first node is the root, and each
        // node is inserted after the previous one.
        w.U32(node + QA_NODE_NEXT, node);
        if (previous)
        {
            w.U32(node + QA_NODE_NEXT, qaU32(w.bytes.data(), previous + QA_NODE_NEXT));
            w.U32(previous + QA_NODE_NEXT, node);
        }
        else
            w.U32(QA_MODEL_ROOT, node);
        previous = node;
    }
    const uint32_t list = w.Alloc(kAnims * 4);
    for (uint32_t a = 0; a < kAnims; ++a)
        w.U32(list + a * 4, anims[a]);
    w.U32(QA_MODEL_ANIMS, list);
    w.U32(QA_MODEL_ANIM_COUNT, kAnims);
    // The caller's vector takes over the bytes and model->image points into it, so the caller must
    // keep it alive as long as the model.
    bytes = std::move(w.bytes);
    auto model = std::make_unique<ActorModel>();
    model->image = ActorImage{bytes.data(), uint32_t(bytes.size())};
    // The table has one entry per node, all null.
    model->nodeTable.assign(kNodes, nullptr);
    return model;
}

uint32_t NoStride(uint8_t, uint32_t)
{
    return 0;
}

void Tree(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<ActorModel> model = Build(bytes);
    // A nonzero result means the image was refused.
    if (qActorCheckImage(model->image, NoStride))
        state.SkipWithError("image refused");
    ActorInstance* actor = qActorCreate(nullptr, model.get(), 8, 0, QA_IF_ANIM_TREE, 0);
    AnimTreeNode* blends[2];
    for (int b = 0; b < 2; ++b)
    {
        // Both blend nodes are created with a null parent.
        blends[b] = qAnimTreeCreateNode(actor, nullptr);
        // The blend nodes get ids 1 and 2.
        qAnimTreeSetBlend(actor, blends[b], uintptr_t(b + 1), 0);
        qAnimTreeSetWeight(blends[b], kBlendWeights[b], 0.0f, -1.0f, 0);
    }
    for (uint32_t a = 0; a < kAnims; ++a)
    {
        // a / 2 puts leaves 0 and 1 under blend 0, and leaves 2 and 3 under blend 1.
        AnimTreeNode* leaf = qAnimTreeCreateNode(actor, blends[a / 2]);
        // The factor runs 1.0, 1.25, 1.5 and 1.75. PlainLoop uses the same factors to set each
        // animation's phase step.
        qAnimTreeSetAnim(actor, leaf, qActorAnim(model.get(), a), 1.0f + 0.25f * float(a), 0.0f, 0, -1);
        qAnimTreeSetWeight(leaf, kWeights[a], 0.0f, -1.0f, 0);
    }
    for (auto _ : state)
    {
        // Each frame calls advance, sample and blend in that order, each with a step of 1.
        qAnimTreeAdvance(actor, 1.0f);
        qAnimTreeSampleLeaves(actor);
        qAnimTreeBlend(actor, 1.0f);
        benchmark::DoNotOptimize(actor->nodes[kNodes - 1].position);
    }
    // The actor is destroyed only after timing ends.
    qActorDestroy(actor);
}
BENCHMARK(Tree)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

struct Sample
{
    Vec4 position;
    Quaternion orientation;
    Vec4 scale;
};

// Moves position and scale xyz toward src by w, so w = 1 copies src and w = 0 keeps dst. The
// fourth components are left as they are, and the orientation is interpolated with the bisecting
// slerp.
void Mix(Sample& dst, const Sample& src, float w)
{
    // Treats each Vec4 as consecutive floats starting at x.
    float* d = &dst.position.x;
    const float* s = &src.position.x;
    for (int c = 0; c < 3; ++c)
        d[c] = w * s[c] + (1.0f - w) * d[c];
    qmQuatSlerpBisect(dst.orientation, dst.orientation, src.orientation, w);
    d = &dst.scale.x, s = &src.scale.x;
    for (int c = 0; c < 3; ++c)
        d[c] = w * s[c] + (1.0f - w) * d[c];
}

// The same four animations at the same times, mixed node by node with the same weights.
void PlainLoop(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<ActorModel> model = Build(bytes);
    // A single-instance actor without the anim-tree flag; this loop only writes its node
    // instances.
    ActorInstance* actor = qActorCreate(nullptr, model.get(), 1, 0, 0, 0);
    const ActorImage& image = model->image;
    float phase[kAnims] = {}, step[kAnims];
    for (uint32_t a = 0; a < kAnims; ++a)
        step[a] = 1.0f / ((1.0f + 0.25f * float(a)) * float(kFrames));
    // Each pair's share for its second leaf: 0.5 / 1.5 = 1/3 and 0.4 / 1.2 = 1/3.
    const float second[2] = {kWeights[1] / (kWeights[0] + kWeights[1]),
                             kWeights[3] / (kWeights[2] + kWeights[3])};
    // Share for the second blend node: 0.6 / 1.6 = 0.375.
    const float top = kBlendWeights[1] / (kBlendWeights[0] + kBlendWeights[1]);
    for (auto _ : state)
    {
        int32_t times[kAnims];
        for (uint32_t a = 0; a < kAnims; ++a)
        {
            phase[a] += step[a];
            // Phase stays in (0, 1]; exactly 1.0 is kept and samples the animation's end.
            while (phase[a] > 1.0f)
                phase[a] -= 1.0f;
            const uint8_t* anim = qActorAnim(model.get(), a);
            const int32_t start = qaI32(anim, QA_ANIM_START), end = qaI32(anim, QA_ANIM_END);
            // Truncated to an integer. For example, animation 1 at phase 0.5 is 71680 + 61440 ×
            // 0.5 = 102400.
            times[a] = start + int32_t(float(end - start) * phase[a]);
        }
        for (uint32_t n = 0; n < actor->nodeCount; ++n)
        {
            NodeInstance& node = actor->nodes[n];
            Sample s[kAnims];
            for (uint32_t a = 0; a < kAnims; ++a)
            {
                const uint8_t* anim = qActorAnim(model.get(), a);
                float v[3];
                qAnimSamplePosition(v, image, anim, node.modelNode, times[a]);
                s[a].position = {v[0], v[1], v[2], 1.0f};
                qAnimSampleOrientation(s[a].orientation, image, anim, node.modelNode, times[a]);
                qAnimSampleScale(v, image, anim, node.modelNode, times[a]);
                s[a].scale = {v[0], v[1], v[2], 1.0f};
            }
            // Leaves 0 and 1 mix into s[0], leaves 2 and 3 into s[2], then s[2] mixes into s[0] by
            // the top share. The result ends up in s[0].
            Mix(s[0], s[1], second[0]);
            Mix(s[2], s[3], second[1]);
            Mix(s[0], s[2], top);
            node.position = s[0].position;
            node.orientation = s[0].orientation;
            node.scale = s[0].scale;
        }
        benchmark::DoNotOptimize(actor->nodes[kNodes - 1].position);
    }
    qActorDestroy(actor);
}
BENCHMARK(PlainLoop)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
} // namespace
