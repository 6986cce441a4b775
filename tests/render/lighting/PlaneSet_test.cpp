// Plane groups and lists: boundaries, occluders, capacity, rectangles from either side, merges, and box
// and polygon results against brute-force point sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/lighting/PlaneSet.h"
#include "render/lighting/PortalVisibility.h"

using namespace tarsktech::lighting;

namespace
{
// The generator of the engine, so that failures replay.
struct Lcg
{
    uint32_t state;
    float Next(float lo, float hi)
    {
        state = state * 214013u + 2531011u;
        return lo + (hi - lo) * static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
    }
};

// Six planes of the box {lo, hi}, inner side inside the box.
void BoxPlanes(const Vec3& lo, const Vec3& hi, Plane out[6])
{
    out[0] = {1, 0, 0, lo.x};
    out[1] = {-1, 0, 0, -hi.x};
    out[2] = {0, 1, 0, lo.y};
    out[3] = {0, -1, 0, -hi.y};
    out[4] = {0, 0, 1, lo.z};
    out[5] = {0, 0, -1, -hi.z};
}

float Side(const Plane& p, const Vec3& q)
{
    return p.nx * q.x + p.ny * q.y + p.nz * q.z - p.d;
}

// The smallest distance of q to the inner side of a group's planes (negative: outside one).
float GroupDepth(const PlaneSet& set, uint32_t first, const Vec3& q)
{
    const int n = set.flags[first] & PLANE_GROUP_COUNT_MASK;
    float depth = 1e30f;
    for (int k = 0; k < n; ++k)
        depth = std::fmin(depth, Side(set.planes[first + k], q));
    return depth;
}

std::vector<uint32_t> Groups(const PlaneSet& set, const PlaneList& list)
{
    std::vector<uint32_t> groups;
    if (!list.total)
        return groups;
    for (uint32_t i = list.first;;)
    {
        groups.push_back(i);
        const uint32_t link = set.flags[i] >> PLANE_LINK_SHIFT;
        if (!link)
            break;
        i += link;
    }
    return groups;
}

// Visible: inside an inclusion group and outside every exclusion group, each by at least margin.
bool ClearlyVisible(const PlaneSet& set, const PlaneList& list, const Vec3& q, float margin)
{
    bool seen = false;
    for (uint32_t g : Groups(set, list))
    {
        const float d = GroupDepth(set, g, q);
        if (set.flags[g] & PLANE_EXCLUSION)
        {
            if (d > -margin)
                return false;
        }
        else if (d >= margin)
            seen = true;
    }
    return seen;
}

Vec3 Mix(const Vec3& a, const Vec3& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// A frustum, two portals seen from the origin looking along +z, and an occluder: the culling mix of a
// portal walk.
struct WalkFixture
{
    PlaneSet set;
    PlaneList list = {0, 0};
    Vec3 eye = {0, 0, 0};

    WalkFixture()
    {
        EXPECT_TRUE(set.Init(300, nullptr));
        Plane frustum[6];
        BoxPlanes({-40, -40, 0}, {40, 40, 60}, frustum);
        PlaneList h;
        set.AddGroup(h, frustum, 6, false, &list, 0.0f);
        const Quad portalA = {{-6, -4, 10}, {8, 0, 0}, {0, 8, 0}};
        const Quad portalB = {{3, -2, 12}, {5, 0, 0}, {0, 6, 0}};
        set.AddRectangleVolume(h, eye, portalA, false, &list, nullptr);
        set.AddRectangleVolume(h, eye, portalB, false, &list, nullptr);
        const Quad occluder = {{-2, -2, 20}, {4, 0, 0}, {0, 4, 0}};
        set.AddRectangleVolume(h, eye, occluder, true, &list, nullptr);
    }
};
} // namespace

TEST(PlaneSetBox, BoundaryRules)
{
    const Plane p = {1, 0, 0, 0};
    const Vec3 e = {1, 1, 1};
    const struct
    {
        float x;
        int classify;
        int touches;
    } cases[] = {{1.0f, 1, 1}, {0.5f, 2, 1}, {-1.0f, 2, 1}, {-1.001f, 0, 0}, {3.0f, 1, 1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Planes::ClassifyBox({c.x, 0, 0}, e, &p, 1), c.classify) << c.x;
        EXPECT_EQ(Planes::BoxTouches({c.x, 0, 0}, e, &p, 1), c.touches) << c.x;
    }
}

TEST(PlaneSetBox, OccluderRejectsBoxesAcceptedEarlierAndEmptyListsAcceptAll)
{
    PlaneSet set;
    ASSERT_TRUE(set.Init(32, nullptr));
    PlaneList list = {7, 0};
    const float far[6] = {1000, 1000, 1000, 1001, 1001, 1001};
    EXPECT_EQ(set.TestAabb(far, list), 1);

    Plane big[6], small[6];
    BoxPlanes({-10, -10, -10}, {10, 10, 10}, big);
    BoxPlanes({-2, -2, -2}, {2, 2, 2}, small);
    PlaneList h;
    set.AddGroup(h, big, 6, false, &list, 0.0f);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.total, 6);
    set.AddGroup(h, small, 6, true, &list, 0.0f);
    EXPECT_EQ(h.first, 6);
    EXPECT_EQ(list.first, 0);
    EXPECT_EQ(list.total, 12);
    EXPECT_EQ(set.flags[0], 6 | (6 << PLANE_LINK_SHIFT));
    EXPECT_EQ(set.flags[6], 6 | PLANE_EXCLUSION);
    EXPECT_EQ(set.flags[7], PLANE_EXCLUSION);

