// The view of a shadow map: pose, perspective or orthographic projection, the crop of a caster box to
// whole texels, cascade split distances and the faces of a box clipped to a view. Depth runs 0..1.
#pragma once

#include "kernel/qmTypes.h"
#include "render/lighting/Planes.h"

namespace tarsktech::lighting
{
// a x b: a applied first (row vectors).
Matrix44 MatrixThen(const Matrix44& a, const Matrix44& b);

struct ShadowCamera
{
    Vec4 viewPlane = {0.0f, 0.0f, 0.0f, 1.0f}; // view direction, -(direction . position)
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Matrix44 view;
    Matrix44 projection;
    Matrix44 viewProjection;
    Matrix44 cameraRelative; // view then the matrix given to UpdateMatrices
    float nearDepth = 0.0f;
    float farDepth = 0.0f;

    ShadowCamera();
    // Looks along the orientation's z axis from position.
    void SetPose(const Vec3& position, const Quaternion& orientation);
    // The orientation SetPose takes for a row-vector transform (rows: its x, y and z axes, scale dropped),
    // so the view looks along the transform's z row.
    static Quaternion OrientationOf(const Matrix44& transform);
    // Angles in radians.
    void SetPerspective(float angleX, float angleY, float n, float f);
    // Near is max(0.1, 0.0001 f).
    void SetOrthographic(float width, float height, float f);
    // Near and far are the view depths the projection maps to 0 and 1.
    void UpdateMatrices(const Matrix44& m);

    // Maps the box {minimum, maximum} onto the clip box; with snap the width is rounded up to 1/32 unit
    // and the offset to whole texels of a map of mapSize texels. An empty extent scales by 0.
    static Matrix44 CropMatrix(const Vec3& minimum, const Vec3& maximum, float mapSize, bool snap);
    // out[0] = n, out[cascades] = f, between them a blend of logarithmic (lambda 1) and uniform (0).
    static void SplitDistances(float* out, int cascades, float lambda, float n, float f);
    // The six faces of the box of eight corners, each clipped to the six planes (up to 10 vertices a
    // face), appended to out (room for 60); returns the vertex count.
    static int ClipBoxFaces(const Plane planes[6], const Vec3 corners[8], Vec4* out);
};
} // namespace tarsktech::lighting
