// Reflection group views: the engine-wide reflection target pools and the view computations of a group
// (mirrored rows, member view keys, screen quad, blur grid). Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct RenderTarget;

struct ReflectionTargetSlot
{
    uint16_t width, height;
    uint8_t colourBits, depthBits;
    uint32_t flags;
    uint16_t actualWidth, actualHeight;
    uint8_t actualColourBits, actualDepthBits;
    int32_t word;
    RenderTarget* target;
};

struct ReflectionTargetPool
{
    ReflectionTargetSlot* slots;
    int32_t count;
};

ReflectionTargetPool& ReflectionSourcePool();
ReflectionTargetPool& ReflectionBlurredPool();

// Creates both pools from the reflection options; a count of 0 leaves its pool empty. Pools held before
// are released first.
void CreateReflectionPools(int32_t sourceCount, int32_t blurredCount);
// Destroys every slot's target (last first), marks the slot released and frees both arrays.
void ReleaseReflectionPools();
// A released slot: actual sizes all ones, word -1, no target.
void ReflectionSlotForget(ReflectionTargetSlot& slot);

// The engine-wide group count; the last group gone releases the pools.
void ReflectionGroupAdded();
void ReflectionGroupRemoved();
int32_t ReflectionGroupCount();

// Each of the three basis rows r becomes r - 2 (r . n) n; the translation row is cleared.
void ReflectionMirrorRows(Matrix44& rotation, const Vec4& normal);
// A point reflected in the plane through planePoint with unit normal n.
Vec4 ReflectionMirrorPoint(const Vec4& point, const Vec4& planePoint, const Vec4& normal);
// A group's mirror matrix from its leader's matrix: the first axis negated, the second and third
// exchanged, a half turn about y applied first, then the affine inverse. False (out untouched) when the
// leader's matrix has no inverse.
bool ReflectionMirrorMatrix(Matrix44& out, const Matrix44& leader);
// A linked group's camera-to-world: the inverse of the current view, times the first matrix, then the
// second (row vectors). False when the view has no inverse.
bool ReflectionLinkedCameraToWorld(Matrix44& out, const Matrix44& view, const Matrix44& first,
                                   const Matrix44& second);
// |d . n|, d the unit vector from the eye to the point (0 when they coincide).
float ReflectionViewKey(const Vec4& eye, const Vec4& point, const Vec4& normal);

// Group flags used by the views.
constexpr uint32_t REFLECTION_VIEW_BLURRED = 0x200;
constexpr uint32_t REFLECTION_VIEW_OWN_SOURCE = 0x400;
constexpr uint32_t REFLECTION_VIEW_SUB_RECT = 0x1000;
constexpr uint32_t REFLECTION_VIEW_SEEN = 0x2000;

// What the screen quad of a group needs from the camera, the viewport and the group.
struct ReflectionViewInput
{
    Vec4 eye, right, up, forward;
    float tanX, tanY;                 // tangents of half the fields of view
    float viewportWidth, viewportHeight;
    Vec4 normal, planePoint;
    Vec4 corners[4];
    uint32_t groupFlags;
    int32_t mode;
    uint8_t tint;                     // view keys only when not 0
    ReflectionTargetSlot* source;     // for the sub-rectangle (group flag 0x1000)
};

struct ReflectionScreenQuad
{
    float vertex[4][4]; // x, y, z, w in screen units
    float uv[4][2];
    bool valid;
    float targetRect[4]; // centre x, y, half width, half height
    float screenRect[4]; // left, bottom, width, height (with group flag 0x1000)
    float viewKeys[4];
};

void ReflectionComputeScreenQuad(const ReflectionViewInput& in, ReflectionScreenQuad& out);

// One blur vertex: position, colour (grey of the given intensity, alpha 255) and texture coordinates.
struct ReflectionBlurVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// r x r quads (r = integer square root of samples) of 4 vertices each into out (room for r x r x 4);
// answers the vertex count. Colour intensity 127 / samples.
uint32_t ReflectionBuildBlurGrid(ReflectionBlurVertex* out, uint32_t room, uint32_t samples,
                                 const ReflectionTargetSlot& blurred, float aspect, float texelScale);
