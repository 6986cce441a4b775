// The pause menu controller: when the pause page may change, and the requests that change it.
#include "framework/mode/PauseMenuController.h"

#include <initializer_list>

#include "framework/actions/FrameworkPools.h"
#include "framework/controller/CController.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"

namespace
{
// All hooks are null until SetPauseMenuHooks copies a set in.
PauseMenuHooks g_pmHooks = {};

bool PmMenusActive()
{
    // With no hook, the menus count as idle.
    return g_pmHooks.menusActive && g_pmHooks.menusActive();
}
bool PmMenusPageReady()
{
    // With no hook, the page counts as ready, so PAUSE_BUSY clears on the next update.
    return !g_pmHooks.menusPageReady || g_pmHooks.menusPageReady();
}
bool PmInterrupted()
{
    return IsSystemOverlayActive() || (g_pmHooks.dialogShowing && g_pmHooks.dialogShowing());
}
bool PmPressed(CUserLocal* user)
{
    if (g_pmHooks.userPressed)
        return g_pmHooks.userPressed(user);
    // This fallback reads the edge on input channel 0 of the user's first controller.
    return user->controllerA && user->controllerA->GetEdge(0, 0) != 0;
}

void PmBlocked(const FrameworkEvent* e, void* owner)
{
    auto* self = static_cast<PauseMenuController*>(owner);
    // Only a value of 1 sets PAUSE_BLOCKED; any other value clears it.
    const bool blocked = static_cast<const PauseMenuBlocked*>(e)->blocked == 1;
    self->flags = uint8_t(blocked ? (self->flags | PAUSE_BLOCKED) : (self->flags & ~PAUSE_BLOCKED));
}
void PmActive(const FrameworkEvent* e, void* owner)
{
    auto* self = static_cast<PauseMenuController*>(owner);
    // A value of 1 sets PAUSE_NO_JOINED_USERS, which stops every open and close until a later
    // event clears it.
    const bool alone = static_cast<const GameActiveChanged*>(e)->active == 1;
    self->flags = uint8_t(alone ? (self->flags | PAUSE_NO_JOINED_USERS) : (self->flags & ~PAUSE_NO_JOINED_USERS));
}
void PmRequest(const FrameworkEvent* e, void* owner)
{
    const auto* r = static_cast<const PauseMenuRequest*>(e);
    static_cast<PauseMenuController*>(owner)->Request(r->open, r->pageId, AsLocalUser(r->user), r->flags);
}
} // namespace

void SetPauseMenuHooks(const PauseMenuHooks* hooks)
{
    g_pmHooks = hooks ? *hooks : PauseMenuHooks{};
}

PauseMenuController::PauseMenuController(const int32_t* gameStateIn) : gameState(gameStateIn)
{
    // If the listener cannot be made, the controller never receives blocked, request or
    // game-active events. Its Update still polls.
    listener = CreateEventListener(kPoolGame, 5);
    if (!listener)
        return;
    for (EventChannel* channel : {UserChannel, GameChannel, EnrolmentChannel})
        if (channel)
            channel->AddListener(listener, 0);
    listener->Subscribe<PauseMenuBlocked>(PmBlocked, this);
    listener->Subscribe<PauseMenuRequest>(PmRequest, this);
    listener->Subscribe<GameActiveChanged>(PmActive, this);
}

