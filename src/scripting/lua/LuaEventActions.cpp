// The event actions: triggering an event, registering action-list and Lua responses, and calling a
// node script's function.
#include "scripting/lua/LuaEventActions.h"

#include "registry/ActionRegistry.h"
#include "registry/stock/StockEntry.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptEvents.h"
#include "scripting/lua/ScriptInterfaceClasses.h"
#include "world/CFEntityClass.h"

#include <cstring>
#include <iterator>

extern "C"
{
#include <lua.h>
}

namespace
{
// Plain parameters, and the 32-character texts of function names.
const ReflectedParamDescriptor kEventParamDescriptors[2] = {{0xFFFFFFFF, 1, 0, nullptr},
                                                            {0xFFFFFFFF, 32, 0, nullptr}};
// Indexes into kEventParamDescriptors: plain parameters use the first descriptor and 32-character
// function names the second, matching the m_functionName arrays.
constexpr uint16_t kEventPlain = 0;
constexpr uint16_t kEventText32 = 1;

#define EVENT_PARAM(P, m, kind) STOCK_PARAM(P, m, kind, kEventPlain)
#define EVENT_TEXT(P, m) STOCK_PARAM(P, m, PK_STRING, kEventText32)
// As the stock classes, over the descriptors above.
#define EVENT_CLASS(P, ...)                                                                                  \
    ReflectedParamEntry P##_entries[] = {__VA_ARGS__};                                                       \
    int16_t P##_index[32];                                                                                   \
    ReflectedParamTable P##_table = {                                                                        \
        P##_index, 31, P##_entries, std::size(P##_entries), kEventParamDescriptors, 2};                      \
    const bool P##_built = BuildReflectedParamTable(&P##_table);                                             \
    constexpr ReflectedParamView P##_view{&P##_table, 0, static_cast<uint32_t>(std::size(P##_entries))};     \
    using P##Entry = TStockEntry<P, &P##_view>;

// The kLayout of all four parameter classes here.
constexpr uint32_t kAnyStoredLayout = 0xFFFFFFFFu;
// The kind passed to StockFindBehaviour; RunLuaFunction still checks the result with dynamic_cast.
constexpr uint8_t kScriptBehaviourKind = 33;

// Parameters of the action that calls a named function of a node's script; RunRegisterResponseLua
// builds one of these as its response.
struct LuaFunctionP
{
    using Base = CFAction;
    static constexpr const char* kName = "faLuaFunction";
    static constexpr uint32_t kLayout = kAnyStoredLayout;
    NodeReference m_targetNode{};
    char m_functionName[32]{};
    uint8_t m_callFlag = 1; // stored, never read
};
// m_callFlag is declared through STOCK_PARAM_KEY with its own fixed key, unlike the other entries.
EVENT_CLASS(LuaFunctionP, EVENT_PARAM(LuaFunctionP, m_targetNode, PK_NODE),
            EVENT_TEXT(LuaFunctionP, m_functionName),
            STOCK_PARAM_KEY(LuaFunctionP, m_callFlag, PK_BYTE, kEventPlain, 0xBEA271C1))

struct RegisterResponseLuaP
{
    using Base = CFAction;
    static constexpr const char* kName = "faRegisterEventResponseLua";
    static constexpr uint32_t kLayout = kAnyStoredLayout;
    EntityClassRef m_eventType{};
    NodeReference m_targetNode{};
    char m_functionName[32]{};
    NodeReference m_targetNodeFilter{};
    NodeReference m_sourceNodeFilter{};
};
EVENT_CLASS(RegisterResponseLuaP, EVENT_PARAM(RegisterResponseLuaP, m_eventType, PK_ENTITY_CLASS),
            EVENT_PARAM(RegisterResponseLuaP, m_targetNode, PK_NODE),
            EVENT_TEXT(RegisterResponseLuaP, m_functionName),
            EVENT_PARAM(RegisterResponseLuaP, m_targetNodeFilter, PK_NODE),
            EVENT_PARAM(RegisterResponseLuaP, m_sourceNodeFilter, PK_NODE))

struct TriggerEventP
{
    using Base = CFAction;
    static constexpr const char* kName = "faTriggerEvent";
    static constexpr uint32_t kLayout = kAnyStoredLayout;
    EntityClassRef m_event{};
    NodeReference m_targetNode{};
    NodeReference m_sourceNode{};
};
EVENT_CLASS(TriggerEventP, EVENT_PARAM(TriggerEventP, m_event, PK_ENTITY_CLASS),
            EVENT_PARAM(TriggerEventP, m_targetNode, PK_NODE),
            EVENT_PARAM(TriggerEventP, m_sourceNode, PK_NODE))

struct RegisterResponseP
{
    using Base = CFAction;
    static constexpr const char* kName = "faRegisterEventResponse";
    static constexpr uint32_t kLayout = kAnyStoredLayout;
    EntityClassRef m_eventType{};
    CFAction* m_responseActions = nullptr;
    NodeReference m_targetNodeFilter{};
    NodeReference m_sourceNodeFilter{};
};
EVENT_CLASS(RegisterResponseP, EVENT_PARAM(RegisterResponseP, m_eventType, PK_ENTITY_CLASS),
            EVENT_PARAM(RegisterResponseP, m_responseActions, PK_ACTION_LIST),
            EVENT_PARAM(RegisterResponseP, m_targetNodeFilter, PK_NODE),
            EVENT_PARAM(RegisterResponseP, m_sourceNodeFilter, PK_NODE))

// The type an entity-class parameter names: its hash, else its instance's class.
uint32_t EventTypeOf(const EntityClassRef& ref)
{
    if (ref.nameHash)
        return ref.nameHash;
    return ref.instance ? ref.instance->classHash : 0;
}

int RunTriggerEvent(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TriggerEventP, e);
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* source = StockResolve(p.m_sourceNode, context);
    CFWorldNode* target = StockResolve(p.m_targetNode, context);
    // Here the class instance wins over the name hash, the reverse of EventTypeOf; with neither
    // set nothing is posted. The run always returns 0.
    if (p.m_event.instance)
        PostScriptEvent(p.m_event.instance->classHash, p.m_event.instance, e->m_context, source, target);
    else if (p.m_event.nameHash)
        PostScriptEvent(p.m_event.nameHash, nullptr, e->m_context, source, target);
    return 0;
}

