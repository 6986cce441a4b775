// Planes of the volume seen from an eye through a convex polygon: one plane through the eye and each
// edge, and optionally a plane closing it at the polygon. Inner side n . p - d >= 0.
#pragma once

#include "kernel/qmTypes.h"
#include "render/lighting/Planes.h"

namespace tarsktech::lighting
{
// Writes count planes (count + 1 with addPolygonPlane and count > 2). The polygon faces the eye
// (counter-clockwise seen from it). nearestVertex: the closing plane faces along the ray to the nearest
// vertex and passes through the nearest point of the polygon along it, instead of the polygon's plane.
// Returns the number of planes written.
int PolygonPlanesFromEye(const Vec3& eye, const Vec4* points, int count, Plane* out, bool addPolygonPlane,
                         bool nearestVertex);
} // namespace tarsktech::lighting
