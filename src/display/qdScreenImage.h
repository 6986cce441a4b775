// Screen-covering draws: a quad or one oversized triangle over the current target, an image drawn with a
// clean set of render states, and the ping-pong pass between two targets. Main thread only.
#pragma once

#include <cstdint>

struct TextureHandle;
struct RenderTarget;

constexpr uint32_t QD_SCREEN_QUAD = 0x80;
constexpr uint32_t QD_SCREEN_FLIP_V = 0x1000;
constexpr uint32_t QD_SCREEN_OFFSETS = 0x40;
constexpr uint32_t QD_IMAGE_NO_ZOOM = 0x2;
constexpr uint32_t QD_IMAGE_KEEP_STATES = 0x4;
constexpr uint32_t QD_IMAGE_NO_TEXEL_OFFSET = 0x8;
constexpr uint32_t QD_IMAGE_FULL_VIEWPORT = 0x10;
constexpr uint32_t QD_IMAGE_MAPPED = 0x20;

struct ScreenPass
{
    RenderTarget* targets[2];
    uint32_t current; // the target holding the image
};

// texture 1 (QD_KEEP_TEXTURE) keeps stage 0's texture. Colours are engine channels.
void qdDrawScreenQuad(TextureHandle* texture, float uScale, float vScale, float depth, uint32_t flags,
                      float uOffset, float vOffset, float texelX, float texelY, int32_t red, int32_t green,
                      int32_t blue, int32_t alpha);
void qdDrawScreenQuadMapped(TextureHandle* texture, float uScale, float vScale, float depth, uint32_t flags,
                            float uOffset, float vOffset, float texelX, float texelY, int32_t red,
                            int32_t green, int32_t blue, int32_t alpha);
void qdDrawScreenImage(TextureHandle* texture, float uScale, float vScale, float depth, uint32_t flags,
                       int32_t red, int32_t green, int32_t blue, int32_t alpha, RenderTarget* after);
int qdRunScreenPass(ScreenPass* pass, int endWithDefault, int releasePixelOverride);
