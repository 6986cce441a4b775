// Actor links to animation resources: anim tree, animation source and anim data, kept as dependencies.
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

// Unlinks old before linking next, so a failed link leaves the slot null rather than at the old
// resource; any AddDependency answer above 1 also leaves it null.
void CFActorResource::Relink(CFResource** slot, CFResource* next)
{
    ResourceManager* manager = ResourceManager::Instance();
    CFResource* old = *slot;
    *slot = nullptr;
    if (old && manager)
        manager->RemoveDependency(this, old);
    if (!next)
        return;
    // Without a manager the link cannot be followed; the pointer is kept only while linked.
    if (manager && manager->AddDependency(this, next, true) <= 1)
        *slot = next;
}

void CFActorResource::SetAnimTree(CFResource* tree, float blend)
{
    // Setting the same tree again leaves the blend unchanged, since the early return skips it.
    if (tree == m_animTree)
        return;
    Relink(&m_animTree, tree);
    m_animTreeBlend = blend;
}

void CFActorResource::SetAnimSource(CFResource* source)
{
    if (source != m_animSource)
        Relink(&m_animSource, source);
}

CFResource* CFActorResource::SetAnimData(uint32_t package, uint32_t nameHash, bool share)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return nullptr;
    // Only a shared lookup can reuse existing anim data; with share false a new resource is always
    // made.
    CFResource* data = share ? manager->Find(nameHash, RES_TYPE_ANIM_DATA, package, RES_FIND_SHARED_ONLY) : nullptr;
    bool temporary = false; // a reference of ours to drop once linked
    if (!data)
    {
        auto* fresh = new CFAnimDataResource(package, nameHash);
        data = manager->Register(fresh, share, share);
        // When registration answers null, fresh is released here and nothing is linked.
        if (!data)
        {
            fresh->Release();
            return nullptr;
        }
        temporary = true;
    }
    if (data != m_animSource)
        Relink(&m_animSource, data);
    if (temporary)
        data->Release(); // the link keeps its own reference
    // Answers the source after the change, which is null when the relink did not take.
    return m_animSource;
}

int CFActorResource::PlayOnInstance(const uint8_t* anim, float speed)
{
    // Recorded before any check, so the last request is remembered even when it cannot play.
    m_lastPlayed = anim;
    m_lastPlayedSpeed = speed;
    auto* data = dynamic_cast<CFAnimDataResource*>(m_animSource);
    const ActorModel* source = data ? data->m_animSet : nullptr;
    if (!anim || !source || !m_instance || !m_instance->slots || m_instance->currentSlot >= m_instance->slotCount)
        return 0;
    const uint32_t name = qaU32(anim, QA_ANIM_NAME_HASH);
    const uint8_t* resolved = nullptr;
    // The record is matched by name hash among the anim data's animations, so anim itself may
    // belong to another set.
    for (uint32_t i = 0, n = qActorAnimCount(source); i < n && !resolved; ++i)
        if (const uint8_t* a = qActorAnim(source, i); a && qaU32(a, QA_ANIM_NAME_HASH) == name)
            resolved = a;
    if (!resolved)
        return 0;
    AnimSlot& track = m_instance->slots[m_instance->currentSlot];
    const int32_t s = qaI32(resolved, QA_ANIM_START), e = qaI32(resolved, QA_ANIM_END);
    // A different animation starts at its end when speed is negative, else at its start.
    if (track.inUse && track.anim && qaU32(track.anim, QA_ANIM_NAME_HASH) == name)
    {
        // The same animation from another source: the key keeps its place in the range.
        const int32_t os = qaI32(track.anim, QA_ANIM_START), oe = qaI32(track.anim, QA_ANIM_END);
        // Example: old range 0 to 100 at key 25 gives phase 0.25; a new range 200 to 600 then
        // starts at key 300. A zero-length old range starts at s.
        const double phase = oe != os ? double(track.time - os) / double(oe - os) : 0.0;
        track.time = s + int32_t(phase * double(e - s));
    }
    else
        track.time = speed < 0 ? e : s;
    const int32_t keyRate = qaI32(resolved, QA_ANIM_KEY_RATE);
    track.anim = resolved;
    // Speed becomes a rate scaled by 2^20 over the key rate: speed 1 at key rate 524288 gives 2; a
    // key rate of 0 or less passes speed through.
    track.speed = keyRate > 0 ? speed * 1048576.0f / float(keyRate) : speed;
    track.inUse = 1;
    return 1;
}
