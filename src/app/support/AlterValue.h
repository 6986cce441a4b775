// Animated floats: values moved between two numbers over time by slots of one global tween pool.
#pragma once

#include <cstdint>

constexpr uint16_t ALTER_NO_SLOT = 0xFFFF;

// Modifier flags of a value.
enum : uint8_t
{
    ALTER_MODIFIES_BASE = 0x2, // AlterValueGet combines the value with a base
    ALTER_ADDITIVE = 0x4,      // ... by adding it, else by multiplying
};

// Pool curves: 0 linear, 1 ease in, 2 ease out, 3 ease in and out; 4 marks a free slot. A caller's
// curve 4 ("at once") is stored as ALTER_CURVE_AT_ONCE so that a live slot never carries the free mark.
enum : uint8_t
{
    ALTER_CURVE_LINEAR = 0,
    ALTER_CURVE_IN = 1,
    ALTER_CURVE_OUT = 2,
    ALTER_CURVE_IN_OUT = 3,
    ALTER_CURVE_FREE = 4,
    ALTER_CURVE_AT_ONCE = 5,
};

enum : uint8_t
{
    ALTER_LOOP_ONCE = 0,
    ALTER_LOOP_REPEAT = 1,
    ALTER_LOOP_PING_PONG = 2,
};

struct AlterValue
{
    float value;
    uint16_t slot;   // ALTER_NO_SLOT: not animating
    uint8_t flags;   // ALTER_MODIFIES_BASE, ALTER_ADDITIVE
    uint8_t changed; // 1: changed since the last update
};

struct AlterSlot
{
    float from;
    float to;
    float elapsed;  // seconds
    float duration; // seconds
    uint8_t curve;
    uint8_t loopMode;
};

struct AlterPool
{
    AlterSlot* slots = nullptr;
    int32_t count = 0;
    int32_t cursor = 0; // the last slot handed out
};

// The pool's n slots, all free (a second call replaces the pool; values holding old slots must be
// stopped first). Main thread only, like every call here.
void AlterPoolInit(int32_t n);
void AlterPoolShutdown();
AlterPool* GetAlterPool();
// Slots in use (tests and the debug display).
int32_t AlterPoolUsed();

void AlterValueInit(AlterValue* value, float x, uint8_t flags);
// Each value 1.0, no slot, flags 0, changed.
void AlterValuesInit(AlterValue* values, int32_t n);
// Frees the values' slots; each keeps its current number.
void AlterValuesStop(AlterValue* values, int32_t n);
// Advances the values whose bit is set in both (2^n - 1) and *activeMask (all n when null; n is at
// most 32). Answers the mask of values that changed; *activeMask gets the values still animating.
uint32_t AlterValuesUpdate(AlterValue* values, int32_t n, float dt, uint32_t* activeMask);
float AlterValueGet(const AlterValue* value, float base);
// The number the value is heading for: the slot's end when animating, else the value.
float AlterValueTarget(const AlterValue* value);
void AlterValueSet(AlterValue* value, float x, bool relative);
void AlterValueFromTo(AlterValue* value, float from, float to, float duration, float startTime,
                      uint32_t curve, uint32_t loopMode, bool relative);
void AlterValueTo(AlterValue* value, float to, float duration, uint32_t curve, bool relative);
void AlterValueFrom(AlterValue* value, float from, float duration, uint32_t curve, bool relative);
