// Viewports: the requested rectangle, the zoom, clipping to the target, the 2D mapping; safe areas and
// helpers.
#include "display/qdViewport.h"

#include "display/qdDisplayState.h"
#include "display/qdMatrix_local.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
// The screen parameters live in the global display state, and every viewport function below reads
// and writes this one copy.
ScreenParams& Screen()
{
    return qdDisplay.screen;
}

// The current render target is used only when it has both a nonzero width and a nonzero height.
// Otherwise, including when there is no target, the display size is used.
void ViewportTargetSize(float* w, float* h)
{
    const RenderTarget* t = qdDisplay.currentTarget;
    if (t && t->width && t->height)
        *w = t->width, *h = t->height;
    else
        *w = qdDisplay.width, *h = qdDisplay.height;
}

// This is a scaling matrix with z kept at 1 and with tx and ty written into elements [3][0] and
// [3][1].
Matrix44 ScaleTranslate(float sx, float sy, float tx, float ty)
{
    Matrix44 m = qdm::Scaling(sx, sy, 1.0f);
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    return m;
}

// Screen parameters of an area; the centre is given separately (it stays on the request when cut).
void SetArea(float x, float y, float w, float h, float cx, float cy)
{
    ScreenParams& s = Screen();
    s.screenWidth = w, s.screenHeight = h;
    s.halfWidth = w * 0.5f, s.halfHeight = h * 0.5f;
    s.originX = x, s.originY = y;
    s.centreX = cx, s.centreY = cy;
    // A zero display size falls back to the area size, which gives ratios of 1 instead of dividing
    // by zero. A 640x360 area on a 1280x720 display gives ratios 0.5, 0.5, 2 and 2.
    float dw = qdDisplay.width ? qdDisplay.width : w, dh = qdDisplay.height ? qdDisplay.height : h;
    s.pixelRatios[0] = w / dw, s.pixelRatios[1] = h / dh;
    s.pixelRatios[2] = w != 0.0f ? dw / w : 0.0f, s.pixelRatios[3] = h != 0.0f ? dh / h : 0.0f;
    s.viewportWidth = w, s.viewportHeight = h;
    // A zero-height area gets aspect 1.
    s.aspect = h != 0.0f ? w / h : 1.0f;
}

void Rebuild2D()
{
    TransformState& t = qdDisplay.transforms;
    // The 2D mapping is screen-to-clip composed with the viewport correction. It is rebuilt before
    // the projections are rebuilt and the current projection mode is reapplied.
    t.screen2D = qdm::Mul(t.screenToClip, t.viewportCorrection);
    qdRebuildProjections(1);
    qdSetProjectionMode(t.projectionMode, 1);
}

void DeviceViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The device viewport is set only once a device exists and is created, with depth 0 to 1. The
    // rectangle is recorded on the current target either way.
    if (qdDisplay.device && qdDisplay.deviceCreated)
        qdDisplay.device->SetViewport({static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                       static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0.0f, 1.0f});
    if (RenderTarget* t = qdDisplay.currentTarget)
    {
        t->appliedViewport[0] = x, t->appliedViewport[1] = y;
        t->appliedViewport[2] = w, t->appliedViewport[3] = h;
    }
}
} // namespace

void qdRebuildScreenToClip()
{
    TransformState& t = qdDisplay.transforms;
    const ScreenParams& s = Screen();
    // A nonzero display half size wins over the area's half size. A zero half size gives scale 1
    // instead of a division by zero. With a half width of 640, x = 640 maps to 1.
    float hw = qdDisplay.halfWidth ? qdDisplay.halfWidth : s.halfWidth;
    float hh = qdDisplay.halfHeight ? qdDisplay.halfHeight : s.halfHeight;
    t.screenToClip = qdm::Scaling(hw != 0.0f ? 1.0f / hw : 1.0f, hh != 0.0f ? 1.0f / hh : 1.0f, 1.0f);
    t.screenToClip.m[3][0] = s.pixelOffset[0];
    t.screenToClip.m[3][1] = s.pixelOffset[1];
    // The pixel offset and the depth offset become the translation row.
    t.screenToClip.m[3][2] = t.depthOffset;
}

void qdSetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The request is recorded before zoom scaling, so the target keeps what the caller asked for.
    if (RenderTarget* t = qdDisplay.currentTarget)
    {
        t->requestedViewport[0] = x, t->requestedViewport[1] = y;
        t->requestedViewport[2] = width, t->requestedViewport[3] = height;
    }
    // Unscaled copies are kept because qdApplyViewport scales its arguments itself, so passing the
    // scaled values would scale them twice.
    const int32_t rx = x, ry = y, rw = width, rh = height;
    if (Screen().viewportScale != 1.0f && Screen().viewportScale != 0.0f)
        qdScaleViewportRect(&x, &y, &width, &height);
    float Wf, Hf;
    ViewportTargetSize(&Wf, &Hf);
    int32_t W = static_cast<int32_t>(Wf), H = static_cast<int32_t>(Hf);
    TransformState& tr = qdDisplay.transforms;

    bool outside = x >= W || y >= H || x + width <= 0 || y + height <= 0;
    bool inside = x >= 0 && y >= 0 && x + width <= W && y + height <= H;
    if (outside || inside)
    {
        // Wholly outside: the area shrinks to 1x1 at the origin, and qdApplyViewport returns early
        // when the request does not overlap it. Wholly inside: the area is the rectangle itself,
        // so qdApplyViewport finds nothing to cut and sets an identity correction.
        float ax = outside ? 0.0f : x, ay = outside ? 0.0f : y;
        float aw = outside ? 1.0f : width, ah = outside ? 1.0f : height;
        SetArea(ax, ay, aw, ah, ax + aw * 0.5f, ay + ah * 0.5f);
        tr.screenMatrix = ScaleTranslate(aw * 0.5f, -ah * 0.5f, Screen().centreX, Screen().centreY);
        qdRebuildScreenToClip();
        qdApplyViewport(rx, ry, rw, rh);
        return;
    }

    // Partly inside: these margins cut off each side. For an 800x600 target and a request of x
    // -100, width 400, y 0, height 300, left is 100 and the device viewport is 0, 0, 300, 300.
    int32_t left = std::max(0, -x), right = std::max(0, x + width - W);
    int32_t top = std::max(0, -y), bottom = std::max(0, y + height - H);
    int32_t vx = x + left, vy = y + top, vw = width - left - right, vh = height - top - bottom;
    DeviceViewport(vx, vy, vw, vh);
    // The centre stays at the uncut request's centre, which is 100 in the example, while the area
    // is the cut rectangle.
    float cx = x + width * 0.5f, cy = y + height * 0.5f;
    SetArea(static_cast<float>(vx), static_cast<float>(vy), static_cast<float>(vw), static_cast<float>(vh),
            cx, cy);
    tr.screenMatrix = ScaleTranslate(vw * 0.5f, -vh * 0.5f, cx, cy);
    // The correction stretches clip space so the full request maps onto the cut viewport. In the
    // example sx = 400/300 and Cx = (100 - 150)/200 = -0.25, which gives an x translation of -1/3.
    float sx = static_cast<float>(width) / vw, sy = static_cast<float>(height) / vh;
    float vcx = vx + vw * 0.5f, vcy = vy + vh * 0.5f;
    float Cx = (cx - vcx) / (width * 0.5f), Cy = -(cy - vcy) / (height * 0.5f);
    tr.viewportCorrection = ScaleTranslate(sx, sy, Cx * sx, Cy * sy);
    tr.dirty |= QD_DIRTY_TO_PIXELS;
    qdRebuildScreenToClip();
    Rebuild2D();
}

void qdApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The request, zoom-scaled when the scale is not 1, is clipped to the current area. The area's
    // origin and size are truncated to integers, and an empty overlap returns with nothing
    // changed.
    ScreenParams& s = Screen();
    TransformState& tr = qdDisplay.transforms;
    float scale = s.viewportScale != 0.0f ? s.viewportScale : 1.0f;
    if (scale != 1.0f)
        qdScaleViewportRect(&x, &y, &width, &height);
    const int32_t ox = static_cast<int32_t>(s.originX), oy = static_cast<int32_t>(s.originY);
    const int32_t ex = static_cast<int32_t>(s.originX + s.screenWidth);
    const int32_t ey = static_cast<int32_t>(s.originY + s.screenHeight);
    int32_t cx0 = std::max(x, ox), cy0 = std::max(y, oy);
    int32_t cx1 = std::min(x + width, ex), cy1 = std::min(y + height, ey);
    int32_t cw = cx1 - cx0, ch = cy1 - cy0;
    if (cw < 1 || ch < 1)
        return;
    const float W = s.screenWidth, H = s.screenHeight;
    const float vx = cx0 + cw * 0.5f, vy = cy0 + ch * 0.5f;
    // Cut smaller than the area: scale by area over cut. For example, an 800x600 area at the
    // origin with request 0, 0, 400, 600 at scale 1 gives Sx 2, Sy 1, vx 200 and Cx = (400 -
    // 200)/400 = 0.5. Cut equal to the area but a request of another size: scale by request over
    // area. Otherwise the correction is identity.
    if (cw != static_cast<int32_t>(W) || ch != static_cast<int32_t>(H))
    {
        float Sx = W * scale / cw, Sy = H * scale / ch;
        float Cx = (s.centreX - vx) / (scale * s.halfWidth), Cy = -(s.centreY - vy) / (scale * s.halfHeight);
        tr.viewportCorrection = ScaleTranslate(Sx, Sy, Cx * Sx, Cy * Sy);
    }
    else if (width != static_cast<int32_t>(W) || height != static_cast<int32_t>(H))
    {
        float Sx = width / W, Sy = height / H;
        float Cx = (s.centreX - vx) / (width * 0.5f), Cy = -(s.centreY - vy) / (height * 0.5f);
        tr.viewportCorrection = ScaleTranslate(Sx, Sy, Cx * Sx, Cy * Sy);
    }
    else
        qdm::Identity(tr.viewportCorrection);
    // The screen matrix scales unit coordinates to half the cut size, with y flipped, around the
    // cut rectangle's centre.
    tr.screenMatrix = ScaleTranslate(cw * 0.5f, -ch * 0.5f, vx, vy);
    DeviceViewport(cx0, cy0, cw, ch);
    tr.dirty |= QD_DIRTY_TO_PIXELS;
    Rebuild2D();
}

