// Model draw tables: a measuring walk over the model's nodes, variants, passes and parts, one
// allocation, and the same walk writing the items.
#include "render/ModelDrawTable.h"

#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Every table still referenced, searched linearly by model and level in Acquire and removed by
// Release when its last reference goes. Being a function-local static, it is constructed on first
// use.
std::vector<ModelDrawTable*>& TableCache()
{
    static std::vector<ModelDrawTable*> cache;
    return cache;
}

constexpr uint32_t kMdtBonePaletteConstantId = 56; // "cBoneMatrix"
constexpr uint32_t kMdtCustomFormat = 127;         // the mesh names a packaged vertex format
constexpr uint32_t kPassGroups[3] = {QA_MESH_GROUP_SOLID, QA_MESH_GROUP_CKEY, QA_MESH_GROUP_ALPHA};

// Rounds up to a multiple of 8: 13 becomes 20 and then 16 after the mask, 16 stays 16, and 0 stays
// 0.
uint32_t Align8(uint32_t v)
{
    return (v + 7u) & ~7u;
}

// The walk's storage: null pointers while measuring.
struct Build
{
    // The walk runs twice over the same model, level and flags, and it must make the same choices
    // both times. The writing walk then lands each item, list slot and record at the offsets the
    // measuring walk counted.
    const ActorModel* model;
    uint32_t level, flags;
    uint32_t nodeCount = 0, variantCount = 0;
    // Measured totals.
    uint32_t items = 0, listSlots = 0, recordBytes = 0, bindings = 0;
    // Written arrays and cursors.
    MeshDrawEntry* entries = nullptr;
    MeshDrawItem* itemArray = nullptr;
    const uint8_t** lists = nullptr;
    uint8_t* records = nullptr;
    const uint8_t** bindingArray = nullptr;
    // The cursors advance in both walks. The measured totals are added only while measuring, so
    // they stay fixed through the writing walk.
    uint32_t itemAt = 0, listAt = 0, recordAt = 0, bindingAt = 0;
    bool writing = false;

    // Reserves an 8-aligned record: a size of 20 takes 24 bytes. While measuring it adds to
    // recordBytes and answers null; while writing it answers the address at the cursor.
    uint8_t* Record(uint32_t size)
    {
        uint8_t* out = writing ? records + recordAt : nullptr;
        recordAt += Align8(size);
        if (!writing)
            recordBytes += Align8(size);
        return out;
    }
};

// The node's mesh-entry count, clamped to MDT_MAX_VARIANTS: 7 gives 5, 3 gives 3, and 0 gives 0.
uint32_t VariantsOf(const uint8_t* node)
{
    const uint32_t n = qaU32(node, QA_NODE_MESH_ENTRIES);
    return n == 0 ? 0 : (n > MDT_MAX_VARIANTS ? MDT_MAX_VARIANTS : n);
}

// The bones a vertex shader's palette holds ("cBoneMatrix" among the shared matrices); 0 without one.
uint32_t MdtPaletteBones(ShaderRecord* shader)
{
    // The handle is only read when a shader was given, because the && in the return
    // short-circuits.
    ShaderConstantHandle h;
    if (shader)
        qdShaderFindConstantById(&h, shader, kMdtBonePaletteConstantId);
    // The constant's count is divided by 3, so a count of 96 answers 32 bones. Any other block
    // kind answers 0.
    return shader && h.blockKind == 2 ? h.count / 3u : 0u;
}

// A material whose every pass names both its shaders draws the part with them: its binding's programs set
// them, and a stock pair after its call would put them back to the format's. Answers its first pass's
// vertex shader, or null when the part takes the stock pair.
ShaderRecord* MdtMaterialVertexShader(const QkResourceRecord* record)
{
    // The resource record is read as a Mesh, whose sets hold the material passes.
    const auto* material = static_cast<const Mesh*>(record);
    if (!material || material->sets.empty())
        return nullptr;
    // A currentSet past the end falls back to set 0.
    const MaterialSet& set =
        material->sets[material->currentSet < material->sets.size() ? material->currentSet : 0];
    if (set.materials.empty())
        return nullptr;
    // A single pass missing either shader makes the whole part take the stock pair.
    for (const Material& pass : set.materials)
        if (!pass.vertexShader || !pass.pixelShader)
            return nullptr;
    return set.materials[0].vertexShader;
}

