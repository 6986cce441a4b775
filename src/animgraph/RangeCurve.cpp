// Range curve evaluation and the switcher's range table lookup.
#include "animgraph/RangeCurve.h"

namespace
{
float RangeCurveClamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}
} // namespace

void RangeCurve::Init(uint32_t count)
{
    keyCount = count;
    // keyCount mirrors the vector size, and every key starts with all fields at 0.
    keys.assign(count, RangeKey{});
}

void RangeCurve::Clear()
{
    keys.clear();
    keys.shrink_to_fit();
    keyCount = 0;
}

void RangeCurve::SetRange(float lo, float hi, uint32_t isCyclic)
{
    minimum = lo;
    maximum = hi;
    range = hi - lo;
    cyclic = isCyclic;
}

void RangeCurve::SetKey(uint32_t i, float s, float e)
{
    if (i >= keys.size())
        return;
    RangeKey& k = keys[i];
    k.start = s;
    k.end = e;
    // previousEnd reads the previous key's end as it stands now, so keys must be set in increasing
    // index order.
    if (i > 0)
    {
        keys[i - 1].nextStart = s;
        k.previousEnd = keys[i - 1].end;
    }
    const bool last = i + 1 == keys.size();
    // A non-cyclic curve's outer keys link to themselves, while a cyclic curve's last key wraps to
    // key 0.
    if (!cyclic)
    {
        if (i == 0)
            k.previousEnd = k.start;
        if (last)
            k.nextStart = k.end;
    }
    else if (last)
    {
        keys[0].previousEnd = k.end;
        k.nextStart = keys[0].start;
    }
}

void RangeCurve::Evaluate(float x)
{
    // Outputs are cleared first so that every key outside the one or two matches ends at 0.
    for (RangeKey& k : keys)
        k.output = 0.0f;
    x = RangeCurveClamp(x, minimum, maximum);
    int32_t a = -1, b = -1;
    for (uint32_t i = 0; i < keys.size(); ++i)
    {
        float c = keys[i].start;
        const float e = keys[i].end;
        float xt = x;
        // Wrapped keys are unrolled onto one straight stretch. For example, with range 360 and a
        // key running 300..60, c becomes -60, and x = 350 becomes -10, which falls inside.
        if (cyclic)
        {
            if (c > e)
                c = c - range;
            if (x > e)
                xt = x - range;
        }
        // Only the first key of a non-cyclic curve includes its start, so x at the minimum still
        // matches a key.
        const bool inside = (!cyclic && i == 0) ? (c <= xt && xt <= e) : (c < xt && xt <= e);
        if (!inside)
            continue;
        if (a < 0)
            a = static_cast<int32_t>(i);
        else
        {
            b = static_cast<int32_t>(i);
            break;
        }
    }
    if (a < 0)
        return;
    // In cyclic order the last key overlaps into key 0, so it becomes a, the key whose nextStart
    // (key 0's start) and end bound the overlap.
    if (cyclic && a == 0 && b == static_cast<int32_t>(keys.size()) - 1)
    {
        b = 0;
        a = static_cast<int32_t>(keys.size()) - 1;
    }
    if (b < 0)
    {
        keys[static_cast<uint32_t>(a)].output = 1.0f;
        return;
    }
    const RangeKey& ka = keys[static_cast<uint32_t>(a)];
    const float s = ka.nextStart;
    float t = ka.end;
    if (cyclic)
    {
        if (s > t)
            t = t + range;
        if (x < s)
            x = x + range;
    }
    // l is x's position through the overlap. With a = 0..10, b = 6..20 and x = 8, s = 6 and t =
    // 10, so l = 0.5 and each key gets 0.5.
    float l = (x - s) / (t - s);
    // Values within 0.01 of either end snap, so a key near the edge gets exactly full or no
    // weight.
    if (l < 0.01f)
        l = 0.0f;
    else if (l > 0.99f)
        l = 1.0f;
    keys[static_cast<uint32_t>(a)].output = 1.0f - l;
    keys[static_cast<uint32_t>(b)].output = l;
}

void RangeCurve::CopyOutputsFrom(const RangeCurve& other)
{
    // Only indices present in both curves are copied.
    for (uint32_t i = 0; i < keys.size() && i < other.keys.size(); ++i)
        keys[i].output = other.keys[i].output;
}

void RangeTable::SetStart(uint32_t i, float s)
{
    if (i >= keys.size())
        return;
    keys[i].start = s;
    // The table stays contiguous. SetRange must come first so the last key can end at the right
    // maximum.
    if (i > 0)
        keys[i - 1].end = s;
    if (i + 1 == keys.size())
        keys[i].end = maximum;
}

int32_t RangeTable::Lookup(float x)
{
    x = RangeCurveClamp(x, minimum, maximum);
    foundIndex = -1;
    for (uint32_t i = 0; i < keys.size(); ++i)
    {
        const RangeKey& k = keys[i];
        const bool last = i + 1 == keys.size();
        // Keys are half-open, except the last, which is closed so that x equal to the clamped
        // maximum still finds it. The result is -1 when x lies before the first start or there are
        // no keys.
        if (k.start <= x && (last ? x <= k.end : x < k.end))
        {
            foundIndex = static_cast<int32_t>(i);
            break;
        }
    }
    return foundIndex;
}

void RangeTable::CopyOutputsFrom(const RangeCurve& other)
{
    RangeCurve::CopyOutputsFrom(other);
    // foundIndex is taken only when the other curve is also a RangeTable.
    if (const auto* t = dynamic_cast<const RangeTable*>(&other))
        foundIndex = t->foundIndex;
}
