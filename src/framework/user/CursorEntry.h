// The cursor entry every local user holds a copy of: at most one cursor in this build.
#pragma once

#include <cstdint>

class CCursor;

constexpr uint32_t kCursorEntryCapacity = 1;

struct CursorEntry
{
    CCursor* cursors[kCursorEntryCapacity] = {};
    uint32_t count = 0;
};
