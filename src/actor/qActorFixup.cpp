// The type-1 fix-up: a checked image becomes an ActorModel record with its display buffers, materials and
// textures; the type-1 release gives them back.
#include "actor/qActorModel.h"

#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdResourceHandlers.h"
#include "display/qdTexture.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

#include <algorithm>
#include <atomic>
#include <new>

// Material given to a batch whose texture fell back to the white texture while it still had no
// material.
const char* const QA_MATERIAL_MISSING_TEXTURE_NAME = "mat2_stock_error_missingbatchtexture";

namespace
{
const char kActionListName[] = "<actionlist>";
// Fade distance at and beyond which ComputeFade writes zeros for all three fade values.
constexpr float kFadeFar = 400.0f;

const AllocDesc kMeshDesc{nullptr, "Mesh", QK_ALLOC_LOCK, 0, 0, nullptr};
const AllocDesc kSoftSkinDesc{nullptr, "Softskin", QK_ALLOC_LOCK, 0, 0, nullptr};

// Callbacks stored by qSetActionCallbacks and loaded at fix-up, release and dispatch. The atomics
// make each pointer read whole.
std::atomic<QaActionFixup> g_actionFixup{nullptr};
std::atomic<QaActionRelease> g_actionRelease{nullptr};
std::atomic<QaActionDispatch> g_actionDispatch{nullptr};
std::atomic<QkResourceRecord* (*)()> g_whiteTexture{nullptr};

// A record of the current language, else the one stored for every language.
QkResourceRecord* FindCurrent(uint32_t hash, int type)
{
    // Without a record for the current language, the lookup falls back to language 0.
    QkResourceRecord* r = qkFindResourceCurrentLanguage(hash, type);
    return r ? r : qkFindResource(hash, type, 0);
}

VertexFormat* FindFormat(uint32_t hash)
{
    // Hash 0 means no custom format and returns null without a lookup.
    return hash ? qdVertexFormatOfRecord(FindCurrent(hash, QD_VERTEX_FORMAT_RESOURCE_TYPE)) : nullptr;
}

// Stride lookup handed to qActorCheckImage: the custom format's stride if it resolves, else the
// stock one, else 0 for an unknown stock id.
uint32_t StrideOf(uint8_t stockId, uint32_t formatHash)
{
    if (VertexFormat* format = FindFormat(formatHash))
        return qdVertexFormatGetStride(format);
    return stockId < QD_STOCK_FORMAT_COUNT ? qdGetVertexFormatStride(stockId) : 0;
}

// A vertex buffer in the custom format, else the stock one; filled from the image.
VertexBuffer* MakeVertexBuffer(const ActorModel* model, VertexFormat* format, uint8_t stockId, uint32_t count,
                               uint32_t kind, const AllocDesc* desc, const uint8_t* data)
{
    VertexBuffer* vb = nullptr;
    // A custom format takes precedence. Without one, a stock id at or above QD_STOCK_FORMAT_COUNT
    // makes no buffer, and the caller logs a failure.
    int ok = format ? qdCreateVertexBufferForFormat(model->bufferName, &vb, count, format, kind, desc, 0, 0)
                    : stockId < QD_STOCK_FORMAT_COUNT &&
                          qdCreateVertexBuffer(model->bufferName, &vb, count, stockId, kind, desc, 0, 0);
    if (!ok || !vb)
        return nullptr;
    if (data && count)
        qdVertexBufferWrite(vb, data, count * vb->stride);
    return vb;
}

IndexBuffer* MakeIndexBuffer(const ActorModel* model, uint32_t count, uint32_t kind, const AllocDesc* desc,
                             const uint8_t* data)
{
    IndexBuffer* ib = nullptr;
    if (!qdCreateIndexBuffer(model->bufferName, &ib, count, kind, desc) || !ib)
        return nullptr;
    if (data && count)
        qdIndexBufferWrite(ib, data, count * 2);
    return ib;
}

void SetFlags(ActorModel* model, uint32_t set, uint32_t clear = 0)
{
    // Read-modify-write of the model flag word in the image: clear bits go first, so a bit named
    // in both set and clear ends up set.
    qaSetU32(model->image.base, QA_MODEL_FLAGS, (qActorFlags(model) & ~clear) | set);
}

// Only ever adds bits. The caller clears the three group flags before the node walk, so they end
// up as the union over all meshes and skins.
void SetGroupFlags(ActorModel* model, const uint8_t* g)
{
    uint32_t set = 0;
    if (qaU32(g, QA_MESH_GROUP_SOLID))
        set |= QA_MF_SOLID_PRIMS;
    if (qaU32(g, QA_MESH_GROUP_CKEY))
        set |= QA_MF_CKEY_PRIMS;
    if (qaU32(g, QA_MESH_GROUP_ALPHA))
        set |= QA_MF_ALPHA_PRIMS;
    SetFlags(model, set);
}

// A texture by hash: the current language's, else the localised one, else the white texture.
QkResourceRecord* FindTexture(uint32_t hash, bool* fellBack)
{
    *fellBack = false;
    // Hash 0 answers null with fellBack false: an empty slot is not a fallback.
    if (!hash)
        return nullptr;
    if (QkResourceRecord* r = FindCurrent(hash, QA_RES_TEXTURE))
        return r;
    if (QkResourceRecord* r = qkFindLocalisedResource(QA_RES_TEXTURE, hash))
        return r;
    *fellBack = true;
    return qActorWhiteTexture();
}

// Shadow-volume buffers of a mesh (format 32) or soft skin (format 33). False after a logged failure.
bool FixupShadow(ActorModel* model, ActorGeometryRefs& refs, const uint8_t* shadow, uint32_t format,
                 const AllocDesc* desc)
{
    // Stops at the first failure. A vertex buffer already made stays in refs, so the later release
    // still destroys it.
    const ActorImage& im = model->image;
    if (const uint8_t* v = im.Link(shadow, QA_SHADOW_VERTICES))
    {
        refs.shadowVertices = MakeVertexBuffer(model, nullptr, uint8_t(format),
                                               qaU32(shadow, QA_SHADOW_VERTEX_COUNT), 1, desc, v);
        if (!refs.shadowVertices)
        {
            qkLog("qFixupMesh: *** ERROR  Could not create vertex buffer for shadow volume ***\n");
            return false;
        }
    }
    if (const uint8_t* i = im.Link(shadow, QA_SHADOW_INDICES))
    {
        refs.shadowIndices = MakeIndexBuffer(model, qaU32(shadow, QA_SHADOW_INDEX_COUNT), 1, desc, i);
        if (!refs.shadowIndices)
        {
            qkLog("qFixupMesh: *** ERROR  Could not create index buffer for shadow volume ***\n");
            return false;
        }
    }
    return true;
}

bool MorphWritable(const ActorImage& im, uint32_t morphOffset)
{
    const uint8_t* morph = im.At(morphOffset);
    // A morph that is present and flagged morphed makes the caller choose dynamic vertex buffers.
    return morph && (qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED);
}

// Batches of a mesh or soft skin; answers the number with textures and with more than one.
void FixupBatches(ActorModel* model, ActorGeometryRefs& refs, uint8_t* g, uint32_t* textured, uint32_t* multi)
{
    const ActorImage& im = model->image;
    *textured = *multi = 0;
    const uint32_t count = qaU32(g, QA_MESH_BATCH_COUNT);
    uint8_t* batch = im.Link(g, QA_MESH_BATCHES);
    // firstBatch indexes model->batches before this geometry's batches are appended after it. A
    // missing batch link records zero batches.
    refs.firstBatch = uint32_t(model->batches.size());
    refs.batchCount = batch ? count : 0;
    for (uint32_t i = 0; batch && i < count; ++i, batch += QA_BATCH_SIZE)
    {
        qFixupMeshBatch(model, batch);
        const uint8_t textures = qaU8(batch, QA_BATCH_TEXTURE_COUNT);
        *textured += textures >= 1;
        *multi += textures > 1;
    }
}
} // namespace

