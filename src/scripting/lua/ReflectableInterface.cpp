// Script-side handles on engine objects: making an action by name and running it for a node.
#include "scripting/lua/ReflectableInterface.h"

#include "behaviours/ActionList.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "world/CFBehaviour.h"
#include "scripting/lua/LuaScriptContext.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace tarsktech::scripting
{
ReflectableInterface::ReflectableInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn,
                                           CFReflectable* heldIn)
    : held(heldIn), script(scriptIn), node(nodeIn)
{
    // Without a node given, the node comes from the script's action context, if there is a script.
    if (!node && script)
        node = script->actionContext.node;
    if (node)
        nodeHandle = node->Handle();
}

bool ReflectableInterface::NodeGone()
{
    // False when there is no node. A handle whose low byte is 0xFF is never reported as gone; any
    // other handle is gone once CFWorldNode::IsValid rejects it.
    return node && (nodeHandle & 0xFF) != 0xFF && !CFWorldNode::IsValid(nodeHandle);
}

ActionInterface::ActionInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn, const char* actionName)
    : ReflectableInterface(scriptIn, nodeIn, nullptr)
{
    // The context node must be set before CreateActionForNode binds the action to the context's
    // world and node.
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
    if (!action || NodeGone())
        return;
    // Resetting the list before each run makes every Run start the action from its beginning.
    ResetActionList(action);
    RunActionListNow(action, &context, 0);
}

FunctionInterface::FunctionInterface(LuaScriptContext* scriptIn, CFWorldNode* nodeIn,
                                     const char* conditionName)
    : ReflectableInterface(scriptIn, nodeIn, nullptr)
{
    context.node = node;
    record = conditionName ? FindCondition(qkNameHash(conditionName), 0) : nullptr;
    // An unknown name, or a record with no create function, leaves held null, and Test then
    // returns false.
    if (!record || !record->create)
        return;
    CFActionListEntry* condition = record->create(nullptr);
    if (!condition)
        return;
    condition->InitParams();
    // Binds the condition to the context's world and node, then points it at this interface's
    // context, which lives as long as the condition.
    condition->Bind(context.GetWorld(), context.GetNode());
    condition->m_context = &context;
    held = condition;
}

