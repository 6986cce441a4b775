// The mesh box query (tree and grid) beside a plain loop testing every triangle's box.
#include "../../tests/physics/collision/MeshPayloadBuilder.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int kTriangles = 20000;
constexpr int kBoxes = 10000;
// kCapacity bounds the hits kept per query box, in both the query calls and the plain loop.
constexpr int kCapacity = 4096;

struct MeshQueryBenchData
{
    MeshPbSoup soup = MeshPbRandomSoup(kTriangles, 17, 100.0f, 0.6f);
    std::vector<ShapeBoxData> boxes;
    std::unique_ptr<MeshPbImage> tree, grid;

    MeshQueryBenchData()
    {
        std::mt19937 rng(5);
        // Query boxes are cubes centred in [0, 100] on each axis, with half-sides from 0.2 to 2.
        std::uniform_real_distribution<float> at(0.0f, 100.0f), extent(0.2f, 2.0f);
        for (int i = 0; i < kBoxes; ++i)
        {
            const float c[3] = {at(rng), at(rng), at(rng)}, h = extent(rng);
            boxes.push_back({{c[0] - h, c[1] - h, c[2] - h, 1}, {c[0] + h, c[1] + h, c[2] + h, 1}});
        }
        // The tree and grid images come from the same triangle soup, the grid with 32 cells on
        // each axis.
        MeshPayloadBuilder t;
        t.Tree(soup);
        tree = std::make_unique<MeshPbImage>(t.bytes);
        tree->Fixup();
        MeshPayloadBuilder g;
        g.Grid(soup, 32, 32, 32);
        grid = std::make_unique<MeshPbImage>(g.bytes);
        grid->Fixup();
    }
};

MeshQueryBenchData& Data()
{
    // The data is built once on first use and shared by all three benchmarks; each calls Data()
    // before its timed loop, so the build is never timed.
    static MeshQueryBenchData data;
    return data;
}

void QueryAll(benchmark::State& state, const ShapeMeshData* m)
{
    std::vector<ShapeTriangleData> out(kCapacity);
    std::vector<int32_t> indices(kCapacity);
    for (auto _ : state)
    {
        int found = 0;
        for (const ShapeBoxData& q : Data().boxes)
            found += qCollisionTreeQueryBox(m, &q, out.data(), kCapacity, indices.data(), nullptr, 0);
        benchmark::DoNotOptimize(found);
    }
}

void BM_MeshQueryTree(benchmark::State& state)
{
    QueryAll(state, qCollisionMeshPayload(&Data().tree->resource));
}
BENCHMARK(BM_MeshQueryTree)->Unit(benchmark::kMillisecond);

void BM_MeshQueryGrid(benchmark::State& state)
{
    QueryAll(state, qCollisionMeshPayload(&Data().grid->resource));
}
BENCHMARK(BM_MeshQueryGrid)->Unit(benchmark::kMillisecond);

// Every triangle's box against the query box, the hits built as triangle data.
void BM_MeshQueryLoop(benchmark::State& state)
{
    const ShapeMeshData* m = qCollisionMeshPayload(&Data().grid->resource);
    std::vector<ShapeTriangleData> out(kCapacity);
    for (auto _ : state)
    {
        int found = 0;
        for (const ShapeBoxData& q : Data().boxes)
        {
            int count = 0;
            // The loop stops at kCapacity hits, matching the query's output limit.
            for (int t = 0; t < m->triangleCount && count < kCapacity; ++t)
            {
                const MeshTriangle& tri = qMeshTriangles(m)[t];
                const float* v = qMeshVertices(m);
                bool apart = false;
                for (int a = 0; a < 3 && !apart; ++a)
                {
                    const float x0 = v[tri.vertex[0] * 3 + a], x1 = v[tri.vertex[1] * 3 + a],
                                x2 = v[tri.vertex[2] * 3 + a];
                    const float lo = std::min(x0, std::min(x1, x2)), hi = std::max(x0, std::max(x1, x2));
                    // The triangle is apart when its extent on axis a lies wholly beyond the box,
                    // and touching counts as overlap: x in [3, 5] against a box spanning [5, 7] is
                    // not apart.
                    apart = lo > MeshPbAxis(q.max, a) || hi < MeshPbAxis(q.min, a);
                }
                if (!apart)
                    qCollisionMeshPlacedTriangle(m, t, &out[size_t(count++)]);
            }
            found += count;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MeshQueryLoop)->Unit(benchmark::kMillisecond);
} // namespace
