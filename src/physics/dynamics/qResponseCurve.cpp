// Response curves: creation with their value range, and evaluation by segments.
#include "physics/dynamics/ResponseCurve.h"

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

#include <cstring>

// Builds a response curve and evaluates it. Creation fills a given or newly allocated curve,
// zeroing it first, so it is point-based with no function flag. It keeps a pointer to the caller's
// point array rather than a copy, so that array must outlive the curve. It records the first and
// last x, and the minimum and maximum y scaled by scale. Evaluation either calls a user function
// or interpolates linearly between points.
ResponseCurve* qResponseCurveCreate(ResponseCurve* c, int n, const SimCurvePoint* points, float scale)
{
    if (n < 1 || !points)
    {
        qkLog("qResponseCurveCreate: ERROR - a curve needs at least one point; refused\n");
        return nullptr;
    }
    if (!c)
    {
        c = static_cast<ResponseCurve*>(qkAllocate(sizeof(ResponseCurve), nullptr, QK_KIND_RAW,
                                                   alignof(ResponseCurve), "Response curve"));
        if (!c)
            return nullptr;
    }
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->scale = scale;
    c->count = n;
    c->points = points;
    c->firstX = points[0].x;
    c->lastX = points[n - 1].x;
    // The range is seeded from the last point, and the loop then visits every point, the last
    // included.
    c->minimum = c->maximum = points[n - 1].y;
    bool ascending = true;
    for (int i = 0; i < n; ++i)
    {
        const float y = points[i].y;
        if (y < c->minimum)
            c->minimum = y;
        if (y > c->maximum)
            c->maximum = y;
        // Equal neighbouring x values also count as not ascending.
        if (i > 0 && !(points[i].x > points[i - 1].x))
            ascending = false;
    }
    if (!ascending)
        qkLog("qResponseCurveCreate: the x values of the %d points do not ascend; kept as given\n", n);
    c->minimum *= scale;
    c->maximum *= scale;
    return c;
}

float qResponseCurveEvaluate(const ResponseCurve* c, float x, int clamp)
{
    if (!c)
        return 0.0f;
    if (c->flags & ResponseCurveFunction)
        return c->function ? c->function(x, c->user) : 0.0f;
    const SimCurvePoint* p = c->points;
    if (!p || c->count < 1)
        return 0.0f;
    // Without clamp, an x below the first point finds no segment and falls through to 0.
    if (clamp && x <= p[0].x)
        return p[0].y * c->scale;
    // The first segment that contains x wins, so at a shared point the earlier segment is used.
    // For points (0,0) and (2,4) with x = 0.5, the result is (4 / 2) × 0.5 = 1, times scale.
    for (int i = 1; i < c->count; ++i)
    {
        if (!(p[i - 1].x <= x && x <= p[i].x))
            continue;
        const float dx = p[i].x - p[i - 1].x;
        // A segment of no length holds only its end: its left value, no division.
        const float y = dx != 0.0f ? p[i - 1].y + (p[i].y - p[i - 1].y) / dx * (x - p[i - 1].x) : p[i - 1].y;
        return y * c->scale;
    }
    // A NaN x fails every comparison and also ends here.
    return clamp ? p[c->count - 1].y * c->scale : 0.0f;
}
