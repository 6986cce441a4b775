// Morph targets, processor skinning and morph buffers.
#include "actor/qActorMorph.h"

#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorRender.h"
#include "display/qdBuffers.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Writes vertex data for actor instances on the processor. qActorUpdateMorphs blends up to six
// weighted morph targets per node into a vertex buffer. qActorSkinToShadowBuffer transforms a soft
// skin's vertices by the instance's skinning matrices into 24-byte position-and-normal outputs,
// and qCreateMorphVertexBuffer makes the per-node copies that blends write into. Morph writes
// happen only on the thread recorded by qActorSetMainThread; other threads can only flag the
// instance for a later update. The shared shadow buffer is file-level state whose done flag is set
// by skinning into it and cleared by qActorNewShadowBufferFrame. Morph records come from the model
// image and are checked against its size first.
constexpr uint32_t kMorphArrays = 64, kMorphEntry = 48;
// The source format must carry both of these semantics; without either one,
// qActorSkinToShadowBuffer writes nothing.
constexpr int32_t kBlendWeightSemantic = 8, kBlendIndexSemantic = 9;

// Holds the thread that ran static initialisation until qActorSetMainThread, which
// qActorModuleInit calls, replaces it.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
VertexBuffer* g_shadowBuffer = nullptr;
uint32_t g_shadowBufferFrame = 0;
bool g_shadowBufferDone = false;

// Converts by truncation: the exponent is rebiased from 127 to 15 and the top 10 mantissa bits are
// kept. Values too small for a normal half become a signed zero; values too large, including
// infinities and NaN, become a signed infinity. For example, 1.0f has exponent field 127, which
// becomes 15 with mantissa 0, giving 0x3C00.
uint16_t FloatToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    int32_t exp = int32_t((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFF;
    if (exp <= 0)
        return uint16_t(sign);
    if (exp >= 31)
        return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint32_t(exp) << 10 | mant >> 13);
}

void WriteVector(uint8_t* at, int32_t kind, const float v[3])
{
    // A half-kind vector takes 6 bytes; any other kind is written as three raw floats in 12 bytes.
    if (kind == QD_KIND_HALF)
        for (int i = 0; i < 3; ++i)
        {
            const uint16_t h = FloatToHalf(v[i]);
            std::memcpy(at + 2 * i, &h, 2);
        }
    else
        std::memcpy(at, v, 12);
}

const VertexFormat* FormatOf(const VertexBuffer* buffer)
{
    // An explicit format takes precedence. Otherwise a non-negative formatId selects a stock
    // format, and a negative one gives null, which makes callers skip the buffer.
    if (buffer->format)
        return buffer->format;
    return buffer->formatId >= 0 ? qdGetStockVertexFormat(uint32_t(buffer->formatId), 0) : nullptr;
}

bool OnMainThread()
{
    return std::this_thread::get_id() == g_mainThread.load();
}

// The morph record of a node (its MorphWeightTrack), checked to hold `arrays` target arrays of n entries.
const uint8_t* MorphData(const ActorModel* model, const uint8_t* record, uint32_t arrays, uint32_t* n)
{
    if (!record)
        return nullptr;
    // The vertex count is read at offset 4. The size check uses 64-bit arithmetic so that a large
    // count cannot wrap. For example, 3 arrays of 100 vertices need 64 + 3 × 100 × 48 = 14464
    // bytes between the record and the end of the image.
    const uint32_t count = qaU32(record, 4);
    const uint64_t bytes = uint64_t(kMorphArrays) + uint64_t(arrays) * count * kMorphEntry;
    const uint64_t at = uint64_t(record - model->image.base);
    if (!count || at + bytes > model->image.size)
        return nullptr;
    *n = count;
    return record;
}

