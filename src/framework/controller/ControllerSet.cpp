// The controller set.
#include "framework/controller/ControllerSet.h"

#include <initializer_list>

#include "framework/controller/CController.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkManager.h"
#include "kernel/services/qkLog.h"

namespace
{
int32_t csSlotFor(int32_t pad)
{
    // With the debug flag set, every pad reads the map's all-pads slot, so one physical pad drives
    // every user.
    return IsDebugFlagSet(kDebugControlAllUsersFromOnePad) ? kAllPadsSlot : pad;
}

void csConnection(const FrameworkEvent* e, void* owner)
{
    const PadConnectionChanged* c = static_cast<const PadConnectionChanged*>(e);
    static_cast<ControllerSet*>(owner)->OnPadConnection(c->pad, c->state);
}

void csDevice(const FrameworkEvent* e, void* owner)
{
    const PadDeviceChanged* d = static_cast<const PadDeviceChanged*>(e);
    static_cast<ControllerSet*>(owner)->OnPadDevice(d->deviceType, d->removed);
}
} // namespace

ControllerSet::ControllerSet(EventListener* sharedListener) : listener(sharedListener)
{
    // The pool descriptors must be set before anything is pushed into either vector.
    maps.SetDescriptor(GetFrameworkPoolDescriptor(kPoolUsers));
    universal.SetDescriptor(GetFrameworkPoolDescriptor(kPoolUsers));
    for (int32_t pad = 0; pad < kPadCount; ++pad)
    {
        // Each pad gets two independent controllers. A failed creation leaves a null pointer, and
        // every method here checks for it.
        pads[pad].controllerA = CreateFrameworkController();
        pads[pad].controllerB = CreateFrameworkController();
        if (pads[pad].controllerA)
            pads[pad].controllerA->pad = pad;
        if (pads[pad].controllerB)
            pads[pad].controllerB->pad = pad;
    }
    if (listener)
    {
        listener->Subscribe<PadConnectionChanged>(csConnection, this);
        listener->Subscribe<PadDeviceChanged>(csDevice, this);
    }
}

ControllerSet::~ControllerSet()
{
    // Only the set's two handlers are removed; the listener belongs to the manager and is
    // destroyed there.
    if (listener)
    {
        listener->Unsubscribe(PadConnectionChanged::TypeId(), csConnection);
        listener->Unsubscribe(PadDeviceChanged::TypeId(), csDevice);
    }
    for (ControllerPair& pair : pads)
    {
        if (pair.controllerA)
            pair.controllerA->Release();
        if (pair.controllerB)
            pair.controllerB->Release();
        // The pair is cleared so that no released controller stays reachable through pads.
        pair = ControllerPair{};
    }
    // The set created the universal controllers in AddUniversal, so it releases them here.
    for (UniversalControllerEntry& entry : universal)
        if (entry.controller)
            entry.controller->Release();
}

void ControllerSet::LoadMaps(ControllerMap* defaultMapObject, ControllerMap* const* mapObjects,
                             uint32_t mapCount)
{
    defaultMap = defaultMapObject;
    maps.Clear();
    // The resolved maps are counted first so that Reserve allocates once; for example {m1, null,
    // m3, null} gives 2 and the list becomes [m1, m3].
    uint32_t resolved = 0;
    for (uint32_t i = 0; mapObjects && i < mapCount; ++i)
        resolved += mapObjects[i] ? 1 : 0;
    maps.Reserve(resolved);
    for (uint32_t i = 0; mapObjects && i < mapCount; ++i)
        if (mapObjects[i])
            maps.PushBack(mapObjects[i]);
    // Every pad is reset: the default controller takes the default map and the mapped controller
    // takes the first resolved map, both at index 0; with no map, the source is null.
    for (int32_t pad = 0; pad < kPadCount; ++pad)
    {
        if (CController* a = pads[pad].controllerA)
        {
            a->source = defaultMap ? defaultMap->GetPadController(csSlotFor(pad)) : nullptr;
            a->mapIndex = 0;
        }
        if (CController* b = pads[pad].controllerB)
        {
            b->source = maps.Count() ? maps[0]->GetPadController(csSlotFor(pad)) : nullptr;
            b->mapIndex = 0;
        }
    }
}

bool ControllerSet::ApplyMap(int32_t pad, int32_t mapIndex)
{
    // Pad -1, which is the pad of universal controllers, and an empty map list are refused without
    // a log line.
    if (pad == -1 || maps.Empty())
        return false;
    // For example, with 2 maps, map index 2 is refused and logged.
    if (pad < 0 || pad >= kPadCount || mapIndex < 0 || uint32_t(mapIndex) >= maps.Count())
    {
        qkLog("Controller map %d for pad %d refused: %u maps\n", mapIndex, pad, maps.Count());
        return false;
    }
    CController* b = pads[pad].controllerB;
    if (!b)
        return false;
    // Under the debug flag the requested index is still recorded, but the source always comes from
    // the first map's all-pads slot.
    b->source = IsDebugFlagSet(kDebugControlAllUsersFromOnePad)
                    ? maps[0]->GetPadController(kAllPadsSlot)
                    : maps[uint32_t(mapIndex)]->GetPadController(pad);
    b->mapIndex = uint32_t(mapIndex);
    return true;
}

void ControllerSet::AddUniversal(int32_t data, CFController* source)
{
    // The controller is owned by the set and released in its destructor, or right away if the push
    // fails.
    CController* controller = CreateFrameworkController();
    if (!controller)
        return;
    controller->source = source;
    // Pad -1 keeps universal controllers out of ApplyMap.
    controller->pad = -1;
    controller->mapIndex = 0;
    // Data 0 gives device kind 28, which OnPadDevice compares with the posted device type.
    if (data == 0)
        controller->deviceKind = 28;
    if (!universal.PushBack(UniversalControllerEntry{data, controller}))
        controller->Release();
}

void ControllerSet::OnPadConnection(int32_t pad, int32_t state)
{
    if (pad < 0 || pad >= kPadCount)
        return;
    CController* a = pads[pad].controllerA;
    // The kind is sampled from the default controller before the loop changes it, so the event
    // below fires only when that kind actually changed.
    const int32_t oldKind = a ? a->deviceKind : 0;
    for (CController* c : {pads[pad].controllerA, pads[pad].controllerB})
    {
        if (!c)
            continue;
        // Any nonzero state counts as connected. State 1 leaves the device kind as it was, and any
        // other nonzero state also becomes the kind; for example, state 5 connects the pad and
        // sets the kind to 5.
        if (state != 0)
            c->flags |= CONTROLLER_CONNECTED;
        else
            c->flags &= uint8_t(~CONTROLLER_CONNECTED);
        if (state != 0 && state != 1)
            c->deviceKind = state;
    }
    // A pad whose default controller is null never posts a kind change.
    if (a && a->deviceKind != oldKind)
    {
        ControllerKindChanged changed;
        changed.pad = pad;
        PostIfChannel(ControllerChannel, changed);
    }
}

void ControllerSet::OnPadDevice(int32_t device, int32_t removed)
{
    // Only universal entries whose device kind equals the posted device type are touched.
    for (UniversalControllerEntry& entry : universal)
    {
        CController* c = entry.controller;
        if (!c || c->deviceKind != device)
            continue;
        if (removed == 1)
            c->flags |= CONTROLLER_CONNECTED;
        else
            c->flags &= uint8_t(~CONTROLLER_CONNECTED);
    }
}
