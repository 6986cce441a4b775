// A bare animation record for tests: its start and end frames and key rate, everything else zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "actor/qActorImage.h"

struct AnimHeaderImage
{
    uint8_t bytes[QA_ANIM_SIZE] = {};
    AnimHeaderImage(int32_t start, int32_t end, int32_t keyRate)
    {
        std::memcpy(bytes + QA_ANIM_START, &start, 4);
        std::memcpy(bytes + QA_ANIM_END, &end, 4);
        std::memcpy(bytes + QA_ANIM_KEY_RATE, &keyRate, 4);
    }
};