// Items of one pass of one mesh; answers how many.
uint32_t PassItems(Build& b, uint8_t* mesh, uint32_t pass, MeshDrawItem* out)
{
    // Without vertices or indices, or for a vertex type with no stock pair, the pass makes no
    // items.
    const ActorGeometryRefs* refs = qActorGeometryRefs(b.model, mesh);
    // A mesh of a packaged format (an instanced one, say) takes the stock shaders of the format it extends.
    uint32_t vertexType = mesh[QA_MESH_STOCK_FORMAT];
    // Only the packaged marker with a non-negative format id is remapped; otherwise the mesh's own
    // stock type stands.
    if (vertexType == kMdtCustomFormat && refs && refs->format && refs->format->formatId >= 0)
        vertexType = uint32_t(refs->format->formatId);
    uint32_t vs = 0, ps = 0;
    if (!refs || !refs->vertices || !refs->indices ||
        !ModelDrawStockShaders(vertexType, b.flags, qActorFlags(b.model), &vs, &ps))
        return 0;
    const ActorImage& im = b.model->image;
    uint8_t* batches = im.Link(mesh, QA_MESH_BATCHES);
    uint8_t* prims = im.Link(mesh, QA_MESH_PRIMS);
    const uint32_t counts[3] = {qaU32(mesh, QA_MESH_GROUP_SOLID), qaU32(mesh, QA_MESH_GROUP_CKEY),
                                qaU32(mesh, QA_MESH_GROUP_ALPHA)};
    const uint32_t batchCount = qaU32(mesh, QA_MESH_BATCH_COUNT);
    // Batches are stored solid, then ckey, then alpha. With counts {3, 2, 4}, pass 1 starts at
    // batch 3 and pass 2 takes batches 5 to 8.
    const uint32_t first = pass == 0 ? 0 : (pass == 1 ? counts[0] : counts[0] + counts[1]);
    // Pass 0 starts at primitive 0, and the other passes start at the group's recorded first
    // primitive. Within a group, primitives follow batch by batch.
    uint32_t primAt = pass == 0 ? 0 : qaU32(mesh, pass == 1 ? QA_MESH_FIRST_CKEY : QA_MESH_FIRST_ALPHA);
    uint32_t made = 0;
    // The loop also stops at batchCount, so a group count larger than the batch array does not
    // read past it.
    for (uint32_t i = 0; i < counts[pass] && batches && first + i < batchCount; ++i)
    {
        const uint8_t* batch = batches + size_t(first + i) * QA_BATCH_SIZE;
        const uint32_t n = qaU16(batch, QA_BATCH_PRIM_COUNT);
        const uint8_t* prim = prims ? prims + size_t(primAt) * QA_MESH_PRIM_SIZE : nullptr;
        // primAt advances even for batches that are skipped later, so following batches keep their
        // primitive offsets.
        primAt += n;
        // Draws: one per primitive of a kind the layers draw, with indices.
        uint32_t draws = 0;
        for (uint32_t p = 0; prim && p < n; ++p)
        {
            const uint8_t* q = prim + size_t(p) * QA_MESH_PRIM_SIZE;
            const uint32_t type = q[0];
            // Types 0 and 6, types of 8 and up, and primitives with a zero 16-bit field at offset
            // 2 or 4 are skipped. The drawing loop below applies the same test, so the draws
            // counted here equal the draw records written there.
            if (type == 0 || type == 6 || type >= 8 || qaU16(q, 4) == 0 || qaU16(q, 2) == 0)
                continue;
            ++draws;
        }
        // A batch with nothing to draw makes no item and takes no binding, list slot or record.
        if (draws == 0)
            continue;
        // The part's state: its material's shared binding, called as a run of one.
        const QkResourceRecord* material = nullptr;
        // The part's material is found at the geometry's first batch plus the batch's index in the
        // model's batch array. An index out of range leaves the part without a material.
        if (refs->firstBatch + first + i < b.model->batches.size())
            material = b.model->batches[refs->firstBatch + first + i].material;
        const uint8_t* binding = nullptr;
        // Only the writing walk acquires bindings, so the table holds one reference per binding it
        // stores. Measuring counts one per material, which is an upper bound because Acquire can
        // answer null.
        if (material && b.writing)
        {
            binding = MaterialBinding::Acquire(static_cast<Mesh*>(const_cast<QkResourceRecord*>(material)), 0,
                                               nullptr);
            if (binding)
                b.bindingArray[b.bindingAt++] = binding;
        }
        else if (material)
        {
            ++b.bindings;
        }
        ShaderRecord* const ownVertexShader = MdtMaterialVertexShader(material);
        const bool ownShaders = ownVertexShader != nullptr;
        // The commands are: a call when there is a material, the stock shaders unless the material
        // brings its own, and the vertex streams. A material on the stock pair with 4 draws gives
        // 3 commands and 7 list slots.
        const uint32_t commands = (material ? 1u : 0u) + (ownShaders ? 0u : 1u) + 1u;
        const uint32_t slots = commands + draws;
        const uint8_t** list = b.writing ? b.lists + b.listAt : nullptr;
        b.listAt += slots;
        if (!b.writing)
            b.listSlots += slots;
        uint32_t slot = 0;
        if (material)
        {
            // The call is sized for a run of one. With a null binding it is still written, with a
            // count of 0, and still takes its slot.
            uint8_t* call = b.Record(rcWriteCallRun(nullptr, 0, nullptr, 0));
            if (call)
                rcWriteCallRun(call, rcWriteCallRun(nullptr, 0, nullptr, 0), binding, binding ? 1 : 0);
            if (list)
                list[slot] = call;
            ++slot;
        }
        uint8_t* shaders = nullptr;
        if (!ownShaders)
        {
            const uint32_t shaderBytes = rcWriteSetShaders(nullptr, 0, nullptr, nullptr);
            shaders = b.Record(shaderBytes);
            if (shaders)
                rcWriteSetShaders(shaders, shaderBytes, qdGetBuiltinVertexShader(vs),
                                  qdGetBuiltinPixelShader(ps));
        }
        const VertexBuffer* vertexBuffers[1] = {refs->vertices};
        // A stock-format mesh carries no format of its own: its buffer is laid out as the stock one.
        const VertexFormat* format = refs->format ? refs->format : qdGetStockVertexFormat(vertexType, 0);
        const uint32_t streamBytes = rcWriteVertexStreams(nullptr, 0, 0, nullptr, nullptr, 1, refs->indices);
        uint8_t* streams = b.Record(streamBytes);
        if (streams)
            rcWriteVertexStreams(streams, streamBytes, 0, format, vertexBuffers, 1, refs->indices);
        // List order is call, shaders, streams, then the draws. This matches the
        // commands-then-draws counts stored in the item.
        if (list)
        {
            if (!ownShaders)
                list[slot++] = shaders;
            list[slot++] = streams;
        }
        // A skinned format's stock shader reads a bone palette: skinned draws upload one, the identity when
        // the transform brings none (the node is the mesh's one bone).
        const uint32_t bones = MdtPaletteBones(ownShaders ? ownVertexShader : qdGetBuiltinVertexShader(vs));
        for (uint32_t p = 0; prim && p < n; ++p)
        {
            const uint8_t* q = prim + size_t(p) * QA_MESH_PRIM_SIZE;
            const uint32_t type = q[0];
            if (type == 0 || type == 6 || type >= 8 || qaU16(q, 4) == 0 || qaU16(q, 2) == 0)
                continue;
            if (bones)
            {
                // Every skinned draw names bone 0 as the first, with a palette of the measured
                // bone count.
                static const uint8_t kFirstBone = 0;
                const uint32_t drawBytes = rcWriteDrawSkinned(nullptr, 0, &kFirstBone, bones, true, 0, 0, 0);
                uint8_t* draw = b.Record(drawBytes);
                if (draw)
                    rcWriteDrawSkinned(draw, drawBytes, &kFirstBone, bones, true, uint8_t(type), qaU16(q, 4),
                                       qaU32(q, 8));
                if (list)
                    list[slot++] = draw;
                continue;
            }
            const uint32_t drawBytes = rcWriteDrawIndexed(nullptr, 0, 0, 0, 0, 0, 0);
            uint8_t* draw = b.Record(drawBytes);
            if (draw)
                rcWriteDrawIndexed(draw, drawBytes, uint8_t(type), qaU16(q, 12), qaU16(q, 4), qaU32(q, 8),
                                   qaU16(q, 2));
            if (list)
                list[slot++] = draw;
        }
        // The item's counts are 0, the number of commands, 1, and the draws capped at 255 to fit a
        // byte.
        if (out)
        {
            MeshDrawItem& item = out[made];
            item.listA = list;
            item.counts[0] = 0;
            item.counts[1] = uint8_t(commands);
            item.counts[2] = 1;
            item.counts[3] = uint8_t(std::min<uint32_t>(draws, 255));
            // Sorting by state groups the parts of one binding.
            item.materialKey = uint32_t(
                reinterpret_cast<uintptr_t>(binding ? static_cast<const void*>(binding) : material) >> 3);
        }
        // Counted in both walks, so the written items line up with the measured ones.
        ++made;
    }
    return made;
}

