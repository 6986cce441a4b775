// Curves of overlapping ranges, one key per child, that turn a parameter into child weights or an index.
#pragma once

#include <cstdint>
#include <vector>

struct RangeKey
{
    float start = 0.0f;
    float previousEnd = 0.0f;
    float nextStart = 0.0f;
    float end = 0.0f;
    float output = 0.0f;
};

class RangeCurve
{
  public:
    virtual ~RangeCurve() = default;
    // Sizes the key array to keyCount zeroed keys.
    void Init(uint32_t keyCount);
    void Clear();
    void SetRange(float minimum, float maximum, uint32_t cyclic);
    // Stores the key and links it with its neighbours; an index past the keys is ignored.
    void SetKey(uint32_t i, float start, float end);
    // Writes every key's output weight for parameter x (at most two keys are non-zero).
    void Evaluate(float x);
    virtual void CopyOutputsFrom(const RangeCurve& other);

    std::vector<RangeKey> keys;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float range = 0.0f;
    uint32_t keyCount = 0;
    uint32_t cyclic = 0;
};

// The switcher's table: each key starts where the one before ends; Lookup finds the key holding x.
class RangeTable : public RangeCurve
{
  public:
    // Sets key i's start and the previous key's end; the last key of the table ends at the maximum.
    void SetStart(uint32_t i, float start);
    // The first key with start <= x < end (the last: start <= x <= end) after clamping x, or -1.
    int32_t Lookup(float x);
    void CopyOutputsFrom(const RangeCurve& other) override;

    int32_t foundIndex = -1;
};
