// The fixture ground: a floor, steps and about two hundred crates over a 3000 x 3000 box (nine tiles).
#pragma once

#include <vector>

#include "RawRecastTile.h"

namespace navraw
{

inline std::vector<Box> FixtureBoxes()
{
    std::vector<Box> boxes;
    boxes.push_back(Box{{-1500, -20, -1500}, {1500, 0, 1500}});
    for (int i = 0; i < 4; ++i)
        boxes.push_back(Box{{-600.0f + float(i) * 100, 0, 200}, {-500.0f + float(i) * 100, 20.0f * float(i + 1), 600}});
    for (int i = 0; i < 195; ++i)
    {
        const float x = float((i * 37) % 28) * 100 - 1400, z = float((i * 53) % 28) * 100 - 1400;
        const float h = float(10 + (i % 5) * 40);
        boxes.push_back(Box{{x, 0, z}, {x + 40 + float(i % 3) * 20, h, z + 40}});
    }
    return boxes;
}

inline Settings FixtureSettings()
{
    Settings s;
    s.bmin[0] = s.bmin[2] = -1500;
    s.bmax[0] = s.bmax[2] = 1500;
    s.bmin[1] = -100;
    s.bmax[1] = 300;
    return s;
}

} // namespace navraw