PauseMenuController::~PauseMenuController()
{
    if (listener)
    {
        for (EventChannel* channel : {UserChannel, GameChannel, EnrolmentChannel})
            if (channel)
                channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    flags = 0;
}

bool PauseMenuController::PlayRuns(bool evenBlocked) const
{
    // A null gameState reads as 0 (covered), so play never counts as running.
    const int32_t state = gameState ? *gameState : 0;
    return GetFrameworkState() == 2 && (state == 1 || state == 2) && (evenBlocked || !(flags & PAUSE_BLOCKED));
}

bool PauseMenuController::CanToggle(int32_t open, bool force) const
{
    if (flags & (PAUSE_BUSY | PAUSE_NO_JOINED_USERS))
        return false;
    if (open == 1)
        return !PmMenusActive() && PlayRuns();
    // A close is refused while the platform overlay or a dialog shows, unless force is set.
    return force || !PmInterrupted();
}

void PauseMenuController::Request(int32_t open, int32_t pageId, CUser* user, uint32_t requestFlags)
{
    // With bit 2 set, an open checks PlayRuns(true), so PAUSE_BLOCKED does not stop it. Busy, no
    // joined users and active menus still do.
    if (open == 1 && (requestFlags & 0x4))
    {
        if ((flags & (PAUSE_BUSY | PAUSE_NO_JOINED_USERS)) || PmMenusActive() || !PlayRuns(true))
            return;
    }
    else if (!CanToggle(open, (requestFlags & 0x2) != 0))
        return;
    if (open == 1)
    {
        if (flags & PAUSE_OPEN)
            return;
        // Mode 5 is asked for when a user made the request, and 7 when none did. If there is no
        // hook, or it finds no page, the move is posted without a user.
        const int32_t mode = user ? 5 : 7;
        if (!g_pmHooks.setPageAnnounce || !g_pmHooks.setPageAnnounce(pageId, mode))
            user = nullptr;
        MoveToPage move;
        move.pageId = pageId;
        move.user = user;
        PostIfChannel(MenuChannel, move);
        // PAUSE_BUSY refuses every further toggle until Update sees the menus' page ready.
        flags |= PAUSE_BUSY | PAUSE_OPEN;
        MenuInputChannelMask mask;
        mask.channel = 0;
        mask.mask = 1;
        PostIfChannel(MenuChannel, mask);
        // Bit 0 clears PAUSE_PRESS_CLOSES, so PollButtons swallows pause presses while the page is
        // open.
        flags = uint8_t((requestFlags & 0x1) ? (flags & ~PAUSE_PRESS_CLOSES) : (flags | PAUSE_PRESS_CLOSES));
    }
    else
    {
        if (!(flags & PAUSE_OPEN))
            return;
        CloseMenus close;
        close.value = 1;
        PostIfChannel(MenuChannel, close);
        // A close also sets PAUSE_BUSY, so the page cannot reopen until the menus report their
        // page ready.
        flags = uint8_t((flags & ~PAUSE_OPEN) | PAUSE_BUSY);
        MenuInputChannelMask mask;
        mask.channel = 0;
        mask.mask = 0;
        PostIfChannel(MenuChannel, mask);
    }
    // This is posted after both an open and a close, and carries the resulting state.
    PauseMenuShown shown;
    shown.shown = (flags & PAUSE_OPEN) ? 1 : 0;
    PostIfChannel(GameChannel, shown);
}

void PauseMenuController::AutoOpen()
{
    if ((flags & (PAUSE_BUSY | PAUSE_OPEN | PAUSE_NO_JOINED_USERS)) || PmMenusActive() || !PlayRuns())
        return;
    // This opens with no user. For example, the platform overlay appearing while game state is 2
    // opens page kPausePageId.
    if (PmInterrupted())
        Request(1, kPausePageId, nullptr, 0);
}

void PauseMenuController::PollButtons()
{
    const bool open = (flags & PAUSE_OPEN) != 0;
    // While open, presses are ignored when busy or interrupted. While closed, they are also
    // ignored when blocked, when the menus are active, or when play is not running.
    if (open ? ((flags & (PAUSE_BUSY | PAUSE_NO_JOINED_USERS)) || PmInterrupted())
             : ((flags & (PAUSE_BUSY | PAUSE_BLOCKED | PAUSE_NO_JOINED_USERS)) || PmMenusActive() || !PlayRuns()))
        return;
    // The system pause input can only open the page, never close it.
    if (!open && g_pmHooks.pauseCodeDown && g_pmHooks.pauseCodeDown())
    {
        Request(1, kPausePageId, nullptr, 0);
        return;
    }
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* locals = manager ? manager->GetFirstUser() : nullptr;
    if (!locals)
        return;
    // Users are checked in list order. The first joined user who pressed decides, and at most one
    // request is made per update.
    for (CUserLocal* user : *locals)
    {
        if (!user || !user->IsJoined() || !PmPressed(user))
            continue;
        if (open && !(flags & PAUSE_PRESS_CLOSES))
            return;
        Request(open ? 0 : 1, kPausePageId, user, 0);
        return;
    }
}

void PauseMenuController::Update()
{
    AutoOpen();
    // Clearing busy before PollButtons lets a press in this same frame act on the page that has
    // just settled.
    if ((flags & PAUSE_BUSY) && PmMenusPageReady())
        flags &= uint8_t(~PAUSE_BUSY);
    PollButtons();
}

PauseMenuController* CreatePauseMenuController(const int32_t* gameState)
{
    return NewFrameworkObject<PauseMenuController>(kPoolGame, gameState);
}

void DestroyPauseMenuController(PauseMenuController* controller)
{
    DeleteFrameworkObject(controller);
}
