// Display transforms: camera and lens state, projection modes with a small stack, lazy products and queries.
#include "display/qdTransform.h"

#include "display/qdDisplayState.h"
#include "display/qdMatrix_local.h"
#include "display/qdRenderState.h"
#include "kernel/qmScalar.h"

#include <cmath>
#include <cstring>

namespace
{
// Installed by qdSetCameraRecordApplier and called by qdUpdateCameraView before the view is
// rebuilt. While it is null, the update only rebuilds the view from the current camera fields. Its
// return value is never read.
int (*g_applyCameraRecord)() = nullptr;

// Every function in this file reads and writes this one TransformState inside qdDisplay, so the
// matrices, dirty bits and mode stack are shared by all of them.
TransformState& T()
{
    return qdDisplay.transforms;
}

// Only camera 3D and mode 3 put the view in the combined matrix (view × projection, with
// translation in row 3). Every other mode uses the selected projection alone. The transposed copy
// is refreshed, and the serial is bumped so users of the matrix can see that it changed.
// t.projection must already point at a matrix, which qdResetTransforms sets up.
void RebuildCombined()
{
    TransformState& t = T();
    if (t.projectionMode == QD_PROJ_CAMERA_3D || t.projectionMode == QD_PROJ_MODE_3)
        t.combined = qdm::Mul(t.view, *t.projection);
    else
        t.combined = *t.projection;
    t.combinedT = qdm::Transpose(t.combined);
    ++t.transformSerial;
}

// Builds the view as the rotation plus a translation row equal to the negated eye turned by that
// rotation. The w of 0 makes the transform ignore any translation in viewRotation. For example, an
// identity rotation with the eye at (1,2,3) gives the row (-1,-2,-3,1). All four lazy products
// depend on the view, so all four dirty bits are set.
void RebuildView()
{
    TransformState& t = T();
    Matrix44 v = t.viewRotation;
    Vec4 p = {-t.cameraPosition.x, -t.cameraPosition.y, -t.cameraPosition.z, 0.0f};
    Vec4 r = qdm::Transform(p, t.viewRotation);
    v.m[0][3] = v.m[1][3] = v.m[2][3] = 0.0f;
    v.m[3][0] = r.x, v.m[3][1] = r.y, v.m[3][2] = r.z, v.m[3][3] = 1.0f;
    t.view = v;
    t.dirty |= 0xF;
    if (t.projectionMode == QD_PROJ_CAMERA_3D || t.projectionMode == QD_PROJ_MODE_3)
        RebuildCombined();
}

// Computed lazily. An identity world copies the view instead of multiplying.
const Matrix44& WorldView()
{
    TransformState& t = T();
    if (t.dirty & QD_DIRTY_WORLD_VIEW)
    {
        t.worldView = t.worldIsIdentity ? t.view : qdm::Mul(t.world, t.view);
        t.dirty &= ~QD_DIRTY_WORLD_VIEW;
    }
    return t.worldView;
}

// Uses whatever projection the current mode selects, not only the camera projection.
const Matrix44& ViewProjection()
{
    TransformState& t = T();
    if (t.dirty & QD_DIRTY_VIEW_PROJ)
    {
        t.viewProjection = qdm::Mul(t.view, *t.projection);
        t.dirty &= ~QD_DIRTY_VIEW_PROJ;
    }
    return t.viewProjection;
}

// Caches the trigonometry of both half-angles so the frustum and size queries avoid calling sin,
// cos and tan per use. fovH and fovV must be set first.
void HalfAngles()
{
    TransformState& t = T();
    t.sinHalfH = std::sin(t.fovH * 0.5f), t.cosHalfH = std::cos(t.fovH * 0.5f);
    t.sinHalfV = std::sin(t.fovV * 0.5f), t.cosHalfV = std::cos(t.fovV * 0.5f);
    t.tanHalfH = t.sinHalfH / t.cosHalfH, t.tanHalfV = t.sinHalfV / t.cosHalfV;
    t.cotHalfH = t.cosHalfH / t.sinHalfH, t.cotHalfV = t.cosHalfV / t.sinHalfV;
}

// The rotation for Euler angles applied in the given order (0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, else ZYX).
Matrix44 Euler(int order, float x, float y, float z)
{
    static void (*const build[6])(Matrix44&, float, float, float) = {qmMatFromEulerXYZ, qmMatFromEulerXZY,
                                                                     qmMatFromEulerYXZ, qmMatFromEulerYZX,
                                                                     qmMatFromEulerZXY, qmMatFromEulerZYX};
    Matrix44 m;
    // Any order outside 0..4, including 5, takes the ZYX builder.
    build[order >= 0 && order < 5 ? order : 5](m, x, y, z);
    return m;
}
} // namespace

