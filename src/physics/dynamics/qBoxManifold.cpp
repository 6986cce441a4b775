// A box standing on a box needs its face's outline as contacts: on one point it tips about that point.
#include "physics/dynamics/qBoxManifold.h"

#include "kernel/qmQuaternion.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
// A face normal within this of the contact normal makes the contact a face contact.
constexpr float kBmFaceAlignment = 0.9995f;

struct BmBox
{
    Vec4 centre;
    Vec4 axis[3];
    float half[3];
};

BmBox BmBoxOf(const ShapeOrientedBoxData& s)
{
    Matrix44 m{};
    qmQuatToMatrix3x3Transposed(m, s.orientation);
    BmBox b;
    b.centre = s.centre;
    for (int k = 0; k < 3; ++k)
    {
        b.axis[k] = {m.m[k][0], m.m[k][1], m.m[k][2], 0.0f};
        b.half[k] = s.halfExtents[k];
    }
    return b;
}

// The axis of the box most parallel to n and the absolute cosine.
int BmBestAxis(const BmBox& b, const Vec4& n, float& alignment)
{
    int best = 0;
    alignment = -1.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float c = std::fabs(qSimDot3(b.axis[k], n));
        if (c > alignment)
        {
            alignment = c;
            best = k;
        }
    }
    return best;
}

// Keeps the part of the polygon where dot(p, n) <= d.
int BmClip(const Vec4* in, int count, const Vec4& n, float d, Vec4* out)
{
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        const Vec4& p = in[i];
        const Vec4& q = in[(i + 1) % count];
        const float sp = qSimDot3(p, n) - d, sq = qSimDot3(q, n) - d;
        if (sp <= 0.0f)
            out[written++] = p;
        if ((sp < 0.0f && sq > 0.0f) || (sp > 0.0f && sq < 0.0f))
        {
            const float t = sp / (sp - sq);
            Vec4 x = qSimAdd3(p, qSimScale3(qSimSub3(q, p), t));
            x.w = 1.0f;
            out[written++] = x;
        }
    }
    return written;
}
} // namespace

int qBoxFaceManifold(const ShapeOrientedBoxData& a, const ShapeOrientedBoxData& b, ContactRecord* contacts,
                     int capacity)
{
    if (capacity < 2)
        return 1;
    const ContactRecord first = contacts[0];
    const Vec4 n = first.normal; // from b towards a
    if (!(std::fabs(qSimDot3(n, n) - 1.0f) < 1e-3f))
        return 1;
    const BmBox boxA = BmBoxOf(a), boxB = BmBoxOf(b);
    float alignA, alignB;
    const int axisA = BmBestAxis(boxA, n, alignA);
    const int axisB = BmBestAxis(boxB, n, alignB);
    if (alignA < kBmFaceAlignment && alignB < kBmFaceAlignment)
        return 1; // an edge on an edge
    // The reference face is the better aligned one (b's on a tie); its normal faces the other box.
    const bool onB = alignB >= alignA;
    const BmBox& ref = onB ? boxB : boxA;
    const BmBox& inc = onB ? boxA : boxB;
    const int r = onB ? axisB : axisA;
    const Vec4 toward = onB ? n : qSimScale3(n, -1.0f);
    const Vec4 refNormal = qSimScale3(ref.axis[r], qSimDot3(ref.axis[r], toward) >= 0.0f ? 1.0f : -1.0f);
    const float refPlane = qSimDot3(ref.centre, refNormal) + ref.half[r];
    // The incident face: the other box's face turned most against the reference normal.
    float incAlign;
    const int i = BmBestAxis(inc, refNormal, incAlign);
    const Vec4 incNormal = qSimScale3(inc.axis[i], qSimDot3(inc.axis[i], refNormal) >= 0.0f ? -1.0f : 1.0f);
    const Vec4 faceCentre = qSimAdd3(inc.centre, qSimScale3(incNormal, inc.half[i]));
    const int u = (i + 1) % 3, v = (i + 2) % 3;
    const Vec4 du = qSimScale3(inc.axis[u], inc.half[u]), dv = qSimScale3(inc.axis[v], inc.half[v]);
    Vec4 poly[16], work[16];
    poly[0] = qSimAdd3(qSimAdd3(faceCentre, du), dv);
    poly[1] = qSimSub3(qSimAdd3(faceCentre, du), dv);
    poly[2] = qSimSub3(qSimSub3(faceCentre, du), dv);
    poly[3] = qSimAdd3(qSimSub3(faceCentre, du), dv);
    int count = 4;
    for (int k = 0; k < 4; ++k)
        poly[k].w = 1.0f;
    // Clip by the reference face's four sides.
    for (int side = 0; side < 2 && count > 0; ++side)
    {
        const int s = side == 0 ? (r + 1) % 3 : (r + 2) % 3;
        const float c = qSimDot3(ref.centre, ref.axis[s]);
        count = BmClip(poly, count, ref.axis[s], c + ref.half[s], work);
        count = BmClip(work, count, qSimScale3(ref.axis[s], -1.0f), ref.half[s] - c, poly);
    }
    if (count == 0)
        return 1;
    // The points below the reference face, each with its depth; touching faces count.
    const float slack = 1e-5f * (1.0f + std::fabs(refPlane));
    Vec4 points[16];
    float depths[16];
    int kept = 0;
    for (int k = 0; k < count; ++k)
    {
        const float depth = refPlane - qSimDot3(poly[k], refNormal);
        if (depth < -slack)
            continue;
        points[kept] = poly[k];
        depths[kept++] = depth < 0.0f ? 0.0f : depth;
    }
    if (kept < 2)
        return 1;
    // More than room: the deepest, then each next the farthest from those taken.
    int chosen[16];
    int taken = 0;
    const int most = capacity < 4 ? capacity : 4;
    if (kept <= most)
        for (int k = 0; k < kept; ++k)
            chosen[taken++] = k;
    else
    {
        int deepest = 0;
        for (int k = 1; k < kept; ++k)
            if (depths[k] > depths[deepest])
                deepest = k;
        chosen[taken++] = deepest;
        while (taken < most)
        {
            int far = -1;
            float farthest = -1.0f;
            for (int k = 0; k < kept; ++k)
            {
                float nearest = 3.4e38f;
                for (int t = 0; t < taken; ++t)
                {
                    const Vec4 d = qSimSub3(points[k], points[chosen[t]]);
                    nearest = std::fmin(nearest, qSimDot3(d, d));
                }
                if (nearest > farthest)
                {
                    farthest = nearest;
                    far = k;
                }
            }
            chosen[taken++] = far;
        }
    }
    for (int t = 0; t < taken; ++t)
    {
        ContactRecord& c = contacts[t];
        c = first;
        c.point = points[chosen[t]];
        c.point.w = first.point.w;
        c.depth = depths[chosen[t]];
    }
    return taken;
}

