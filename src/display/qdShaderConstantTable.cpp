// Shader constant tables and the anti-aliasing filters' constants.
#include "display/qdShaderConstantTable.h"

#include <algorithm>

#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"

// Gathers only own-block handles (blockKind 1) of the vertex shader, then the pixel shader, and
// packs each as register, size with kind 0 or 1 in bits 14-15, and its handle index as key. For
// example, a hash used by vertex handle 3 and pixel handle 5 becomes one entry with firstUse 0 and
// useCount 2.
void ShaderConstantTable::Build(const ShaderRecord* vertex, const ShaderRecord* pixel)
{
    struct Found
    {
        uint32_t hash;
        ShaderConstantUse use;
    };
    std::vector<Found> found;
    const ShaderRecord* shaders[2] = {vertex, pixel};
    for (uint32_t kind = 0; kind < 2; ++kind)
    {
        if (!shaders[kind])
            continue;
        const std::vector<ShaderConstantHandle>& handles = shaders[kind]->handles;
        for (uint32_t i = 0; i < handles.size(); ++i)
        {
            const ShaderConstantHandle& h = handles[i];
            if (h.blockKind != 1 || !h.constant)
                continue;
            // Capping at 0x3FFF keeps the count out of the kind bits: a count of 20000 is stored
            // as 16383.
            const uint16_t size = uint16_t(std::min<uint32_t>(h.count, 0x3FFF));
            found.push_back({h.constant->nameHash, {h.reg, uint16_t(size | (kind << 14)), i}});
        }
    }
    // Sorting by hash lets Find binary-search, and a stable sort keeps a hash's vertex uses ahead
    // of its pixel uses.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.hash < b.hash; });
    entries.clear();
    uses.clear();
    for (const Found& f : found)
    {
        // Equal hashes are adjacent after the sort, so each hash gets exactly one entry and its
        // uses are contiguous from firstUse.
        if (entries.empty() || entries.back().nameHash != f.hash)
            entries.push_back({f.hash, uint16_t(uses.size()), 0});
        ++entries.back().useCount;
        uses.push_back(f.use);
    }
}

uint16_t ShaderConstantTable::Find(uint32_t nameHash) const
{
    // lower_bound needs entries in ascending hash order, which Build guarantees.
    auto it = std::lower_bound(entries.begin(), entries.end(), nameHash,
                               [](const ShaderConstantEntry& e, uint32_t h) { return e.nameHash < h; });
    // A table with 0xFFFF or more entries answers absent for every hash, because such an index
    // could not be told apart from the marker.
    if (it == entries.end() || it->nameHash != nameHash || entries.size() >= QD_CONSTANT_ABSENT)
        return QD_CONSTANT_ABSENT;
    return uint16_t(it - entries.begin());
}

int32_t ShaderConstantTable::Apply(ShaderRecord* vertex, ShaderRecord* pixel, uint16_t index,
                                   const float* values, uint32_t kind) const
{
    if (index == QD_CONSTANT_ABSENT || index >= entries.size() || !values)
        return 0;
    const ShaderConstantEntry& e = entries[index];
    int32_t matched = 0;
    // The bound on uses.size() also stops a stale entry from reading past the uses.
    for (uint32_t u = e.firstUse; u < uint32_t(e.firstUse) + e.useCount && u < uses.size(); ++u)
    {
        const ShaderConstantUse& use = uses[u];
        const uint32_t useKind = use.sizeAndKind >> 14;
        // With QD_CONSTANT_BOTH, kinds 0 and 1 pass; otherwise only uses of exactly the requested
        // kind are written.
        if (kind == QD_CONSTANT_BOTH ? useKind > 1 : useKind != kind)
            continue;
        ShaderRecord* s = useKind == 0 ? vertex : pixel;
        ShaderConstantHandle h;
        // The handle is rebuilt from the stored handle index instead of the shader's handles
        // vector.
        qdShaderGetConstantHandle(&h, s, use.key);
        const uint32_t count = use.sizeAndKind & 0x3FFF;
        // One register takes a single vector of four floats; larger counts read 4 * count floats
        // from values, so the caller's buffer must be that long.
        if (count <= 1)
            qdSetShaderConstantVector(s, h, values);
        else
            qdSetShaderConstantArray(s, h, values, count);
        matched = 1;
    }
    // QD_CONSTANT_BOTH reports 1 even when no use matched.
    return kind == QD_CONSTANT_BOTH ? 1 : matched;
}