// lastProjectionMode and matrixSlot survive the memset, and a zero in either becomes 1 (for
// example, 0 becomes 1 and 3 stays 3). The memset also nulls the projection pointer, so it is
// pointed back at the camera projection even though the mode becomes screen 2D. combined stays
// zero until a mode or camera change rebuilds it.
void qdResetTransforms()
{
    TransformState& t = T();
    uint32_t last = t.lastProjectionMode ? t.lastProjectionMode : 1;
    uint32_t slot = t.matrixSlot ? t.matrixSlot : 1;
    std::memset(&t, 0, sizeof(t));
    t.lastProjectionMode = last;
    t.matrixSlot = slot;
    t.projection = &t.cameraProjection;
    t.projectionMode = QD_PROJ_SCREEN_2D;
    t.dirty = 0xF;
    qdm::Identity(t.world);
    t.worldIsIdentity = 1;
    t.cameraPosition = {0, 0, 0, 1};
    qdm::Identity(t.zoomMatrix);
    qdm::Identity(t.view);
    qdm::Identity(t.viewRotation);
    qdm::Identity(t.cameraOrientation);
    qdm::Identity(t.viewportCorrection);
    qdm::Identity(t.screenMatrix);
    qdm::Identity(t.screenToClip);
    qdm::Identity(t.screen2D);
    ScreenParams& s = qdDisplay.screen;
    s.screenWidth = s.screenHeight = 1.0f;
    s.halfWidth = s.halfHeight = 0.5f;
}

// Forces column 3 to (0,0,0,1) so the world stays affine. It marks world-view, WVP and to-pixels
// as stale, but not view-projection, which has no world in it. The combined matrix excludes the
// world, which is applied per draw, so it is not rebuilt here.
void qdSetWorldMatrix(const Matrix44& m)
{
    TransformState& t = T();
    t.worldIsIdentity = 0;
    t.world = m;
    t.world.m[0][3] = t.world.m[1][3] = t.world.m[2][3] = 0.0f;
    t.world.m[3][3] = 1.0f;
    t.dirty |= 0x7;
    ++t.transformSerial;
}

void qdSetWorldIdentity()
{
    TransformState& t = T();
    // Returning early keeps the dirty bits and the serial untouched when nothing changes.
    if (t.worldIsIdentity)
        return;
    qdm::Identity(t.world);
    t.worldIsIdentity = 1;
    t.dirty |= 0x7;
    ++t.transformSerial;
}

void qdSetCameraPosition(float x, float y, float z)
{
    T().cameraPosition = {x, y, z, 1.0f};
    RebuildView();
}

void qdSetCameraRotation(const Matrix44& m)
{
    T().cameraOrientation = m;
    // cameraOrientation maps camera to world. Its transpose, the inverse for a pure rotation, is
    // the view rotation.
    T().viewRotation = qdm::Transpose(m);
    RebuildView();
}

