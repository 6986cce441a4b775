// Key-track sampling of a 60-node model at 1,000 times: through the checked image (entry points) against the
// same decoders over tracks copied at load into native arrays.
#include "actor/qActorImage.h"
#include "actor/qAnimTracks.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// Written into a single byte at QA_MODEL_NODE_COUNT, so this must stay at or below 255.
constexpr uint32_t kNodes = 60;
constexpr uint32_t kKeys = 61; // frames 0..60, with gaps for some nodes
// Image times are in 1024ths of a frame, so the end time is 120 × 1024 = 122880.
constexpr int32_t kEnd = 120;

// Grows a zeroed byte image that starts with a QA_MODEL_SIZE header.
struct Writer
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(QA_MODEL_SIZE, 0);
    uint32_t Alloc(uint32_t size)
    {
        // Rounds the current size up to a multiple of 4. For example, a size of 13 gives offset
        // 16, and the new block is zero-filled.
        uint32_t at = uint32_t((bytes.size() + 3) & ~size_t(3));
        bytes.resize(at + size, 0);
        return at;
    }
    // These go through the qaSet* helpers, so values land in the image's stored byte order.
    void U16(uint32_t at, uint16_t v) { qaSetU16(bytes.data(), at, v); }
    void U32(uint32_t at, uint32_t v) { qaSetU32(bytes.data(), at, v); }
    void F32(uint32_t at, float v) { qaSetF32(bytes.data(), at, v); }
};

// image points into bytes. Moving the vector keeps its buffer, so the pointer made after the move
// stays valid while the Model lives. nodes lists node record offsets in build order.
struct Model
{
    std::vector<uint8_t> bytes;
    ActorImage image;
    uint32_t anim = 0;
    std::vector<uint32_t> nodes;
};

