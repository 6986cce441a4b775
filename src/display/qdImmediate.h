// Immediate quads and sprites: small screen-space rectangles, a full-screen colour fill and sprites centred
// on projected world points, built on the stack and drawn at once. Colours are engine channels (0-127).
// Main thread only.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct TextureHandle;

// Passed as a texture: leave stage 0 as it is.
inline TextureHandle* const QD_KEEP_TEXTURE = reinterpret_cast<TextureHandle*>(1);

struct SpriteRecord
{
    Vec3 point;
    float sizeX, sizeY; // world units
    float angle;
    TextureHandle* texture;
    int32_t flipU, flipV;
    int32_t red, green, blue, alpha;
    void* verticesOut; // four 24-byte vertices instead of a draw, or null
    float depthBias;
};

void qdMakeColour(uint32_t* colour, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
void qdDrawRect(TextureHandle* texture, float x, float y, float z, float w, float h, int32_t red, int32_t green,
                int32_t blue, int32_t alpha, float uMax, float vMax);
void qdDrawRectAt0(TextureHandle* texture, float x, float y, float w, float h, int32_t red, int32_t green,
                   int32_t blue, int32_t alpha, float uMax, float vMax);
void qdDrawRotatedRect(TextureHandle* texture, float x, float y, float w, float h, float angle, int32_t red,
                       int32_t green, int32_t blue, int32_t alpha, float uMax, float vMax);
// Channels 0 to 1; one triangle over the whole display in the 2D screen space.
void qdFillScreen(float red, float green, float blue, float alpha, float z, int32_t ignored, float offsetX,
                  float offsetY);
// sizeX, sizeY: half sizes in display pixels. 1 drawn (or written to verticesOut), 0 rejected. The caller's
// projection mode is in force again afterwards.
int qdDrawSprite(const Vec3& point, float sizeX, float sizeY, float angle, TextureHandle* texture, int flipU,
                 int flipV, int32_t red, int32_t green, int32_t blue, int32_t alpha, void* verticesOut,
                 float depthBias);
int qdDrawWorldSprite(const SpriteRecord* sprite);
