// The world's visible-actor lists and the sorted draw of the current one.
#include "world/WorldVisibleActors.h"

#include <algorithm>
#include <atomic>

#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldDrawList.h"

namespace
{
// Index of the current visible-actor list, 0 or 1; it starts at 1.
std::atomic<int32_t> g_wvaBuffer{1};
// At most this many actors are depth-sorted per draw, and any further ones are drawn unsorted.
constexpr size_t kWvaSortedMax = 256;

// A depth key paired with its actor for the stable sort.
struct WvaKeyed
{
    float key;
    CFActorResource* actor;
};

CFWorldNode* WvaNodeOf(const CFActorResource* actor)
{
    return static_cast<CFWorldNode*>(actor->m_ownerNode);
}

// The actor-visible notify callback. An actor whose owner node has no data or no world is dropped.
void WvaQueue(CFActorResource* actor, void* ownerNode)
{
    auto* node = static_cast<CFWorldNode*>(ownerNode);
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    if (world)
        world->QueueVisibleActor(actor);
}

// A drawable node's prop draws the actor: the callback first, then the prop's alpha pass.
void WvaVisit(CFActorResource* actor, void (*callback)(CFActorResource*, void*), void* user)
{
    // Without NODE_HAS_PROP or a prop behaviour, neither the callback nor the render runs.
    CFWorldNode* node = WvaNodeOf(actor);
    if (!node || !node->data || !(node->FeatureFlags() & NODE_HAS_PROP))
        return;
    CFBehaviour* prop = BehaviourBlock::GetByKind(node, BK_PROP);
    if (!prop)
        return;
    if (callback)
        callback(actor, user);
    prop->Render2(nullptr);
}
} // namespace

int32_t WorldVisibleActorBuffer()
{
    return g_wvaBuffer.load();
}

// Any nonzero index maps to 1, so only lists 0 and 1 are ever chosen.
void WorldSetVisibleActorBuffer(int32_t index)
{
    g_wvaBuffer = index ? 1 : 0;
}

void WorldInstallVisibleActorNotify()
{
    ActorSetVisibleNotify(WvaQueue);
}

void WorldRemoveVisibleActorNotify()
{
    ActorSetVisibleNotify(nullptr);
}

// Duplicates are found by a linear search and ignored. Each queued actor gains one reference,
// which ReleaseVisibleActorList gives back.
void CFMode_World::QueueVisibleActor(CFActorResource* actor)
{
    if (!actor)
        return;
    std::vector<CFActorResource*>& list = visibleActorLists[WorldVisibleActorBuffer()];
    if (std::find(list.begin(), list.end(), actor) != list.end())
        return;
    actor->AddRef();
    list.push_back(actor);
}

// Swapping first empties the stored list before actors are hidden and released, so anything queued
// during that lands in a fresh list.
void CFMode_World::ReleaseVisibleActorList(int32_t index)
{
    if (index < 0 || index > 1)
        return;
    std::vector<CFActorResource*> list;
    list.swap(visibleActorLists[index]);
    for (CFActorResource* actor : list)
    {
        actor->SetVisible(0);
        actor->Release();
    }
}

void CFMode_World::ReleaseVisibleActors()
{
    ReleaseVisibleActorList(WorldVisibleActorBuffer());
}

const std::vector<CFActorResource*>& CFMode_World::VisibleActors() const
{
    return visibleActorLists[WorldVisibleActorBuffer()];
}

void CFMode_World::AssignRenderTargets()
{
    // No sector keeps render-target objects yet: only the visible-actor half of the step.
    WorldSetVisibleActorBuffer(0);
    // List 0 is emptied, and afterwards the current list is again 1.
    ReleaseVisibleActorList(0);
    WorldSetVisibleActorBuffer(1);
}

// Actors are scanned until 256 drawable ones are keyed. Non-drawable actors within that span are
// skipped and not drawn at all, while actors past it are drawn unsorted.
void CFMode_World::RenderSortedActors(void (*callback)(CFActorResource* actor, void* user), void* user)
{
    const std::vector<CFActorResource*>& list = VisibleActors();
    std::vector<WvaKeyed> sorted;
    sorted.reserve(std::min(list.size(), kWvaSortedMax));
    size_t next = 0;
    for (; next < list.size() && sorted.size() < kWvaSortedMax; ++next)
    {
        CFWorldNode* node = WvaNodeOf(list[next]);
        if (!node || !node->data || !(node->StateFlags() & NODE_STATE_DRAWABLE))
            continue;
        const DrawRecord* record = node->GetDrawRecord(false);
        sorted.push_back({record ? DrawRecordDepth(record) : 0.0f, list[next]});
    }
    // Keys sort ascending, and equal keys keep their list order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const WvaKeyed& a, const WvaKeyed& b) { return a.key < b.key; });
    // Those past the sorted ones first, as listed; then the sorted ones far to near.
    for (size_t i = next; i < list.size(); ++i)
        WvaVisit(list[i], callback, user);
    // Reverse order draws the largest key first. For example, keys 1, 5 and 3 sort to 1, 3, 5 and
    // draw as 5, 3, 1.
    for (size_t i = sorted.size(); i-- > 0;)
        WvaVisit(sorted[i].actor, callback, user);
}
