// The planar kit: start contacts, translation, rotation and both, per test, with records poison-filled.
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qPlanar.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kAllPlanarFields =
    CollideTime | CollidePoint | CollideNormal | CollideReference | CollideDepth;

template <int N> struct Out
{
    PlanarContact r[N];
    Out() { std::memset(static_cast<void*>(r), kPoisonByte, sizeof r); }
    bool Untouched(int i) const { return IsPoison(&r[i], sizeof(PlanarContact)); }
};

void ExpectRecord(const PlanarContact& r, float px, float py, float nx, float ny, float time, uint32_t status,
                  float tolerance = 1e-5f)
{
    EXPECT_NEAR(r.point[0], px, tolerance);
    EXPECT_NEAR(r.point[1], py, tolerance);
    EXPECT_NEAR(r.normal[0], nx, tolerance);
    EXPECT_NEAR(r.normal[1], ny, tolerance);
    EXPECT_NEAR(r.time, time, tolerance);
    EXPECT_EQ(r.status, status);
}

TEST(Planar, SmallRoutines)
{
    EXPECT_EQ(qPlanarSafeAcos(1.5f), 0.0f);
    EXPECT_EQ(qPlanarSafeAcos(-1.5f), QM_PI);
    const float s[4] = {0, 0, 2, 0}, above[2] = {1, 3}, zero[4] = {1, 1, 1, 1};
    EXPECT_EQ(qPlanarLineDistance(s, above), -3.0f); // positive on the side of (0, -2)
    EXPECT_EQ(qPlanarLineDistance(zero, above), 0.0f);
    float p[2] = {1, 0};
    const float c[2] = {0, 0}, v[2] = {1, 1};
    qPlanarMovePoint(p, c, p, v, QM_PI / 2, 1.0f);
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p[1], 2.0f, 1e-6f);
    qPlanarMovePoint(p, c, p, v, QM_PI / 2, 0.0f); // t 0: unchanged
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    const float a[4] = {0, 0, 2, 2}, b[4] = {0, 2, 2, 0}, touching[4] = {2, 2, 3, 0},
                parallel[4] = {0, 1, 2, 3};
    EXPECT_TRUE(qPlanarSegmentsCross(a, b));
    EXPECT_TRUE(qPlanarSegmentsCross(a, touching)); // an end on the other counts
    EXPECT_FALSE(qPlanarSegmentsCross(a, parallel));
    EXPECT_FALSE(qPlanarSegmentsCross(a, a)); // collinear never

    PlanarContact in = {};
    in.point[0] = 1;
    in.point[1] = 2;
    in.normal[0] = 0;
    in.normal[1] = 1;
    in.time = 0.5f;
    in.status = 1;
    in.depth = 0.25f;
    in.extra = 77;
    PoisonedContacts<1> out;
    qPlanarContactsToContacts(out.c, &in, 1);
    ExpectVecBits(out.c[0].point, {1, 2, 0, 1});
    ExpectVecBits(out.c[0].normal, {0, 1, 0, 1});
    EXPECT_EQ(out.c[0].time, 0.5f);
    EXPECT_EQ(out.c[0].status, 1u);
    EXPECT_EQ(out.c[0].depth, 0.25f);
    EXPECT_EQ(out.c[0].reserved1, 77u);
}

