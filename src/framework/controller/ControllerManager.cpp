// The controller manager.
#include "framework/controller/ControllerManager.h"

#include "behaviours/CFBehaviourController.h"
#include "framework/controller/CController.h"
#include "framework/controller/ControllerSet.h"
#include "framework/controller/PadMonitor.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkManager.h"
#include "input/qiDevices.h"
#include "input/qiPause.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

namespace
{
ControllerMapResolver g_mapResolver = nullptr;
PoolVector<UniversalControllerEntry>* g_universal = nullptr;
constexpr uint32_t kUniversalDataParam = 0x4C6F08B9u;
EventChannel** const kManagerChannels[] = {&ControllerChannel, &GameChannel};

// The pad state is reset when the game-exiting event arrives.
void cmGameExiting(const FrameworkEvent*, void*)
{
    qiResetPadState(-1);
}

void cmMapChanged(const FrameworkEvent* e, void* owner)
{
    const ControllerMapChanged* c = static_cast<const ControllerMapChanged*>(e);
    // A map change is dropped when there is no controller set; otherwise ApplyMap checks the pad
    // and the map index itself.
    if (ControllerSet* set = static_cast<ControllerManager*>(owner)->controllerSet)
        set->ApplyMap(c->pad, c->mapIndex);
}

void cmPauseShown(const FrameworkEvent* e, void*)
{
    // A shown value of 1 raises the pause counter and any other value lowers it, so every show
    // event must be matched by one other event to keep the counter balanced.
    qiAdjustPauseCounter(static_cast<const PauseMenuShown*>(e)->shown == 1 ? 1 : -1);
}
} // namespace

PoolVector<UniversalControllerEntry>* GetUniversalControllers()
{
    // Null before Setup has run, and again after the manager that set it is destroyed.
    return g_universal;
}

void SetControllerMapResolver(ControllerMapResolver resolver)
{
    g_mapResolver = resolver;
}

ControllerManager::ControllerManager(bool restrictPad0, int32_t allowDigital)
{
    // The same listener is passed to the controller set below, so the set's pad-event
    // subscriptions ride on the channels registered here.
    listener = CreateEventListener(kPoolUsers, 10);
    if (listener)
    {
        // Each channel pointer is read now rather than at static initialisation, and a channel
        // that does not exist yet is skipped instead of failing.
        for (EventChannel** c : kManagerChannels)
            if (*c)
                (*c)->AddListener(listener, 0);
        listener->Subscribe<GameExiting>(cmGameExiting, this);
        listener->Subscribe<ControllerMapChanged>(cmMapChanged, this);
        listener->Subscribe<PauseMenuShown>(cmPauseShown, this);
    }
    // Made after the listener so that the set's constructor can subscribe to pad events; with a
    // null listener the set gets no pad events at all.
    controllerSet = NewFrameworkObject<ControllerSet>(kPoolUsers, listener);
    // This must follow the set's creation, because GetController returns null while there is no
    // set; only pad 0's default controller is restricted.
    if (restrictPad0)
        if (CController* c = GetController(0, 0))
            c->Restrict(allowDigital);
}

ControllerManager::~ControllerManager()
{
    // The global is cleared only when it still points into this manager's set, so the input side
    // never reads a list that has been freed.
    if (controllerSet && g_universal == &controllerSet->universal)
        g_universal = nullptr;
    // The set goes before the listener because the set's destructor unsubscribes from that
    // listener.
    DeleteFrameworkObject(controllerSet);
    controllerSet = nullptr;
    DeleteFrameworkObject(padMonitor);
    padMonitor = nullptr;
    if (listener)
    {
        // Unregistered from every channel before being destroyed, so no channel keeps a pointer to
        // a destroyed listener.
        for (EventChannel** c : kManagerChannels)
            if (*c)
                (*c)->RemoveListener(listener);
        DestroyEventListener(listener);
    }
}

CController* ControllerManager::GetController(int32_t pad, int32_t which) const
{
    // Only pads 0 to 3 are accepted; which 0 gives the default controller and any nonzero value
    // gives the mapped one.
    if (!controllerSet || pad < 0 || pad >= kPadCount)
        return nullptr;
    return which ? controllerSet->pads[pad].controllerB : controllerSet->pads[pad].controllerA;
}

void ControllerManager::Setup(CFWorldNode* propertiesNode)
{
    if (controllerSet && propertiesNode && g_mapResolver)
    {
        ControllerMap* maps[kControllerMapReferences] = {};
        for (int32_t i = 0; i < kControllerMapReferences; ++i)
            maps[i] = g_mapResolver(propertiesNode, i + 1);
        // LoadMaps drops the null results, so a later map index counts only the maps that
        // resolved; for example, references {m1, null, m3, null} make map index 1 mean m3.
        controllerSet->LoadMaps(g_mapResolver(propertiesNode, 0), maps, kControllerMapReferences);
    }
    // Universal controllers are read even when no resolver is installed.
    if (controllerSet && propertiesNode && propertiesNode->IsValid())
    {
        // One controller for each universal-controller child that carries a controller behaviour.
        ForEachChildNode(propertiesNode,
                         [&](CFWorldNode* child)
                         {
                             CFEntityClass* data = child->EntityClass();
                             if (!IsOfDataType(data, "Framework_UniversalController"))
                                 return;
                             CFBehaviour* b = child->FirstBehaviourOfKind(BK_CONTROLLER);
                             // Both the kind and the class are checked before the static_cast
                             // below.
                             if (!b || !b->IsA(CFBehaviourController::ClassNameHash()))
                                 return;
                             auto* behaviour = static_cast<CFBehaviourController*>(b);
                             // Only the behaviour's first controller is used; the entity's data
                             // parameter (default 0) becomes the entry's data.
                             controllerSet->AddUniversal(FrameworkDataValue<int32_t>(data, kUniversalDataParam, 0),
                                                         behaviour->controllers[0]);
                         });
        // Published even when no child matched, in which case the input side sees an empty list.
        g_universal = &controllerSet->universal;
    }
    // The monitor is made after the set has subscribed, and only once however often Setup runs;
    // its constructor announces every pad as disconnected.
    if (!padMonitor)
        padMonitor = NewFrameworkObject<PadMonitor>(kPoolUsers);
}
