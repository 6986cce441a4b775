// Full-screen images.
#include "display/qdSplash.h"

#include "display/qdBuffers.h"
#include "display/qdConsole.h"
#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <new>

namespace
{
// Looks up a served texture by name hash; returns null when there is none.
TextureHandle* FindTile(uint32_t hash)
{
    return static_cast<TextureHandle*>(qkFindServedResource(hash, 0));
}

// Load handler for type 5. On success it sets *keep to 0 and returns the new record; a refused
// image is logged and yields null.
QkResourceRecord* LoadSplash(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    SplashImage* s = qdFixupSplash(static_cast<const uint8_t*>(data), qkResourceEntrySize(package, data));
    if (!s)
    {
        qkLog("qdFixupSplash: image 0x%08X refused\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 0;
    return s;
}

// Clears the tile pointers, then frees the record that qdFixupSplash allocated with new.
int ReleaseSplashEntry(QkResourceRecord* record)
{
    qdReleaseSplash(static_cast<SplashImage*>(record));
    delete static_cast<SplashImage*>(record);
    return 1; // deleted: the table must not touch the record again
}

// Layout of the tile quad vertices: position, a zero normal, packed colour and uv.
struct SplashVertex
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
} // namespace

SplashImage* qdFixupSplash(const uint8_t* image, uint32_t size)
{
    // 132 bytes covers the 68 bytes up to the first hash plus 16 hashes of 4 bytes, so every read
    // below stays inside the image.
    if (!image || size < 132)
    {
        qkLog("qdFixupSplash: image of %u bytes is too short\n", size);
        return nullptr;
    }
    auto* s = new (std::nothrow) SplashImage();
    if (!s)
        return nullptr;
    s->width = qkLoadU32(image + 48);
    s->height = qkLoadU32(image + 52);
    s->tileWidth = qkLoadU32(image + 56);
    s->tileHeight = qkLoadU32(image + 60);
    s->tileCount = qkLoadU32(image + 64);
    // Rounds up in 64 bits so that width + tileWidth - 1 cannot wrap. For example, 1000 x 600 in
    // 512 x 512 tiles gives 2 x 2, so tileCount must be 4. A zero tile size gives 0, which fails
    // the check.
    const uint64_t columns = s->tileWidth ? (uint64_t{s->width} + s->tileWidth - 1) / s->tileWidth : 0;
    const uint64_t rows = s->tileHeight ? (uint64_t{s->height} + s->tileHeight - 1) / s->tileHeight : 0;
    if (!s->width || !s->height || !s->tileCount || s->tileCount > 16 || columns * rows != s->tileCount)
    {
        qkLog("qdFixupSplash: %ux%u in tiles of %ux%u does not make %u tiles of at most 16\n", s->width,
              s->height, s->tileWidth, s->tileHeight, s->tileCount);
        delete s;
        return nullptr;
    }
    // Every hash must resolve to a served texture; one miss rejects the whole image.
    for (uint32_t i = 0; i < s->tileCount; ++i)
    {
        s->tileHashes[i] = qkLoadU32(image + 68 + 4 * i);
        s->tiles[i] = FindTile(s->tileHashes[i]);
        if (!s->tiles[i])
        {
            qkLog("qdFixupSplash: tile texture 0x%08X not found\n", s->tileHashes[i]);
            delete s;
            return nullptr;
        }
    }
    return s;
}

// Only clears the tile pointers; the textures and the record itself are left alone.
int qdReleaseSplash(SplashImage* image)
{
    if (image)
        std::fill(std::begin(image->tiles), std::end(image->tiles), nullptr);
    return 1;
}

void qdRegisterSplashHandlers()
{
    qkSetResourceLoadHandler(QD_RES_SPLASH, LoadSplash);
    qkSetResourceReleaseHandler(QD_RES_SPLASH, ReleaseSplashEntry);
}

void qdUnregisterSplashHandlers()
{
    qkSetResourceLoadHandler(QD_RES_SPLASH, nullptr);
    qkSetResourceReleaseHandler(QD_RES_SPLASH, nullptr);
}

// Example: on a 1280 x 720 display (da about 1.78), a 4:3 picture (pa about 1.33) gives 960 x 720
// for fit 2 and 1280 x 960 for fit 3. A zero display height counts as aspect 1.
void qdSplashDrawnSize(const SplashImage* s, uint32_t fit, float* width, float* height)
{
    const float dw = qdDisplay.width, dh = qdDisplay.height;
    const float pa = static_cast<float>(s->width) / static_cast<float>(s->height);
    const float da = dh > 0 ? dw / dh : 1.0f;
    switch (fit)
    {
    case 1:
        *width = dw, *height = dh;
        break;
    case 2:
        if (da > pa)
            *width = dw * (pa / da), *height = dh;
        else
            *width = dw, *height = dh * (da / pa);
        break;
    case 3:
        if (da > pa)
            *width = dw, *height = dh * (da / pa);
        else
            *width = dw * (pa / da), *height = dh;
        break;
    default:
        *width = static_cast<float>(s->width), *height = static_cast<float>(s->height);
    }
}

void qdDrawFullScreenImage(SplashImage* s, int32_t x, int32_t y, uint32_t fit, int32_t red, int32_t green,
                           int32_t blue, int32_t alpha)
{
    // Nothing is drawn for an image with a bad tile layout or an unresolved tile.
    if (!s || !s->tileCount || s->tileCount > 16 || !s->tileWidth || !s->tileHeight)
        return;
    for (uint32_t i = 0; i < s->tileCount; ++i)
        if (!s->tiles[i])
            return;
    bool ownScene = false;
    // Opens a scene when called outside one, and ends it below.
    if (!qdDisplay.inScene)
    {
        if (!qdDisplay.device || !qdDisplay.deviceCreated || !qdBeginScene())
            return;
        qdDisplay.inScene = 1;
        qdFrameStart();
        ownScene = true;
    }
    float w, h;
    qdSplashDrawnSize(s, fit, &w, &h);
    // Coordinates run from the screen centre with y up: screen x maps to x - width/2 and y to
    // height/2 - y. With x = -1 and w = 960, left is -480.
    const float left = x == -1 ? -w / 2 : static_cast<float>(x) - qdDisplay.width * 0.5f;
    float top = x == -1 ? h / 2 : qdDisplay.height * 0.5f - static_cast<float>(y);
    const uint32_t columns = (s->width + s->tileWidth - 1) / s->tileWidth;
    const uint32_t rows = (s->height + s->tileHeight - 1) / s->tileHeight;
    // Each state pushed here is popped after the loop.
    qdSetSamplerState(0, QD_SAMPLER_ADDRESS, 3, 0);
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdPushRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdPushRenderState(QD_RS_LIGHTING, 0, 0);
    qdPushRenderState(QD_RS_CULL, 0, 0);
    auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, 255)); };
    const uint32_t colour = qdEngineColour(c(red), c(green), c(blue), c(alpha));
    uint32_t tile = 0;
    for (uint32_t r = 0; r < rows; ++r)
    {
        float px = left, lastHeight = 0;
        for (uint32_t col = 0; col < columns && tile < s->tileCount; ++col)
        {
            TextureHandle* t = s->tiles[tile++];
            // Each quad is its texture's size scaled by drawn size over picture size, so narrower
            // edge tiles stay in proportion.
            const float qw = t->width * w / static_cast<float>(s->width);
            const float qh = t->height * h / static_cast<float>(s->height);
            SplashVertex v[4] = {{px, top, 1, 0, 0, 0, colour, 0, 0},
                                 {px, top - qh, 1, 0, 0, 0, colour, 0, 1},
                                 {px + qw, top, 1, 0, 0, 0, colour, 1, 0},
                                 {px + qw, top - qh, 1, 0, 0, 0, colour, 1, 1}};
            if (qdIsStageAvailable(0))
                qdSetTexture(0, t);
            if (qdDisplay.device && qdDisplay.deviceCreated)
                qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, v, 4, 0);
            px += qw;
            lastHeight = qh;
        }
        // The next row starts below the height of this row's last tile.
        top -= lastHeight;
    }
    qdPopProjectionMode();
    qdPopRenderState(QD_RS_CULL);
    qdPopRenderState(QD_RS_LIGHTING);
    qdPopRenderState(QD_RS_DEPTH_TEST);
    if (ownScene)
    {
        // The console is drawn before ending the scene this call opened.
        qdDrawConsoleAtSceneEnd();
        if (qdDisplay.device->EndScene() != plGfxResult::Ok)
            qkLog("qdEndScene: EndScene() FAILED\n");
        qdDisplay.inScene = 0;
    }
}