namespace
{
void Set(const ShaderConstantTable& t, ShaderRecord* vs, ShaderRecord* ps, uint32_t hash, const float v[4],
         uint32_t kind)
{
    const uint16_t i = t.Find(hash);
    if (i != QD_CONSTANT_ABSENT)
        t.Apply(vs, ps, i, v, kind);
}
} // namespace

void qdApplyFilterConstants(FilterConstants which, const ShaderConstantTable& t, ShaderRecord* vs,
                            ShaderRecord* ps, uint32_t width, uint32_t height)
{
    // A zero size would divide by zero below, so nothing is set.
    if (width == 0 || height == 0)
        return;
    // The hash is computed once, on the first call.
    static const uint32_t kInvViewport = qkNameHash("cInvViewportSize");
    // For a 1920 x 1080 target this gives about 0.000521 and 0.000926.
    const float iw = 1.0f / float(width), ih = 1.0f / float(height);
    const float inv[4] = {iw, ih, 0.0f, 0.0f};
    switch (which)
    {
    case FilterConstants::DlaaHighPrePass:
    case FilterConstants::DlaaMainPass:
    case FilterConstants::Edaa:
        // These three filters set only the inverse viewport size, and only on pixel uses.
        Set(t, vs, ps, kInvViewport, inv, QD_CONSTANT_PIXEL);
        return;
    case FilterConstants::Fxaa:
    {
        const float quarter[4] = {0.25f, 0, 0, 0}, a[4] = {0.0078125f, 0, 0, 0}, b[4] = {0.125f, 0, 0, 0},
                    c[4] = {8.0f, 0, 0, 0};
        // One constant goes to vertex uses only, the inverse size to both kinds, and three scalars
        // in x to pixel uses only.
        Set(t, vs, ps, 0x357425FEu, quarter, QD_CONSTANT_VERTEX);
        Set(t, vs, ps, kInvViewport, inv, QD_CONSTANT_BOTH);
        Set(t, vs, ps, 0xB6215185u, a, QD_CONSTANT_PIXEL);
        Set(t, vs, ps, 0x609E9303u, b, QD_CONSTANT_PIXEL);
        Set(t, vs, ps, 0x095BDA7Cu, c, QD_CONSTANT_PIXEL);
        return;
    }
    case FilterConstants::Fxaa3:
    {
        Set(t, vs, ps, kInvViewport, inv, QD_CONSTANT_BOTH);
        // kHashes[i] pairs with values[i]; the rows derived from width and height are in pixels,
        // e.g. row 1 x is -0.5 / 1920 for a 1920-wide target.
        static const uint32_t kHashes[11] = {0x07D4CE03u, 0x73B23609u, 0x827164C0u, 0xD3383197u,
                                             0x5D9373CAu, 0x0B91896Eu, 0xB50EFDF0u, 0x857376FDu,
                                             0x4B91EA3Fu, 0x03BEB773u, 0x3FB723D8u};
        const float w = float(width), h = float(height);
        const float values[11][4] = {{iw, ih, 0, 0},
                                     {-0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h},
                                     {-2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h},
                                     {8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h},
                                     {0.75f, 0, 0, 0},
                                     {0.166f, 0, 0, 0},
                                     {8.0f, 0, 0, 0},
                                     {0, 0, 0, 0},
                                     {0.125f, 0, 0, 0},
                                     {0.05f, 0, 0, 0},
                                     {1.0f, -1.0f, 0.25f, -0.25f}};
        for (int i = 0; i < 11; ++i)
            Set(t, vs, ps, kHashes[i], values[i], QD_CONSTANT_BOTH);
        return;
    }
    }
}

int qdApplyPassFilterConstants(FilterConstants which, const PostProcPass* pass)
{
    const Mesh* mesh = pass ? pass->material : nullptr;
    // The pass needs a material whose current set index is in range and holds at least one
    // material.
    if (!mesh || mesh->currentSet >= mesh->sets.size() || mesh->sets[mesh->currentSet].materials.empty())
        return 0;
    const Material& m = mesh->sets[mesh->currentSet].materials[0];
    if (!m.vertexShader && !m.pixelShader)
        return 0;
    // A pass without its own target is sized by the display's current target.
    const RenderTarget* t = pass->target ? pass->target : qdDisplay.currentTarget;
    if (!t || t->width == 0 || t->height == 0)
        return 0;
    // Built per call: a pass's shaders can be replaced by a reload between frames.
    ShaderConstantTable table;
    table.Build(m.vertexShader, m.pixelShader);
    qdApplyFilterConstants(which, table, m.vertexShader, m.pixelShader, t->width, t->height);
    // 1 means constants were attempted, not that any name matched.
    return 1;
}
