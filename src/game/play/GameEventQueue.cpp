// The game event queue: two sets swapped every frame and the delayed events.
#include "game/play/GameEventQueue.h"

#include <cstddef>

#include "game/play/GameFrameTime.h"

// Pending events are deleted without being raised.
GameEventQueue::~GameEventQueue()
{
    for (Pending* p : m_pending)
        delete p;
    m_pending.clear();
}

void GameEventQueue::Raise(const SequenceId& id)
{
    Current().Insert(id);
}

void GameEventQueue::RaiseOnce(const SequenceId& id)
{
    if (!IsRaised(id))
        Raise(id);
}

// A full queue drops the request silently. For example, 0.5 s becomes 30 ticks and 0.01 s becomes
// 0 ticks, which fires at the next Swap.
void GameEventQueue::RaiseAfter(const SequenceId& id, float seconds)
{
    if (m_pending.size() >= kMaxPendingGameEvents)
        return;
    const uint32_t ticks = uint32_t(seconds * 60.0f);
    Pending* p = new Pending{RevealTimer(), id};
    p->timer.Start(ticks);
    m_pending.push_back(p);
}

bool GameEventQueue::IsRaised(const SequenceId& id) const
{
    return m_sets[m_current].Contains(id);
}

void GameEventQueue::Swap()
{
    const float dt = GetGameFrameTime();
    // The loop runs backwards so that erasing entry i does not skip the entry that would move into
    // its place.
    for (size_t i = m_pending.size(); i-- > 0;)
    {
        Pending* p = m_pending[i];
        p->timer.Update(dt);
        if (p->timer.HasExpired() || !p->timer.IsRunning()) // a delay of 0 ticks goes at the next swap
        {
            // An expired event is raised into the set that becomes the previous one just below, so
            // the flow reads it right after this Swap.
            Raise(p->id);
            m_pending.erase(m_pending.begin() + i);
            delete p;
        }
    }
    // Toggling turns this frame's set into the previous one. The set from two frames back becomes
    // current and is emptied.
    m_current ^= 1;
    Current().Clear();
}

bool GameEventQueue::ConsumePrevious(const SequenceId& id)
{
    // Erasing means a second consume of the same id within one frame returns false, so each raise
    // is handled only once.
    return Previous().Erase(id) != 0;
}

bool GameEventQueue::IsPending(const SequenceId& id) const
{
    for (const Pending* p : m_pending)
        if (p->id.Equals(id))
            return true;
    return false;
}

int32_t GameEventQueue::PendingTicks(const SequenceId& id) const
{
    int32_t most = -1;
    for (const Pending* p : m_pending)
        if (p->id.Equals(id))
        {
            const int32_t ticks = p->timer.GetRemainingTicks();
            if (ticks > most)
                most = ticks;
        }
    return most;
}

void GameEventQueue::CancelPending(const SequenceId& id)
{
    // The loop runs backwards so that erasing while iterating visits every entry.
    for (size_t i = m_pending.size(); i-- > 0;)
        if (m_pending[i]->id.Equals(id))
        {
            delete m_pending[i];
            m_pending.erase(m_pending.begin() + i);
        }
}
