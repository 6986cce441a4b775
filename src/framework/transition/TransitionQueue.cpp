// Transition requests: one active transition, the others queued in order.
#include "framework/transition/TransitionQueue.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/transition/CTransition.h"

using tarsktech::framework::transition::CTransition;

namespace
{
// The queue that GetTransitionQueue returns. The destructor clears it only while it still points
// at the queue being destroyed.
TransitionQueue* g_tqQueue = nullptr;

// Each handler gets the queue as its owner pointer, which Attach registers. A StartTransition
// event becomes a RequestTransition call with the event's id and user.
void TqStart(const FrameworkEvent* e, void* owner)
{
    const auto* start = static_cast<const StartTransition*>(e);
    static_cast<TransitionQueue*>(owner)->RequestTransition(start->transition, start->user);
}
// Stop and exit only reach the active transition, through AskToComplete and AskToFinish
// respectively. Queued requests are untouched, and with nothing active the event is ignored.
void TqStop(const FrameworkEvent*, void* owner)
{
    if (CTransition* t = static_cast<TransitionQueue*>(owner)->active)
        t->AskToComplete();
}
void TqExit(const FrameworkEvent*, void* owner)
{
    if (CTransition* t = static_cast<TransitionQueue*>(owner)->active)
        t->AskToFinish();
}
void TqUncovered(const FrameworkEvent*, void* owner)
{
    static_cast<TransitionQueue*>(owner)->OnUncovered();
}
// The active slot is cleared only when the ended transition is the active one. An end reported for
// a transition that has already been replaced therefore does not drop the newer one.
void TqEnded(const FrameworkEvent* e, void* owner)
{
    auto* self = static_cast<TransitionQueue*>(owner);
    if (static_cast<const TransitionEnded*>(e)->transition == self->active)
        self->active = nullptr;
}
// Only the sequence step with kind 4 and step 3 triggers the channel hand-out; every other step
// event is ignored.
void TqStepDone(const FrameworkEvent* e, void* owner)
{
    const auto* done = static_cast<const SequenceStepDoneEvent*>(e);
    if (done->kind == 4 && done->step == 3)
        static_cast<TransitionQueue*>(owner)->HandOutChannels();
}
} // namespace

TransitionQueue::TransitionQueue() : transitions(GetFrameworkPoolDescriptor(13)) {}

TransitionQueue::~TransitionQueue()
{
    Detach();
    transitions.Free();
    if (g_tqQueue == this)
        g_tqQueue = nullptr;
}

void TransitionQueue::Attach(EventChannel* channel)
{
    moduleChannel = channel;
    // The listener is created once and kept across Attach calls, so a repeated Attach only
    // replaces moduleChannel and calls AddListener again. If creation fails, nothing is subscribed
    // and no channel is joined.
    if (!listener)
    {
        listener = CreateEventListener(13, 8);
        if (!listener)
            return;
        listener->Subscribe<StartTransition>(TqStart, this);
        listener->Subscribe<StopTransition>(TqStop, this);
        listener->Subscribe<ExitTransition>(TqExit, this);
        listener->Subscribe<TransitionUncovered>(TqUncovered, this);
        listener->Subscribe<TransitionEnded>(TqEnded, this);
        listener->Subscribe<SequenceStepDoneEvent>(TqStepDone, this);
    }
    if (TransitionChannel)
        TransitionChannel->AddListener(listener, 0);
    if (StartupChannel)
        StartupChannel->AddListener(listener, 0);
}

void TransitionQueue::Detach()
{
    // Without a listener, Attach never joined a channel, so there is nothing to remove.
    if (!listener)
        return;
    if (TransitionChannel)
        TransitionChannel->RemoveListener(listener);
    if (StartupChannel)
        StartupChannel->RemoveListener(listener);
    DestroyEventListener(listener);
    listener = nullptr;
}

void TransitionQueue::Add(CTransition* transition)
{
    if (transition)
        transitions.PushBack(transition);
}

// This passes the moduleChannel of the latest Attach, so a call made before Attach hands out a
// null module channel.
void TransitionQueue::HandOutChannels()
{
    for (CTransition* t : transitions)
        t->SetChannels(TransitionChannel, moduleChannel);
}

// Precondition: pendingCount is above zero, which both callers check first. The oldest request is
// removed and the rest shift down one, so requests start in the order they were queued.
TransitionQueue::Pending TransitionQueue::TakeFirst()
{
    Pending first = pending[0];
    for (uint32_t i = 1; i < pendingCount; ++i)
        pending[i - 1] = pending[i];
    --pendingCount;
    return first;
}

void TransitionQueue::RequestTransition(int32_t id, CUser* user)
{
    // The scan covers every transition; an unknown id drops the request without posting any event.
    CTransition* found = nullptr;
    for (CTransition* t : transitions)
        if (t->data.id == id)
            found = t; // the last of equal ids
    if (!found)
        return;
    // With a transition already active, the request is queued, or silently dropped when 10 are
    // already pending. While the active one is running and not uncovered, the request waits for
    // OnUncovered. Otherwise the oldest pending request, not necessarily this one, starts here.
    // Example: active running, 2 pending, new request gives 3 pending and returns.
    if (active)
    {
        if (pendingCount < kTransitionPendingLimit)
            pending[pendingCount++] = Pending{user, found};
        if (active->running && active->state != kTransitionUncovered)
            return;
        if (active->state == kTransitionUncovered)
            active->End();
        if (pendingCount == 0)
            return;
        Pending first = TakeFirst();
        found = first.transition;
        user = first.user;
    }
    // Every start from this point posts TransitionRequested and a framework state change with
    // state 3 before the chosen transition becomes active.
    TransitionRequested requested;
    PostIfChannel(TransitionChannel, requested);
    FrameworkStateChanged changed;
    changed.state = 3;
    PostIfChannel(FrameworkChannel, changed);
    active = found;
    StartActive(user);
}

// Begin is called only for a transition that is not already running, so requesting a running
// transition again does not restart it.
void TransitionQueue::StartActive(CUser* user)
{
    if (!active || active->running)
        return;
    active->Begin(user);
}

// Runs when the active transition reports TransitionUncovered. With nothing pending,
// TransitionsIdle is posted and the uncovered transition stays active. Otherwise it is ended and
// the oldest request replaces it.
void TransitionQueue::OnUncovered()
{
    if (pendingCount == 0)
    {
        TransitionsIdle idle;
        PostIfChannel(TransitionChannel, idle);
        return;
    }
    if (active && active->state == kTransitionUncovered)
        active->End();
    Pending first = TakeFirst();
    active = first.transition;
    StartActive(first.user);
}

// The active pointer stays set here; only a TransitionEnded event for that transition clears it.
void TransitionQueue::Interrupt()
{
    pendingCount = 0;
    if (active)
        active->Interrupt();
}

TransitionQueue* GetTransitionQueue()
{
    return g_tqQueue;
}

void SetTransitionQueue(TransitionQueue* queue)
{
    g_tqQueue = queue;
}

// With no queue, or nothing active, nothing is marked.
void MarkTransitionStartedByStateChange()
{
    if (g_tqQueue && g_tqQueue->active)
    {
        g_tqQueue->stateFlags |= 0x20;
        g_tqQueue->active->flags |= TRANSITION_BY_STATE_CHANGE;
    }
}
