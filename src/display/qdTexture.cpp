// Textures: formats and level geometry, records and their device textures, package images, frames,
// locks, the white texture, device loss and the upload-slot service.
#include "display/qdTexture.h"

#include "display/qdBuffers.h"
#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "display/qdTextureStage.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkModule.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Marks a bits field that has no value: Geometry reads it as 16, and qdGetFormatInfo refuses to
// report it.
constexpr uint8_t kNone = 0xFF;

// Maps an engine format id to its device format and stored geometry. The runtime, fill and
// deviceCreate flags gate qdCreateTexture, the filling of package pixels, and CreateDeviceTextures
// respectively.
struct FormatRow
{
    uint8_t id;
    plGfxFormat device;
    uint8_t bits;      // kNone: none
    // The smallest byte count any level takes. For id 18, a 1×1 level counts 8 bytes instead of
    // the 0 that 4 bits per pixel would give.
    uint32_t smallest; // 0: none
    bool runtime;      // qdCreateTexture takes it
    bool fill;         // filled from package images
    bool deviceCreate; // device textures can be made of it
};

// Ids 7 and 10 store 8 and 4 bits per pixel but create A8R8G8B8 device textures that stay
// unfilled. Ids 79–83 and 85 cannot be created on the device. Ids 83 and 84 share a device format,
// but only 84 can be created.
constexpr FormatRow kFormats[] = {
    {1, plGfxFormat::A8R8G8B8, 32, 1, true, true, true},
    {4, plGfxFormat::A1R5G5B5, 16, 1, true, true, true},
    {7, plGfxFormat::A8R8G8B8, 8, 1, false, false, true},
    {10, plGfxFormat::A8R8G8B8, 4, 1, false, false, true},
    {14, plGfxFormat::A4R4G4B4, 16, 1, true, true, true},
    {18, plGfxFormat::DXT1, 4, 8, true, true, true},
    {19, plGfxFormat::DXT2, 8, 16, true, true, true},
    {20, plGfxFormat::DXT3, 8, 16, true, true, true},
    {21, plGfxFormat::DXT4, 8, 16, true, true, true},
    {22, plGfxFormat::DXT5, 8, 16, true, true, true},
    {77, plGfxFormat::D24S8, 32, 1, true, false, true},
    {78, plGfxFormat::L8, 8, 0, true, false, true},
    {79, plGfxFormat::R16F, kNone, 0, false, false, false},
    {80, plGfxFormat::R32F, 32, 1, false, false, false},
    {81, plGfxFormat::G16R16F, 32, 1, false, false, false},
    {82, plGfxFormat::G32R32F, 64, 1, false, false, false},
    {83, plGfxFormat::A16B16G16R16F, 64, 1, false, false, false},
    {84, plGfxFormat::A16B16G16R16F, 64, 1, true, false, true},
    {85, plGfxFormat::A32B32G32R32F, 128, 1, false, false, false},
};

