// The pad-loss watcher.
#include "framework/user/PadLossWatcher.h"

#include <cstdio>

#include "framework/controller/CController.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkNameHash.h"

namespace
{
// The listener is added to, and later removed from, whichever of these channels exist at that
// moment.
EventChannel** const kWatcherChannels[] = {&UserChannel, &DialogChannel};

// A user's pad is the pad of its controller A. Remote users and users without controller A give
// -1, which every caller treats as no pad.
int32_t lwPadOf(const CUser* user)
{
    const CUserLocal* local = user && !user->isRemote ? static_cast<const CUserLocal*>(user) : nullptr;
    return local && local->controllerA ? local->controllerA->pad : -1;
}

// Either debug flag stops RaiseLoss before it marks anything, so no pause or dialog happens.
bool lwSuppressed()
{
    return IsDebugFlagSet(kDebugDisableControllerDisconnectWarnings) ||
           IsDebugFlagSet(kDebugControlAllUsersFromOnePad);
}

// Lock modes 1 and 2 set modeFlag, which keeps RaiseNext from raising a dialog for a user who is
// active but not joined.
void lwLockChanged(const FrameworkEvent* e, void* owner)
{
    const int32_t mode = static_cast<const UserLockChanged*>(e)->mode;
    static_cast<PadLossWatcher*>(owner)->modeFlag = (mode == 1 || mode == 2) ? 1 : 0;
}

void lwDialogClosed(const FrameworkEvent* e, void* owner)
{
    const DialogClosed* d = static_cast<const DialogClosed*>(e);
    static_cast<PadLossWatcher*>(owner)->OnDialogClosed(d->id, d->user);
}

// This is the creation hook that InstallPadLossWatcher hands to SetPadWatcherCreator.
PadWatcher* lwCreate()
{
    return new PadLossWatcher();
}
} // namespace

// If the listener cannot be made, the watcher neither subscribes nor joins a channel, so lock
// changes and dialog closes never reach it.
PadLossWatcher::PadLossWatcher()
{
    listener = CreateEventListener(kPoolUsers, 5);
    if (!listener)
        return;
    listener->Subscribe<UserLockChanged>(lwLockChanged, this);
    listener->Subscribe<DialogClosed>(lwDialogClosed, this);
    for (EventChannel** c : kWatcherChannels)
        if (*c)
            (*c)->AddListener(listener, 0);
}

PadLossWatcher::~PadLossWatcher()
{
    if (!listener)
        return;
    for (EventChannel** c : kWatcherChannels)
        if (*c)
            (*c)->RemoveListener(listener);
    DestroyEventListener(listener);
}

// Both state arrays are indexed by pad below kPadMonitorPads. A pad that returns loses PAD_GONE. A
// pad that goes sets it and clears PAD_DIALOG_SHOWN, except for the user whose dialog is still
// pending, so that user's pad can be raised again later.
void PadLossWatcher::Update(const int32_t* oldStates, const int32_t* newStates, uint32_t)
{
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    if (!local)
        return;
    for (CUserLocal* u : *local)
    {
        const int32_t pad = lwPadOf(u);
        if (pad < 0 || pad >= kPadMonitorPads || oldStates[pad] == newStates[pad])
            continue;
        if (newStates[pad] != 0)
            padFlags[pad] &= uint8_t(~PAD_GONE);
        else
        {
            padFlags[pad] |= PAD_GONE;
            if (!(pending && user == u))
                padFlags[pad] &= uint8_t(~PAD_DIALOG_SHOWN);
        }
    }
    RaiseNext();
}

// Only one dialog at a time: nothing happens while one is pending. The first matching user in
// local-list order is shown; any other gone pad waits until OnDialogClosed calls this again.
void PadLossWatcher::RaiseNext()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    if (pending || !local)
        return;
    for (CUserLocal* u : *local)
    {
        const int32_t pad = lwPadOf(u);
        if (pad < 0 || pad >= kPadMonitorPads || (padFlags[pad] & PAD_DIALOG_SHOWN) ||
            !(padFlags[pad] & PAD_GONE))
            continue;
        // A user whose slot is missing or unavailable is passed over.
        if (!u->slot || !u->slot->IsAvailable())
            continue;
        if ((u->IsActive() && !modeFlag) || u->IsJoined())
        {
            RaiseLoss(u);
            return;
        }
    }
}

// The pause menu is requested only for a local user without a profile. The controller dialog is
// posted for every raised loss, with the user as the context for GetControllerDialogText.
void PadLossWatcher::RaiseLoss(CUser* lost)
{
    if (lwSuppressed())
        return;
    pending = 1;
    user = lost;
    if (lost && !lost->isRemote && !lost->profile)
    {
        PauseMenuRequest pause;
        pause.open = 1;
        pause.user = nullptr;
        pause.pageId = kPausePageId;
        pause.flags = 0;
        PostIfChannel(GameChannel, pause);
    }
    ShowDialog dialog;
    dialog.dialogId = kControllerDialogId;
    dialog.user = lost;
    dialog.textCallback = &GetControllerDialogText;
    PostIfChannel(DialogChannel, dialog);
    const int32_t pad = lwPadOf(lost);
    if (pad >= 0 && pad < kPadMonitorPads)
        padFlags[pad] |= PAD_DIALOG_SHOWN;
}

// Closes of other dialogs, or closes for another user, are ignored. Once the pending state is
// cleared, the next gone pad can be raised at once.
void PadLossWatcher::OnDialogClosed(int32_t id, CUser* closedFor)
{
    if (!pending || id != kControllerDialogId || closedFor != user)
        return;
    const int32_t pad = lwPadOf(user);
    pending = 0;
    user = nullptr;
    if (pad >= 0 && pad < kPadMonitorPads)
        padFlags[pad] &= uint8_t(~PAD_DIALOG_SHOWN);
    RaiseNext();
}

// The placeholder hash is computed once. Pads count from one, so pad 0 writes "1". Output is cut
// to capacity - 1 units and terminated: capacity 2 with pad 11 writes "1" and answers 1.
int32_t GetControllerDialogText(uint32_t placeholderHash, const void* user, char16_t* out, uint32_t capacity)
{
    static const uint32_t kPlaceholder = qkNameHash("controllerNumber");
    const int32_t pad = lwPadOf(static_cast<const CUser*>(user));
    if (placeholderHash != kPlaceholder || pad < 0 || !out || capacity == 0)
        return 0;
    char digits[16];
    const int n = snprintf(digits, sizeof(digits), "%d", pad + 1);
    int32_t written = 0;
    for (int i = 0; i < n && uint32_t(written) + 1 < capacity; ++i)
        out[written++] = char16_t(digits[i]);
    out[written] = 0;
    return written;
}

void InstallPadLossWatcher()
{
    SetPadWatcherCreator(lwCreate);
}