void qdSetFullViewport()
{
    float w, h;
    ViewportTargetSize(&w, &h);
    qdSetViewport(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
}

// This uses the size the display was created with, which may differ from the current target's
// size.
void qdSetCreatedViewport()
{
    qdSetViewport(0, 0, qdDisplay.createdWidth, qdDisplay.createdHeight);
}

// This saves the current area, which is the cut and zoom-scaled rectangle, not the caller's
// request.
void qdSaveViewport()
{
    ScreenParams& s = Screen();
    s.savedViewport[0] = s.originX, s.savedViewport[1] = s.originY;
    s.savedViewport[2] = s.screenWidth, s.savedViewport[3] = s.screenHeight;
}

// The saved area goes through qdSetViewport as a fresh request, so it is also recorded on the
// current target.
void qdRestoreViewport()
{
    const float* v = Screen().savedViewport;
    qdSetViewport(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                  static_cast<int32_t>(v[3]));
}

void qdSetViewportScale(float scale, float centreX, float centreY)
{
    ScreenParams& s = Screen();
    // Scales below 1 are raised to 1, and at exactly 1 qdSetViewport skips rectangle scaling.
    s.viewportScale = scale >= 1.0f ? scale : 1.0f;
    s.viewportCentre[0] = centreX, s.viewportCentre[1] = centreY;
    float k = s.viewportScale;
    // The shift moves the centre fraction to the middle: k 2 with centre 0.25, 0.25 gives
    // translation 1, -1, and centre 0.5, 0.5 gives none.
    qdDisplay.transforms.zoomMatrix =
        ScaleTranslate(k, k, k * (1.0f - 2.0f * centreX), k * (2.0f * centreY - 1.0f));
}

void qdScaleViewportRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    const ScreenParams& s = Screen();
    float k = s.viewportScale != 0.0f ? s.viewportScale : 1.0f;
    float W, H;
    ViewportTargetSize(&W, &H);
    float cx = s.viewportCentre[0], cy = s.viewportCentre[1];
    // x becomes k*x minus (k*cx - 0.5)*W. With k 2, cx 0.5 and W 800, x' = 2x - 400, so 200 maps
    // to 0 and 600 maps to 800. Null pointers are skipped, and results truncate toward zero.
    if (x)
        *x = static_cast<int32_t>(k * *x - k * (cx - 0.5f / k) * W);
    if (y)
        *y = static_cast<int32_t>(k * *y - k * (cy - 0.5f / k) * H);
    if (width)
        *width = static_cast<int32_t>(k * *width);
    if (height)
        *height = static_cast<int32_t>(k * *height);
}

void qdSetPixelOffset(float offsetX, float offsetY, int rebuild)
{
    Screen().pixelOffset[0] = offsetX, Screen().pixelOffset[1] = offsetY;
    // Without rebuild only the offset is stored, and it takes effect at the next
    // qdRebuildScreenToClip.
    if (!rebuild)
        return;
    // Unlike Rebuild2D, qdRebuildProjections is not called here.
    qdRebuildScreenToClip();
    TransformState& t = qdDisplay.transforms;
    t.screen2D = qdm::Mul(t.screenToClip, t.viewportCorrection);
    qdSetProjectionMode(t.projectionMode, 1);
}

void qdGetDisplayInfo(uint16_t* width, uint16_t* height, uint8_t* colourBits, uint8_t* depthBits)
{
    // Null outputs are skipped, and width and height are narrowed to 16 bits.
    if (width)
        *width = qdDisplay.width;
    if (height)
        *height = qdDisplay.height;
    if (colourBits)
        *colourBits = qdDisplay.colourBits;
    if (depthBits)
        *depthBits = qdDisplay.depthBits;
}

