// Screen quads and triangles, screen images and ping-pong passes.
#include "display/qdScreenImage.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"

#include <algorithm>

namespace
{
// An array of these is handed as raw memory to qdDrawVerticesOfFormat, so field order and sizes
// must match what the draw expects.
struct ScreenVertex // stock format 1: position, colour, one texture coordinate
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Each axis falls back separately to the display size, when there is no target or that axis is
// zero; a 512x0 target on a 1280x720 display gives 512x720.
void ImageTargetSize(float* w, float* h)
{
    const RenderTarget* t = qdDisplay.currentTarget;
    *w = t && t->width ? t->width : qdDisplay.width;
    *h = t && t->height ? t->height : qdDisplay.height;
}

// Each channel is clamped to 0..255 before packing, so 300 becomes 255 and -5 becomes 0.
uint32_t ImageColour(int32_t r, int32_t g, int32_t b, int32_t a)
{
    auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, 255)); };
    return qdEngineColour(c(r), c(g), c(b), c(a));
}

// Scales a shift given in target texels into display units: a -0.5 texel shift with a 1280-wide
// display and a 640-wide target gives -1.0; a zero target size gives no shift.
void TexelShift(float texelX, float texelY, float* ox, float* oy)
{
    float w, h;
    ImageTargetSize(&w, &h);
    *ox = w > 0 ? texelX * qdDisplay.width / w : 0.0f;
    *oy = h > 0 ? texelY * qdDisplay.height / h : 0.0f;
}

// The texture is bound even without a device; only the draw is skipped. Stream 0 is unbound before
// drawing from the caller's array.
void Draw(TextureHandle* texture, ScreenVertex* v, uint32_t count, uint32_t kind)
{
    if (texture != QD_KEEP_TEXTURE)
        qdSetTexture(0, texture);
    if (!qdDisplay.device || !qdDisplay.deviceCreated)
        return;
    qdSetStreamSource(0, nullptr, 0, 0);
    qdDrawVerticesOfFormat(kind, v, count, 1);
}

// A display-sized rectangle centred on (ox, oy), corners in turn so a triangle fan covers it; the
// lower corners take vo + vs. Colour and z are left 0 for Finish to fill.
void Quad(ScreenVertex* v, float ox, float oy, float us, float vs, float uo, float vo)
{
    const float hw = qdDisplay.width * 0.5f, hh = qdDisplay.height * 0.5f;
    v[0] = {ox - hw, oy - hh, 0, 0, uo, vo + vs};
    v[1] = {ox - hw, oy + hh, 0, 0, uo, vo};
    v[2] = {ox + hw, oy + hh, 0, 0, uo + us, vo};
    v[3] = {ox + hw, oy - hh, 0, 0, uo + us, vo + vs};
}

// One triangle reaching to three half-sizes, so the screen rectangle is its corner; x runs over
// 4*hw while u runs over du, so at the right screen edge u is u0 + du/2, which is why callers pass
// doubled scales.
void Triangle(ScreenVertex* v, float ox, float oy, float u0, float v0, float du, float dv)
{
    const float hw = qdDisplay.width * 0.5f, hh = qdDisplay.height * 0.5f;
    v[0] = {ox - hw, oy + hh, 0, 0, u0, v0};
    v[1] = {ox + 3 * hw, oy + hh, 0, 0, u0 + du, v0};
    v[2] = {ox - hw, oy - 3 * hh, 0, 0, u0, v0 + dv};
}

// Flip mirrors v about 0.5, so v 0.25 becomes 0.75.
void Finish(ScreenVertex* v, uint32_t n, float depth, uint32_t colour, bool flip)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        v[i].z = depth;
        v[i].colour = colour;
        if (flip)
            v[i].v = 1.0f - v[i].v;
    }
}
} // namespace

void qdDrawScreenQuad(TextureHandle* texture, float us, float vs, float depth, uint32_t flags, float uo,
                      float vo, float texelX, float texelY, int32_t red, int32_t green, int32_t blue,
                      int32_t alpha)
{
    float ox, oy;
    TexelShift(texelX, texelY, &ox, &oy);
    ScreenVertex v[4];
    const uint32_t colour = ImageColour(red, green, blue, alpha);
    // QD_SCREEN_QUAD picks the four-vertex fan; otherwise the triangle with doubled scales shows
    // the same uo..uo+us span.
    if (flags & QD_SCREEN_QUAD)
    {
        Quad(v, ox, oy, us, vs, uo, vo);
        Finish(v, 4, depth, colour, (flags & QD_SCREEN_FLIP_V) != 0);
        Draw(texture, v, 4, QD_PRIM_TRIANGLE_FAN);
        return;
    }
    Triangle(v, ox, oy, uo, vo, 2 * us, 2 * vs);
    Finish(v, 3, depth, colour, (flags & QD_SCREEN_FLIP_V) != 0);
    Draw(texture, v, 3, QD_PRIM_TRIANGLES);
}