TEST(Planar, PointVsSegmentStartAndTranslation)
{
    // On the segment within the collinearity tolerance: the left-hand perpendicular.
    const float sloped[4] = {0, 0, 2, 2}, on[2] = {1, 1.01f};
    Out<2> o;
    ASSERT_EQ(qPlanarPointVsSegment(on, sloped, nullptr, 0, nullptr, kAllPlanarFields, o.r, 2), 1);
    const float h = std::sqrt(0.5f);
    ExpectRecord(o.r[0], 1, 1.01f, -h, h, 0, 0);
    EXPECT_EQ(o.r[0].depth, 0.0f);
    EXPECT_TRUE(o.Untouched(1));

    // Moving down through it: time from the crossing, normal against the motion, reference moved along.
    const float p[2] = {1, 2}, v[2] = {0, -4};
    const float s[4] = {0, 0, 2, 0};
    Out<2> m;
    ASSERT_EQ(qPlanarPointVsSegment(p, s, v, 0, nullptr, kAllPlanarFields, m.r, 2), 1);
    ExpectRecord(m.r[0], 1, 0, 0, 1, 0.5f, 0);
    EXPECT_EQ(m.r[0].reference[0], 1.0f);
    EXPECT_EQ(m.r[0].reference[1], 0.0f);
    EXPECT_TRUE(m.Untouched(1));
    // Missing it; static and away.
    const float away[2] = {0, 4};
    EXPECT_EQ(qPlanarPointVsSegment(p, s, away, 0, nullptr, kAllPlanarFields, m.r, 2), 0);
    EXPECT_EQ(qPlanarPointVsSegment(p, s, nullptr, 0, nullptr, kAllPlanarFields, m.r, 2), 0);
}

TEST(Planar, PointVsSegmentRotationTurns)
{
    // A point on the unit circle about the origin; a segment across its orbit at a quarter turn.
    const float p[2] = {1, 0}, s[4] = {0, 0.5f, 0, 1.5f}, c[2] = {0, 0};
    const float w = 3.5f * QM_PI; // more than one full turn: one contact per turn
    Out<4> o;
    const int n = qPlanarPointVsSegment(p, s, nullptr, w, c, kAllPlanarFields, o.r, 4);
    ASSERT_EQ(n, 2);
    ExpectRecord(o.r[0], 0, 1, 1, 0, (QM_PI / 2) / w, 0);
    ExpectRecord(o.r[1], 0, 1, 1, 0, (QM_PI / 2 + 2 * QM_PI) / w, 0);
    EXPECT_TRUE(o.Untouched(2));
    // Turning the other way meets it after three quarters of a turn, normal (-1, 0).
    Out<4> back;
    ASSERT_EQ(qPlanarPointVsSegment(p, s, nullptr, -2.0f * QM_PI, c, kAllPlanarFields, back.r, 4), 1);
    ExpectRecord(back.r[0], 0, 1, -1, 0, 0.75f, 0);
    // Capacity 1 keeps the first turn only; a short turn misses.
    Out<2> one;
    EXPECT_EQ(qPlanarPointVsSegment(p, s, nullptr, w, c, kAllPlanarFields, one.r, 1), 1);
    EXPECT_TRUE(one.Untouched(1));
    EXPECT_EQ(qPlanarPointVsSegment(p, s, nullptr, 1.0f, c, kAllPlanarFields, one.r, 1), 0);
}

TEST(Planar, SubSteppedTimesStayWithinTheStep)
{
    const float p[2] = {1, 0}, c[2] = {0, 0}, v[2] = {0, 2}, s[4] = {-3, 1.5f, 3, 1.5f};
    Out<2> o;
    const int n = qPlanarPointVsSegment(p, s, v, QM_PI / 2, c, kAllPlanarFields, o.r, 1);
    ASSERT_EQ(n, 1);
    EXPECT_GT(o.r[0].time, 0.0f);
    EXPECT_LE(o.r[0].time, 1.0f);
    EXPECT_NEAR(o.r[0].point[1], 1.5f, 1e-4f);
    EXPECT_EQ(o.r[0].normal[1], -1.0f);
    EXPECT_EQ(o.r[0].depth, 0.0f);
    EXPECT_EQ(o.r[0].reference[1], 2.0f * o.r[0].time);
    EXPECT_TRUE(o.Untouched(1));
    // A target reached exactly at the end of the whole motion: time 1 at most.
    const float end[4] = {-3, 3, 3, 3};
    Out<2> e;
    ASSERT_EQ(qPlanarPointVsSegment(p, end, v, QM_PI / 2, c, kAllPlanarFields, e.r, 2), 1);
    EXPECT_EQ(e.r[0].time, 1.0f);
}