// A linear search that returns the first row with the id, or null for an unknown id.
const FormatRow* Row(uint32_t id)
{
    for (const FormatRow& r : kFormats)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Geometry values, with the implementer's choices where the table has none (identifiers 78 and 79).
bool Geometry(uint32_t id, uint32_t* bits, uint32_t* smallest)
{
    const FormatRow* r = Row(id);
    // Substituting 16 bits and a smallest size of 1 gives every known id usable geometry, even ids
    // 78 and 79.
    if (!r)
        return false;
    *bits = r->bits == kNone ? 16 : r->bits;
    *smallest = r->smallest ? r->smallest : 1;
    return true;
}

bool IsDxt(uint32_t id)
{
    // Ids 18–22 are exactly the DXT rows of the table.
    return id >= 18 && id <= 22;
}

// Head of a doubly linked list threaded through nextTexture and prevTexture. NewRecord pushes
// records at the front and FreeRecord removes them; the device-loss and suspend walks visit this
// list.
TextureHandle* g_textures = nullptr; // every live texture
// g_white and g_whiteDevice are set together in qdCreateWhiteTexture and cleared together in
// qdReleaseTexture.
TextureHandle* g_white = nullptr;
plGfxHandle g_whiteDevice = 0;
// Incremented on each Name call, so two run-time textures with the same name get different hashes.
uint32_t g_sequence = 0; // seeds the name hashes of run-time textures

void Link(TextureHandle* t)
{
    t->nextTexture = g_textures;
    t->prevTexture = nullptr;
    if (g_textures)
        g_textures->prevTexture = t;
    g_textures = t;
}

// g_textures changes only when t is the head. Clearing t's links means a second Unlink changes
// nothing.
void Unlink(TextureHandle* t)
{
    if (t->prevTexture)
        t->prevTexture->nextTexture = t->nextTexture;
    else if (g_textures == t)
        g_textures = t->nextTexture;
    if (t->nextTexture)
        t->nextTexture->prevTexture = t->prevTexture;
    t->prevTexture = t->nextTexture = nullptr;
}

// A record with its frame slots (and durations when asked), linked.
TextureHandle* NewRecord(uint32_t frameCount, bool durations)
{
    // The frame slots are zero-initialised, so an unfilled slot reads as no device texture. If any
    // allocation fails, everything is freed and null returned. dataRecord points at the record
    // itself until qdTextureSetSource changes it.
    auto* t = new (std::nothrow) TextureHandle();
    if (!t)
        return nullptr;
    t->type = QK_RES_TEXTURE;
    t->frames = new (std::nothrow) plGfxHandle[frameCount]();
    uint32_t* d = durations ? new (std::nothrow) uint32_t[frameCount]() : nullptr;
    if (!t->frames || (durations && !d))
    {
        delete[] t->frames;
        delete[] d;
        delete t;
        return nullptr;
    }
    t->frameDurations = d;
    // Every caller passes a count that fits in 8 bits.
    t->frameCount = static_cast<uint8_t>(frameCount);
    t->dataRecord = t;
    Link(t);
    return t;
}

// A cube keeps its one device texture in slot 0, so only that slot is touched. Slots are zeroed
// even when no device exists, and the record itself stays linked.
void ReleaseDeviceTextures(TextureHandle* t)
{
    plGfxDevice* d = qdDisplay.device;
    uint32_t slots = (t->textureFlags & QD_TEX_CUBE) ? 1u : t->frameCount;
    for (uint32_t i = 0; i < slots; ++i)
    {
        if (t->frames[i] && d)
            d->ReleaseTexture(t->frames[i]);
        t->frames[i] = 0;
    }
    t->currentDevice = 0;
}

// Records from qdFixupFontTexture carry QD_TEXOWN_NOT_FREED until qdReleaseFontTexture clears it.
// While the flag is set, only the arrays are freed and the record stays allocated.
void FreeRecord(TextureHandle* t)
{
    Unlink(t);
    delete[] t->frames;
    delete[] t->frameDurations;
    t->frames = nullptr;
    t->frameDurations = nullptr;
    delete t->keptLevels;
    t->keptLevels = nullptr;
    if (!(t->ownership & QD_TEXOWN_NOT_FREED))
        delete t;
}

// What the device stores for one frame (all faces of a cube); formats whose stored pixels are smaller
// than their device pixels (7 and 10) weigh what the device holds. UINT64_MAX when a level has no layout.
uint64_t DeviceFrameBytes(const FormatRow& r, const plGfxTextureDesc& desc)
{
    // An unknown level layout returns UINT64_MAX at once, which WithinCap tests before
    // multiplying, so the sentinel never takes part in arithmetic.
    uint64_t total = 0;
    for (uint32_t level = 0; level < desc.levels; ++level)
    {
        plGfxLevelLayout l;
        if (!plGfxLevelLayoutOf(r.device, desc.width, desc.height, desc.depth, level, &l))
            return UINT64_MAX;
        total += static_cast<uint64_t>(l.bytes) * plGfxFaceCount(desc);
    }
    return total;
}

// True when the texture's stored or device size passes the cap that every device object shares.
bool WithinCap(uint64_t storedBytes, const FormatRow& r, const plGfxTextureDesc& desc, uint32_t slots)
{
    // CreateDeviceTextures passes 0 stored bytes, so only the device size is weighed there. The
    // frame size is multiplied by the slot count in 64 bits.
    const uint64_t frame = DeviceFrameBytes(r, desc);
    return storedBytes <= QD_MAX_BUFFER_BYTES && frame != UINT64_MAX && frame * slots <= QD_MAX_BUFFER_BYTES;
}

// One device texture per frame (a volume per frame when depth is 2 or more); 0 at the first failure, or when
// the frames together pass the cap (with a log line).
int CreateDeviceTextures(TextureHandle* t, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                         uint32_t levels, uint32_t frames)
{
    const FormatRow* r = Row(format);
    plGfxDevice* d = qdLiveDevice();
    if (!r || !r->deviceCreate || !d)
        return 0;
    plGfxTextureDesc desc;
    // A depth of 2 or more makes each frame a volume; otherwise the depth is forced to 1.
    desc.kind = depth >= 2 ? plGfxTextureKind::Volume : plGfxTextureKind::Plain;
    desc.width = width;
    desc.height = height;
    desc.depth = depth >= 2 ? depth : 1;
    desc.levels = levels;
    desc.format = r->device;
    // Id 77 is created as a depth-stencil surface in the default pool; DescOf repeats this so
    // recreation matches.
    if (format == 77)
        desc.usage = PL_GFX_USAGE_DEPTHSTENCIL, desc.pool = plGfxPool::Default;
    if (!WithinCap(0, *r, desc, frames))
    {
        qkLog("qdCreateTexture: texture of %ux%ux%u, %u levels, %u frames refused (beyond %u MiB)\n", width,
              height, desc.depth, levels, frames, static_cast<uint32_t>(QD_MAX_BUFFER_BYTES >> 20));
        return 0;
    }
    // Device sizes are kept in 16 bits, which holds the 8192 limit FromImage applies.
    t->deviceWidth = static_cast<uint16_t>(width);
    t->deviceHeight = static_cast<uint16_t>(height);
    // Creation stops at the first null. Frames made before it stay in their slots, and every
    // caller then releases them through ReleaseDeviceTextures.
    for (uint32_t i = 0; i < frames; ++i)
    {
        t->frames[i] = d->CreateTexture(desc);
        if (!t->frames[i])
            return 0;
    }
    return 1;
}

// Rebuilds the creation description from the record for qdRecreateTextureDevices. It uses the
// device size, which may be halved, not the stored size.
plGfxTextureDesc DescOf(const TextureHandle* t)
{
    plGfxTextureDesc desc;
    const FormatRow* r = Row(t->format);
    desc.kind = (t->textureFlags & QD_TEX_CUBE) ? plGfxTextureKind::Cube
                : t->depth >= 2                 ? plGfxTextureKind::Volume
                                                : plGfxTextureKind::Plain;
    desc.width = t->deviceWidth;
    desc.height = t->deviceHeight;
    desc.depth = t->depth >= 2 ? t->depth : 1;
    desc.levels = t->mipLevels;
    desc.format = r ? r->device : plGfxFormat::Unknown;
    if (t->format == 77)
        desc.usage = PL_GFX_USAGE_DEPTHSTENCIL, desc.pool = plGfxPool::Default;
    return desc;
}

uint32_t SlotCount(const TextureHandle* t)
{
    return (t->textureFlags & QD_TEX_CUBE) ? 1u : t->frameCount;
}

// Without a name, the record keeps its default hash and g_sequence does not advance.
void Name(TextureHandle* t, const char* name)
{
    if (!name)
        return;
    t->displayName = name;
    t->nameHash = qkStrCrc32(name, g_sequence++);
}

// Level geometry in 64 bits, so that no declared size wraps; false for a format without geometry.
bool LevelGeometry(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t level,
                   uint64_t* size, uint64_t* offset, uint32_t* rowBytes)
{
    // Each level halves every dimension down to 1, and offset sums the sizes of the levels before
    // it. For format 1 at 8×8, levels are 256, 64 and 16 bytes, so level 2 sits at offset 320 with
    // 8-byte rows. For DXT1 at 4×4, level 0 is 4 × 2 = 8 bytes, and level 2 (1×1) computes 0,
    // which the smallest size raises to 8.
    uint32_t bits = 0, smallest = 0;
    if (!Geometry(format, &bits, &smallest))
        return false;
    uint64_t w = std::max(1u, width), h = std::max(1u, height), d = std::max(1u, depth), at = 0, bytes = 0;
    for (uint32_t n = 0;; ++n)
    {
        bytes = std::max<uint64_t>(smallest, d * h * ((w * bits) >> 3));
        if (n == level)
            break;
        at += bytes;
        w = std::max<uint64_t>(1, w >> 1), h = std::max<uint64_t>(1, h >> 1),
        d = std::max<uint64_t>(1, d >> 1);
    }
    if (size)
        *size = bytes;
    if (offset)
        *offset = at;
    if (rowBytes)
        *rowBytes = static_cast<uint32_t>((w * bits) >> 3);
    return true;
}

// Returns 0 for an unknown format or a level larger than 32 bits.
uint32_t LevelSize(uint32_t format, uint32_t w, uint32_t h, uint32_t d, uint32_t level, uint32_t* rowBytes)
{
    return qdTextureGetLevelSize(format, w, h, d, level, nullptr, rowBytes);
}

// Copies one stored level into a device level of the same size, reading no further than the stored level.
void CopyLevel(uint8_t* dst, const plGfxLevelLayout& l, const uint8_t* src, uint32_t srcBytes,
               uint32_t format, uint32_t srcWidth)
{
    uint32_t srcPitch, rows;
    if (IsDxt(format))
    {
        // For compressed formats, the source pitch is one row of 4×4 blocks: width × 2 bytes for
        // 8-byte blocks (id 18) and width × 4 for 16-byte blocks, never less than one block. At
        // width 16, id 18 gives 32 bytes, which is four blocks.
        uint32_t block = format == 18 ? 8 : 16;
        srcPitch = std::max(block, srcWidth * (format == 18 ? 2u : 4u));
        rows = l.rows * l.depth;
    }
    else
    {
        uint32_t bits = 0, smallest = 0;
        Geometry(format, &bits, &smallest);
        srcPitch = (srcWidth * bits) >> 3;
        rows = l.rows * l.depth;
    }
    // Each row copies the smallest of the source pitch, the device row pitch and the source bytes
    // left. The loop stops once the source is exhausted, leaving any later device rows as they
    // were.
    for (uint32_t r = 0; r < rows; ++r)
    {
        uint64_t from = static_cast<uint64_t>(r) * srcPitch;
        if (from >= srcBytes)
            break;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({srcPitch, l.rowPitch, srcBytes - from}));
        std::memcpy(dst + static_cast<size_t>(r) * l.rowPitch, src + from, n);
    }
}

