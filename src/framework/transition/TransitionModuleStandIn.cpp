// The transition module stand-in: a handler of the Transition mode that owns the queue.
#include "framework/transition/TransitionModuleStandIn.h"

#include "framework/mode/FrameworkModes.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/TransitionQueue.h"
#include "kernel/qkKernel.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::transition::CTransition;

namespace
{
// Added as a handler of the Transition mode; PostUpdate updates every transition in the queue each
// frame, not only the active one.
class TransitionModuleStandIn : public FrameworkModeHandler
{
  public:
    // Transitions update with the module, once a frame while the Transition mode updates.
    void PostUpdate() override
    {
        for (CTransition* t : queue.transitions)
            t->Update();
    }
    TransitionQueue queue;
};

// Set only by TmsStarted and cleared only by TmsEnded.
TransitionModuleStandIn* g_tmsModule = nullptr;

void TmsEnded(tarsktech::framework::mode::Transition* mode)
{
    // With no handler there is nothing to end, so a repeated end call is harmless.
    if (!g_tmsModule)
        return;
    // The handler leaves the mode before deletion; a null mode skips that step.
    if (mode)
        mode->RemoveHandler(g_tmsModule);
    // The queue is unpublished before the handler that owns it is deleted.
    SetTransitionQueue(nullptr);
    delete g_tmsModule;
    g_tmsModule = nullptr;
}

void TmsPackage(int32_t code, const PackageEventBlock& details)
{
    if (g_tmsModule)
        for (CTransition* t : g_tmsModule->queue.transitions)
            t->OnPackageEvent(code, details.entry);
}

void TmsStarted(tarsktech::framework::mode::Transition* mode)
{
    // A second start while a handler exists keeps the first handler.
    if (g_tmsModule || !mode)
        return;
    g_tmsModule = new TransitionModuleStandIn();
    // Walks every sector of the mode and queues their transitions in sector order, then node
    // order.
    for (WorldSectorCell* c = mode->sectorHead; c; c = c->next)
    {
        CTransition* found[64];
        // Only the first 64 transitions of each sector are queued; any beyond that are counted but
        // dropped.
        const int32_t n = CollectTransitions(c->sector, found, 64);
        for (int32_t i = 0; i < n && i < 64; ++i)
            g_tmsModule->queue.Add(found[i]);
    }
    FrameworkSectors sectors;
    GatherFrameworkSectors(mode, &sectors);
    for (CTransition* t : g_tmsModule->queue.transitions)
        t->SetUp(sectors);
    // This queue is attached to no event channel.
    g_tmsModule->queue.Attach(nullptr);
    SetTransitionQueue(&g_tmsModule->queue);
    // The handler is added last, after the queue is filled, set up and published, so its first
    // PostUpdate sees a complete queue.
    mode->AddHandler(g_tmsModule);
}
} // namespace

int32_t CollectTransitions(Sector* sector, CTransition** out, int32_t capacity)
{
    if (!sector)
        return 0;
    static const uint32_t kDataType = qkNameHash("Framework_Transition");
    int32_t count = 0;
    for (CFWorldNode* n = sector->FindNextNode(kDataType, 0, nullptr); n;
         n = sector->FindNextNode(kDataType, 0, n))
    {
        CFBehaviour* b = n->FirstBehaviourOfKind(BK_REF_POINT);
        if (!b || !b->IsA(CTransition::ClassNameHash()))
            continue;
        // Writes only up to capacity but counts every match, so the caller caps reads at the
        // smaller of count and capacity.
        if (out && count < capacity)
            out[count] = static_cast<CTransition*>(b);
        ++count;
    }
    return count;
}

void InstallTransitionModuleStandIn()
{
    // Also installs the package hook and the state-change marker.
    SetTransitionModuleHooks(TmsStarted, TmsEnded);
    SetTransitionPackageHook(TmsPackage);
    SetStateChangeTransitionMarker(MarkTransitionStartedByStateChange);
}
