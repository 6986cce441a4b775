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

FrameworkConditionServices sServices = {};

// The enrolment state this system always reports.
constexpr uint32_t kEnrolmentState = 2;

template <class T> T Param(CFActionListEntry* e, uint32_t index)
{
    auto* c = static_cast<FrameworkCondition*>(e);
    const uint32_t i = kFrameworkConditionRows[c->Row()].firstParam + index;
    T v;
    std::memcpy(&v, c->Block() + FrameworkConditionParamOffset(i), sizeof v);
    return v;
}

// The node a node-reference parameter names, when its entity class is (or derives from) typeName.
CFWorldNode* NodeOfType(CFActionListEntry* e, uint32_t index, const char* typeName)
{
    auto* c = static_cast<FrameworkCondition*>(e);
    const uint32_t i = kFrameworkConditionRows[c->Row()].firstParam + index;
    auto* reference = reinterpret_cast<NodeReference*>(c->Block() + FrameworkConditionParamOffset(i));
    CFWorldNode* node = StockResolve(*reference, StockContextNode(e));
    if (!node || !node->data || !node->data->entityClass)
        return nullptr;
    return IsOfDataType(node->EntityClass(), typeName) ? node : nullptr;
}

int32_t State()
{
    return sServices.frameworkState ? sServices.frameworkState() : 0;
}

int32_t EnrolmentSupport()
{
    return sServices.enrolmentSupport ? sServices.enrolmentSupport() : 0;
}

// Stand-in for the action families: their handlers come with the menu hosts, dialogs and online menus;
// until then every action record runs this shared no-operation (its instances still carry their
// parameters, so data naming them loads).
int Empty(CFActionListEntry*)
{
    return 0;
}
int False(CFActionListEntry*)
{
    return 0;
}
int True(CFActionListEntry*)
{
    return 1;
}
int CanUserAccessAchievements(CFActionListEntry*)
{
    return sServices.canUserAccessAchievements && sServices.canUserAccessAchievements();
}
int CheckEnrolmentState(CFActionListEntry* e)
{
    return Param<uint32_t>(e, 0) == kEnrolmentState;
}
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
    return EnrolmentSupport() == 1;
}
int IsHCIRequired(CFActionListEntry*)
{
    return EnrolmentSupport() == 2;
}
int IsHCISupported(CFActionListEntry*)
{
    return EnrolmentSupport() != 0;
}
int IsControllerSetUpValidate(CFActionListEntry* e)
{
    (void)Param<int8_t>(e, 0); // read, without influence
    return 1;
}
int IsInBoot(CFActionListEntry*)
{
    return State() == 0;
}
int IsInFrontEnd(CFActionListEntry*)
{
    return State() == 1;
}
int IsInGame(CFActionListEntry*)
{
    return State() == 2;
}
int IsInTransition(CFActionListEntry*)
{
    return State() == 3;
}
int IsOnlineGameQuickMatch(CFActionListEntry*)
{
    return sServices.isOnlineGameQuickMatch && sServices.isOnlineGameQuickMatch();
}
int IsPaused(CFActionListEntry*)
{
    return sServices.isPaused && sServices.isPaused();
}
int IsStateItemSet(CFActionListEntry* e)
{
    CFWorldNode* item = NodeOfType(e, 0, "Framework_MenuItem_StateItem");
    return item && sServices.stateItemIsSet && sServices.stateItemIsSet(item);
}
int CanUserAccessLeaderboards(CFActionListEntry* e)
{
    return sServices.canUserAccessLeaderboards &&
           sServices.canUserAccessLeaderboards(Param<uint8_t>(e, 0) != 0);
}
int IsHandleEnabled(CFActionListEntry* e)
{
    CFWorldNode* handle = NodeOfType(e, 0, "Framework_MenuComponent_Handle");
    return handle && sServices.handleIsEnabled && sServices.handleIsEnabled(handle);
}
int IsTriggerEnabled(CFActionListEntry* e)
{
    CFWorldNode* destination = NodeOfType(e, 1, "Framework_MenuComponent_Handle_TriggerDestination");
    if (!destination)
        return 0;
    CFWorldNode* handle = NodeOfType(e, 0, "Framework_MenuComponent_TriggerHandle");
    if (!handle)
        handle = NodeOfType(e, 0, "Framework_MenuComponent_FreeFormHandle");
    return handle && sServices.triggerIsEnabled && sServices.triggerIsEnabled(handle, destination);
}

constexpr ActionHandlerFn kHandlers[] = {
    Empty,
    False,
    True,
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
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == size_t(FrameworkHandler::Count), "one per handler");

} // namespace

void SetFrameworkConditionServices(const FrameworkConditionServices* services)
{
    sServices = services ? *services : FrameworkConditionServices{};
}

const FrameworkConditionServices& GetFrameworkConditionServices()
{
    return sServices;
}

ActionHandlerFn FrameworkHandlerFunction(FrameworkHandler handler)
{
    const auto i = size_t(handler);
    return i < size_t(FrameworkHandler::Count) ? kHandlers[i] : Empty;
}