void qFixupMeshBatch(ActorModel* model, uint8_t* batch)
{
    const ActorImage& im = model->image;
    ActorBatchRefs refs;
    refs.offset = im.OffsetOf(batch);
    // Material order: the named material, else the missing-material record; then, for a textured
    // batch still without one, the untextured material.
    if (uint32_t hash = qaU32(batch, QA_BATCH_MATERIAL))
    {
        refs.material = FindCurrent(hash, QA_RES_MATERIAL);
        if (!refs.material)
            refs.material = FindCurrent(QA_MATERIAL_MISSING, QA_RES_MATERIAL);
    }
    const uint8_t count = qaU8(batch, QA_BATCH_TEXTURE_COUNT);
    if (count && !refs.material)
        refs.material = FindCurrent(QA_MATERIAL_UNTEXTURED, QA_RES_MATERIAL);
    const uint8_t* hashes = im.Link(batch, QA_BATCH_TEXTURES);
    if (!hashes)
        batch[QA_BATCH_TEXTURE_COUNT] = 0;
    refs.firstTexture = uint32_t(model->textures.size());
    // Each batch's textures go contiguously into model->textures from firstTexture. A null entry
    // stands for hash 0.
    for (uint32_t t = 0; hashes && t < count; ++t)
    {
        bool fellBack;
        QkResourceRecord* texture = FindTexture(qaU32(hashes, t * 4), &fellBack);
        const bool white = fellBack || (texture && texture == qActorWhiteTexture());
        // The missing-texture material applies only if nothing above chose a material.
        if (white && !refs.material)
            refs.material = FindCurrent(qkNameHash(QA_MATERIAL_MISSING_TEXTURE_NAME), QA_RES_MATERIAL);
        model->textures.push_back(texture);
    }
    refs.textureCount = hashes ? count : 0;
    model->batches.push_back(refs);
}

