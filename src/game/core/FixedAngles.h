// Fixed-point angles of the game's maths: a full turn is 2^28 units, a quarter 2^26; sines are scaled so
// that 2^20 is 1.0. Table driven, so the results are the same on every machine.
#pragma once

#include <cstdint>

constexpr int32_t kFixedTurn = 1 << 28;
constexpr int32_t kFixedQuarterTurn = 1 << 26;
constexpr int32_t kFixedOne = 1 << 20;
constexpr int32_t kSineTableSize = 1026;

// Entry i (0..1025) of the quarter-wave table: sin(i / 1024 x 90 degrees) x 2^20, truncated; entries 1024
// and 1025 are 2^20. Outside the table: 0.
int32_t SineTableEntry(int32_t i);
int32_t FixedSin(int32_t angle);
int32_t FixedCos(int32_t angle);
void FixedSinCos(int32_t angle, int32_t* sine, int32_t* cosine);
// The angle of (x, y) in [0, 2^28); 0 for the zero vector.
int32_t FixedAtan2(int32_t x, int32_t y);
