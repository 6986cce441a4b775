// Script events: the response table, the dispatch with its filters and stale records, and the
// module's channel and listener.
#include "scripting/lua/ScriptEvents.h"

#include "behaviours/ActionList.h"
#include "kernel/qkModule.h"
#include "scripting/lua/LuaEventActions.h"
#include "kernel/qkNameHash.h"
#include "registry/CFActionListEntry.h"
#include "world/CFWorldNode.h"
#include "world/WorldFrame.h"
#include "behaviours/ActionContext.h"

#include <cstring>

namespace
{
// A response runs when an event of its type is dispatched, its owner node is still valid, and each
// set filter names a valid node equal to the event's source or target.
struct EventResponseRecord
{
    uint32_t eventType;
    uint32_t owner;        // node handle; page 255 for none
    CFAction* response;    // one reference held
    uint32_t sourceFilter; // page 255: no filter
    uint32_t targetFilter;
    // Set only while a dispatch is running, when a world is deleted; the flag keeps the outer
    // loop's indices valid until the outermost dispatch compacts the table.
    bool stale; // its world went during a dispatch: skipped, removed by the outermost one
};

// The growable table: reserved for 200, grown by half its capacity (at least 1).
struct EventResponseTable
{
    // Moved with memcpy when the table grows, so a record must stay trivially copyable.
    EventResponseRecord* records = nullptr;
    int count = 0;
    int capacity = 0;
};

EventResponseTable sEventResponses;
ScriptEventChannel* sEventChannel = nullptr;
ScriptEventListener* sEventListener = nullptr;
// Responses can post events, so OnScriptEvent nests; only depth 0 may compact the table.
int sEventDispatchDepth = 0;
bool sEventStaleSeen = false; // by any dispatch since the outermost began

constexpr int kReservedEventResponses = 200;

// Only grows and keeps the records in order; with count 0 nothing is copied.
void ReserveEventResponses(int capacity)
{
    if (capacity <= sEventResponses.capacity)
        return;
    auto* grown = new EventResponseRecord[size_t(capacity)];
    if (sEventResponses.count)
        std::memcpy(grown, sEventResponses.records,
                    sizeof(EventResponseRecord) * size_t(sEventResponses.count));
    delete[] sEventResponses.records;
    sEventResponses.records = grown;
    sEventResponses.capacity = capacity;
}

uint32_t EventNodeHandle(CFWorldNode* node)
{
    return node ? node->Handle() : kNullNodeHandle;
}

bool EventNoNode(uint32_t handle)
{
    // Only the low byte is tested: any handle whose low byte is 0xFF reads as no node, whatever
    // its upper bits.
    return (handle & 0xFF) == 0xFF;
}

// pool, slot and serial
bool EventSameNode(uint32_t handle, CFWorldNode* node)
{
    // A null event node never matches a set filter.
    return node && handle == node->Handle();
}

CFMode_World* EventWorldOf(uint32_t handle)
{
    // Looks the node up from the low two bytes of the handle alone; a node without data has no
    // world.
    CFWorldNode* node = CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
    return node && node->data ? node->World() : nullptr;
}

// On a copy: a record's handle is never reset, so a vanished filter never reads as "no filter".
bool EventNodeLive(uint32_t handle)
{
    return CFWorldNode::IsValid(handle);
}

bool EventFilterHolds(uint32_t filter)
{
    // An unset filter always holds; a set one holds only while its node is valid.
    return EventNoNode(filter) || EventNodeLive(filter);
}

int ShutdownEventModule(void*)
{
    // The hook goes first so no world deletion posts into a table being torn down; responses and
    // listener go before the channel they are removed from.
    SetWorldDeletedHook(nullptr);
    ShutdownEventResponses();
    DestroyScriptEventChannel();
    return 1;
}

uint32_t EventWorldDeletedType()
{
    static const uint32_t hash = qkNameHash("event_stock_World_Deleted");
    return hash;
}
} // namespace

const void* ScriptEvent::TypeId()
{
    // The address of a function-local static is a unique identity for the event type.
    static const char id = 0;
    return &id;
}

bool ScriptEventListener::Subscribe(const void* identity, Callback callback, void* owner)
{
    // A repeated identity and callback pair counts as success without a second entry; a full
    // listener refuses new pairs.
    for (int i = 0; i < count; ++i)
        if (subscriptions[i].identity == identity && subscriptions[i].callback == callback)
            return true;
    if (count >= kRoom)
        return false;
    subscriptions[count++] = {identity, callback, owner};
    return true;
}

