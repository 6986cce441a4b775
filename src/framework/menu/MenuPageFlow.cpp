// The page flow: moves, intros and outros, and the entering and activation of the top page.
#include "framework/menu/MenuPageFlow.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuUserRecord.h"

using tarsktech::framework::menu::IsOnlinePage;
using tarsktech::framework::menu::MenuPage;

// Drives a stack of menu pages. MoveTo stores one pending request and BeginMove exits or pops the
// current top at once. Update, called each frame, then finishes the move once the flow is ready:
// it pushes or pops, runs an intro or enters the new top, and later activates it. Pages leaving
// the stack go to the closing list, whose Deactivate calls wait until the flow is ready and may
// start the last intro page's outro. Intros and outros are timed against the page's Duration and
// end through events on the channel, or through direct calls when there is none, while Forget
// removes a page from both lists and every pointer that names it.
MenuPageFlow::MenuPageFlow(uint32_t capacity, MenuUserRecord* record, EventChannel* channelIn, int32_t pool)
    : userRecord(record), channel(channelIn)
{
    const int32_t index = GetFrameworkPoolIndex(pool);
    listener = CreateEventListener(index, kDefaultListenerCapacity);
    if (listener)
    {
        listener->Subscribe<PageIntroFinishedEvent>(OnIntroFinished, this);
        listener->Subscribe<PageOutroFinishedEvent>(OnOutroFinished, this);
        if (channel)
            channel->AddListener(listener, 0);
    }
    const AllocDesc* desc = GetFrameworkPoolDescriptor(index);
    stack.SetDescriptor(desc);
    closing.SetDescriptor(desc);
    stack.Reserve(capacity);
    closing.Reserve(capacity);
    pageChange.Restart();
}

MenuPageFlow::~MenuPageFlow()
{
    moveFlags = 0;
    deferredOutro = 0;
    stack.Free();
    closing.Free();
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
}

// Compares pointers, not page ids.
bool MenuPageFlow::IsOnStack(const MenuPage* page) const
{
    for (const MenuPage* p : stack)
        if (p == page)
            return true;
    return false;
}

bool MenuPageFlow::IsReady() const
{
    // Ready means three things: no intro or outro is running, at least kPageChangeSettleMs have
    // passed since the last page change, and the user record has no pending work.
    return transitionState == kPageTransitionIdle && pageChange.ElapsedMilliseconds() >= kPageChangeSettleMs &&
           !(userRecord && userRecord->HasWork());
}

// Pages popped with toClosing wait in closing for ProcessClosing to deactivate them. With false,
// the caller handles the page itself.
void MenuPageFlow::PopTop(bool toClosing)
{
    if (stack.Empty())
        return;
    MenuPage* top = stack[stack.Count() - 1];
    stack.Erase(stack.Count() - 1);
    if (toClosing)
        closing.PushBack(top);
}

void MenuPageFlow::MoveTo(MenuPage* page, int32_t push, CUser* user, int32_t force, int32_t replace, int32_t keep)
{
    // A push needs a page. A plain back needs at least two pages and defaults to the one below the
    // top: with stack [A, B], MoveTo(null, 0) targets A.
    if (!page && push)
        return;
    if (!push && !replace)
    {
        if (stack.Count() < 2)
            return;
        if (!page)
            page = stack[stack.Count() - 2];
    }
    // Replace is treated as a push that first pops the top.
    if (replace)
        push = 1;
    if (!page)
        return;
    request = Request{page, push, replace, 0, user};
    BeginMove(push, force, replace, keep);
}

void MenuPageFlow::BeginMove(int32_t push, int32_t force, int32_t replace, int32_t keep)
{
    // A new move is dropped while an intro or outro runs, or while a move is still in progress
    // unless force is set.
    if (transitionState != kPageTransitionIdle || ((moveFlags & MOVE_IN_PROGRESS) && !force))
        return;
    MenuPage* const target = request.target;
    if (!target)
        return;
    if (stack.Empty())
    {
        // On an empty stack, only a push of a non-popup page can start.
        if (!push || target->IsPopup())
            return;
    }
    else
    {
        MenuPage* top = Top();
        // Pages match by pageId, not pointer. During a running move, the target gets its intro or
        // is entered directly, and the request is cleared either way.
        if (top->pageId == target->pageId && !replace)
        {
            if (moveFlags & MOVE_IN_PROGRESS)
                if (!BeginIntro(target))
                    EnterTop(target);
            request.target = nullptr;
            return;
        }
        // A page already on the stack cannot be pushed again, only returned to.
        if (IsOnStack(target) && !replace && push)
            return;
        // Pushing a full page over a popup first exits the popup and sends it to closing.
        if (push && !keep && top->IsPopup() && !target->IsPopup())
        {
            top->Exit(0);
            PopTop(true);
        }
    }
    request.push = push;
    if (!stack.Empty() && !keep)
    {
        MenuPage* top = Top();
        // Exit gets 1 only when a popup is pushed over the top.
        top->Exit(target->IsPopup() && push ? 1 : 0);
        pageChange.Restart();
        // On back or replace, the top goes to closing. If it was a popup, the page below goes too,
        // unless that page is the target. For example, with [A, P] and popup P, going back to A
        // keeps A and marks returnToCovered, so A is later entered with flag 1.
        if (!push || replace)
        {
            PopTop(true);
            if (top->IsPopup() && !stack.Empty())
            {
                MenuPage* below = Top();
                if (below == target)
                    request.returnToCovered = 1;
                else
                {
                    below->Exit(0);
                    PopTop(true);
                }
            }
        }
        if (push)
            top->LeaveForward();
        else
            top->LeaveBack();
    }
    // The move is announced even when keep left the top in place.
    AnnounceMove();
    moveFlags |= MOVE_IN_PROGRESS;
}

