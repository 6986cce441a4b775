// Sets of sequence ids.
#include "game/core/SequenceIdSet.h"

void SequenceIdSet::Insert(const SequenceId& id)
{
    // Only valid ids are stored, so Contains and Erase answer false and 0 for an invalid id
    // without a lookup.
    if (id.IsValid())
        m_values.insert(id.GetValue());
}

bool SequenceIdSet::Contains(const SequenceId& id) const
{
    return id.IsValid() && m_values.count(id.GetValue()) != 0;
}

int32_t SequenceIdSet::Erase(const SequenceId& id)
{
    // Keys are unique, so erase returns 0 or 1.
    return id.IsValid() ? int32_t(m_values.erase(id.GetValue())) : 0;
}