    const struct
    {
        float box[6];
        int visible;
    } cases[] = {
        {{-1, -1, -1, 1, 1, 1}, 0},                            // wholly inside the occluder
        {{-2, -2, -2, 2, 2, 2}, 0},                            // exactly the occluder: inside, s == r
        {{-1, -1, -1, 3, 1, 1}, 1},                            // pokes out of it
        {{5, 5, 5, 6, 6, 6}, 1},    {{20, 0, 0, 21, 1, 1}, 0}, // outside the inclusion
        {{9, 9, 9, 12, 12, 12}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.TestAabb(c.box, list), c.visible) << c.box[0] << "," << c.box[3];

    // An empty list clips nothing: one piece, one start flag.
    const Vec4 tri[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    Vec4 out[8];
    uint8_t starts[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(set.ClipPolygon(tri, 3, out, 8, starts, {3, 0}), 3);
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[1], 0);
    EXPECT_EQ(starts[2], 0);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(set.TestPolygon(tri, 3, {3, 0}), 1);
}

TEST(PlaneSetBox, MarginsGrowInclusionAndShrinkExclusion)
{
    PlaneSet set;
    ASSERT_TRUE(set.Init(16, nullptr));
    Plane box[6];
    BoxPlanes({0, 0, 0}, {4, 4, 4}, box);
    PlaneList inc, exc;
    set.AddGroup(inc, box, 6, false, nullptr, 1.0f);
    set.AddGroup(exc, box, 6, true, nullptr, 1.0f);
    EXPECT_EQ(set.planes[0].d, -1.0f);
    EXPECT_EQ(set.planes[6].d, 1.0f);
    const float justOutside[6] = {-0.9f, 1, 1, -0.5f, 2, 2};
    EXPECT_EQ(set.TestAabb(justOutside, inc), 1);
    const float edge[6] = {0.5f, 0.5f, 0.5f, 3.5f, 3.5f, 3.5f};
    PlaneList both = {0, 0};
    PlaneList h;
    set.AddGroup(h, box, 6, false, &both, 0.0f);
    set.AddGroup(h, box, 6, true, &both, 1.0f);
    EXPECT_EQ(set.TestAabb(edge, both), 1); // the shrunk occluder no longer holds it
}

TEST(PlaneSetBox, FullSetRefusesAndLeavesTheListAlone)
{
    PlaneSet set;
    ASSERT_TRUE(set.Init(300, nullptr));
    Plane p[6];
    BoxPlanes({0, 0, 0}, {1, 1, 1}, p);
    PlaneList list = {0, 0}, h;
    for (int i = 0; i < 50; ++i)
        set.AddGroup(h, p, 6, false, &list, 0.0f);
    EXPECT_EQ(set.count, 300u);
    EXPECT_EQ(list.total, 300);
    const uint16_t lastFlag = set.flags[294];
    set.AddGroup(h, p, 1, false, &list, 0.0f);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.total, 0);
    EXPECT_EQ(list.first, 0);
    EXPECT_EQ(list.total, 300);
    EXPECT_EQ(set.flags[294], lastFlag);
    EXPECT_EQ(set.count, 300u);
    set.AddGroup(h, p, 16, false, nullptr, 0.0f); // more than a group can count
    EXPECT_EQ(h.total, 0);
}

TEST(PlaneSetVolumes, RectangleFacesTheEyeFromEitherSide)
{
    const Quad rect = {{-1, -1, 5}, {2, 0, 0}, {0, 2, 0}};
    const struct
    {
        Vec3 eye;
        Vec3 beyond;
        Vec3 aside;
    } sides[] = {{{0, 0, 0}, {0, 0, 9}, {4, 0, 9}}, {{0, 0, 10}, {0, 0, 1}, {4, 0, 1}}};
    for (const auto& s : sides)
    {
        PlaneSet set;
        ASSERT_TRUE(set.Init(16, nullptr));
        PlaneList h;
        set.AddRectangleVolume(h, s.eye, rect, false, nullptr, nullptr);
        ASSERT_EQ(h.total, 5) << s.eye.z;
        const Vec3 tiny = {0.01f, 0.01f, 0.01f};
        EXPECT_EQ(set.TestBox(s.beyond, tiny, h), 1) << s.eye.z;
        EXPECT_EQ(set.TestBox(s.aside, tiny, h), 0) << s.eye.z;
        // Between the eye and the portal is not seen through it (the closing plane, less its margin).
        const Vec3 before = Mix(s.eye, {0, 0, 5}, 0.5f);
        EXPECT_EQ(set.TestBox(before, tiny, h), 0) << s.eye.z;
        // Every side plane passes through the eye.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(Side(set.planes[k], s.eye), 1.0f, 1e-4f) << s.eye.z; // the margin
    }
}

TEST(PlaneSetVolumes, LargePolygonsAreSplitIntoFanPiecesCoveringTheSameVolume)
{
    // A regular 24-gon at z = 10 facing the eye at the origin.
    Vec4 poly[24];
    for (int i = 0; i < 24; ++i)
    {
        const float a = -6.2831855f * static_cast<float>(i) / 24.0f;
        poly[i] = {5.0f * std::cos(a), 5.0f * std::sin(a), 10.0f, 1.0f};
    }
    PlaneSet set;
    ASSERT_TRUE(set.Init(64, nullptr));
    PlaneList h;
    set.AddPolygonVolume(h, {0, 0, 0}, poly, 24, false, nullptr, nullptr);
    ASSERT_GT(h.total, 0);
    EXPECT_GE(Groups(set, h).size(), 2u);
    for (uint32_t g : Groups(set, h))
        EXPECT_LE(set.flags[g] & PLANE_GROUP_COUNT_MASK, 15);
    Lcg rng = {7};
    const Vec3 tiny = {0.001f, 0.001f, 0.001f};
    for (int i = 0; i < 2000; ++i)
    {
        const Vec3 q = {rng.Next(-12, 12), rng.Next(-12, 12), rng.Next(11, 20)};
        const float rAt = std::sqrt(q.x * q.x + q.y * q.y) * 10.0f / q.z;
        if (rAt < 4.7f) // inside the inscribed circle, seen through the polygon
        {
            EXPECT_EQ(set.TestBox(q, tiny, h), 1) << q.x << "," << q.y << "," << q.z;
        }
        else if (rAt > 7.0f) // beyond the margin of every edge
        {
            EXPECT_EQ(set.TestBox(q, tiny, h), 0) << q.x << "," << q.y << "," << q.z;
        }
    }
}

TEST(PlaneSetVolumes, ASetThatFillsMidPolygonAnswersThePiecesAddedSoFar)
{
    Vec4 poly[24];
    for (int i = 0; i < 24; ++i)
    {
        const float a = -6.2831855f * static_cast<float>(i) / 24.0f;
        poly[i] = {5.0f * std::cos(a), 5.0f * std::sin(a), 10.0f, 1.0f};
    }
    PlaneSet set;
    ASSERT_TRUE(set.Init(20, nullptr)); // room for the first fan piece (15 planes) only
    PlaneList h;
    set.AddPolygonVolume(h, {0, 0, 0}, poly, 24, false, nullptr, nullptr);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.total, 15);
    EXPECT_EQ(set.count, 15u);
    EXPECT_EQ(set.flags[0] >> PLANE_LINK_SHIFT, 0); // nothing linked after it
    // Seen through the first piece's wedge, not through the second's.
    const struct
    {
        float index;
        int seen;
    } cases[] = {{3.0f, 1}, {10.0f, 1}, {18.0f, 0}, {21.0f, 0}};
    for (const auto& c : cases)
    {
        const float a = -6.2831855f * c.index / 24.0f;
        EXPECT_EQ(set.TestBox({std::cos(a) * 8.0f, std::sin(a) * 8.0f, 30.0f}, {0.1f, 0.1f, 0.1f}, h), c.seen)
            << c.index;
    }
}

