// Ray queries against an exact answer: a seeded table of rays through a world of spheres, turned boxes
// (static and moving) under group nodes and a static height-field mesh, each ray checked against a
// brute-force test of every body in double precision. A ray whose answer turns on rounding (it passes
// within kSlack of a surface's edge) may go either way; every other ray must agree on hit or miss, nearest
// body and distance. Rays through the mesh's inner edges, which the table rarely meets, are aimed at them.
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyQueries.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include "../collision/MeshPayloadBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
constexpr int kCells = 4;           // 4 x 4 groups
constexpr int kPerCell = 8;         // spheres and boxes by turns, every third one moving
constexpr double kCellSize = 10.0;
constexpr int kGrid = 8;            // the ground: 8 x 8 quads over the whole scene
constexpr double kSlack = 2e-4;     // a surface this near the ray may or may not be hit
constexpr double kDistance = 1e-3;  // distances agree to this
constexpr int kRays = 10000;

struct D3
{
    double x, y, z;
};
// Used only on the test side: the brute-force checks work in double precision on positions and
// directions read from float data.
D3 operator-(const D3& a, const D3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const D3& a, const D3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(const D3& a, const D3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 Of(const Vec4& v)
{
    return {v.x, v.y, v.z};
}

// v turned by the unit quaternion q (q v q*).
D3 Turn(const Quaternion& q, const D3& v)
{
    const D3 u = {q.x, q.y, q.z};
    const double s = q.w;
    const D3 t = Cross(u, v);
    const D3 t2 = {2 * t.x, 2 * t.y, 2 * t.z};
    const D3 c = Cross(u, t2);
    return {v.x + s * t2.x + c.x, v.y + s * t2.y + c.y, v.z + s * t2.z + c.z};
}

// Marks a miss. Any real time lies in [0, 1], so comparing against this and taking the minimum
// both work.
constexpr double kMiss = 1e300;

// The first time in [0, 1] at which o + t m meets the sphere; 0 from inside.
double SphereTime(const D3& o, const D3& m, const D3& c, double r)
{
    const D3 f = o - c;
    const double a = Dot(m, m), b = Dot(f, m), k = Dot(f, f) - r * r;
    if (k <= 0.0)
        return 0.0;
    const double disc = b * b - a * k;
    // Seen from outside, b ≥ 0 means the centre is not ahead along m, so a later crossing cannot
    // exist even when disc ≥ 0.
    if (disc < 0.0 || b >= 0.0)
        return kMiss;
    const double t = (-b - std::sqrt(disc)) / a;
    return t <= 1.0 ? t : kMiss;
}

// The same for a box of half extents h about the origin, o and m in its frame.
double BoxTime(const D3& o, const D3& m, const double h[3])
{
    const double oo[3] = {o.x, o.y, o.z}, mm[3] = {m.x, m.y, m.z};
    double near = 0.0, far = 1.0;
    for (int a = 0; a < 3; ++a)
    {
        // A segment parallel to a slab either stays inside it all the way or never enters it.
        if (mm[a] == 0.0)
        {
            if (oo[a] < -h[a] || oo[a] > h[a])
                return kMiss;
            continue;
        }
        double t1 = (-h[a] - oo[a]) / mm[a], t2 = (h[a] - oo[a]) / mm[a];
        if (t1 > t2)
            std::swap(t1, t2);
        near = std::max(near, t1);
        far = std::min(far, t2);
        if (near > far)
            return kMiss;
    }
    return near;
}

struct Triangle
{
    D3 v[3];
    double height[3]; // the triangle's altitude onto edge i (opposite vertex i)
};

// Both sides hit; slack > 0 grows the triangle at every edge and lengthens the segment at both ends by
// that much, slack < 0 shrinks and shortens them.
double TriangleTime(const D3& o, const D3& m, const Triangle& tri, double slack)
{
    const D3 e1 = tri.v[1] - tri.v[0], e2 = tri.v[2] - tri.v[0];
    const D3 p = Cross(m, e2);
    const double det = Dot(e1, p);
    // A zero det means the segment is parallel to the triangle's plane and is counted as a miss.
    if (det == 0.0)
        return kMiss;
    const D3 s = o - tri.v[0];
    const double u = Dot(s, p) / det; // weight of v1
    const D3 q = Cross(s, e1);
    const double v = Dot(m, q) / det; // weight of v2
    const double t = Dot(e2, q) / det;
    const double w[3] = {1.0 - u - v, u, v};
    for (int i = 0; i < 3; ++i)
    {
        if (w[i] < -slack / tri.height[i])
            return kMiss;
    }
    // Turns the slack from world units into segment-parameter units by dividing by |m|.
    const double ends = slack / std::sqrt(Dot(m, m));
    if (t < -ends || t > 1.0 + ends)
        return kMiss;
    // The clamp keeps a crossing within slack before the start, or past the end, inside [0, 1].
    return std::clamp(t, 0.0, 1.0);
}

// The order matters: the values index byKind in the first test.
enum Kind
{
    KindSphere,
    KindBox,
    KindMesh
};

struct Shape
{
    Kind kind;
    SimulationBody* body;
    D3 centre;
    Quaternion turn; // boxes: local to world
    double radius;   // spheres
    double half[3];  // boxes
};

class RayBruteForce : public testing::Test
{
  protected:
    // Builds 16 group nodes, one per 10 × 10 cell, with 8 bodies in each, then the ground mesh,
    // all from one fixed seed. Every run therefore sees the same scene.
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(16, 64, 0, 0, nullptr), 1);
        // SimWorldHooks is a global. TearDown writes this copy back, so nothing the layer install
        // leaves there outlasts the test.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world_ = qSimulationCreate(nullptr, 256, 0, nullptr, 0, 8, 0, 0, -1, 0);
        ASSERT_NE(world_, nullptr);
        std::mt19937 rng(20261217);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int cell = 0; cell < kCells * kCells; ++cell)
        {
            CollisionNodeHandle group = qCollisionNodeInvalid();
            ASSERT_EQ(qCollisionNodeCreate(&group, NodeStateBoundsFromChildren | NodeStateOwnBox, nullptr,
                                           nullptr, "RayBruteForce", 0),
                      1);
            qCollisionNodeAddToWorld(world_->collisionWorld, group, qCollisionNodeInvalid(), true);
            groups_.push_back(group);
            const double x0 = double(cell % kCells) * kCellSize, z0 = double(cell / kCells) * kCellSize;
            // Odd i gives spheres and even i gives boxes. The i values with i % 3 == 2 are 2 and
            // 5, so each cell has one moving box (i = 2) and one moving sphere (i = 5), which the
            // first test's per-kind counts rely on.
            for (int i = 0; i < kPerCell; ++i)
            {
                // Centres are kept 1.5 from the cell's x and z borders and lie at heights 0.5 to
                // 3.5.
                const Vec4 at = {float(x0 + 1.5 + unit(rng) * (kCellSize - 3.0)), float(0.5 + unit(rng) * 3.0),
                                 float(z0 + 1.5 + unit(rng) * (kCellSize - 3.0)), 1.0f};
                const float mass = i % 3 == 2 ? 2.0f : 0.0f;
                if (i & 1)
                {
                    // The spheres_ and boxes_ deques keep earlier elements in place when they
                    // grow, so the pointer handed to Add stays valid for the body's life.
                    spheres_.push_back({{0, 0, 0, 1}, float(0.3 + unit(rng) * 0.9)});
                    Add(KindSphere, ShapeSphere, &spheres_.back(), at, qmIdentityQuat, mass, group);
                }
                else
                {
                    // The random axis is normalised through s = sin(angle/2)/|axis|, which gives a
                    // unit quaternion for an angle in [0, 3) rad.
                    const Vec4 axis = {float(unit(rng) - 0.5), float(unit(rng) - 0.5), float(unit(rng) - 0.5), 0};
                    const double angle = unit(rng) * 3.0;
                    const double l = std::sqrt(Dot(Of(axis), Of(axis)));
                    const double s = std::sin(angle * 0.5) / l;
                    const Quaternion q = {float(axis.x * s), float(axis.y * s), float(axis.z * s),
                                          float(std::cos(angle * 0.5))};
                    boxes_.push_back({{0, 0, 0, 1},
                                      qmIdentityQuat,
                                      {float(0.3 + unit(rng) * 0.8), float(0.3 + unit(rng) * 0.8),
                                       float(0.3 + unit(rng) * 0.8)}});
                    Add(KindBox, ShapeOrientedBox, &boxes_.back(), at, q, mass, group);
                }
            }
        }
        BuildGround(rng);
    }

    void TearDown() override
    {
        // Bodies are destroyed before their group nodes and the world, and the pools are shut down
        // last.
        for (Shape& s : shapes_)
            qBodyDestroy(s.body);
        for (CollisionNodeHandle& g : groups_)
            qCollisionNodeDestroyNode(&g, "RayBruteForce", 0);
        if (world_)
            qSimulationDestroy(world_);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    void Add(Kind kind, int type, void* data, const Vec4& at, const Quaternion& q, float mass,
             const CollisionNodeHandle& group)
    {
        // geometries_ is a deque for the same reason: each geometry must stay at its address while
        // its body exists.
        CollisionGeometry& g = geometries_.emplace_back();
        // The geometry is zeroed before init, so fields that init leaves alone start at zero.
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &at, mass > 0.0f ? uint32_t(BodyDynamic) : 0u, 0, 0, nullptr);
        ASSERT_NE(b, nullptr);
        qSimulationAddBody(world_, b, group);
        // The pose is read back from the body after creation, so the brute force uses the same
        // float values that the collision code holds.
        Shape s{kind, b, Of(b->position), b->orientation, 0.0, {0, 0, 0}};
        if (kind == KindSphere)
            s.radius = static_cast<const ShapeSphereData*>(data)->radius;
        if (kind == KindBox)
            for (int a = 0; a < 3; ++a)
                s.half[a] = static_cast<const ShapeOrientedBoxData*>(data)->halfExtents[a];
        shapes_.push_back(s);
    }

    // A bumpy ground under the bodies, reaching past the scene on every side.
    void BuildGround(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> height(-1.0f, 0.2f);
        // With step = 50/8 = 6.25, the corners run from −5 to 45 on x and z, past the 0–40 scene
        // on every side. Heights lie between −1 and 0.2.
        const float step = float(kCells * kCellSize + 10.0) / float(kGrid), x0 = -5.0f;
        float y[kGrid + 1][kGrid + 1];
        for (auto& row : y)
            for (float& h : row)
                h = height(rng);
        MeshPbSoup soup;
        auto corner = [&](int i, int j, float out[3])
        {
            out[0] = x0 + float(i) * step;
            out[1] = y[i][j];
            out[2] = x0 + float(j) * step;
        };
        // Each quad is split along its a–c diagonal, which gives 8 × 8 × 2 = 128 triangles.
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j)
            {
                float a[3], b[3], c[3], d[3];
                corner(i, j, a);
                corner(i, j + 1, b);
                corner(i + 1, j + 1, c);
                corner(i + 1, j, d);
                soup.Add(a, b, c);
                soup.Add(a, c, d);
            }
        // The inner edges: those two triangles share.
        std::map<std::pair<std::vector<float>, std::vector<float>>, int> seen;
        for (int n = 0; n < int(soup.triangles.size()); ++n)
            for (int e = 0; e < 3; ++e)
            {
                const MeshTriangle& t = soup.triangles[size_t(n)];
                const float* p = &soup.vertices[t.vertex[(e + 1) % 3] * 3];
                const float* q = &soup.vertices[t.vertex[(e + 2) % 3] * 3];
                std::vector<float> a(p, p + 3), b(q, q + 3);
                auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
                if (const auto it = seen.find(key); it != seen.end())
                    innerEdges_.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, it->second, n});
                else
                    seen.emplace(key, n);
            }
        // triangles_ follows soup order, so InnerEdge indices and mesh triangle indices line up.
        for (const MeshTriangle& t : soup.triangles)
        {
            Triangle tri{};
            for (int k = 0; k < 3; ++k)
            {
                const float* p = &soup.vertices[t.vertex[k] * 3];
                tri.v[k] = {p[0], p[1], p[2]};
            }
            // area2 is |cross| (twice the area), so area2 divided by an edge's length is the
            // altitude onto that edge.
            const double area2 = std::sqrt(Dot(Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]),
                                               Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0])));
            for (int e = 0; e < 3; ++e)
            {
                const D3 edge = tri.v[(e + 2) % 3] - tri.v[(e + 1) % 3];
                tri.height[e] = area2 / std::sqrt(Dot(edge, edge));
            }
            triangles_.push_back(tri);
        }
        MeshPayloadBuilder builder;
        builder.Tree(soup);
        // The image owns the payload bytes that Fixup's mesh points into. It lives as a member
        // until the fixture is gone, which is after TearDown has destroyed the ground body.
        image_ = std::make_unique<MeshPbImage>(builder.bytes);
        ShapeMeshData* mesh = image_->Fixup();
        ASSERT_NE(mesh, nullptr);
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeMesh, mesh, 0.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        const Vec4 at = {0, 0, 0, 1};
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &at, 0u, 0, 0, nullptr);
        ASSERT_NE(b, nullptr);
        // The ground is added outside any group, and it is the last shape pushed: the third test
        // reads it as shapes_.back().
        qSimulationAddBody(world_, b, qCollisionNodeInvalid());
        shapes_.push_back({KindMesh, b, {0, 0, 0}, q, 0.0, {0, 0, 0}});
    }

    // The body's first time along the segment with its surface moved out (slack > 0) or in (< 0).
    double Time(const Shape& s, const D3& o, const D3& m, double slack) const
    {
        switch (s.kind)
        {
        case KindSphere:
            return SphereTime(o, m, s.centre, s.radius + slack);
        case KindBox:
        {
            const Quaternion back = {s.turn.x, s.turn.y, s.turn.z, s.turn.w};
            // Each half extent grows by slack, which moves every face out (or in) by that
            // distance.
            const double h[3] = {s.half[0] + slack, s.half[1] + slack, s.half[2] + slack};
            return BoxTime(Turn(back, o - s.centre), Turn(back, m), h);
        }
        case KindMesh:
        {
            double best = kMiss;
            // The mesh is hit at the earliest crossing of any of its 128 triangles.
            for (const Triangle& t : triangles_)
                best = std::min(best, TriangleTime(o, m, t, slack));
            return best;
        }
        }
        return kMiss;
    }

    // The seeded table: origins over and around the scene, directions anywhere, lengths 2 to 25.
    void Rays(std::vector<Vec4>& origins, std::vector<Vec4>& segments, int n) const
    {
        std::mt19937 rng(777);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float side = float(kCells * kCellSize);
        for (int r = 0; r < n; ++r)
        {
            origins.push_back({-2.0f + unit(rng) * (side + 4.0f), -0.5f + unit(rng) * 5.0f,
                               -2.0f + unit(rng) * (side + 4.0f), 1.0f});
            Vec4 d;
            float l2;
            // Rejection inside the unit ball, excluding its core below radius 0.1, gives
            // directions spread evenly without dividing by a tiny length.
            do
            {
                d = {unit(rng) * 2 - 1, unit(rng) * 2 - 1, unit(rng) * 2 - 1, 1.0f};
                l2 = d.x * d.x + d.y * d.y + d.z * d.z;
            } while (l2 > 1.0f || l2 < 0.01f);
            // Dividing by |d| makes the segment's length exactly the drawn 2 to 25.
            const float length = (2.0f + unit(rng) * 23.0f) / std::sqrt(l2);
            segments.push_back({d.x * length, d.y * length, d.z * length, 1.0f});
        }
    }

    // Linear search from the body pointer that a query reports back to its Shape; returns nullptr
    // for a body the fixture did not add.
    const Shape* ShapeOf(const void* body) const
    {
        for (const Shape& s : shapes_)
            if (s.body == body)
                return &s;
        return nullptr;
    }

    struct InnerEdge
    {
        D3 a, b;
        // Indices into triangles_; left was met first in soup order.
        int left, right; // the triangles that share it
    };

    SimulationWorld* world_ = nullptr;
    std::vector<Shape> shapes_;
    std::vector<Triangle> triangles_;
    std::vector<InnerEdge> innerEdges_;

  private:
    SimWorldOps saved_{};
    std::vector<CollisionNodeHandle> groups_;
    std::deque<CollisionGeometry> geometries_;
    std::deque<ShapeSphereData> spheres_;
    std::deque<ShapeOrientedBoxData> boxes_;
    std::unique_ptr<MeshPbImage> image_;
};

