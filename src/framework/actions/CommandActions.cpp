// The framework's request actions: each posts one request event on the channel of the part that answers
// it (dialogs, transitions, the front end and the game, storage, controllers, users, enrolment). A channel
// that does not exist yet, as before Global has started, takes nothing.
#include "framework/actions/FrameworkActionHandlers.h"

#include "behaviours/ActionList.h"
#include "registry/CFActionListEntry.h"
#include "behaviours/ConditionExpression.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/controller/CController.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserRecord.h"
#include "framework/utils/FrameworkSettings.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuItem_StateItem;
using tarsktech::framework::menu::MenuItem_ValueItem;

namespace
{
// The page id CaResumeGame sends alongside open = 0 in its PauseMenuRequest.
constexpr int32_t kPausePage = 19;
constexpr uint16_t kGameStartsAllowed = 0x80; // the project settings' fourth flag

// Both game-start actions test this before anything else; with the flag clear they post nothing
// and return 0.
bool CaGameStartsAllowed()
{
    return (GetProjectFlags() & kGameStartsAllowed) != 0;
}

// The item of a node of the data type (or one derived from it), else null.
MenuItem* CaItem(CFActionListEntry* e, const char* param, const char* typeName)
{
    // Null for a missing or invalid node or one whose entity class is not typeName or derived from
    // it; callers still test the returned item's own class with IsA before casting, since this
    // check is on the node's data type, not on the item.
    CFWorldNode* node = FrameworkActionNode(e, param);
    if (!node || !node->IsValid() || !IsOfDataType(node->EntityClass(), typeName))
        return nullptr;
    return tarsktech::framework::menu::ItemOfNode(node);
}

// The acting user: the current user record's user when it is local; a remote user counts as none.
CUser* CaActingUser()
{
    // Every action below that fills in a user returns 0 without posting when this gives null.
    return CurrentUser ? AsLocalUser(CurrentUser->actingUser) : nullptr;
}

int CaShowDialog(CFActionListEntry* e)
{
    // Dialog is read as an unsigned parameter and reinterpreted as int32; a missing parameter
    // gives dialog 0.
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    ShowDialog show;
    show.user = user;
    show.dialogId = int32_t(FrameworkActionValue<uint32_t>(e, "Dialog", 0));
    PostIfChannel(DialogChannel, show);
    return 0;
}

// The event's button number is zero-based: the Button1 handler sends 0 and Button4 sends 3. No
// user is attached to it.
int CaDialogButton(int32_t button)
{
    DialogButtonSelected selected;
    selected.button = button;
    PostIfChannel(DialogChannel, selected);
    return 0;
}
int CaDialogButton1(CFActionListEntry*)
{
    return CaDialogButton(0);
}
int CaDialogButton2(CFActionListEntry*)
{
    return CaDialogButton(1);
}
int CaDialogButton3(CFActionListEntry*)
{
    return CaDialogButton(2);
}
int CaDialogButton4(CFActionListEntry*)
{
    return CaDialogButton(3);
}

// No user check: a transition request is posted whether or not anyone is acting, and a missing
// Transition gives 0.
int CaStartTransition(CFActionListEntry* e)
{
    StartTransition start;
    start.transition = int32_t(FrameworkActionValue<uint32_t>(e, "Transition", 0));
    PostIfChannel(TransitionChannel, start);
    return 0;
}

// Stop and exit carry no data; they differ only in the event type posted on the transition
// channel.
int CaStopTransition(CFActionListEntry*)
{
    PostIfChannel(TransitionChannel, StopTransition{});
    return 0;
}

int CaExitTransition(CFActionListEntry*)
{
    PostIfChannel(TransitionChannel, ExitTransition{});
    return 0;
}

// The overlay is the message node's own, else its overlay set's root; with no node or neither
// overlay nothing is posted. The reset goes on the dialog channel.
int CaResetScreenMessage(CFActionListEntry* e)
{
    CFWorldNode* node = FrameworkActionNode(e, "MessageNode");
    tarsktech::overlay::BehaviourOverlay* overlay = node ? FrameworkNodeOverlay(node) : nullptr;
    if (!overlay)
        return 0;
    ResetScreenMessage reset;
    reset.overlay = overlay;
    PostIfChannel(DialogChannel, reset);
    return 0;
}

// Needs both the project flag and a local acting user; GameType defaults to 0.
int CaStartLocalGame(CFActionListEntry* e)
{
    CUser* user = CaActingUser();
    if (!CaGameStartsAllowed() || !user)
        return 0;
    StartGameRequest request;
    request.user = user;
    request.gameType = int32_t(FrameworkActionValue<uint32_t>(e, "GameType", 0));
    PostIfChannel(FrontEndChannel, request);
    return 0;
}

// Unlike the local start, only the project flag gates this and the request is value-initialised:
// no user and no game type are filled in.
int CaStartOnlineGame(CFActionListEntry*)
{
    if (!CaGameStartsAllowed())
        return 0;
    PostIfChannel(FrontEndChannel, StartGameRequest{});
    return 0;
}

// Posts a storage request carrying just the acting user.
int CaLoadGameData(CFActionListEntry*)
{
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    MenuStorageRequestEvent request;
    request.user = user;
    PostIfChannel(StorageChannel, request);
    return 0;
}

// The request's on value is the state item's state at the moment the action runs; both the node's
// data type and the item's runtime class must match before the static_cast.
int CaToggleAutoSave(CFActionListEntry* e)
{
    CUser* user = CaActingUser();
    MenuItem* item = CaItem(e, "Toggle", "Framework_MenuItem_StateItem");
    if (!user || !item || !item->IsA(MenuItem_StateItem::ClassNameHash()))
        return 0;
    AutoSaveRequest request;
    request.user = user;
    request.on = static_cast<MenuItem_StateItem*>(item)->GetState();
    PostIfChannel(StorageChannel, request);
    return 0;
}

// VolumeChannel selects which option index receives the slider's current value; the request goes
// on the core channel with no user.
int CaAlterVolume(CFActionListEntry* e)
{
    MenuItem* item = CaItem(e, "Slider", "Framework_MenuItem_ValueItem");
    if (!item || !item->IsA(MenuItem_ValueItem::ClassNameHash()))
        return 0;
    OptionValueRequest request;
    request.index = int32_t(FrameworkActionValue<uint32_t>(e, "VolumeChannel", 0));
    request.value = static_cast<MenuItem_ValueItem*>(item)->GetValue();
    PostIfChannel(CoreChannel, request);
    return 0;
}

// ExitReason falls back to 1, not 0, when the parameter is missing; ExitFlag is collapsed to 0 or
// 1.
int CaExitToSystem(CFActionListEntry* e)
{
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    ExitToSystemRequest request;
    request.reason = int32_t(FrameworkActionValue<uint32_t>(e, "ExitReason", 1));
    request.user = user;
    request.flag = FrameworkActionValue<uint8_t>(e, "ExitFlag", 0) ? 1 : 0;
    PostIfChannel(FrontEndChannel, request);
    return 0;
}

// Reads no parameters and always sends value 1.
int CaExitGame(CFActionListEntry*)
{
    ExitGameRequest request;
    request.value = 1;
    PostIfChannel(GameChannel, request);
    return 0;
}

// Resume is a pause-menu request with open = 0 for kPausePage, posted on the game channel.
int CaResumeGame(CFActionListEntry*)
{
    PauseMenuRequest request;
    request.open = 0;
    request.pageId = kPausePage;
    PostIfChannel(GameChannel, request);
    return 0;
}

// Only the acting user is sent; nothing is posted without one.
int CaSaveGameData(CFActionListEntry*)
{
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    SaveGameDataRequest request;
    request.user = user;
    PostIfChannel(StorageChannel, request);
    return 0;
}

// Same shape as the save request: the local acting user only.
int CaChangeStorageDevice(CFActionListEntry*)
{
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    ChangeStorageDeviceRequest request;
    request.user = user;
    PostIfChannel(StorageChannel, request);
    return 0;
}

// The map index is checked by the controller set, which knows how many maps it holds.
int CaSetControllerMap(CFActionListEntry* e)
{
    // Needs a local user with a controllerB; the event names that controller's pad, and MapIndex
    // (default 0) is sent as read.
    CUserLocal* user = AsLocalUser(CaActingUser());
    if (!user || !user->controllerB)
        return 0;
    ControllerMapChanged changed;
    changed.pad = user->controllerB->pad;
    changed.mapIndex = FrameworkActionValue<uint8_t>(e, "MapIndex", 0);
    PostIfChannel(ControllerChannel, changed);
    return 0;
}

int CaValidateControllerSetUp(CFActionListEntry* e)
{
    // Controller is a signed 8-bit position into the manager's first list of local users. A
    // negative or out-of-range position, or no manager, still posts the request but with a null
    // user: with two users, Controller = -1 or 4 both give user null.
    const int32_t position = FrameworkActionValue<int8_t>(e, "Controller", 0);
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    ControllerSetUpRequest request;
    request.user = local && position >= 0 && uint32_t(position) < local->Count()
                       ? (*local)[uint32_t(position)]
                       : nullptr;
    request.checkOption = FrameworkActionValue<uint8_t>(e, "CheckOption", 0) ? 1 : 0;
    PostIfChannel(ControllerChannel, request);
    return 0;
}

// Carries no data and needs no user.
int CaResetUserLockMonitor(CFActionListEntry*)
{
    PostIfChannel(UserChannel, UserLockReset{});
    return 0;
}

// The state is read unsigned and cast to int32; the flag is normalised to 0 or 1.
int CaEnrolmentChangeState(CFActionListEntry* e)
{
    EnrolmentStateRequest request;
    request.state = int32_t(FrameworkActionValue<uint32_t>(e, "EnrolmentState", 0));
    request.flag = FrameworkActionValue<uint8_t>(e, "EnrolmentFlag", 0) ? 1 : 0;
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}

// Player is read as 8 bits with default 0; CaEnrolmentRerollNewPlayer below sends -1 in the same
// field.
int CaEnrolmentRerollPlayer(CFActionListEntry* e)
{
    EnrolmentRerollRequest request;
    request.player = FrameworkActionValue<uint8_t>(e, "Player", 0);
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}

int CaEnrolmentRerollNewPlayer(CFActionListEntry*)
{
    EnrolmentRerollRequest request;
    request.player = -1;
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}

int CaEnrolmentRerollCancel(CFActionListEntry*)
{
    PostIfChannel(EnrolmentChannel, EnrolmentRerollCancel{});
    return 0;
}

// Unlike the other user actions this does not pass the acting user through AsLocalUser, so any
// acting user is sent; value is fixed at -1 and the request goes on the enrolment channel.
int CaRequestGuide(CFActionListEntry*)
{
    if (!CurrentUser || !CurrentUser->actingUser)
        return 0;
    SystemGuideRequest request;
    request.user = CurrentUser->actingUser;
    request.value = -1;
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}

int CaRefreshMatchList(CFActionListEntry*)
{
    PostIfChannel(OnlineChannel, MatchListRefreshRequest{});
    return 0;
}

// PlayerIndex is read as 8 bits, default 0, and sent without a range check here.
int CaKickUserFromLobby(CFActionListEntry* e)
{
    LobbyKickRequest request;
    request.playerIndex = FrameworkActionValue<uint8_t>(e, "PlayerIndex", 0);
    PostIfChannel(OnlineChannel, request);
    return 0;
}

// Runs Then when the condition holds, else Else: at once to completion when RunNow is set or no record is
// current, otherwise as the current record's running list, which steps it every frame until it is done.
int CaEvaluateExpression(CFActionListEntry* e)
{
    // A missing Condition parameter or a null expression counts as false, so Else is chosen; the
    // chosen slot is null when the parameter is absent and holds null when no list is set, and
    // either way nothing runs.
    auto* condition = static_cast<ConditionExpression*>(FrameworkActionParam(e, "Condition"));
    const bool pass = condition && TestConditionExpression(condition, e->m_context);
    auto* slot = static_cast<CFAction**>(FrameworkActionParam(e, pass ? "Then" : "Else"));
    CFAction* list = slot ? *slot : nullptr;
    if (!list)
        return 0;
    // RunNow defaults to 1 when the parameter is missing, so an action without it runs its branch
    // immediately.
    if (FrameworkActionValue<uint8_t>(e, "RunNow", 1) || !CurrentUser)
    {
        RunActionListNow(list, e->m_context, 0);
        return 0;
    }
    // This returns right after handing the list over, so the action finishes before the branch
    // does.
    CurrentUser->RunActionListOnNode(list, FrameworkActionContextNode(e), 0, false);
    return 0;
}

// On the page at MapItem, the item at the position of the user's current controller map is highlighted.
int CaSetControllerMapItem(CFActionListEntry* e)
{
    // The controller map index picks the page's item by position: map 2 highlights the third item,
    // and a map index at or past the item count does nothing.
    CUserLocal* user = AsLocalUser(CaActingUser());
    if (!user || !user->controllerB)
        return 0;
    tarsktech::framework::menu::MenuPage* page = FindMenuPageOfNode(FrameworkActionNode(e, "MapItem"));
    if (!page || !page->items)
        return 0;
    const uint32_t map = user->controllerB->mapIndex;
    if (map >= page->items->Count())
        return 0;
    constexpr int32_t kHighlightNone = 4;
    page->items->SetHighlighted(page->items->At(map), user, kHighlightNone);
    return 0;
}
} // namespace

