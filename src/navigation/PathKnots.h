// "PathKnots": the knot polyline with its cumulative lengths, evaluated at a fraction of the length by
// one binary search. Storage is a subclass's.
#pragma once

#include "navigation/PathBasics.h"

namespace tarsktech::gameai
{

class PathKnots : public PathBasics
{
  public:
    static int32_t ClassTypeId();
    int32_t TypeId() const override { return ClassTypeId(); }
    const char* TypeName() const override { return "PathKnots"; }
    bool IsA(int32_t typeId) const override { return typeId == ClassTypeId() || PathBasics::IsA(typeId); }

    // The end override while set and the path is complete, else the knot at 1.0.
    void EndKnot(PathKnot* out) override;
    void SetEndOverride(const PathKnot& knot) override;

    void Evaluate(PathKnot* out, float t) override;
    float Length() override;
    float RemainingLength(float t) override;
    float NextKnotParameter(float t) override;
    int32_t CopyFrom(Path* other) override;
    void ClearKnots() override;

    // {position of knot i, direction 0, area -1, user id 0, flags 0}; knots keep only positions.
    virtual void GetKnot(PathKnot* out, uint32_t index) const;
    virtual int32_t DebugHook() { return 0; }
    // 0 full, 1 same position as the last, 2 merged into the last, 3 appended. The caller marks the
    // length dirty on 2 and 3.
    virtual int32_t AddKnot(const PathKnot& knot) = 0;

    uint32_t KnotCount() const { return knotCount; }
    void MarkLengthDirty() { lengthDirty = 1; }

    float length = 0.0f;
    uint32_t knotCount = 0;
    float* knots = nullptr;      // 3 floats a knot
    float* cumulative = nullptr; // length from the first knot, one a knot
    PathKnot endOverride{{0, 0, 0}, {0, 0, 0}, -1, 0, 0};
    uint8_t endOverrideSet = 0;
    uint8_t lengthDirty = 0;

  protected:
    // The segment i with cumulative[i] <= d <= cumulative[i + 1]; knotCount - 1 or more past the end.
    uint32_t SegmentOf(float d) const;
    // Whether the knot would continue the last two segments in a straight line.
    bool Collinear(const PathKnot& knot) const;
};

} // namespace tarsktech::gameai
