// Script-side handles on engine objects: the reflectable base, action runners and condition testers.
#pragma once

#include "behaviours/ActionContext.h"

struct ActionTableRecord;
class CFAction;
class CFActionListEntry;
class CFReflectable;
class CFWorldNode;
class LuaScriptContext;

namespace tarsktech::scripting
{
// An engine object a script works on, for a node.
class ReflectableInterface
{
  public:
    // node null: the script's own node.
    ReflectableInterface(LuaScriptContext* script, CFWorldNode* node, CFReflectable* held);
    virtual ~ReflectableInterface() = default;
    ReflectableInterface(const ReflectableInterface&) = delete;
    ReflectableInterface& operator=(const ReflectableInterface&) = delete;

    CFReflectable* held = nullptr; // null when the named object does not exist
    LuaScriptContext* script = nullptr;
    CFWorldNode* node = nullptr;
};

// An action made by name for a node, run on demand with a context of its own. The interface holds
// one reference to the action.
class ActionInterface : public ReflectableInterface
{
  public:
    // Makes the action of that name (none: the interface holds nothing).
    ActionInterface(LuaScriptContext* script, CFWorldNode* node, const char* actionName);
    // Holds an existing action, adding a reference.
    ActionInterface(LuaScriptContext* script, CFWorldNode* node, CFAction* action);
    ~ActionInterface() override;

    // Resets the action and runs it once at once; nothing without an action.
    void Run();
    CFAction* Action() const;

    ActionContext context;
};

// A condition made by name for a node, tested on demand. The interface owns the condition.
class FunctionInterface : public ReflectableInterface
{
  public:
    // Makes the condition of that name (none: the interface holds nothing and tests false).
    FunctionInterface(LuaScriptContext* script, CFWorldNode* node, const char* conditionName);
    ~FunctionInterface() override;

    // The condition's handler result as a truth value; false without a condition.
    bool Test();
    CFActionListEntry* Condition() const;

    const ActionTableRecord* record = nullptr;
    ActionContext context;
};

// A new action of that name bound to the context's world and node, with its defaults, the given
// context and its timing reset; null when no action table holds the name.
CFAction* CreateActionForNode(ActionContext* context, const char* actionName);
} // namespace tarsktech::scripting