// The whole walk; answers whether anything draws.
bool Walk(Build& b)
{
    // Every node × variantCount slot is visited, and each entry is cleared when writing even for
    // absent variants. This keeps entries dense at index node × variantCount + variant.
    const std::vector<uint8_t*>& nodes = b.model->nodeTable;
    for (uint32_t n = 0; n < b.nodeCount; ++n)
    {
        const uint8_t* node = n < nodes.size() ? nodes[n] : nullptr;
        const uint32_t variants = node ? VariantsOf(node) : 0;
        for (uint32_t v = 0; v < b.variantCount; ++v)
        {
            MeshDrawEntry* entry = b.writing ? &b.entries[n * b.variantCount + v] : nullptr;
            if (entry)
                *entry = {};
            // Variants beyond this node's own count stay empty entries.
            if (v >= variants)
                continue;
            uint8_t* mesh = qActorNodeMesh(b.model, node, v, b.level);
            if (!mesh)
                continue;
            for (uint32_t pass = 0; pass < 3; ++pass)
            {
                // MDT_NO_PASS_2 drops the third pass, the alpha group.
                if (pass == 2 && (b.flags & MDT_NO_PASS_2))
                    continue;
                MeshDrawItem* out = b.writing ? b.itemArray + b.itemAt : nullptr;
                const uint32_t made = PassItems(b, mesh, pass, out);
                if (!b.writing)
                    b.items += made;
                if (entry && made)
                {
                    entry->items[pass] = out;
                    // Each pass with items sets its own bit: items in passes 0 and 2 give a mask
                    // of 5. The item count is capped at 255 to fit the byte.
                    entry->counts[pass] = uint8_t(std::min<uint32_t>(made, 255));
                    entry->passMask |= uint8_t(1u << pass);
                }
                b.itemAt += made;
            }
        }
    }
    // items is only added while measuring. The writing walk therefore answers the same result as
    // the measuring walk.
    return b.items != 0;
}
} // namespace