TEST(PlaneSetVolumes, BoxesAgainstBruteForceSampling)
{
    WalkFixture w;
    ASSERT_GT(w.list.total, 0);
    ASSERT_EQ(Groups(w.set, w.list).size(), 4u);
    Lcg rng = {12345};
    int visible = 0, hidden = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const Vec3 c = {rng.Next(-30, 30), rng.Next(-30, 30), rng.Next(-5, 55)};
        const Vec3 e = {rng.Next(0.05f, 3), rng.Next(0.05f, 3), rng.Next(0.05f, 3)};
        const float box[6] = {c.x - e.x, c.y - e.y, c.z - e.z, c.x + e.x, c.y + e.y, c.z + e.z};
        const int got = w.set.TestAabb(box, w.list);
        EXPECT_EQ(got, w.set.TestBox(c, e, w.list));
        (got ? visible : hidden)++;
        // A sampled point seen through a portal and not hidden means the box is visible.
        bool seen = false, allInOccluder = true;
        const uint32_t occluder = Groups(w.set, w.list).back();
        for (int s = 0; s < 64; ++s)
        {
            const Vec3 q = {c.x + e.x * ((s & 1) ? 1.0f : -1.0f) * (s < 8 ? 1.0f : rng.Next(0, 1)),
                            c.y + e.y * ((s & 2) ? 1.0f : -1.0f) * (s < 8 ? 1.0f : rng.Next(0, 1)),
                            c.z + e.z * ((s & 4) ? 1.0f : -1.0f) * (s < 8 ? 1.0f : rng.Next(0, 1))};
            seen = seen || ClearlyVisible(w.set, w.list, q, 1e-3f);
            if (s < 8)
                allInOccluder = allInOccluder && GroupDepth(w.set, occluder, q) >= 1e-3f;
        }
        if (seen)
        {
            EXPECT_EQ(got, 1) << c.x << "," << c.y << "," << c.z;
        }
        if (allInOccluder)
        {
            EXPECT_EQ(got, 0) << c.x << "," << c.y << "," << c.z;
        }
    }
    EXPECT_GT(visible, 100);
    EXPECT_GT(hidden, 100);
}

