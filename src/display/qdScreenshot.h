// Screenshots: BMP files of the back buffer (colour, alpha or depth as grey) and of render targets.
#pragma once

#include <cstdint>

struct RenderTarget;

// Capture kinds.
enum : uint32_t
{
    QD_CAPTURE_COLOUR = 0,
    QD_CAPTURE_ALPHA = 1,
    QD_CAPTURE_DEPTH = 2,
    QD_CAPTURE_DEPTH_GREY = 8, // qdCaptureScreenImage only
    QD_CAPTURE_DEPTH_RAW_GREY = 9,
};

// A locked surface as the capture reads it: rows top first, pitch bytes apart.
struct QdCaptureSurface
{
    const uint8_t* pixels;
    uint32_t width, height, pitch;
    uint32_t bitsPerPixel; // 16, 24 or 32
    uint32_t is555;        // 16-bit 5-5-5 rather than 5-6-5
    uint32_t isFloat;      // a 32-bit float depth
};

// Writes a BMP: header, then rows of width x (bits >> 3 & 31) bytes read tightly packed, each padded
// to 4 bytes with zeros. bottomUp 1: the pixels come top row first and are written last row first.
// Engine format 63 at 4 bytes per pixel has each pixel's bytes reversed. 1 written, 0 not.
int qdScreenshot(const char* path, const void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                 uint32_t format, int bottomUp);

// Capture of the back buffer into a 24-bit image (3 bytes per pixel, bottom row first, no padding)
// on the engine heap that the caller frees with qkFree; null on failure. Kinds 0, 1, 2 and 9.
uint8_t* qScreenshotToBuffer(uint16_t* width, uint16_t* height, uint32_t kind);
// As above; kind 8 captures the depth and shows it as grey, near white.
uint8_t* qdCaptureScreenImage(uint16_t* width, uint16_t* height, uint32_t kind);
// Captures and, with a path, writes the image; 1 when it was captured (and written).
int qdSaveScreenshot(const char* path, uint32_t kind);
// The screenshot operation the display keeps for its callers.
extern int (*qdScreenshotHook)(const char* path, uint32_t kind);

// Fills a capture image from a locked surface: 1 made, 0 for a combination that gives no image.
int qdFillCaptureImage(uint8_t* image, const QdCaptureSurface& surface, uint32_t kind);

// Writes every colour surface of the target (each face of a cube) to "RenderTarget_%u.bmp" or
// "Cube_%u_%s.bmp" under the base path.
void qdDumpRenderTarget(RenderTarget* target);

// Test seam: the source of the back buffer (depth 0) or the depth buffer (depth 1) surfaces. The
// source fills *out and answers 1; release is called when the capture is done. Null restores the
// device's own read-back.
using QdCaptureSource = int (*)(int depth, QdCaptureSurface* out);
void qdSetCaptureSource(QdCaptureSource source, void (*release)());
