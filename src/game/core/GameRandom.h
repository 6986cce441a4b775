// The game's random draws. Which generator each uses is part of its contract, since players see the
// sequences: the library generator (qkLibraryRandom, shared with the scripts' math.random) for all
// but RandomChance and NextSharedRandom, which step the engine's shared generator (qkSharedRandom).
// The game draws on the main thread only.
#pragma once

#include <cstdint>

// n = 0: the raw output 0..32767; else output mod n.
uint32_t RandomBelow(uint32_t n);
// n = 1 gives 0 and n = 2 with except 0 or 1 the other value, without drawing; otherwise draws until
// the value differs from except.
uint32_t RandomBelowExcept(uint32_t n, int32_t except);
// A value other than b (as RandomBelowExcept), the whole draw repeated while it equals a. When a and b
// exclude every value (n = 1 with a = 0, n = 2 with {a, b} = {0, 1}) it asserts and answers 0.
uint32_t RandomBelowExceptTwo(uint32_t n, int32_t a, int32_t b);
// low + output mod (high - low + 1) with the width unsigned; a width of 0 (the full range) gives low + output.
int32_t RandomInRange(int32_t low, int32_t high);
int32_t RandomInRangeExcept(int32_t low, int32_t high, int32_t except);
int32_t RandomInRangeU16(uint16_t low, uint16_t high);
float RandomFloatInRange(float a, float b);
// p = 0: false without stepping; else one shared step, true when output / 32767 (as a float) <= p.
bool RandomChance(float p);
int32_t NextSharedRandom();

// Difficulty level 0..4 of a profile and the finer grade 0..11 drawn from it.
int32_t DifficultyForLevel(int32_t level);
// One draw within the level's band: 0 -> 0..2, 1 -> 3..5, 2 -> 6..8, 3 -> 9..10, 4 -> 11.
int32_t RandomGradeForLevel(int32_t level);
