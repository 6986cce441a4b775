// The behaviour layer's parameter hooks: action lists and condition expressions inside values.
#include "behaviours/ActionListBinding.h"

#include "behaviours/ActionList.h"
#include "behaviours/ConditionExpression.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{

// Returned by reference, so callers can replace the list pointer stored in the parameter.
CFAction*& ListOf(const ReflectedParam& param)
{
    return *static_cast<CFAction**>(param.Element());
}

ConditionExpression* ExpressionOf(const ReflectedParam& param)
{
    return static_cast<ConditionExpression*>(param.Element());
}

// Action lists and condition expressions are read here; every other kind by the token stream.
int ReadBehaviourParamValue(TokenStream* stream, const ReflectedParam& param)
{
    if (!stream)
        return 0;
    // Not-stored parameters, and parameters with no storage, fall through to ReadWorldParamValue
    // even for these two kinds.
    if (!(param.flags & kParamFlagNotStored) && param.Element())
    {
        if (param.kindHash == ParamKindHash::ActionList)
        {
            const int32_t count = stream->ReadInt();
            ListOf(param) = ReadActionList(stream, count, nullptr);
            // Both are checked: CountFits sets load state 2 without marking the stream failed.
            return stream->Failed() || stream->loadState == 2 ? 0 : 1;
        }
        if (param.kindHash == ParamKindHash::Expression)
            return ReadConditionExpression(stream, ExpressionOf(param)) ? 1 : 0;
    }
    return ReadWorldParamValue(stream, param);
}

} // namespace

void BehavioursInstallParamServices()
{
    // Value-initialized, so any hook not set here stays null.
    ParamServices s{};
    s.readParamValue = &ReadBehaviourParamValue;
    s.bindActionList = [](CFActionListEntry* head, CFMode_World* world, CFWorldNode* node)
    { BindActionList(static_cast<CFAction*>(head), world, node); };
    // Copies pass (context, node, descriptor) through the three copy words.
    s.actionList.copy =
        [](const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
    {
        CFAction* from = ListOf(source);
        CFAction*& to = ListOf(target);
        // The target's old list is destroyed unless it is the source itself, which is still needed
        // as the clone's source.
        if (to && to != from)
            DestroyActionList(to);
        // args.world is passed on as the clone context and args.context as its descriptor; a null
        // descriptor gives the "WorldNode" descriptor.
        to = CloneActionList(from, args.world, static_cast<CFWorldNode*>(args.node),
                             static_cast<const AllocDesc*>(args.context));
    };
    s.actionList.activate = [](const ReflectedParam& param, void* a, void* b, void* c)
    { ActivateActionList(ListOf(param), a, b, c); };
    s.actionList.deactivate = [](const ReflectedParam& param) { DeactivateActionList(ListOf(param)); };
    s.actionList.free = [](const ReflectedParam& param)
    {
        // Nulled after destroying, so a later free or copy sees no list.
        CFAction*& list = ListOf(param);
        DestroyActionList(list);
        list = nullptr;
    };
    s.bindConditionExpression = [](void* expression, CFMode_World* world, CFWorldNode* node)
    { BindConditionExpression(static_cast<ConditionExpression*>(expression), world, node); };
    s.expression.copy =
        [](const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
    {
        ConditionExpression* from = ExpressionOf(source);
        ConditionExpression* to = ExpressionOf(target);
        // Copying an expression onto itself does nothing.
        if (from == to)
            return;
        // The target is freed only when its children differ from the source's, so shared children
        // are not freed out from under the source.
        if (to->children != from->children)
            FreeConditionExpression(to);
        CloneConditionExpression(from, to, args.world, static_cast<CFWorldNode*>(args.node),
                                 static_cast<const AllocDesc*>(args.context));
    };
    s.expression.activate = [](const ReflectedParam& param, void* a, void* b, void* c)
    { ActivateConditionExpression(ExpressionOf(param), a, b, c); };
    s.expression.deactivate = [](const ReflectedParam& param)
    { DeactivateConditionExpression(ExpressionOf(param)); };
    s.expression.free = [](const ReflectedParam& param) { FreeConditionExpression(ExpressionOf(param)); };
    // All the hooks are installed together in a single call.
    InstallParamServices(s);
}