// A linear strcmp search for an exact, case-sensitive name; a name missing here falls through to
// the online handlers, so an entry here wins over the same name there.
ActionHandlerFn FindCommandActionHandler(const char* name)
{
    struct Named
    {
        const char* name;
        ActionHandlerFn fn;
    };
    // Every request tests its channel: data run before the Global channels exist posts nothing.
    static const Named kHandlers[] = {
        {"faFramework_ShowDialog", CaShowDialog},
        {"faFramework_Dialog_Button1_Selected", CaDialogButton1},
        {"faFramework_Dialog_Button2_Selected", CaDialogButton2},
        {"faFramework_Dialog_Button3_Selected", CaDialogButton3},
        {"faFramework_Dialog_Button4_Selected", CaDialogButton4},
        {"faFramework_StartTransition", CaStartTransition},
        {"faFramework_StopTransition", CaStopTransition},
        {"faFramework_ExitTransition", CaExitTransition},
        {"faFramework_Menu_ExitToSystem", CaExitToSystem},
        {"faFramework_Menu_ExitGame", CaExitGame},
        {"faFramework_Menu_ResumeGame", CaResumeGame},
        {"faFramework_SaveGameData", CaSaveGameData},
        {"faFramework_ChangeStorageDevice", CaChangeStorageDevice},
        {"faFramework_SetControllerMap", CaSetControllerMap},
        {"faFramework_ValidateControllerSetUp", CaValidateControllerSetUp},
        {"faFramework_ResetUserLockMonitor", CaResetUserLockMonitor},
        {"faFramework_Enrolment_ChangeState", CaEnrolmentChangeState},
        {"faFramework_Enrolment_RerollPlayer", CaEnrolmentRerollPlayer},
        {"faFramework_Enrolment_RerollNewPlayer", CaEnrolmentRerollNewPlayer},
        {"faFramework_Enrolment_RerollCancel", CaEnrolmentRerollCancel},
        {"faFramework_RequestGuide", CaRequestGuide},
        {"faFramework_ResetScreenMessage", CaResetScreenMessage},
        {"faFramework_Menu_StartLocalGame", CaStartLocalGame},
        {"faFramework_Menu_StartOnlineGame", CaStartOnlineGame},
        {"faFramework_LoadGameData", CaLoadGameData},
        {"faFramework_ToggleAutoSave", CaToggleAutoSave},
        {"faFramework_Audio_AlterVolume", CaAlterVolume},
        {"faFramework_Online_RefreshMatchList", CaRefreshMatchList},
        {"faFramework_Online_KickUserFromLobby", CaKickUserFromLobby},
        {"faFramework_EvaluateExpression", CaEvaluateExpression},
        {"faFramework_SetControllerMapItem", CaSetControllerMapItem},
    };
    for (const Named& n : kHandlers)
        if (std::strcmp(n.name, name) == 0)
            return n.fn;
    // Whatever the online lookup returns, null included, is the result.
    return FindOnlineActionHandler(name);
}