FunctionInterface::~FunctionInterface()
{
    if (CFActionListEntry* condition = Condition())
    {
        // The condition is detached before it is destroyed.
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
    // Returns false, without calling the handler, when any piece is missing or the node has been
    // destroyed.
    if (!record || !record->handler || !condition || NodeGone())
        return false;
    return record->handler(condition) != 0;
}

namespace
{
CFEntityClass* ClassOfNode(CFWorldNode* node)
{
    // A node without data has no class.
    return node && node->data ? node->EntityClass() : nullptr;
}
} // namespace

EntityClassInterface::~EntityClassInterface()
{
    if (CFEntityClass* entityClass = EntityClass())
        entityClass->Release();
    held = nullptr;
}

CFEntityClass* EntityClassInterface::EntityClass() const
{
    return static_cast<CFEntityClass*>(held);
}

void EntityClassInterface::Hold(CFEntityClass* entityClass, bool adopt)
{
    // Holding the class already held does nothing. Going on would release it and could drop its
    // last reference.
    if (entityClass == EntityClass())
        return;
    // With adopt the caller's reference is taken over rather than a new one added. The new class
    // is referenced before the old one is released.
    if (entityClass && !adopt)
        entityClass->AddRef();
    if (CFEntityClass* old = EntityClass())
        old->Release();
    held = entityClass;
    // A null class keeps the previous classHash.
    if (entityClass)
        classHash = entityClass->classHash;
}

EntityClassInterface* EntityClassInterface::OfNode(LuaScriptContext* script, CFWorldNode* node)
{
    auto* made = new EntityClassInterface(script, node);
    made->source = SOURCE_NODE;
    made->Hold(ClassOfNode(made->node), false);
    return made;
}

EntityClassInterface* EntityClassInterface::OfClass(LuaScriptContext* script, CFWorldNode* node,
                                                    CFEntityClass* entityClass, uint32_t hash)
{
    auto* made = new EntityClassInterface(script, node);
    CFBehaviour* own = script ? script->actionContext.behaviour : nullptr;
    // The source decides what Refresh re-reads. The node's own class gives SOURCE_NODE. The class
    // at slot 0 of the script's behaviour gives SOURCE_BEHAVIOUR. Any other class gives
    // SOURCE_OWN, which Refresh never changes.
    if (entityClass && entityClass == ClassOfNode(made->node))
        made->source = SOURCE_NODE;
    else if (entityClass && own && own->GetEntityClass(0) == entityClass)
    {
        made->source = SOURCE_BEHAVIOUR;
        made->behaviour = own;
    }
    else
        made->source = SOURCE_OWN;
    // Hold overwrites this hash whenever entityClass is set, so the passed hash stays only for a
    // null class. OfClass(script, node, nullptr, h) keeps h.
    made->classHash = hash;
    made->Hold(entityClass, false);
    return made;
}

EntityClassInterface* EntityClassInterface::OfBehaviourKind(LuaScriptContext* script, CFWorldNode* node,
                                                            uint8_t kind)
{
    auto* made = new EntityClassInterface(script, node);
    made->source = SOURCE_BEHAVIOUR;
    int32_t index = 0;
    made->behaviour =
        made->node && made->node->data ? made->node->Behaviours().FindByKind(kind, &index) : nullptr;
    // With no behaviour of that kind, the node's own class is held instead.
    made->Hold(made->behaviour ? made->behaviour->GetEntityClass(1) : ClassOfNode(made->node), false);
    return made;
}

EntityClassInterface* EntityClassInterface::OfBehaviour(LuaScriptContext* script, CFWorldNode* node,
                                                        CFBehaviour* behaviour)
{
    auto* made = new EntityClassInterface(script, node);
    made->source = SOURCE_BEHAVIOUR;
    // A null behaviour falls back to the script's own behaviour.
    made->behaviour = behaviour ? behaviour : (script ? script->actionContext.behaviour : nullptr);
    made->Hold(made->behaviour ? made->behaviour->GetEntityClass(1) : ClassOfNode(made->node), false);
    return made;
}

EntityClassInterface* EntityClassInterface::OfClassName(LuaScriptContext* script, CFWorldNode* node,
                                                        const char* className)
{
    auto* made = new EntityClassInterface(script, node);
    made->source = SOURCE_OWN;
    // The world comes from the node when it has data, else from the script's action context.
    CFMode_World* world = made->node && made->node->data ? made->node->World() : nullptr;
    if (!world && script)
        world = script->actionContext.world;
    if (world && className)
        if (CFEntityClass* instance = world->entityClasses.CreateInstance(qkNameHash(className), 0, nullptr))
        {
            instance->SetDefaults(nullptr);
            // The new instance's reference is adopted, so it is not counted twice.
            made->Hold(instance, true); // the new instance's own reference
        }
    return made;
}

void EntityClassInterface::Refresh()
{
    // Once the node is gone, its node or behaviour class is let go. SOURCE_OWN classes are left as
    // they are.
    if ((source == SOURCE_NODE || source == SOURCE_BEHAVIOUR) && NodeGone())
        Hold(nullptr, false); // the node and its behaviours are gone with their classes
    else if (source == SOURCE_NODE)
        Hold(ClassOfNode(node), false);
    else if (source == SOURCE_BEHAVIOUR)
        Hold(behaviour ? behaviour->GetEntityClass(1) : ClassOfNode(node), false);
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
    // The record, parameters, binding and context are set in this order, and the list is reset,
    // before the action is handed out.
    action->m_record = record;
    action->InitParams();
    action->Bind(context ? context->GetWorld() : nullptr, context ? context->GetNode() : nullptr);
    action->m_context = context;
    ResetActionList(action);
    return action;
}
} // namespace tarsktech::scripting
