// The transition module stand-in: a handler of the Transition mode that owns the queue.
#include "framework/transition/TransitionModuleStandIn.h"

#include "framework/mode/FrameworkModes.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/TransitionQueue.h"
#include "kernel/qkKernel.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::transition::CTransition;

namespace
{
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

TransitionModuleStandIn* g_module = nullptr;

void TmsEnded(tarsktech::framework::mode::Transition* mode)
{
    if (!g_module)
        return;
    if (mode)
        mode->RemoveHandler(g_module);
    SetTransitionQueue(nullptr);
    delete g_module;
    g_module = nullptr;
}

void TmsPackage(int32_t code, const PackageEventBlock& details)
{
    if (g_module)
        for (CTransition* t : g_module->queue.transitions)
            t->OnPackageEvent(code, details.entry);
}

void TmsStarted(tarsktech::framework::mode::Transition* mode)
{
    if (g_module || !mode)
        return;
    g_module = new TransitionModuleStandIn();
    for (WorldSectorCell* c = mode->sectorHead; c; c = c->next)
    {
        CTransition* found[64];
        const int32_t n = CollectTransitions(c->sector, found, 64);
        for (int32_t i = 0; i < n && i < 64; ++i)
            g_module->queue.Add(found[i]);
    }
    g_module->queue.Attach(nullptr);
    SetTransitionQueue(&g_module->queue);
    mode->AddHandler(g_module);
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
        if (out && count < capacity)
            out[count] = static_cast<CTransition*>(b);
        ++count;
    }
    return count;
}

void InstallTransitionModuleStandIn()
{
    SetTransitionModuleHooks(TmsStarted, TmsEnded);
    SetTransitionPackageHook(TmsPackage);
}
