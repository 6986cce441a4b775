// Display transforms: world, camera, lens, projection modes, and the geometric queries built on them.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

enum : uint32_t
{
    QD_PROJ_SCREEN_2D = 0,
    QD_PROJ_CAMERA_3D = 1,
    QD_PROJ_SCREEN_PIXELS = 2,
    QD_PROJ_MODE_3 = 3,
    QD_PROJ_MODE_4 = 4,
};

// Dirty bits of the lazy products.
enum : uint32_t
{
    QD_DIRTY_WORLD_VIEW = 0x1,
    QD_DIRTY_WVP = 0x2,
    QD_DIRTY_TO_PIXELS = 0x4,
    QD_DIRTY_VIEW_PROJ = 0x8,
};

struct RenderTarget;

constexpr uint32_t QD_PROJ_STACK = 15;

// Lives in DisplayState.
struct TransformState
{
    Matrix44 world;
    uint32_t worldIsIdentity;
    uint32_t transformSerial;
    uint32_t dirty;
    Matrix44 combined, combinedT;
    const Matrix44* projection;
    Matrix44 cameraProjection, screen2D, projection3, projection4;
    Matrix44 screenPixelMatrix;
    Matrix44 screenMatrix; // clip -> target pixels
    Matrix44 screenToClip; // centred screen units -> clip
    Matrix44 viewportCorrection;
    Matrix44 view;
    Vec4 cameraPosition;
    Matrix44 viewRotation, cameraOrientation;
    float nearDistance, farDistance;
    float fovH, fovV;
    float sinHalfH, sinHalfV, cosHalfH, cosHalfV, tanHalfH, tanHalfV, cotHalfH, cotHalfV;
    Matrix44 viewProjection, worldView, worldViewProjection, projectionToPixels;
    float depthOffset;
    float eyeOffsetX, eyeOffsetY;
    Matrix44 zoomMatrix;
    uint32_t projectionMode;
    uint32_t lastProjectionMode;
    uint32_t modeStack[QD_PROJ_STACK];
    uint32_t modeDepth;
    uint32_t matrixSlot;
};

struct ObjectTransformBlock
{
    Matrix44 wvpT[2];
    Matrix44 objectMatrixT;
    Matrix44 object2D;
};

void qdResetTransforms();

void qdSetWorldMatrix(const Matrix44& m);
void qdSetWorldIdentity();

void qdSetCameraPosition(float x, float y, float z);
void qdSetCameraRotation(const Matrix44& m);
void qdSetCameraMatrix(const Matrix44& m);
void qdSetCameraAngles(float x, float y, float z, int order);
void qdCameraLookAt(const Vec3& from, const Vec3& to, float roll);
// Applies the scene's current camera record (through the applier the resource layer installs; none
// installed applies nothing) and rebuilds the view.
void qdUpdateCameraView();
// The eye and the view x 3D camera projection that drawing with the camera uses (for view tests made
// without a camera object).
Vec4 qdGetCameraPosition();
void qdGetCameraViewProjection(Matrix44& out);
void qdSetCameraRecordApplier(int (*apply)());

void qdSetFieldOfView(float h, float v);
float qdVerticalFov(float h, float width, float height);
void qdSetNearFar(float nearDistance, float farDistance);
void qdSetAspectSize(float width, float height);
void qdBuildPerspective(Matrix44& dst, float nearDistance, float farDistance, float scaleX, float scaleY,
                        float depthOffset);
void qdBuildOrthographic(Matrix44& dst, float halfWidth, float halfHeight, float ignored, float offsetX,
                         float offsetY, float depthOffset, float nearDistance, float farDistance);
void qdRebuildProjections(int reselect);
// The whole target expressed in the frame where the given rectangle fills it; a zero size changes nothing.
void qdRectToTargetFrame(const RenderTarget* target, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// Rebuilds the combined matrix of the current mode (after the projection matrices changed).
void qdRefreshProjection();

void qdSetProjectionMode(uint32_t mode, int force);
void qdPushProjectionMode(uint32_t mode, int force);
void qdPopProjectionMode();

void qdComputeObjectTransform(ObjectTransformBlock& block);

int qdSphereInFrustum(const Vec3& centre, float radius);
int qdClipBox(const Matrix44& m, float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
int qdClipBoxVec(const Matrix44& m, const Vec3& min, const Vec3& max);
void qdProjectPoints(Vec4* out, const Vec3* in, uint32_t count);
// The point's view depth; writes length x projection factor / depth x half the target width to out.
// Outside the near and far planes answers 0 and writes nothing.
float qdProjectedScale(const Vec3& point, float length, float* out);
void qdUnprojectPoint(float sx, float sy, Vec3& out);
void qdUnprojectToDepth(float sx, float sy, float depth, Vec3& out, int kind);
float qdProjectSizeAtPoint(const Vec3& point, float sizeX, float sizeY, float* outX, float* outY);
float qdProjectSizeXAtPoint(const Vec3& point, float sizeX, float* outX);
float qdProjectedSize(float radius, float distanceSquared);
// radius / (projection factor x depth): the share of the view a sphere at that depth covers.
float qdProjectedSizeAtDepth(float radius, float depth);
float qdSizeAtDistance(float size, float distance);
void qdTransformPointsToView(Vec4* out, const Vec4* in, uint32_t count);
void qdCentredToScreen(float x, float y, float* sx, float* sy);
void qdScreenToCentred(float x, float y, float* cx, float* cy);

// The combined matrix of the current mode, transposed, for a draw's vertex constants 0..3.
void qdCurrentDrawMatrixT(Matrix44& out);

// Quick approximations where speed beats accuracy.
float qdFastInverseSqrt(float x);
float qdFastSin(float x);
float qdFastCos(float x);
