// The title page's sign-in cycle and the transition page's lists.
#include "framework/menu/MenuPageKinds.h"

#include <initializer_list>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/DebugSettings.h"
#include "framework/user/CUser.h"
#include "framework/utils/FrameworkSettings.h"

namespace tarsktech::framework::menu
{
namespace
{
// Installed through SetTransitionIdQuery; while it is null, OnTransition drops every transition
// event, so no transition list ever runs.
int32_t (*g_transitionId)(void* transition) = nullptr;
constexpr uint16_t kProjectSignInDialog = 0x8;
} // namespace

void SetTransitionIdQuery(int32_t (*query)(void* transition))
{
    g_transitionId = query;
}

// ---- title page ----

MenuPage_TitlePage::MenuPage_TitlePage(CFWorldNode* nodeIn) : MenuPage(nodeIn) {}

// Removes the listener from both extra channels, skipping any that are null; Release does the
// same, so either path leaves the channels without this page's listener.
MenuPage_TitlePage::~MenuPage_TitlePage()
{
    if (listener)
        for (EventChannel* c : {DialogChannel, EnrolmentChannel})
            if (c)
                c->RemoveListener(listener);
}

// fresh is read before the base call because the base may create the listener; only a listener
// created by this call joins the extra channels and gets the two dialog handlers, so a repeated
// Subscribe adds nothing twice.
void MenuPage_TitlePage::Subscribe()
{
    const bool fresh = listener == nullptr;
    MenuPage::Subscribe();
    if (!fresh || !listener)
        return;
    for (EventChannel* c : {DialogChannel, EnrolmentChannel})
        if (c)
            c->AddListener(listener, 0);
    listener->Subscribe<SystemMessageAnswered>(OnDialogEvent, this);
    listener->Subscribe<DialogClosed>(OnDialogEvent, this);
}

void MenuPage_TitlePage::Release()
{
    MenuPage::Release();
    if (listener)
        for (EventChannel* c : {DialogChannel, EnrolmentChannel})
            if (c)
                c->RemoveListener(listener);
}

// Clearing TITLE_PROCEED_SIGNED_OUT means every visit to the page asks for sign-in again, even if
// the player chose to go on signed out last time.
void MenuPage_TitlePage::Enter(int32_t flags)
{
    MenuPage::Enter(flags);
    UserLockReset reset;
    PostIfChannel(UserChannel, reset);
    titleFlags &= uint8_t(~TITLE_PROCEED_SIGNED_OUT);
    InputNoticeEvent notice;
    notice.value = 0;
    PostIfChannel(EnrolmentChannel, notice);
}

// True when sign-in requests are disabled by debug flag, the user's sign-in state is nonzero, or
// the player already accepted going on signed out; a null user with neither flag gives false.
bool MenuPage_TitlePage::MayProceed(CUser* user) const
{
    return IsDebugFlagSet(kDebugDisableSignInRequests) || (user && user->SignInState() != 0) ||
           (titleFlags & TITLE_PROCEED_SIGNED_OUT);
}

// While a sign-in or its dialog is pending, every input is kept here. Buttons 0 and 4 either pass
// through (0) when MayProceed holds, or start a sign-in and are kept.
int32_t MenuPage_TitlePage::HandleInput(CUser* user, int32_t button, float value)
{
    if (titleFlags & (TITLE_SIGN_IN_PENDING | TITLE_DIALOG_PENDING))
        return 1;
    if (button != 0 && button != 4)
        return MenuPage::HandleInput(user, button, value);
    if (MayProceed(user))
        return 0;
    BeginSignIn(user);
    return 1;
}

// request is a member, so the pointers in the event stay valid after posting; Update polls
// request.done, and TITLE_SIGN_IN_PENDING is set before the post.
void MenuPage_TitlePage::BeginSignIn(CUser* user)
{
    pendingUser = user;
    request = TitleSignInRequest{};
    request.words[2] = 0;
    request.user = user;
    SignInRequestEvent e;
    e.reals[0] = -1.0f;
    e.reals[1] = -1.0f;
    e.mode = 2;
    e.request = &request;
    e.user = user;
    e.done = &request.done;
    titleFlags |= TITLE_SIGN_IN_PENDING;
    PostIfChannel(SignInChannel, e);
}

// Posts a replayed press of button 0, value 1, for the user who started the sign-in, onto the
// page's own channel.
void MenuPage_TitlePage::Proceed()
{
    ReplayButtonEvent e;
    e.user = pendingUser;
    e.button = 0;
    e.value = 1.0f;
    e.modeResult = 2;
    PostIfChannel(channel, e);
}

void MenuPage_TitlePage::Update()
{
    MenuPage::Update();
    if (state != kPageActive || !(titleFlags & TITLE_SIGN_IN_PENDING) || !request.done)
        return;
    // The pending bit is cleared before deciding, so each answered request leads to exactly one
    // dialog or one Proceed.
    titleFlags &= uint8_t(~TITLE_SIGN_IN_PENDING);
    const bool signedOut = !pendingUser || pendingUser->SignInState() == 0;
    if (!IsDebugFlagSet(kDebugDisableSignInRequests) && signedOut && !(titleFlags & TITLE_PROCEED_SIGNED_OUT))
    {
        // Project flag 0x8 picks the page's own dialog (kTitleSignInDialogId); otherwise a system
        // message. Either way TITLE_DIALOG_PENDING blocks input until OnDialogEvent clears it.
        if (GetProjectFlags() & kProjectSignInDialog)
        {
            ShowDialog e;
            e.user = pendingUser;
            e.dialogId = kTitleSignInDialogId;
            PostIfChannel(DialogChannel, e);
        }
        else
        {
            ShowSystemMessage e;
            e.user = pendingUser;
            e.messageId = kTitleSignInMessageId;
            PostIfChannel(DialogChannel, e);
        }
        titleFlags |= TITLE_DIALOG_PENDING;
        return;
    }
    Proceed();
}

// An answer of 0 to the system message proceeds signed out; any other answer only clears the
// pending bit, so the next press asks again. Closing the sign-in dialog clears the bit without
// proceeding.
void MenuPage_TitlePage::OnDialogEvent(const FrameworkEvent* event, void* owner)
{
    auto* page = static_cast<MenuPage_TitlePage*>(owner);
    if (!(page->titleFlags & TITLE_DIALOG_PENDING))
        return;
    if (event->GetTypeId() == SystemMessageAnswered::TypeId())
    {
        page->titleFlags &= uint8_t(~TITLE_DIALOG_PENDING);
        if (static_cast<const SystemMessageAnswered*>(event)->answer == 0)
        {
            page->titleFlags |= TITLE_PROCEED_SIGNED_OUT;
            page->Proceed();
        }
    }
    else if (event->GetTypeId() == DialogClosed::TypeId() &&
             static_cast<const DialogClosed*>(event)->id == kTitleSignInDialogId)
        page->titleFlags &= uint8_t(~TITLE_DIALOG_PENDING);
}

// ---- transition page ----

MenuPage_TransitionPage::MenuPage_TransitionPage(CFWorldNode* nodeIn) : MenuPage(nodeIn) {}

MenuPage_TransitionPage::~MenuPage_TransitionPage()
{
    if (listener && TransitionChannel)
        TransitionChannel->RemoveListener(listener);
}

// Same once-only pattern as the title page: only a listener created by this call joins the
// transition channel and gets the six handlers.
void MenuPage_TransitionPage::Subscribe()
{
    const bool fresh = listener == nullptr;
    MenuPage::Subscribe();
    if (!fresh || !listener)
        return;
    if (TransitionChannel)
        TransitionChannel->AddListener(listener, 0);
    listener->Subscribe<TransitionStarted>(OnTransitionEvent, this);
    listener->Subscribe<TransitionEnded>(OnTransitionEvent, this);
    listener->Subscribe<TransitionCovered>(OnTransitionEvent, this);
    listener->Subscribe<TransitionUncovered>(OnTransitionEvent, this);
    listener->Subscribe<TransitionCompleted>(OnTransitionEvent, this);
    listener->Subscribe<TransitionFinishing>(OnTransitionEvent, this);
}

void MenuPage_TransitionPage::Release()
{
    MenuPage::Release();
    if (listener && TransitionChannel)
        TransitionChannel->RemoveListener(listener);
}

// The base lists are cancelled first; a null record cancels only those.
void MenuPage_TransitionPage::CancelActionLists(MenuUserRecord* record)
{
    MenuPage::CancelActionLists(record);
    if (!record)
        return;
    for (uint32_t hash : kTransitionPageLists)
        record->CancelList(MenuActionList(Data(), hash));
}

void MenuPage_TransitionPage::OnTransition(void* transition, int32_t list)
{
    // A list outside 0..5 or a null transition is rejected here, which covers an unknown event
    // type leaving list at -1.
    if (!transition || !g_transitionId || g_transitionId(transition) != pageId || list < 0 || list > 5)
        return;
    RunList(kTransitionPageLists[list]);
}

// Maps event type to list index: started 0, ended 1, covered 2, uncovered 3, completed 4,
// finishing 5, matching the order of kTransitionPageLists.
void MenuPage_TransitionPage::OnTransitionEvent(const FrameworkEvent* event, void* owner)
{
    auto* page = static_cast<MenuPage_TransitionPage*>(owner);
    const EventTypeId type = event->GetTypeId();
    // Every transition event carries the transition first.
    void* transition = nullptr;
    int32_t list = -1;
    if (type == TransitionStarted::TypeId())
        transition = static_cast<const TransitionStarted*>(event)->transition, list = 0;
    else if (type == TransitionEnded::TypeId())
        transition = static_cast<const TransitionEnded*>(event)->transition, list = 1;
    else if (type == TransitionCovered::TypeId())
        transition = static_cast<const TransitionCovered*>(event)->transition, list = 2;
    else if (type == TransitionUncovered::TypeId())
        transition = static_cast<const TransitionUncovered*>(event)->transition, list = 3;
    else if (type == TransitionCompleted::TypeId())
        transition = static_cast<const TransitionCompleted*>(event)->transition, list = 4;
    else if (type == TransitionFinishing::TypeId())
        transition = static_cast<const TransitionFinishing*>(event)->transition, list = 5;
    page->OnTransition(transition, list);
}

} // namespace tarsktech::framework::menu
