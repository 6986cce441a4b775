// The planar collision kit: points, segments and circles in a plane, the first shape moving by a
// translation v and a rotation w about a centre c over the step, the second standing still.
#pragma once

#include "physics/collision/ContactRecord.h"

#include <cstdint>

// Flags of the planar tests beside the pair-test flags they share.
enum : uint32_t
{
    CollideReference = 0x8,     // write the reference point
    CollideSolid = 0x100,       // a circle is a solid disc
    CollideStopAtStart = 0x800, // return at once when the shapes touch at the start of a moving test
};

struct PlanarContact
{
    float point[4];     // x, y written
    float normal[4];    // x, y written
    float reference[4]; // x, y: the rotation centre moved by the translation up to the time
    float time;
    uint32_t status; // bit 0: touching at the start of a moving test
    float depth;
    uint32_t extra; // carried over to the contact record, never written here
    uint32_t unused[2];
};

// Shapes: point {x, y}, segment {x0, y0, x1, y1}, circle {x, y, r}. v null and w 0: static; c null: the
// first point of the first shape. Returns the number of records written, never more than capacity.
using PlanarTest = int (*)(const float* a, const float* b, const float* v, float w, const float* c,
                           uint32_t flags, PlanarContact* out, int capacity);

int qPlanarPointVsSegment(const float* point, const float* segment, const float* v, float w, const float* c,
                          uint32_t flags, PlanarContact* out, int capacity);
int qPlanarPointVsCircle(const float* point, const float* circle, const float* v, float w, const float* c,
                         uint32_t flags, PlanarContact* out, int capacity);
int qPlanarSegmentVsSegment(const float* a, const float* b, const float* v, float w, const float* c,
                            uint32_t flags, PlanarContact* out, int capacity);
int qPlanarCircleVsCircle(const float* a, const float* b, const float* v, float w, const float* c,
                          uint32_t flags, PlanarContact* out, int capacity);
int qPlanarSegmentVsCircle(const float* segment, const float* circle, const float* v, float w, const float* c,
                           uint32_t flags, PlanarContact* out, int capacity);
int qPlanarCircleVsSegment(const float* circle, const float* segment, const float* v, float w, const float* c,
                           uint32_t flags, PlanarContact* out, int capacity);

// 0 above 1, pi below -1, else acos(x).
float qPlanarSafeAcos(float x);
// Signed distance of p from the segment's line, positive on the side of (y1 - y0, x0 - x1); 0 for a
// segment of zero length.
float qPlanarLineDistance(const float* segment, const float* p);
// out = c + R(w t)(p - c) (when w, c and t are given), then + v t; out may be p.
void qPlanarMovePoint(float* out, const float* c, const float* p, const float* v, float w, float t);
// True when the two segments meet, ends included; parallel segments never do.
bool qPlanarSegmentsCross(const float* a, const float* b);
// point and normal become (x, y, 0, 1); time, status, depth and the extra word are copied.
void qPlanarContactsToContacts(ContactRecord* out, const PlanarContact* in, int n);