// The last level of a half-size texture from the stored level above it: every other pixel, or the
// top-left blocks of a compressed level.
void ShrinkLevel(uint8_t* dst, const plGfxLevelLayout& l, const uint8_t* src, uint32_t srcBytes,
                 uint32_t format, uint32_t srcWidth, uint32_t srcHeight)
{
    if (IsDxt(format))
    {
        // Compressed levels are not resampled: CopyLevel copies the top-left blocks, clipped to
        // the device row pitch.
        CopyLevel(dst, l, src, srcBytes, format, srcWidth);
        return;
    }
    uint32_t bits = 0, smallest = 0;
    Geometry(format, &bits, &smallest);
    uint32_t bytes = bits >> 3, srcPitch = (srcWidth * bits) >> 3;
    // Device pixel (x, y) takes source pixel (2x, 2y), clamped to the last column and row; with a
    // source 3 wide, x = 2 reads column min(4, 2) = 2. Reads that would pass srcBytes are skipped.
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t x = 0; x < l.width; ++x)
        {
            uint64_t from = static_cast<uint64_t>(std::min(2 * y, srcHeight - 1)) * srcPitch +
                            static_cast<uint64_t>(std::min(2 * x, srcWidth - 1)) * bytes;
            if (from + bytes <= srcBytes)
                std::memcpy(dst + static_cast<size_t>(y) * l.rowPitch + x * bytes, src + from, bytes);
        }
}

// The whole package entry: pixel offsets are measured from bytes.
struct Image
{
    const uint8_t* bytes;
    uint32_t size;
};

// Size of one frame's levels by the stored geometry.
uint64_t FrameBytes(uint32_t format, uint32_t w, uint32_t h, uint32_t d, uint32_t levels)
{
    // Levels whose geometry is unknown add nothing; FromImage passes only ids that Row found.
    uint64_t total = 0, size = 0;
    for (uint32_t level = 0; level < levels; ++level)
        if (LevelGeometry(format, w, h, d, level, &size, nullptr, nullptr))
            total += size;
    return total;
}

// Locks one face and level on the device, copies or shrinks the stored level into it, and unlocks.
// Returns false only when the lock fails.
bool UploadLevel(plGfxHandle texture, uint32_t face, uint32_t level, const uint8_t* src, uint32_t srcBytes,
                 uint32_t format, uint32_t srcWidth, uint32_t srcHeight, bool shrink)
{
    plGfxDevice* d = qdLiveDevice();
    plGfxLevelLayout l;
    auto* dst = static_cast<uint8_t*>(d->LockTexture(texture, face, level, &l));
    if (!dst)
        return false;
    if (shrink)
        ShrinkLevel(dst, l, src, srcBytes, format, srcWidth, srcHeight);
    else
        CopyLevel(dst, l, src, srcBytes, format, srcWidth);
    d->UnlockTexture(texture, face, level);
    return true;
}

int FillFromImage(TextureHandle* t, const Image& image, uint32_t pixelStart)
{
    const bool volume = t->depth >= 2;
    // Halving applies only to non-volume textures while the display asks for half textures. The
    // device texture keeps the stored level count at half the width and height.
    const bool half = !volume && (qdDisplay.flags & QD_DISPLAY_HALF_TEXTURES);
    auto halve = [half](uint32_t v) { return half ? std::max(1u, v >> 1) : v; };
    if (!CreateDeviceTextures(t, halve(t->width), halve(t->height), t->depth, t->format, t->mipLevels,
                              t->frameCount))
        return 0;
    t->currentDevice = t->frames[0];
    t->currentFrame = 0;
    const FormatRow* r = Row(t->format);
    // Formats without fill (ids 7, 10, 77, 78 and 84) end here with blank device textures.
    if (!r->fill)
        return 1;
    const uint8_t* src = image.bytes + pixelStart;
    for (uint32_t frame = 0; frame < t->frameCount; ++frame)
    {
        // starts holds prefix sums of the stored level sizes, and each frame then advances by the
        // last sum. For format 1 at 8×8 with 3 levels, starts is 0, 256, 320, 336.
        std::vector<uint32_t> starts(t->mipLevels + 1, 0);
        for (uint32_t level = 0; level < t->mipLevels; ++level)
            starts[level + 1] =
                starts[level] + LevelSize(t->format, t->width, t->height, t->depth, level, nullptr);
        for (uint32_t level = 0; level < t->mipLevels; ++level)
        {
            // Half size: level n is the stored level n + 1, the last one shrunk from the stored last.
            uint32_t from = half && level + 1 < t->mipLevels ? level + 1 : level;
            // For example, stored levels 8, 4, 2 become device levels 4, 2, 1. Device level 0
            // takes stored level 1, level 1 takes stored level 2, and level 2 is shrunk from
            // stored level 2.
            bool shrink = half && level + 1 == t->mipLevels;
            uint32_t w = std::max(1u, static_cast<uint32_t>(t->width) >> from);
            uint32_t h = std::max(1u, static_cast<uint32_t>(t->height) >> from);
            if (!UploadLevel(t->frames[frame], 0, level, src + starts[from], starts[from + 1] - starts[from],
                             t->format, w, h, shrink))
                return 0;
        }
        src += starts[t->mipLevels];
    }
    return 1;
}

// One device cube texture goes into slot 0. The stored data is face-major: all levels of face 0,
// then face 1, and so on. frameCount drops to 1 because FromImage's six frames are the faces,
// which cube textures never halve.
int LoadCube(TextureHandle* t, const Image& image, uint32_t pixelStart)
{
    plGfxDevice* d = qdLiveDevice();
    const FormatRow* r = Row(t->format);
    if (!d || !(t->textureFlags & QD_TEX_CUBE) || t->width != t->height || !r || !r->fill)
        return 0;
    plGfxTextureDesc desc;
    desc.kind = plGfxTextureKind::Cube;
    desc.width = desc.height = t->width;
    desc.levels = t->mipLevels;
    desc.format = r->device;
    t->deviceWidth = t->deviceHeight = t->width;
    t->frames[0] = d->CreateTexture(desc);
    if (!t->frames[0])
        return 0;
    t->currentDevice = t->frames[0];
    t->frameCount = 1;
    const uint8_t* src = image.bytes + pixelStart;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < t->mipLevels; ++level)
        {
            uint32_t size = LevelSize(t->format, t->width, t->height, 1, level, nullptr);
            uint32_t w = std::max(1u, static_cast<uint32_t>(t->width) >> level);
            if (!UploadLevel(t->frames[0], face, level, src, size, t->format, w, w, false))
                return 0;
            src += size;
        }
    t->dataRecord = t;
    return 1;
}