// m is the camera-to-world matrix. The view becomes its affine inverse directly instead of going
// through RebuildView. The eye comes from row 3, including its w. Only rows 0-2 are copied into
// viewRotation and cameraOrientation; their row 3 keeps its old contents.
void qdSetCameraMatrix(const Matrix44& m)
{
    TransformState& t = T();
    t.view = qdm::InverseAffine(m);
    t.cameraPosition = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            t.viewRotation.m[r][c] = t.view.m[r][c];
            t.cameraOrientation.m[r][c] = m.m[r][c];
        }
    t.dirty |= 0xF;
    if (t.projectionMode == QD_PROJ_CAMERA_3D || t.projectionMode == QD_PROJ_MODE_3)
        RebuildCombined();
}

void qdSetCameraAngles(float x, float y, float z, int order)
{
    // Out-of-range orders change nothing here, whereas Euler itself would fall back to ZYX.
    if (order < 0 || order > 5)
        return;
    TransformState& t = T();
    // The angles are negated because the view turns the world opposite to the camera.
    t.viewRotation = Euler(order, -x, -y, -z);
    t.cameraOrientation = qdm::Transpose(t.viewRotation);
    RebuildView();
}

void qdCameraLookAt(const Vec3& from, const Vec3& to, float roll)
{
    constexpr float kHalfPi = 1.5707964f;
    float dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z;
    // Measured from the target back to the eye. When dx is zero, yaw is ±π/2 by the sign of dz,
    // and pitch likewise by the sign of dy when the horizontal distance is zero. For example, an
    // eye at the origin looking at (0,0,1) gives yaw -π/2 and pitch 0. The YXZ angles are then all
    // zero when roll is 0.
    float yaw = dx != 0.0f ? std::atan2(dz, dx) : (dz >= 0.0f ? kHalfPi : -kHalfPi);
    float horizontal = std::sqrt(dx * dx + dz * dz);
    float pitch = horizontal != 0.0f ? std::atan(dy / horizontal) : (dy >= 0.0f ? kHalfPi : -kHalfPi);
    TransformState& t = T();
    t.cameraPosition = {from.x, from.y, from.z, 1.0f};
    t.viewRotation = Euler(2, -pitch, yaw + kHalfPi, -roll);
    t.cameraOrientation = qdm::Transpose(t.viewRotation);
    RebuildView();
}

void qdSetCameraRecordApplier(int (*apply)())
{
    g_applyCameraRecord = apply;
}

Vec4 qdGetCameraPosition()
{
    return T().cameraPosition;
}

void qdGetCameraViewProjection(Matrix44& out)
{
    const TransformState& t = T();
    out = qdm::Mul(t.view, t.cameraProjection);
}

void qdUpdateCameraView()
{
    if (g_applyCameraRecord)
        g_applyCameraRecord();
    RebuildView();
}

float qdVerticalFov(float h, float width, float height)
{
    // vfov = 2·atan(tan(h/2)·height/width). A zero width uses the screen aspect (width/height)
    // from qdSetAspectSize. For example, h = 90° at 4:3 gives 2·atan(0.75) ≈ 73.7°.
    if (width == 0.0f)
        return 2.0f * std::atan(std::tan(h * 0.5f) / qdDisplay.screen.aspect);
    return 2.0f * std::atan(std::tan(h * 0.5f) * height / width);
}

void qdSetFieldOfView(float h, float v)
{
    constexpr float kPi = 3.1415927f;
    // A zero v is derived from h and the screen aspect. An angle of π or more in either direction
    // is rejected with no state change. The projections are rebuilt without reselecting, and then
    // the current mode is forced so its combined matrix is refreshed.
    if (v == 0.0f)
        v = qdVerticalFov(h, 0.0f, 0.0f);
    if (h >= kPi || v >= kPi)
        return;
    TransformState& t = T();
    t.fovH = h;
    t.fovV = v;
    HalfAngles();
    qdRebuildProjections(0);
    qdSetProjectionMode(t.projectionMode, 1);
}

