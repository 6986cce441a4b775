// Reflection target pools and the view computations of reflection groups.
#include "world/ReflectionViews.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/StartupOptions.h"
#include "display/qdRenderTarget.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"

namespace
{
// Pools stay empty until CreateReflectionPools fills them; sGroupCount counts live groups, and its
// reaching 0 releases both pools.
ReflectionTargetPool sSourcePool = {nullptr, 0};
ReflectionTargetPool sBlurredPool = {nullptr, 0};
int32_t sGroupCount = 0;

float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

uint16_t OptionU16(const char* name)
{
    // Values are clamped to 1..8192, so an option of 0 or below still gives a size of 1.
    const int32_t v = StartupOptionInt(name);
    return uint16_t(std::clamp(v, 1, 8192));
}

void CreatePool(ReflectionTargetPool& pool, int32_t count, const char* w, const char* h, const char* bits,
                const char* flags)
{
    // A count of 0 or less leaves the pool empty after the release that CreateReflectionPools does
    // first.
    if (count <= 0)
        return;
    pool.slots = static_cast<ReflectionTargetSlot*>(
        qkAllocate(sizeof(ReflectionTargetSlot) * size_t(count), nullptr, QK_KIND_RAW, 8, "Render Target", 0));
    if (!pool.slots)
        return;
    // The array is zeroed first, so a slot whose target creation fails keeps actual sizes of 0,
    // which ReflectionBuildBlurGrid refuses.
    std::memset(pool.slots, 0, sizeof(ReflectionTargetSlot) * size_t(count));
    pool.count = count;
    for (int32_t i = count - 1; i >= 0; --i)
    {
        ReflectionTargetSlot& s = pool.slots[i];
        s.width = OptionU16(w);
        s.height = OptionU16(h);
        s.colourBits = uint8_t(std::clamp(StartupOptionInt(bits), 0, 255));
        s.depthBits = 0;
        s.flags = uint32_t(StartupOptionInt(flags));
        s.target = qdCreateRenderTarget(s.width, s.height, s.colourBits, 0, s.flags, 1, nullptr);
        if (s.target)
            qdGetRenderTargetInfo(s.target, &s.actualWidth, &s.actualHeight, &s.actualColourBits,
                                  &s.actualDepthBits, nullptr, nullptr);
    }
}

void ReleasePool(ReflectionTargetPool& pool)
{
    for (int32_t i = pool.count - 1; i >= 0; --i)
    {
        if (pool.slots[i].target)
            qdDestroyRenderTarget(pool.slots[i].target);
        // Forgetting the slot after the destroy marks it with all-ones sizes, which
        // ReflectionBuildBlurGrid also refuses.
        ReflectionSlotForget(pool.slots[i]);
    }
    qkFree(pool.slots);
    pool.slots = nullptr;
    pool.count = 0;
}
} // namespace

ReflectionTargetPool& ReflectionSourcePool()
{
    return sSourcePool;
}

ReflectionTargetPool& ReflectionBlurredPool()
{
    return sBlurredPool;
}

void CreateReflectionPools(int32_t sourceCount, int32_t blurredCount)
{
    // Releasing first means targets made by an earlier call are destroyed before the pools are
    // made again.
    ReleaseReflectionPools();
    CreatePool(sSourcePool, sourceCount, "reflectionplanesourcertwidth", "reflectionplanesourcertheight",
               "reflectionplanesourcertbits", "reflectionplanesourcertflags");
    CreatePool(sBlurredPool, blurredCount, "reflectionplaneblurredrtwidth", "reflectionplaneblurredrtheight",
               "reflectionplaneblurredrtbits", "reflectionplaneblurredrtflags");
}

void ReleaseReflectionPools()
{
    ReleasePool(sSourcePool);
    ReleasePool(sBlurredPool);
}

void ReflectionSlotForget(ReflectionTargetSlot& slot)
{
    slot.target = nullptr;
    slot.actualWidth = 0xFFFF;
    slot.actualHeight = 0xFFFF;
    slot.actualColourBits = 0xFF;
    slot.actualDepthBits = 0xFF;
    slot.word = -1;
}

void ReflectionGroupAdded()
{
    ++sGroupCount;
}

void ReflectionGroupRemoved()
{
    // A removal at 0 is ignored, so the count never goes negative; adding a group never creates
    // pools.
    if (sGroupCount <= 0)
        return;
    if (--sGroupCount == 0)
        ReleaseReflectionPools();
}

