// The framework's online state node.
#include "framework/online/FrameworkOnlineMenuNode.h"

#include "framework/controller/CController.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/online/OnlineQueries.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/user/CUser.h"
#include "online/qOnlineSession.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::online
{
namespace
{
bool FonPageOnTop(int32_t pageId)
{
    // False when there are no main menus, no menu system, no input controller or the controller is
    // not yet ready, so a page that is on top but not taking input does not count as on top.
    const MainMenuModule* menus = GetMainMenuModule();
    if (!menus || !menus->menuSystem)
        return false;
    const auto* input = menus->menuSystem->inputController;
    if (!input || !input->IsInputReady())
        return false;
    const auto* top = menus->menuSystem->GetTopPage();
    return top && top->pageId == pageId;
}

// The pad of the online user's first controller, or -1.
int32_t FonOnlineUserPad()
{
    // Only a local online user is considered; a remote or missing user, or one without a first
    // controller, gives -1, which HandleInput then leaves out of the mask.
    const CUserLocal* user = AsLocalUser(GetOnlineUser());
    return user && user->controllerA ? user->controllerA->pad : -1;
}
} // namespace

// Starts as the real main-menu test; tests may replace the pointer, and HandleInput treats a null
// pointer as "not on top".
bool (*COnlineMenuNode::pageOnTop)(int32_t pageId) = FonPageOnTop;

void COnlineMenuNode::Show()
{
    CFWorldNodeOnlineMenu::Show();
    // The base Show runs first, then the state is announced; for example display slot 4 gives
    // state 3, which also re-enables input.
    StateEntered(StateIndex());
}

void COnlineMenuNode::Hide()
{
    // Read before the base Hide runs, so leaving is announced only when the node was shown before
    // this call.
    const bool wasShown = shown;
    CFWorldNodeOnlineMenu::Hide();
    if (wasShown)
        StateLeft(StateIndex());
}

void COnlineMenuNode::StateEntered(int32_t state)
{
    // The page is remembered for HandleInput's on-top test.
    pageId = uint32_t(OnlinePageOfState(state));
    // Only state 3 writes 1 into the data's input-enabled parameter, and only when the data has
    // that parameter.
    if (state == 3)
        if (void* enabled = FrameworkDataParam(data, kOnlineNodeInputEnabledParam))
            *static_cast<uint8_t*>(enabled) = 1;
    OnlineStateEntered entered;
    entered.state = state;
    PostIfChannel(OnlineChannel, entered);
}

void COnlineMenuNode::StateLeft(int32_t state)
{
    // Clearing the base's pressed id and direction keeps a press or move recorded in this state
    // from remaining when a state is next entered.
    pressedId = 0;
    direction = 0;
    OnlineStateLeft left;
    left.state = state;
    PostIfChannel(OnlineChannel, left);
}

void COnlineMenuNode::HandleInput()
{
    // The input-enabled parameter counts as true when the data does not set it.
    if (!FrameworkDataValue<bool>(data, kOnlineNodeInputEnabledParam, true))
        return;
    if (!pageOnTop || !pageOnTop(int32_t(pageId)))
        return;
    const int32_t pad = FonOnlineUserPad();
    OnlineState* st = qOnlineGetOnlineState();
    // The range check keeps the shift below 32; pad 2, for example, gives mask 0x4, so only that
    // controller's presses count.
    if (st && pad >= 0 && pad < 32)
        st->allowedControllerMask = 1u << pad;
    CFWorldNodeOnlineMenu::HandleInput();
}

void COnlineMenuNode::Update()
{
    // Refreshed before the base update each frame so StateEntered and HandleInput use the node's
    // current entity class; without a node the data becomes null.
    data = node ? node->EntityClass() : nullptr;
    CFWorldNodeOnlineMenu::Update();
}

} // namespace tarsktech::framework::online

void RegisterFrameworkOnlineMenuNode()
{
    using tarsktech::framework::online::COnlineMenuNode;
    // Registered under its fully qualified name with the node's size and a creator for the type.
    RegisterBehaviourClass("tarsktech::framework::online::COnlineMenuNode", uint32_t(sizeof(COnlineMenuNode)),
                           4, 1, CreateBehaviourOf<COnlineMenuNode>, true);
}
