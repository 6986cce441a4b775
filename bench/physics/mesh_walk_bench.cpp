// A sphere resting on a 20,000-triangle mesh: the mesh test (tree with its frontier, tree from the root,
// grid) beside a plain loop running the same sphere-triangle test over every triangle.
#include "../../tests/physics/collision/MeshPayloadBuilder.h"
#include "physics/collision/MeshFrontier.h"
#include "physics/collision/qCollideMesh.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qShapeBounds.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Each benchmark iteration runs this many sphere positions, so the reported time covers all 1,000
// tests together.
constexpr int kWalkSteps = 1000;
// The mesh spans x and z from 0 to 100, giving 20,000 triangles.
constexpr int kWalkSide = 100; // 100 x 100 squares, two triangles each
// This is the size of every contacts array and the capacity passed to each collide call; the
// every-triangle loop stops testing once its count reaches it.
constexpr int kWalkCapacity = 16;
// All four benchmarks ask for the same results, so each test does comparable work per contact.
constexpr uint32_t kWalkFlags = CollideTime | CollidePoint | CollideNormal | CollideDepth;

// Holds two images built from one triangle soup, a tree and a grid, so the tree and grid
// benchmarks test the same surface.
struct MeshWalkBenchData
{
    std::unique_ptr<MeshPbImage> tree, grid;
    MeshWalkBenchData()
    {
        MeshPbSoup s;
        // This is a gentle height field whose amplitude keeps every vertex within y in [-0.25,
        // 0.25]. For example, h(0, k) is 0 because sin(0) is 0.
        auto h = [](int i, int k) { return 0.25f * std::sin(float(i) * 0.37f) * std::cos(float(k) * 0.23f); };
        for (int i = 0; i < kWalkSide; ++i)
            for (int k = 0; k < kWalkSide; ++k)
            {
                // Square (i, k) has corners a, b, c and d. Both triangles share the diagonal a-c,
                // and neighbouring squares evaluate h at the same corners, so the surface has no
                // gaps.
                const float a[3] = {float(i), h(i, k), float(k)},
                            b[3] = {float(i), h(i, k + 1), float(k + 1)};
                const float c[3] = {float(i + 1), h(i + 1, k + 1), float(k + 1)};
                const float d[3] = {float(i + 1), h(i + 1, k), float(k)};
                s.Add(a, b, c);
                s.Add(a, c, d);
            }
        // Each image is built from its builder's bytes and fixed up once here, before any
        // benchmark reads its resource.
        MeshPayloadBuilder t;
        t.Tree(s);
        tree = std::make_unique<MeshPbImage>(t.bytes);
        tree->Fixup();
        MeshPayloadBuilder g;
        g.Grid(s, 50, 1, 50);
        grid = std::make_unique<MeshPbImage>(g.bytes);
        grid->Fixup();
    }
};

// This function-local static is built on first call and then shared. Every benchmark calls it
// before its timing loop, so the mesh build is never timed.
MeshWalkBenchData& WalkData()
{
    static MeshWalkBenchData data;
    return data;
}

// The resting sphere at step i: a slight wobble about one spot.
ShapeSphereData WalkSphere(int i)
{
    // The wobble is at most 0.01. The centre stays near (50.3, 50.6), and with y 0.45 and radius
    // 0.5 the sphere's bottom sits at about y -0.05, inside the surface's ±0.25 band.
    const float w = 0.01f * std::sin(float(i) * 0.1f);
    return {{50.3f + w, 0.45f, 50.6f - w, 1.0f}, 0.5f};
}