bool ModelDrawStockShaders(uint32_t vertexType, uint32_t buildFlags, uint32_t modelFlags, uint32_t* vs,
                           uint32_t* ps)
{
    // The alternative pair applies only with MDT_ALTERNATIVE_SHADERS set and MDT_NO_PASS_2 clear.
    // Type 9 with flags 0x2 gives 25; with flags 0x6 it gives 11.
    const bool alternative = (buildFlags & MDT_ALTERNATIVE_SHADERS) && !(buildFlags & MDT_NO_PASS_2);
    uint32_t stock, other;
    switch (vertexType)
    {
    case 0:
    case 18:
    case 24:
    case 44:
        stock = 0, other = 23;
        break;
    case 3:
    case 20:
        // The model flag 0x4000 selects a different pair for these types, in both the stock and
        // the alternative case.
        stock = (modelFlags & 0x4000) ? 36 : 2;
        other = (modelFlags & 0x4000) ? 37 : 24;
        break;
    case 5:
    case 41:
        stock = other = 3;
        break;
    case 7:
    case 42:
        stock = other = 4;
        break;
    case 9:
        stock = 11, other = 25;
        break;
    case 10:
        stock = other = 12;
        break;
    case 11:
        stock = other = 13;
        break;
    case 12:
        stock = other = 14;
        break;
    // Any unlisted type answers false and leaves both outputs untouched.
    default:
        return false;
    }
    *vs = *ps = alternative ? other : stock;
    return true;
}

// Searches nodes and variants in table order for the mesh at the table's level. With variantCount
// 3, node 2 variant 1 answers 7. The first match decides: if its entry has no passes, the answer
// is -1 without searching further.
int32_t ModelDrawEntryOfMesh(const ModelDrawTable* table, const uint8_t* mesh)
{
    if (!table || !mesh)
        return -1;
    const std::vector<uint8_t*>& nodes = table->model->nodeTable;
    const MeshDrawTable& t = table->table;
    for (uint32_t n = 0; n < t.nodeCount && n < nodes.size(); ++n)
    {
        const uint8_t* node = nodes[n];
        const uint32_t variants = node ? std::min(VariantsOf(node), t.variantCount) : 0;
        for (uint32_t v = 0; v < variants; ++v)
            if (qActorNodeMesh(table->model, node, v, table->level) == mesh)
                return t.entries[n * t.variantCount + v].passMask ? int32_t(n * t.variantCount + v) : -1;
    }
    return -1;
}

