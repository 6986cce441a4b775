// The renderer's actor draw entry.
#include "render/ActorDraw.h"

#include <algorithm>

#include "actor/qActorDraw.h"
#include "actor/qActorInstance.h"
#include "actor/qActorRender.h"
#include "display/qdTransform.h"
#include "kernel/qmMatrix.h"

uint32_t ActorDrawGroupMask(uint32_t batchMask)
{
    return (batchMask & ACTOR_BATCH_PASS1 ? 0x1u : 0u) | (batchMask & ACTOR_BATCH_PASS2 ? 0x2u : 0u) |
           (batchMask & ACTOR_BATCH_PASS4 ? 0x4u : 0u);
}

void ActorDrawOnDisplay(CFActorResource* actor, const ActorDrawCall& call, void*)
{
    if (!actor || call.records)
        return;
    ActorDrawRequest request;
    request.resultFlags = call.drawFlags;
    request.groupMask = ActorDrawGroupMask(call.batchMask);
    if (!request.groupMask)
        return;
    const int lod = std::clamp(actor->m_currentLod, 0, ACTOR_MAX_LODS - 1);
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
}

void RemoveActorDrawing()
{
    ActorSetDrawFunction(nullptr);
}