void qdDrawScreenQuadMapped(TextureHandle* texture, float us, float vs, float depth, uint32_t flags, float uo,
                            float vo, float texelX, float texelY, int32_t red, int32_t green, int32_t blue,
                            int32_t alpha)
{
    float ox, oy;
    TexelShift(texelX, texelY, &ox, &oy);
    ScreenVertex v[4];
    const uint32_t colour = ImageColour(red, green, blue, alpha);
    const ScreenParams& s = qdDisplay.screen;
    // QD_SCREEN_FLIP_V takes priority over QD_SCREEN_QUAD here and ignores the texel shift, scales
    // and offsets.
    if (flags & QD_SCREEN_FLIP_V)
    {
        // The whole texture over a centred rectangle of the screen area's size.
        const float hw = s.screenWidth * 0.5f, hh = s.screenHeight * 0.5f;
        v[0] = {-hw, -hh, 0, 0, 0, 0};
        v[1] = {-hw, hh, 0, 0, 0, 1};
        v[2] = {hw, hh, 0, 0, 1, 1};
        v[3] = {hw, -hh, 0, 0, 1, 0};
        Finish(v, 4, depth, colour, false);
        Draw(texture, v, 4, QD_PRIM_TRIANGLE_FAN);
        return;
    }
    if (flags & QD_SCREEN_QUAD)
    {
        Quad(v, ox, oy, us, vs, uo, vo);
        Finish(v, 4, depth, colour, false);
        Draw(texture, v, 4, QD_PRIM_TRIANGLE_FAN);
        return;
    }
    float W, H;
    ImageTargetSize(&W, &H);
    float u0 = uo, v0 = vo, du = 2.0f, dv = 2.0f;
    // Without QD_SCREEN_OFFSETS the screen area is mapped into the target: originX 128,
    // screenWidth 512 and a 1024-wide target give u0 0.125 and du 1.0, so the right screen edge
    // samples u 0.625; us and vs are not used.
    if (!(flags & QD_SCREEN_OFFSETS) && W > 0 && H > 0)
    {
        u0 = s.originX / W, v0 = s.originY / H;
        du = 2.0f * s.screenWidth / W, dv = 2.0f * s.screenHeight / H;
    }
    Triangle(v, ox, oy, u0, v0, du, dv);
    Finish(v, 3, depth, colour, false);
    Draw(texture, v, 3, QD_PRIM_TRIANGLES);
}