// Whether every stored texel has alpha 1, read from the alpha byte of four-byte texels (B G R A); other
// formats are taken as see-through.
bool PixelsOpaque(uint8_t format, const uint8_t* pixels, uint64_t bytes)
{
    if (format != 1 || bytes % 4 != 0)
        return false;
    // Every fourth byte from offset 3 is tested across all frames and levels, and the first byte
    // other than 0xFF ends the scan as not opaque.
    for (uint64_t i = 3; i < bytes; i += 4)
        if (pixels[i] != 0xFF)
            return false;
    return true;
}

// Decodes and checks the stored record; the pixel data must hold every level of every frame, and the
// texture must fit the cap of device objects. A refusal is one log line naming the texture.
TextureHandle* FromImage(const uint8_t* bytes, uint32_t size, uint32_t nameHash)
{
    // Every refusal goes through this lambda, so each one logs once with the name hash and yields
    // null.
    auto refuse = [nameHash](const char* fault)
    {
        qkLog("qdFixupTexture: texture 0x%08X refused (%s)\n", nameHash, fault);
        return nullptr;
    };
    // The record has a 124-byte header with fields at fixed offsets.
    if (!bytes || size < 124)
        return refuse("record cut short");
    const uint8_t format = bytes[60];
    const uint16_t width = qkLoadU16(bytes + 62), height = qkLoadU16(bytes + 64);
    const uint16_t flags = qkLoadU16(bytes + 66);
    const uint8_t levels = bytes[77], frames = bytes[78];
    // A stored depth of 0 is read as 1.
    const uint16_t depth = std::max<uint16_t>(1, qkLoadU16(bytes + 90));
    const FormatRow* r = Row(format);
    const bool cube = (flags & QD_TEX_CUBE) != 0;
    // Counts the levels from the largest dimension down to 1. For 256, shifting by 8 still leaves
    // 1 and shifting by 9 leaves 0, so 9 levels are allowed; for 300 it is also 9.
    uint32_t maxLevels = 1;
    while ((std::max<uint32_t>({width, height, depth}) >> maxLevels) != 0)
        ++maxLevels;
    if (!r || !r->deviceCreate)
        return refuse("format");
    if (!width || !height || width > 8192 || height > 8192 || depth > 2048)
        return refuse("size");
    if (!levels || levels > maxLevels)
        return refuse("mip levels");
    // A cube's frames are its six faces, so it must be square, flat, and of a format that is
    // filled from package images.
    if (!frames || (cube && (frames != 6 || width != height || depth != 1 || !r->fill)))
        return refuse("frames");
    // Volumes may be neither cubes nor compressed.
    if (depth >= 2 && (cube || IsDxt(format)))
        return refuse("volume");
    // The header is followed by two 4-byte values per frame, the second run being the durations,
    // so 6 frames put the pixels at offset 172.
    const uint64_t pixelStart = 124 + 8ull * frames;
    if (pixelStart > size)
        return refuse("frame tables");
    // Every format declares its levels, the ones left blank too: nothing is made that the entry does
    // not pay for.
    const uint64_t declared = FrameBytes(format, width, height, depth, levels) * frames;
    plGfxTextureDesc desc;
    desc.kind = cube         ? plGfxTextureKind::Cube
                : depth >= 2 ? plGfxTextureKind::Volume
                             : plGfxTextureKind::Plain;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.levels = levels;
    // A cube weighs one device slot. The cap and the length of the data are both checked before
    // anything is allocated.
    if (!WithinCap(declared, *r, desc, cube ? 1 : frames))
        return refuse("larger than the 256 MiB cap");
    // pixelStart <= size was checked above, so this subtraction cannot wrap.
    if (declared > size - pixelStart)
        return refuse("pixel data shorter than declared");
    TextureHandle* t = NewRecord(frames, true);
    if (!t)
        return refuse("no memory for the record");
    // NewRecord allocated this array writable; only the record's field is const.
    uint32_t* durations = const_cast<uint32_t*>(t->frameDurations);
    for (uint32_t i = 0; i < frames; ++i)
        durations[i] = qkLoadU32(bytes + 124 + 4 * frames + 4 * i);
    t->format = format;
    t->width = width;
    t->height = height;
    // Volume textures also get QD_TEX_VOLUME, so qdTextureLock and qdTextureUnlock refuse them.
    t->textureFlags = static_cast<uint16_t>(flags | (depth >= 2 ? QD_TEX_VOLUME : 0));
    t->mipLevels = levels;
    t->totalDuration = qkLoadU32(bytes + 84);
    t->depth = depth;
    t->defaultAddress = bytes[108];
    t->defaultFilter = bytes[109];
    t->defaultSampling = bytes[110];
    t->defaultAnisotropy = qkLoadU32(bytes + 112);
    // The LOD bias bytes are copied as they are into the float.
    std::memcpy(&t->defaultLodBias, bytes + 116, 4);
    Image image = {bytes, size};
    int ok = cube ? LoadCube(t, image, static_cast<uint32_t>(pixelStart))
                  : FillFromImage(t, image, static_cast<uint32_t>(pixelStart));
    // Device textures already made are released before the record is unlinked and freed, so a
    // refusal leaves nothing behind.
    if (!ok)
    {
        ReleaseDeviceTextures(t);
        FreeRecord(t);
        return refuse("device texture could not be made");
    }
    // Opacity is judged over every declared byte of every frame, and only format 1 can be found
    // opaque.
    t->opaque = PixelsOpaque(format, bytes + pixelStart, declared);
    t->dirty = 1;
    return t;
}

QkResourceRecord* LoadTextureEntry(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    TextureHandle* t = FromImage(static_cast<const uint8_t*>(data), size, nameHash);
    if (!t)
        return nullptr;
    if (keep)
        *keep = 0; // the managed device textures hold the pixels
    return t;
}

// Package entries go through the same reference counting as every other texture.
int ReleaseTextureEntry(QkResourceRecord* record)
{
    return qdReleaseTexture(static_cast<TextureHandle*>(record));
}
} // namespace

int qdGetFormatInfo(uint32_t format, uint8_t* bitsPerPixel, uint32_t* smallestLevel)
{
    // Only ids 1–132 are searched. Unlike Geometry, a requested field that has no value fails the
    // whole call: id 78 reports 8 bits but fails when its smallest level is asked for.
    const FormatRow* r = format >= 1 && format <= 132 ? Row(format) : nullptr;
    if (!r || (bitsPerPixel && r->bits == kNone) || (smallestLevel && r->smallest == 0))
        return 0;
    if (bitsPerPixel)
        *bitsPerPixel = r->bits;
    if (smallestLevel)
        *smallestLevel = r->smallest;
    return 1;
}

plGfxFormat qdEngineFormatToDevice(uint32_t format)
{
    const FormatRow* r = Row(format);
    return r ? r->device : plGfxFormat::Unknown;
}

