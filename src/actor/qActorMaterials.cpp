// Batch materials, animated textures and small look-ups of the actor draws.
#include "actor/qActorMaterials.h"

#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "display/qdBuffers.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"

#include <algorithm>

namespace
{
// Every batch of a geometry record with its group bit.
template <typename Visit> void VisitBatches(const ActorModel* model, const uint8_t* geometry, Visit visit)
{
    if (!geometry)
        return;
    const uint8_t* batches = model->image.Link(geometry, QA_MESH_BATCHES);
    const uint32_t count = qaU32(geometry, QA_MESH_BATCH_COUNT);
    // Batches come ordered by group: the first solid ones get 32, the next ckey ones 64 and the
    // rest 128. Example: solid 2 and ckey 1 give 32, 32, 64, 128 for four batches.
    const uint32_t solid = qaU32(geometry, QA_MESH_GROUP_SOLID), ckey = qaU32(geometry, QA_MESH_GROUP_CKEY);
    for (uint32_t b = 0; batches && b < count; ++b)
        visit(batches + size_t(b) * QA_BATCH_SIZE, b < solid ? 32u : b < solid + ckey ? 64u : 128u);
}

bool CarriesMeshes(const uint8_t* node)
{
    const uint8_t kind = node[QA_NODE_KIND];
    return kind == QA_KIND_MESH || kind == QA_KIND_PATCH || kind == QA_KIND_PATCH_MESH;
}

// The batch textures of the model for frame and time changes.
template <typename Visit> void VisitTextures(const ActorModel* model, Visit visit)
{
    auto batches = [&](const uint8_t* geometry)
    {
        VisitBatches(model, geometry,
                     [&](const uint8_t* batch, uint32_t)
                     {
                         const ActorBatchRefs* refs = qActorBatchRefs(model, batch);
                         for (uint32_t t = 0; refs && t < refs->textureCount; ++t)
                         {
                             QkResourceRecord* r = qActorBatchTexture(model, refs, t);
                             if (r && r->type == QA_RES_TEXTURE)
                                 visit(static_cast<TextureHandle*>(r));
                         }
                     });
    };
    // Soft-skin models take textures from entry 0 only, without walking nodes.
    if (qActorFlags(model) & QA_MF_SOFT_SKIN)
    {
        batches(qActorSoftSkinAt(model, 0));
        return;
    }
    // Mesh nodes, not below bone nodes.
    struct Walk
    {
        const ActorModel* model;
        decltype(batches)& each;
        void Run(const uint8_t* first, int depth)
        {
            const uint8_t* n = first;
            // Siblings form a ring, so the walk stops on meeting the first node again. The
            // 4096-sibling guard and depth 256 bound the walk even if the ring never closes.
            for (int guard = 0; n && guard < 4096 && depth < 256; ++guard)
            {
                const uint8_t kind = n[QA_NODE_KIND];
                if (kind == QA_KIND_MESH)
                    each(qActorNodeMesh(model, n, 0, 0));
                // Bone nodes are not descended, so meshes below them are left out.
                if (kind != QA_KIND_BONE)
                    Run(model->image.Link(n, QA_NODE_CHILD), depth + 1);
                n = model->image.Link(n, QA_NODE_NEXT);
                if (n == first)
                    break;
            }
        }
    } walk{model, batches};
    walk.Run(qActorRootNode(model), 0);
}

// Steps every animated batch texture (more than one frame); 1 when any of them changed.
template <typename Step> int StepAnimatedTextures(const ActorModel* model, Step step)
{
    if (!model)
        return 0;
    int changed = 0;
    VisitTextures(model,
                  [&](TextureHandle* t)
                  {
                      // Single-frame textures are never stepped. Results are ORed, so one change
                      // among many answers 1.
                      if (t->frameCount > 1)
                          changed |= step(t) ? 1 : 0;
                  });
    return changed;
}
} // namespace