// Blends into buffer; answers whether the weights are all 0 (the base was written).
bool Blend(const ActorModel* model, const uint8_t* record, NodeInstance* node, VertexBuffer* buffer,
           bool normals)
{
    float weights[6];
    uint8_t targets[6];
    uint32_t active = 0, maxTarget = 0;
    // A slot whose target is 0 gets weight 0. `active` ends one past the last slot with a nonzero
    // weight, so trailing zero slots are never visited.
    for (uint32_t k = 0; k < 6; ++k)
    {
        targets[k] = node->morphTargets[k];
        weights[k] = targets[k] ? node->morphWeights[k] : 0.0f;
        if (weights[k] != 0.0f)
            active = k + 1;
        maxTarget = std::max<uint32_t>(maxTarget, targets[k]);
    }
    uint32_t n = 0;
    // Targets index arrays 0 to maxTarget, and array 0 is the base, so maxTarget + 1 arrays must
    // fit. With targets {2, 0, 5, 0, 0, 0}, six arrays are checked.
    const uint8_t* data = MorphData(model, record, maxTarget + 1, &n);
    const VertexFormat* format = buffer ? FormatOf(buffer) : nullptr;
    // The return value still reports all-zero weights when nothing could be written, so
    // MorphNode's bookkeeping depends only on the weights.
    if (!data || !format)
        return active == 0;
    const int32_t posAt = qdVertexFormatGetOffset(format, QD_USAGE_POSITION);
    const int32_t normalAt = qdVertexFormatGetOffset(format, QD_USAGE_NORMAL);
    const int32_t posKind = qdVertexFormatGetKind(format, QD_USAGE_POSITION);
    const int32_t normalKind = qdVertexFormatGetKind(format, QD_USAGE_NORMAL);
    const uint32_t stride = buffer->stride;
    // Only vertices present in both the morph record and the buffer are written.
    const uint32_t count = std::min(n, buffer->count);
    uint8_t* out = static_cast<uint8_t*>(qdLockVertexBuffer(buffer, 0));
    if (!out)
        return active == 0;
    const uint8_t* base = data + kMorphArrays;
    for (uint32_t v = 0; v < count; ++v)
    {
        const uint8_t* e = base + size_t(v) * kMorphEntry;
        float p[3] = {qaF32(e, 0), qaF32(e, 4), qaF32(e, 8)};
        float q[3] = {qaF32(e, 16), qaF32(e, 20), qaF32(e, 24)};
        for (uint32_t k = 0; k < active; ++k)
        {
            if (weights[k] == 0.0f)
                continue;
            // Target entries are added scaled by their weight, so they act as offsets from the
            // base. Target array t starts t × n entries after the base array.
            const uint8_t* t = base + (size_t(targets[k]) * n + v) * kMorphEntry;
            for (int i = 0; i < 3; ++i)
            {
                p[i] += weights[k] * qaF32(t, 4 * i);
                q[i] += weights[k] * qaF32(t, 16 + 4 * i);
            }
        }
        uint8_t* vertex = out + size_t(v) * stride;
        // A vector is written only if 12 bytes fit inside the stride. The same test is applied to
        // half vectors, even though they use only 6 bytes.
        if (posAt >= 0 && uint32_t(posAt) + 12 <= stride)
            WriteVector(vertex + posAt, posKind, p);
        if (normals && normalAt >= 0 && uint32_t(normalAt) + 12 <= stride)
        {
            const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            // Normals shorter than the smallest normal float become the zero vector instead of
            // being divided by a near-zero length.
            if (l < 1.1754944e-38f)
                q[0] = q[1] = q[2] = 0.0f;
            else
                q[0] /= l, q[1] /= l, q[2] /= l;
            WriteVector(vertex + normalAt, normalKind, q);
        }
    }
    qdVertexBufferUnlock(buffer, 0, 0);
    return active == 0;
}

bool AllWeightsZero(const NodeInstance* node)
{
    for (uint32_t k = 0; k < 6; ++k)
        if (node->morphTargets[k] && node->morphWeights[k] != 0.0f)
            return false;
    return true;
}

void MorphNode(ActorInstance* instance, NodeInstance* node, const uint8_t* record, VertexBuffer* buffer,
               bool doubleBuffered)
{
    // QA_NI_VERTS_MORPHED means the buffer may hold non-base data. When the weights are zero and
    // that flag is clear, the buffer already holds the base, so there is nothing to do.
    const bool allZero = AllWeightsZero(node);
    if (allZero && !(node->flags & QA_NI_VERTS_MORPHED))
        return; // the base is in place: nothing to do
    Blend(instance->model, record, node, buffer, (node->flags & QA_NI_MORPH_NORMALS) != 0);
    if (!allZero)
    {
        node->flags |= QA_NI_VERTS_MORPHED;
        node->morphRewrites = 0;
        // A double-buffered morph alternates copies, so QA_NI_MORPH_TOGGLE flips on every write.
        if (doubleBuffered)
            node->flags ^= QA_NI_MORPH_TOGGLE;
        return;
    }
    // The weights fell to 0 and the base was written once more; a double-buffered buffer needs both copies.
    if (doubleBuffered)
        node->flags ^= QA_NI_MORPH_TOGGLE;
    // For example, when a double-buffered node's weights drop to zero: the first call writes the
    // base and sets the rewrite count to 1; the second call writes it again and clears both flags;
    // the third call returns early.
    if (++node->morphRewrites >= (doubleBuffered ? 2u : 1u))
    {
        node->flags &= ~(QA_NI_VERTS_MORPHED | QA_NI_MORPH_TOGGLE);
        node->morphRewrites = 0;
    }
}

} // namespace

