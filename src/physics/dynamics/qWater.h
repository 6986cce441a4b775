// The water volume (a system of the water type): its position, orientation and depth setters that keep the
// surface body's plane, and the submerged volume of a sphere and fraction of a box.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationSystem;

int qWaterSetPosition(SimulationSystem* water, const Vec4& position);
// Sets the level bit for exactly (0, 0, 0, 1) or (0, 0, 0, -1).
int qWaterSetOrientation(SimulationSystem* water, const Quaternion& q);
void qWaterSetDepth(SimulationSystem* water, float depth);

// h: how far the sphere's lowest point lies below the surface; n the unit surface normal.
float qSphereSubmergedVolume(const Vec4& centre, float radius, const Vec4& n, float h, Vec4& outCentre);
// 64 samples; outCentre is meaningless when the result is 0.
float qBoxSubmergedFraction(const Vec4& centre, const Quaternion& q, const float halfExtents[3],
                            const Vec4& n, float d, Vec4& outCentre);
