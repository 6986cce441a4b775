// Anim data offered through dependencies: animation counts, actor bounds and tracks of data going away.
#include <algorithm>

#include "runtime/resourcesystem/ActorTracks_local.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"

void CFAnimDataResource::OnDependencyLoaded(CFResource* resource, int unloading)
{
    auto* data = dynamic_cast<CFAnimDataResource*>(resource);
    // Only anim data that carries an anim set is counted or passed on.
    if (!data || !data->m_animSet)
        return;
    const int32_t count = int32_t(qActorAnimCount(data->m_animSet));
    // The set's animations are added on load and subtracted on unload, clamped at zero.
    m_addedAnimations = std::max(0, m_addedAnimations + (unloading ? -count : count));
    ResourceLink* head = m_dependents;
    ResourceLink* l = head;
    // The list may be circular: the walk stops on returning to the head or on a null link.
    while (l)
    {
        auto* actor = dynamic_cast<CFActorAnimResource*>(l->resource);
        // Only animated actors react: an unload drops that data's tracks, a load rebuilds the
        // bounds.
        if (actor && (actor->m_flags2 & ACTOR2_ANIMATED))
        {
            if (unloading)
                actor->DropAnimationsOf(data);
            else
                actor->RefreshAnimBounds();
        }
        l = l->next;
        if (l == head)
            break;
    }
}

void CFActorAnimResource::RefreshAnimBounds()
{
    if (!m_instance || !m_instance->model)
        return;
    auto grow = [this](const ActorModel* model) {
        const uint8_t* h = qActorHeader(model);
        float* lo[3] = {&m_instance->boxMin.x, &m_instance->boxMin.y, &m_instance->boxMin.z};
        float* hi[3] = {&m_instance->boxMax.x, &m_instance->boxMax.y, &m_instance->boxMax.z};
        for (int a = 0; a < 3; ++a)
        {
            *lo[a] = std::min(*lo[a], qaF32(h, QA_MODEL_BOX + 8 * a));
            *hi[a] = std::max(*hi[a], qaF32(h, QA_MODEL_BOX + 8 * a + 4));
        }
    };
    const uint8_t* h = qActorHeader(m_instance->model);
    // The box is stored as min/max pairs per axis at +8a and +8a+4; it restarts from the
    // instance's own model so that data no longer loaded stops widening it.
    m_instance->boxMin = {qaF32(h, QA_MODEL_BOX), qaF32(h, QA_MODEL_BOX + 8), qaF32(h, QA_MODEL_BOX + 16), 1.0f};
    m_instance->boxMax = {qaF32(h, QA_MODEL_BOX + 4), qaF32(h, QA_MODEL_BOX + 12), qaF32(h, QA_MODEL_BOX + 20),
                          1.0f};
    ResourceLink* head = m_dependencies;
    ResourceLink* l = head;
    while (l)
    {
        auto* data = dynamic_cast<CFAnimDataResource*>(l->resource);
        // Each loaded anim-data dependency with a model widens the box.
        if (data && data->Loaded() && data->m_model)
            grow(data->m_model);
        l = l->next;
        if (l == head)
            break;
    }
    // Changed bounds set both dirty bits.
    m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B;
}

void CFActorAnimResource::DropAnimationsOf(const CFAnimDataResource* data)
{
    const ActorModel* model = data ? data->m_animSet : nullptr;
    if (!model)
        return;
    // The predicate answers false for tracks whose animation belongs to the set being dropped.
    actortracks::ForEachTrack(m_instance, [model](const uint8_t*& anim) {
        return !actortracks::AnimOfModel(model, anim);
    });
}
