// The box against oriented box test over random pairs, beside a textbook fifteen-axis overlap test that
// answers yes or no only.
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideBox.h"

#include <cmath>
#include <random>

namespace
{
constexpr int kBoxBenchCount = 1000;

// Three random sets share the index: axis-aligned boxes, oriented boxes, and each oriented box
// again as centre, axis rows and half extents.
struct BoxBenchPair
{
    std::vector<ShapeBoxData> boxes;
    std::vector<ShapeOrientedBoxData> oriented;
    // The textbook form of each oriented box: its axes as rows.
    struct Obb
    {
        Vec4 c;
        Vec4 u[3];
        float e[3];
    };
    std::vector<Obb> obbs;

    BoxBenchPair()
    {
        // Fixed seed 3, so every run sweeps the same pairs.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> at(-4, 4), half(0.2f, 1.5f), unit(-1, 1), angle(0, 3.1f);
        for (int i = 0; i < kBoxBenchCount; ++i)
        {
            const Vec4 c = {at(rng), at(rng), at(rng), 1};
            const float h[3] = {half(rng), half(rng), half(rng)};
            boxes.push_back(
                {{c.x - h[0], c.y - h[1], c.z - h[2], 1}, {c.x + h[0], c.y + h[1], c.z + h[2], 1}});
            // z is shifted into [0.5, 2.5), so the axis can never have zero length before it is
            // divided by its length.
            Vec4 axis = {unit(rng), unit(rng), unit(rng) + 1.5f, 0};
            const float l = std::sqrt(physics_bench::Dot(axis, axis));
            axis = {axis.x / l, axis.y / l, axis.z / l, 0};
            Quaternion q;
            qmQuatFromAxisAngle(q, axis, angle(rng));
            // Centre drawn apart from boxes[i], so oriented box i is not a rotated copy of
            // axis-aligned box i.
            ShapeOrientedBoxData o{{at(rng), at(rng), at(rng), 1}, q, {half(rng), half(rng), half(rng)}};
            oriented.push_back(o);
            Obb b;
            b.c = o.centre;
            Matrix44 m{};
            qmQuatToMatrix3x3Transposed(m, q);
            for (int j = 0; j < 3; ++j)
            {
                b.u[j] = {m.m[j][0], m.m[j][1], m.m[j][2], 0};
                b.e[j] = o.halfExtents[j];
            }
            obbs.push_back(b);
        }
    }
};

// Built on first use and shared by both benchmarks; the call happens before the timed loop starts,
// so setup is not measured.
BoxBenchPair& BoxData()
{
    static BoxBenchPair data;
    return data;
}

// The classic separating-axis overlap of an axis-aligned box and an oriented box, from the same data the
// library test reads (the axes from the quaternion by the usual formula).
bool TextbookOverlap(const ShapeBoxData& a, const ShapeOrientedBoxData& o)
{
    // Axes are rebuilt from the quaternion on every call; obbs is not read here.
    BoxBenchPair::Obb b;
    const Quaternion& q = o.orientation;
    b.c = o.centre;
    b.u[0] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z), 2 * (q.x * q.z + q.w * q.y), 0};
    b.u[1] = {2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x), 0};
    b.u[2] = {2 * (q.x * q.z - q.w * q.y), 2 * (q.y * q.z + q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y), 0};
    b.e[0] = o.halfExtents[0], b.e[1] = o.halfExtents[1], b.e[2] = o.halfExtents[2];
    // ea holds the axis-aligned box's half extents and t the offset from its centre to the
    // oriented box's centre, in world axes.
    const float ea[3] = {(a.max.x - a.min.x) * 0.5f, (a.max.y - a.min.y) * 0.5f, (a.max.z - a.min.z) * 0.5f};
    const float t[3] = {b.c.x - (a.min.x + a.max.x) * 0.5f, b.c.y - (a.min.y + a.max.y) * 0.5f,
                        b.c.z - (a.min.z + a.max.z) * 0.5f};
    float R[3][3], AbsR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // R[i][j] is component i of box axis j, i.e. world axis i dotted with it; reading
            // through &x relies on x, y and z being adjacent floats.
            R[i][j] = (&b.u[j].x)[i];
            // The 1e-6 added to each magnitude keeps the edge cross-product tests below from
            // reporting a false separation when two axes are nearly parallel and their cross
            // product almost vanishes.
            AbsR[i][j] = std::fabs(R[i][j]) + 1e-6f;
        }
    // The three world axes: separated if the centre offset exceeds the sum of both boxes'
    // projected half widths.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ea[i] + b.e[0] * AbsR[i][0] + b.e[1] * AbsR[i][1] + b.e[2] * AbsR[i][2])
            return false;
    // The oriented box's three axes, with t projected onto axis j.
    for (int j = 0; j < 3; ++j)
    {
        const float tj = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
        if (std::fabs(tj) > ea[0] * AbsR[0][j] + ea[1] * AbsR[1][j] + ea[2] * AbsR[2][j] + b.e[j])
            return false;
    }
    // The nine cross products of world axis i with box axis j; only if none of the fifteen axes
    // separates do the boxes overlap.
    for (int i = 0; i < 3; ++i)
    {
        // The other two indices in cyclic order, e.g. i = 0 gives 1 and 2, i = 2 gives 0 and 1.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = ea[i1] * AbsR[i2][j] + ea[i2] * AbsR[i1][j];
            const float rb = b.e[j1] * AbsR[i][j2] + b.e[j2] * AbsR[i][j1];
            if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb)
                return false;
        }
    }
    return true;
}

void BM_BoxOrientedBox(benchmark::State& state)
{
    // One contact slot, overwritten by each pair and kept alive by SweepPairs.
    ContactRecord c[1];
    physics_bench::SweepPairs(
        state, BoxData().boxes, BoxData().oriented,
        [&](const ShapeBoxData& a, const ShapeOrientedBoxData& b) {
            // Asks for point, normal and depth, so it does more than the yes-or-no textbook test.
            return qCollideBoxOrientedBox(&a, &b, nullptr, CollidePoint | CollideNormal | CollideDepth, c, 1,
                                          0);
        },
        c);
}
BENCHMARK(BM_BoxOrientedBox)->Unit(benchmark::kMillisecond);

void BM_BoxOrientedBoxTextbook(benchmark::State& state)
{
    physics_bench::SweepPairs(state, BoxData().boxes, BoxData().oriented,
                              [](const ShapeBoxData& a, const ShapeOrientedBoxData& b)
                              { return int(TextbookOverlap(a, b)); });
}
BENCHMARK(BM_BoxOrientedBoxTextbook)->Unit(benchmark::kMillisecond);
} // namespace
