// Trigger zones: 1,000 zones (boxes, spheres, beams on rotated, scaled nodes) asked about 1,000 points
// through Contains, beside a plain loop over the same shapes with the inverse matrices computed once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/ConfigStore.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "kernel/qmVector.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{
// Zones and points are tested all against all, so each iteration makes kZones * kPoints =
// 1,000,000 tests. By i % 3 the zones split into 334 boxes, 333 spheres and 333 beams.
constexpr int kZones = 1000;
constexpr int kPoints = 1000;

// Holds parallel arrays that both rows read: nodes[i], zones[i] and inverses[i] belong to the same
// zone. The reference loop relies on zone i's kind being i % 3.
struct ZoneField
{
    std::vector<CFWorldNode*> nodes;
    std::vector<std::unique_ptr<CFBehaviourTrigger>> zones;
    std::vector<Vec4> points;
    std::vector<Matrix44> inverses;

    // Build must run before any member is used. It seeds its own generator, so both rows get
    // identical zones and points. A false return leaves what was built so far to the destructor.
    bool Build()
    {
        ConfigStore::Create();
        WorldNodePoolsInit(64, 64, 0, 1, 0);
        uint32_t seed = 12345;
        // Each call applies a fixed multiply-add to seed and returns bits 16 to 30 of it divided
        // by 32767, a value in [0, 1].
        auto next = [&seed]
        {
            seed = seed * 214013u + 2531011u;
            return float((seed >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kZones; ++i)
        {
            CFWorldNode* n = CFWorldNode::Create(false);
            if (!n)
                return false;
            // Positions span 0 to 100 in x and z and 0 to 20 in y, the same ranges the points use.
            // Each scale axis lies between 0.5 and 1.5.
            auto* t = new Transform();
            t->SetPosition({next() * 100.0f, next() * 20.0f, next() * 100.0f, 1.0f});
            t->SetRotationEuler(next() * 3.0f, next() * 3.0f, next() * 3.0f);
            t->SetScale(0.5f + next(), 0.5f + next(), 0.5f + next());
            n->CommittedTransform() = t;
            nodes.push_back(n);
            Matrix44 inv;
            // The inverse is taken once here for the reference row; the trigger row does not read
            // it.
            t->GetInverseMatrix(inv);
            inverses.push_back(inv);
            switch (i % 3)
            {
            case 0:
            {
                auto* b = new CFBehaviourTriggerBox(n);
                b->boxMin = {-2, -2, -2, 1};
                b->boxMax = {2, 2, 2, 1};
                zones.emplace_back(b);
                break;
            }
            case 1:
            {
                auto* s = new CFBehaviourTriggerSphere(n);
                s->radius = 3;
                zones.emplace_back(s);
                break;
            }
            default:
            {
                auto* m = new CFBehaviourTriggerBeam(n);
                m->end = {0, 0, 6, 1};
                m->radius = 1;
                zones.emplace_back(m);
                break;
            }
            }
        }
        for (int i = 0; i < kPoints; ++i)
            points.push_back({next() * 100.0f, next() * 20.0f, next() * 100.0f, 1.0f});
        return true;
    }
    // Tears down in the reverse of Build. The triggers, which were built on the nodes, go first,
    // then each node's transform and the node itself, and only then the pools and the config
    // store.
    ~ZoneField()
    {
        zones.clear();
        for (CFWorldNode* n : nodes)
        {
            n->CommittedTransform()->Release(0);
            n->CommittedTransform() = nullptr;
            n->Release();
        }
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
    }
};

// Transforms p as a row vector by m: row 3 supplies the translation and w is forced to 1.
Vec4 Local(const Matrix44& m, const Vec4& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

void BM_TriggerContains(benchmark::State& state)
{
    ZoneField field;
    if (!field.Build())
    {
        state.SkipWithError("zone field could not be built");
        return;
    }
    for (auto _ : state)
    {
        int inside = 0;
        for (const Vec4& p : field.points)
            for (auto& z : field.zones)
                inside += z->Contains(p) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    // One item per zone-point test.
    state.SetItemsProcessed(state.iterations() * int64_t(kZones) * kPoints);
}
BENCHMARK(BM_TriggerContains)->Unit(benchmark::kMillisecond);

// The reference: the same shapes with every inverse matrix computed once beforehand.
void BM_PlainLoopInversesOnce(benchmark::State& state)
{
    ZoneField field;
    if (!field.Build())
    {
        state.SkipWithError("zone field could not be built");
        return;
    }
    static const Vec4 origin = {0, 0, 0, 1};
    static const Vec4 beamEnd = {0, 0, 6, 1};
    for (auto _ : state)
    {
        int inside = 0;
        for (const Vec4& p : field.points)
            for (int i = 0; i < kZones; ++i)
            {
                // This is zone i's point in local space. The three tests repeat the shapes Build
                // gave the triggers: a box of half-size 2, a sphere of radius 3, and a distance
                // under 1 from the segment running from the origin to (0, 0, 6).
                const Vec4 l = Local(field.inverses[size_t(i)], p);
                bool in;
                switch (i % 3)
                {
                case 0:
                    in = -2 < l.x && l.x < 2 && -2 < l.y && l.y < 2 && -2 < l.z && l.z < 2;
                    break;
                case 1:
                    in = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z) < 3.0f;
                    break;
                default:
                    in = qmPointSegmentDistance(origin, beamEnd, l, nullptr) < 1.0f;
                    break;
                }
                inside += in ? 1 : 0;
            }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kZones) * kPoints);
}
BENCHMARK(BM_PlainLoopInversesOnce)->Unit(benchmark::kMillisecond);
} // namespace