Model Build()
{
    Writer w;
    w.bytes[QA_MODEL_KIND] = 1;
    w.bytes[QA_MODEL_NODE_COUNT] = kNodes;
    Model m;
    const uint32_t anim = w.Alloc(QA_ANIM_SIZE);
    // A table of one 4-byte set offset per node, filled at the end of each node's loop.
    const uint32_t sets = w.Alloc(kNodes * 4);
    w.U32(anim + QA_ANIM_END, kEnd * 1024);
    w.U32(anim + QA_ANIM_SET_COUNT, kNodes);
    w.U32(anim + QA_ANIM_SETS, sets);
    uint32_t previous = 0;
    for (uint32_t n = 0; n < kNodes; ++n)
    {
        const uint32_t node = w.Alloc(QA_NODE_SIZE);
        w.U32(node + QA_NODE_INDEX, n);
        w.bytes[node + QA_NODE_KIND] = QA_KIND_EMPTY;
        w.U32(node + QA_NODE_FLOAT_SET, 0xFFFFFFFFu);
        w.U32(node + QA_NODE_FLAGS, QA_NF_POS_KEYS | QA_NF_ORIENT_KEYS | QA_NF_SCALE_KEYS);
        // Four components are written for every range, even the three-component ones. For
        // orientation, -1 + 65535 × 2/65535 = 1, so offset and step cover -1..1 across the full
        // 16-bit range.
        for (uint32_t c = 0; c < 4; ++c)
        {
            w.F32(node + QA_NODE_POS_STEP + c * 4, 0.01f);
            w.F32(node + QA_NODE_ORIENT_OFFSET + c * 4, -1.0f);
            w.F32(node + QA_NODE_ORIENT_STEP + c * 4, 2.0f / 65535.0f);
            w.F32(node + QA_NODE_SCALE_STEP + c * 4, 0.001f);
        }
        const uint32_t set = w.Alloc(QA_SET_SIZE);
        // Every third node (0, 3, 6, …) gets the smooth flag.
        w.bytes[set + QA_SET_SMOOTH] = uint8_t(n % 3 == 0);
        // Only the fourth component of the base is set, to 1; the other three stay zero.
        w.F32(set + QA_SET_BASE + 12, 1.0f);
        const uint32_t gap = 1 + n % 2; // every frame, or every other frame
        const uint32_t fields[3][2] = {{QA_SET_POS_COUNT, QA_SET_POS_KEYS},
                                       {QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS},
                                       {QA_SET_ORIENT_COUNT, QA_SET_ORIENT_KEYS}};
        for (uint32_t t = 0; t < 3; ++t)
        {
            const uint32_t k = t == 2 ? 4 : 3;
            // gap 1 gives 121 keys and gap 2 gives 61, both ending at frame 120.
            const uint32_t count = kEnd / gap + 1;
            // Each block holds count 16-bit frame numbers followed by count × k 16-bit components.
            // For example, 121 position keys take 121 × 2 × 4 = 968 bytes.
            const uint32_t block = w.Alloc(count * 2 * (1 + k));
            for (uint32_t i = 0; i < count; ++i)
            {
                w.U16(block + i * 2, uint16_t(i * gap));
                for (uint32_t c = 0; c < k; ++c)
                    w.U16(block + count * 2 + (i * k + c) * 2, uint16_t((i * 977 + c * 131 + n * 17) * 37));
            }
            // The counts (121 or 61) fit the 16-bit field.
            w.U16(set + fields[t][0], uint16_t(count));
            w.U32(set + fields[t][1], block);
        }
        w.U32(sets + n * 4, set);
        // The nodes form a ring in build order. The first node points to itself and becomes the
        // root, and each later node is inserted after the previous one, taking over its link back
        // to the first. After A, B and C the ring is A→B→C→A.
        w.U32(node + QA_NODE_NEXT, node);
        if (previous)
        {
            w.U32(node + QA_NODE_NEXT, qaU32(w.bytes.data(), previous + QA_NODE_NEXT));
            w.U32(previous + QA_NODE_NEXT, node);
        }
        else
            w.U32(QA_MODEL_ROOT, node);
        previous = node;
        m.nodes.push_back(node);
    }
    // The model's animation list has one entry: the single animation built above.
    const uint32_t list = w.Alloc(4);
    w.U32(list, anim);
    w.U32(QA_MODEL_ANIMS, list);
    w.U32(QA_MODEL_ANIM_COUNT, 1);
    m.bytes = std::move(w.bytes);
    m.image = ActorImage{m.bytes.data(), uint32_t(m.bytes.size())};
    m.anim = anim;
    return m;
}

// Passed to qActorCheckImage. It answers zero for every call.
uint32_t NoStride(uint8_t, uint32_t)
{
    return 0;
}

// Tracks copied at load into native arrays.
struct NativeTrack
{
    // components holds count × k values in key order, alongside the count frame numbers.
    std::vector<uint16_t> frames, components;
};
struct NativeNode
{
    // The quantisation ranges are read from the node record once, at copy time.
    AnimRange position, scale, orientation;
    NativeTrack tracks[3];
    Quaternion base;
    int smooth;
};

// Runs outside the timed loop and follows m.nodes order, so each NativeNode lines up with the node
// offsets used by CheckedImage.
std::vector<NativeNode> CopyTracks(const Model& m)
{
    std::vector<NativeNode> out;
    const uint8_t* anim = m.image.base + m.anim;
    for (uint32_t offset : m.nodes)
    {
        const uint8_t* node = m.image.base + offset;
        // Looks up this node's key set within the animation.
        const uint8_t* set = qAnimTrackSet(m.image, anim, node);
        NativeNode n;
        n.position = qAnimRangeAt(node, QA_NODE_POS_OFFSET, 3);
        n.scale = qAnimRangeAt(node, QA_NODE_SCALE_OFFSET, 3);
        n.orientation = qAnimRangeAt(node, QA_NODE_ORIENT_OFFSET, 4);
        n.smooth = qaU8(set, QA_SET_SMOOTH);
        n.base = {qaF32(set, QA_SET_BASE), qaF32(set, QA_SET_BASE + 4), qaF32(set, QA_SET_BASE + 8),
                  qaF32(set, QA_SET_BASE + 12)};
        const uint32_t fields[3][3] = {{QA_SET_POS_COUNT, QA_SET_POS_KEYS, 3},
                                       {QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS, 3},
                                       {QA_SET_ORIENT_COUNT, QA_SET_ORIENT_KEYS, 4}};
        for (int t = 0; t < 3; ++t)
        {
            const uint32_t count = qaU16(set, fields[t][0]);
            // Resolves the stored block offset into a pointer inside the image.
            const uint8_t* block = m.image.Link(set, fields[t][1]);
            n.tracks[t].frames.resize(count);
            n.tracks[t].components.resize(count * fields[t][2]);
            for (uint32_t i = 0; i < count; ++i)
                n.tracks[t].frames[i] = qkLoadU16(block + i * 2);
            for (uint32_t i = 0; i < count * fields[t][2]; ++i)
                n.tracks[t].components[i] = qkLoadU16(block + count * 2 + i * 2);
        }
        out.push_back(std::move(n));
    }
    return out;
}

