// Full-screen images (resource type 5): a picture cut into up to 16 texture tiles, drawn stretched, fitted,
// covering or at its own size, opening a scene of its own when called outside one. Main thread only.
#pragma once

#include "kernel/services/qkResourceTable.h"

#include <cstdint>

struct TextureHandle;

constexpr int QD_RES_SPLASH = 5;

// The image: the 48-byte header, u32 width, height, tile width, tile height, tile count (1 to 16), then 16
// u32 tile texture name hashes row by row from the top left (and 64 bytes the fix-up fills).
struct SplashImage : QkResourceRecord
{
    uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0, tileCount = 0;
    uint32_t tileHashes[16] = {};
    TextureHandle* tiles[16] = {};
};

// Null, with a log line, when the image is damaged or a tile texture is missing.
SplashImage* qdFixupSplash(const uint8_t* image, uint32_t size);
int qdReleaseSplash(SplashImage* image);
void qdRegisterSplashHandlers();
void qdUnregisterSplashHandlers();

// x = -1 centres the picture; else (x, y) is its top-left corner in screen pixels. Fit modes: 1 stretched,
// 2 fitted inside, 3 covering, others the picture's own size.
void qdDrawFullScreenImage(SplashImage* image, int32_t x, int32_t y, uint32_t fit, int32_t red, int32_t green,
                           int32_t blue, int32_t alpha);
// The drawn size of a picture on the display for a fit mode.
void qdSplashDrawnSize(const SplashImage* image, uint32_t fit, float* width, float* height);