void qdSetNearFar(float nearDistance, float farDistance)
{
    TransformState& t = T();
    t.nearDistance = nearDistance;
    t.farDistance = farDistance;
    qdRebuildProjections(0);
    // In pixel mode, lastProjectionMode is kept as the mode to return to, and the serial is
    // bumped. Other modes repeat qdSetProjectionMode's selection for the current mode. 0xE leaves
    // world-view alone because the view did not change.
    if (t.projectionMode == QD_PROJ_SCREEN_PIXELS)
    {
        ++t.transformSerial;
        t.dirty |= 0xE;
        RebuildCombined();
        return;
    }
    t.lastProjectionMode = t.projectionMode;
    t.projection = t.projectionMode == QD_PROJ_CAMERA_3D ? &t.cameraProjection
                   : t.projectionMode == QD_PROJ_MODE_3  ? &t.projection3
                   : t.projectionMode == QD_PROJ_MODE_4  ? &t.projection4
                                                         : &t.screen2D;
    t.dirty |= 0xE;
    RebuildCombined();
}

void qdSetAspectSize(float width, float height)
{
    ScreenParams& s = qdDisplay.screen;
    s.viewportWidth = width;
    s.viewportHeight = height;
    // A zero height falls back to an aspect of 1. Nothing is rebuilt here.
    s.aspect = height != 0.0f ? width / height : 1.0f;
}

void qdBuildPerspective(Matrix44& dst, float nearDistance, float farDistance, float scaleX, float scaleY,
                        float depthOffset)
{
    const TransformState& t = T();
    // q maps view depth near..far onto 0..1 after the divide by w = z. For example, with n=1 and
    // f=101, q=1.01 and m[3][2]=-1.01: z=1 gives 0/1 = 0, and z=101 gives 101/101 = 1. depthOffset
    // shifts that term. The eye offsets are added after the viewport correction, in row 2, so they
    // scale with z and become constant shifts after the divide.
    float q = farDistance / (farDistance - nearDistance);
    Matrix44 p = {};
    p.m[0][0] = scaleX;
    p.m[1][1] = scaleY;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -nearDistance * q + depthOffset;
    dst = qdm::Mul(p, t.viewportCorrection);
    dst.m[2][0] += t.eyeOffsetX;
    dst.m[2][1] += t.eyeOffsetY;
}

void qdBuildOrthographic(Matrix44& dst, float halfWidth, float halfHeight, float, float offsetX,
                         float offsetY, float depthOffset, float nearDistance, float farDistance)
{
    // The fourth argument is never read. halfWidth maps to ±1, so a halfWidth of 320 sends x=320
    // to 1. The depth row is set to depthOffset rather than shifted by near.
    dst = qdm::Scaling(1.0f / halfWidth, 1.0f / halfHeight, 1.0f / (farDistance - nearDistance));
    dst.m[3][0] += offsetX;
    dst.m[3][1] += offsetY;
    dst.m[3][2] = depthOffset;
}

void qdRebuildProjections(int reselect)
{
    TransformState& t = T();
    const ScreenParams& s = qdDisplay.screen;
    // The cotangents of the half-angles make the frustum edges (z·tan of the half-angle) land on
    // ±1.
    qdBuildPerspective(t.cameraProjection, t.nearDistance, t.farDistance, t.cotHalfH, t.cotHalfV,
                       t.depthOffset);
    Matrix44 px = qdm::MakeIdentity();
    // The pixel matrix gives x_clip = (x - centreX)/hw and y_clip = (centreY - y)/hh. With hw=320
    // and centreX=320, x=0 maps to -1 and x=640 to 1. Zero half sizes become 1. screen2D,
    // projection3 and projection4 are not touched here.
    float hw = s.halfWidth != 0.0f ? s.halfWidth : 1.0f, hh = s.halfHeight != 0.0f ? s.halfHeight : 1.0f;
    px.m[0][0] = 1.0f / hw;
    px.m[1][1] = -1.0f / hh;
    px.m[3][0] = -s.centreX / hw;
    px.m[3][1] = s.centreY / hh;
    t.screenPixelMatrix = px;
    if (reselect)
    {
        t.dirty |= 0xE;
        RebuildCombined();
    }
}

