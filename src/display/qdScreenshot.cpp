// Screenshots: the BMP writer, back-buffer captures and render-target dumps.
#include "display/qdScreenshot.h"

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderTarget.h"
#include "display/qdSurfaceLock.h"
#include "kernel/qkMemory.h"
#include "kernel/qkString.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Points at qdSaveScreenshot until reassigned.
int (*qdScreenshotHook)(const char* path, uint32_t kind) = qdSaveScreenshot;

namespace
{

// Format code for which qdScreenshot reverses the four bytes of each 32-bit pixel before writing.
constexpr uint32_t kFormatReversedBytes = 63;
// Indexed by the face number passed to qdLockRenderTarget, 0 to 5.
const char* const kCubeFaceNames[6] = {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"};

// While null, captures use DeviceSurface and ReleaseDeviceSurface.
QdCaptureSource g_captureSource = nullptr;
void (*g_captureRelease)() = nullptr;
// Global so ReleaseDeviceSurface can unlock it after the caller has copied the pixels.
QdSurface g_captureSurface; // the back buffer while a capture holds it locked

// Little-endian writes, the byte order of the BMP header fields.
void Put16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

// The device's own surfaces, locked for reading: the back buffer; the device's depth buffer cannot be
// read back on this host.
int DeviceSurface(int depth, QdCaptureSurface* out)
{
    // Depth requests are refused here, so depth captures need an installed capture source.
    if (depth || !qdDisplay.device)
        return 0;
    g_captureSurface = qdBackBufferSurface();
    uint32_t w = 0, h = 0, bits = 0, is555 = 0, pitch = 0, isFloat = 0;
    const void* pixels = qLockSurface(&g_captureSurface, &w, &h, &bits, &is555, &pitch, &isFloat);
    if (!pixels)
        return 0;
    *out = {static_cast<const uint8_t*>(pixels), w, h, pitch, bits, is555, isFloat};
    return 1;
}

void ReleaseDeviceSurface()
{
    // Unlocks only a locked surface, and the reset makes a second call do nothing.
    if (g_captureSurface.locked)
        qUnlockSurface(&g_captureSurface);
    g_captureSurface = QdSurface{};
}

} // namespace

void qdSetCaptureSource(QdCaptureSource source, void (*release)())
{
    // Source and release are set together; with a null source the device path and its own release
    // are used whatever release was given.
    g_captureSource = source;
    g_captureRelease = release;
}

int qdScreenshot(const char* path, const void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                 uint32_t format, int bottomUp)
{
    if (!pixels || !path)
        return 0;
    FILE* f = qkFileOpen(path, "wb");
    if (!f) {
        qkLog("qdScreenshot: Could not write file '%s'\n", path);
        return 0;
    }
    qkLog("Saving screenshot to %s\n", path);
    // Bits to whole bytes, masked to 0..31: 24 gives 3, 32 gives 4.
    uint32_t bytesPerPixel = (bitsPerPixel >> 3) & 0x1F;
    uint32_t rowBytes = width * bytesPerPixel;
    // BMP rows are padded to four bytes: 5 pixels at 24 bits give 15 bytes, padded to 16.
    uint32_t paddedRow = (rowBytes + 3) & ~3u;
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    uint8_t* copy = nullptr;
    // Only 4-byte pixels of this format are reversed; if the copy cannot be allocated the original
    // byte order is written.
    if (format == kFormatReversedBytes && bytesPerPixel == 4) {
        size_t bytes = size_t(rowBytes) * height;
        copy = static_cast<uint8_t*>(qkAllocate(bytes ? bytes : 1, nullptr, QK_KIND_RAW, 4, __FILE__, __LINE__));
        if (copy) {
            // Each pixel's bytes ABCD become DCBA.
            for (size_t i = 0; i + 3 < bytes; i += 4) {
                copy[i] = source[i + 3];
                copy[i + 1] = source[i + 2];
                copy[i + 2] = source[i + 1];
                copy[i + 3] = source[i];
            }
            source = copy;
        }
    }
    // File size at offset 2, data offset 54 at 10, info header size 40 at 14, then width, height,
    // one plane and bit count; the remaining fields stay zero.
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, 54 + height * paddedRow);
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, width);
    Put32(header + 22, height);
    Put16(header + 26, 1);
    Put16(header + 28, bitsPerPixel);
    qkFileWrite(header, sizeof header, f);
    static const uint8_t zeros[4] = {};
    for (uint32_t r = 0; r < height; ++r) {
        // With bottomUp 1 the source's last row is written first, which a BMP with positive height
        // shows as its bottom row; any other value writes row 0 first.
        uint32_t row = bottomUp == 1 ? height - 1 - r : r;
        qkFileWrite(source + size_t(row) * rowBytes, rowBytes, f);
        // Adds the 0 to 3 padding bytes that end each row.
        qkFileWrite(zeros, paddedRow - rowBytes, f);
    }
    qkFileClose(f);
    qkFree(copy);
    return 1;
}

