// Immediate quads and sprites from user memory in the stock formats 0 and 1.
#include "display/qdImmediate.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qmScalar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The 36-byte layout that qdDrawVerticesOfFormat reads for format 0: position, normal, packed
// colour, then texture coordinates. The drawers here leave the normal at zero.
struct Vertex0 // stock format 0
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex0) == 36);

struct Vertex1 // stock format 1
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex1) == 24);

// Clamps an engine channel into a byte before packing: -5 gives 0, and 300 gives 255.
uint32_t Channel(int32_t v)
{
    return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, 255));
}

uint32_t Packed(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return qdEngineColour(Channel(r), Channel(g), Channel(b), Channel(a));
}

// Drawing is skipped while QD_DISPLAY_OPEN is clear. The rectangle drawers still bind their
// texture before this check.
bool Open()
{
    return (qdDisplay.flags & QD_DISPLAY_OPEN) != 0;
}

// The marker QD_KEEP_TEXTURE leaves stage 0 unchanged; any other value, null included, is bound.
void BindStage0(TextureHandle* texture)
{
    if (texture != QD_KEEP_TEXTURE)
        qdSetTexture(0, texture);
}

// Corner i gets texture coordinate uv[i], so the caller's first corner gets (0, vMax) and its
// third gets (uMax, 0). The fan draws corners 0-1-2 and 0-2-3.
void DrawQuad0(const float corners[4][2], float z, uint32_t colour, float uMax, float vMax)
{
    const float uv[4][2] = {{0, vMax}, {0, 0}, {uMax, 0}, {uMax, vMax}};
    Vertex0 v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], z, 0, 0, 0, colour, uv[i][0], uv[i][1]};
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_FAN, v, 4, 0);
}

// Corners around (X, Y) in pixels, strip order; texture coordinates with the flips; rejected when all four
// lie on one side outside the screen area. Draws or writes them.
int FinishSprite(float X, float Y, float z, const float offsets[4][2], TextureHandle* texture, int flipU,
                 int flipV, uint32_t colour, void* verticesOut)
{
    // The coordinates are in the same strip order as the offsets. A flip mirrors its axis only, so
    // corner 0 with flipU gets u 0 instead of 1.
    static const float kUv[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    Vertex1 v[4];
    for (int i = 0; i < 4; ++i)
    {
        float u = kUv[i][0], t = kUv[i][1];
        if (flipU)
            u = 1.0f - u;
        if (flipV)
            t = 1.0f - t;
        v[i] = {X + offsets[i][0], Y + offsets[i][1], z, colour, u, t};
    }
    const ScreenParams& s = qdDisplay.screen;
    auto all = [&](auto test)
    {
        for (const Vertex1& c : v)
            if (!test(c))
                return false;
        return true;
    };
    // A sprite is rejected only when all four corners lie beyond the same edge. With originX 0 and
    // screenWidth 640, corners between x 650 and 700 are rejected, but corners spread from 630 to
    // 650 are kept. So are corners split across two different edges.
    if (all([&](const Vertex1& c) { return c.x < s.originX; }) ||
        all([&](const Vertex1& c) { return c.x >= s.originX + s.screenWidth; }) ||
        all([&](const Vertex1& c) { return c.y < s.originY; }) ||
        all([&](const Vertex1& c) { return c.y >= s.originY + s.screenHeight; }))
        return 0;
    // With verticesOut, the four 24-byte vertices are copied out and nothing is bound or drawn;
    // the answer is 1, as for a draw.
    if (verticesOut)
    {
        std::memcpy(verticesOut, v, sizeof(v));
        return 1;
    }
    BindStage0(texture);
    TransformState& t = qdDisplay.transforms;
    // The mode is switched only when it differs but is always set back afterwards, so a caller in
    // any mode sees no change.
    const uint32_t callerMode = t.projectionMode;
    if (callerMode != QD_PROJ_SCREEN_PIXELS)
        qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 0);
    // With the display closed, the texture is still bound and the answer is still 1.
    if (Open())
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, v, 4, 1);
    // The caller's mode comes back (a mode-2 caller keeps mode 2).
    qdSetProjectionMode(callerMode, 0);
    return 1;
}

