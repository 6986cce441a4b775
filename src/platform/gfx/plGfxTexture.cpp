// Texture storage geometry shared by the backends: bytes per pixel or block and the layout of a level.
#include "platform/gfx/plGfxTypes.h"

// Returns the bytes of one pixel, or of one 4x4 block for the DXT formats, and reports through
// compressed (when it is non-null) whether the format is block-based. Any format not listed here
// gives 0 with compressed false. For example, DXT1 gives 8 and true, while R5G6B5 gives 2 and
// false.
uint32_t plGfxFormatBytes(plGfxFormat format, bool* compressed)
{
    bool blocks = false;
    uint32_t bytes = 0;
    switch (format)
    {
    case plGfxFormat::L8:
        bytes = 1;
        break;
    case plGfxFormat::A1R5G5B5:
    case plGfxFormat::X1R5G5B5:
    case plGfxFormat::R5G6B5:
    case plGfxFormat::A4R4G4B4:
    case plGfxFormat::R16F:
    case plGfxFormat::D16:
    case plGfxFormat::D16Lockable:
        bytes = 2;
        break;
    case plGfxFormat::A8R8G8B8:
    case plGfxFormat::X8R8G8B8:
    case plGfxFormat::R32F:
    case plGfxFormat::G16R16F:
    case plGfxFormat::D24S8:
    case plGfxFormat::D24X8:
        bytes = 4;
        break;
    case plGfxFormat::A16B16G16R16F:
    case plGfxFormat::G32R32F:
        bytes = 8;
        break;
    case plGfxFormat::A32B32G32R32F:
        bytes = 16;
        break;
    case plGfxFormat::DXT1:
        bytes = 8, blocks = true;
        break;
    case plGfxFormat::DXT2:
    case plGfxFormat::DXT3:
    case plGfxFormat::DXT4:
    case plGfxFormat::DXT5:
        bytes = 16, blocks = true;
        break;
    default:
        break;
    }
    if (compressed)
        *compressed = blocks;
    return bytes;
}

bool plGfxLevelLayoutOf(plGfxFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level,
                        plGfxLevelLayout* out)
{
    bool blocks = false;
    uint32_t bytes = plGfxFormatBytes(format, &blocks);
    // Levels of 32 or more are refused because shifting a 32-bit size by that many bits is
    // undefined.
    if (!bytes || !out || level >= 32)
        return false;
    // Each dimension halves per level but never drops below 1, and a zero size counts as 1. For
    // example, width 100 at level 3 gives 12, and at level 7 it gives 1.
    auto half = [level](uint32_t v) { return (v >> level) ? (v >> level) : 1u; };
    plGfxLevelLayout l;
    l.width = half(width ? width : 1);
    l.height = half(height ? height : 1);
    l.depth = half(depth ? depth : 1);
    if (blocks)
    {
        // Block formats round up to whole 4x4 blocks. A 10x6 DXT5 level gives 3 blocks of 16
        // bytes, so a 48-byte row pitch and 2 block rows.
        l.rowPitch = ((l.width + 3) / 4) * bytes;
        l.rows = (l.height + 3) / 4;
    }
    else
    {
        l.rowPitch = l.width * bytes;
        l.rows = l.height;
    }
    // The sizes are multiplied in 64 bits so they cannot wrap before the check, and any level over
    // 0x7FFFFFFF bytes is refused.
    uint64_t slice = static_cast<uint64_t>(l.rowPitch) * l.rows;
    uint64_t total = slice * l.depth;
    if (total > 0x7FFFFFFFu)
        return false;
    l.slicePitch = static_cast<uint32_t>(slice);
    l.bytes = static_cast<uint32_t>(total);
    *out = l;
    return true;
}
