// The game event queue: flow events raised this frame are read in the next one; delayed events wait
// on a countdown first.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/SequenceId.h"
#include "game/play/RevealTimer.h"
#include "game/core/SequenceIdSet.h"

constexpr uint32_t kMaxPendingGameEvents = 100;

class GameEventQueue
{
  public:
    GameEventQueue() = default;
    // Deletes the pending entries, then the sets.
    virtual ~GameEventQueue();
    GameEventQueue(const GameEventQueue&) = delete;
    GameEventQueue& operator=(const GameEventQueue&) = delete;

    // Into this frame's set.
    virtual void Raise(const SequenceId& id);
    // Nothing when already raised this frame.
    virtual void RaiseOnce(const SequenceId& id);
    // Raised by the first Swap after trunc(seconds x 60) ticks of 1/60 s of frame time. Dropped while
    // kMaxPendingGameEvents are pending.
    virtual void RaiseAfter(const SequenceId& id, float seconds);
    // In this frame's set.
    virtual bool IsRaised(const SequenceId& id) const;
    // Once per frame, before the flow reads: advances the delays, then this frame's set becomes the
    // previous one and the other is emptied.
    virtual void Swap();

    // Takes id out of the previous frame's set; true when it was there.
    bool ConsumePrevious(const SequenceId& id);
    bool IsPending(const SequenceId& id) const;
    // The largest remaining tick count of the pending entries of id; -1 when none.
    int32_t PendingTicks(const SequenceId& id) const;
    // Removes every pending entry of id.
    void CancelPending(const SequenceId& id);

    SequenceIdSet& Current() { return m_sets[m_current]; }
    SequenceIdSet& Previous() { return m_sets[m_current ^ 1]; }
    uint32_t PendingCount() const { return uint32_t(m_pending.size()); }

  private:
    // A countdown in ticks of 1/60 s; fires in the update that takes it to 0.
    struct Pending
    {
        RevealTimer timer;
        SequenceId id;
    };
    uint32_t m_current = 0;
    SequenceIdSet m_sets[2];
    std::vector<Pending*> m_pending;
};