uint32_t qActorCollectMaterials(const ActorModel* model, ActorMaterialEntry* list, uint32_t capacity,
                                uint32_t count, uint32_t groupBits)
{
    if (!model || !list)
        return count;
    // Only the bits being collected are cleared, so entries keep the groups of other collections
    // while these ones are rebuilt.
    for (uint32_t i = 0; i < capacity; ++i)
        list[i].groupBits &= ~groupBits;
    auto add = [&](const uint8_t* batch, uint32_t bit)
    {
        const ActorBatchRefs* refs = qActorBatchRefs(model, batch);
        QkResourceRecord* material = refs ? refs->material : nullptr;
        if (!material)
            return;
        uint32_t i = 0;
        // Materials are told apart by record address, so a repeat only gains the group bit.
        while (i < count && list[i].material != material)
            ++i;
        if (i == count)
        {
            // A full list drops new materials silently, but materials already listed still gain
            // bits.
            if (count >= capacity)
                return;
            list[count++] = {material, 0};
        }
        list[i].groupBits |= bit;
    };
    const uint8_t* m = qActorHeader(model);
    const uint32_t levels = qaU8(m, QA_MODEL_LOD_COUNT), entries = qaU8(m, QA_MODEL_SKIN_COUNT);
    const bool soft = (qActorFlags(model) & QA_MF_SOFT_SKIN) != 0;
    // Zero level or entry counts count as one, so every model is visited at least once. Soft-skin
    // models revisit the same skins for each level, and ORing the same bit again changes nothing.
    for (uint32_t j = 0; j < std::max(levels, 1u); ++j)
        for (uint32_t k = 0; k < std::max(entries, 1u); ++k)
        {
            if (soft)
            {
                VisitBatches(model, qActorSoftSkinAt(model, k), add);
                continue;
            }
            for (const uint8_t* node : model->nodeTable)
                if (node && CarriesMeshes(node))
                    VisitBatches(model, qActorNodeMesh(model, node, k, j), add);
        }
    return count;
}

uint32_t qActorFirstMaterial(const ActorModel* model, QkResourceRecord** first)
{
    ActorMaterialEntry list[32] = {};
    // 0xE0 is 32 | 64 | 128, all three groups, collected into an empty list.
    const uint32_t n = qActorCollectMaterials(model, list, 32, 0, 0xE0);
    if (first)
        *first = n ? list[0].material : nullptr;
    return n;
}

int qActorSetTextureFrame(const ActorModel* model, int32_t frame, int)
{
    return StepAnimatedTextures(model, [&](TextureHandle* t) { return qdTextureSetFrame(t, frame, 0); });
}

int qActorSetTextureTime(const ActorModel* model, int32_t time, int)
{
    return StepAnimatedTextures(model, [&](TextureHandle* t) { return qdTextureSetTime(t, time); });
}

QkResourceRecord* qFindTextureByHash(uint32_t hash)
{
    // Hash 0 answers null without a search; any other hash that is not found answers the white
    // texture.
    if (!hash)
        return nullptr;
    if (QkResourceRecord* r = qkFindResourceCurrentLanguage(hash, QA_RES_TEXTURE))
        return r;
    if (QkResourceRecord* r = qkFindLocalisedResource(QA_RES_TEXTURE, hash))
        return r;
    return qActorWhiteTexture();
}

void qFindShaderConstant(ShaderConstantHandle* out, const ShaderRecord* shader, const char* name)
{
    // A null name is looked up with hash 0.
    qdShaderFindConstant(out, shader, name, name ? qkNameHash(name) : 0);
}

void qClearConstantHandle(ShaderConstantHandle* handle)
{
    if (handle)
        *handle = ShaderConstantHandle{};
}

int qActorDrawIndexed(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t firstIndex,
                      uint32_t primitiveCount)
{
    // With no vertex shader bound, the draw goes ahead without a commit.
    if (ShaderRecord* vs = qdGetVertexShader())
        qdCommitShaderConstants(vs);
    return qdDrawIndexedPrimitive(type, minIndex, vertexCount, firstIndex, primitiveCount);
}