// image must hold width*height*3 bytes; output row y is read from source row h-1-y. Unsupported
// kind and format pairs answer 0 before writing anything.
int qdFillCaptureImage(uint8_t* image, const QdCaptureSurface& s, uint32_t kind)
{
    uint32_t w = s.width, h = s.height;
    auto rowOf = [&](uint32_t outRow) { return s.pixels + size_t(h - 1 - outRow) * s.pitch; };
    // One byte of each 32-bit pixel as grey.
    auto greyOfByte = [&](uint32_t byte) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* in = rowOf(y);
            uint8_t* out = image + size_t(y) * w * 3;
            for (uint32_t x = 0; x < w; ++x)
                out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = in[x * 4 + byte];
        }
        return 1;
    };
    if (kind == QD_CAPTURE_COLOUR && !s.isFloat) {
        // 16-bit colour is expanded to 8-bit channels in blue, green, red order; a 565 value
        // 0xF800 gives red 248, green 0, blue 0.
        if (s.bitsPerPixel == 16) {
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* in = rowOf(y);
                uint8_t* out = image + size_t(y) * w * 3;
                for (uint32_t x = 0; x < w; ++x) {
                    uint32_t v = uint32_t(in[x * 2]) | (uint32_t(in[x * 2 + 1]) << 8);
                    uint8_t red = s.is555 ? uint8_t(((v >> 10) & 31) * 8) : uint8_t((v >> 11) * 8);
                    uint8_t green = s.is555 ? uint8_t(((v >> 5) & 31) * 8) : uint8_t(((v >> 5) & 63) * 4);
                    out[x * 3] = uint8_t((v & 31) * 8);
                    out[x * 3 + 1] = green;
                    out[x * 3 + 2] = red;
                }
            }
            return 1;
        }
        // The first three bytes of each pixel are copied; a 32-bit pixel's fourth byte is dropped.
        if (s.bitsPerPixel == 24 || s.bitsPerPixel == 32) {
            uint32_t step = s.bitsPerPixel / 8;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* in = rowOf(y);
                uint8_t* out = image + size_t(y) * w * 3;
                for (uint32_t x = 0; x < w; ++x)
                    memcpy(out + x * 3, in + x * step, 3);
            }
            return 1;
        }
        return 0;
    }
    // Alpha is byte 3 of a 32-bit integer pixel, shown as grey.
    if (kind == QD_CAPTURE_ALPHA) {
        if (s.bitsPerPixel != 32 || s.isFloat)
            return 0;
        return greyOfByte(3);
    }
    if (kind == QD_CAPTURE_DEPTH) {
        // Depth is written as a 24-bit value, low byte first. Float depth is scaled by 16777215
        // and clamped: 0.5 gives 8388607, 1.0 gives 0xFFFFFF; only the low three bytes are kept.
        if (s.bitsPerPixel == 32) {
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* in = rowOf(y);
                uint8_t* out = image + size_t(y) * w * 3;
                for (uint32_t x = 0; x < w; ++x) {
                    if (s.isFloat) {
                        float f;
                        memcpy(&f, in + x * 4, 4);
                        double scaled = double(f) * 16777215.0;
                        uint32_t v = scaled > 0.0 ? (scaled < 4294967295.0 ? uint32_t(scaled) : 0xFFFFFFFFu) : 0;
                        out[x * 3] = uint8_t(v);
                        out[x * 3 + 1] = uint8_t(v >> 8);
                        out[x * 3 + 2] = uint8_t(v >> 16);
                    } else {
                        memcpy(out + x * 3, in + x * 4, 3);
                    }
                }
            }
            return 1;
        }
        if (s.isFloat)
            return 0;
        if (s.bitsPerPixel == 24) {
            for (uint32_t y = 0; y < h; ++y)
                memcpy(image + size_t(y) * w * 3, rowOf(y), size_t(w) * 3);
            return 1;
        }
        // A 16-bit depth goes into bits 8 to 23 with a zero low byte, so it reads on the same
        // 24-bit scale.
        if (s.bitsPerPixel == 16) {
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* in = rowOf(y);
                uint8_t* out = image + size_t(y) * w * 3;
                for (uint32_t x = 0; x < w; ++x) {
                    out[x * 3] = 0;
                    out[x * 3 + 1] = in[x * 2];
                    out[x * 3 + 2] = in[x * 2 + 1];
                }
            }
            return 1;
        }
        return 0;
    }
    if (kind == QD_CAPTURE_DEPTH_RAW_GREY) {
        // Only a 32-bit integer depth: its top byte (the 24-bit depth's most significant part) as grey.
        if (s.bitsPerPixel != 32 || s.isFloat)
            return 0;
        return greyOfByte(2);
    }
    return 0;
}

