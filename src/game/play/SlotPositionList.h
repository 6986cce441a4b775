// The positions a mini-game hands the answers for a free layout: a list of (x, y, z) records.
#pragma once

#include "game/core/VectorArray.h"
#include "kernel/qmTypes.h"

static_assert(sizeof(Vec3) == 12, "a slot position is three floats");

class SlotPositionList : public VectorArray<Vec3>
{
  public:
    SlotPositionList() = default;
    SlotPositionList(const SlotPositionList& other) : VectorArray<Vec3>() { CopyFrom(other); }
    SlotPositionList& operator=(const SlotPositionList& other)
    {
        if (&other != this)
            CopyFrom(other);
        return *this;
    }

  private:
    void CopyFrom(const SlotPositionList& other)
    {
        Clear();
        SlotPositionList& source = const_cast<SlotPositionList&>(other); // At is not const
        for (uint32_t i = 0; i < source.Size(); ++i)
            PushBack(source.At(i));
    }
};
