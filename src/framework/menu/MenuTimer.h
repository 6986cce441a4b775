// Menu timers on the kernel's tick clock.
#pragma once

#include <cstdint>

// A menu timer: a tick stamp with a running bit, on the kernel's ticks, read in milliseconds (0 while stopped).
struct MenuTimer
{
    void Restart();
    void Stop() { flags &= uint8_t(~0x2); }
    float ElapsedMilliseconds() const;
    uint8_t flags = 0; // bit 1 running
    uint64_t start = 0;
};