void qFixupPatchMeshes(ActorModel* model, uint8_t* record)
{
    const ActorImage& im = model->image;
    // The record holds a count word at offset 0 and then 64-byte patches from offset 16.
    const uint32_t count = qaU32(record, 0);
    // If the first patch is already recorded, the record was converted before. Converting it twice
    // would reorder its colour bytes a second time.
    for (const ActorPatchRefs& p : model->patches)
        if (count && p.offset == im.OffsetOf(record + 16))
            return; // a record shared by two owners: its colours are converted once
    // qdEngineColour needs the colour tables, so they are filled on first use.
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* patch = record + 16 + i * 64;
        ActorPatchRefs refs;
        refs.offset = im.OffsetOf(patch);
        bool fellBack;
        refs.texture = FindTexture(qaU32(patch, 48), &fellBack);
        model->patches.push_back(refs);

        // Colours from their stored byte order into the display's colour word.
        const uint32_t format = qaU32(patch, 16);
        int32_t position, normal, tex0, colour, tex1, tex2, tex3;
        qdGetVertexFormatOffsets(format, &position, &normal, &tex0, &colour, &tex1, &tex2, &tex3);
        const uint32_t stride = qdGetVertexFormatStride(format);
        uint8_t* vertices = im.Link(patch, 24);
        // The conversion is skipped when the format has no colour element, the patch has no
        // vertices, or four bytes at the colour offset would pass the stride.
        if (colour < 0 || !vertices || uint32_t(colour) + 4 > stride)
            continue;
        // A patch has rows times columns vertices. The optional 16-bit order table maps each
        // position to a vertex index.
        const uint32_t n = qaU32(patch, 8) * qaU32(patch, 12);
        const uint8_t* order = im.Link(patch, 20);
        for (uint32_t v = 0; v < n; ++v)
        {
            uint8_t* c = vertices + (order ? qkLoadU16(order + v * 2) : v) * stride + colour;
            qkStoreU32(c, qdEngineColour(c[0], c[1], c[2], c[3]));
        }
    }
    SetFlags(model, QA_MF_SOLID_PRIMS);
}

bool qFixupMeshLevel(ActorModel* model, uint8_t* node, uint8_t* mesh)
{
    const ActorImage& im = model->image;
    ActorGeometryRefs refs;
    refs.offset = im.OffsetOf(mesh);
    refs.format = FindFormat(qaU32(mesh, QA_MESH_FORMAT_HASH));

    // The wrap, one-texture and no-texture bits are derived here, so the stored values are dropped
    // first.
    uint32_t meshFlags =
        qaU32(mesh, QA_MESH_FLAGS) & ~(QA_MESHF_WRAP | QA_MESHF_ONE_TEXTURE | QA_MESHF_NO_TEXTURE);
    uint32_t textured = 0, multi = 0;
    FixupBatches(model, refs, mesh, &textured, &multi);
    if (uint8_t* batch = im.Link(mesh, QA_MESH_BATCHES))
    {
        const uint8_t* prim = im.Link(mesh, QA_MESH_PRIMS);
        for (uint32_t i = 0; i < refs.batchCount; ++i)
        {
            uint8_t* b = batch + i * QA_BATCH_SIZE;
            b[QA_BATCH_UNIFORM_WRAP] = 1;
            // Primitives lie consecutively in batch order, so prim keeps advancing across batches.
            // Any primitive with bit 0 or 1 of byte 1 set clears its batch's uniform-wrap byte and
            // sets the mesh wrap flag.
            for (uint32_t p = 0; p < qaU16(b, QA_BATCH_PRIM_COUNT); ++p, prim += QA_MESH_PRIM_SIZE)
                if (qaU8(prim, 1) & 3)
                {
                    b[QA_BATCH_UNIFORM_WRAP] = 0;
                    meshFlags |= QA_MESHF_WRAP;
                }
        }
        // ONE_TEXTURE when some batch has a texture and none has two; NO_TEXTURE when no batch has
        // any. Batches with 1, 1 and 0 textures give textured=2 and multi=0, hence ONE_TEXTURE.
        if (textured && !multi)
            meshFlags |= QA_MESHF_ONE_TEXTURE;
        if (!textured && !multi)
            meshFlags |= QA_MESHF_NO_TEXTURE;
    }
    qaSetU32(mesh, QA_MESH_FLAGS, meshFlags);

    const uint32_t flags = qActorFlags(model);
    // Vertices become dynamic when the model marks them writable or the node's morph is morphed.
    // Indices follow only the model flag.
    uint32_t vertexKind = (flags & QA_MF_WRITABLE_VERTICES) ? QD_VB_DYNAMIC : QD_VB_SINGLE;
    if (MorphWritable(im, qaU32(node, QA_NODE_MORPH)))
        vertexKind = QD_VB_DYNAMIC;
    const uint32_t indexKind = (flags & QA_MF_WRITABLE_INDICES) ? QD_IB_DYNAMIC : QD_IB_SINGLE;

    bool ok = true;
    if (const uint8_t* data = im.Link(mesh, QA_MESH_VERTICES))
    {
        refs.vertices = MakeVertexBuffer(model, refs.format, qaU8(mesh, QA_MESH_STOCK_FORMAT),
                                         qaU32(mesh, QA_MESH_VERTEX_COUNT), vertexKind, &kMeshDesc, data);
        if (!refs.vertices)
        {
            qkLog("qFixupMesh: *** ERROR  Could not create vertex buffer ***\n");
            ok = false;
        }
    }
    if (ok)
        if (const uint8_t* data = im.Link(mesh, QA_MESH_INDICES))
        {
            refs.indices =
                MakeIndexBuffer(model, qaU32(mesh, QA_MESH_INDEX_COUNT), indexKind, &kMeshDesc, data);
            if (!refs.indices)
            {
                qkLog("qFixupMesh: *** ERROR  Could not create index buffer ***\n");
                ok = false;
            }
        }
    if (ok)
        if (const uint8_t* shadow = im.Link(mesh, QA_MESH_SHADOW))
            ok = FixupShadow(model, refs, shadow, QA_SHADOW_FORMAT_MESH, &kMeshDesc);
    // Group flags are recorded only for geometry whose buffers were all made.
    if (ok)
        SetGroupFlags(model, mesh);
    // refs are stored even on failure, so buffers already made are released and qActorGeometryRefs
    // treats the mesh as fixed up.
    model->meshes.push_back(refs);
    return ok;
}

