// Playback-only actors: tracks moved between the model's own animations and the linked anim data's.
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"
#include "runtime/resourcesystem/ActorTracks_local.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"


CFActorPlaybackResource::CFActorPlaybackResource(uint32_t package, uint32_t nameHash, uint32_t trackCount,
                                                 uint32_t flags1, uint32_t flags2)
    : CFActorAnimResource(package, nameHash, trackCount, flags1, flags2)
{
    // Marks the actor playback-only and drops the clip player, so its animation advances through
    // the instance.
    m_flags2 |= ACTOR2_PLAYBACK_ONLY;
    m_animKind = 1;
    m_clipPlayer.reset(); // plays through the instance alone
}

CFActorResource* CFActorPlaybackResource::MakeClone() const
{
    // The clone keeps only the queue-requests bit of the first flag word and loses the
    // link-anim-data bit of the second.
    return new CFActorPlaybackResource(m_package, m_nameHash, m_trackCount, m_flags1 & ACTOR_QUEUE_REQUESTS,
                                       m_flags2 & ~ACTOR2_LINK_ANIM_DATA);
}

const ActorModel* CFActorPlaybackResource::SourceAnimations() const
{
    // Only an anim-data resource supplies animations. Any other source, or none, gives null, and
    // AttachAnimSource then leaves every track as it is.
    if (auto* data = dynamic_cast<const CFAnimDataResource*>(m_animSource))
        return data->m_animSet;
    return nullptr;
}

void CFActorPlaybackResource::AttachAnimSource()
{
    if (const ActorModel* source = SourceAnimations())
        actortracks::ForEachTrack(m_instance, [source](const uint8_t*& anim) {
            if (!actortracks::AnimOfModel(source, anim))
                if (const uint8_t* a = actortracks::AnimByName(source, qaU32(anim, QA_ANIM_NAME_HASH)))
                    anim = a;
            return true;
        });
    CFActorAnimResource::AttachAnimSource();
}

void CFActorPlaybackResource::DetachAnimSource()
{
    // This reverses the attach. Each track goes back to the instance model's own animation of the
    // same name hash. Without an instance, own is null.
    const ActorModel* own = m_instance ? m_instance->model : nullptr;
    actortracks::ForEachTrack(m_instance, [own](const uint8_t*& anim) {
        if (actortracks::AnimOfModel(own, anim))
            return true;
        const uint8_t* a = actortracks::AnimByName(own, qaU32(anim, QA_ANIM_NAME_HASH));
        if (!a)
            return false; // nothing of the model's own to fall back on
        anim = a;
        return true;
    });
    // Detaching also clears the anim-tree flag of the first flag word.
    m_flags1 &= ~ACTOR_ANIM_TREE;
}
