// The framework's request actions: each posts one request event on the channel of the part that answers
// it (dialogs, transitions, the front end and the game, storage, controllers, users, enrolment). A channel
// that does not exist yet, as before Global has started, takes nothing.
#include "framework/actions/FrameworkActionHandlers.h"

#include "framework/controller/CController.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserRecord.h"

namespace
{
constexpr int32_t kPausePage = 19;

// The acting user: the current user record's user when it is local; a remote user counts as none.
CUser* CaActingUser()
{
    return CurrentUser ? AsLocalUser(CurrentUser->actingUser) : nullptr;
}

int CaShowDialog(CFActionListEntry* e)
{
    CUser* user = CaActingUser();
    if (!user)
        return 0;
    ShowDialog show;
    show.user = user;
    show.dialogId = int32_t(FrameworkActionValue<uint32_t>(e, "Dialog", 0));
    PostIfChannel(DialogChannel, show);
    return 0;
}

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

int CaStartTransition(CFActionListEntry* e)
{
    StartTransition start;
    start.transition = int32_t(FrameworkActionValue<uint32_t>(e, "Transition", 0));
    PostIfChannel(TransitionChannel, start);
    return 0;
}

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

int CaExitGame(CFActionListEntry*)
{
    ExitGameRequest request;
    request.value = 1;
    PostIfChannel(GameChannel, request);
    return 0;
}

int CaResumeGame(CFActionListEntry*)
{
    PauseMenuRequest request;
    request.open = 0;
    request.pageId = kPausePage;
    PostIfChannel(GameChannel, request);
    return 0;
}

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
    const int32_t position = FrameworkActionValue<int8_t>(e, "Controller", 0);
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    ControllerSetUpRequest request;
    request.user = local && position >= 0 && uint32_t(position) < local->Count() ? (*local)[uint32_t(position)]
                                                                                   : nullptr;
    request.checkOption = FrameworkActionValue<uint8_t>(e, "CheckOption", 0) ? 1 : 0;
    PostIfChannel(ControllerChannel, request);
    return 0;
}

int CaResetUserLockMonitor(CFActionListEntry*)
{
    PostIfChannel(UserChannel, UserLockReset{});
    return 0;
}

int CaEnrolmentChangeState(CFActionListEntry* e)
{
    EnrolmentStateRequest request;
    request.state = int32_t(FrameworkActionValue<uint32_t>(e, "EnrolmentState", 0));
    request.flag = FrameworkActionValue<uint8_t>(e, "EnrolmentFlag", 0) ? 1 : 0;
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}

int CaEnrolmentRerollPlayer(CFActionListEntry* e)
{
    EnrolmentRerollRequest request;
    request.player = FrameworkActionValue<uint8_t>(e, "Player", 0);
    PostIfChannel(EnrolmentChannel, request);
    return 0;
}
} // namespace

ActionHandlerFn FindCommandActionHandler(const char* name)
{
    struct Named
    {
        const char* name;
        ActionHandlerFn fn;
    };
    // The game starts, loads, auto-save, volume, screen-message, online and enrolment-page actions keep
    // the shared empty handler until the parts that answer them are built.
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
    };
    for (const Named& n : kHandlers)
        if (std::strcmp(n.name, name) == 0)
            return n.fn;
    return nullptr;
}
