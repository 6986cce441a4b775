// The global mode's extra listener on the start-up channel.
#include "game/app/GlobalModeExtraListener.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/engine/GameEventChannels.h"

namespace
{
// Of the three events the channel carries, the sequence's end; nothing is done with it.
void GmxOnSequenceComplete(const FrameworkEvent*, void*) {}
} // namespace

GlobalModeExtraListener::GlobalModeExtraListener()
{
    m_listener = CreateGameEventListener();
    if (!m_listener)
        return;
    if (StartupChannel)
        StartupChannel->AddListener(m_listener, 0);
    m_listener->Subscribe<SequenceCompleteEvent>(GmxOnSequenceComplete, nullptr);
}

GlobalModeExtraListener::~GlobalModeExtraListener()
{
    if (!m_listener)
        return;
    if (StartupChannel)
        StartupChannel->RemoveListener(m_listener);
    DestroyEventListener(m_listener);
    m_listener = nullptr;
}