namespace ModelDrawTables
{

ModelDrawTable* Acquire(const ActorModel* model, uint32_t level, uint32_t buildFlags, const AllocDesc* desc)
{
    if (!model || !model->image.base)
        return nullptr;
    // A model whose header gives zero levels is treated as having one.
    const uint32_t levels = std::max<uint32_t>(qaU8(qActorHeader(model), QA_MODEL_LOD_COUNT), 1u);
    if (level >= levels)
        return nullptr;
    // The cache is keyed by model and level only, so a later call's buildFlags and desc do not
    // affect a cached table.
    for (ModelDrawTable* t : TableCache())
        if (t->model == model && t->level == level)
        {
            ++t->references;
            return t;
        }
    // variantCount is the widest node's count, so every node gets the same number of entry slots.
    Build b{model, level, buildFlags};
    b.nodeCount = uint32_t(model->nodeTable.size());
    for (const uint8_t* node : model->nodeTable)
        if (node)
            b.variantCount = std::max(b.variantCount, VariantsOf(node));
    // Entry counts and indices are stored in bytes, so nodes × variants must stay within 255: 60
    // nodes × 5 variants is refused. This line also runs the measuring walk.
    if (b.nodeCount == 0 || b.variantCount == 0 || b.nodeCount > 255 || b.nodeCount * b.variantCount > 255 ||
        !Walk(b))
        return nullptr;
    // One block holds the table, then entries, items, lists, bindings and records, in that order,
    // each section 8-aligned.
    const uint32_t entryBytes = Align8(sizeof(MeshDrawEntry) * b.nodeCount * b.variantCount);
    const uint32_t itemBytes = Align8(sizeof(MeshDrawItem) * b.items);
    const uint32_t listBytes = Align8(sizeof(const uint8_t*) * b.listSlots);
    // At least one binding slot is reserved, even when no part has a material.
    const uint32_t bindingBytes = Align8(sizeof(const uint8_t*) * (b.bindings ? b.bindings : 1));
    const uint32_t total =
        Align8(sizeof(ModelDrawTable)) + entryBytes + itemBytes + listBytes + bindingBytes + b.recordBytes;
    auto* block = static_cast<uint8_t*>(
        qkAllocate(total, desc ? desc : qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 16, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // Zeroing the block gives drawCount 0 before it is summed, and leaves unwritten binding slots
    // null.
    std::memset(block, 0, total);
    auto* table = reinterpret_cast<ModelDrawTable*>(block);
    uint8_t* at = block + Align8(sizeof(ModelDrawTable));
    b.entries = reinterpret_cast<MeshDrawEntry*>(at), at += entryBytes;
    b.itemArray = reinterpret_cast<MeshDrawItem*>(at), at += itemBytes;
    b.lists = reinterpret_cast<const uint8_t**>(at), at += listBytes;
    b.bindingArray = reinterpret_cast<const uint8_t**>(at), at += bindingBytes;
    b.records = at;
    b.writing = true;
    // Only the cursors restart; the measured totals remain available for the writing walk.
    b.itemAt = b.listAt = b.recordAt = 0;
    const uint32_t items = b.items;
    Walk(b);
    table->header[0] = RC_DRAW_TABLE_HEADER;
    table->header[1] = uint8_t(b.nodeCount * b.variantCount);
    table->header[2] = uint8_t(b.variantCount);
    // Writes the 16-bit value 1 at offset 4 of the header.
    rcWrite<uint16_t>(table->header, 4, 1);
    table->table = {b.nodeCount, b.variantCount, b.entries};
    table->model = model;
    table->level = level;
    table->references = 1;
    table->itemCount = items;
    table->bindings = b.bindingArray;
    // The count actually acquired, which is also what Release drops.
    table->bindingCount = b.bindingAt;
    // drawCount sums each item's draw count, which is already capped at 255.
    for (uint32_t i = 0; i < items; ++i)
        table->drawCount += b.itemArray[i].counts[3];
    TableCache().push_back(table);
    return table;
}

// When the last reference goes, the table drops each binding it acquired, leaves the cache, and
// frees its single block. That block holds the table and all of its arrays.
void Release(ModelDrawTable* table)
{
    if (!table || --table->references > 0)
        return;
    for (uint32_t i = 0; i < table->bindingCount; ++i)
        MaterialBinding::Release(table->bindings[i]);
    auto& cache = TableCache();
    cache.erase(std::remove(cache.begin(), cache.end(), table), cache.end());
    QK_FREE(table);
}

uint32_t LiveCount()
{
    return uint32_t(TableCache().size());
}

} // namespace ModelDrawTables
