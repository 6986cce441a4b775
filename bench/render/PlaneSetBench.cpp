// 10,000 boxes through PlaneSet::TestAabb against a list of a frustum, two portals and an occluder, against
// a plain loop over the same planes held as structs {planes, count, occluder}.
#include "render/lighting/PlaneSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace tarsktech::lighting;

namespace
{
// 10,000 boxes stored as six floats each, min corner then max corner.
constexpr int kBoxes = 10000;

// One plane group copied out of the set; 15 planes is the room each group has, count says how many
// are used, and occluder marks the group whose inside hides a box.
struct PlainGroup
{
    Plane planes[15];
    int count;
    bool occluder;
};

struct Scene
{
    PlaneSet set;
    PlaneList list = {0, 0};
    std::vector<PlainGroup> groups;
    std::vector<float> boxes;
    bool ok = false;
};

Scene& Open()
{
    static Scene s;
    // A failed Init leaves ok false and returns at once; ok is set only at the end once all four
    // groups were found.
    if (s.ok || !s.set.Init(300, nullptr))
        return s;
    // A plane is kept when n·p - d >= 0, as PlainTest reads it: {1,0,0,-40} keeps x >= -40,
    // {-1,0,0,-40} keeps x <= 40, {0,0,1,0} keeps z >= 0 and {0,0,-1,-60} keeps z <= 60.
    Plane frustum[6] = {{1, 0, 0, -40},  {-1, 0, 0, -40}, {0, 1, 0, -40},
                        {0, -1, 0, -40}, {0, 0, 1, 0},    {0, 0, -1, -60}};
    PlaneList h;
    s.set.AddGroup(h, frustum, 6, false, &s.list, 0.0f);
    const Vec3 eye = {0, 0, 0};
    s.set.AddRectangleVolume(h, eye, {{-6, -4, 10}, {8, 0, 0}, {0, 8, 0}}, false, &s.list, nullptr);
    s.set.AddRectangleVolume(h, eye, {{3, -2, 12}, {5, 0, 0}, {0, 6, 0}}, false, &s.list, nullptr);
    // Seen from the eye at the origin; the true passed here marks this volume as the occluder
    // (PLANE_EXCLUSION), the others as portals.
    s.set.AddRectangleVolume(h, eye, {{-2, -2, 20}, {4, 0, 0}, {0, 4, 0}}, true, &s.list, nullptr);
    // The same planes as plain structs, walked in the same order.
    for (uint32_t i = s.list.first;;)
    {
        PlainGroup g = {};
        g.count = s.set.flags[i] & PLANE_GROUP_COUNT_MASK;
        g.occluder = (s.set.flags[i] & PLANE_EXCLUSION) != 0;
        for (int k = 0; k < g.count; ++k)
            g.planes[k] = s.set.planes[i + k];
        s.groups.push_back(g);
        const uint32_t link = s.set.flags[i] >> PLANE_LINK_SHIFT;
        if (!link)
            break;
        i += link;
    }
    // A fixed seed of 1, so every run builds the same boxes; each draw takes 15 bits of the state
    // and scales them into lo..hi.
    uint32_t state = 1;
    auto next = [&state](float lo, float hi)
    {
        state = state * 214013u + 2531011u;
        return lo + (hi - lo) * static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int i = 0; i < kBoxes; ++i)
    {
        // Centres reach z -5 and half extents reach 3, so some boxes cross or lie outside the
        // frustum's z >= 0 plane.
        const float x = next(-30, 30), y = next(-30, 30), z = next(-5, 55);
        const float ex = next(0.1f, 3), ey = next(0.1f, 3), ez = next(0.1f, 3);
        const float b[6] = {x - ex, y - ey, z - ez, x + ex, y + ey, z + ez};
        s.boxes.insert(s.boxes.end(), b, b + 6);
    }
    // Four groups means the frustum and all three volumes are present.
    s.ok = s.groups.size() == 4;
    return s;
}

// Returns 1 if a box is visible, otherwise 0. For each plane, r is the box's half size projected
// on the normal and s the centre's distance: s < -r is wholly outside, s < r straddles. With
// centre (0,0,30) and half extent 1, the x >= -40 plane gives s = 40 > r = 1, so the box stays
// fully inside.
int PlainTest(const std::vector<PlainGroup>& groups, const float* box)
{
    const float cx = (box[0] + box[3]) * 0.5f, cy = (box[1] + box[4]) * 0.5f, cz = (box[2] + box[5]) * 0.5f;
    const float ex = (box[3] - box[0]) * 0.5f, ey = (box[4] - box[1]) * 0.5f, ez = (box[5] - box[2]) * 0.5f;
    int result = 0;
    for (const PlainGroup& g : groups)
    {
        int inside = 1;
        for (int k = 0; k < g.count; ++k)
        {
            const Plane& p = g.planes[k];
            const float r = std::fabs(p.nx) * ex + std::fabs(p.ny) * ey + std::fabs(p.nz) * ez;
            const float s = p.nx * cx + p.ny * cy + p.nz * cz - p.d;
            if (s < -r)
            {
                inside = 0;
                break;
            }
            if (s < r)
                inside = 2;
        }
        if (g.occluder)
        {
            // A box wholly inside the occluder is hidden no matter what the portals said.
            if (inside == 1)
                return 0;
        }
        else if (result == 0)
            result = inside != 0;
    }
    return result;
}

void BM_PlaneSetTestAabb(benchmark::State& state)
{
    Scene& s = Open();
    if (!s.ok)
    {
        state.SkipWithError("plane set not built");
        return;
    }
    for (auto _ : state)
    {
        int visible = 0;
        for (int i = 0; i < kBoxes; ++i)
            visible += s.set.TestAabb(&s.boxes[static_cast<size_t>(i) * 6], s.list) != 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_PlaneSetTestAabb);

void BM_PlainPlaneLoop(benchmark::State& state)
{
    Scene& s = Open();
    if (!s.ok)
    {
        state.SkipWithError("plane set not built");
        return;
    }
    // Untimed check: over all boxes, the sum of the plain loop's visible results minus the plane
    // set's must be zero before timing starts.
    int check = 0;
    for (int i = 0; i < kBoxes; ++i)
        check += (PlainTest(s.groups, &s.boxes[static_cast<size_t>(i) * 6]) != 0) -
                 (s.set.TestAabb(&s.boxes[static_cast<size_t>(i) * 6], s.list) != 0);
    if (check != 0)
    {
        state.SkipWithError("plain loop disagrees with the plane set");
        return;
    }
    for (auto _ : state)
    {
        int visible = 0;
        for (int i = 0; i < kBoxes; ++i)
            visible += PlainTest(s.groups, &s.boxes[static_cast<size_t>(i) * 6]);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_PlainPlaneLoop);
} // namespace