int RunRegisterResponse(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RegisterResponseP, e);
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* source = StockResolve(p.m_sourceNodeFilter, context);
    CFWorldNode* target = StockResolve(p.m_targetNodeFilter, context);
    // The response is recorded on the context node with the resolved source and target filters,
    // and the action list is passed as stored.
    AddEventResponse(EventTypeOf(p.m_eventType), context, p.m_responseActions, source, target);
    return 0;
}

int RunRegisterResponseLua(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RegisterResponseLuaP, e);
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* source = StockResolve(p.m_sourceNodeFilter, context);
    CFWorldNode* target = StockResolve(p.m_targetNodeFilter, context);
    // The response is a new LuaFunction action that carries this action's target node and function
    // name; if it cannot be created, nothing is registered.
    CFAction* call = tarsktech::scripting::CreateActionForNode(e->m_context, "FaLuaFunction");
    if (!call)
        return 0;
    auto& q = STOCK_PARAMS_OF(LuaFunctionP, call);
    std::memcpy(q.m_functionName, p.m_functionName, sizeof q.m_functionName);
    // Terminated at the last byte so that even a full 32-byte name ends in a terminator.
    q.m_functionName[sizeof q.m_functionName - 1] = 0;
    q.m_targetNode = p.m_targetNode;
    AddEventResponse(EventTypeOf(p.m_eventType), context, call, source, target);
    call->Release(); // the record holds the only reference now
    return 0;
}

int RunLuaFunction(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LuaFunctionP, e);
    CFWorldNode* context = StockContextNode(e);
    auto* script = dynamic_cast<tarsktech::scripting::BehaviourScript*>(
        StockFindBehaviour(p.m_targetNode, kScriptBehaviourKind, context));
    LuaScriptInstance* instance = script ? script->GetScriptInstance() : nullptr;
    // Nothing happens unless the target node has a script behaviour with a live thread that
    // defines the function.
    if (!instance || !instance->Thread() || !instance->HasFunction(p.m_functionName))
        return 0;
    int arguments = 0;
    // When run as an event response, two arguments are pushed onto the script's thread: the event
    // payload as an entity class, and a table with sourceNode and targetNode, each passed as null
    // if there is no event. Otherwise the function is called with no arguments.
    if (e->m_context && e->m_context->IsType(EventResponseContext::TypeId()))
    {
        auto* response = static_cast<EventResponseContext*>(e->m_context);
        lua_State* thread = instance->Thread();
        const ScriptEvent* event = response->event;
        PushEntityClass(thread, instance, script->node, event ? event->payload : nullptr, 0);
        lua_createtable(thread, 0, 2);
        PushNode(thread, event ? event->source : nullptr);
        lua_setfield(thread, -2, "sourceNode");
        PushNode(thread, event ? event->target : nullptr);
        lua_setfield(thread, -2, "targetNode");
        arguments = 2;
    }
    instance->CallFunction(p.m_functionName, arguments);
    return 0;
}

// Slot 0 of each table is an empty record. The Lua-specific actions are not in these tables;
// LuaFunctionActionRecord and RegisterEventResponseLuaRecord return them instead.
ActionTableRecord sEventConditions[1] = {{nullptr, 0, nullptr, nullptr}};
ActionTableRecord sEventActions[3] = {
    {nullptr, 0, nullptr, nullptr},
    STOCK_RECORD(TriggerEventP, RunTriggerEvent),
    STOCK_RECORD(RegisterResponseP, RunRegisterResponse),
};
} // namespace

void RegisterEventModuleTables()
{
    // The counts 1 and 3 match the sizes of the two arrays.
    RegisterConditionTable(kEventModuleGroup, 1, sEventConditions);
    RegisterActionTable(kEventModuleGroup, 3, sEventActions);
}

ActionTableRecord LuaFunctionActionRecord()
{
    return STOCK_RECORD(LuaFunctionP, RunLuaFunction);
}

ActionTableRecord RegisterEventResponseLuaRecord()
{
    return STOCK_RECORD(RegisterResponseLuaP, RunRegisterResponseLua);
}
