// Processor skinning of a 20,000-vertex soft skin into the shared shadow buffer (null device), against a
// plain loop that skins the same arrays with the same matrices into memory.
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorMorph.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdVertexFormat.h"
#include "kernel/qmTypes.h"
#include "platform/gfx/plGfxDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Twenty thousand vertices fit the 16-bit indices used below, and `(i * 7919u) % kVertices` always
// stays under this bound.
constexpr uint32_t kVertices = 20000;
// Bone indices are stored as `v % kBones`, `(v + 3) % kBones` and `(v + 9) % kBones`, so all of
// them are below 16 and the plain loop's range check never skips a bone here.
constexpr uint32_t kBones = 16;
// Setup writes only the first 12 floats (48 bytes) of each vertex, so the remaining 20 bytes stay
// zero.
constexpr uint32_t kStride = 68; // stock format 10: position, weights at 12, bone indices at 24, normal at 36

// Built once by TheSkin and shared by both benchmarks, so both skin the same vertices, indices and
// matrices.
struct Skin
{
    // model.image keeps a raw pointer into this storage, so the vector must not be resized after
    // setup.
    std::vector<uint8_t> image;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // instance.skinning points at this data, which ties the instance to this vector's storage.
    std::vector<Mat34> matrices;
    ActorModel model;
    ActorInstance instance;
    VertexBuffer* shared = nullptr;
    // Set only when both device buffers and the shared shadow buffer were created.
    bool ready = false;
};

// Writes v in host byte order with no bounds check, so the caller must keep at + 4 within the
// vector.
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// The fixture is a function-local static. Once ready is set it is returned untouched; otherwise
// the whole setup runs.
Skin& TheSkin()
{
    static Skin s;
    if (s.ready)
        return s;
    // The backend is chosen before the display is initialised, so no real graphics device is used.
    qdSetDisplayBackend(plGfxBackend::Null);
    qdInitDisplay();
    qdOpenDisplay(64, 64, 32, 24, QD_DISPLAY_WINDOWED);
    // The image: header, skin list, one soft skin of one batch with one primitive over every index.
    s.image.assign(1024, 0);
    Put32(s.image, QA_MODEL_FLAGS, QA_MF_SOFT_SKIN);
    s.image[QA_MODEL_SKIN_COUNT] = 1;
    // The skin list sits at offset 200, and its single entry points at the skin mesh record at
    // 300.
    Put32(s.image, QA_MODEL_SKINS, 200);
    Put32(s.image, 200, 300);
    const uint32_t skin = 300, batch = 500, prim = 600;
    Put32(s.image, skin + QA_MESH_VERTEX_COUNT, kVertices);
    Put32(s.image, skin + QA_MESH_BATCH_COUNT, 1);
    Put32(s.image, skin + QA_MESH_BATCHES, batch);
    Put32(s.image, skin + QA_MESH_PRIMS, prim);
    s.image[batch + QA_BATCH_PRIM_COUNT] = 1;
    Put32(s.image, prim + 68, 0);
    // 60000 indices over 20000 vertices means each vertex is referenced three times on average.
    const uint16_t count = 60000;
    std::memcpy(s.image.data() + prim + 74, &count, 2);
    // The model reads its image directly from s.image's bytes.
    s.model.image = ActorImage{s.image.data(), uint32_t(s.image.size())};

    s.vertices.assign(size_t(kVertices) * kStride, 0);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        // Weights 0.5 + 0.3 + 0.2 sum to 1 and the normal is (0, 1, 0). For example, v = 20 gives
        // position (20, 6, 1) and bones 4, 7 and 13.
        float f[12] = {float(v),
                       float(v % 7),
                       1.0f,
                       0.5f,
                       0.3f,
                       0.2f,
                       float(v % kBones),
                       float((v + 3) % kBones),
                       float((v + 9) % kBones),
                       0.0f,
                       1.0f,
                       0.0f};
        std::memcpy(s.vertices.data() + size_t(v) * kStride, f, sizeof(f));
    }
    s.indices.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        s.indices[i] = uint16_t((i * 7919u) % kVertices);
    s.matrices.resize(kBones);
    for (uint32_t b = 0; b < kBones; ++b)
        s.matrices[b] = Mat34{{{std::cos(0.1f * b), 0, std::sin(0.1f * b), float(b)},
                               {0, 1, 0, 0.5f},
                               {-std::sin(0.1f * b), 0, std::cos(0.1f * b), 0}}};

    ActorGeometryRefs refs;
    // Ties the device buffers to the skin mesh record written at offset 300.
    refs.offset = skin;
    qdCreateVertexBuffer("bench skin", &refs.vertices, kVertices, 10, 0, nullptr, 0, 0);
    // 20000 × 68 = 1,360,000 bytes.
    qdVertexBufferWrite(refs.vertices, s.vertices.data(), uint32_t(s.vertices.size()));
    qdCreateIndexBuffer("bench skin", &refs.indices, count, 0, nullptr);
    // Two bytes per 16-bit index: 120,000 bytes.
    qdIndexBufferWrite(refs.indices, s.indices.data(), count * 2);
    s.model.softSkins = {refs};
    s.instance.model = &s.model;
    s.instance.skinning = s.matrices.data();
    s.instance.skinningCount = kBones;
    s.shared = qActorCreateSharedShadowBuffer();
    // If any of the three creations fails, the skinning benchmark skips itself.
    s.ready = refs.vertices && refs.indices && s.shared;
    return s;
}