void qActorSetMainThread()
{
    g_mainThread = std::this_thread::get_id();
}

void qActorUpdateMorphs(ActorInstance* instance, bool deferred)
{
    if (!instance || !instance->model || !instance->nodes)
        return;
    // Only the recorded main thread writes morph buffers. A deferred call from another thread
    // leaves QA_IF_UPDATE_MORPH set so the update can be run later.
    if (!OnMainThread())
    {
        if (deferred)
            instance->flags |= QA_IF_UPDATE_MORPH;
        return;
    }
    const ActorModel* model = instance->model;
    const bool soft = (qActorFlags(model) & QA_MF_SOFT_SKIN) != 0;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* node = &instance->nodes[i];
        if (!(node->flags & QA_NI_MORPH_KEYS) || !node->modelNode)
            continue;
        // With soft skinning, every morph node shares the first soft skin's vertex buffer. The
        // first node with morph keys triggers one blend, and the loop then stops.
        if (soft)
        {
            uint8_t* skin = qActorSoftSkinAt(model, 0);
            const ActorGeometryRefs* refs = skin ? qActorGeometryRefs(model, skin) : nullptr;
            const uint8_t* record = skin ? model->image.Link(skin, QA_SKIN_MORPH) : nullptr;
            if (refs && refs->vertices && record)
                MorphNode(instance, node, record, refs->vertices,
                          (record[QA_MORPH_FLAGS] & QA_MORPHF_MORPHED) != 0);
            break; // the first morph node writes the skin
        }
        const uint8_t* record = model->image.Link(node->modelNode, QA_NODE_MORPH);
        if (node->morphBuffer && record)
            MorphNode(instance, node, record, node->morphBuffer, false);
        node->flags &= ~QA_NI_MORPH_DIRTY;
    }
}