// The reverse mapping is not one-to-one. A8R8G8B8 comes back as 1, never 7 or 10. A16B16G16R16F
// comes back as 83, never 84. L8 and D24S8 give 0.
uint32_t qdDeviceFormatToEngine(plGfxFormat format)
{
    switch (format)
    {
    case plGfxFormat::A8R8G8B8:
    case plGfxFormat::X8R8G8B8: // 32 bits, as the display counts it
        return 1;
    case plGfxFormat::X1R5G5B5:
    case plGfxFormat::A1R5G5B5:
        return 4;
    case plGfxFormat::A4R4G4B4:
        return 14;
    case plGfxFormat::R16F:
        return 79;
    case plGfxFormat::G16R16F:
        return 81;
    case plGfxFormat::A16B16G16R16F:
        return 83;
    case plGfxFormat::R32F:
        return 80;
    case plGfxFormat::G32R32F:
        return 82;
    case plGfxFormat::A32B32G32R32F:
        return 85;
    case plGfxFormat::DXT1:
        return 18;
    case plGfxFormat::DXT2:
        return 19;
    case plGfxFormat::DXT3:
        return 20;
    case plGfxFormat::DXT4:
        return 21;
    case plGfxFormat::DXT5:
        return 22;
    default:
        return 0;
    }
}