int qBoxFaceTouch(const ShapeOrientedBoxData& a, const ShapeOrientedBoxData& b, ContactRecord* contacts,
                  int capacity, int most)
{
    if (capacity < 1 || most < 1)
        return 0;
    const BmBox boxA = BmBoxOf(a), boxB = BmBoxOf(b);
    const Vec4 d = qSimSub3(boxA.centre, boxB.centre);
    // The face axis of b across which the boxes lie furthest apart, and how far.
    int k = 0;
    float gap = -3.4e38f;
    for (int i = 0; i < 3; ++i)
    {
        float reach = boxB.half[i];
        for (int j = 0; j < 3; ++j)
            reach += boxA.half[j] * std::fabs(qSimDot3(boxA.axis[j], boxB.axis[i]));
        const float g = std::fabs(qSimDot3(d, boxB.axis[i])) - reach;
        if (g > gap)
        {
            gap = g;
            k = i;
        }
    }
    const float slack = 1e-5f * (1.0f + std::fabs(qSimDot3(boxB.centre, boxB.axis[k])) + boxB.half[k]);
    if (!(gap >= 0.0f && gap <= slack))
        return 0;
    Vec4 n = qSimScale3(boxB.axis[k], qSimDot3(d, boxB.axis[k]) >= 0.0f ? 1.0f : -1.0f);
    n.w = 1.0f;
    ContactRecord seed{};
    seed.point = qSimSub3(boxA.centre, qSimScale3(n, qSimDot3(d, n) - boxB.half[k]));
    seed.point.w = 1.0f;
    seed.normal = n;
    seed.childA = seed.childB = 0xFFFFu;
    seed.featureA = seed.featureB = TriangleFeatureNone;
    ContactRecord outline[4];
    outline[0] = seed;
    const int count = qBoxFaceManifold(a, b, outline, 4);
    if (count < 2)
        return 0; // an edge or a corner: the faces do not lie on each other
    if (most == 1)
    {
        Vec4 middle = kSimZeroVector;
        for (int i = 0; i < count; ++i)
            qSimAddScaled3(middle, outline[i].point, 1.0f / float(count));
        seed.point = {middle.x, middle.y, middle.z, 1.0f};
        contacts[0] = seed;
        return 1;
    }
    const int written = count < capacity ? count : capacity;
    for (int i = 0; i < written; ++i)
    {
        contacts[i] = outline[i];
        contacts[i].depth = 0.0f;
    }
    return written;
}
