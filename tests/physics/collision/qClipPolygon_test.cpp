// Polygon clipping: the whole and removed thresholds, cuts of a square, plane lists, boxes and the
// outside clipper.
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qClipPolygon.h"

#include <cmath>
#include <vector>

namespace
{
// Unit square in the z = 0 plane, corners in order from the origin; every case below clips it.
const Vec4 kSquare[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

// Compares only the first want.size() points, bit for bit, so got must hold at least that many.
void ExpectPoints(const Vec4* got, const std::vector<Vec4>& want)
{
    for (size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        ExpectVecBits(got[i], want[i]);
    }
}
} // namespace

TEST(qClipPolygon, ByPlane)
{
    struct Case
    {
        const char* name;
        Vec4 plane;
        int result;
        std::vector<Vec4> points;
    } cases[] = {
        {"far inside", {1, 0, 0, -5}, -1, {}},
        {"slightly outside stays whole", {1, 0, 0, 0.1f}, -1, {}},
        {"far outside", {1, 0, 0, 5}, 0, {}},
        {"slightly inside is removed", {1, 0, 0, 0.95f}, 0, {}},
        {"through two corners", {1, -1, 0, 0}, 3, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}},
        {"through two corners, other side", {-1, 1, 0, 0}, 3, {{1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}},
        {"halved", {1, 0, 0, 0.5f}, 4, {{0.5f, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0.5f, 1, 0, 1}}},
        {"corner cut off",
         {1, 1, 0, 0.5f},
         5,
         {{0.5f, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0.5f, 0, 1}}},
        {"corner kept", {-1, -1, 0, -0.5f}, 3, {{0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0, 1}}},
    };
    // A plane (nx, ny, nz, d) keeps the part where n·p ≥ d: "halved" keeps x ≥ 0.5. The result is
    // -1 for whole, 0 for removed, or else the count of points written, starting at the first
    // point kept after the cut. A shortfall of 0.1 still counts as whole, and a 0.05 remainder
    // counts as removed.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec4 out[8];
        // Poison the whole buffer first, so that any write past the expected points shows up;
        // whole and removed results must write nothing.
        std::memset(out, kPoisonByte, sizeof out);
        ASSERT_EQ(qClipPolygonByPlane(kSquare, 4, out, 8, k.plane), k.result);
        ExpectPoints(out, k.points);
        EXPECT_TRUE(IsPoison(out + k.points.size(), sizeof out - sizeof(Vec4) * k.points.size()));
    }
    // Never past the capacity.
    Vec4 out[5];
    std::memset(out, kPoisonByte, sizeof out);
    // The pentagon from "corner cut off" with room for only 2 points: the result is the capacity,
    // and the three slots past it stay poisoned.
    EXPECT_EQ(qClipPolygonByPlane(kSquare, 4, out, 2, {1, 1, 0, 0.5f}), 2);
    EXPECT_TRUE(IsPoison(out + 2, sizeof(Vec4) * 3));
}

TEST(qClipPolygon, ByPlanesAndOutside)
{
    const Vec4 right = {1, 0, 0, 0.5f}, top = {0, 1, 0, 0.5f}, all = {1, 0, 0, -5}, none = {1, 0, 0, 5};
    struct Case
    {
        const char* name;
        std::vector<Vec4> planes;
        int outside;
        int result, state;
        std::vector<Vec4> points;
    } cases[] = {
        {"two cuts",
         {right, top},
         0,
         4,
         ClipCut,
         {{1, 0.5f, 0, 1}, {1, 1, 0, 1}, {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0, 1}}},
        {"whole", {all, all}, 0, 4, ClipWhole, {kSquare, kSquare + 4}},
        {"cut then removed", {right, none}, 0, 0, ClipRemoved, {}},
        {"no planes", {}, 0, 4, ClipWhole, {kSquare, kSquare + 4}},
        {"outside: one cut gives the piece",
         {right, all},
         1,
         4,
         ClipCut,
         {{0.5f, 0, 0, 1}, {0.5f, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}},
        {"outside: two cuts give the whole", {right, top}, 1, 4, ClipCut, {kSquare, kSquare + 4}},
        {"outside: wholly outside one plane", {all, none}, 1, 4, ClipWhole, {kSquare, kSquare + 4}},
        {"outside: inside every plane", {all}, 1, 0, ClipRemoved, {kSquare, kSquare + 4}},
    };
    // Results land in first, with second as scratch. In outside mode, one cutting plane keeps the
    // part behind it, while two cuts give back the unclipped square, still marked ClipCut. "inside
    // every plane" returns 0 but leaves the square copied into first.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec4 first[8], second[8];
        // Only first is poisoned, since the cases check its points and never second.
        std::memset(first, kPoisonByte, sizeof first);
        int state = -1;
        ASSERT_EQ(qClipPolygonByPlanes(kSquare, first, second, 4, 8, k.planes.data(), int(k.planes.size()),
                                       &state, k.outside),
                  k.result);
        EXPECT_EQ(state, k.state);
        ExpectPoints(first, k.points);
        // The same answer with the local buffers.
        int localState = -1;
        // Null buffers with capacity 0 make the call use its own storage; here only the count and
        // state are compared.
        EXPECT_EQ(qClipPolygonByPlanes(kSquare, nullptr, nullptr, 4, 0, k.planes.data(), int(k.planes.size()),
                                       &localState, k.outside),
                  k.result);
        EXPECT_EQ(localState, k.state);
    }
}

TEST(qClipPolygon, ByBox)
{
    const ShapeBoxData box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    Vec4 first[20], second[20];
    // Inside: unchanged in the first buffer.
    const Vec4 small[3] = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0.5f, 1}};
    ASSERT_EQ(qClipPolygonByBox(small, first, second, 3, 20, box), 3);
    ExpectPoints(first, {small, small + 3});

    // A triangle across the cube's middle: its section is a hexagon.
    const Vec4 big[3] = {{10, -5, -5, 1}, {-5, 10, -5, 1}, {-5, -5, 10, 1}};
    const int n = qClipPolygonByBox(big, first, second, 3, 20, box);
    EXPECT_EQ(n, 6);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_LE(std::fabs(first[i].x), 1.0001f);
        EXPECT_LE(std::fabs(first[i].y), 1.0001f);
        EXPECT_LE(std::fabs(first[i].z), 1.0001f);
        EXPECT_NEAR(first[i].x + first[i].y + first[i].z, 0.0f, 1e-5f);
    }
    // The box's planes in their order: -max faces first, then the min faces.
    const Vec4 planes[6] = {{-1, 0, 0, -1}, {0, -1, 0, -1}, {0, 0, -1, -1},
                            {1, 0, 0, -1},  {0, 1, 0, -1},  {0, 0, 1, -1}};
    Vec4 byList[20];
    // Bit-equal output needs the same plane order as the box clip. This call writes only byList
    // and second, so first still holds the hexagon from the box clip.
    ASSERT_EQ(qClipPolygonByPlanes(big, byList, second, 3, 20, planes, 6, nullptr, 0), n);
    ExpectPoints(first, {byList, byList + n});

    // A triangle cut by all six faces keeps at most 9 points.
    const Vec4 tilted[3] = {{3, 0.2f, -0.9f, 1}, {-0.8f, 3, 0.95f, 1}, {-2.5f, -2.8f, 0.3f, 1}};
    // Each of the six convex cuts adds at most one point to the triangle's 3, so 3 + 6 = 9 is the
    // bound.
    EXPECT_LE(qClipPolygonByBox(tilted, first, second, 3, 20, box), 9);
}