uint32_t qActorSkinToShadowBuffer(ActorInstance* instance, VertexBuffer* buffer, bool flat)
{
    if (!instance || !instance->model || !buffer)
        return 0;
    const ActorModel* model = instance->model;
    uint8_t* skin = qActorSoftSkinAt(model, 0);
    const ActorGeometryRefs* refs = skin ? qActorGeometryRefs(model, skin) : nullptr;
    if (!refs || !refs->vertices || !refs->indices)
        return 0;
    VertexBuffer* source = refs->vertices;
    const VertexFormat* format = FormatOf(source);
    if (!format)
        return 0;
    uint32_t weightUsage = 0, indexUsage = 0;
    if (!qdVertexFormatFindSemantic(format, kBlendWeightSemantic, &weightUsage) ||
        !qdVertexFormatFindSemantic(format, kBlendIndexSemantic, &indexUsage))
        return 0;
    const int32_t posAt = qdVertexFormatGetOffset(format, QD_USAGE_POSITION);
    const int32_t normalAt = qdVertexFormatGetOffset(format, QD_USAGE_NORMAL);
    const int32_t weightAt = qdVertexFormatGetOffset(format, weightUsage);
    const int32_t indexAt = qdVertexFormatGetOffset(format, indexUsage);
    const uint32_t stride = source->stride;
    // Position, blend weights and blend indices must each fit 12 bytes within the source stride;
    // the normal is optional. The output needs at least 24 bytes per vertex for position and
    // normal.
    if (posAt < 0 || weightAt < 0 || indexAt < 0 ||
        uint32_t(std::max({posAt, weightAt, indexAt})) + 12 > stride ||
        (normalAt >= 0 && uint32_t(normalAt) + 12 > stride) || buffer->stride < 24)
        return 0;
    // Output is capped at QA_SHADOW_BUFFER_MAX_VERTICES vertices as well as by both buffers'
    // counts.
    const uint32_t limit = std::min({source->count, buffer->count, QA_SHADOW_BUFFER_MAX_VERTICES});
    const auto* in = static_cast<const uint8_t*>(qdLockVertexBuffer(source, 0x100));
    const auto* indices = static_cast<const uint16_t*>(qdIndexBufferLock(refs->indices, 0x100));
    auto* out = static_cast<uint8_t*>(qdLockVertexBuffer(buffer, 0));
    uint32_t written = 0;
    if (in && indices && out)
    {
        std::vector<uint8_t> visited(limit, 0);
        const uint8_t* prims = model->image.Link(skin, QA_MESH_PRIMS);
        const uint32_t indexCount = refs->indices->count;
        uint32_t primCount = 0; // the batches' primitives follow one another
        const uint8_t* batches = model->image.Link(skin, QA_MESH_BATCHES);
        // A skin's primitives follow one another across its batches, so their total is the sum of
        // each batch's primitive count.
        for (uint32_t b = 0; batches && b < qaU32(skin, QA_MESH_BATCH_COUNT); ++b)
            primCount += qaU16(batches + size_t(b) * QA_BATCH_SIZE, QA_BATCH_PRIM_COUNT);
        const Mat34* m = instance->skinning;
        const uint32_t bones = m ? instance->skinningCount : 0;
        for (uint32_t p = 0; prims && p < primCount; ++p)
        {
            const uint8_t* prim = prims + size_t(p) * QA_SKIN_PRIM_SIZE;
            const uint32_t first = qaU32(prim, 68), count = qaU16(prim, 74);
            // Ranges that run past the index buffer are skipped. The check is written as a
            // subtraction so that first + count cannot overflow.
            if (first > indexCount || count > indexCount - first)
                continue;
            for (uint32_t k = first; k < first + count; ++k)
            {
                const uint32_t v = indices[k];
                // Without flat, each vertex is written once at its own index, tracked by
                // `visited`. With flat, the output slot is the index position, so shared vertices
                // are written once per use.
                const uint32_t at = flat ? k : v;
                if (v >= limit || at >= limit || (!flat && visited[v]))
                    continue;
                visited[v] = 1;
                const uint8_t* src = in + size_t(v) * stride;
                float pos[3], nrm[3] = {0, 0, 0}, w[3], bi[3];
                std::memcpy(pos, src + posAt, 12);
                if (normalAt >= 0)
                    std::memcpy(nrm, src + normalAt, 12);
                std::memcpy(w, src + weightAt, 12);
                std::memcpy(bi, src + indexAt, 12);
                float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, sum = 0.0f;
                for (int j = 0; j < 3; ++j)
                {
                    // Bone indices are stored as floats. A negative index maps to `bones`, and the
                    // next test then drops it.
                    const uint32_t bone = bi[j] >= 0.0f ? uint32_t(bi[j]) : bones;
                    if (bone >= bones)
                        continue; // an index outside the skinning matrices adds nothing
                    const float(*r)[4] = m[bone].m;
                    for (int c = 0; c < 3; ++c)
                    {
                        // Each skinning matrix row c is applied to (x, y, z, 1) for the position
                        // and to (x, y, z, 0) for the normal.
                        sp[c] += w[j] * (r[c][0] * pos[0] + r[c][1] * pos[1] + r[c][2] * pos[2] + r[c][3]);
                        sn[c] += w[j] * (r[c][0] * nrm[0] + r[c][1] * nrm[1] + r[c][2] * nrm[2]);
                    }
                    sum += w[j];
                }
                // The position is divided by the sum of the weights used, and a zero sum leaves it
                // as it is. For example, weights 0.5 and 0.5 on bones 2 and 7 give 0.5·M2·p +
                // 0.5·M7·p, divided by 1.
                const float inv = sum != 0.0f ? 1.0f / sum : 1.0f;
                const float l = std::sqrt(sn[0] * sn[0] + sn[1] * sn[1] + sn[2] * sn[2]);
                const float nl = l > 1.1754944e-38f ? 1.0f / l : 0.0f;
                float result[6] = {sp[0] * inv, sp[1] * inv, sp[2] * inv, sn[0] * nl, sn[1] * nl, sn[2] * nl};
                std::memcpy(out + size_t(at) * buffer->stride, result, 24);
                ++written;
            }
        }
    }
    if (out)
        qdVertexBufferUnlock(buffer, 0, 0);
    if (indices)
        qdIndexBufferUnlock(refs->indices, 0, 0);
    if (in)
        qdVertexBufferUnlock(source, 0, 0);
    // Skinning into the shared buffer marks it as done for the current frame, whatever the number
    // of vertices written.
    if (buffer == g_shadowBuffer)
        g_shadowBufferDone = true;
    return written;
}