void qdDrawScreenImage(TextureHandle* texture, float us, float vs, float depth, uint32_t flags, int32_t red,
                       int32_t green, int32_t blue, int32_t alpha, RenderTarget* after)
{
    if (texture != QD_KEEP_TEXTURE)
        qdSetTexture(0, texture);
    if (!qdDisplay.transforms.worldIsIdentity)
        qdSetWorldIdentity();
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    // The six states pushed here are popped in reverse below; both lists must change together or
    // the state stack is left unbalanced.
    const bool keep = (flags & QD_IMAGE_KEEP_STATES) != 0;
    if (!keep)
    {
        qdPushRenderState(QD_RS_COLOUR_WRITE, 1, 0);
        qdPushRenderState(QD_RS_LIGHTING, 0, 0);
        qdPushRenderState(QD_RS_BLEND, 0, 0);
        qdPushRenderState(QD_RS_BLEND_MODE, 4, 0);
        qdPushRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdPushRenderState(QD_RS_CULL, 0, 0);
    }
    const bool target = qdDisplay.currentTarget != nullptr;
    // The half-texel shift (-0.5, 0.5) is applied only when drawing into a render target, and can
    // be turned off with QD_IMAGE_NO_TEXEL_OFFSET.
    const float tx = target && !(flags & QD_IMAGE_NO_TEXEL_OFFSET) ? -0.5f : 0.0f;
    const float ty = target && !(flags & QD_IMAGE_NO_TEXEL_OFFSET) ? 0.5f : 0.0f;
    ScreenParams& s = qdDisplay.screen;
    const float zoom = s.viewportScale, cx = s.viewportCentre[0], cy = s.viewportCentre[1];
    // A scale already 1 or 0 is left alone; otherwise it is set to 1 about (0.5, 0.5) and the
    // saved scale and centre are put back after the draw.
    const bool unzoom = (flags & QD_IMAGE_NO_ZOOM) && zoom != 1.0f && zoom != 0.0f;
    if (unzoom)
        qdSetViewportScale(1.0f, 0.5f, 0.5f);
    // The full viewport is only taken with a current target, and the saved viewport is restored
    // after the draw.
    const bool full = (flags & (QD_IMAGE_NO_ZOOM | QD_IMAGE_FULL_VIEWPORT)) && target;
    if (full)
    {
        qdSaveViewport();
        qdSetFullViewport();
    }
    // The texture was bound above, so QD_KEEP_TEXTURE avoids binding it again; offsets are 0.
    if (flags & QD_IMAGE_MAPPED)
        qdDrawScreenQuadMapped(QD_KEEP_TEXTURE, us, vs, depth, flags, 0, 0, tx, ty, red, green, blue, alpha);
    else
        qdDrawScreenQuad(QD_KEEP_TEXTURE, us, vs, depth, flags, 0, 0, tx, ty, red, green, blue, alpha);
    if (unzoom)
        qdSetViewportScale(zoom, cx, cy);
    if (full)
        qdRestoreViewport();
    // Selects the following target with clear flags 0, before the states are popped.
    if (after)
        qdSetRenderTarget(after, 0, 0, 0, 0, 1.0f, 0, 0);
    if (!keep)
        for (uint32_t id : {QD_RS_CULL, QD_RS_DEPTH_TEST, QD_RS_BLEND_MODE, QD_RS_BLEND, QD_RS_LIGHTING,
                            QD_RS_COLOUR_WRITE})
            qdPopRenderState(id);
    qdPopProjectionMode();
}

int qdRunScreenPass(ScreenPass* pass, int endWithDefault, int releasePixelOverride)
{
    // current must be 0 or 1; any other value refuses the pass.
    if (!pass || pass->current > 1)
        return 0;
    // The clear flags are saved, zeroed for the pass and restored before the scene ends.
    const uint32_t clearFlags = qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr);
    qdSetRenderState(QD_RS_ALPHA_TEST, 1, 0);
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    // The image moves from targets[current] into targets[current ^ 1]; a null destination keeps
    // the current target.
    if (RenderTarget* destination = pass->targets[pass->current ^ 1])
        qdSetRenderTarget(destination, 0, 0, 0, 0, 1.0f, 0, 0);
    qdSetRenderState(QD_RS_CLEAR_FLAGS, 0, 0); // the present must not clear it
    if (qdDisplay.device && qdBeginScene())
    {
        qdDisplay.inScene = 1;
        qdFrameStart();
    }
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    for (uint32_t stage = 0; stage < 4; ++stage)
        qdSetSamplerState(stage, QD_SAMPLER_FILTER, 4, 0);
    if (!qdDisplay.transforms.worldIsIdentity)
        qdSetWorldIdentity();
    // The source target's texture is bound on all four stages, matching the four sampler stages
    // set above.
    if (RenderTarget* source = pass->targets[pass->current])
        for (uint32_t stage = 0; stage < 4; ++stage)
            qdSetRenderTargetTexture(source, stage, 0);
    // Flags 1 lacks QD_SCREEN_QUAD, so this draws the oversized triangle with unit scales and the
    // half-texel shift.
    qdDrawScreenQuad(QD_KEEP_TEXTURE, 1, 1, 0, 1, 0, 0, -0.5f, 0.5f, 127, 127, 127, 127);
    if (releasePixelOverride && qdPixelShaderOverrides())
        qdOverridePixelShader(nullptr, 0, 0);
    // Flipped even when no scene began, so current always names the target just drawn: 0 becomes 1
    // after drawing target 0 into target 1.
    pass->current ^= 1;
    qdSetRenderState(QD_RS_CLEAR_FLAGS, clearFlags, 0);
    const int result = qdEndScene();
    if (endWithDefault)
        qdSelectDefaultTarget();
    return result;
}
