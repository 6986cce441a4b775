// The results page's actions: the advice text by the IQ result, the moving result arrow, the counting
// number, and the certificate of a test just taken.
#pragma once

#include <cstdint>

// The advice text id for a last result (taken unsigned: no result reads as the highest band).
uint32_t ResultAdviceTextId(int32_t lastResult);
// Where the arrow ends for a last result: min x plus the share (result - 20) / 160 of the way to max x,
// the subtraction unsigned and the share clamped to 0..1; min x outside the IQ test.
float ResultArrowX(float minX, float maxX, int32_t lastResult, bool inIqTest);
// The counted value at time share t (0..1) from start to end: a quadratic ease-out, else linear.
int32_t CountedValue(int32_t start, int32_t end, float t, bool easeOut);
// The result counted up to: solo score plus bonus, coach score, last IQ result by play mode; INT32_MIN in
// other modes.
int32_t GameResultToCount();

// Puts the results actions' handlers on their records.
void RegisterResultScriptHandlers();