void qdRectToTargetFrame(const RenderTarget* target, int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    if (!x || !y || !w || !h || *w == 0 || *h == 0)
        return;
    float W = qdDisplay.width, H = qdDisplay.height;
    const RenderTarget* t = target ? target : qdDisplay.currentTarget;
    // A given target always supplies its size. The current target supplies it only when both sides
    // are non-zero; otherwise the display size is used.
    if (t && (target || (t->width && t->height)))
        W = t->width, H = t->height;
    // For example, with a 640×480 target and the rect (160,120,320,240), sx=sy=2. The result is
    // x=-320, y=-240, w=int(961)+320=1281 and h=int(721)+240=961. The +1 adds a pixel after
    // truncation.
    float sx = W / static_cast<float>(*w), sy = H / static_cast<float>(*h);
    int32_t nx = static_cast<int32_t>(-*x * sx), ny = static_cast<int32_t>(-*y * sy);
    int32_t nw = static_cast<int32_t>(-*x * sx + W * sx + 1.0f) - nx;
    int32_t nh = static_cast<int32_t>(-*y * sy + H * sy + 1.0f) - ny;
    *x = nx, *y = ny, *w = nw, *h = nh;
}

void qdRefreshProjection()
{
    qdRebuildProjections(1);
}

void qdSetProjectionMode(uint32_t mode, int force)
{
    TransformState& t = T();
    // Setting the same mode without force is a no-op.
    if (mode == t.projectionMode && !force)
        return;
    // Entering pixel mode, or leaving it for lastProjectionMode without force, switches only the
    // mode. The projection pointer and lastProjectionMode keep the previous mode, ready for the
    // return. Other modes record themselves as last. Mode 0 and any mode from 5 up select
    // screen2D.
    if (mode == QD_PROJ_SCREEN_PIXELS ||
        (t.projectionMode == QD_PROJ_SCREEN_PIXELS && mode == t.lastProjectionMode && !force))
    {
        ++t.transformSerial;
        t.dirty |= 0xE;
        t.projectionMode = mode;
        RebuildCombined();
        return;
    }
    t.lastProjectionMode = t.projectionMode = mode;
    t.projection = mode == QD_PROJ_CAMERA_3D ? &t.cameraProjection
                   : mode == QD_PROJ_MODE_3  ? &t.projection3
                   : mode == QD_PROJ_MODE_4  ? &t.projection4
                                             : &t.screen2D;
    t.dirty |= 0xE;
    RebuildCombined();
}

void qdPushProjectionMode(uint32_t mode, int force)
{
    TransformState& t = T();
    // Past 15 nested pushes the depth still counts, so pushes and pops stay paired, but those
    // levels save and restore nothing.
    if (t.modeDepth < QD_PROJ_STACK)
        t.modeStack[t.modeDepth] = t.projectionMode;
    ++t.modeDepth;
    qdSetProjectionMode(mode, force);
}

void qdPopProjectionMode()
{
    TransformState& t = T();
    if (t.modeDepth == 0)
        return; // nothing pushed
    --t.modeDepth;
    if (t.modeDepth < QD_PROJ_STACK)
        qdSetProjectionMode(t.modeStack[t.modeDepth], 0);
}

