// A piecewise-linear response curve over the caller's points (or a function), scaled; it turns an input such
// as an angle or an engine speed into a coefficient.
#pragma once

#include "physics/dynamics/SimTunables.h"

#include <cstdint>

using ResponseCurveFn = float (*)(float x, void* user);

enum : uint32_t
{
    ResponseCurveFunction = 0x1, // function and user value instead of points
};

struct ResponseCurve
{
    float scale;
    uint32_t flags;
    int32_t count;
    const SimCurvePoint* points; // the caller's array, not copied: it must outlive the curve
    float firstX;
    float lastX;
    float minimum; // smallest y times scale (a negative scale leaves the larger product here)
    float maximum;
    ResponseCurveFn function; // function form only
    void* user;
};

// Fills the record (allocated from the default heap when null) over count >= 1 points; null for no points.
// x values that do not ascend are kept, with one log line.
ResponseCurve* qResponseCurveCreate(ResponseCurve* record, int count, const SimCurvePoint* points,
                                    float scale);
// The value at x: the first segment that holds x (a shared end belongs to the earlier one); beyond the
// points, 0, or with clamp the end value.
float qResponseCurveEvaluate(const ResponseCurve* curve, float x, int clamp);