uint8_t* qScreenshotToBuffer(uint16_t* width, uint16_t* height, uint32_t kind)
{
    if (!qdDisplay.device)
        return nullptr;
    int depth;
    if (kind == QD_CAPTURE_COLOUR || kind == QD_CAPTURE_ALPHA) {
        depth = 0;
    } else if (kind == QD_CAPTURE_DEPTH || kind == QD_CAPTURE_DEPTH_RAW_GREY) {
        // Depth kinds also need QD_DISPLAY_LOCKABLE_DEPTH on the display.
        if (!(qdDisplay.flags & QD_DISPLAY_LOCKABLE_DEPTH))
            return nullptr;
        depth = 1;
    } else {
        return nullptr;
    }
    QdCaptureSource source = g_captureSource ? g_captureSource : DeviceSurface;
    void (*release)() = g_captureSource ? g_captureRelease : ReleaseDeviceSurface;
    QdCaptureSurface s = {};
    // release is called on every path once the source has been asked, whether it succeeded or not.
    if (!source(depth, &s) || !s.pixels) {
        qkLog("qScreenshotToBuffer: Could not lock/describe buffer\n");
        if (release)
            release();
        return nullptr;
    }
    // A zero-sized surface still allocates one byte.
    size_t bytes = size_t(s.width) * s.height * 3;
    auto* image = static_cast<uint8_t*>(qkAllocate(bytes ? bytes : 1, nullptr, QK_KIND_RAW, 4, __FILE__, __LINE__));
    if (image && !qdFillCaptureImage(image, s, kind)) {
        qkFree(image);
        image = nullptr;
    }
    if (release)
        release();
    // Sizes are written only on success and are cut to 16 bits.
    if (image) {
        if (width)
            *width = uint16_t(s.width);
        if (height)
            *height = uint16_t(s.height);
    }
    return image;
}

uint8_t* qdCaptureScreenImage(uint16_t* width, uint16_t* height, uint32_t kind)
{
    // QD_CAPTURE_DEPTH_GREY is built from a QD_CAPTURE_DEPTH capture.
    if (kind != QD_CAPTURE_DEPTH_GREY)
        return qScreenshotToBuffer(width, height, kind);
    uint16_t w = 0, h = 0;
    uint8_t* image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_DEPTH);
    if (!image)
        return nullptr;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        uint8_t* p = image + i * 3;
        uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        // Near depth shows white: v 0 gives 255, v 16777215 gives 0, half depth gives 127.
        float grey = (1.0f - float(v) / 16777215.0f) * 255.0f;
        int32_t g = int32_t(grey);
        uint8_t b = uint8_t(g < 0 ? 0 : (g > 255 ? 255 : g));
        p[0] = p[1] = p[2] = b;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return image;
}

int qdSaveScreenshot(const char* path, uint32_t kind)
{
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, kind);
    if (!image)
        return 0;
    int result = 1;
    // A null path still captures and frees the image, answering 1 if the capture succeeded.
    if (path)
        result = qdScreenshot(path, image, w, h, 24, 1, 0);
    qkFree(image);
    return result;
}

void qdDumpRenderTarget(RenderTarget* target)
{
    if (!target)
        return;
    // Cube flag and surface count come from target->dataRecord, while locks go through target
    // itself.
    RenderTarget* t = target->dataRecord;
    uint32_t faces = t->isCube ? 6 : 1;
    for (uint32_t s = 0; s < t->colourSurfaces; ++s) {
        for (uint32_t face = 0; face < faces; ++face) {
            uint16_t w = 0, h = 0;
            uint32_t pitch = 0;
            uint8_t bits = 0, format = 0;
            void* pixels = qdLockRenderTarget(target, &w, &h, &pitch, &bits, &format, 3, s, face);
            // A surface or face whose lock fails is skipped, and is not unlocked.
            if (!pixels)
                continue;
            // Only whole-byte pixel sizes are written; the names are fixed per surface and face,
            // so a second dump overwrites the first.
            if ((bits & 7) == 0) {
                char name[64];
                if (t->isCube)
                    snprintf(name, sizeof name, "Cube_%u_%s.bmp", s, kCubeFaceNames[face]);
                else
                    snprintf(name, sizeof name, "RenderTarget_%u.bmp", s);
                // The read-back rows are pitch apart; the writer reads them packed.
                uint32_t rowBytes = uint32_t(w) * (bits >> 3);
                // Cube faces are square, so their width gives the row count.
                uint32_t rows = t->isCube ? w : h;
                std::vector<uint8_t> packed;
                const void* source = pixels;
                // Rows are repacked only when the pitch exceeds the packed row: 100 pixels at 32
                // bits give 400 bytes, so with pitch 512 each row's first 400 bytes are copied.
                if (pitch != rowBytes && pitch > rowBytes) {
                    packed.resize(size_t(rowBytes) * rows);
                    for (uint32_t r = 0; r < rows; ++r)
                        memcpy(packed.data() + size_t(r) * rowBytes, static_cast<uint8_t*>(pixels) + size_t(r) * pitch,
                               rowBytes);
                    source = packed.data();
                }
                // The read-back is top first, so bottomUp 1 puts its last row at the bottom of the
                // BMP and the image is stored upright.
                qdScreenshot(name, source, w, rows, bits, format, 1);
            }
            qdUnlockRenderTarget(target, 0, face, s);
        }
    }
}