void qFixupMesh(ActorModel* model, uint8_t* node)
{
    const ActorImage& im = model->image;
    const uint8_t* entries = im.Link(node, QA_NODE_MESHES);
    const uint32_t entryCount = qaU32(node, QA_NODE_MESH_ENTRIES), levels = qaU32(node, QA_NODE_MESH_LEVELS);
    for (uint32_t i = 0; entries && i < entryCount; ++i)
    {
        // Each entry holds its levels back to back, QA_MESH_SIZE apart.
        uint8_t* entry = im.LinkAt(entries, i);
        for (uint32_t j = 0; entry && j < levels; ++j)
        {
            uint8_t* mesh = entry + j * QA_MESH_SIZE;
            if (qActorGeometryRefs(model, mesh))
                continue; // shared with an earlier entry: fixed up once
            if (!qFixupMeshLevel(model, node, mesh))
                return; // the rest of this node's meshes keep their stored offsets and are not drawn
        }
    }
}

ActorGeometryRefs qFixupSoftSkin(ActorModel* model, uint8_t* skin)
{
    const ActorImage& im = model->image;
    ActorGeometryRefs refs;
    refs.offset = im.OffsetOf(skin);
    refs.format = FindFormat(qaU32(skin, QA_SKIN_FORMAT_HASH));
    const bool morphed = MorphWritable(im, qaU32(skin, QA_SKIN_MORPH));
    // A morphed skin passes its morph offset to the root node's morph word.
    if (morphed)
        if (uint8_t* root = qActorRootNode(model))
            qaSetU32(root, QA_NODE_MORPH, qaU32(skin, QA_SKIN_MORPH));
    if (uint8_t* patches = im.Link(skin, QA_SKIN_PATCHES))
        qFixupPatchMeshes(model, patches);

    if (qaU32(skin, QA_MESH_BATCH_COUNT))
    {
        // SINGLE_TEXTURE is set first, then cleared for good by the first batch with two or more
        // textures.
        SetFlags(model, QA_MF_SINGLE_TEXTURE);
        qaSetU32(skin, QA_SKIN_UNIFORM_WRAP, 1);
        uint32_t textured, multi;
        FixupBatches(model, refs, skin, &textured, &multi);
        const uint8_t* batch = im.Link(skin, QA_MESH_BATCHES);
        const uint8_t* prim = im.Link(skin, QA_MESH_PRIMS);
        for (uint32_t i = 0; i < refs.batchCount; ++i, batch += QA_BATCH_SIZE)
        {
            if (qaU8(batch, QA_BATCH_TEXTURE_COUNT) > 1)
                SetFlags(model, 0, QA_MF_SINGLE_TEXTURE);
            const uint32_t prims = qaU16(batch, QA_BATCH_PRIM_COUNT);
            for (uint32_t p = 0; p < prims && (qaU32(skin, QA_SKIN_UNIFORM_WRAP) & 1); ++p)
                if (qaU8(prim + p * QA_SKIN_PRIM_SIZE, 1) & 3)
                {
                    SetFlags(model, QA_MF_WRAP_STATES);
                    qaSetU32(skin, QA_SKIN_UNIFORM_WRAP, qaU32(skin, QA_SKIN_UNIFORM_WRAP) & ~1u);
                }
            prim += prims * QA_SKIN_PRIM_SIZE;
        }
    }

    const uint32_t flags = qActorFlags(model);
    const uint32_t vertexKind = (flags & QA_MF_WRITABLE_VERTICES) || morphed ? QD_VB_DYNAMIC : QD_VB_SINGLE;
    if (const uint8_t* data = im.Link(skin, QA_MESH_VERTICES))
    {
        // Stock id 127 is passed, so a skin without a resolvable custom format gets a vertex
        // buffer only if 127 is a stock id.
        refs.vertices = MakeVertexBuffer(model, refs.format, 127, qaU32(skin, QA_MESH_VERTEX_COUNT),
                                         vertexKind, &kSoftSkinDesc, data);
        if (!refs.vertices)
        {
            qkLog("qFixupSoftSkin: *** ERROR  Could not create vertex buffer for soft skin vertices ***\n");
            // An early return hands back refs filled up to the failure. The caller stores them, so
            // release destroys whatever was made.
            return refs;
        }
    }
    if (const uint8_t* data = im.Link(skin, QA_SKIN_INDICES))
    {
        const uint32_t indexKind = (flags & QA_MF_WRITABLE_INDICES) ? QD_IB_DYNAMIC : QD_IB_SINGLE;
        refs.indices =
            MakeIndexBuffer(model, qaU32(skin, QA_SKIN_INDEX_COUNT), indexKind, &kSoftSkinDesc, data);
        if (!refs.indices)
        {
            qkLog("qFixupSoftSkin: *** ERROR  Could not create index buffer ***\n");
            return refs;
        }
    }
    SetGroupFlags(model, skin);
    if (const uint8_t* shadow = im.Link(skin, QA_SKIN_SHADOW))
        if (!FixupShadow(model, refs, shadow, QA_SHADOW_FORMAT_SKIN, &kSoftSkinDesc))
            return refs;
    if (uint8_t* prim = im.Link(skin, QA_MESH_PRIMS); prim && qaU32(skin, QA_MESH_BATCH_COUNT))
    {
        // Bit 0x8 marks that the first primitive's bone slots rise by one each: 4, 5, 6 qualifies
        // and 4, 6 does not. Zero or one slot counts as consecutive.
        const uint8_t slots = qaU8(prim, QA_SKIN_PRIM_SLOT_COUNT);
        bool consecutive = true;
        for (uint8_t s = 1; s < slots; ++s)
            consecutive = consecutive && prim[QA_SKIN_PRIM_SLOTS + s] == prim[QA_SKIN_PRIM_SLOTS + s - 1] + 1;
        if (consecutive)
            prim[1] |= 0x8;
    }
    return refs;
}

