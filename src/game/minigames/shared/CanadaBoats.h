// The two boats of the Canada sea, kept entries 0 and 1 of the games set there.
#pragma once

#include <cstdint>

class SectorScene;

// One intro frame's boats: a draw d of 0..3 brings in the first for d 0 or 1 and the second for d 1 or
// 2, and sends the others out. Answers d, which the games' other moves follow.
uint32_t MoveCanadaBoats(SectorScene& scene);
