// The load synchroniser over the published session's loading peers.
#include "framework/online/OnlineLoadSync.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "online/qOnlineServices.h"

namespace
{
EventChannel** LsChannels()
{
    // Static and refilled from the channel globals on every call, so the constructor and
    // destructor each see the channels as they exist at that moment; a null entry is skipped.
    static EventChannel* channels[3];
    channels[0] = FrontEndChannel;
    channels[1] = StartupChannel;
    channels[2] = TransitionChannel;
    return channels;
}
} // namespace

OnlineLoadSync::OnlineLoadSync()
{
    // Without a listener the synchroniser hears no events, its flags stay 0 and Update does
    // nothing.
    listener = CreateEventListener(0, 3);
    if (!listener)
        return;
    listener->Subscribe<UserJoined>(OnEvent, this);
    listener->Subscribe<SequenceCompleteEvent>(OnEvent, this);
    listener->Subscribe<TransitionFinishing>(OnEvent, this);
    EventChannel** channels = LsChannels();
    for (int i = 0; i < 3; ++i)
        if (channels[i])
            channels[i]->AddListener(listener, 0);
}

OnlineLoadSync::~OnlineLoadSync()
{
    if (!listener)
        return;
    EventChannel** channels = LsChannels();
    for (int i = 0; i < 3; ++i)
        if (channels[i])
            channels[i]->RemoveListener(listener);
    DestroyEventListener(listener);
}

void OnlineLoadSync::Update()
{
    if (!(flags & LOAD_SYNC_WAITING))
        return;
    const OnlineServiceState* s = qOnlineServiceState();
    // Waits while any peer is still loading; with no service state it stops waiting at once.
    if (s && s->peersLoading > 0)
        return;
    // The waiting bit is cleared after posting, so the transition is told to end only once per
    // wait.
    PostIfChannel(TransitionChannel, ExitTransition{});
    flags &= uint8_t(~LOAD_SYNC_WAITING);
}

void OnlineLoadSync::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* sync = static_cast<OnlineLoadSync*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == UserJoined::TypeId())
    {
        // A joining user marks a start only while a session is active.
        if (qOnlineIsSessionActive())
            sync->flags |= LOAD_SYNC_STARTING;
    }
    else if (type == SequenceCompleteEvent::TypeId())
    {
        // The sequence completing moves STARTING to WAITING, for example flags 0x01 become 0x02,
        // and tells the service state this machine has loaded; without STARTING the event is
        // ignored.
        if (!(sync->flags & LOAD_SYNC_STARTING))
            return;
        sync->flags &= uint8_t(~LOAD_SYNC_STARTING);
        if (OnlineServiceState* s = qOnlineServiceState())
            s->loadedNotified = 1;
        sync->flags |= LOAD_SYNC_WAITING;
    }
    else if (type == TransitionFinishing::TypeId())
        sync->flags = 0;
}
