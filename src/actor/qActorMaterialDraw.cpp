// The material routine of custom-draw actor models: batches drawn pass by pass through their materials.
#include "actor/qActorDraw.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorRender.h"
#include "display/qdBuffers.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"

#include <vector>

namespace
{
// When the override's remap finds the batch, its answer stands alone: a record of another type
// gives null and does not fall back to the model's own material.
Mesh* BatchMaterial(const ActorMaterialDraw& d, const uint8_t* batch)
{
    if (d.override && d.override->batchRemaps)
        if (const BatchRemap* r =
                qdFindBatchRemap(d.override->batchRemaps, d.override->batchRemapCount, batch))
        {
            auto* record = static_cast<QkResourceRecord*>(const_cast<void*>(r->remap));
            return record && record->type == QA_RES_MATERIAL ? static_cast<Mesh*>(record) : nullptr;
        }
    const ActorBatchRefs* refs = qActorBatchRefs(d.model, batch);
    QkResourceRecord* record = refs ? refs->material : nullptr;
    return record && record->type == QA_RES_MATERIAL ? static_cast<Mesh*>(record) : nullptr;
}

// Sets the four floats only when the shader has a constant with that id. A null shader or a
// missing constant does nothing.
void SetBlock(ShaderRecord* shader, uint32_t id, const float v[4])
{
    if (!shader)
        return;
    ShaderConstantHandle h;
    qdShaderFindConstantById(&h, shader, id);
    if (h.blockKind)
        qdSetShaderConstantVector(shader, h, v);
}

// Every primitive of the batch once.
void DrawPrimitives(ActorMaterialDraw& d, const uint8_t* batch, const uint8_t* prim)
{
    const uint32_t n = qaU16(batch, QA_BATCH_PRIM_COUNT);
    // Bone palettes go up only for skinned draws with an instance, and only when the model lacks
    // the no-upload flag.
    const bool upload = d.skin && d.instance && !(qActorFlags(d.model) & QA_MF_NO_BONE_UPLOAD);
    for (uint32_t p = 0; prim && p < n; ++p)
    {
        // Mesh and skin primitives differ in size and field offsets. The mesh path leaves the
        // constant commit to the draw it calls.
        if (!d.skin)
        {
            const uint8_t* q = prim + size_t(p) * QA_MESH_PRIM_SIZE;
            d.draws += qActorDrawIndexedObjects(q[0], qaU16(q, 12), qaU16(q, 2), qaU32(q, 8), qaU16(q, 4));
            continue;
        }
        const uint8_t* q = prim + size_t(p) * QA_SKIN_PRIM_SIZE;
        // Skin primitives with bit 0x4 of byte 1 are skipped when the draw set asks for it.
        if ((q[1] & 0x4) && d.set && d.set->skipFlagged)
            continue;
        ShaderRecord* vs = qdGetVertexShader();
        if (upload)
            qActorUploadBonePalette(vs, q, d.instance->skinning, d.instance->skinningCount);
        // Committed once per primitive, after its palette, so each draw sees its own bones.
        qdCommitShaderConstants(vs);
        d.draws += qdDrawIndexedPrimitive(q[0], qaU16(q, 72), qaU16(q, 2), qaU32(q, 68), qaU16(q, 6)) ? 1 : 0;
    }
}
} // namespace

void qActorDrawMaterialBatches(ActorMaterialDraw& d, uint32_t batchCount, uint8_t* batch, uint8_t* prim)
{
    const size_t primSize = d.skin ? QA_SKIN_PRIM_SIZE : QA_MESH_PRIM_SIZE;
    const ActorDisplaySwitches& sw = qActorDisplaySwitches();
    for (uint32_t b = 0; b < batchCount; ++b, batch += QA_BATCH_SIZE)
    {
        const uint32_t prims = qaU16(batch, QA_BATCH_PRIM_COUNT);
        // The cursor moves on before the material check, so a skipped batch still consumes its
        // primitives and later batches stay aligned.
        uint8_t* first = prim;
        if (prim)
            prim += prims * primSize;
        Mesh* mesh = BatchMaterial(d, batch);
        if (!mesh)
            continue;
        // Consecutive batches of one material share a single begin, and a new material ends the
        // previous one first. The last stays open until qActorEndMaterialBatches.
        if (mesh != d.current)
        {
            qActorEndMaterialBatches(d);
            d.current = mesh;
            d.currentInstance = d.override && d.override->meshInstances
                                    ? qdMeshFindInstance(mesh, d.override->meshInstances,
                                                         d.override->meshInstanceCount, &d.cursor)
                                    : nullptr;
            qdMeshBegin(mesh, d.currentInstance, 0);
        }
        const uint32_t set = d.currentInstance ? d.currentInstance->set : mesh->currentSet;
        // A set index beyond the mesh's sets skips the batch.
        if (set >= mesh->sets.size())
            continue;
        const ActorBatchRefs* refs = qActorBatchRefs(d.model, batch);
        std::vector<TextureHandle*> textures;
        for (uint32_t t = 0; refs && t < refs->textureCount; ++t)
        {
            QkResourceRecord* r = qActorBatchTexture(d.model, refs, t);
            // Non-texture records stay as null entries, so each texture keeps its position in the
            // batch's order.
            textures.push_back(r && r->type == QA_RES_TEXTURE ? static_cast<TextureHandle*>(r) : nullptr);
        }
        const uint32_t passes = uint32_t(mesh->sets[set].materials.size());
        for (uint32_t pass = 0; pass < passes; ++pass)
        {
            qdApplyMeshMaterial(d.currentInstance, mesh, pass, set, textures.data(),
                                uint32_t(textures.size()));
            const uint32_t repeat = mesh->sets[set].materials[pass].passCount;
            ShaderRecord* vs = qdGetVertexShader();
            ShaderRecord* ps = qdGetPixelShader();
            // Repeats happen only when repeat is above 1 and either bound shader carries flag
            // ID10.
            const bool repeats =
                repeat > 1 && ((vs && (vs->flags & QD_SHF_ID10)) || (ps && (ps->flags & QD_SHF_ID10)));
            if (sw.viewFactorMode && vs && (vs->flags & QD_SHF_ID18))
            {
                const float u = sw.viewFactorU, t = sw.viewFactorT;
                // Example: u 0.5 and t 0.4 give (0.5, 0.4, 0.8, 0.2).
                const float v[4] = {u, t, 1.0f - t * u, t * u};
                SetBlock(vs, 18, v);
            }
            for (uint32_t r = 0; r < (repeats ? repeat : 1u); ++r)
            {
                if (repeats)
                {
                    // Example: repeat 3 draws r = 0, 1, 2 with last component 0.5. Since repeat
                    // exceeds 1 here, the divisor is at least 1.
                    const float v[4] = {float(pass), float(r), float(repeat), 1.0f / float(repeat - 1)};
                    SetBlock(vs, 10, v);
                    SetBlock(ps, 10, v);
                }
                // Applied inside the loop so each repeat's constants reach the device before its
                // draw.
                qdApplyCurrentShaders();
                DrawPrimitives(d, batch, first);
            }
            qdMeshMaterialEnd(d.currentInstance, mesh, pass);
        }
    }
}

void qActorEndMaterialBatches(ActorMaterialDraw& d)
{
    // With no mesh begun nothing happens. Otherwise both current fields are cleared so the next
    // batch begins afresh.
    if (!d.current)
        return;
    qdMeshEnd(d.current, d.currentInstance, 0, 0);
    d.current = nullptr;
    d.currentInstance = nullptr;
}
