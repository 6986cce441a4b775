// Simulated device loss shared by the graphics backends: lost for a number of checks, then needing a reset.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstdint>

struct plGfxLostState
{
    bool lost = false;
    uint32_t checks = 0; // cooperative-level checks that still answer "lost"

    // The cooperative-level answer of a created device.
    plGfxResult Test()
    {
        if (!lost)
            return plGfxResult::Ok;
        if (checks > 0)
        {
            --checks;
            return plGfxResult::DeviceLost;
        }
        return plGfxResult::DeviceNotReset;
    }

    void Force(uint32_t lostChecks)
    {
        lost = true;
        checks = lostChecks;
    }
};
