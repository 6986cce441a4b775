// The tween pool and the values that borrow its slots.
#include "app/support/AlterValue.h"

#include <cmath>

namespace
{
AlterPool g_alterPool;

const int kAlterDeBruijn[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

// Index of a single set bit, lowest first.
inline int AlterBitIndex(uint32_t bit)
{
#if defined(__GNUC__)
    // Callers pass exactly one set bit, never zero, so the count of trailing zeros is its index:
    // bit 0x10 gives 4.
    return __builtin_ctz(bit);
#else
    return kAlterDeBruijn[(bit * 0x077CB531u) >> 27];
#endif
}

AlterSlot* AlterSlotOf(const AlterValue* value)
{
    // Any index at or beyond the pool's count reads as no slot, including ALTER_NO_SLOT and every
    // index once the pool is shut down.
    if (value->slot == ALTER_NO_SLOT || value->slot >= g_alterPool.count)
        return nullptr;
    return &g_alterPool.slots[value->slot];
}

void AlterFreeSlot(AlterValue* value)
{
    if (AlterSlot* slot = AlterSlotOf(value))
        slot->curve = ALTER_CURVE_FREE;
    value->slot = ALTER_NO_SLOT;
}

// The value's own slot, else the next free one after the cursor (the cursor's own slot last).
AlterSlot* AlterTakeSlot(AlterValue* value)
{
    // A value that already animates keeps its slot, so starting a new tween overwrites the old one
    // instead of taking a second.
    if (AlterSlot* slot = AlterSlotOf(value))
        return slot;
    int32_t n = g_alterPool.count;
    // The search wraps from just after the cursor: with cursor 3 and 5 slots it tries 4, 0, 1, 2,
    // 3. A full pool answers null.
    for (int32_t step = 1; step <= n; ++step)
    {
        int32_t i = (g_alterPool.cursor + step) % n;
        if (g_alterPool.slots[i].curve == ALTER_CURVE_FREE)
        {
            g_alterPool.cursor = i;
            value->slot = (uint16_t)i;
            return &g_alterPool.slots[i];
        }
    }
    return nullptr;
}

uint8_t AlterStoredCurve(uint32_t curve)
{
    // Only curve 4 and numbers above a byte become ALTER_CURVE_AT_ONCE; other ids pass through,
    // and AlterStep eases any id above 3 as already finished.
    if (curve == ALTER_CURVE_FREE || curve > 255)
        return ALTER_CURVE_AT_ONCE;
    return (uint8_t)curve;
}
} // namespace

void AlterPoolInit(int32_t n)
{
    AlterPoolShutdown();
    if (n <= 0)
        return;
    if (n > ALTER_NO_SLOT)
        n = ALTER_NO_SLOT; // slot indices are 16-bit with 0xFFFF for none
    g_alterPool.slots = new AlterSlot[n];
    for (int32_t i = 0; i < n; ++i)
        g_alterPool.slots[i] = AlterSlot{0.0f, 0.0f, 0.0f, 0.0f, ALTER_CURVE_FREE, 0};
    g_alterPool.count = n;
    g_alterPool.cursor = 0;
}

void AlterPoolShutdown()
{
    delete[] g_alterPool.slots;
    // With count back at 0, AlterSlotOf and AlterStep treat every held index as no slot.
    g_alterPool = AlterPool{};
}

AlterPool* GetAlterPool()
{
    return &g_alterPool;
}

int32_t AlterPoolUsed()
{
    int32_t used = 0;
    for (int32_t i = 0; i < g_alterPool.count; ++i)
        used += g_alterPool.slots[i].curve != ALTER_CURVE_FREE;
    return used;
}

void AlterValueInit(AlterValue* value, float x, uint8_t flags)
{
    *value = AlterValue{x, ALTER_NO_SLOT, flags, 1};
}

void AlterValuesInit(AlterValue* values, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        values[i] = AlterValue{1.0f, ALTER_NO_SLOT, 0, 1};
}

void AlterValuesStop(AlterValue* values, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        AlterFreeSlot(&values[i]);
}

namespace
{
// One value's step; answers its bit while it still animates. The slot is read into locals once, so the
// stores below (which may alias anything) force no reloads.
inline uint32_t AlterStep(AlterValue* v, AlterSlot* slots, uint32_t count, float dt, uint32_t bit,
                          uint32_t* changed)
{
    if (v->changed)
    {
        v->changed = 0;
        *changed |= bit;
    }
    const uint32_t index = v->slot;
    // This one test also covers ALTER_NO_SLOT, since the pool is capped at 0xFFFF slots and count
    // never exceeds that index.
    if (index >= count)
        return 0;
    AlterSlot* s = &slots[index];
    float from = s->from, to = s->to, elapsed = s->elapsed;
    const float duration = s->duration;
    // The end check uses elapsed from before this call's dt, so a tween shows its from value on
    // its first update.
    if (duration < elapsed)
    {
        *changed |= bit;
        const uint8_t loop = s->loopMode;
        if (loop == ALTER_LOOP_REPEAT)
            elapsed -= duration;
        else if (loop == ALTER_LOOP_PING_PONG)
        {
            // Ping-pong swaps the ends in the slot itself: from 0 to 10 over 1 s, at elapsed 1.2
            // the slot turns to 10 to 0 and a linear value reads 8.
            elapsed -= duration;
            const float swap = from;
            from = to;
            to = swap;
            s->from = from;
            s->to = to;
        }
        else
        {
            // A run-once tween lands exactly on to, frees its slot and leaves the active mask, yet
            // still reports a change.
            v->value = to;
            s->curve = ALTER_CURVE_FREE;
            v->slot = ALTER_NO_SLOT;
            return 0;
        }
    }
    const float u = elapsed / duration;
    float m;
    switch (s->curve)
    {
    case ALTER_CURVE_LINEAR:
        m = u;
        break;
    case ALTER_CURVE_IN:
        m = 1.0f - std::cos(u * 1.5707964f);
        break;
    case ALTER_CURVE_OUT:
        m = std::sin(u * 1.5707964f);
        break;
    case ALTER_CURVE_IN_OUT:
        m = (1.0f - std::cos(u * 3.1415927f)) * 0.5f;
        break;
    default:
        // ALTER_CURVE_AT_ONCE and unknown ids jump straight to to, but the slot stays held until
        // elapsed passes duration.
        m = 1.0f;
        break;
    }
    v->value = (1.0f - m) * from + m * to;
    s->elapsed = elapsed + dt;
    return bit;
}
} // namespace

uint32_t AlterValuesUpdate(AlterValue* values, int32_t n, float dt, uint32_t* activeMask)
{
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    // Example: n = 5 gives 0x1F; 32 is handled apart because shifting by 32 is undefined.
    const uint32_t all = n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    uint32_t work = activeMask ? (all & *activeMask) : all;
    AlterSlot* const slots = g_alterPool.slots;
    const uint32_t count = (uint32_t)g_alterPool.count;
    uint32_t changed = 0;
    uint32_t active = 0;
    if (work == all)
    {
        // Every value asked for: a straight walk predicts better than picking bits.
        for (int32_t i = 0; i < n; ++i)
            active |= AlterStep(&values[i], slots, count, dt, 1u << i, &changed);
    }
    else
    {
        while (work)
        {
            // Lowest set bit first: with work 0x14 the loop steps value 2 (bit 0x4), then value 4
            // (bit 0x10).
            const uint32_t bit = work & (0u - work);
            work ^= bit;
            active |= AlterStep(&values[AlterBitIndex(bit)], slots, count, dt, bit, &changed);
        }
    }
    // Feeding this mask back steps only values still animating; a value left out is not stepped,
    // so its changed flag waits until its bit is asked for.
    if (activeMask)
        *activeMask = active;
    return changed;
}

float AlterValueGet(const AlterValue* value, float base)
{
    // Example with value 0.5 and base 4: without ALTER_MODIFIES_BASE the answer is 0.5; with it,
    // 4.5 when additive, else 2.
    if (!(value->flags & ALTER_MODIFIES_BASE))
        return value->value;
    return (value->flags & ALTER_ADDITIVE) ? value->value + base : value->value * base;
}

float AlterValueTarget(const AlterValue* value)
{
    const AlterSlot* slot = AlterSlotOf(value);
    return slot ? slot->to : value->value;
}

void AlterValueSet(AlterValue* value, float x, bool relative)
{
    // The offset is read from the target before the slot is freed: a value heading to 10, set
    // relative by 5, becomes 15.
    if (relative)
        x += AlterValueTarget(value);
    AlterFreeSlot(value);
    value->value = x;
    value->changed = 1;
}

void AlterValueTo(AlterValue* value, float to, float duration, uint32_t curve, bool relative)
{
    if (duration <= 0.0f)
    {
        AlterValueSet(value, to, relative);
        return;
    }
    if (relative)
        to += AlterValueTarget(value);
    // The tween starts from the value's present number; when no slot is free the call leaves the
    // value as it is.
    AlterSlot* s = AlterTakeSlot(value);
    if (!s)
        return;
    *s = AlterSlot{value->value, to, 0.0f, duration, AlterStoredCurve(curve), ALTER_LOOP_ONCE};
    value->changed = 1;
}

void AlterValueFrom(AlterValue* value, float from, float duration, uint32_t curve, bool relative)
{
    if (duration <= 0.0f)
        return;
    if (relative)
        from += AlterValueTarget(value);
    // The destination is the number the value holds now, read before it is overwritten with from.
    float to = value->value;
    AlterSlot* s = AlterTakeSlot(value);
    if (!s)
        return;
    value->value = from;
    *s = AlterSlot{from, to, 0.0f, duration, AlterStoredCurve(curve), ALTER_LOOP_ONCE};
    value->changed = 1;
}

void AlterValueFromTo(AlterValue* value, float from, float to, float duration, float startTime,
                      uint32_t curve, uint32_t loopMode, bool relative)
{
    if (duration <= 0.0f)
    {
        AlterValueSet(value, to, relative);
        return;
    }
    if (relative)
    {
        float target = AlterValueTarget(value);
        from += target;
        to += target;
    }
    AlterSlot* s = AlterTakeSlot(value);
    if (!s)
        return;
    // An at-once tween runs once; unknown loop modes run once too.
    uint8_t loop = (curve == ALTER_CURVE_FREE || loopMode > 2) ? (uint8_t)ALTER_LOOP_ONCE : (uint8_t)loopMode;
    // A ping-pong leg gets half the given duration, so one full there-and-back cycle takes the
    // caller's duration.
    if (loop == ALTER_LOOP_PING_PONG)
        duration *= 0.5f;
    value->value = from;
    *s = AlterSlot{from, to, startTime, duration, AlterStoredCurve(curve), loop};
    value->changed = 1;
}