TEST(PlaneSetVolumes, ClippedPolygonsAgainstBruteForceSampling)
{
    WalkFixture w;
    Lcg rng = {99};
    for (int i = 0; i < 400; ++i)
    {
        // A random triangle or quad in a plane of constant z.
        const float z = rng.Next(14, 40);
        const int n = 3 + (i & 1);
        Vec4 poly[4];
        const float cx = rng.Next(-15, 15), cy = rng.Next(-15, 15), r = rng.Next(1, 12);
        for (int k = 0; k < n; ++k)
        {
            const float a = -6.2831855f * (static_cast<float>(k) + rng.Next(0, 0.6f)) / static_cast<float>(n);
            poly[k] = {cx + r * std::cos(a), cy + r * std::sin(a), z, 1.0f};
        }
        Vec4 out[64];
        uint8_t starts[64];
        const int m = w.set.ClipPolygon(poly, n, out, 64, starts, w.list);
        ASSERT_LE(m, 64);
        if (m)
        {
            EXPECT_EQ(starts[0], 1);
        }
        const int tested = w.set.TestPolygon(poly, n, w.list);
        // Every clearly visible sample of the polygon lies in one output piece.
        for (int s = 0; s < 40; ++s)
        {
            float a = rng.Next(0, 1), b = rng.Next(0, 1);
            if (a + b > 1)
            {
                a = 1 - a;
                b = 1 - b;
            }
            const int t = n == 4 && (s & 1) ? 2 : 1;
            const Vec3 p0 = {poly[0].x, poly[0].y, z}, p1 = {poly[t].x, poly[t].y, z},
                       p2 = {poly[t + 1].x, poly[t + 1].y, z};
            const Vec3 q = {p0.x + (p1.x - p0.x) * a + (p2.x - p0.x) * b,
                            p0.y + (p1.y - p0.y) * a + (p2.y - p0.y) * b, z};
            if (!ClearlyVisible(w.set, w.list, q, 0.2f))
                continue;
            EXPECT_NE(tested, 0) << i;
            bool covered = false;
            for (int k = 0; k < m && !covered;)
            {
                int j = k + 1;
                while (j < m && !starts[j])
                    ++j;
                // Inside a convex piece in the plane z: on one side of every edge (either winding).
                int pos = 0, neg = 0;
                for (int v = k; v < j; ++v)
                {
                    const Vec4& u = out[v];
                    const Vec4& nx = out[v + 1 < j ? v + 1 : k];
                    const float cr = (nx.x - u.x) * (q.y - u.y) - (nx.y - u.y) * (q.x - u.x);
                    pos += cr > -1e-3f;
                    neg += cr < 1e-3f;
                }
                covered = pos == j - k || neg == j - k;
                k = j;
            }
            EXPECT_TRUE(covered) << i << ": " << q.x << "," << q.y << "," << z;
        }
        // Output vertices lie in some inclusion group (within the clipper's tolerance).
        for (int v = 0; v < m; ++v)
        {
            const Vec3 q = {out[v].x, out[v].y, out[v].z};
            float best = -1e30f;
            for (uint32_t g : Groups(w.set, w.list))
                if (!(w.set.flags[g] & PLANE_EXCLUSION))
                    best = std::fmax(best, GroupDepth(w.set, g, q));
            EXPECT_GT(best, -0.2f) << i;
        }
    }
}

