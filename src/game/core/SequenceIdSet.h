// Sets of sequence ids: what the game event queue holds and its readers test.
#pragma once

#include <cstdint>
#include <set>

#include "game/core/SequenceId.h"

// Ordered, no duplicates; only valid ids are ever stored.
class SequenceIdSet
{
  public:
    // An invalid id is ignored.
    void Insert(const SequenceId& id);
    // False for an invalid id.
    bool Contains(const SequenceId& id) const;
    // The number removed: 0 or 1 (0 for an invalid id).
    int32_t Erase(const SequenceId& id);
    void Clear() { m_values.clear(); }
    uint32_t Size() const { return uint32_t(m_values.size()); }

  private:
    std::set<int32_t> m_values;
};
