// Script-side handles on engine objects: making an action by name and running it for a node.
#include "scripting/lua/ReflectableInterface.h"

#include "behaviours/ActionList.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "scripting/lua/LuaScriptContext.h"

namespace tarsktech::scripting
{
ReflectableInterface::ReflectableInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn,
                                           CFReflectable* heldIn)
    : held(heldIn), script(scriptIn), node(nodeIn)
{
    if (!node && script)
        node = script->actionContext.node;
}

ActionInterface::ActionInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn, const char* actionName)
    : ReflectableInterface(scriptIn, nodeIn, nullptr)
{
    context.node = node;
    held = CreateActionForNode(&context, actionName);
}

ActionInterface::ActionInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn, CFAction* action)
    : ReflectableInterface(scriptIn, nodeIn, action)
{
    context.node = node;
    if (action)
        ++action->m_refCount;
}

ActionInterface::~ActionInterface()
{
    if (CFAction* action = Action())
        action->Release(); // the action destroys itself with its last reference
    held = nullptr;
}

CFAction* ActionInterface::Action() const
{
    return static_cast<CFAction*>(held);
}

void ActionInterface::Run()
{
    CFAction* action = Action();
    if (!action)
        return;
    ResetActionList(action);
    RunActionListNow(action, &context, 0);
}

FunctionInterface::FunctionInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn,
                                     const char* conditionName)
    : ReflectableInterface(scriptIn, nodeIn, nullptr)
{
    context.node = node;
    record = conditionName ? FindCondition(qkNameHash(conditionName), 0) : nullptr;
    if (!record || !record->create)
        return;
    CFActionListEntry* condition = record->create(nullptr);
    if (!condition)
        return;
    condition->InitParams();
    condition->Bind(context.GetWorld(), context.GetNode());
    condition->m_context = &context;
    held = condition;
}

FunctionInterface::~FunctionInterface()
{
    if (CFActionListEntry* condition = Condition())
    {
        condition->Detach();
        condition->Destroy();
    }
    held = nullptr;
}

CFActionListEntry* FunctionInterface::Condition() const
{
    return static_cast<CFActionListEntry*>(held);
}

bool FunctionInterface::Test()
{
    CFActionListEntry* condition = Condition();
    if (!record || !record->handler || !condition)
        return false;
    return record->handler(condition) != 0;
}

CFAction* CreateActionForNode(ActionContext* context, const char* actionName)
{
    if (!actionName)
        return nullptr;
    const ActionTableRecord* record = FindAction(qkNameHash(actionName), 0);
    if (!record || !record->create)
        return nullptr;
    auto* action = static_cast<CFAction*>(record->create(nullptr));
    if (!action)
        return nullptr;
    action->m_record = record;
    action->InitParams();
    action->Bind(context ? context->GetWorld() : nullptr, context ? context->GetNode() : nullptr);
    action->m_context = context;
    ResetActionList(action);
    return action;
}
} // namespace tarsktech::scripting
