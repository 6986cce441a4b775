// A 16 x 16 cloth patch re-tessellated every frame at levels 4 and 4: qdUpdatePatchMesh against a direct
// evaluation whose cubic B-spline weights are computed once per level.
#include "display/qdPatchMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kControls = 16;
constexpr uint32_t kLevel = 4;
// A cubic B-spline span needs four control points, so 16 controls give 13 spans per direction. At
// level 4 each span adds 4 grid steps, so kGrid = 13 * 4 + 1 = 53 lines.
constexpr uint32_t kSegments = kControls - 3;
constexpr uint32_t kGrid = kSegments * kLevel + 1;

// Builds a flat 16 x 16 sheet at height 0 with normal (0, 1, 0), coloured white, with u and v
// running from 0 to 1 as i / 15 and j / 15.
std::vector<PatchVertex> MakeCloth()
{
    std::vector<PatchVertex> c(kControls * kControls);
    for (uint32_t j = 0; j < kControls; ++j)
        for (uint32_t i = 0; i < kControls; ++i) {
            PatchVertex& p = c[j * kControls + i];
            p = {float(i), 0.0f, float(j), 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu, float(i) / 15, float(j) / 15};
        }
    return c;
}

// The cloth moves: every control point's height follows a wave.
void MoveCloth(std::vector<PatchVertex>& c, float time)
{
    // Heights stay within ±0.25, and neighbouring points differ by 0.37 radians of phase.
    for (uint32_t k = 0; k < c.size(); ++k)
        c[k].y = std::sin(time + float(k) * 0.37f) * 0.25f;
}

void BM_UpdatePatchMesh(benchmark::State& state)
{
    std::vector<PatchVertex> cloth = MakeCloth();
    qdSetPatchLevels(kLevel, kLevel);
    PatchMesh patch = {};
    patch.kind = QD_PATCH_BSPLINE;
    // The patch does not own its controls: they point into cloth, which must stay alive until
    // qdDestroyPatchMesh.
    patch.flags = QD_PATCH_NOT_OWNED;
    patch.uCount = patch.vCount = kControls;
    patch.order = 3;
    patch.controls = cloth.data();
    qdCreatePatchMeshBuffers(&patch);
    float time = 0.0f;
    for (auto _ : state) {
        MoveCloth(cloth, time += 0.016f);
        // Marked again after every move, because the controls changed in place under the patch.
        patch.flags |= QD_PATCH_DIRTY;
        qdUpdatePatchMesh(&patch);
        benchmark::DoNotOptimize(patch.strips);
        benchmark::ClobberMemory();
    }
    qdDestroyPatchMesh(&patch);
}
BENCHMARK(BM_UpdatePatchMesh)->MinWarmUpTime(0.2);

// Describes one grid line: the first of the four control rows or columns it blends, and their four
// cubic weights.
struct Weights4
{
    uint32_t first;
    float w[4];
};

void BM_DirectBSpline(benchmark::State& state)
{
    std::vector<PatchVertex> cloth = MakeCloth();
    std::vector<PatchVertex> grid(kGrid * kGrid);
    std::vector<PatchVertex> strips(kSegments * kSegments * kLevel * (kLevel + 2) * 2);
    // Once per level: the four cubic weights of every grid line.
    Weights4 lines[kGrid];
    for (uint32_t c = 0; c < kGrid; ++c) {
        float x = float(c) / kLevel;
        // The last line gives x = 13, which would make first 13 and read controls 13 to 16, one
        // past the last. Pulling x just below 13 keeps first at 12 with t close to 1.
        if (x >= float(kSegments))
            x = float(kSegments) - 0.00001f;
        uint32_t first = uint32_t(x);
        float t = x - float(first), s = 1.0f - t;
        // Worked example: for c = 5, x = 1.25 gives first 1, t 0.25, s 0.75 and weights of about
        // 0.0703, 0.6120, 0.3151 and 0.0026, which sum to 1.
        lines[c] = {first, {s * s * s / 6, (3 * t * t * t - 6 * t * t + 4) / 6,
                            (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, t * t * t / 6}};
    }
    float time = 0.0f;
    for (auto _ : state) {
        MoveCloth(cloth, time += 0.016f);
        for (uint32_t r = 0; r < kGrid; ++r)
            for (uint32_t c = 0; c < kGrid; ++c) {
                const Weights4& wv = lines[r];
                const Weights4& wu = lines[c];
                // Twelve sums (position, normal, four colour bytes, u and v), each blended with
                // the 16 products of row and column weights.
                float acc[12] = {};
                for (uint32_t j = 0; j < 4; ++j)
                    for (uint32_t i = 0; i < 4; ++i) {
                        float w = wv.w[j] * wu.w[i];
                        const PatchVertex& p = cloth[(wv.first + j) * kControls + wu.first + i];
                        acc[0] += w * p.x, acc[1] += w * p.y, acc[2] += w * p.z;
                        acc[3] += w * p.nx, acc[4] += w * p.ny, acc[5] += w * p.nz;
                        for (uint32_t b = 0; b < 4; ++b)
                            acc[6 + b] += w * float((p.colour >> (b * 8)) & 0xFF);
                        acc[10] += w * p.u, acc[11] += w * p.v;
                    }
                PatchVertex& out = grid[r * kGrid + c];
                uint32_t colour = 0;
                for (uint32_t b = 0; b < 4; ++b) {
                    // Adds 0.5 to round, then clamps to 0..255. Because the weights sum to 1,
                    // white controls give 255 again.
                    float v = acc[6 + b] + 0.5f;
                    colour |= uint32_t(v <= 0 ? 0 : (v >= 255 ? 255 : v)) << (b * 8);
                }
                out = {acc[0], acc[1], acc[2], acc[3], acc[4], acc[5], colour, acc[10], acc[11]};
            }
        // The same strip order as the display layer's.
        PatchVertex* o = strips.data();
        // Each span gives kLevel strips of (kLevel + 1) * 2 vertices plus two repeats, 12 here, so
        // the 169 spans fill exactly 169 * 4 * 12 = 8,112 slots.
        for (uint32_t b = 0; b < kSegments; ++b)
            for (uint32_t a = 0; a < kSegments; ++a)
                for (uint32_t r = 0; r < kLevel; ++r) {
                    const PatchVertex* top = &grid[(b * kLevel + r) * kGrid + a * kLevel];
                    for (uint32_t i = 0; i <= kLevel; ++i) {
                        // Odd rows run the columns backwards, so consecutive strips of a span turn
                        // at the same side.
                        uint32_t c = (r & 1) ? kLevel - i : i;
                        *o++ = top[c];
                        *o++ = top[c + kGrid];
                    }
                    // Two copies of the strip's last vertex form degenerate triangles that join it
                    // to the next strip.
                    o[0] = o[-1];
                    o[1] = o[-1];
                    o += 2;
                }
        benchmark::DoNotOptimize(strips.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectBSpline)->MinWarmUpTime(0.2);

} // namespace