uint32_t qdTextureGetLevelSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                               uint32_t level, uint32_t* offset, uint32_t* rowBytes)
{
    uint64_t size = 0, at = 0;
    // An unknown format, or a level larger than 32 bits, returns 0, the same value a caller gets
    // for both.
    if (!LevelGeometry(format, width, height, depth, level, &size, &at, rowBytes))
        return 0;
    if (offset)
        *offset = static_cast<uint32_t>(at);
    return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

TextureHandle* qdCreateTexture(const char* name, uint16_t width, uint16_t height, uint8_t mipLevels,
                               uint8_t frameCount, uint32_t creationFlags, uint8_t format, const AllocDesc*)
{
    const FormatRow* r = Row(format);
    // Only runtime formats are accepted, and every size and count must be non-zero; the AllocDesc
    // is not read.
    if (!r || !r->runtime || !width || !height || !mipLevels || !frameCount)
        return nullptr;
    TextureHandle* t = NewRecord(frameCount, false);
    if (!t)
        return nullptr;
    t->format = format;
    t->width = width;
    t->height = height;
    t->depth = 1;
    uint16_t flags = 0;
    if (creationFlags & QD_TEXCREATE_POINT_CLAMP)
        flags |= QD_TEX_POINT_CLAMP;
    if (creationFlags & QD_TEXCREATE_04)
        flags |= QD_TEX_FLAG_04;
    if (creationFlags & QD_TEXCREATE_20)
        flags |= QD_TEX_FLAG_20;
    if (creationFlags & QD_TEXCREATE_08)
        flags |= QD_TEX_FLAG_08;
    // Any creation flag at all, even QD_TEXCREATE_CLEAR alone, marks the record as created with
    // flags.
    if (creationFlags)
        flags |= QD_TEX_CREATED_WITH_FLAGS;
    t->textureFlags = flags;
    t->mipLevels = mipLevels;
    if (!CreateDeviceTextures(t, width, height, 1, format, mipLevels, frameCount))
    {
        ReleaseDeviceTextures(t);
        FreeRecord(t);
        return nullptr;
    }
    t->currentDevice = t->frames[0];
    t->currentFrame = 0;
    // Each level of each frame is zeroed through a device lock. A lock that fails tears down the
    // whole texture.
    if (creationFlags & QD_TEXCREATE_CLEAR)
        for (uint32_t frame = 0; frame < frameCount; ++frame)
            for (uint32_t level = 0; level < mipLevels; ++level)
            {
                plGfxLevelLayout l;
                void* p = qdLiveDevice()->LockTexture(t->frames[frame], 0, level, &l);
                if (!p)
                {
                    qkLog("qdCreateTexture: Could not lock texture surface\n");
                    ReleaseDeviceTextures(t);
                    FreeRecord(t);
                    return nullptr;
                }
                std::memset(p, 0, l.bytes);
                qdLiveDevice()->UnlockTexture(t->frames[frame], 0, level);
                t->dirty = 1;
            }
    // Naming happens only after creation succeeds, so a failed texture never consumes a g_sequence
    // value.
    Name(t, name);
    qkAddResource(t, 0, static_cast<uint32_t>(sizeof(TextureHandle) + 4u * frameCount), 0xFFFFFFFFu);
    return t;
}

TextureHandle* qdCreateTextureDefault(const char* name, uint16_t width, uint16_t height, uint8_t mipLevels,
                                      uint8_t frameCount, uint32_t creationFlags, uint8_t format,
                                      const AllocDesc* desc)
{
    TextureHandle* t =
        qdCreateTexture(name, width, height, mipLevels, frameCount, creationFlags, format, desc);
    // A null texture from a failed create passes through as null.
    return qdTextureSetDefaultSampling(t, mipLevels, (creationFlags & QD_TEXCREATE_POINT_CLAMP) ? 2 : 0);
}

TextureHandle* qdTextureSetDefaultSampling(TextureHandle* t, uint8_t mipLevels, uint32_t kind)
{
    if (!t)
        return nullptr;
    // Kind 2 gives filter 1 and address 7. Kind 1 gives address 7 with the level-based filter. Any
    // other kind gives address 0, with filter 2 for one level and filter 5 for more.
    t->defaultFilter = kind == 2 ? 1 : mipLevels < 2 ? 2 : 5;
    t->defaultAddress = kind == 1 || kind == 2 ? 7 : 0;
    t->defaultSampling = 0;
    t->defaultAnisotropy = 0;
    t->defaultLodBias = 0.0f;
    return t;
}

void qdGetTextureInfo(const TextureHandle* texture, uint16_t* width, uint16_t* height, uint8_t* format,
                      uint8_t* frameCount, uint8_t* currentFrame, uint8_t* mipLevels)
{
    // Values are read from dataRecord, so a texture given another source reports that source's
    // size, format and frames.
    const TextureHandle* t = texture ? texture->dataRecord : nullptr;
    if (!t)
        return;
    if (width)
        *width = t->width;
    if (height)
        *height = t->height;
    if (format)
        *format = t->format;
    if (frameCount)
        *frameCount = t->frameCount;
    if (currentFrame)
        *currentFrame = t->currentFrame;
    if (mipLevels)
        *mipLevels = t->mipLevels;
}

TextureHandle* qdGetWhiteTexture()
{
    return g_white;
}

// Kept current with the white texture, so a device re-created later never leaves it pointing at a
// released device texture.
const plGfxHandle* qdGetWhiteDeviceTexture()
{
    return &g_whiteDevice;
}

bool qdTextureIsOpaque(const TextureHandle* t)
{
    // Opacity comes from dataRecord, so a texture with a source answers for that source.
    return t && t->dataRecord && t->dataRecord->opaque;
}

void* qdTextureLockLevel(TextureHandle* t, uint32_t frame, uint32_t face, uint16_t* width, uint16_t* height,
                         uint16_t* depth, uint32_t* rowBytes, uint8_t* format, uint32_t level)
{
    plGfxDevice* d = qdLiveDevice();
    // Faces 1–5 are accepted only for cubes, and the frame and level must exist.
    if (!t || !d || frame >= t->frameCount || level >= t->mipLevels || face >= 6 ||
        (face && !(t->textureFlags & QD_TEX_CUBE)))
        return nullptr;
    plGfxLevelLayout l;
    void* p = d->LockTexture(t->frames[frame], face, level, &l);
    if (!p)
        return nullptr;
    t->opaque = false; // the caller may write any alpha
    if (width)
        *width = static_cast<uint16_t>(l.width);
    if (height)
        *height = static_cast<uint16_t>(l.height);
    if (depth)
        *depth = static_cast<uint16_t>(l.depth);
    if (rowBytes)
    {
        // rowBytes comes from the table's bits and the level width, not from the device row pitch
        // l.rowPitch.
        uint32_t bits = 0, smallest = 0;
        Geometry(t->format, &bits, &smallest);
        *rowBytes = (l.width * bits) >> 3;
    }
    if (format)
        *format = t->format;
    return p;
}

void* qdTextureLock(TextureHandle* t, uint32_t frame, uint16_t* width, uint16_t* height, uint32_t* rowBytes,
                    uint8_t* format, uint32_t level)
{
    // Only plain textures are locked here: face 0, with no depth reported.
    if (!t || (t->textureFlags & (QD_TEX_CUBE | QD_TEX_VOLUME)))
        return nullptr;
    return qdTextureLockLevel(t, frame, 0, width, height, nullptr, rowBytes, format, level);
}

void qdTextureUnlock(TextureHandle* t, uint32_t frame, uint32_t writeFlags, uint32_t level)
{
    plGfxDevice* d = qdLiveDevice();
    if (!t || !d || frame >= t->frameCount || level >= t->mipLevels ||
        (t->textureFlags & (QD_TEX_CUBE | QD_TEX_VOLUME)))
        return;
    d->UnlockTexture(t->frames[frame], 0, level);
    // Bits 0 or 1 of writeFlags mark the texture dirty; 1 and 5 do, 0 does not.
    if (writeFlags & 0x3)
        t->dirty = 1;
}

void qdTextureSelectFrame(TextureHandle* t, uint32_t frame)
{
    if (!t || frame >= t->frameCount)
        return;
    t->currentDevice = t->frames[frame];
    t->currentFrame = static_cast<uint8_t>(frame);
    t->dirty = 1;
    // Each stage currently holding this texture and available is rebound to the texture's
    // dataRecord at once.
    for (uint32_t stage = 0; stage < QD_TEXTURE_STAGES; ++stage)
        if (qdGetStageTexture(stage) == t && qdIsStageAvailable(stage))
            qdGetTextureBinder()(stage, t->dataRecord, 1);
}

int qdTextureSetFrame(TextureHandle* t, int32_t frame, int force)
{
    if (!t || !t->frameCount)
        return 0;
    int32_t n = t->frameCount;
    // The frame wraps modulo the count, and negatives count from the end. With 4 frames, 9 gives 1
    // and −1 gives 3. Selection runs only when the index changes or force is set.
    int32_t index = frame % n;
    if (index < 0)
        index += n;
    if (index != t->currentFrame || force)
        qdTextureSelectFrame(t, static_cast<uint32_t>(index));
    return index;
}

int qdTextureFrameAtTime(const TextureHandle* t, int32_t time)
{
    if (!t || t->totalDuration == 0 || t->frameCount <= 1)
        return 0;
    const int64_t total = t->totalDuration;
    int64_t at = time;
    // Time wraps into [0, total). With total 100, −30 becomes 70 and −100 becomes 0.
    if (at < 0)
        at = total - ((-at) % total);
    at %= total;
    if (!t->frameDurations)
        return t->currentFrame;
    // Durations are summed until they pass the time. Durations 40 and 60 at time 70 give frame 1.
    // If the sums never pass it, the current frame stays.
    int64_t sum = 0;
    for (uint32_t i = 0; i < t->frameCount; ++i)
    {
        sum += t->frameDurations[i];
        if (sum > at)
            return static_cast<int>(i);
    }
    return t->currentFrame;
}

int qdTextureSetTime(TextureHandle* t, int32_t time)
{
    if (!t || t->frameCount <= 1)
        return 0;
    int frame = qdTextureFrameAtTime(t, time);
    // The frame is selected only when it differs, so an unchanged time causes no rebinding.
    if (frame != t->currentFrame)
        qdTextureSelectFrame(t, static_cast<uint32_t>(frame));
    return frame;
}

TextureHandle* qdTextureSetSource(TextureHandle* t, TextureHandle* source)
{
    if (!t)
        return nullptr;
    // A null source points the texture back at itself.
    t->dataRecord = source ? source : t;
    return t->dataRecord;
}

int qdReleaseTexture(TextureHandle* t)
{
    if (!t)
        return 1;
    // Every reference beyond the last only drops the count; the teardown below runs once.
    if (t->referenceCount >= 2)
    {
        --t->referenceCount;
        return 1;
    }
    t->referenceCount = 0;
    // A source that is shared is released as a resource before this texture unbinds and frees its
    // own parts.
    if (t->dataRecord != t && (t->dataRecord->ownership & QD_TEXOWN_SHARED_SOURCE))
        qkReleaseResource(t->dataRecord);
    qdUnbindTextureEverywhere(t);
    delete[] static_cast<uint8_t*>(t->ownedBlock);
    t->ownedBlock = nullptr;
    ReleaseDeviceTextures(t);
    if (t == g_white)
    {
        g_white = nullptr;
        g_whiteDevice = 0;
    }
    qkReleaseResource(t); // run-time textures are still registered
    FreeRecord(t);
    return 1;
}

TextureHandle* qdFixupTexture(const uint8_t* image, uint32_t size, uint32_t nameHash)
{
    return FromImage(image, size, nameHash);
}

TextureHandle* qdFixupFontTexture(const uint8_t* fontImage, uint32_t size, uint32_t nameHash)
{
    if (!fontImage || size < 60)
        return nullptr;
    // The texture record lies at the offset stored at 56 in the font image. It must fall past the
    // 60-byte font header and inside the image, and the record is decoded from the bytes that
    // remain.
    uint32_t offset = qkLoadU32(fontImage + 56);
    if (offset < 60 || offset >= size)
    {
        qkLog("qdFixupFontTexture: texture offset %u outside the font image\n", offset);
        return nullptr;
    }
    TextureHandle* t = FromImage(fontImage + offset, size - offset, nameHash);
    if (t)
        t->ownership |= QD_TEXOWN_NOT_FREED;
    return t;
}

int qdReleaseFontTexture(TextureHandle* t)
{
    if (!t)
        return 1;
    t->ownership |= QD_TEXOWN_FONT_RELEASE;
    t->ownership &= static_cast<uint8_t>(~QD_TEXOWN_NOT_FREED); // the font lets go of it here
    // The count is forced to 1 so the texture is torn down whatever references remain. With
    // QD_TEXOWN_NOT_FREED cleared, FreeRecord deletes the record.
    t->referenceCount = 1;
    return qdReleaseTexture(t);
}

TextureHandle* qdCreateTargetTextureRecord(const char* name, uint8_t format, uint16_t width, uint16_t height,
                                           uint16_t textureFlags)
{
    // No device textures are made, so frames[0] stays 0. QD_TEXOWN_TARGET makes device loss,
    // suspend and resume skip the record. The hash is seeded with 0 rather than g_sequence, and
    // the record is not passed to qkAddResource.
    TextureHandle* t = NewRecord(1, false);
    if (!t)
        return nullptr;
    t->ownership = QD_TEXOWN_TARGET;
    t->format = format;
    t->width = t->deviceWidth = width;
    t->height = t->deviceHeight = height;
    t->depth = 1;
    t->mipLevels = 1;
    t->textureFlags = textureFlags;
    if (name)
    {
        t->displayName = name;
        t->nameHash = qkStrCrc32(name, 0);
    }
    return t;
}

void qdCreateWhiteTexture()
{
    // Nothing is made while a white texture exists or no live device is present.
    if (g_white || !qdLiveDevice())
        return;
    TextureHandle* t = NewRecord(1, false);
    if (!t)
        return;
    t->format = 1;
    t->width = t->height = 16;
    t->depth = 1;
    t->mipLevels = 5;
    if (!CreateDeviceTextures(t, 16, 16, 1, 1, 5, 1))
    {
        ReleaseDeviceTextures(t);
        FreeRecord(t);
        return;
    }
    t->currentDevice = t->frames[0];
    Name(t, "_whitetexture");
    qkAddResource(t, 0, static_cast<uint32_t>(sizeof(TextureHandle) + 4), 0xFFFFFFFFu);
    qdTextureSetDefaultSampling(t, 5, 0);
    // Levels are 16, 8, 4, 2 and 1 pixels wide. Each is filled with 0xFF over height × rowBytes,
    // and unlocking with flag 1 marks the texture dirty.
    for (uint32_t level = 0; level < 5; ++level)
    {
        uint16_t h = 0;
        uint32_t row = 0;
        if (void* p = qdTextureLock(t, 0, nullptr, &h, &row, nullptr, level))
        {
            std::memset(p, 0xFF, static_cast<size_t>(h) * row);
            qdTextureUnlock(t, 0, 1, level);
        }
    }
    g_white = t;
    g_whiteDevice = t->currentDevice;
    // Once the globals point at the new texture, every one of the 16 stages is passed to the
    // binder with no texture.
    for (uint32_t stage = 0; stage < 16; ++stage)
        qdGetTextureBinder()(stage, nullptr, 1);
}

void qdReleaseWhiteTexture()
{
    if (g_white)
    {
        // Forcing the count to 1 destroys the white texture regardless of its references.
        g_white->referenceCount = 1;
        qdReleaseTexture(g_white);
    }
}

void qdReleaseTextureDevices()
{
    // The white texture is destroyed rather than kept and leaves the list, so after recreation
    // qdCreateWhiteTexture makes it again.
    qdReleaseWhiteTexture();
    plGfxDevice* d = qdLiveDevice();
    for (TextureHandle* t = g_textures; t; t = t->nextTexture)
    {
        if (t->ownership & QD_TEXOWN_TARGET)
            continue; // the target's own walk
        if (d && !t->keptLevels)
            t->keptLevels = new (std::nothrow) std::vector<std::vector<uint8_t>>();
        const uint32_t faces = (t->textureFlags & QD_TEX_CUBE) ? 6 : 1;
        // Every level of every slot and face is read into keptLevels in slot, face, level order,
        // which qdRecreateTextureDevices replays. A level that cannot be locked keeps an empty
        // vector so the order holds. Without a device, nothing is kept.
        for (uint32_t slot = 0; d && t->keptLevels && slot < SlotCount(t); ++slot)
            for (uint32_t face = 0; face < faces; ++face)
                for (uint32_t level = 0; level < t->mipLevels; ++level)
                {
                    plGfxLevelLayout l;
                    const auto* p =
                        static_cast<const uint8_t*>(d->LockTexture(t->frames[slot], face, level, &l));
                    t->keptLevels->emplace_back(p ? p : nullptr, p ? p + l.bytes : nullptr);
                    if (p)
                        d->UnlockTexture(t->frames[slot], face, level);
                }
        ReleaseDeviceTextures(t);
    }
}

void qdRecreateTextureDevices()
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return;
    for (TextureHandle* t = g_textures; t; t = t->nextTexture)
    {
        // Textures that still hold a device texture, and target textures, are skipped.
        if (t->frames[0] || (t->ownership & QD_TEXOWN_TARGET))
            continue;
        const plGfxTextureDesc desc = DescOf(t);
        const uint32_t faces = desc.kind == plGfxTextureKind::Cube ? 6 : 1;
        size_t kept = 0;
        for (uint32_t slot = 0; slot < SlotCount(t); ++slot)
        {
            t->frames[slot] = d->CreateTexture(desc);
            for (uint32_t face = 0; face < faces; ++face)
                for (uint32_t level = 0; level < t->mipLevels; ++level, ++kept)
                {
                    if (!t->frames[slot] || !t->keptLevels || kept >= t->keptLevels->size() ||
                        (*t->keptLevels)[kept].empty())
                        continue;
                    plGfxLevelLayout l;
                    if (auto* p = static_cast<uint8_t*>(d->LockTexture(t->frames[slot], face, level, &l)))
                    {
                        const std::vector<uint8_t>& from = (*t->keptLevels)[kept];
                        // Only the smaller of the new level's size and the saved bytes is copied.
                        std::memcpy(p, from.data(), std::min<size_t>(l.bytes, from.size()));
                        d->UnlockTexture(t->frames[slot], face, level);
                    }
                }
        }
        delete t->keptLevels;
        t->keptLevels = nullptr;
        // currentDevice returns to the current frame, or to slot 0 when that frame has no slot of
        // its own, as with a cube.
        t->currentDevice = t->frames[t->currentFrame < SlotCount(t) ? t->currentFrame : 0];
        t->dirty = 1;
    }
}