const uint8_t* Bytes(const std::vector<uint16_t>& v)
{
    return reinterpret_cast<const uint8_t*>(v.data()); // little-endian host: the stored order
}

void CheckedImage(benchmark::State& state)
{
    const Model m = Build();
    // A nonzero result marks the image as refused.
    if (qActorCheckImage(m.image, NoStride))
        state.SkipWithError("image refused");
    const uint8_t* anim = m.image.base + m.anim;
    for (auto _ : state)
        for (int32_t step = 0; step < 1000; ++step)
        {
            // 122880 / 1000 truncates to 122, so the 1000 samples run from time 0 to 121878, just
            // short of the end.
            const int32_t time = step * (kEnd * 1024 / 1000);
            for (uint32_t offset : m.nodes)
            {
                const uint8_t* node = m.image.base + offset;
                float p[3], s[3];
                Quaternion q;
                // Each entry point is handed the image, animation and node and works from the
                // image bytes on every call, unlike the pre-copied arrays below.
                qAnimSamplePosition(p, m.image, anim, node, time);
                qAnimSampleOrientation(q, m.image, anim, node, time);
                qAnimSampleScale(s, m.image, anim, node, time);
                benchmark::DoNotOptimize(p);
                benchmark::DoNotOptimize(q);
                benchmark::DoNotOptimize(s);
            }
        }
}
BENCHMARK(CheckedImage)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

void NativeArrays(benchmark::State& state)
{
    const Model m = Build();
    const std::vector<NativeNode> nodes = CopyTracks(m);
    for (auto _ : state)
        for (int32_t step = 0; step < 1000; ++step)
        {
            const int32_t time = step * (kEnd * 1024 / 1000);
            for (const NativeNode& n : nodes)
            {
                float p[3], s[3];
                Quaternion q;
                const NativeTrack &tp = n.tracks[0], &ts = n.tracks[1], &tq = n.tracks[2];
                // This calls the same decoder directly on the copied arrays, viewed as bytes
                // through Bytes().
                qAnimDecodeVec3(p, n.position, uint32_t(tp.frames.size()), Bytes(tp.frames),
                                Bytes(tp.components), time, n.smooth);
                // Any component within 0.51 × step of zero snaps to zero. With step 0.01 that
                // threshold is 0.0051.
                for (int c = 0; c < 3; ++c)
                    if (p[c] <= 0.51f * n.position.step[c] && -p[c] <= 0.51f * n.position.step[c])
                        p[c] = 0.0f;
                qAnimDecodeQuat(q, n.orientation, uint32_t(tq.frames.size()), Bytes(tq.frames),
                                Bytes(tq.components), time, n.smooth, n.base);
                qAnimDecodeVec3(s, n.scale, uint32_t(ts.frames.size()), Bytes(ts.frames),
                                Bytes(ts.components), time, n.smooth);
                benchmark::DoNotOptimize(p);
                benchmark::DoNotOptimize(q);
                benchmark::DoNotOptimize(s);
            }
        }
}
// Each iteration takes 1000 × 60 × 3 = 180,000 samples, hence milliseconds.
BENCHMARK(NativeArrays)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
} // namespace