void qdComputeObjectTransform(ObjectTransformBlock& block)
{
    TransformState& t = T();
    // The low bit of matrixSlot picks one of the block's two output matrices.
    Matrix44& out = block.wvpT[t.matrixSlot & 1];
    switch (t.projectionMode)
    {
    case QD_PROJ_CAMERA_3D:
    case QD_PROJ_MODE_3:
        // Computes (object × combined)ᵀ as combinedᵀ × objectᵀ, because the block stores the
        // object matrix transposed.
        out = qdm::Mul(t.combinedT, block.objectMatrixT);
        break;
    case QD_PROJ_SCREEN_PIXELS:
        out = qdm::Transpose(t.screenPixelMatrix);
        break;
    default:
        // With the QD_RS_WORLD_IN_SCREEN render state set, the object's 2D matrix goes before the
        // projection. Otherwise the projection is used alone.
        out = qdGetRenderStateValue(QD_RS_WORLD_IN_SCREEN, nullptr)
                  ? qdm::Transpose(qdm::Mul(block.object2D, *t.projection))
                  : qdm::Transpose(*t.projection);
        break;
    }
}

void qdCurrentDrawMatrixT(Matrix44& out)
{
    TransformState& t = T();
    switch (t.projectionMode)
    {
    case QD_PROJ_CAMERA_3D:
    case QD_PROJ_MODE_3:
        // The same choice as qdComputeObjectTransform, but it uses the global world matrix. An
        // identity world reuses combinedᵀ unchanged.
        out = t.worldIsIdentity ? t.combinedT : qdm::Transpose(qdm::Mul(t.world, t.combined));
        break;
    case QD_PROJ_SCREEN_PIXELS:
        out = qdm::Transpose(t.screenPixelMatrix);
        break;
    default:
        out = qdGetRenderStateValue(QD_RS_WORLD_IN_SCREEN, nullptr) && !t.worldIsIdentity
                  ? qdm::Transpose(qdm::Mul(t.world, *t.projection))
                  : t.combinedT;
        break;
    }
}

int qdSphereInFrustum(const Vec3& centre, float r)
{
    const TransformState& t = T();
    // Works in view space with the world included, with the view looking down +z. Each side plane
    // passes through the eye at the half-angle, and z·sin ± y·cos is the signed distance to it.
    // The sphere is rejected only when it lies more than r outside some plane.
    Vec4 p = qdm::Transform({centre.x, centre.y, centre.z, 1.0f}, WorldView());
    if (p.z < t.nearDistance - r || p.z > t.farDistance + r)
        return 0;
    if (p.z * t.sinHalfV + p.y * t.cosHalfV < -r || p.z * t.sinHalfV - p.y * t.cosHalfV < -r)
        return 0;
    if (p.z * t.sinHalfH + p.x * t.cosHalfH < -r || p.z * t.sinHalfH - p.x * t.cosHalfH < -r)
        return 0;
    return 1;
}

int qdClipBox(const Matrix44& m, float minX, float maxX, float minY, float maxY, float minZ, float maxZ)
{
    // The eight corners go through m × view × projection; the world is not included. Each corner
    // gets six outcode bits, with depth clipped to 0..w. Points exactly on a plane count as
    // outside. If all corners share a bit, the result is 0 (outside). If any bit is set, it is 2
    // (crossing). Otherwise it is 1 (inside).
    Matrix44 mvp = qdm::Mul(m, ViewProjection());
    uint32_t andCodes = 0x3F, orCodes = 0;
    for (int i = 0; i < 8; ++i)
    {
        Vec4 c = {(i & 1) ? maxX : minX, (i & 2) ? maxY : minY, (i & 4) ? maxZ : minZ, 1.0f};
        Vec4 p = qdm::Transform(c, mvp);
        uint32_t code = (p.x <= -p.w ? 0x1u : 0u) | (p.x >= p.w ? 0x2u : 0u) | (p.y <= -p.w ? 0x4u : 0u) |
                        (p.y >= p.w ? 0x8u : 0u) | (p.z <= 0.0f ? 0x10u : 0u) | (p.z >= p.w ? 0x20u : 0u);
        andCodes &= code;
        orCodes |= code;
    }
    if (andCodes)
        return 0;
    return orCodes ? 2 : 1;
}

