// A prop's animator over its node's actor.
#include "game/play/ActorPropAnimator.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
const ActorModel* ModelOf(CFActorResource* actor)
{
    if (!actor)
        return nullptr;
    if (ActorInstance* instance = actor->Instance(); instance && instance->model)
        return instance->model;
    return actor->m_models[actor->m_currentLod];
}

// The clip on the instance's current slot, or null when the slot plays nothing.
const uint8_t* SlotClip(CFActorResource* actor)
{
    ActorInstance* instance = actor ? actor->Instance() : nullptr;
    const uint8_t* anim = nullptr;
    if (!instance || !qActorGetSlotAnim(instance, &anim))
        return nullptr;
    return anim;
}
} // namespace

bool ActorPropAnimator::HasAnimations(CFActorResource* actor)
{
    const ActorModel* model = ModelOf(actor);
    return actor && (actor->m_flags2 & ACTOR2_ANIMATED) && model && qActorAnimCount(model) > 0;
}

const uint8_t* ActorPropAnimator::FindClip(uint32_t hash)
{
    const ActorModel* model = ModelOf(m_actor);
    return model ? qActorFindAnimByHash(model, hash) : nullptr;
}

// A clip played once ends by leaving its slot; it still counts as the clip in play, on its last frame.
const uint8_t* ActorPropAnimator::CurrentClip()
{
    if (const uint8_t* anim = SlotClip(m_actor))
        return anim;
    return m_clip;
}

bool ActorPropAnimator::HasClip(uint32_t hash)
{
    return FindClip(hash) != nullptr;
}

bool ActorPropAnimator::Play(uint32_t hash, float blend)
{
    auto* animated = dynamic_cast<CFActorAnimResource*>(m_actor);
    const uint8_t* anim = FindClip(hash);
    if (!animated || !anim)
        return false;
    m_clip = anim;
    return animated->PlayAnimation(anim, 1, 0, blend, m_speed, 0.0f, nullptr) != 0;
}

void ActorPropAnimator::SetSpeed(float speed)
{
    ActorInstance* instance = m_actor ? m_actor->Instance() : nullptr;
    const uint8_t* anim = SlotClip(m_actor);
    m_speed = speed;
    if (!instance || !anim)
        return;
    // The slot counts key units per frame: 1048576 / the clip's key rate at speed 1.
    const int32_t keyRate = qaI32(anim, QA_ANIM_KEY_RATE);
    qActorModifySlot(instance, keyRate > 0 ? speed * 1048576.0f / float(keyRate) : speed, 0.0f, 0.0f, 1);
}

bool ActorPropAnimator::IsCurrentValid()
{
    return CurrentClip() != nullptr;
}

float ActorPropAnimator::GetPhase()
{
    const uint8_t* slot = SlotClip(m_actor);
    if (slot)
        return m_actor->GetAnimPhase();
    return m_clip ? 1.0f : 0.0f;
}

void ActorPropAnimator::SetPhase(float phase)
{
    ActorInstance* instance = m_actor ? m_actor->Instance() : nullptr;
    if (!instance)
        return;
    if (const uint8_t* anim = SlotClip(m_actor))
    {
        const int32_t key = qAnimTimeAt(anim, phase);
        instance->slots[instance->currentSlot].time = key;
        instance->currentTime = key;
        return;
    }
    // The clip ended: it starts again from the phase asked for.
    auto* animated = dynamic_cast<CFActorAnimResource*>(m_actor);
    if (m_clip && animated && phase < 1.0f)
        animated->PlayAnimation(m_clip, 1, 0, 0.0f, m_speed, phase, nullptr);
}

float ActorPropAnimator::GetDuration()
{
    const uint8_t* anim = CurrentClip();
    if (!anim)
        return 0.0f;
    const int32_t frames = (qaI32(anim, QA_ANIM_END) - qaI32(anim, QA_ANIM_START)) / 1024;
    return float(frames) * float(qaI32(anim, QA_ANIM_KEY_RATE)) / 1024.0f;
}
