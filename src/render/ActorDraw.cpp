// The renderer's actor draw entry.
#include "render/ActorDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "actor/qActorDraw.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorRender.h"
#include "display/qdMaterial.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qmMatrix.h"
#include "world/WorldDrawList.h"

uint32_t ActorDrawGroupMask(uint32_t batchMask)
{
    return (batchMask & ACTOR_BATCH_PASS1 ? 0x1u : 0u) | (batchMask & ACTOR_BATCH_PASS2 ? 0x2u : 0u) |
           (batchMask & ACTOR_BATCH_PASS4 ? 0x4u : 0u);
}

namespace
{
constexpr uint32_t kActorOwnOnStack = 32;

// An instanced render object: each slot's meshes drawn by the instances that name them, at the owner's
// world matrix after the instance's own. A mesh of an instanced vertex format takes all its instances in one
// draw through the display's object list; another is drawn once per instance.
void ActorDrawInstances(const ActorModel* model, const ActorInstanceTable& table, const Matrix44& world,
                        const ActorDrawRequest& request, float fade)
{
    std::vector<InstancedObject> objects;
    objects.reserve(table.count);
    for (uint32_t slot = 0; slot < table.slots; ++slot)
        for (uint32_t i = 0; i < table.count; ++i)
        {
            const uint8_t* mesh = qActorInstanceMesh(model, table, i, slot);
            bool seen = false;
            for (uint32_t j = 0; j < i && mesh && !seen; ++j)
                seen = qActorInstanceMesh(model, table, j, slot) == mesh;
            if (!mesh || seen)
                continue;
            objects.clear();
            for (uint32_t k = i; k < table.count; ++k)
                if (qActorInstanceMesh(model, table, k, slot) == mesh)
                {
                    Matrix44 local;
                    std::memcpy(&local, qActorInstanceMatrix(table, k), sizeof local);
                    InstancedObject o;
                    qmMatMultiply(o.world, world, local); // the instance's matrix acts first
                    o.fade = fade;
                    objects.push_back(o);
                }
            const ActorGeometryRefs* refs = qActorGeometryRefs(model, mesh);
            ActorDrawRequest one = request;
            if (refs && qdVertexFormatIsInstanced(refs->format))
            {
                qdSetWorldMatrix(world);
                qdSetInstancedObjects(objects.data(), uint32_t(objects.size()));
                qActorDrawModelMesh(model, const_cast<uint8_t*>(mesh), &one);
                qdSetInstancedObjects(nullptr, 0);
                continue;
            }
            for (const InstancedObject& o : objects)
            {
                qdSetWorldMatrix(o.world);
                qActorDrawModelMesh(model, const_cast<uint8_t*>(mesh), &one);
            }
        }
}
} // namespace

void ActorDrawOnDisplay(CFActorResource* actor, const ActorDrawCall& call, void*)
{
    if (!actor || call.records)
        return;
    ActorDrawRequest request;
    request.resultFlags = call.drawFlags;
    request.groupMask = ActorDrawGroupMask(call.batchMask);
    if (!request.groupMask)
        return;
    // The materials the actor was given values of its own for (a glyph's tint) draw with those values; the
    // others keep drawing with their material's, whatever it holds now. The instance's batch remaps stay.
    // They are few and listed on the stack: a list kept between draws would hold a heap block past shut-down.
    const std::vector<MeshInstance*>& materials = actor->MaterialInstances();
    uint32_t ownCount = 0;
    for (const MeshInstance* m : materials)
        ownCount += m && (m->flags & QD_MESH_INSTANCE_OWN_VALUES) ? 1 : 0;
    MeshInstance* ownOnStack[kActorOwnOnStack];
    std::vector<MeshInstance*> ownMore(ownCount > kActorOwnOnStack ? ownCount : 0);
    MeshInstance** own = ownCount > kActorOwnOnStack ? ownMore.data() : ownOnStack;
    uint32_t n = 0;
    for (MeshInstance* m : materials)
        if (m && (m->flags & QD_MESH_INSTANCE_OWN_VALUES))
            own[n++] = m;
    ActorDrawOverride withOwn;
    if (ownCount)
    {
        if (const ActorInstance* instance = actor->Instance(); instance && instance->drawOverride)
            withOwn = *static_cast<const ActorDrawOverride*>(instance->drawOverride);
        if (!withOwn.meshInstances)
        {
            withOwn.meshInstances = own;
            withOwn.meshInstanceCount = ownCount;
            request.overrideRecord = &withOwn;
        }
    }
    const int lod = std::clamp(actor->m_currentLod, 0, ACTOR_MAX_LODS - 1);
    const ActorModel* shown = actor->Instance() ? actor->Instance()->model : actor->m_models[lod];
    const ActorInstanceTable instances = qActorInstances(shown);
    if (instances.count)
    {
        Matrix44 world = qmIdentityMatrix;
        if (ActorInstance* instance = actor->Instance())
        {
            actor->ApplyRootTransform(0, 1);
            world = instance->root;
        }
        else
        {
            NodeInstance* node = nullptr;
            uint32_t serial = actor->m_serial + 1;
            CFActorResource::GetNodeMatrix(actor, &node, 0, &serial, &world);
        }
        ActorDrawInstances(shown, instances, world, request, call.alpha);
        return;
    }
    if (ActorInstance* instance = actor->Instance())
    {
        // The nodes hang off the root, which follows the owner once it has moved.
        actor->ApplyRootTransform(0, 1);
        qActorRender(instance, instance->model, &request, 0);
        return;
    }
    ActorModel* model = actor->m_models[lod];
    if (!model)
        return;
    // A shared model has no nodes of its own: it stands where its owner stands.
    NodeInstance* node = nullptr;
    uint32_t serial = actor->m_serial + 1;
    Matrix44 world = qmIdentityMatrix;
    CFActorResource::GetNodeMatrix(actor, &node, 0, &serial, &world);
    qdSetWorldMatrix(world);
    qActorRender(nullptr, model, &request, 0);
}

void InstallActorDrawing()
{
    ActorSetDrawFunction(ActorDrawOnDisplay);
    // The draw list learns which solid items blend (a cut-out picture) from what the display applied.
    SetDrawListBlendProbe([] {
        const QdMaterialDrawCounts c = qdMaterialDrawCounts();
        return DrawBlendCounts{c.draws, c.blended};
    });
}

void RemoveActorDrawing()
{
    ActorSetDrawFunction(nullptr);
    SetDrawListBlendProbe(nullptr);
}