TEST(Planar, PointVsCircleStartsAndSolid)
{
    const float circle[3] = {0, 0, 2};
    const float rim[2] = {2.001f, 0}, v[2] = {1, 0};
    Out<2> a;
    ASSERT_EQ(qPlanarPointVsCircle(rim, circle, nullptr, 0, nullptr, kAllPlanarFields, a.r, 2), 1);
    ExpectRecord(a.r[0], 2.001f, 0, 1, 0, 0, 0);
    // Moving with stop-at-start: one record, only its status written.
    Out<2> b;
    ASSERT_EQ(qPlanarPointVsCircle(rim, circle, v, 0, nullptr, kAllPlanarFields | CollideStopAtStart, b.r, 2),
              1);
    EXPECT_EQ(b.r[0].status, 1u);
    EXPECT_TRUE(IsPoison(b.r[0].point, sizeof b.r[0].point));
    EXPECT_TRUE(IsPoison(&b.r[0].time, sizeof(float)));
    EXPECT_TRUE(b.Untouched(1));
    // Inside a solid disc: status bit 0 even at rest; the centre takes (1, 0).
    const float centre[2] = {0, 0};
    Out<1> c;
    ASSERT_EQ(
        qPlanarPointVsCircle(centre, circle, nullptr, 0, nullptr, kAllPlanarFields | CollideSolid, c.r, 1),
        1);
    ExpectRecord(c.r[0], 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(c.r[0].depth, 2.0f);
    // Outside a solid ring (inverted): in contact, normal back towards the centre.
    const float outside[2] = {0, 5};
    Out<1> d;
    ASSERT_EQ(qPlanarPointVsCircle(outside, circle, nullptr, 0, nullptr,
                                   kAllPlanarFields | CollideSolid | CollideInverted, d.r, 1),
              1);
    ExpectRecord(d.r[0], 0, 5, 0, -1, 0, 1);
    EXPECT_EQ(d.r[0].depth, 3.0f);
    EXPECT_EQ(qPlanarPointVsCircle(centre, circle, nullptr, 0, nullptr,
                                   kAllPlanarFields | CollideSolid | CollideInverted, d.r, 1),
              0);
}

TEST(Planar, PointVsCircleTranslationEntersAndLeaves)
{
    const float circle[3] = {0, 0, 1}, p[2] = {-3, 0}, v[2] = {6, 0};
    Out<3> o;
    ASSERT_EQ(qPlanarPointVsCircle(p, circle, v, 0, nullptr, kAllPlanarFields, o.r, 3), 2);
    ExpectRecord(o.r[0], -1, 0, -1, 0, 2.0f / 6.0f, 0);
    ExpectRecord(o.r[1], 1, 0, -1, 0, 4.0f / 6.0f, 0);
    EXPECT_EQ(o.r[1].reference[0], 1.0f - -3.0f + -3.0f);
    EXPECT_TRUE(o.Untouched(2));
    Out<2> one;
    ASSERT_EQ(qPlanarPointVsCircle(p, circle, v, 0, nullptr, kAllPlanarFields, one.r, 1), 1);
    EXPECT_TRUE(one.Untouched(1));
}

TEST(Planar, PointVsCircleRotation)
{
    // Orbit of radius 2 about the origin meets the unit circle at (1.5, 1) along x... at (2, 0) +- its rim.
    const float circle[3] = {0, 2, 1}, p[2] = {2, 0}, c[2] = {0, 0};
    Out<3> o;
    const int n = qPlanarPointVsCircle(p, circle, nullptr, QM_PI, c, kAllPlanarFields, o.r, 3);
    ASSERT_EQ(n, 2);
    EXPECT_LT(o.r[0].time, o.r[1].time);
    for (int i = 0; i < 2; ++i)
    {
        const float x = o.r[i].point[0], y = o.r[i].point[1];
        EXPECT_NEAR(x * x + y * y, 4.0f, 1e-4f);
        EXPECT_NEAR(x * x + (y - 2) * (y - 2), 1.0f, 1e-4f);
    }
    EXPECT_GT(o.r[0].point[0], 0.0f); // turning counter-clockwise meets the right side first
    EXPECT_EQ(qPlanarPointVsCircle(p, circle, nullptr, 0.2f, c, kAllPlanarFields, o.r, 3), 0);
}

struct SegSegCase
{
    const char* name;
    float a[4], b[4];
    float px, py, nx, ny, depth;
};

const SegSegCase kSegSeg[] = {
    {"crossing", {0, -1, 0, 3}, {-2, 0, 2, 0}, 0, 0, 0, 1, 1},
    {"collinear A0 within B", {1, 0, 5, 0}, {0, 0, 2, 0}, 1, 0, 0, 0, 0},
};

TEST(Planar, SegmentVsSegmentStart)
{
    Out<1> o;
    ASSERT_EQ(
        qPlanarSegmentVsSegment(kSegSeg[0].a, kSegSeg[0].b, nullptr, 0, nullptr, kAllPlanarFields, o.r, 1),
        1);
    ExpectRecord(o.r[0], 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(o.r[0].depth, 1.0f);
    // Collinear segments never cross, so the start test does not see them.
    EXPECT_EQ(
        qPlanarSegmentVsSegment(kSegSeg[1].a, kSegSeg[1].b, nullptr, 0, nullptr, kAllPlanarFields, o.r, 1),
        0);
}

TEST(Planar, SegmentVsSegmentSweepsEndsBothWays)
{
    // A horizontal segment dropping onto a vertical one: B's top end hits A's middle.
    const float a[4] = {-1, 2, 1, 2}, b[4] = {0, -1, 0, 1}, v[2] = {0, -2};
    Out<3> o;
    ASSERT_EQ(qPlanarSegmentVsSegment(a, b, v, 0, nullptr, kAllPlanarFields, o.r, 3), 1);
    ExpectRecord(o.r[0], 0, 1, 0, 1, 0.5f, 0);
    EXPECT_EQ(o.r[0].reference[1], 1.0f);
    EXPECT_TRUE(o.Untouched(1));
}

TEST(Planar, CircleVsCircle)
{
    const float a[3] = {3, 0, 2}, b[3] = {0, 0, 2};
    Out<2> o;
    ASSERT_EQ(qPlanarCircleVsCircle(a, b, nullptr, 0, nullptr, kAllPlanarFields, o.r, 2), 1);
    ExpectRecord(o.r[0], 2, 0, 1, 0, 0, 0);
    EXPECT_EQ(o.r[0].depth, 1.0f);
    EXPECT_TRUE(o.Untouched(1));
    Out<2> m;
    ASSERT_EQ(qPlanarCircleVsCircle(a, b, nullptr, 0, nullptr, kAllPlanarFields | CollideManifold, m.r, 2),
              2);
    EXPECT_NEAR(m.r[0].point[0], 1.5f, 1e-5f);
    EXPECT_NEAR(m.r[1].point[0], 1.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.r[0].point[1]), std::sqrt(1.75f), 1e-5f);
    EXPECT_NEAR(m.r[0].point[1], -m.r[1].point[1], 1e-5f);
    // Moving towards B: the contact is A's rim point facing B.
    const float far[3] = {10, 0, 1}, v[2] = {-10, 0};
    Out<2> s;
    ASSERT_EQ(qPlanarCircleVsCircle(far, b, v, 0, nullptr, kAllPlanarFields, s.r, 2), 1);
    ExpectRecord(s.r[0], 2, 0, 1, 0, 0.7f, 0);
    EXPECT_TRUE(s.Untouched(1));
    // Inside a ring: in contact only once past the outer circle.
    const float inner[3] = {0.5f, 0, 1}, ring[3] = {0, 0, 4};
    const uint32_t solidRing = kAllPlanarFields | CollideSolid | CollideInverted;
    EXPECT_EQ(qPlanarCircleVsCircle(inner, ring, nullptr, 0, nullptr, solidRing, o.r, 1), 0);
    const float outside[3] = {6, 0, 1};
    ASSERT_EQ(qPlanarCircleVsCircle(outside, ring, nullptr, 0, nullptr, solidRing, o.r, 1), 1);
    ExpectRecord(o.r[0], 6, 0, -1, 0, 0, 0);
}

TEST(Planar, SegmentVsCircleStartAndSides)
{
    const float circle[3] = {0, 0, 1};
    const float across[4] = {-2, 0.5f, 2, 0.5f};
    Out<3> o;
    ASSERT_EQ(qPlanarSegmentVsCircle(across, circle, nullptr, 0, nullptr, kAllPlanarFields, o.r, 3), 2);
    const float h = std::sqrt(0.75f);
    ExpectRecord(o.r[0], h, 0.5f, h, 0.5f, 0, 0);
    ExpectRecord(o.r[1], -h, 0.5f, -h, 0.5f, 0, 0);
    EXPECT_EQ(o.r[0].depth, 0.5f);
    EXPECT_TRUE(o.Untouched(2));
    // Side-on sweep: caught by the pushed-out side, the point on the segment.
    const float high[4] = {-2, 3, 2, 3}, down[2] = {0, -4};
    Out<2> s;
    ASSERT_EQ(qPlanarSegmentVsCircle(high, circle, down, 0, nullptr, kAllPlanarFields, s.r, 2), 2);
    ExpectRecord(s.r[0], 0, 1, 0, 1, 0.5f, 0);
    // Its far side meets the circle's bottom at the end; the normal opposes the motion, as exits do.
    ExpectRecord(s.r[1], 0, -1, 0, 1, 1.0f, 0);
    // End-on sweep: caught by the end point.
    const float line[4] = {3, 0, 5, 0}, left[2] = {-4, 0};
    Out<2> e;
    ASSERT_EQ(qPlanarSegmentVsCircle(line, circle, left, 0, nullptr, kAllPlanarFields, e.r, 2), 2);
    ExpectRecord(e.r[0], 1, 0, 1, 0, 0.5f, 0);
    EXPECT_EQ(e.r[1].time, 1.0f); // the far end reaches the rim at the end of the motion
    // Solid disc holding the whole segment: its midpoint.
    const float small[4] = {-0.2f, 0.1f, 0.2f, 0.1f};
    Out<1> m;
    ASSERT_EQ(
        qPlanarSegmentVsCircle(small, circle, nullptr, 0, nullptr, kAllPlanarFields | CollideSolid, m.r, 1),
        1);
    ExpectRecord(m.r[0], 0, 0.1f, 0, 1, 0, 0);
}

TEST(Planar, CircleVsSegment)
{
    const float seg[4] = {-2, 0, 2, 0};
    const float near[3] = {0.5f, 0.5f, 1};
    Out<2> o;
    ASSERT_EQ(qPlanarCircleVsSegment(near, seg, nullptr, 0, nullptr, kAllPlanarFields, o.r, 2), 1);
    ExpectRecord(o.r[0], 0.5f, 0, 0, 1, 0, 0);
    EXPECT_EQ(o.r[0].depth, 0.5f);
    const float end[3] = {2.5f, 0, 1};
    ASSERT_EQ(qPlanarCircleVsSegment(end, seg, nullptr, 0, nullptr, kAllPlanarFields, o.r, 2), 1);
    ExpectRecord(o.r[0], 2, 0, 1, 0, 0, 0);
    // Manifold: the rim crossings, normals from the nearest feature.
    Out<3> m;
    ASSERT_EQ(
        qPlanarCircleVsSegment(near, seg, nullptr, 0, nullptr, kAllPlanarFields | CollideManifold, m.r, 3),
        2);
    EXPECT_EQ(m.r[0].normal[1], 1.0f);
    EXPECT_EQ(m.r[1].normal[1], 1.0f);
    EXPECT_TRUE(m.Untouched(2));
    // Falling onto it.
    const float high[3] = {0, 3, 1}, down[2] = {0, -4};
    Out<2> f;
    ASSERT_EQ(qPlanarCircleVsSegment(high, seg, down, 0, nullptr, kAllPlanarFields, f.r, 2), 2);
    ExpectRecord(f.r[0], 0, 0, 0, 1, 0.5f, 0);
    EXPECT_EQ(f.r[1].time, 1.0f);
    EXPECT_EQ(f.r[0].reference[1], 1.0f);
}
} // namespace