void qdSuspendTextures()
{
    // Only currentDevice is cleared; the device textures stay in their frame slots.
    for (TextureHandle* t = g_textures; t; t = t->nextTexture)
        if (!(t->ownership & QD_TEXOWN_TARGET))
            t->currentDevice = 0;
}

void qdResumeTextures()
{
    // Reselecting the current frame restores currentDevice and rebinds every stage that holds the
    // texture.
    for (TextureHandle* t = g_textures; t; t = t->nextTexture)
        if (t->frameCount && !(t->ownership & QD_TEXOWN_TARGET))
            qdTextureSelectFrame(t, t->currentFrame % t->frameCount);
}

void qdRegisterTextureHandlers()
{
    qkSetResourceLoadHandler(QK_RES_TEXTURE, LoadTextureEntry);
    qkSetResourceReleaseHandler(QK_RES_TEXTURE, ReleaseTextureEntry);
}

void qdUnregisterTextureHandlers()
{
    // The release handler stays installed, so entries loaded earlier can still be released.
    qkSetResourceLoadHandler(QK_RES_TEXTURE, nullptr);
}

uint32_t qdTextureCount()
{
    uint32_t n = 0;
    // Every linked record is counted, including target records and font textures.
    for (TextureHandle* t = g_textures; t; t = t->nextTexture)
        ++n;
    return n;
}

