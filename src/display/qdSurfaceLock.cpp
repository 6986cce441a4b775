// Read-only surface locks: the description, a copy of the pixels from the device, and the unlock.
#include "display/qdSurfaceLock.h"

#include "display/qdDisplayState.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

// Handle 0 is the default, which qLockSurface reads through ReadBackBuffer. The description is
// 32-bit A8R8G8B8 at the display's current width and height.
QdSurface qdBackBufferSurface()
{
    QdSurface s;
    s.format = plGfxFormat::A8R8G8B8;
    s.width = qdDisplay.width;
    s.height = qdDisplay.height;
    return s;
}

// Both flags are written as 0 for every format outside the 555 and float cases, including unlisted
// formats, which also return 0 bits.
uint32_t qdSurfaceFormatBits(plGfxFormat format, uint32_t* is555, uint32_t* isFloat)
{
    uint32_t five = 0, flt = 0, bits = 0;
    switch (format)
    {
    case plGfxFormat::R8G8B8:
    case plGfxFormat::D24S8:
        bits = 24;
        break;
    case plGfxFormat::R5G6B5:
    case plGfxFormat::D16Lockable:
    case plGfxFormat::D16:
        bits = 16;
        break;
    case plGfxFormat::X1R5G5B5:
    case plGfxFormat::A1R5G5B5:
        bits = 16, five = 1;
        break;
    case plGfxFormat::D32FLockable:
        bits = 32, flt = 1;
        break;
    case plGfxFormat::A8R8G8B8:
    case plGfxFormat::X8R8G8B8:
    case plGfxFormat::D32:
        bits = 32;
        break;
    default:
        break;
    }
    if (is555)
        *is555 = five;
    if (isFloat)
        *isFloat = flt;
    return bits;
}

namespace
{
// Bytes per pixel of the copy for formats the bits table leaves out; 0 for block-compressed ones.
uint32_t OtherFormatBytes(plGfxFormat format)
{
    // These sizes are consulted only when qdSurfaceFormatBits returns 0 bits.
    switch (format)
    {
    case plGfxFormat::L8:
        return 1;
    case plGfxFormat::A4R4G4B4:
    case plGfxFormat::R16F:
        return 2;
    case plGfxFormat::A2R10G10B10:
    case plGfxFormat::D24X8:
    case plGfxFormat::G16R16F:
    case plGfxFormat::R32F:
        return 4;
    case plGfxFormat::A16B16G16R16F:
    case plGfxFormat::G32R32F:
        return 8;
    case plGfxFormat::A32B32G32R32F:
        return 16;
    default:
        return 0;
    }
}
} // namespace

// The bytes per pixel come from the bits table divided by 8, or else from OtherFormatBytes:
// A8R8G8B8 gives 4 and R16F gives 2. The pitch is width × bytes per pixel with no padding. The
// copy lives in surface->pixels until qUnlockSurface.
void* qLockSurface(QdSurface* surface, uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel,
                   uint32_t* is555, uint32_t* pitch, uint32_t* isFloat)
{
    plGfxDevice* device = qdDisplay.device;
    // An unusable description is logged with the device's InvalidCall text, and the surface is
    // left untouched.
    if (!surface || !device || surface->format == plGfxFormat::Unknown || !surface->width || !surface->height)
    {
        qkLog("qLockSurface: GetDesc failed (%s)\n", plGfxResultText(plGfxResult::InvalidCall));
        return nullptr;
    }
    uint32_t five = 0, flt = 0;
    const uint32_t bits = qdSurfaceFormatBits(surface->format, &five, &flt);
    const uint32_t pixelBytes = bits ? bits / 8 : OtherFormatBytes(surface->format);
    // Block-compressed surfaces have no rows of pixels; a second lock is refused as the device would.
    if (pixelBytes == 0 || surface->locked)
    {
        qkLog("qLockSurface: Lock failed (%s)\n", plGfxResultText(plGfxResult::InvalidCall));
        return nullptr;
    }
    const uint32_t rowBytes = surface->width * pixelBytes;
    // The total is computed in size_t, so width × height × bytes cannot wrap in 32 bits before the
    // cap checks below.
    const size_t bytes = size_t(rowBytes) * surface->height;
    bool read = false;
    if (surface->handle == 0)
    {
        // The back buffer reads back as 32-bit pixels whatever its format.
        if (bits == 32 && !flt)
        {
            surface->pixels.assign(bytes, 0);
            read = device->ReadBackBuffer(0, 0, int32_t(surface->width), int32_t(surface->height),
                                          reinterpret_cast<uint32_t*>(surface->pixels.data()));
        }
    }
    else if (bytes <= UINT32_MAX)
    {
        surface->pixels.assign(bytes, 0);
        read = device->ReadSurface(surface->handle, surface->pixels.data(), uint32_t(bytes));
    }
    if (!read)
    {
        // The buffer's storage is released, so a failed lock holds no memory, and locked stays
        // false.
        surface->pixels.clear();
        surface->pixels.shrink_to_fit();
        qkLog("qLockSurface: Lock failed (%s)\n", plGfxResultText(plGfxResult::Fail));
        return nullptr;
    }
    surface->locked = true;
    if (width)
        *width = surface->width;
    if (height)
        *height = surface->height;
    // bitsPerPixel is left untouched for formats known only to OtherFormatBytes, such as L8.
    if (bitsPerPixel && bits)
        *bitsPerPixel = bits;
    if (is555)
        *is555 = five;
    if (isFloat)
        *isFloat = flt;
    if (pitch)
        *pitch = rowBytes;
    return surface->pixels.data();
}

// Nothing is written back to the device; the copy is dropped and its storage released.
void qUnlockSurface(QdSurface* surface)
{
    if (!surface || !surface->locked)
    {
        qkLog("qUnlockSurface: *** Unlock surface FAILED (%s) ***\n",
              plGfxResultText(plGfxResult::InvalidCall));
        return;
    }
    surface->locked = false;
    surface->pixels.clear();
    surface->pixels.shrink_to_fit();
}
