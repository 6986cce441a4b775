// Helpers over an actor instance's playing tracks, shared by the animated actor classes.
#pragma once

#include <cstdint>

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"

namespace actortracks
{
inline bool AnimOfModel(const ActorModel* model, const uint8_t* anim)
{
    return model && anim >= model->image.base && anim < model->image.base + model->image.size;
}

inline const uint8_t* AnimByName(const ActorModel* model, uint32_t nameHash)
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
} // namespace actortracks