void MenuPageFlow::AnnounceMove()
{
    if (!channel)
        return;
    PageMoveEvent move;
    // PageMoveEvent is always posted, with pushed null on a back move; PageBackEvent is posted
    // only on a back move.
    move.pushed = request.push ? request.target : nullptr;
    move.user = request.user;
    channel->Post(&move, 1);
    if (!request.push)
    {
        PageBackEvent back;
        back.target = request.target;
        back.user = request.user;
        channel->Post(&back, 1);
    }
}

void MenuPageFlow::Update(int32_t inputMode)
{
    // Closing pages are deactivated only once the flow is ready.
    if (IsReady() && !closing.Empty())
        ProcessClosing();
    TransitionTimer();
    if (moveFlags & MOVE_IN_PROGRESS)
        MoveUpdate();
    // EnterTop restarts pageChange, so activation waits at least the settle time after entering.
    if ((moveFlags & MOVE_PAGE_ENTERED) && IsReady() && !stack.Empty())
    {
        Top()->Activate(inputMode);
        moveFlags &= uint8_t(~MOVE_PAGE_ENTERED);
    }
}

void MenuPageFlow::ProcessClosing()
{
    // Deactivation runs lists that may change the flow: take the pages one at a time.
    while (!closing.Empty())
    {
        MenuPage* page = closing[0];
        closing.Erase(0);
        page->Deactivate(0, 1);
    }
    // While an intro runs, the outro is deferred until OnIntroFinished.
    if (transitionState != kPageTransitionIntro)
        BeginOutro();
    else
        deferredOutro = 1;
}

bool MenuPageFlow::BeginOutro()
{
    // transitioningPage is set by BeginIntro, so the outro played is that of the page whose intro
    // last ran. A page without an outro is simply dropped.
    if (!transitioningPage)
        return false;
    if (!transitioningPage->HasOutro())
    {
        transitioningPage = nullptr;
        return false;
    }
    if (channel)
    {
        PageTransitionEvent e;
        e.page = transitioningPage;
        e.intro = 0;
        channel->Post(&e, 1);
    }
    transitionState = kPageTransitionOutro;
    timer.Restart();
    duration = transitioningPage->Duration();
    return true;
}

bool MenuPageFlow::BeginIntro(MenuPage* page)
{
    if (!page || !page->HasIntro())
        return false;
    if (channel)
    {
        PageTransitionEvent e;
        e.page = page;
        e.intro = 1;
        channel->Post(&e, 1);
    }
    transitionState = kPageTransitionIntro;
    transitioningPage = page;
    timer.Restart();
    duration = page->Duration();
    return true;
}

void MenuPageFlow::TransitionTimer()
{
    // Duration is compared as seconds against milliseconds, so 0.25 fires after 250 ms. The event
    // is posted again on each Update until a handler changes the state; any extra posts are
    // ignored by the handlers' state check.
    if (transitionState == kPageTransitionIdle || timer.ElapsedMilliseconds() < duration * 1000.0f)
        return;
    if (transitionState == kPageTransitionIntro)
    {
        PageIntroFinishedEvent e;
        if (channel)
            channel->Post(&e, 1);
        else
            OnIntroFinished(&e, this);
    }
    else
    {
        PageOutroFinishedEvent e;
        if (channel)
            channel->Post(&e, 1);
        else
            OnOutroFinished(&e, this);
    }
}

void MenuPageFlow::OnIntroFinished(const FrameworkEvent*, void* owner)
{
    auto* flow = static_cast<MenuPageFlow*>(owner);
    if (flow->transitionState != kPageTransitionIntro)
        return;
    flow->transitionState = kPageTransitionIdle;
    // A deferred outro runs in place of finishing the intro.
    if (flow->deferredOutro)
    {
        flow->deferredOutro = 0;
        flow->BeginOutro();
        return;
    }
    flow->OnTransitionFinished(0);
}

void MenuPageFlow::OnOutroFinished(const FrameworkEvent*, void* owner)
{
    auto* flow = static_cast<MenuPageFlow*>(owner);
    if (flow->transitionState != kPageTransitionOutro)
        return;
    flow->transitionState = kPageTransitionIdle;
    flow->transitioningPage = nullptr;
    flow->OnTransitionFinished(1);
}

