// A box as six face planes or twelve edges against the query shape, keeping only contacts that lie on
// the box.
#include "physics/collision/qCollideQueryBox.h"

#include <cmath>

namespace
{
// Slack allowed when deciding whether a contact lies on a face or whether a normal points back
// into the box.
constexpr float kQueryBoxTolerance = 0.002f;

// Axis 0 reads x, axis 1 reads y, and any other value reads z.
float QueryBoxAxis(const Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// Removes record i by shifting the later records down one place, which keeps their order.
void QueryBoxDrop(ContactQuery& q, int i)
{
    for (int k = i; k < q.count - 1; ++k)
        q.contacts[k] = q.contacts[k + 1];
    --q.count;
}
} // namespace

// d is the centre projected on the normal; r is the box's projected half-width, the sum of |n_i *
// e_i|. Example: n (0,1,0), e (1,2,3), c (0,5,0) gives low 3 and high 7.
void qBoxPlaneInterval(float& low, float& high, const Vec4& n, const Vec4& e, const Vec4& c)
{
    const float d = n.x * c.x + n.y * c.y + n.z * c.z;
    const float r = std::fabs(n.x * e.x) + std::fabs(n.y * e.y) + std::fabs(n.z * e.z);
    high = d + r;
    low = d - r;
}

int qCollideQueryBoxFaces(const ShapeBoxData& box, PairTest planeTest, ContactQuery& q)
{
    // A full buffer reports full without testing anything.
    if (q.count >= q.capacity)
        return 1;
    const float e = kQueryBoxTolerance;
    for (int face = 0; face < 6; ++face)
    {
        // Faces 0 to 2 use the max corner with a + normal; faces 3 to 5 use the min corner with a
        // - normal.
        const int a = face % 3;
        const bool positive = face < 3;
        const float coordinate = positive ? QueryBoxAxis(box.max, a) : QueryBoxAxis(box.min, a);
        // Skips a face whose plane lies outside the query box's range on that axis.
        if (!(QueryBoxAxis(q.box.min, a) <= coordinate && coordinate <= QueryBoxAxis(q.box.max, a)))
            continue;
        float normal[3] = {0.0f, 0.0f, 0.0f};
        normal[a] = positive ? 1.0f : -1.0f;
        // The plane offset takes the sign of the normal, so the plane still passes through
        // coordinate on that axis.
        const ShapePlaneData plane = {normal[0], normal[1], normal[2], positive ? coordinate : -coordinate};
        const int before = q.count;
        // CollidePoint is forced because the filter below needs each point. New records are
        // appended after the existing ones, within the space left.
        const int n = planeTest(q.shape, &plane, q.motion, q.flags | CollidePoint, q.contacts + q.count,
                                q.capacity - q.count, q.context);
        q.count += n;
        // Walks backward, so dropping record i never skips a record that has not been checked yet.
        for (int i = q.count - 1; i >= before; --i)
        {
            const Vec4& p = q.contacts[i].point;
            bool on = true;
            for (int j = 0; j < 3 && on; ++j)
            {
                const float pj = QueryBoxAxis(p, j), lo = QueryBoxAxis(box.min, j),
                            hi = QueryBoxAxis(box.max, j);
                const float centre = (lo + hi) * 0.5f;
                // Off the face axis, the point must lie within the face's extent, plus tolerance.
                if (j != a)
                    on = lo - e <= pj && pj <= hi + e;
                else if (positive)
                    on = centre <= pj && pj <= hi + e;
                else
                    on = lo - e <= pj && pj <= centre;
            }
            if (!on)
                QueryBoxDrop(q, i);
        }
        // Stops at the first face that fills the buffer.
        if (q.count >= q.capacity)
            return 1;
    }
    return 0;
}

int qCollideQueryBoxEdges(const ShapeBoxData& box, PairTest segmentTest, ContactQuery& q)
{
    if (q.count >= q.capacity)
        return 1;
    Vec4 corner[8];
    for (int i = 0; i < 8; ++i)
    {
        // Corners 0 to 3 run (min,min), (max,min), (max,max), (min,max) in x and y at min z;
        // corners 4 to 7 repeat the pattern at max z.
        const bool x = i == 1 || i == 2 || i == 5 || i == 6;
        const bool y = i == 2 || i == 3 || i == 6 || i == 7;
        const bool z = i >= 4;
        corner[i] = {x ? box.max.x : box.min.x, y ? box.max.y : box.min.y, z ? box.max.z : box.min.z, 1.0f};
    }
    // Edges 0 to 3 ring the min-z face, 4 to 7 are the z-direction edges, and 8 to 11 ring the
    // max-z face.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                      {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const Vec4 centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                         (box.min.z + box.max.z) * 0.5f, 1.0f};
    for (const auto& edge : kEdges)
    {
        const Vec4& p0 = corner[edge[0]];
        const Vec4& p1 = corner[edge[1]];
        bool outside = false;
        // An edge whose two ends lie on the same side of the query box on any axis cannot meet it,
        // so it is skipped.
        for (int a = 0; a < 3 && !outside; ++a)
        {
            const float lo = QueryBoxAxis(q.box.min, a), hi = QueryBoxAxis(q.box.max, a);
            outside = (QueryBoxAxis(p0, a) < lo && QueryBoxAxis(p1, a) < lo) ||
                      (QueryBoxAxis(p0, a) > hi && QueryBoxAxis(p1, a) > hi);
        }
        if (outside)
            continue;
        const ShapeSegmentData segment = {p0, p1};
        const int before = q.count;
        // CollideNormal is forced because the back-facing test needs each normal.
        const int n = segmentTest(q.shape, &segment, q.motion, q.flags | CollideNormal, q.contacts + q.count,
                                  q.capacity - q.count, q.context);
        q.count += n;
        for (int i = q.count - 1; i >= before; --i)
        {
            const ContactRecord& c = q.contacts[i];
            bool back = false;
            // A contact is dropped when, on any axis, its offset from the box centre and its
            // normal point in opposite directions by more than the tolerance.
            for (int j = 0; j < 3 && !back; ++j)
                back = (QueryBoxAxis(c.point, j) - QueryBoxAxis(centre, j)) * QueryBoxAxis(c.normal, j) <=
                       -kQueryBoxTolerance;
            if (back)
                QueryBoxDrop(q, i);
        }
        if (q.count >= q.capacity)
            return 1;
    }
    return 0;
}