namespace
{
void FixupEvents(ActorModel* model, uint8_t* node)
{
    const ActorImage& im = model->image;
    uint8_t* event = im.Link(node, QA_NODE_EVENTS);
    const uint32_t count = qaU32(node, QA_NODE_EVENT_COUNT);
    // The callback is loaded once per node, so a change made meanwhile takes effect from the next
    // node.
    const QaActionFixup fixup = g_actionFixup.load();
    bool accepted = true;
    for (uint32_t e = 0; event && e < count; ++e, event += QA_EVENT_SIZE)
    {
        if (qaU8(event, QA_EVENT_KIND) == 1 && fixup)
        {
            // After the callback first refuses a kind-1 event, every later kind-1 event of this
            // node has its text and enabled byte zeroed, so qActorEventText answers null for them.
            if (accepted)
                accepted = fixup(model, node, event) != 0;
            else
            {
                qaSetU32(event, QA_EVENT_TEXT, 0);
                event[QA_EVENT_ENABLED] = 0;
            }
        }
        const int32_t frame = qaI32(event, QA_EVENT_FRAME);
        for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
        {
            uint8_t* anim = qActorAnim(model, a);
            const uint16_t animFlags = qaU16(anim, QA_ANIM_FLAGS);
            // Every animation whose frame range, in truncated frames, holds the event's frame is
            // marked as having events.
            if (!(animFlags & QA_AF_EVENTS) && frame >= (qaI32(anim, QA_ANIM_START) >> 10) &&
                frame <= (qaI32(anim, QA_ANIM_END) >> 10))
                qaSetU16(anim, QA_ANIM_FLAGS, uint16_t(animFlags | QA_AF_EVENTS));
        }
    }
}

void WalkNodes(ActorModel* model, uint8_t* first)
{
    const ActorImage& im = model->image;
    uint8_t* node = first;
    // Siblings form a list through QA_NODE_NEXT that ends at null or back at the first node.
    // Children are walked by recursion, one level per tree depth.
    do
    {
        const uint32_t index = qaU32(node, QA_NODE_INDEX);
        if (index < model->nodeTable.size())
            model->nodeTable[index] = node;
        else
            qkLog("qFixupActor: node index %u outside the node table (%u entries)\n", index,
                  uint32_t(model->nodeTable.size()));
        // The action bitmap has one bit per node index below 256: index 10 sets bit 2 of byte 1.
        if (qaU32(node, QA_NODE_EVENT_COUNT) && index < 256)
            model->actionNodes[index >> 3] |= uint8_t(1u << (index & 7));
        FixupEvents(model, node);
        if (uint8_t* patches = im.Link(node, QA_NODE_PATCHES))
            qFixupPatchMeshes(model, patches);
        const uint8_t kind = qaU8(node, QA_NODE_KIND);
        if (kind == QA_KIND_MESH || kind == QA_KIND_PATCH || kind == QA_KIND_PATCH_MESH)
            qFixupMesh(model, node);
        qaSetU32(node, QA_NODE_WORD_260, 0);
        if (uint8_t* child = im.Link(node, QA_NODE_CHILD))
            WalkNodes(model, child);
        node = im.Link(node, QA_NODE_NEXT);
    } while (node && node != first);
}

void ComputeFade(ActorModel* model)
{
    uint8_t* m = model->image.base;
    const float d = qaF32(m, QA_MODEL_FADE_DISTANCE);
    float nearValue = 0.0f, farValue = 0.0f, reciprocal = 0.0f;
    if (kFadeFar > d)
    {
        float c = qaF32(m, QA_MODEL_FADE_FACTOR);
        c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        qaSetF32(m, QA_MODEL_FADE_FACTOR, c);
        const float t = (kFadeFar - d) / kFadeFar;
        const float v = ((1.0f - c) * 4.75f + c * 2.5f) * (t * t);
        nearValue = (1.0f + v) * 0.01f;
        farValue = v * 0.01f;
        // near minus far is always v times 0.01 plus 0.01 minus v times 0.01, so the reciprocal is
        // close to 100. With d = 200 and c = 0: t = 0.5, v = 1.1875, near = 0.021875 and far =
        // 0.011875.
        reciprocal = nearValue != farValue ? 1.0f / (nearValue - farValue) : 0.0f;
    }
    qaSetF32(m, QA_MODEL_FADE_NEAR, nearValue);
    qaSetF32(m, QA_MODEL_FADE_FAR, farValue);
    qaSetF32(m, QA_MODEL_FADE_RECIPROCAL, reciprocal);
}

void ReleaseGeometry(ActorGeometryRefs& g)
{
    // Borrowed geometry does not own its main buffers. Shadow buffers are always destroyed, which
    // is why qFixupActor nulls them on borrowed copies.
    if (!g.borrowed)
    {
        qdDestroyVertexBuffer(g.vertices);
        qdDestroyIndexBuffer(g.indices);
    }
    qdDestroyVertexBuffer(g.shadowVertices);
    qdDestroyIndexBuffer(g.shadowIndices);
    g.vertices = nullptr;
    g.indices = nullptr;
    g.shadowVertices = nullptr;
    g.shadowIndices = nullptr;
}

void ReleaseNodeEvents(ActorModel* model, uint8_t* first, QaActionRelease release)
{
    const ActorImage& im = model->image;
    uint8_t* node = first;
    do
    {
        uint8_t* event = im.Link(node, QA_NODE_EVENTS);
        // Every kind-1 event goes to the release callback, including those FixupEvents disabled.
        for (uint32_t e = 0; event && e < qaU32(node, QA_NODE_EVENT_COUNT); ++e, event += QA_EVENT_SIZE)
            if (qaU8(event, QA_EVENT_KIND) == 1)
                release(model, node, event);
        if (uint8_t* child = im.Link(node, QA_NODE_CHILD))
            ReleaseNodeEvents(model, child, release);
        node = im.Link(node, QA_NODE_NEXT);
    } while (node && node != first);
}
} // namespace