// qdProjectPoints gives offsets from the screen centre. Y is subtracted, so a positive projected y
// lands above the centre row. The negated range test also rejects a depth that is NaN.
bool ProjectCentre(const Vec3& point, float* X, float* Y, float* Z)
{
    Vec4 p;
    qdProjectPoints(&p, &point, 1);
    if (!(p.z >= 0.0f && p.z <= 1.0f))
        return false;
    *X = qdDisplay.screen.centreX + p.x;
    *Y = qdDisplay.screen.centreY - p.y;
    *Z = p.z;
    return true;
}
} // namespace

// Packs 0xAARRGGBB from the low byte of each channel, with no clamping: red 0x12C becomes 0x2C,
// while Packed would give 0xFF.
void qdMakeColour(uint32_t* colour, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    if (colour)
        *colour = (alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

void qdDrawRect(TextureHandle* texture, float x, float y, float z, float w, float h, int32_t red, int32_t green,
                int32_t blue, int32_t alpha, float uMax, float vMax)
{
    BindStage0(texture);
    if (!Open())
        return;
    // The corners go (x, y), (x, y+h), (x+w, y+h), (x+w, y), the fan order that DrawQuad0 pairs
    // with its texture coordinates.
    const float corners[4][2] = {{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
    DrawQuad0(corners, z, Packed(red, green, blue, alpha), uMax, vMax);
}

void qdDrawRectAt0(TextureHandle* texture, float x, float y, float w, float h, int32_t red, int32_t green,
                   int32_t blue, int32_t alpha, float uMax, float vMax)
{
    qdDrawRect(texture, x, y, 0.0f, w, h, red, green, blue, alpha, uMax, vMax);
}

void qdDrawRotatedRect(TextureHandle* texture, float x, float y, float w, float h, float angle, int32_t red,
                       int32_t green, int32_t blue, int32_t alpha, float uMax, float vMax)
{
    BindStage0(texture);
    if (!Open())
        return;
    // The corners turn about the rectangle's centre by angle in radians, and depth is fixed at 0.
    // At angle pi/2 the offset (w/2, -h/2) becomes (h/2, w/2), traced through the two rotation
    // lines.
    const float c = std::cos(angle), s = std::sin(angle);
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float offsets[4][2] = {{-w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}};
    float corners[4][2];
    for (int i = 0; i < 4; ++i)
    {
        const float dx = offsets[i][0], dy = offsets[i][1];
        corners[i][0] = cx + (dx * c - dy * s);
        corners[i][1] = cy + (dx * s + dy * c);
    }
    DrawQuad0(corners, 0.0f, Packed(red, green, blue, alpha), uMax, vMax);
}

void qdFillScreen(float red, float green, float blue, float alpha, float z, int32_t, float offsetX, float offsetY)
{
    // Channels from 0 to 1 become engine channels by truncation: 1.0 gives 127 and 0.5 gives 63.
    // Packed then clamps anything outside 0 to 255.
    auto engine = [](float f) { return static_cast<int32_t>(f * 127.0f); };
    // Stage 0 is unbound only when it exists and holds a texture, so the fill is untextured.
    if (qdIsStageAvailable(0) && qdGetStageTexture(0))
        qdSetTexture(0, nullptr);
    if (!Open())
        return;
    const float W = qdDisplay.width, H = qdDisplay.height, hw = W / 2.0f, hh = H / 2.0f;
    const uint32_t colour = Packed(engine(red), engine(green), engine(blue), engine(alpha));
    // One oversized triangle covers the display. For 640x480 its corners are (-320, 240), (960,
    // 240) and (-320, -720). Its long edge passes through (320, -240), so the whole -320..320 by
    // -240..240 area lies inside it.
    const Vertex0 v[3] = {{-hw + offsetX, hh + offsetY, z, 0, 0, 0, colour, 0, 0},
                          {-hw + 2 * W + offsetX, hh + offsetY, z, 0, 0, 0, colour, 0, 0},
                          {-hw + offsetX, hh - 2 * H + offsetY, z, 0, 0, 0, colour, 0, 0}};
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, v, 3, 0);
}

int qdDrawSprite(const Vec3& point, float sizeX, float sizeY, float angle, TextureHandle* texture, int flipU,
                 int flipV, int32_t red, int32_t green, int32_t blue, int32_t alpha, void* verticesOut,
                 float depthBias)
{
    float X, Y, Z;
    if (!ProjectCentre(point, &X, &Y, &Z))
        return 0;
    const ScreenParams& s = qdDisplay.screen;
    // pixelRatios[0] and [1] scale the half sizes. The offsets are in strip order to match kUv in
    // FinishSprite.
    const float tx = s.pixelRatios[0] * sizeX, ty = s.pixelRatios[1] * sizeY;
    float offsets[4][2] = {{tx, -ty}, {tx, ty}, {-tx, -ty}, {-tx, ty}};
    // An angle of exactly 0 skips the turn. Otherwise each offset is rotated with the fast sine
    // and cosine.
    if (angle != 0.0f)
    {
        const float c = qmFastCos(angle), sn = qmFastSin(angle);
        for (auto& o : offsets)
        {
            const float dx = o[0], dy = o[1];
            o[0] = dx * c + dy * sn;
            o[1] = dy * c - dx * sn;
        }
    }
    // depthBias is added after the 0-to-1 depth test, so a biased depth can fall outside that
    // range.
    return FinishSprite(X, Y, Z + depthBias, offsets, texture, flipU, flipV, Packed(red, green, blue, alpha),
                        verticesOut);
}

int qdDrawWorldSprite(const SpriteRecord* r)
{
    if (!r)
        return 0;
    const ScreenParams& s = qdDisplay.screen;
    // Unrotated case: qdProjectSizeAtPoint turns world sizes into projected sizes, and an answer
    // of 0 rejects the sprite. Those sizes are scaled by pixelRatios[2] and [3], then qdDrawSprite
    // scales them again by [0] and [1] and projects the centre itself.
    if (r->angle == 0.0f)
    {
        float px = 0.0f, py = 0.0f;
        if (qdProjectSizeAtPoint(r->point, r->sizeX, r->sizeY, &px, &py) == 0.0f)
            return 0;
        return qdDrawSprite(r->point, px * s.pixelRatios[2], py * s.pixelRatios[3], 0.0f, r->texture, r->flipU,
                            r->flipV, r->red, r->green, r->blue, r->alpha, r->verticesOut, r->depthBias);
    }
    // Rotated case: the world-space offsets are turned first and then each is projected on its
    // own. The quad keeps its rotation after perspective and is not scaled by pixelRatios.
    float X, Y, Z;
    if (!ProjectCentre(r->point, &X, &Y, &Z))
        return 0;
    const float c = qmFastCos(r->angle), sn = qmFastSin(r->angle);
    float offsets[4][2] = {{r->sizeX, -r->sizeY}, {r->sizeX, r->sizeY}, {-r->sizeX, -r->sizeY}, {-r->sizeX, r->sizeY}};
    for (auto& o : offsets)
    {
        const float dx = o[0] * c + o[1] * sn, dy = o[1] * c - o[0] * sn;
        float px = 0.0f, py = 0.0f;
        // If any one corner fails to project, the whole sprite is rejected.
        if (qdProjectSizeAtPoint(r->point, dx, dy, &px, &py) == 0.0f)
            return 0;
        o[0] = px, o[1] = py;
    }
    return FinishSprite(X, Y, Z + r->depthBias, offsets, r->texture, r->flipU, r->flipV,
                        Packed(r->red, r->green, r->blue, r->alpha), r->verticesOut);
}
