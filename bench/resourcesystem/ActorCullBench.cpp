// Culling an actor of 2,000 draw records with a tenth in view: through its bounds tree, and a plain loop
// that tests every sphere against the view planes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
ActorPlaneSet View()
{
    // Columns 0-9 of 50 and rows 0-19 of 40: 200 of the 2,000 records.
    ActorPlaneSet s;
    s.count = 6;
    const float p[6][4] = {{1, 0, 0, 5}, {-1, 0, 0, 95}, {0, 1, 0, 5}, {0, -1, 0, 195}, {0, 0, 1, 5}, {0, 0, -1, 5}};
    // The six planes are copied row by row, four floats each, 24 in all. `count` says how many of
    // them are used.
    std::copy(&p[0][0], &p[0][0] + 24, &s.planes[0][0]);
    return s;
}

// Builds 2,000 records in 50 columns by 40 rows, 10 units apart, each with radius 3 and model
// hashes cycling 0 to 6. For example, i=123 sits at (230, 20). The draw list is built once after
// all the adds, and the caller owns the actor until `Release`.
CFActorResource* MakeActor()
{
    auto* a = new CFActorResource(RES_NO_PACKAGE, 1u, 0, 0, 0);
    for (int i = 0; i < 2000; ++i)
    {
        ActorSubModel e;
        e.modelHash = uint32_t(i % 7);
        e.secondKey = uint32_t(i);
        e.position[0] = float(i % 50) * 10;
        e.position[1] = float(i / 50) * 10;
        e.radius = 3;
        a->AddSubModel(e);
    }
    a->BuildDrawList();
    return a;
}

void BM_CullThroughBoundsTree(benchmark::State& state)
{
    CFActorResource* a = MakeActor();
    const ActorPlaneSet view = View();
    const float camera[3] = {0, 0, -100};
    std::vector<uint32_t> out;
    out.reserve(2000);
    for (auto _ : state)
    {
        out.clear();
        // The camera sits at z = -100 and the second argument is null.
        a->Cull(view, nullptr, camera, &out);
        benchmark::DoNotOptimize(out.data());
    }
    // This is the count from the last iteration. The two rows' counts can be compared to see that
    // both loops find the same records.
    state.counters["visible"] = double(out.size());
    a->Release();
}
BENCHMARK(BM_CullThroughBoundsTree)->MinWarmUpTime(0.2);

void BM_CullPlainLoop(benchmark::State& state)
{
    CFActorResource* a = MakeActor();
    const ActorPlaneSet view = View();
    std::vector<uint32_t> out;
    out.reserve(2000);
    for (auto _ : state)
    {
        out.clear();
        // Each stored sphere is tested against every plane. Anything not reported outside, whether
        // crossing or inside, is kept.
        for (uint32_t i = 0; i < a->m_records.size(); ++i)
        {
            // The sphere is four floats, with the radius at `s[3]`.
            const float* s = a->m_records[i].sphere;
            if (view.TestSphere(s, s[3]) != CULL_OUTSIDE)
                out.push_back(i);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["visible"] = double(out.size());
    a->Release();
}
BENCHMARK(BM_CullPlainLoop)->MinWarmUpTime(0.2);
} // namespace