// Collects only bodies reported with at least one contact, and returns 1 for every body.
int CollectBodies(SimulationWorld*, SimulationBody* body, const Vec4&, const Vec4&, ContactRecord*, int n,
                  void* user)
{
    if (n > 0)
        static_cast<std::set<const void*>*>(user)->insert(body);
    return 1;
}
} // namespace

TEST_F(RayBruteForce, NearestHitAgreesWithEveryBodyTestedExactly)
{
    std::vector<Vec4> origins, segments;
    Rays(origins, segments, kRays);
    int wrong = 0, grazing = 0, hits = 0;
    int byKind[3][2] = {}; // nearest hits by kind, static or moving
    for (int r = 0; r < kRays; ++r)
    {
        // Times are scaled by length throughout, so every tolerance is in world units. For
        // example, length 10 and t = 0.4 give 4.0, which is compared with kDistance = 1e-3.
        const D3 o = Of(origins[r]), m = Of(segments[r]);
        const double length = std::sqrt(Dot(m, m));
        ContactRecord record{};
        CollisionQuery q;
        qCollisionQueryInit(&q);
        q.flags |= uint32_t(QueryNearest) | CollideTime | CollidePoint;
        q.results = &record;
        const int n = qSimulationRayTest(world_, origins[r], segments[r], &q, nullptr, nullptr, nullptr);

        // The nearest surely hit body, and whether any body is grazed.
        double sure = kMiss;
        bool grazed = false;
        for (const Shape& s : shapes_)
        {
            // in is the time with surfaces shrunk by kSlack (surely hit), and out is the time with
            // them grown (perhaps hit). A body counts as grazed when exactly one of the two
            // misses.
            const double in = Time(s, o, m, -kSlack), out = Time(s, o, m, kSlack);
            sure = std::min(sure, in);
            grazed = grazed || (in == kMiss) != (out == kMiss);
        }
        grazing += grazed;
        bool ok;
        if (n <= 0 || !q.firstHit)
            ok = n <= 0 && !q.firstHit && sure == kMiss;
        else
        {
            const Shape* s = ShapeOf(q.firstHit);
            const double t = double(record.time);
            const double earliest = s ? Time(*s, o, m, kSlack) : kMiss;
            const double latest = s ? Time(*s, o, m, -kSlack) : kMiss;
            // The hit passes when the reported body could be hit at all and t lies between its
            // grown and shrunk times. No body may be surely hit more than kDistance earlier.
            ok = s && earliest != kMiss && t * length >= earliest * length - kDistance &&
                 (latest == kMiss || t * length <= latest * length + kDistance) &&
                 (sure == kMiss || sure * length >= t * length - kDistance);
            if (ok)
            {
                ++hits;
                // Only the mesh is never dynamic, so static counts are checked for all three kinds
                // and moving counts for spheres and boxes alone.
                ++byKind[s->kind][(s->body->flags & BodyDynamic) ? 1 : 0];
            }
        }
        // At most 10 failures are printed; wrong still counts them all.
        if (!ok && ++wrong <= 10)
            ADD_FAILURE() << "ray " << r << " from (" << o.x << ", " << o.y << ", " << o.z << ") along (" << m.x
                          << ", " << m.y << ", " << m.z << "): query " << n << " hit(s), time "
                          << (n > 0 ? record.time : -1.0f) << "; surely hit first at "
                          << (sure == kMiss ? -1.0 : sure);
    }
    EXPECT_EQ(wrong, 0);
    // The table means something: most rays decide clearly, and every kind of body is met first.
    EXPECT_LT(grazing, kRays / 200);
    EXPECT_GT(hits, kRays / 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(byKind[k][0], 20) << "static kind " << k;
    EXPECT_GT(byKind[KindSphere][1], 20);
    EXPECT_GT(byKind[KindBox][1], 20);
}

TEST_F(RayBruteForce, EveryBodyHitIsReportedWithoutClosestHitMode)
{
    // Without closest-hit mode the callback sees each body hit: the walk may prune nothing the brute force
    // surely hits, and report nothing it surely misses.
    std::vector<Vec4> origins, segments;
    Rays(origins, segments, 2000);
    int wrong = 0;
    for (size_t r = 0; r < origins.size(); ++r)
    {
        const D3 o = Of(origins[r]), m = Of(segments[r]);
        ContactRecord records[4]{};
        CollisionQuery q;
        qCollisionQueryInit(&q);
        // Without QueryNearest, four records per body are allowed, and CollectBodies gathers every
        // body the walk reports.
        q.flags |= CollideTime | CollidePoint;
        q.results = records;
        q.maxResults = 4;
        std::set<const void*> met;
        qSimulationRayTest(world_, origins[r], segments[r], &q, CollectBodies, &met, nullptr);
        for (const Shape& s : shapes_)
        {
            const bool surelyHit = Time(s, o, m, -kSlack) != kMiss;
            const bool surelyMissed = Time(s, o, m, kSlack) == kMiss;
            const bool reported = met.count(s.body) != 0;
            // A grazed body, surely neither hit nor missed, may go either way.
            if ((surelyHit && !reported) || (surelyMissed && reported))
                if (++wrong <= 10)
                    ADD_FAILURE() << "ray " << r << ": body of kind " << s.kind << (reported ? " reported" : " missed");
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RayBruteForce, RaysThroughInnerMeshEdgesHitTheMesh)
{
    // Paths through an edge two triangles share, slanted and straight down, crossing both triangles' planes
    // the same way: one of the two must take the hit whatever the rounding.
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Shape& ground = shapes_.back();
    ASSERT_EQ(ground.kind, KindMesh);
    ASSERT_FALSE(innerEdges_.empty());
    int tried = 0, missed = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Picks a point along a random shared edge.
        const InnerEdge& e = innerEdges_[size_t(rng() % innerEdges_.size())];
        const double f = unit(rng);
        const D3 at = {e.a.x + (e.b.x - e.a.x) * f, e.a.y + (e.b.y - e.a.y) * f, e.a.z + (e.b.z - e.a.z) * f};
        Vec4 origin, segment;
        // Odd paths drop straight down from 3 above the point to 3 below it. Even paths start up
        // to 10 off on x and z and 1 to 9 above, and run twice the distance to the point. Either
        // way the edge is met at t = 0.5.
        if (i & 1)
        {
            origin = {float(at.x), float(at.y + 3.0), float(at.z), 1.0f};
            segment = {0.0f, -6.0f, 0.0f, 1.0f};
        }
        else
        {
            const D3 from = {at.x + (unit(rng) - 0.5) * 20.0, at.y + 1.0 + unit(rng) * 8.0,
                             at.z + (unit(rng) - 0.5) * 20.0};
            origin = {float(from.x), float(from.y), float(from.z), 1.0f};
            segment = {float((at.x - from.x) * 2.0), float((at.y - from.y) * 2.0), float((at.z - from.z) * 2.0),
                       1.0f};
        }
        // Only paths that pass through the surface, not along a fold of it.
        const D3 m = Of(segment);
        bool across = true;
        double side = 0.0;
        // c is the cosine between m and each triangle's normal. The check rejects paths within
        // about 3° of either plane (|c| ≤ 0.05) and paths that cross the two planes in opposite
        // directions. side starts at 0, so the first triangle only faces the angle test.
        for (int t : {e.left, e.right})
        {
            const Triangle& tri = triangles_[size_t(t)];
            const D3 n = Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
            const double c = Dot(n, m) / std::sqrt(Dot(n, n) * Dot(m, m));
            across = across && std::fabs(c) > 0.05 && c * side >= 0.0;
            side = c;
        }
        if (!across)
            continue;
        ++tried;
        const ShapePointData start = {origin};
        ContactRecord records[8];
        // Casts a point directly against the ground body, not through the world query.
        const int n = qBodyCastShape(ground.body, ShapePoint, &start, &segment, CollideTime | CollidePoint,
                                     records, 8, 0, 0);
        // A slack of 1e-9 keeps the point on the shared edge from falling outside both triangles
        // through rounding in the double-precision test.
        const double exact = std::min(TriangleTime(Of(origin), m, triangles_[size_t(e.left)], 1e-9),
                                      TriangleTime(Of(origin), m, triangles_[size_t(e.right)], 1e-9));
        // The path may meet other triangles too: one of the hits is the one at the edge.
        bool ok = false;
        for (int k = 0; k < n; ++k)
            ok = ok || (exact != kMiss && std::fabs(double(records[k].time) - exact) * std::sqrt(Dot(m, m)) < kDistance);
        if (!ok && ++missed <= 10)
            ADD_FAILURE() << "path " << i << " through the edge at (" << at.x << ", " << at.y << ", " << at.z
                          << "): " << n << " hit(s)";
    }
    EXPECT_EQ(missed, 0);
    // More than half of the 20000 paths must pass the crossing test, so the check is not met
    // vacuously.
    EXPECT_GT(tried, 10000);
}
