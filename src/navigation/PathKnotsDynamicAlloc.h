// "PathKnotsDynamicAlloc": knot storage that grows on the heap, growth knots at a time up to maxKnots.
// The planner makes one per request record.
#pragma once

#include "navigation/PathKnots.h"

struct AllocDesc;

namespace tarsktech::gameai
{

class PathKnotsDynamicAlloc : public PathKnots
{
  public:
    PathKnotsDynamicAlloc();
    ~PathKnotsDynamicAlloc() override;
    PathKnotsDynamicAlloc(const PathKnotsDynamicAlloc&) = delete;
    PathKnotsDynamicAlloc& operator=(const PathKnotsDynamicAlloc&) = delete;

    static int32_t ClassTypeId();
    int32_t TypeId() const override { return ClassTypeId(); }
    const char* TypeName() const override { return "PathKnotsDynamicAlloc"; }
    bool IsA(int32_t typeId) const override { return typeId == ClassTypeId() || PathKnots::IsA(typeId); }

    int32_t AddKnot(const PathKnot& knot) override;
    void ClearKnots() override;
    // Frees the storage, then keeps the settings; a null descriptor is the pathing one.
    void SetStorage(uint8_t freeOnClearIn, uint16_t growthIn, uint16_t maxKnotsIn, const AllocDesc* desc);
    // Cancels (reset with cancel 1) and frees both stores; no knot is left.
    void FreeStorage();

    float* knotStore = nullptr;
    float* lengthStore = nullptr;
    uint16_t maxKnots = 0xFFFF;
    uint16_t capacity = 0;
    uint16_t growth = 16;
    const AllocDesc* allocDesc;
    uint8_t freeOnClear = 0;

  private:
    void ReleaseStores();
    bool Grow();
};

} // namespace tarsktech::gameai