int32_t qdGetSafeArea(int32_t kind, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    float W = qdDisplay.width, H = qdDisplay.height;
    int32_t v[4];
    // Results are relative to the display centre: x is W times the margin minus W/2, and y is H/2
    // minus H times the margin. Kind 2 uses fixed fractions of the display.
    if (kind == 2)
    {
        v[0] = static_cast<int32_t>(W / 32.0f - W / 2.0f);
        v[1] = static_cast<int32_t>((H - H * 0.083333336f) - H / 2.0f);
        v[2] = static_cast<int32_t>(W * 0.0703125f);
        v[3] = static_cast<int32_t>(H * 0.14583333f);
    }
    else
    {
        // Other kinds keep p percent with half the rest as margin on each side, and unlisted kinds
        // get the full display. Kind 4 on 1280x720 gives m 0.075, x -544, y 306, width 1088 and
        // height 612. Kind 14 ignores the display and uses 400x240.
        float p = 100.0f;
        if (kind == 4 || kind == 8 || kind == 9 || kind == 15)
            p = 85.0f;
        else if (kind == 5 || kind == 11)
            p = 90.0f;
        else if (kind == 14)
            p = 90.0f, W = 400.0f, H = 240.0f;
        float m = (100.0f - p) / 2.0f / 100.0f;
        v[0] = static_cast<int32_t>(W * m - W / 2.0f);
        v[1] = static_cast<int32_t>((H - H * m) - H / 2.0f);
        v[2] = static_cast<int32_t>(p / 100.0f * W);
        v[3] = static_cast<int32_t>(p / 100.0f * H);
    }
    // The last value written is returned, which is height when every output is given and 0 when
    // all are null.
    int32_t last = 0;
    int32_t* outs[4] = {x, y, width, height};
    for (int i = 0; i < 4; ++i)
        if (outs[i])
            *outs[i] = last = v[i];
    return last;
}

float qdViewDepthToBufferDepth(float d)
{
    const TransformState& t = qdDisplay.transforms;
    // Zero returns 0 instead of dividing by zero. Otherwise near maps to 0 and far to 1: near 1,
    // far 100 and d 10 give 900/990, about 0.909.
    if (d == 0.0f)
        return 0.0f;
    return (d - t.nearDistance) * t.farDistance / (d * (t.farDistance - t.nearDistance));
}

uint32_t qdIsPowerOfTwo(uint32_t n)
{
    // n & (n - 1) clears the lowest set bit, so only single-bit values give 0: 8 & 7 = 0 but 6 & 5
    // = 4. Zero is excluded explicitly.
    return n != 0 && (n & (n - 1)) == 0;
}

int32_t qdFloatToInt(float f)
{
    // The cast truncates toward zero, so -1.7 gives -1.
    return static_cast<int32_t>(f);
}

float qdColourGetAlpha(uint32_t c)
{
    // Colours pack alpha in the top byte, then red, green and blue, and each byte is divided by
    // 255.
    return static_cast<float>(c >> 24 & 0xFF) / 255.0f;
}

float qdColourGetRed(uint32_t c)
{
    return static_cast<float>(c >> 16 & 0xFF) / 255.0f;
}

float qdColourGetGreen(uint32_t c)
{
    return static_cast<float>(c >> 8 & 0xFF) / 255.0f;
}

float qdColourGetBlue(uint32_t c)
{
    return static_cast<float>(c & 0xFF) / 255.0f;
}

namespace
{
void SetByte(uint32_t* c, int shift, float v)
{
    if (!c)
        return;
    // The value clamps to 0..1 and then truncates, so 0.5 stores 127. The other three bytes are
    // kept, and a null colour is ignored.
    uint32_t b = v >= 1.0f ? 255u : v <= 0.0f ? 0u : static_cast<uint32_t>(v * 255.0f);
    *c = (*c & ~(0xFFu << shift)) | (b << shift);
}
} // namespace

void qdColourSetRed(uint32_t* colour, float value)
{
    SetByte(colour, 16, value);
}

void qdColourSetGreen(uint32_t* colour, float value)
{
    SetByte(colour, 8, value);
}

void qdColourSetBlue(uint32_t* colour, float value)
{
    SetByte(colour, 0, value);
}

void qdCopyBytes3(void* dst, const void* src)
{
    std::memcpy(dst, src, 3);
}

uint32_t qdDiffBytes3(const void* a, const void* b)
{
    // The result is 1 when the bytes differ and 0 when they are equal, not memcmp's sign.
    return std::memcmp(a, b, 3) != 0;
}

uint32_t qdDiffWord(const void* a, const void* b)
{
    // memcmp compares the four bytes, so the pointers need no alignment.
    return std::memcmp(a, b, 4) != 0;
}

uint32_t qdDiffByte(const void* a, const void* b)
{
    return *static_cast<const uint8_t*>(a) != *static_cast<const uint8_t*>(b);
}