// The same arithmetic over plain arrays.
void PlainSkin(const Skin& s, float* out)
{
    // Each vertex appears three times in the index buffer, so this flag makes sure each one is
    // skinned only once, in index-buffer order.
    std::vector<uint8_t> visited(kVertices, 0);
    const Mat34* m = s.matrices.data();
    for (uint16_t index : s.indices)
    {
        // An index at or past kVertices is skipped along with vertices already done.
        if (index >= kVertices || visited[index])
            continue;
        visited[index] = 1;
        const uint8_t* src = s.vertices.data() + size_t(index) * kStride;
        float p[3], n[3], w[3], bi[3];
        std::memcpy(p, src, 12);
        std::memcpy(w, src + 12, 12);
        std::memcpy(bi, src + 24, 12);
        std::memcpy(n, src + 36, 12);
        float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, sum = 0.0f;
        for (int j = 0; j < 3; ++j)
        {
            // Bone indices are stored as floats, and the cast truncates them to integers.
            const uint32_t b = uint32_t(bi[j]);
            // A skipped bone adds neither its transform nor its weight to sum.
            if (b >= kBones)
                continue;
            for (int r = 0; r < 3; ++r)
            {
                // Positions use the full 3×4 matrix, including the translation column.
                sp[r] +=
                    w[j] * (m[b].m[r][0] * p[0] + m[b].m[r][1] * p[1] + m[b].m[r][2] * p[2] + m[b].m[r][3]);
                // Normals use only the 3×3 part, so translation does not affect them.
                sn[r] += w[j] * (m[b].m[r][0] * n[0] + m[b].m[r][1] * n[1] + m[b].m[r][2] * n[2]);
            }
            sum += w[j];
        }
        // With these weights sum is 1, so inv is 1. A zero sum leaves the result unscaled instead
        // of dividing by zero.
        const float inv = sum != 0.0f ? 1.0f / sum : 1.0f;
        const float l = std::sqrt(sn[0] * sn[0] + sn[1] * sn[1] + sn[2] * sn[2]);
        // 1.1754944e-38 is the smallest normal float. Shorter normals are written as zero instead
        // of being divided by a near-zero length.
        const float nl = l > 1.1754944e-38f ? 1.0f / l : 0.0f;
        // The output holds nine floats per vertex, but only the first six (position, then normal)
        // are written.
        float* o = out + size_t(index) * 9;
        o[0] = sp[0] * inv, o[1] = sp[1] * inv, o[2] = sp[2] * inv;
        o[3] = sn[0] * nl, o[4] = sn[1] * nl, o[5] = sn[2] * nl;
    }
}
} // namespace

static void BM_ActorSkinToShadowBuffer(benchmark::State& state)
{
    Skin& s = TheSkin();
    if (!s.ready)
    {
        // Skipping here keeps the benchmark from skinning through null buffers.
        state.SkipWithError("no buffers");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qActorSkinToShadowBuffer(&s.instance, s.shared, false));
}
BENCHMARK(BM_ActorSkinToShadowBuffer)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

static void BM_PlainSkinLoop(benchmark::State& state)
{
    Skin& s = TheSkin();
    // Allocated once outside the timed loop, with nine floats per vertex to match PlainSkin's
    // layout.
    std::vector<float> out(size_t(kVertices) * 9);
    for (auto _ : state)
    {
        PlainSkin(s, out.data());
        // Without this the compiler could discard the writes to out.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainSkinLoop)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
