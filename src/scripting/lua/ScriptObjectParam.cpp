// Script-object parameters: the element's first word holds a ScriptHolder the parameter owns.
#include "scripting/lua/ScriptObjectParam.h"

#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/BehaviourLua.h"
#include "world/WorldFile.h"

namespace
{

// Reads the element's first word as the slot holding the ScriptHolder pointer and returns it by
// reference, so callers can replace or null the owned holder in place; the element must not be
// null.
ScriptHolder*& HolderOf(const ReflectedParam& param)
{
    return *static_cast<ScriptHolder**>(param.Element());
}

// The holder is allocated on the heap and the parameter owns it from here on; FreeScriptObject
// deletes it.
void* ReadScriptObject(TokenStream* stream, CFWorldNode* owner)
{
    auto* holder = new ScriptHolder();
    holder->Create(stream, owner, nullptr);
    return holder;
}

// A node record's script: the holder reads it and hands the script to the node.
CFBehaviour* ReadNodeScript(TokenStream* stream, CFWorldNode* node)
{
    ScriptHolder holder;
    holder.Create(stream, node, nullptr);
    return holder.Take();
}

void FreeScriptObject(const ReflectedParam& param)
{
    if (!param.Element())
        return;
    ScriptHolder*& holder = HolderOf(param);
    // Deleting a null holder does nothing, so an element that never held a script frees without
    // harm.
    delete holder;
    // Nulling the slot after the delete keeps a second free, or a later copy onto this element,
    // from deleting the same holder again.
    holder = nullptr;
}

} // namespace

void InstallScriptObjectParam()
{
    ParamServices s{};
    s.readScriptObject = ReadScriptObject;
    s.scriptObject.copy = [](const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
    {
        // With the same element on both sides, freeing the target first would delete the source's
        // holder before it could be cloned, so that case leaves things as they are.
        if (!source.Element() || !target.Element() || source.Element() == target.Element())
            return;
        // The target's old holder is released before the clone is stored; a null source leaves the
        // target null.
        FreeScriptObject(target);
        if (const ScriptHolder* from = HolderOf(source))
            HolderOf(target) =
                from->Clone(static_cast<CFWorldNode*>(args.node), static_cast<const AllocDesc*>(args.context));
    };
    s.scriptObject.activate = [](const ReflectedParam& param, void* a, void* b, void* c)
    {
        // Activation reaches the holder only when the element exists and holds one; the first
        // extra argument is taken as the world mode.
        if (param.Element())
            if (ScriptHolder* holder = HolderOf(param))
                holder->Activate(static_cast<CFMode_World*>(a), b, c);
    };
    s.scriptObject.free = FreeScriptObject;
    InstallParamServices(s);
    SetWorldNodeScriptReader(ReadNodeScript);
}