// ---- upload slots ----

namespace
{
using qdPngCallback = void (*)(uint32_t event, void* textureOrSource, uint32_t sourceValue, uint32_t user);

// One upload slot. ServeSlot moves it through its states on each update, and CancelSlot drives it
// to idle. State 5 belongs to the decoder, which fills the locked level-0 pixels of texture.
struct PngSlot
{
    uint16_t height, width;
    void* source;
    uint32_t sourceValue;
    uint32_t ownsSource;
    uint8_t* decodeBuffer;
    TextureHandle* texture;
    void* locked;
    uint32_t rowBytes;
    uint32_t isLocked;
    uint32_t state;
    qdPngCallback callback;
    uint32_t user;
    uint32_t keepTexture;
};

PngSlot g_pngSlots[3];
// ClearSlot decrements this for each non-idle slot it clears, never below 0.
uint32_t g_activeSlots = 0;
bool g_slotsReady = false;
// While set, updates only cancel slots, and it clears once all three slots are idle.
bool g_cancelRequest = false;
// A slot in state 12 waits for its teardown while this is set.
bool g_decoderBusy = false;

void ClearSlot(PngSlot& s)
{
    // Resetting to a value-initialised slot makes the state 0 and every pointer null.
    if (s.state != 0 && g_activeSlots)
        --g_activeSlots;
    s = PngSlot{};
}

void FreeDecode(PngSlot& s)
{
    delete[] s.decodeBuffer;
    s.decodeBuffer = nullptr;
}

void Notify(PngSlot& s, uint32_t event, void* what, uint32_t value)
{
    if (s.callback)
        s.callback(event, what, value, s.user);
}

void UnlockSlot(PngSlot& s, uint32_t writeFlags)
{
    // Only frame 0, level 0 is ever locked for a slot, and unlocking twice does nothing.
    if (s.isLocked)
        qdTextureUnlock(s.texture, 0, writeFlags, 0);
    s.isLocked = 0;
}

void ServeSlot(PngSlot& s)
{
    switch (s.state)
    {
    case 4:
        // Creates a 1-level, 1-frame format 1 texture of the slot's size. A successful lock of
        // level 0 hands it to the decoder in state 5. On failure, the decode buffer and texture
        // are freed and the slot moves to state 7.
        s.texture = qdCreateTexture("_pngmodule", s.width, s.height, 1, 1, 0, 1, nullptr);
        qdTextureSetDefaultSampling(s.texture, 1, 0);
        s.locked =
            s.texture ? qdTextureLock(s.texture, 0, nullptr, nullptr, &s.rowBytes, nullptr, 0) : nullptr;
        if (s.locked)
        {
            s.isLocked = 1;
            s.state = 5;
        }
        else
        {
            FreeDecode(s);
            qdReleaseTexture(s.texture);
            s.texture = nullptr;
            s.state = 7;
        }
        break;
    case 6:
        ClearSlot(s);
        break;
    // Event 3 passes the source and its value back before the slot is cleared.
    case 7:
        FreeDecode(s);
        Notify(s, 3, s.source, s.sourceValue);
        ClearSlot(s);
        break;
    case 8:
    case 9:
        // States 8 and 9 take two updates while locked. The first unlocks with flags 5, which
        // marks the texture dirty. The second frees the decode buffer and notifies.
        if (s.isLocked)
        {
            UnlockSlot(s, 5);
            break;
        }
        FreeDecode(s);
        {
            uint32_t state = s.state;
            // The state becomes 6 before the callback runs, so the callback sees the slot as
            // finished. Event 5 passes the texture for state 8, and event 6 passes the source for
            // state 9.
            s.state = 6;
            if (state == 8)
                Notify(s, 5, s.texture, 0);
            else
                Notify(s, 6, s.source, s.sourceValue);
        }
        ClearSlot(s);
        break;
    case 10:
        // The level is unlocked with flags 0, so the texture is not marked dirty before event 3
        // returns the source.
        UnlockSlot(s, 0);
        FreeDecode(s);
        Notify(s, 3, s.source, s.sourceValue);
        ClearSlot(s);
        break;
    case 11:
        // Event 5 is sent only when a texture exists.
        if (s.texture)
            Notify(s, 5, s.texture, 0);
        ClearSlot(s);
        break;
    default: // 0 idle, 5 decoding
        break;
    }
}

bool CancelSlot(PngSlot& s)
{
    // Returns true once the slot is idle. Most states move to 12 first, and state 12 frees the
    // owned source and decode buffer, unlocks, releases the texture unless keepTexture is set,
    // sends event 7 and clears, so cancelling takes two calls.
    switch (s.state)
    {
    case 0:
        return true;
    case 8:
    case 9:
        UnlockSlot(s, 1);
        s.state = 12;
        break;
    case 10:
        UnlockSlot(s, 0);
        s.state = 12;
        break;
    case 11:
        if (s.texture)
            s.state = 12;
        break;
    case 4:
    case 6:
    case 7:
        s.state = 12;
        break;
    case 12:
        // State 12 waits while the decoder is busy.
        if (g_decoderBusy)
            break;
        if (s.ownsSource)
            delete[] static_cast<uint8_t*>(s.source);
        FreeDecode(s);
        UnlockSlot(s, 1);
        if (!s.keepTexture && s.texture)
            qdReleaseTexture(s.texture);
        Notify(s, 7, nullptr, 0);
        ClearSlot(s);
        break;
    default: // 5 is left to its decoder
        break;
    }
    return s.state == 0;
}
} // namespace

void qdPngModuleUpdate()
{
    if (!g_slotsReady)
    {
        // Slots and the count are reset on the first update only.
        for (PngSlot& s : g_pngSlots)
            s = PngSlot{};
        g_activeSlots = 0;
        g_slotsReady = true;
    }
    if (g_cancelRequest)
    {
        bool idle = true;
        // CancelSlot is called before && so every slot is cancelled on every pass, even after one
        // returns false.
        for (PngSlot& s : g_pngSlots)
            idle = CancelSlot(s) && idle;
        if (idle)
            g_cancelRequest = false;
        return;
    }
    // Slots are served only when no cancel is pending.
    for (PngSlot& s : g_pngSlots)
        ServeSlot(s);
}

uint32_t qdPngModuleActiveCount()
{
    return g_activeSlots;
}

namespace
{
// The same key registers the module and removes it.
constexpr uint32_t kDisplayModuleKey = 0x800;

int PngModuleCallback(void*)
{
    // Each post-update step serves the upload slots and returns 0.
    qdPngModuleUpdate();
    return 0;
}
} // namespace

void qdRegisterDisplayModule()
{
    // Only the post-update callback is set; every other callback stays zero.
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_POST_UPDATE] = PngModuleCallback;
    qkRegisterModule(kDisplayModuleKey, &desc);
}

void qdUnregisterDisplayModule()
{
    qkRemoveModule(kDisplayModuleKey, 1);
}