void MenuPageFlow::OnTransitionFinished(int32_t outro)
{
    // After an outro, nothing more happens here; MoveUpdate carries on at a later Update while
    // MOVE_IN_PROGRESS is set.
    if (outro)
        return;
    // A pending target that is not the top re-issues the stored request through MoveTo, then
    // starts or defers the outro.
    if (request.target && request.target != Top())
    {
        MoveTo(request.target, request.push, request.user, 0, request.replace, 0);
        if (transitionState == kPageTransitionIntro)
            deferredOutro = 1;
        else
            BeginOutro();
        return;
    }
    if (MenuPage* top = Top())
        EnterTop(top);
}

void MenuPageFlow::MoveUpdate()
{
    if (!IsReady())
        return;
    // An outro gets the first turn; when one starts, the move finishes on a later Update.
    if (BeginOutro())
        return;
    if (MenuPage* target = request.target)
    {
        if (!request.push)
            PopTo(target);
        else
        {
            if (MenuPage* top = Top())
            {
                // Deactivate gets covered 1 when a popup is pushed. A page flagged
                // PAGE_LEAVES_WHEN_COVERED is dropped from the stack without going to closing.
                top->Deactivate(target->IsPopup() ? 1 : 0, 0);
                if (top->pageFlags & tarsktech::framework::menu::PAGE_LEAVES_WHEN_COVERED)
                    PopTop(false);
            }
            stack.PushBack(target);
            target->OnStacked(1);
        }
    }
    // MOVE_IN_PROGRESS is cleared even when an intro starts; OnIntroFinished then enters the top
    // through OnTransitionFinished.
    if (MenuPage* top = Top())
        if (!BeginIntro(top))
            EnterTop(top);
    moveFlags &= uint8_t(~MOVE_IN_PROGRESS);
}

void MenuPageFlow::PopTo(MenuPage* page)
{
    // Nothing happens when the top already has the page's id. Otherwise each page above it is
    // deactivated with releaseHighlight 1 and popped.
    if (!IsOnStack(page) || !Top() || Top()->pageId == page->pageId)
        return;
    while (!stack.Empty() && Top() != page)
    {
        MenuPage* top = Top();
        top->Deactivate(0, 1);
        PopTop(false);
    }
}

void MenuPageFlow::EnterTop(MenuPage* page)
{
    if (!page)
        return;
    if (channel)
    {
        PageEnteringEvent e;
        e.page = Top();
        e.user = request.user;
        channel->Post(&e, 1);
    }
    // Enter gets 1 when returning to a page that was covered by a popup, 2 on a push and 0 on a
    // back move.
    page->Enter(request.returnToCovered ? 1 : request.push ? 2 : 0);
    pageChange.Restart();
    request.target = nullptr;
    request.returnToCovered = 0;
    // Setting MOVE_PAGE_ENTERED lets Update activate the page once the flow is ready.
    moveFlags |= MOVE_PAGE_ENTERED;
}

void MenuPageFlow::CloseAll()
{
    pageChange.Restart();
    request.target = nullptr;
    if (stack.Empty())
        return;
    // The top, and the page under it when the top is a popup, exit and go to closing. The rest are
    // deactivated at once, without Exit.
    MenuPage* top = Top();
    top->Exit(0);
    PopTop(true);
    if (top->IsPopup() && !stack.Empty())
    {
        Top()->Exit(0);
        PopTop(true);
    }
    while (!stack.Empty())
    {
        MenuPage* page = Top();
        PopTop(false);
        page->Deactivate(0, 1);
    }
}

void MenuPageFlow::LeaveAll()
{
    if (stack.Empty())
        return;
    // Pages are exited here but stay on the stack.
    MenuPage* top = Top();
    top->Exit(0);
    if (top->IsPopup() && stack.Count() >= 2)
        stack[stack.Count() - 2]->Exit(0);
    pageChange.Restart();
}

MenuPageFlow::MenuPage* MenuPageFlow::FirstBelowOnline() const
{
    // Returns the page just below the lowest online page: [A, O, B] gives A. It returns null when
    // the online page is at the bottom or there is none.
    for (uint32_t i = 0; i < stack.Count(); ++i)
        if (IsOnlinePage(stack[i]))
            return i ? stack[i - 1] : nullptr;
    return nullptr;
}

void MenuPageFlow::Forget(MenuPage* page)
{
    // The loops run backwards so that Erase keeps the remaining indices valid, and every copy of
    // the page is removed.
    for (uint32_t i = closing.Count(); i-- > 0;)
        if (closing[i] == page)
            closing.Erase(i);
    for (uint32_t i = stack.Count(); i-- > 0;)
        if (stack[i] == page)
            stack.Erase(i);
    if (transitioningPage == page)
        transitioningPage = nullptr;
    if (request.target == page)
        request.target = nullptr;
}