void BM_SphereOnTreeWithFrontier(benchmark::State& state)
{
    const ShapeMeshData* m = qCollisionMeshPayload(&WalkData().tree->resource);
    // A null payload means the image could not be read as a mesh, so the benchmark is skipped
    // rather than run on nothing.
    if (!m)
    {
        state.SkipWithError("mesh not built");
        return;
    }
    // The contacts are overwritten on every call; only the returned counts are kept.
    ContactRecord contacts[kWalkCapacity];
    for (auto _ : state)
    {
        // The frontier is reset each iteration so every iteration starts alike, then carried
        // across all 1,000 steps within it.
        MeshFrontier frontier{};
        int found = 0;
        for (int i = 0; i < kWalkSteps; ++i)
        {
            const ShapeSphereData s = WalkSphere(i);
            ShapeBoxData box{};
            ShapeSweptBoundsTable[ShapeSphere](&s, &box, nullptr);
            // The owner widens the box a little, as a resting body's region.
            box.min = {box.min.x - 0.1f, box.min.y - 0.1f, box.min.z - 0.1f, 1.0f};
            box.max = {box.max.x + 0.1f, box.max.y + 0.1f, box.max.z + 0.1f, 1.0f};
            // The frontier is refreshed from the widened box before the test and handed over
            // through the last argument; the from-root benchmark passes 0 there instead.
            qMeshFrontierUpdate(m, box, &frontier);
            found += qCollideShapes(ShapeSphere, &s, ShapeMesh, m, nullptr, kWalkFlags, contacts,
                                    kWalkCapacity, reinterpret_cast<uintptr_t>(&frontier));
        }
        // Keeps the summed counts live so the collide calls cannot be dropped as unused.
        benchmark::DoNotOptimize(found);
    }
    state.counters["steps"] = kWalkSteps;
}
BENCHMARK(BM_SphereOnTreeWithFrontier)->Unit(benchmark::kMicrosecond);

// Every step from the root (the first step of a new pair).
void BM_SphereOnTreeFromRoot(benchmark::State& state)
{
    const ShapeMeshData* m = qCollisionMeshPayload(&WalkData().tree->resource);
    if (!m)
    {
        state.SkipWithError("mesh not built");
        return;
    }
    ContactRecord contacts[kWalkCapacity];
    for (auto _ : state)
    {
        int found = 0;
        for (int i = 0; i < kWalkSteps; ++i)
        {
            const ShapeSphereData s = WalkSphere(i);
            found += qCollideShapes(ShapeSphere, &s, ShapeMesh, m, nullptr, kWalkFlags, contacts,
                                    kWalkCapacity, 0);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SphereOnTreeFromRoot)->Unit(benchmark::kMicrosecond);

void BM_SphereOnGrid(benchmark::State& state)
{
    const ShapeMeshData* m = qCollisionMeshPayload(&WalkData().grid->resource);
    if (!m)
    {
        state.SkipWithError("mesh not built");
        return;
    }
    ContactRecord contacts[kWalkCapacity];
    for (auto _ : state)
    {
        int found = 0;
        for (int i = 0; i < kWalkSteps; ++i)
        {
            const ShapeSphereData s = WalkSphere(i);
            // This calls the sphere-mesh test directly rather than dispatching through
            // qCollideShapes.
            found += qCollideSphereMesh(&s, m, nullptr, kWalkFlags, contacts, kWalkCapacity, 0);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SphereOnGrid)->Unit(benchmark::kMicrosecond);

// The plain loop: the same sphere-triangle test over every triangle, each step.
void BM_SphereOnEveryTriangle(benchmark::State& state)
{
    const ShapeMeshData* m = qCollisionMeshPayload(&WalkData().tree->resource);
    if (!m)
    {
        state.SkipWithError("mesh not built");
        return;
    }
    // Triangles are extracted once, outside the timing loop, so only the tests themselves are
    // measured.
    std::vector<ShapeTriangleData> triangles(m->triangleCount);
    for (int t = 0; t < m->triangleCount; ++t)
        qCollisionMeshGetTriangle(m, t, &triangles[size_t(t)]);
    ContactRecord contacts[kWalkCapacity];
    for (auto _ : state)
    {
        int found = 0;
        for (int i = 0; i < kWalkSteps; ++i)
        {
            const ShapeSphereData s = WalkSphere(i);
            int count = 0;
            // Each call writes after the contacts already found and receives only the remaining
            // room. Once 16 contacts are found, the rest of the triangles are still visited but
            // not tested.
            for (const ShapeTriangleData& t : triangles)
                if (count < kWalkCapacity)
                    count += qCollideSphereTriangle(&s, &t, nullptr, kWalkFlags, contacts + count,
                                                    kWalkCapacity - count, 0);
            found += count;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SphereOnEveryTriangle)->Unit(benchmark::kMicrosecond);
} // namespace