int ScriptEventListener::HandleEvent(const ScriptEvent* event)
{
    for (int i = 0; i < count; ++i)
        if (event->IsType(subscriptions[i].identity))
            subscriptions[i].callback(event, subscriptions[i].owner);
    return 1;
}

ScriptEventChannel::~ScriptEventChannel()
{
    // Returns the use count that each entry took; the listeners themselves are not deleted.
    for (int i = 0; i < count; ++i)
        if (entries[i].listener->useCount > 0)
            --entries[i].listener->useCount;
}

bool ScriptEventChannel::AddListener(ScriptEventListener* listener, int value)
{
    if (!listener || count >= kRoom)
        return false;
    entries[count++] = {listener, value};
    ++listener->useCount;
    return true;
}

void ScriptEventChannel::RemoveListener(ScriptEventListener* listener)
{
    for (int i = 0; i < count; ++i)
        if (entries[i].listener == listener)
        {
            // Shifting down keeps the order of the remaining listeners; only the first match is
            // removed.
            for (int j = i + 1; j < count; ++j)
                entries[j - 1] = entries[j];
            --count;
            if (listener->useCount > 0)
                --listener->useCount;
            return;
        }
}

bool ScriptEventChannel::Post(const ScriptEvent* event, int flag)
{
    bool handled = false;
    // Flag 0 reaches no listener and gives false; otherwise every listener runs, even after one
    // reports handled.
    for (int i = 0; i < count && flag; ++i) // script events are only ever posted synchronously
        handled = entries[i].listener->HandleEvent(event) != 0 || handled;
    return handled;
}

int ScriptEventChannel::ListenerValue(const ScriptEventListener* listener) const
{
    for (int i = 0; i < count; ++i)
        if (entries[i].listener == listener)
            return entries[i].value;
    return -1;
}

void SetUpEventResponses()
{
    if (sEventResponses.capacity < kReservedEventResponses)
        ReserveEventResponses(kReservedEventResponses);
    CreateEventListener();
}

void CreateEventListener()
{
    // Only the first call makes the listener, and the channel if needed; the listener joins with
    // value 2 and routes ScriptEvent types to OnScriptEvent.
    if (sEventListener)
        return;
    sEventListener = new ScriptEventListener();
    if (!sEventChannel)
        sEventChannel = new ScriptEventChannel();
    sEventChannel->AddListener(sEventListener, 2);
    sEventListener->Subscribe(ScriptEvent::TypeId(), OnScriptEvent, nullptr);
}

void AddEventResponse(uint32_t eventType, CFWorldNode* owner, CFAction* response, CFWorldNode* sourceFilter,
                      CFWorldNode* targetFilter)
{
    CreateEventListener();
    if (!response)
        return;
    // The record's reference, given back by RemoveStaleResponses or ShutdownEventResponses.
    ++response->m_refCount;
    if (sEventResponses.count >= sEventResponses.capacity)
    {
        // Grows by half: 200 becomes 300; from capacity 0 the steps run 1, 2, 3, 4, 6.
        const int growth = sEventResponses.capacity / 2;
        ReserveEventResponses(sEventResponses.capacity + (growth > 0 ? growth : 1));
    }
    sEventResponses.records[sEventResponses.count++] = {eventType,
                                                        EventNodeHandle(owner),
                                                        response,
                                                        EventNodeHandle(sourceFilter),
                                                        EventNodeHandle(targetFilter),
                                                        false};
}

void PostScriptEvent(uint32_t eventType, CFEntityClass* payload, ActionContext* trigger, CFWorldNode* source,
                     CFWorldNode* target)
{
    // Without a channel no listener exists, so the event is dropped.
    if (!sEventChannel)
        return; // nothing can listen yet
    ScriptEvent event;
    event.eventType = eventType;
    event.payload = payload;
    if (trigger)
    {
        event.trigger.node = trigger->GetNode();
        event.trigger.behaviour = trigger->behaviour;
        event.trigger.world = trigger->world;
    }
    // The source defaults to the trigger's node.
    event.source = source ? source : event.trigger.node;
    event.target = target;
    sEventChannel->Post(&event, 1);
}

void RemoveStaleResponses(CFMode_World* world)
{
    int kept = 0;
    for (int i = 0; i < sEventResponses.count; ++i)
    {
        EventResponseRecord& r = sEventResponses.records[i];
        // A record goes when it is stale, its owner or a set filter is gone, or, when a world is
        // given, its owner lies in that world.
        bool stays = !r.stale && EventNodeLive(r.owner) && EventFilterHolds(r.sourceFilter) &&
                     EventFilterHolds(r.targetFilter);
        if (stays && world && EventWorldOf(r.owner) == world)
            stays = false;
        if (!stays)
        {
            if (r.response)
                r.response->Release();
            continue;
        }
        // Compacts in place, keeping the surviving records in order.
        sEventResponses.records[kept++] = r;
    }
    sEventResponses.count = kept;
}

