// The transition module: created when the Transition mode's modules start, destroyed with the mode.
#include "framework/transition/TransitionMenuModule.h"

#include <initializer_list>

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/MenuHosts.h"
#include "kernel/qkKernel.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::transition::CTransition;

namespace
{
// The single live module, set by TmmStarted and cleared by TmmEnded or by the module's own
// destructor.
TransitionMenuModule* g_transitionModule = nullptr;

// The global is cleared before the delete, so the destructor's own check finds it already null;
// the mode argument is unused.
void TmmEnded(tarsktech::framework::mode::Transition*)
{
    TransitionMenuModule* m = g_transitionModule;
    g_transitionModule = nullptr;
    DeleteFrameworkObject(m);
}

// Forwards each package event to every transition in the queue, active or not; without a module it
// is dropped.
void TmmPackage(int32_t code, const PackageEventBlock& details)
{
    if (g_transitionModule)
        for (CTransition* t : g_transitionModule->queue.transitions)
            t->OnPackageEvent(code, details.entry);
}

void TmmStarted(tarsktech::framework::mode::Transition* mode)
{
    if (!mode)
        return;
    // The new module is created before the previous one is deleted by TmmEnded; if creation fails,
    // the previous module is still deleted and the global stays null.
    TransitionMenuModule* module =
        NewFrameworkObject<TransitionMenuModule>(kPoolTransitions, static_cast<CFMode*>(mode));
    TmmEnded(nullptr);
    if (!module)
        return;
    g_transitionModule = module;
    FrameworkSectors sectors;
    GatherFrameworkSectors(mode, &sectors);
    module->Initialise(mode->mainSector, sectors);
}
} // namespace

TransitionMenuModule* GetTransitionMenuModule()
{
    return g_transitionModule;
}

TransitionMenuModule::TransitionMenuModule(CFMode* ownerMode) : FrameworkManager(ownerMode) {}

// The menu system goes first, while the channel it was built with still exists; the queue is
// unpublished only if it is still the published one, then detached before the channel is
// destroyed.
TransitionMenuModule::~TransitionMenuModule()
{
    DestroyMenuSystem();
    if (GetTransitionQueue() == &queue)
        SetTransitionQueue(nullptr);
    queue.Detach();
    if (listener)
    {
        if (FrameworkChannel)
            FrameworkChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    DestroyEventChannel(channel);
    channel = nullptr;
    queue.transitions.Clear();
    if (g_transitionModule == this)
        g_transitionModule = nullptr;
}

void TransitionMenuModule::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    // With no sectors the module has no transitions, listener, channel or menu system, so Update
    // does nothing.
    if (sectors.count == 0)
        return;
    // A null output makes CollectTransitions only count, giving the size for the second pass.
    const int32_t count = CollectTransitions(mainSector, nullptr, 0);
    if (count > 0)
    {
        queue.transitions.Reserve(uint32_t(count));
        PoolVector<CTransition*> found(GetFrameworkPoolDescriptor(kPoolTransitions));
        if (found.Reserve(uint32_t(count)))
        {
            const int32_t n = CollectTransitions(mainSector, found.begin(), count);
            // The second pass is capped at the first count; if it finds 4 where the first found 3,
            // only 3 are added.
            for (int32_t i = 0; i < n && i < count; ++i)
                queue.Add(found.begin()[i]);
        }
        // The temporary vector is freed once the pointers have been copied into the queue.
        found.Free();
    }
    // Transitions are set up with all of the mode's sectors, though they are collected from the
    // main sector only.
    for (CTransition* t : queue.transitions)
        t->SetUp(sectors);
    listener = CreateEventListener(kPoolTransitions, 5);
    if (listener)
    {
        listener->priority = 2;
        listener->Subscribe<ReleaseMenus>(OnEvent, this);
        if (FrameworkChannel)
            FrameworkChannel->AddListener(listener, 0);
    }
    // The channel belongs to this module; the queue and the menu system share it.
    channel = CreateEventChannel(kPoolTransitions, 10);
    queue.Attach(channel);
    SetTransitionQueue(&queue);
    // The menu system is placement-constructed in pool memory; if allocation fails it stays null
    // and Update skips it. The dynamic_cast gives null when the owner is not a CFMode_World.
    void* memory = FrameworkPoolAllocate(kPoolTransitions, uint32_t(sizeof(MenuSystem)));
    if (memory)
        menuSystem = new (memory)
            MenuSystem(dynamic_cast<CFMode_World*>(owner), sectors.sectors, uint32_t(sectors.count), channel,
                       kPoolTransitions, "Transition Menus", 75);
}

void TransitionMenuModule::Update()
{
    // Only the active transition is updated here, before the menus.
    if (queue.active)
        queue.active->Update();
    if (menuSystem)
        menuSystem->Update(GetMenuHostLocalUsers(), 1);
}

// The pointer is cleared before deletion, so a repeat call, or a ReleaseMenus event, finds null
// and deletes nothing twice.
void TransitionMenuModule::DestroyMenuSystem()
{
    MenuSystem* m = menuSystem;
    menuSystem = nullptr;
    DeleteFrameworkObject(m);
}

void TransitionMenuModule::OnEvent(const FrameworkEvent* event, void* owner)
{
    // ReleaseMenus drops the menu system early while the module and its queue carry on.
    if (event->GetTypeId() == ReleaseMenus::TypeId())
        static_cast<TransitionMenuModule*>(owner)->DestroyMenuSystem();
}

// Every match is counted, even past capacity, so the return value can exceed what was written;
// with a null out it is purely a count.
int32_t CollectTransitions(Sector* sector, CTransition** out, int32_t capacity)
{
    if (!sector)
        return 0;
    static const uint32_t kDataType = qkNameHash("Framework_Transition");
    int32_t count = 0;
    for (CFWorldNode* n = sector->FindNextNode(kDataType, 0, nullptr); n;
         n = sector->FindNextNode(kDataType, 0, n))
    {
        // A node of the data type counts only if its first reference-point behaviour is a
        // CTransition.
        CFBehaviour* b = n->FirstBehaviourOfKind(BK_REF_POINT);
        if (!b || !b->IsA(CTransition::ClassNameHash()))
            continue;
        if (out && count < capacity)
            out[count] = static_cast<CTransition*>(b);
        ++count;
    }
    return count;
}

void InstallTransitionMenuModule()
{
    // Also installs the package hook and the state-change marker.
    SetTransitionModuleHooks(TmmStarted, TmmEnded);
    SetTransitionPackageHook(TmmPackage);
    SetStateChangeTransitionMarker(MarkTransitionStartedByStateChange);
}
