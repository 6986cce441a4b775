// Read-only locks of a device surface (the back buffer or a colour surface) for the screenshot path.
// Main thread only.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstdint>
#include <vector>

// A surface as a lock sees it: its description and, while locked, a copy of its pixels.
struct QdSurface
{
    plGfxHandle handle = 0; // 0: the back buffer
    plGfxFormat format = plGfxFormat::Unknown;
    uint32_t width = 0, height = 0;
    bool locked = false;
    std::vector<uint8_t> pixels; // rows top first, packed, while locked
};

// The back buffer as this host reads it back: 32-bit blue, green, red, alpha at the display's size.
QdSurface qdBackBufferSurface();

// Bits per pixel of a lockable format, or 0 for one that has no entry (the caller's value then stays).
uint32_t qdSurfaceFormatBits(plGfxFormat format, uint32_t* is555, uint32_t* isFloat);

// Locks the whole surface for reading: the pixels (top row first, pitch bytes apart) or null with a log
// line. Sets the size, pitch and the two flags; the bits only for formats that have them. Any out pointer
// may be null.
void* qLockSurface(QdSurface* surface, uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel,
                   uint32_t* is555, uint32_t* pitch, uint32_t* isFloat);
// Ends a lock; a surface that is not locked logs the failure.
void qUnlockSurface(QdSurface* surface);