uint32_t qActorMaxMorphWord(const ActorInstance* instance, const NodeInstance* node)
{
    if (!instance || !instance->model || !instance->nodes)
        return 0;
    const ActorModel* model = instance->model;
    if (qActorFlags(model) & QA_MF_SOFT_SKIN)
    {
        uint8_t* skin = qActorSoftSkinAt(model, 0);
        const uint8_t* record = skin ? model->image.Link(skin, QA_SKIN_MORPH) : nullptr;
        // A soft-skinned model uses only the first soft skin's morph record. Its word at offset 0
        // is the result.
        return record ? qaU32(record, 0) : 0;
    }
    uint32_t first = 0, count = instance->nodeCount;
    if (node)
    {
        first = uint32_t(node - instance->nodes);
        // A node's subtree occupies the entries right after it in the depth-first array. The count
        // is clipped to the end of the array, and a node outside the array gives an empty range.
        count = first < instance->nodeCount ? std::min(node->subtreeSize, instance->nodeCount - first) : 0;
    }
    uint32_t best = 0;
    for (uint32_t i = first; i < first + count; ++i)
        if (const uint8_t* m = instance->nodes[i].modelNode)
            if (const uint8_t* record = model->image.Link(m, QA_NODE_MORPH))
                best = std::max(best, qaU32(record, 0));
    return best;
}

VertexBuffer* qCreateMorphVertexBuffer(NodeInstance* node, const ActorModel* model, const uint8_t* modelNode)
{
    if (!node || !model || !modelNode)
        return nullptr;
    // Cleared first, so every failure path leaves the node without a morph buffer.
    node->morphBuffer = nullptr;
    const ActorGeometryRefs* refs = nullptr;
    const uint8_t kind = modelNode[QA_NODE_KIND];
    if (kind == QA_KIND_MESH)
    {
        const uint8_t* mesh = qActorNodeMesh(model, modelNode, 0, 0);
        refs = mesh ? qActorGeometryRefs(model, mesh) : nullptr;
    }
    else if (kind == QA_KIND_BONE)
    {
        const uint8_t* skin = qActorSoftSkinAt(model, 0);
        refs = skin ? qActorGeometryRefs(model, skin) : nullptr;
    }
    if (!refs || !refs->vertices)
        return nullptr;
    VertexBuffer* source = refs->vertices;
    AllocDesc desc = *qkAllocDesc(QK_AD_RENDER_GEOMETRY);
    desc.category = "Morph";
    VertexBuffer* copy = nullptr;
    // The copy uses the same explicit format or stock format id as the source, with the "Morph"
    // category on a copy of the render-geometry allocation descriptor.
    int ok =
        source->format
            ? qdCreateVertexBufferForFormat("Morph", &copy, source->count, source->format, 2, &desc, 0, 0)
            : qdCreateVertexBuffer("Morph", &copy, source->count, source->formatId, 2, &desc, 0, 0);
    if (!ok || !copy)
        return nullptr;
    const void* data = qdLockVertexBuffer(source, 0x100);
    // The whole source, stride × count bytes, is copied. A source that cannot be locked leaves no
    // copy.
    if (data)
        qdVertexBufferWrite(copy, data, source->stride * source->count);
    else
    {
        qdDestroyVertexBuffer(copy);
        copy = nullptr;
    }
    qdVertexBufferUnlock(source, 0, 0);
    node->morphBuffer = copy;
    return copy;
}

void qActorReleaseMorphBuffers(ActorInstance* instance)
{
    if (!instance || !instance->nodes)
        return;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        qdDestroyVertexBuffer(instance->nodes[i].morphBuffer);
        instance->nodes[i].morphBuffer = nullptr;
        // Clearing the morphed flag means the next update treats the node as holding the base, so
        // zero weights write nothing.
        instance->nodes[i].flags &= ~QA_NI_VERTS_MORPHED;
    }
}

VertexBuffer* qActorCreateSharedShadowBuffer()
{
    // The buffer is created once and kept until qActorReleaseShadowBuffer. If creation fails, a
    // later call tries again.
    if (!g_shadowBuffer)
    {
        VertexBuffer* b = nullptr;
        if (qdCreateVertexBuffer("ShadowSkin", &b, QA_SHADOW_BUFFER_MAX_VERTICES, 0, 2,
                                 qkAllocDesc(QK_AD_RENDER_GEOMETRY), 0, 0))
            g_shadowBuffer = b;
        g_shadowBufferDone = false;
    }
    return g_shadowBuffer;
}

VertexBuffer* qActorSharedShadowBuffer()
{
    return g_shadowBuffer;
}

bool qActorSharedShadowBufferDone()
{
    return g_shadowBufferDone;
}

void qActorNewShadowBufferFrame()
{
    g_shadowBufferDone = false;
    // The frame counter only counts frames; it is incremented here and read nowhere in this file.
    ++g_shadowBufferFrame;
}

void qActorReleaseShadowBuffer()
{
    qdDestroyVertexBuffer(g_shadowBuffer);
    g_shadowBuffer = nullptr;
    g_shadowBufferDone = false;
}