void ShutdownEventResponses()
{
    for (int i = 0; i < sEventResponses.count; ++i)
        if (CFAction* response = sEventResponses.records[i].response)
            response->Release(); // the records held these references
    delete[] sEventResponses.records;
    // Back to empty, so a later SetUpEventResponses reserves again.
    sEventResponses = {};
    if (sEventListener)
    {
        if (sEventChannel)
            sEventChannel->RemoveListener(sEventListener);
        delete sEventListener;
        sEventListener = nullptr;
    }
}

void DestroyScriptEventChannel()
{
    delete sEventChannel;
    sEventChannel = nullptr;
}

void OnScriptEvent(const ScriptEvent* event, void*)
{
    EventResponseContext context;
    context.node = event->trigger.node;
    context.behaviour = event->trigger.behaviour;
    context.world = event->trigger.world;
    context.event = event;
    context.targetHandle = EventNodeHandle(event->target);
    context.sourceHandle = EventNodeHandle(event->source);
    context.eventType = event->eventType;

    // At depth 0 the deleted world's records are removed at once; inside a dispatch they are only
    // marked and removed when the outermost dispatch ends.
    if (event->eventType == EventWorldDeletedType())
    {
        // The trigger's world first, else whatever the context resolves.
        CFMode_World* world = context.world ? context.world : context.GetWorld();
        if (sEventDispatchDepth == 0)
            RemoveStaleResponses(world);
        else if (world) // an outer walk is on the table: only mark them
            for (int i = 0; i < sEventResponses.count; ++i)
                if (EventWorldOf(sEventResponses.records[i].owner) == world)
                    sEventResponses.records[i].stale = sEventStaleSeen = true;
    }

    ++sEventDispatchDepth;
    // Snapshot: with 5 records, responses added while these run are not reached, and a shrinking
    // table stops the loop early.
    const int count = sEventResponses.count; // responses registered now first run at the next event
    for (int i = 0; i < count && i < sEventResponses.count; ++i)
    {
        // Taken afresh each turn, since a response may reallocate the records.
        EventResponseRecord* r = &sEventResponses.records[i]; // afresh: responses may grow the table
        if (r->eventType != event->eventType)
            continue;
        if (r->stale || !EventNodeLive(r->owner))
        {
            sEventStaleSeen = true;
            continue;
        }
        if (!EventNoNode(r->sourceFilter))
        {
            if (!EventNodeLive(r->sourceFilter))
            {
                sEventStaleSeen = true;
                continue;
            }
            if (!EventSameNode(r->sourceFilter, event->source))
                continue;
        }
        if (!EventNoNode(r->targetFilter))
        {
            if (!EventNodeLive(r->targetFilter))
            {
                sEventStaleSeen = true;
                continue;
            }
            if (!EventSameNode(r->targetFilter, event->target))
                continue;
        }
        CFAction* response = r->response;
        // A nested compaction may release the record's reference; this one keeps the action alive
        // until it finishes.
        ++response->m_refCount; // kept while it runs, whatever the responses do to the table
        ResetActionList(response);
        RunActionListNow(response, &context, 0);
        response->Release();
    }
    --sEventDispatchDepth;
    // Only the outermost dispatch compacts, once, if any dispatch saw a stale record.
    if (sEventDispatchDepth == 0 && sEventStaleSeen)
    {
        sEventStaleSeen = false;
        RemoveStaleResponses(nullptr);
    }
}

int EventResponseCount()
{
    return sEventResponses.count;
}

int EventResponseCapacity()
{
    return sEventResponses.capacity;
}

ScriptEventChannel* GetScriptEventChannel()
{
    return sEventChannel;
}

ScriptEventListener* GetScriptEventListener()
{
    return sEventListener;
}

void PostWorldDeletedEvent(CFMode_World* world)
{
    ActionContext trigger;
    trigger.world = world;
    // The trigger carries only the world; the event has no source or target.
    PostScriptEvent(EventWorldDeletedType(), nullptr, &trigger, nullptr, nullptr);
}

void RegisterEventModule()
{
    // Tables, then reservation and listener, then the world hook, then the shutdown callback that
    // undoes them.
    RegisterEventModuleTables();
    SetUpEventResponses();
    SetWorldDeletedHook(PostWorldDeletedEvent);
    static KernelModuleDesc desc = {};
    desc.callbacks[QK_MODULE_SHUTDOWN] = ShutdownEventModule;
    qkAddModule(&desc);
}
