// Actor resource materials: the distinct materials of the model's batches and per-actor instances of them.
#include <algorithm>

#include "actor/qActorModel.h"
#include "app/StartupOptions.h"
#include "display/qdMaterial.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
constexpr size_t kMaxActorMaterials = 256;
constexpr uint32_t kActor2InstanceMaterials = 0x40;
} // namespace

void CFActorResource::CollectMaterials(std::vector<Mesh*>* out) const
{
    const ActorModel* model = m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    if (!model)
        model = m_models[0];
    if (!model)
        return;
    for (const ActorBatchRefs& b : model->batches)
    {
        // Material records (type 16) are made by the display layer's material handler.
        if (!b.material || b.material->type != QA_RES_MATERIAL)
            continue;
        auto* mesh = static_cast<Mesh*>(b.material);
        if (std::find(out->begin(), out->end(), mesh) == out->end())
            out->push_back(mesh);
        if (out->size() >= kMaxActorMaterials)
            return;
    }
}

void CFActorResource::CreateMaterialInstances()
{
    // Releases instances from an earlier bind first, so binding again does not stack a second set
    // on top of the first.
    ReleaseMaterialInstances();
    const int32_t force = StartupOptionInt("forcematerialinstancing");
    // A negative option value turns instancing off whatever the flag says, a positive one forces
    // it on, and 0 defers to bit 0x40 of the second flag word.
    if (!(force > 0 || (force == 0 && (m_flags2 & kActor2InstanceMaterials))))
        return;
    std::vector<Mesh*> materials;
    CollectMaterials(&materials);
    for (size_t i = 0; i < materials.size() && i < kMaxActorMaterials; ++i)
        if (MeshInstance* instance = qdCreateMeshInstance(materials[i]))
            m_materialInstances.push_back(instance);
}

void CFActorResource::ReleaseMaterialInstances()
{
    for (MeshInstance* instance : m_materialInstances)
        qdDestroyMeshInstance(instance);
    m_materialInstances.clear();
}
