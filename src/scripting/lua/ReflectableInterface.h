// Script-side handles on engine objects: the reflectable base, action runners and condition testers.
#pragma once

#include "behaviours/ActionContext.h"

#include <cstdint>

struct ActionTableRecord;
class CFAction;
class CFBehaviour;
class CFEntityClass;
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
    uint32_t nodeHandle = 0xFFFF; // the node's handle when made

    // The node was a pooled one whose slot no longer holds it: the interface leaves it alone.
    bool NodeGone();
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

// An entity class as scripts see it: of a node (source 0), of a behaviour (1) or of its own (2).
// The interface holds one reference to the class.
class EntityClassInterface : public ReflectableInterface
{
  public:
    enum : int32_t
    {
        SOURCE_NODE = 0,
        SOURCE_BEHAVIOUR = 1,
        SOURCE_OWN = 2,
    };

    // The node's entity class.
    static EntityClassInterface* OfNode(LuaScriptContext* script, CFWorldNode* node);
    // A given class (hash: the class's, else the given one), its source told by where it came from.
    static EntityClassInterface* OfClass(LuaScriptContext* script, CFWorldNode* node,
                                         CFEntityClass* entityClass, uint32_t hash);
    // The class of the node's first behaviour of that kind, else the node's.
    static EntityClassInterface* OfBehaviourKind(LuaScriptContext* script, CFWorldNode* node, uint8_t kind);
    // The class of the behaviour (the script's own when null), else its node's.
    static EntityClassInterface* OfBehaviour(LuaScriptContext* script, CFWorldNode* node,
                                             CFBehaviour* behaviour);
    // A new instance of the named class made by the node's world, with its defaults.
    static EntityClassInterface* OfClassName(LuaScriptContext* script, CFWorldNode* node,
                                             const char* className);
    ~EntityClassInterface() override;

    // Takes the class again from where it came from; the reference and hash follow.
    void Refresh();
    CFEntityClass* EntityClass() const;

    uint32_t classHash = 0;
    int32_t source = SOURCE_OWN;
    CFBehaviour* behaviour = nullptr;

  private:
    EntityClassInterface(LuaScriptContext* script, CFWorldNode* node)
        : ReflectableInterface(script, node, nullptr)
    {
    }
    // Holds the class with a new reference (or an owned one when adopt is set).
    void Hold(CFEntityClass* entityClass, bool adopt);
};

// A new action of that name bound to the context's world and node, with its defaults, the given
// context and its timing reset; null when no action table holds the name.
CFAction* CreateActionForNode(ActionContext* context, const char* actionName);
} // namespace tarsktech::scripting