int qdClipBoxVec(const Matrix44& m, const Vec3& min, const Vec3& max)
{
    return qdClipBox(m, min.x, max.x, min.y, max.y, min.z, max.z);
}

void qdProjectPoints(Vec4* out, const Vec3* in, uint32_t count)
{
    TransformState& t = T();
    if (!out || !in)
        return;
    // Every setter in this file sets the WVP bit together with the to-pixels bit, so testing the
    // latter is enough. The world is included.
    if (t.dirty & QD_DIRTY_TO_PIXELS)
    {
        if (t.dirty & QD_DIRTY_WVP)
            t.worldViewProjection =
                t.worldIsIdentity ? ViewProjection() : qdm::Mul(t.world, ViewProjection());
        t.projectionToPixels = qdm::Mul(t.worldViewProjection, t.screenMatrix);
        t.dirty &= ~(QD_DIRTY_TO_PIXELS | QD_DIRTY_WVP);
    }
    const ScreenParams& s = qdDisplay.screen;
    for (uint32_t i = 0; i < count; ++i)
    {
        Vec4 p = qdm::Transform({in[i].x, in[i].y, in[i].z, 1.0f}, t.projectionToPixels);
        // With w = 0, x, y and z are left undivided and w becomes 1. Otherwise w holds 1/w. The
        // output is centred, with y up.
        if (p.w == 0.0f)
            p.w = 1.0f;
        else
        {
            float iw = 1.0f / p.w;
            p.x /= p.w, p.y /= p.w, p.z /= p.w;
            p.w = iw;
        }
        out[i] = {p.x - s.centreX, s.centreY - p.y, p.z, p.w};
    }
}

void qdUnprojectPoint(float sx, float sy, Vec3& out)
{
    const TransformState& t = T();
    const ScreenParams& s = qdDisplay.screen;
    const RenderTarget* target = qdDisplay.currentTarget;
    // Display coordinates are scaled to the current target's size when both sizes are known.
    if (target && target->width && target->height && qdDisplay.width && qdDisplay.height)
    {
        sx *= static_cast<float>(target->width) / qdDisplay.width;
        sy *= static_cast<float>(target->height) / qdDisplay.height;
    }
    float n = t.nearDistance;
    // Builds a homogeneous point with w equal to near from the centred coordinates. It is then
    // taken back through the inverse screen, projection and view matrices in turn, with w reset to
    // 1 between steps.
    Vec4 p = {(s.centreX + sx) * n, (s.centreY - sy) * n, 0.0f, n};
    p = qdm::Transform(p, qdm::InverseAffine(t.screenMatrix));
    p = qdm::Transform({p.x, p.y, p.z, 1.0f}, qdm::InverseAffine(*t.projection));
    p = qdm::Transform({p.x, p.y, p.z, 1.0f}, qdm::InverseAffine(t.view));
    out = {p.x, p.y, p.z};
}

void qdUnprojectToDepth(float sx, float sy, float depth, Vec3& out, int kind)
{
    const TransformState& t = T();
    qdUnprojectPoint(sx, sy, out);
    const Vec4& c = t.cameraPosition;
    Vec3 d = {out.x - c.x, out.y - c.y, out.z - c.z};
    // Kind 1 scales the eye-to-near-point vector by (depth+n)/n; for example, n=1 and depth 9 give
    // 10×. Kind 2 makes its length depth+n. Any other kind moves the near point depth units along
    // the camera's row-2 axis.
    if (kind == 1)
    {
        float k = (depth + t.nearDistance) / t.nearDistance;
        out = {c.x + d.x * k, c.y + d.y * k, c.z + d.z * k};
    }
    else if (kind == 2)
    {
        float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        float k = len > 0.0f ? (depth + t.nearDistance) / len : 0.0f;
        out = {c.x + d.x * k, c.y + d.y * k, c.z + d.z * k};
    }
    else
    {
        const Matrix44& o = t.cameraOrientation;
        out.x += depth * o.m[2][0];
        out.y += depth * o.m[2][1];
        out.z += depth * o.m[2][2];
    }
}