QkResourceRecord* qFixupActor(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    ActorImage image{static_cast<uint8_t*>(data), data ? qkResourceEntrySize(package, data) : 0};
    // The image is checked, with StrideOf for vertex strides, before anything is built from it. A
    // refused image leaves no record.
    if (const char* fault = qActorCheckImage(image, StrideOf))
    {
        qkLog("qFixupActor: actor 0x%08X refused: %s\n", nameHash, fault);
        return nullptr;
    }
    auto* model = new (std::nothrow) ActorModel();
    if (!model)
        return nullptr;
    uint8_t* m = image.base;
    model->image = image;
    model->actionListName = kActionListName;
    if (package && package->dictionary)
        model->bufferName = qkLookupDictionary(nameHash, package->dictionary);
    // The node table has one slot per stored node count. Slots that no walked node claims stay
    // null.
    model->nodeTable.assign(qaU8(m, QA_MODEL_NODE_COUNT), nullptr);

    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
        qaSetU32(qActorAnim(model, a), QA_ANIM_INDEX, a);
    // The group flags are cleared so SetGroupFlags during the walk rebuilds them from this image
    // only.
    SetFlags(model, 0, QA_MF_SOLID_PRIMS | QA_MF_CKEY_PRIMS | QA_MF_ALPHA_PRIMS);
    if (uint8_t* root = qActorRootNode(model))
        WalkNodes(model, root);

    if ((qActorFlags(model) & QA_MF_SOFT_SKIN) && image.Link(m, QA_MODEL_SKINS))
    {
        const uint8_t* list = image.Link(m, QA_MODEL_SKINS);
        const uint32_t count = qaU8(m, QA_MODEL_SKIN_COUNT);
        model->softSkins.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* skin = image.LinkAt(list, i);
            if (!skin)
                continue;
            const ActorGeometryRefs* earlier = qActorGeometryRefs(model, skin);
            if (earlier)
            {
                // A skin listed twice copies the earlier refs as borrowed without shadow buffers,
                // so the buffers have one owner.
                model->softSkins[i] = *earlier; // the same entry listed twice: fixed up once
                model->softSkins[i].borrowed = true;
                model->softSkins[i].shadowVertices = nullptr;
                model->softSkins[i].shadowIndices = nullptr;
            }
            else
                model->softSkins[i] = qFixupSoftSkin(model, skin);
            // With shared buffers, every skin after the first drops any buffers it owns and uses
            // skin 0's buffers as borrowed.
            if ((qActorFlags(model) & QA_MF_SHARED_BUFFERS) && i > 0)
            {
                ActorGeometryRefs& g = model->softSkins[i];
                if (!g.borrowed)
                {
                    qdDestroyVertexBuffer(g.vertices);
                    qdDestroyIndexBuffer(g.indices);
                }
                g.vertices = model->softSkins[0].vertices;
                g.indices = model->softSkins[0].indices;
                g.borrowed = true;
            }
        }
    }
    if (qActorFlags(model) & QA_MF_DISTANCE_FADE)
        ComputeFade(model);
    if (keep)
        *keep = 1; // the record reads the image in place
    return model;
}

