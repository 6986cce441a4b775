// Playback-only actors: tracks moved between the model's own animations and the linked anim data's.
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
bool AnimOfModel(const ActorModel* model, const uint8_t* anim)
{
    return model && anim >= model->image.base && anim < model->image.base + model->image.size;
}

const uint8_t* AnimByName(const ActorModel* model, uint32_t nameHash)
{
    if (!model)
        return nullptr;
    for (uint32_t i = 0, n = qActorAnimCount(model); i < n; ++i)
        if (const uint8_t* a = qActorAnim(model, i); a && qaU32(a, QA_ANIM_NAME_HASH) == nameHash)
            return a;
    return nullptr;
}

// Each playing track's animation, in the instance's slots or, for an anim-tree instance, its leaves.
// visit answers false to drop the track.
template <typename Visit> void ForEachTrack(ActorInstance* instance, Visit visit)
{
    if (!instance)
        return;
    if (instance->slots)
    {
        for (uint32_t i = 0; i < instance->slotCount; ++i)
        {
            AnimSlot& slot = instance->slots[i];
            if (slot.inUse && slot.anim && !visit(slot.anim))
                slot.inUse = 0;
        }
        return;
    }
    if (!instance->treePool)
        return;
    for (uint32_t i = 0; i < instance->slotCount; ++i)
    {
        AnimTreeNode* node = &instance->treePool[i];
        if (node->kind == QA_TN_LEAF && node->anim && !visit(node->anim))
            qAnimTreeRemoveNode(instance, node);
    }
}
} // namespace

CFActorPlaybackResource::CFActorPlaybackResource(uint32_t package, uint32_t nameHash, uint32_t trackCount,
                                                 uint32_t flags1, uint32_t flags2)
    : CFActorAnimResource(package, nameHash, trackCount, flags1, flags2)
{
    m_flags2 |= ACTOR2_PLAYBACK_ONLY;
    m_animKind = 1;
}

CFActorResource* CFActorPlaybackResource::MakeClone() const
{
    return new CFActorPlaybackResource(m_package, m_nameHash, m_trackCount, m_flags1 & ACTOR_QUEUE_REQUESTS,
                                       m_flags2 & ~ACTOR2_LINK_ANIM_DATA);
}

const ActorModel* CFActorPlaybackResource::SourceAnimations() const
{
    if (auto* data = dynamic_cast<const CFAnimDataResource*>(m_animSource))
        return data->m_animSet;
    return nullptr;
}

void CFActorPlaybackResource::AttachAnimSource()
{
    if (const ActorModel* source = SourceAnimations())
        ForEachTrack(m_instance, [source](const uint8_t*& anim) {
            if (!AnimOfModel(source, anim))
                if (const uint8_t* a = AnimByName(source, qaU32(anim, QA_ANIM_NAME_HASH)))
                    anim = a;
            return true;
        });
    CFActorAnimResource::AttachAnimSource();
}

void CFActorPlaybackResource::DetachAnimSource()
{
    const ActorModel* own = m_instance ? m_instance->model : nullptr;
    ForEachTrack(m_instance, [own](const uint8_t*& anim) {
        if (AnimOfModel(own, anim))
            return true;
        const uint8_t* a = AnimByName(own, qaU32(anim, QA_ANIM_NAME_HASH));
        if (!a)
            return false; // nothing of the model's own to fall back on
        anim = a;
        return true;
    });
    m_flags1 &= ~ACTOR_ANIM_TREE;
}