TEST(PlaneSetVolumes, PortalClippedToTheCurrentListAndOccluderCulledByIt)
{
    PlaneSet set;
    ASSERT_TRUE(set.Init(64, nullptr));
    Plane view[6];
    BoxPlanes({-10, -10, 0}, {10, 10, 100}, view);
    PlaneList current = {0, 0}, h;
    set.AddGroup(h, view, 6, false, &current, 0.0f);
    // Half of this portal sticks out of the view: its volume is of the piece inside.
    const Quad portal = {{5, -2, 20}, {10, 0, 0}, {0, 4, 0}};
    PlaneList through;
    set.AddRectangleVolume(through, {0, 0, 0}, portal, false, nullptr, &current);
    ASSERT_GT(through.total, 0);
    const Vec3 tiny = {0.01f, 0.01f, 0.01f};
    EXPECT_EQ(set.TestBox({9, 0, 21}, tiny, through), 1);
    EXPECT_EQ(set.TestBox({14, 0, 21}, tiny, through), 0); // behind the portal, but not through the view
    // An occluder wholly outside the current list is not added.
    const Quad away = {{50, 50, 30}, {2, 0, 0}, {0, 2, 0}};
    PlaneList occ;
    const uint32_t before = set.count;
    set.AddRectangleVolume(occ, {0, 0, 0}, away, true, &current, &current);
    EXPECT_EQ(occ.total, 0);
    EXPECT_EQ(set.count, before);
    // A portal wholly outside gives nothing.
    PlaneList none;
    set.AddRectangleVolume(none, {0, 0, 0}, away, false, nullptr, &current);
    EXPECT_EQ(none.total, 0);
}

TEST(PortalVisibility, MergeRoomLists)
{
    PortalVisibility v;
    ASSERT_TRUE(v.Init(300, 4, 40));
    LightFrustum view = {};
    view.planes[0][3] = 1.0f;
    view.planes[1][3] = 1.0f;
    view.planes[2][3] = 1.0f;
    view.planes[3][3] = 1.0f;
    view.planes[4][3] = 1.0f;
    view.planes[5][3] = 1.0f;
    const PlaneList first = v.Begin(view);
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(first.total, 6);
    Plane p[6];
    BoxPlanes({0, 0, 0}, {1, 1, 1}, p);
    PlaneList a, b, c;
    v.planeSet.AddGroup(a, p, 4, false, nullptr, 0.0f);
    v.planeSet.AddGroup(b, p, 5, false, nullptr, 0.0f);
    v.planeSet.AddGroup(c, p, 3, false, nullptr, 0.0f);

    v.MergeRoomList(7, b);
    EXPECT_EQ(v.RoomList(7).first, b.first);
    v.MergeRoomList(7, a); // starts before the stored last group: unchanged
    EXPECT_EQ(v.RoomList(7).total, 5);
    EXPECT_EQ(v.planeSet.flags[b.first] >> PLANE_LINK_SHIFT, 0);
    v.MergeRoomList(7, c);
    EXPECT_EQ(v.RoomList(7).total, 8);
    EXPECT_EQ(v.planeSet.flags[b.first] >> PLANE_LINK_SHIFT, c.first - b.first);
    v.MergeRoomList(9, {0, 0});
    v.MergeRoomList(9, a);
    EXPECT_EQ(v.RoomList(9).first, a.first);
    EXPECT_EQ(v.RoomList(9).total, 4);
    EXPECT_EQ(v.rooms.Count(), 2u);

    // Portal marks beyond the bit count are never set.
    v.portalStack.Set(39);
    v.portalStack.Set(40);
    EXPECT_TRUE(v.portalStack.Test(39));
    EXPECT_FALSE(v.portalStack.Test(40));
    v.Begin(view);
    EXPECT_FALSE(v.portalStack.Test(39));
    EXPECT_EQ(v.rooms.Count(), 0u);
    EXPECT_EQ(v.planeSet.count, 6u);
}