void qReleaseSoftSkin(ActorModel*, ActorGeometryRefs* skin)
{
    if (skin)
        ReleaseGeometry(*skin);
}

void qReleaseSoftSkins(ActorModel* model)
{
    for (size_t i = 0; i < model->softSkins.size(); ++i)
    {
        ActorGeometryRefs& g = model->softSkins[i];
        // Offset 0 marks a slot that was never filled because its list link was null.
        if (!g.offset)
            continue;
        if ((qActorFlags(model) & QA_MF_SHARED_BUFFERS) && i > 0)
        {
            // With shared buffers, only skin 0 destroys the buffers.
            g.vertices = nullptr; // entry 0's
            g.indices = nullptr;
        }
        qReleaseSoftSkin(model, &g);
    }
}

int qReleaseActor(QkResourceRecord* record)
{
    ActorModel* model = qActorModelOfRecord(record);
    if (!model)
        return 1;
    // The action release callback runs first, while the image and its events are still reachable.
    if (QaActionRelease release = g_actionRelease.load())
        if (uint8_t* root = qActorRootNode(model))
            ReleaseNodeEvents(model, root, release);
    for (ActorGeometryRefs& g : model->meshes)
        ReleaseGeometry(g);
    if ((qActorFlags(model) & QA_MF_SOFT_SKIN) && !model->softSkins.empty())
        qReleaseSoftSkins(model);
    delete model;
    // Answers 1 also when the record is not an actor.
    return 1;
}

ActorModel* qActorModelOfRecord(const QkResourceRecord* record)
{
    // ActorModel is the record itself; the type check guards the cast.
    if (!record || record->type != QA_RES_ACTOR)
        return nullptr;
    return static_cast<ActorModel*>(const_cast<QkResourceRecord*>(record));
}

void qActorInstallHandlers()
{
    qkSetResourceLoadHandler(QA_RES_ACTOR, qFixupActor);
    qkSetResourceReleaseHandler(QA_RES_ACTOR, qReleaseActor);
}

void qActorRemoveHandlers()
{
    // Only the load handler is removed, so records already fixed up still go through
    // qReleaseActor.
    qkSetResourceLoadHandler(QA_RES_ACTOR, nullptr);
}

void qSetActionCallbacks(QaActionFixup fixup, QaActionRelease release, QaActionDispatch dispatch)
{
    g_actionFixup = fixup;
    g_actionRelease = release;
    g_actionDispatch = dispatch;
}

