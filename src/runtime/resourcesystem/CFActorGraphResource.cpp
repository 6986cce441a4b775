// Second-player actors: an anim-graph instance made with the actor advances it each frame.
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qAnimPlayers.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"

CFActorGraphResource::CFActorGraphResource(uint32_t package, uint32_t nameHash, uint32_t trackCount,
                                           uint32_t flags1, uint32_t flags2)
    : CFActorAnimResource(package, nameHash, trackCount, flags1, flags2)
{
    m_animKind = 2;
    m_clipPlayer.reset(); // its own kind of player, whatever the global mode
    m_graph.reset(qCreateAnimGraphDriver());
}

CFActorGraphResource::~CFActorGraphResource() = default;

CFActorResource* CFActorGraphResource::MakeClone() const
{
    return new CFActorGraphResource(m_package, m_nameHash, m_trackCount, m_flags1 & ACTOR_QUEUE_REQUESTS,
                                    m_flags2 & ~ACTOR2_LINK_ANIM_DATA);
}

int CFActorGraphResource::OnBound()
{
    const int bound = CFActorAnimResource::OnBound();
    m_graph->Attach(m_instance);
    return bound;
}

void CFActorGraphResource::Unload()
{
    CFActorAnimResource::Unload();
    m_graph->Attach(nullptr); // the instance went with the unload
}

bool CFActorGraphResource::AdvancePlayer(float seconds)
{
    // The owner's transform is handed over first (the graph's IK and look-at work in world space); like every
    // advance, the step begins on the instance: the graph's look-at and foot IK nodes take it.
    if (m_instance)
    {
        ApplyRootTransform(1, 0);
        qActorBeginStep(m_instance, seconds * 60.0f);
    }
    m_graph->Advance(seconds); // update, pose preparation, evaluation and output
    return true;
}
