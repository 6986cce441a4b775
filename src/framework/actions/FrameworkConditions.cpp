// The framework's conditions and the shared handlers of its records.
#include "framework/actions/FrameworkConditions.h"

#include <cstring>

#include "framework/actions/FrameworkActions.h"
#include "framework/data/FrameworkDataTypes.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockEntry.h"
#include "world/CFWorldNode.h"

namespace
{

// Starts zero-initialised, so every member is null until SetFrameworkConditionServices copies
// services in. Each condition tests its member for null before calling it, and a null member makes
// the condition answer 0 (or state 0 for the state queries).
FrameworkConditionServices sConditionServices = {};

// The enrolment state this system always reports.
constexpr uint32_t kReportedEnrolmentState = 2;

// Reads parameter index of the condition's row as a T. The row's firstParam plus index gives the
// database index, for example firstParam 7 and index 0 reads parameter 7.
// FrameworkConditionParamOffset turns that index into a byte offset in the instance's block, and
// memcpy copies sizeof(T) bytes so the read needs no alignment. T must match the parameter's
// stored size.
template <class T> T ConditionParam(CFActionListEntry* e, uint32_t index)
{
    auto* c = static_cast<FrameworkCondition*>(e);
    const uint32_t i = kFrameworkConditionRows[c->Row()].firstParam + index;
    T v;
    std::memcpy(&v, c->Block() + FrameworkConditionParamOffset(i), sizeof v);
    return v;
}

// The node a node-reference parameter names, when its entity class is (or derives from) typeName.
CFWorldNode* ConditionNodeOfType(CFActionListEntry* e, uint32_t index, const char* typeName)
{
    // The parameter is read in place as a NodeReference and resolved relative to the node running
    // the list. A node without data or entity class counts as no node, so the type check runs only
    // on a node that has one.
    auto* c = static_cast<FrameworkCondition*>(e);
    const uint32_t i = kFrameworkConditionRows[c->Row()].firstParam + index;
    auto* reference = reinterpret_cast<NodeReference*>(c->Block() + FrameworkConditionParamOffset(i));
    CFWorldNode* node = StockResolve(*reference, StockContextNode(e));
    if (!node || !node->data || !node->data->entityClass)
        return nullptr;
    // A node of another class gives null, the same as an unresolved reference, so callers cannot
    // tell the two apart.
    return IsOfDataType(node->EntityClass(), typeName) ? node : nullptr;
}

// Gives 0 when no state service is installed, which IsInBoot reads as boot. With no services,
// IsInBoot answers 1 and the other three state conditions answer 0.
int32_t ConditionFrameworkState()
{
    return sConditionServices.frameworkState ? sConditionServices.frameworkState() : 0;
}

// Gives 0 when no service is installed, so IsHCIOptional, IsHCIRequired and IsHCISupported all
// answer 0 then.
int32_t ConditionEnrolmentSupport()
{
    return sConditionServices.enrolmentSupport ? sConditionServices.enrolmentSupport() : 0;
}

// Stand-in for the action families: their handlers come with the menu hosts, dialogs and online menus;
// until then every action record runs this shared no-operation (its instances still carry their
// parameters, so data naming them loads).
int SharedEmptyHandler(CFActionListEntry*)
{
    return 0;
}
// Returns 0 like SharedEmptyHandler, but sits at its own index in kFrameworkHandlers, so its
// handler id stays distinct.
int SharedFalseHandler(CFActionListEntry*)
{
    return 0;
}
// Answers 1 for every entry.
int SharedTrueHandler(CFActionListEntry*)
{
    return 1;
}
int CanUserAccessAchievements(CFActionListEntry*)
{
    // The && turns the installed bool into 0 or 1, and gives 0 without calling when no service is
    // installed.
    return sConditionServices.canUserAccessAchievements && sConditionServices.canUserAccessAchievements();
}
int CheckEnrolmentState(CFActionListEntry* e)
{
    // Holds only when the first parameter, read as 4 bytes, equals kReportedEnrolmentState (2).
    // Any other stored value, such as 0 or 1, gives 0.
    return ConditionParam<uint32_t>(e, 0) == kReportedEnrolmentState;
}
// IsEnrolmentIdle and IsEnrolmentSupported consult no service and no parameter; they answer 1 and
// 0 for every entry.
int IsEnrolmentIdle(CFActionListEntry*)
{
    return 1;
}
int IsEnrolmentSupported(CFActionListEntry*)
{
    return 0;
}
int IsHCIOptional(CFActionListEntry*)
{
    // With enrolmentSupport 1 only IsHCIOptional holds, with 2 only IsHCIRequired, and any
    // non-zero value makes IsHCISupported hold, so a required system also counts as supported.
    return ConditionEnrolmentSupport() == 1;
}
int IsHCIRequired(CFActionListEntry*)
{
    return ConditionEnrolmentSupport() == 2;
}
int IsHCISupported(CFActionListEntry*)
{
    return ConditionEnrolmentSupport() != 0;
}
int IsControllerSetUpValidate(CFActionListEntry* e)
{
    (void)ConditionParam<int8_t>(e, 0); // read, without influence
    return 1;
}
int IsInBoot(CFActionListEntry*)
{
    // Each state condition tests one value of frameworkState (0 to 3). A value outside 0..3 makes
    // all four answer 0.
    return ConditionFrameworkState() == 0;
}
int IsInFrontEnd(CFActionListEntry*)
{
    return ConditionFrameworkState() == 1;
}
int IsInGame(CFActionListEntry*)
{
    return ConditionFrameworkState() == 2;
}
int IsInTransition(CFActionListEntry*)
{
    return ConditionFrameworkState() == 3;
}
int IsOnlineGameQuickMatch(CFActionListEntry*)
{
    return sConditionServices.isOnlineGameQuickMatch && sConditionServices.isOnlineGameQuickMatch();
}
int IsPaused(CFActionListEntry*)
{
    return sConditionServices.isPaused && sConditionServices.isPaused();
}
int IsStateItemSet(CFActionListEntry* e)
{
    // The reference must resolve to a "Framework_MenuItem_StateItem" node before the service is
    // asked. An unresolved or wrong-typed reference answers 0 without calling it.
    CFWorldNode* item = ConditionNodeOfType(e, 0, "Framework_MenuItem_StateItem");
    return item && sConditionServices.stateItemIsSet && sConditionServices.stateItemIsSet(item);
}
int CanUserAccessLeaderboards(CFActionListEntry* e)
{
    // The first parameter is one byte, and any non-zero value passes showError as true.
    return sConditionServices.canUserAccessLeaderboards &&
           sConditionServices.canUserAccessLeaderboards(ConditionParam<uint8_t>(e, 0) != 0);
}
int IsHandleEnabled(CFActionListEntry* e)
{
    CFWorldNode* handle = ConditionNodeOfType(e, 0, "Framework_MenuComponent_Handle");
    return handle && sConditionServices.handleIsEnabled && sConditionServices.handleIsEnabled(handle);
}
int IsTriggerEnabled(CFActionListEntry* e)
{
    // The destination (parameter 1) is resolved first. Parameter 0 is then tried as a trigger
    // handle and, failing that, as a free-form handle, and only a match of either plus an
    // installed service reaches triggerIsEnabled.
    CFWorldNode* destination = ConditionNodeOfType(e, 1, "Framework_MenuComponent_Handle_TriggerDestination");
    if (!destination)
        return 0;
    CFWorldNode* handle = ConditionNodeOfType(e, 0, "Framework_MenuComponent_TriggerHandle");
    if (!handle)
        handle = ConditionNodeOfType(e, 0, "Framework_MenuComponent_FreeFormHandle");
    return handle && sConditionServices.triggerIsEnabled &&
           sConditionServices.triggerIsEnabled(handle, destination);
}

// Indexed by FrameworkHandler, so the order here must follow that enumeration. The static_assert
// below checks only the count, not the order.
constexpr ActionHandlerFn kFrameworkHandlers[] = {
    SharedEmptyHandler,
    SharedFalseHandler,
    SharedTrueHandler,
    CanUserAccessAchievements,
    CheckEnrolmentState,
    IsEnrolmentIdle,
    IsEnrolmentSupported,
    IsHCIOptional,
    IsHCIRequired,
    IsHCISupported,
    IsControllerSetUpValidate,
    IsInBoot,
    IsInFrontEnd,
    IsInGame,
    IsInTransition,
    IsOnlineGameQuickMatch,
    IsPaused,
    IsStateItemSet,
    CanUserAccessLeaderboards,
    IsHandleEnabled,
    IsTriggerEnabled,
};
static_assert(sizeof(kFrameworkHandlers) / sizeof(kFrameworkHandlers[0]) == size_t(FrameworkHandler::Count),
              "one per handler");

} // namespace

void SetFrameworkConditionServices(const FrameworkConditionServices* services)
{
    // The caller's struct is copied, so it need not outlive the call. Null resets every member to
    // null, which returns each condition to its no-service answer.
    sConditionServices = services ? *services : FrameworkConditionServices{};
}

const FrameworkConditionServices& GetFrameworkConditionServices()
{
    // A reference to the live copy, so it reflects any later SetFrameworkConditionServices call.
    return sConditionServices;
}

ActionHandlerFn FrameworkHandlerFunction(FrameworkHandler handler)
{
    const auto i = size_t(handler);
    // An id at or past Count runs SharedEmptyHandler, which returns 0, instead of reading past the
    // table.
    return i < size_t(FrameworkHandler::Count) ? kFrameworkHandlers[i] : SharedEmptyHandler;
}