float qdProjectSizeAtPoint(const Vec3& point, float sizeX, float sizeY, float* outX, float* outY)
{
    const TransformState& t = T();
    Vec4 p = qdm::Transform({point.x, point.y, point.z, 1.0f}, WorldView());
    // Points outside near..far answer 0 and write nothing. Pixels = projection scale × size /
    // depth × half the viewport. For example, a scale of 1, size 2, depth 10 and width 640 give
    // 64.
    float depth = p.z / p.w;
    if (depth <= t.nearDistance || depth >= t.farDistance)
        return 0.0f;
    const RenderTarget* target = qdDisplay.currentTarget;
    float vw = target ? static_cast<float>(target->appliedViewport[2]) : qdDisplay.screen.screenWidth;
    float vh = target ? static_cast<float>(target->appliedViewport[3]) : qdDisplay.screen.screenHeight;
    if (outX)
        *outX = t.cameraProjection.m[0][0] * sizeX / depth * vw / 2.0f;
    if (outY)
        *outY = t.cameraProjection.m[1][1] * sizeY / depth * vh / 2.0f;
    return depth;
}

float qdProjectedScale(const Vec3& point, float length, float* out)
{
    const TransformState& t = T();
    const Vec4 p = qdm::Transform({point.x, point.y, point.z, 1.0f}, WorldView());
    // A zero w uses z undivided.
    const float depth = p.w != 0.0f ? p.z / p.w : p.z;
    if (depth <= t.nearDistance || depth >= t.farDistance)
        return 0.0f;
    const RenderTarget* target = qdDisplay.currentTarget;
    const float width = target ? static_cast<float>(target->appliedViewport[2]) : qdDisplay.screen.screenWidth;
    if (out)
        *out = length * t.cameraProjection.m[0][0] / depth * (width * 0.5f);
    return depth;
}

float qdProjectSizeXAtPoint(const Vec3& point, float sizeX, float* outX)
{
    return qdProjectSizeAtPoint(point, sizeX, 0.0f, outX, nullptr);
}

float qdProjectedSize(float radius, float distanceSquared)
{
    // radius × cot(half hfov) / distance, using the fast inverse square root. For example, r=1,
    // cot=1 and d²=100 give about 0.1.
    return radius * T().cotHalfH * qdFastInverseSqrt(distanceSquared);
}

float qdProjectedSizeAtDepth(float radius, float depth)
{
    return radius / (T().tanHalfH * depth);
}

float qdSizeAtDistance(float size, float distance)
{
    // The same formula as qdProjectedSizeAtDepth.
    return size / (T().tanHalfH * distance);
}

void qdTransformPointsToView(Vec4* out, const Vec4* in, uint32_t count)
{
    if (!out || !in)
        return;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = qdm::Transform({in[i].x, in[i].y, in[i].z, 1.0f}, T().view);
}

void qdCentredToScreen(float x, float y, float* sx, float* sy)
{
    // The inverse of qdScreenToCentred, with y flipped. With the centre at (320,240), (10,10)
    // becomes (330,230).
    if (sx)
        *sx = qdDisplay.screen.centreX + x;
    if (sy)
        *sy = qdDisplay.screen.centreY - y;
}

void qdScreenToCentred(float x, float y, float* cx, float* cy)
{
    if (cx)
        *cx = x - qdDisplay.screen.centreX;
    if (cy)
        *cy = qdDisplay.screen.centreY - y;
}

// The kernel's approximations, so the display and the maths library agree bit for bit.
float qdFastInverseSqrt(float x)
{
    return qmFastInverseSqrt(x);
}

float qdFastSin(float x)
{
    return qmFastSin(x);
}

float qdFastCos(float x)
{
    return qmFastCos(x);
}