QaActionDispatch qActionDispatchCallback()
{
    return g_actionDispatch.load();
}

void qActorSetWhiteTextureHook(QkResourceRecord* (*whiteTexture)())
{
    g_whiteTexture = whiteTexture;
}

QkResourceRecord* qActorWhiteTexture()
{
    QkResourceRecord* (*hook)() = g_whiteTexture.load();
    // Without a hook, the display's white texture is used.
    return hook ? hook() : qdGetWhiteTexture();
}

// ---- readers ----

ActorInstanceTable qActorInstances(const ActorModel* model)
{
    ActorInstanceTable t;
    const uint32_t at = model ? qaU32(model->image.base, QA_MODEL_INSTANCES) : 0;
    // Offset 0 means the model has no instance table; count 0 leaves records null.
    if (!at)
        return t;
    const uint8_t* table = model->image.base + at; // checked with the image
    t.count = qaU32(table, QA_INSTANCE_COUNT);
    t.stride = qaU32(table, QA_INSTANCE_STRIDE);
    t.slots = qaU32(table, QA_INSTANCE_SLOTS);
    t.records = t.count ? model->image.base + qaU32(table, QA_INSTANCE_RECORDS) : nullptr;
    return t;
}

const float* qActorInstanceMatrix(const ActorInstanceTable& table, uint32_t i)
{
    // Each record starts with its matrix; an index out of range answers null.
    return i < table.count ? reinterpret_cast<const float*>(table.records + i * table.stride) : nullptr;
}

const uint8_t* qActorInstanceMesh(const ActorModel* model, const ActorInstanceTable& table, uint32_t i,
                                  uint32_t slot)
{
    if (i >= table.count || slot >= table.slots)
        return nullptr;
    // Slot words follow the matrix, 4 bytes each: slot 2 of record i is read at i times stride
    // plus QA_INSTANCE_MATRIX_SIZE plus 8. Offset 0 means an empty slot.
    const uint32_t mesh = qaU32(table.records, i * table.stride + QA_INSTANCE_MATRIX_SIZE + 4 * slot);
    return mesh ? model->image.base + mesh : nullptr;
}

uint32_t qActorAnimCount(const ActorModel* model)
{
    return qaU32(model->image.base, QA_MODEL_ANIM_COUNT);
}

uint8_t* qActorAnim(const ActorModel* model, uint32_t index)
{
    const ActorImage& im = model->image;
    const uint8_t* list = im.Link(im.base, QA_MODEL_ANIMS);
    return list && index < qActorAnimCount(model) ? im.LinkAt(list, index) : nullptr;
}

uint8_t* qActorRootNode(const ActorModel* model)
{
    return model->image.Link(model->image.base, QA_MODEL_ROOT);
}

uint8_t* qActorNodeByIndex(const ActorModel* model, uint32_t index)
{
    // Null for an index outside the table or a slot no walked node claimed.
    return index < model->nodeTable.size() ? model->nodeTable[index] : nullptr;
}

bool qActorNodeHasActions(const ActorModel* model, uint32_t index)
{
    return index < 256 && (model->actionNodes[index >> 3] & (1u << (index & 7)));
}

const char* qActorEventText(const ActorModel* model, const uint8_t* event)
{
    // Null only when the enabled byte and the text offset are both zero.
    if (!event[QA_EVENT_ENABLED] && !qaU32(event, QA_EVENT_TEXT))
        return nullptr;
    const ActorImage& im = model->image;
    const uint32_t pool = qaU32(im.base, QA_MODEL_TEXT_POOL);
    // The text offset is relative to the model's text pool; with no pool there is no text.
    return pool ? reinterpret_cast<const char*>(im.At(pool + qaU32(event, QA_EVENT_TEXT))) : nullptr;
}

// Linear search by image offset, meshes before soft skins. Fix-up uses it to spot geometry already
// processed.
const ActorGeometryRefs* qActorGeometryRefs(const ActorModel* model, const uint8_t* geometry)
{
    const uint32_t offset = model->image.OffsetOf(geometry);
    for (const ActorGeometryRefs& g : model->meshes)
        if (g.offset == offset)
            return &g;
    for (const ActorGeometryRefs& g : model->softSkins)
        if (g.offset == offset)
            return &g;
    return nullptr;
}

const ActorBatchRefs* qActorBatchRefs(const ActorModel* model, const uint8_t* batch)
{
    const uint32_t offset = model->image.OffsetOf(batch);
    for (const ActorBatchRefs& b : model->batches)
        if (b.offset == offset)
            return &b;
    return nullptr;
}

QkResourceRecord* qActorBatchTexture(const ActorModel* model, const ActorBatchRefs* batch, uint32_t i)
{
    // Null for a null batch or a texture index at or past the batch's textureCount.
    return batch && i < batch->textureCount ? model->textures[batch->firstTexture + i] : nullptr;
}