int32_t ReflectionGroupCount()
{
    return sGroupCount;
}

void ReflectionMirrorRows(Matrix44& m, const Vec4& n)
{
    // n must be unit length for r - 2(r.n)n to reflect: row (0,1,0) with n (0,1,0) becomes
    // (0,-1,0), while (1,0,0) is unchanged.
    for (int r = 0; r < 3; ++r)
    {
        const Vec4 row = {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
        const float k = 2.0f * Dot3(row, n);
        m.m[r][0] = row.x - k * n.x;
        m.m[r][1] = row.y - k * n.y;
        m.m[r][2] = row.z - k * n.z;
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
}

Vec4 ReflectionMirrorPoint(const Vec4& p, const Vec4& q, const Vec4& n)
{
    // k is twice the signed distance of p from the plane: p (0,5,0), q at the origin and n (0,1,0)
    // give k 10 and the point (0,-5,0).
    const float k = 2.0f * Dot3(Sub(p, q), n);
    return {p.x - k * n.x, p.y - k * n.y, p.z - k * n.z, 1.0f};
}

namespace
{
Matrix44 Times(const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}
} // namespace

bool ReflectionMirrorMatrix(Matrix44& out, const Matrix44& leader)
{
    // Working on a copy keeps the leader's translation row and column 3; only the upper 3x3 is
    // rearranged.
    Matrix44 turned = leader;
    for (int c = 0; c < 3; ++c)
    {
        turned.m[0][c] = -leader.m[0][c];
        turned.m[1][c] = leader.m[2][c];
        turned.m[2][c] = leader.m[1][c];
    }
    Matrix44 halfTurn, combined;
    qmMatRotationY(halfTurn, QM_PI);
    qmMatMultiplyAffine(combined, turned, halfTurn);
    return qmMatInverseAffine(out, combined) != 0;
}

bool ReflectionLinkedCameraToWorld(Matrix44& out, const Matrix44& view, const Matrix44& first,
                                   const Matrix44& second)
{
    Matrix44 cameraToWorld;
    if (!qmMatInverse(cameraToWorld, view))
        return false;
    // The full inverse is used here rather than the affine one; the product is cameraToWorld times
    // first times second.
    out = Times(Times(cameraToWorld, first), second);
    return true;
}

float ReflectionViewKey(const Vec4& eye, const Vec4& point, const Vec4& n)
{
    const Vec4 d = Sub(point, eye);
    const float l = std::sqrt(Dot3(d, d));
    // Guards the division. For example, d (0,4,3) with n (0,1,0) gives 4 / 5 = 0.8.
    if (l < QM_SMALL)
        return 0.0f;
    return std::fabs(Dot3(d, n)) / l;
}

void ReflectionComputeScreenQuad(const ReflectionViewInput& in, ReflectionScreenQuad& out)
{
    std::memset(&out, 0, sizeof out);
    const float tx = in.tanX, ty = in.tanY, wv = in.viewportWidth, hv = in.viewportHeight;
    // sx and sy map a tangent-space coordinate (x / z) to screen units centred on the viewport; p
    // = tanX gives half the viewport width.
    auto sx = [&](float p) { return p / tx * wv * 0.5f; };
    auto sy = [&](float p) { return p / ty * hv * 0.5f; };
    bool valid = in.mode < 1;

    // Sides the bounding rectangle may grow towards when a corner lies behind the camera.
    const float po = Dot3(Sub(in.planePoint, in.eye), in.normal);
    // po is the signed distance from the eye to the plane along the normal, and o is that offset
    // as a vector.
    const Vec4 o = {po * in.normal.x, po * in.normal.y, po * in.normal.z, 0.0f};
    bool growRight, growLeft, growUp, growDown;
    // When the normal lies closer to up than to right, both x directions may grow and y grows only
    // towards the side o points to; otherwise the roles swap.
    if (std::fabs(Dot3(in.normal, in.right)) < std::fabs(Dot3(in.normal, in.up)))
    {
        growRight = growLeft = true;
        growUp = Dot3(in.up, o) > 0.0f;
        growDown = Dot3(in.up, o) < 0.0f;
    }
    else
    {
        growUp = growDown = true;
        growRight = Dot3(in.right, o) > 0.0f;
        growLeft = Dot3(in.right, o) < 0.0f;
    }
    const Vec4 c01 = Sub(in.corners[1], in.corners[0]);
    // e, a fifth of the first edge, is the margin by which a corner behind the eye still counts
    // towards a side: with corners 10 apart, e is 2, so a corner at x -1 marks both right and
    // left.
    const float e = 0.2f * std::sqrt(Dot3(c01, c01));

    bool seen[4] = {};
    float px[4] = {}, py[4] = {};
    bool right = false, left = false, up = false, down = false;
    for (int k = 0; k < 4; ++k)
    {
        const Vec4 r = Sub(in.corners[k], in.eye);
        const float x = Dot3(in.right, r), y = Dot3(in.up, r), z = Dot3(in.forward, r);
        // A corner at or behind the eye has no projection; it clears valid and can only push sides
        // of the box to the viewport edges.
        if (z > 0.0f)
        {
            seen[k] = true;
            px[k] = x / z;
            py[k] = y / z;
            continue;
        }
        valid = false;
        right |= growRight && x > -e;
        left |= growLeft && x < e;
        up |= growUp && y > -e;
        down |= growDown && y < e;
    }

    // Each bound starts at the opposite edge, so any projected corner overrides it, unless a
    // corner behind the eye flagged that side, which pins it to the edge.
    float xmin = left ? -tx : tx, xmax = right ? tx : -tx;
    float ymin = down ? -ty : ty, ymax = up ? ty : -ty;
    for (int k = 0; k < 4; ++k)
    {
        if (!seen[k])
            continue;
        // Projected corners widen the box but never past the field of view: a corner at 1.5 tanX
        // caps xmax at tanX.
        if (px[k] > xmax)
            xmax = std::min(px[k], tx);
        if (px[k] < xmin)
            xmin = std::max(px[k], -tx);
        if (py[k] > ymax)
            ymax = std::min(py[k], ty);
        if (py[k] < ymin)
            ymin = std::max(py[k], -ty);
    }
    // targetRect holds the centre and half size: xmin -tanX and xmax 0 on an 800-wide viewport
    // give centre -200 and half width 200.
    out.targetRect[0] = (sx(xmin) + sx(xmax)) * 0.5f;
    out.targetRect[1] = (sy(ymin) + sy(ymax)) * 0.5f;
    out.targetRect[2] = (sx(xmax) - sx(xmin)) * 0.5f;
    out.targetRect[3] = (sy(ymax) - sy(ymin)) * 0.5f;

    if (valid)
        for (int k = 0; k < 4; ++k)
        {
            out.vertex[k][0] = std::clamp(sx(px[k]), -2047.0f, 2047.0f);
            out.vertex[k][1] = std::clamp(sy(py[k]), -2047.0f, 2047.0f);
            out.vertex[k][2] = 0.0f;
            out.vertex[k][3] = 1.0f;
        }
    out.valid = valid;

    auto setRect = [&](float l, float r, float b, float t) {
        // Vertices run top-left, top-right, bottom-left, bottom-right at depth 0.5, matching the
        // uv order used below.
        const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
        for (int k = 0; k < 4; ++k)
        {
            out.vertex[k][0] = xs[k];
            out.vertex[k][1] = ys[k];
            out.vertex[k][2] = 0.5f;
            out.vertex[k][3] = 1.0f;
        }
    };

    RenderTargetSubRect sub = {};
    // The sub-rectangle is used only when the group asks for it and the slot has a target with
    // known sizes; if the call fails, the plain path below runs.
    if ((in.groupFlags & REFLECTION_VIEW_SUB_RECT) && in.source && in.source->target &&
        in.source->actualWidth && in.source->actualHeight &&
        qdSetRenderTargetSubRect(in.source->target, &out.targetRect[0], &out.targetRect[2], 1, &sub))
    {
        const float aw = in.source->actualWidth, ah = in.source->actualHeight;
        // kx and ky convert target pixels to screen units, and bottom flips y because pixel rows
        // run downward: a 512-wide target on a 1024-wide viewport gives kx 2, and sub.x 128 gives
        // left -256.
        const float kx = wv / aw, ky = hv / ah;
        const float left = (float(sub.x) - aw * 0.5f) * kx, width = float(sub.width) * kx;
        const float height = float(sub.height) * ky;
        const float bottom = -(float(sub.y) - ah * 0.5f) * ky - height;
        out.screenRect[0] = left;
        out.screenRect[1] = bottom;
        out.screenRect[2] = width;
        out.screenRect[3] = height;
        if (valid)
        {
            for (int k = 0; k < 4; ++k)
            {
                out.uv[k][0] = width != 0.0f ? (out.vertex[k][0] - left) / width : 0.0f;
                out.uv[k][1] = height != 0.0f ? 1.0f - (out.vertex[k][1] - bottom) / height : 0.0f;
            }
        }
        else
        {
            setRect(left, left + width, bottom, bottom + height);
            const float umin = sub.uv[0], vmin = sub.uv[1], umax = sub.uv[2], vmax = sub.uv[3];
            const float uvs[4][2] = {{umin, vmin}, {umax, vmin}, {umin, vmax}, {umax, vmax}};
            std::memcpy(out.uv, uvs, sizeof uvs);
        }
    }
    else
    {
        if (!valid)
        {
            // Mode 2 and above falls back to the whole viewport; lower modes fall back to the
            // bounding box.
            if (in.mode >= 2)
                setRect(-wv * 0.5f, wv * 0.5f, -hv * 0.5f, hv * 0.5f);
            else
                setRect(sx(xmin), sx(xmax), sy(ymin), sy(ymax));
        }
        for (int k = 0; k < 4; ++k)
        {
            // The screen centre maps to 0.5 and the viewport edges to 0 and 1, with v flipped: x
            // of -wv/2 gives u 0.
            out.uv[k][0] = 0.5f + out.vertex[k][0] / wv;
            out.uv[k][1] = 0.5f - out.vertex[k][1] / hv;
        }
    }

    if (in.tint == 0)
        return;
    // Where the view ray through each vertex meets the plane: any point of the ray, projected from the
    // eye onto the plane.
    const float pd = -Dot3(in.normal, in.planePoint);
    for (int k = 0; k < 4; ++k)
    {
        // qx and qy undo sx and sy, so the ray is forward plus right and up scaled by the vertex's
        // tangent coordinates.
        const float qx = out.vertex[k][0] / (wv * 0.5f) * tx, qy = out.vertex[k][1] / (hv * 0.5f) * ty;
        const Vec4 ray = {in.forward.x + in.right.x * qx + in.up.x * qy,
                          in.forward.y + in.right.y * qx + in.up.y * qy,
                          in.forward.z + in.right.z * qx + in.up.z * qy, 0.0f};
        const float denom = Dot3(in.normal, ray);
        Vec4 d = {0.0f, 0.0f, 0.0f, 0.0f};
        // t solves n.(eye + t ray) + pd = 0; a ray nearly parallel to the plane keeps d at zero,
        // which gives a key of 0.
        if (std::fabs(denom) >= QM_SMALL)
        {
            const float t = -(Dot3(in.normal, in.eye) + pd) / denom;
            d = {ray.x * t, ray.y * t, ray.z * t, 0.0f};
        }
        const float l = std::sqrt(Dot3(d, d));
        out.viewKeys[k] = l < QM_SMALL ? 0.0f : std::fabs(Dot3(d, in.normal)) / l;
    }
}

uint32_t ReflectionBuildBlurGrid(ReflectionBlurVertex* out, uint32_t room, uint32_t samples,
                                 const ReflectionTargetSlot& blurred, float aspect, float texelScale)
{
    // A slot whose target was never created (actualWidth 0) or has been forgotten (0xFFFF) gives
    // no grid.
    if (!out || samples == 0 || blurred.actualWidth == 0 || blurred.actualWidth == 0xFFFF)
        return 0;
    // r is the truncated square root: 10 samples give r 3, so 9 quads and 36 vertices, which must
    // fit in room.
    const uint32_t r = uint32_t(std::sqrt(float(samples)));
    if (r == 0 || r * r * 4 > room)
        return 0;
    const float w = blurred.actualWidth, h = w * aspect;
    // Column and row offsets together span 2.5 texels times texelScale: width 256, texelScale 1
    // and r 3 give a step of about 0.00326.
    const float step = 2.5f / float(blurred.actualWidth) * texelScale / float(r);
    // Integer division: 9 samples give grey 14, so the colour is 0x7F0E0E0E.
    const uint32_t grey = 127u / samples;
    const uint32_t colour = (127u << 24) | (grey << 16) | (grey << 8) | grey;
    const float xs[4] = {-w, w, -w, w}, ys[4] = {h, h, -h, -h};
    const float us[4] = {0.0f, 1.0f, 0.0f, 1.0f}, vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    uint32_t n = 0;
    for (uint32_t row = 0; row < r; ++row)
        for (uint32_t col = 0; col < r; ++col)
            for (int k = 0; k < 4; ++k)
                out[n++] = {xs[k], ys[k], 1.0f, colour, us[k] + float(col) * step, vs[k] + float(row) * step};
    return n;
}
