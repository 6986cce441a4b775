// Script events: the event a trigger posts, the table of registered responses and their dispatch, and
// the module's one channel and listener.
#pragma once

#include "behaviours/ActionContext.h"

#include <cstdint>

class CFAction;
class CFEntityClass;
class CFMode_World;
class CFWorldNode;

// A triggered event on its way to the responses. Built on the poster's stack.
struct ScriptEvent
{
    // The identity of script events (a unique address of this module).
    static const void* TypeId();
    const void* typeId = TypeId();
    uint32_t eventType = 0;           // name hash of the event's entity class
    CFEntityClass* payload = nullptr; // may be null
    ActionContext trigger;            // node, behaviour and world of the trigger
    CFWorldNode* source = nullptr;
    CFWorldNode* target = nullptr;

    bool IsType(const void* id) const { return id == TypeId(); }
};

// The context response actions run with: the trigger's, plus the event and its nodes' handles.
class EventResponseContext : public ActionContext
{
  public:
    static const void* TypeId()
    {
        static const char id = 0;
        return &id;
    }
    bool IsType(const void* typeId) const override
    {
        return typeId == TypeId() || ActionContext::IsType(typeId);
    }

    const ScriptEvent* event = nullptr;
    uint32_t targetHandle = 0xFFFF;
    uint32_t sourceHandle = 0xFFFF;
    uint32_t eventType = 0;
};

// The listener: subscriptions by event identity, called in subscription order.
class ScriptEventListener
{
  public:
    using Callback = void (*)(const ScriptEvent* event, void* owner);
    static constexpr int kRoom = 10;

    // Adds one unless the same identity and callback is there; false when full.
    bool Subscribe(const void* identity, Callback callback, void* owner);
    // Calls every subscription the event accepts; 1.
    int HandleEvent(const ScriptEvent* event);

    int useCount = 0;

  private:
    struct Subscription
    {
        const void* identity;
        Callback callback;
        void* owner;
    };
    Subscription subscriptions[kRoom] = {};
    int count = 0;
};

// The channel: listeners with the value they were added with.
class ScriptEventChannel
{
  public:
    static constexpr int kRoom = 10;
    ~ScriptEventChannel();

    bool AddListener(ScriptEventListener* listener, int value);
    void RemoveListener(ScriptEventListener* listener);
    // With the flag set every listener handles the event at once; true when any did.
    bool Post(const ScriptEvent* event, int flag);
    int ListenerValue(const ScriptEventListener* listener) const; // -1 when absent

  private:
    struct Entry
    {
        ScriptEventListener* listener;
        int value;
    };
    Entry entries[kRoom] = {};
    int count = 0;
};

// Registers faTriggerEvent and faRegisterEventResponse (and an empty condition table), sets up the
// responses and the listener, and adds the kernel module that shuts them down.
void RegisterEventModule();
// Reserves the table (200 records) and makes the listener.
void SetUpEventResponses();
// Makes the listener (and the channel when there is none) and subscribes it to script events.
void CreateEventListener();
// Appends a record holding one new reference to the response; a missing node is "none".
void AddEventResponse(uint32_t eventType, CFWorldNode* owner, CFAction* response, CFWorldNode* sourceFilter,
                      CFWorldNode* targetFilter);
// Posts a script event when the channel exists; a missing source becomes the trigger's node.
void PostScriptEvent(uint32_t eventType, CFEntityClass* payload, ActionContext* trigger, CFWorldNode* source,
                     CFWorldNode* target);
// Posts "event_stock_World_Deleted" with the world's own context and no nodes; the world calls it as it is
// deleted, once the module is registered.
void PostWorldDeletedEvent(CFMode_World* world);
// Removes (releasing their responses) the records whose owner or a filter is gone, or whose owner is in
// the world given (any world for null), and those marked stale.
void RemoveStaleResponses(CFMode_World* world);
// Releases every response, frees the table, and removes and destroys the listener.
void ShutdownEventResponses();
// Destroys the channel (after ShutdownEventResponses).
void DestroyScriptEventChannel();
// The dispatch of one script event to the responses of its type.
void OnScriptEvent(const ScriptEvent* event, void* owner);

// What tests look at.
int EventResponseCount();
int EventResponseCapacity();
ScriptEventChannel* GetScriptEventChannel();
ScriptEventListener* GetScriptEventListener();

constexpr uint32_t kEventModuleGroup = 0x88C52F25;
