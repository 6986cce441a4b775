// The registration of the menu components beyond the base: the handle kinds, the camera state, the
// achievement panels and the scrolling credits; and the handle answers of the framework's conditions.
#include "framework/actions/FrameworkConditions.h"
#include "framework/menu/MenuComponent_AchievementDisplay_Panel.h"
#include "framework/menu/MenuComponent_CameraState.h"
#include "framework/menu/MenuComponent_LatencyDisplay.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/menu/MenuComponent_PartyMenuMonitor.h"
#include "framework/menu/MenuComponent_ScrollingCredits.h"
#include "framework/menu/MenuHandleKinds.h"
#include "world/CFBehaviour.h"

namespace tarsktech::framework::menu
{

namespace
{
bool HandleIsEnabled(CFWorldNode* node)
{
    // A node without a handle answers false, and so does an inactive handle.
    MenuComponent_Handle* handle = HandleOfNode(node);
    return handle && handle->IsActive();
}

bool TriggerIsEnabled(CFWorldNode* node, CFWorldNode* destination)
{
    MenuComponent_Handle* handle = HandleOfNode(node);
    // Asks the handle whether this destination is enabled; a node with no handle answers false.
    return handle && handle->IsDestinationEnabled(destination);
}
} // namespace

void RegisterMenuComponentClasses()
{
// Each registration passes the qualified class name, the size and alignment of the class, and a
// factory that builds it. The macro is undefined straight after the list.
#define REGISTER_COMPONENT(Kind)                                                                             \
    RegisterBehaviourClass("tarsktech::framework::menu::" #Kind, uint32_t(sizeof(Kind)),                     \
                           uint32_t(alignof(Kind)), 1, CreateBehaviourOf<Kind>)
    REGISTER_COMPONENT(MenuComponent_SwitchHandle);
    REGISTER_COMPONENT(MenuComponent_FixedGripHandle);
    REGISTER_COMPONENT(MenuComponent_FreeFormHandle);
    REGISTER_COMPONENT(MenuComponent_SlotListHandle);
    REGISTER_COMPONENT(MenuComponent_TriggerHandle);
    REGISTER_COMPONENT(MenuComponent_AnalogueHandle);
    REGISTER_COMPONENT(MenuComponent_CameraState);
    REGISTER_COMPONENT(MenuComponent_AchievementDisplay_Panel);
    REGISTER_COMPONENT(MenuComponent_ScrollingCredits);
    REGISTER_COMPONENT(MenuComponent_LatencyDisplay);
    REGISTER_COMPONENT(MenuComponent_PartyMenuMonitor);
    REGISTER_COMPONENT(MenuComponent_LeaderboardDisplay_FadeDisplay);
#undef REGISTER_COMPONENT
    // Read, change and write back, so the services set elsewhere are kept and only the two handle
    // answers are replaced.
    FrameworkConditionServices services = GetFrameworkConditionServices();
    services.handleIsEnabled = HandleIsEnabled;
    services.triggerIsEnabled = TriggerIsEnabled;
    SetFrameworkConditionServices(&services);
}

} // namespace tarsktech::framework::menu
