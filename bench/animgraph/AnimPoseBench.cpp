// Masked pose blends over 128 bones (full layout): the run walk against a loop that tests every bone's bit.
#include "animgraph/AnimPose.h"

#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// 128 bones need four 32-bit mask words.
constexpr uint32_t kBones = 128;

struct Fixture
{
    std::vector<FullBonePose> dst, src, start;
    // Bone b's bit is bit b & 31 of word b >> 5.
    uint32_t words[4] = {};
    BoneMask mask;

    // Every iteration blends the same poses (the copy is timed in both variants alike).
    void Restart() { std::memcpy(dst.data(), start.data(), kBones * sizeof(FullBonePose)); }

    explicit Fixture(int kind)
    {
        dst.resize(kBones);
        src.resize(kBones);
        for (uint32_t b = 0; b < kBones; ++b)
        {
            const float a = 0.01f * b;
            // dst rotations turn about y and src rotations about x, by 0.01·b radians.
            dst[b] = FullBonePose{{1.0f * b, 2, 3, 1}, {0, std::sin(a), 0, std::cos(a)}, {1, 1, 1, 0}};
            src[b] = FullBonePose{{2, 1.0f * b, 3, 1}, {std::sin(a), 0, 0, std::cos(a)}, {2, 2, 2, 0}};
        }
        start = dst;
        BoneMaskInit(mask, words, kBones);
        if (kind == 1) // half set: the first 64 bones
            words[2] = words[3] = 0;
        if (kind == 2) // three runs
        {
            // The half-open runs [2,30), [50,75) and [100,127) set 28 + 25 + 27 = 80 bones.
            BoneMaskClearAll(mask);
            for (uint32_t b = 0; b < kBones; ++b)
                if ((b >= 2 && b < 30) || (b >= 50 && b < 75) || (b >= 100 && b < 127))
                    BoneMaskSet(mask, b, true);
        }
    }
};

// Interpolates xyz of position and scale. The rotation is copied first because the result is
// written over d's own rotation.
void LerpBone(FullBonePose& d, const FullBonePose& s, float t)
{
    d.position.x = (1.0f - t) * d.position.x + t * s.position.x;
    d.position.y = (1.0f - t) * d.position.y + t * s.position.y;
    d.position.z = (1.0f - t) * d.position.z + t * s.position.z;
    const Quaternion a = d.rotation;
    qmQuatSlerpBisect(d.rotation, a, s.rotation, t);
    d.scale.x = (1.0f - t) * d.scale.x + t * s.scale.x;
    d.scale.y = (1.0f - t) * d.scale.y + t * s.scale.y;
    d.scale.z = (1.0f - t) * d.scale.z + t * s.scale.z;
}

// Adds w-scaled position and scale. Rotation is combined through qmQuatMultiplyPow with weight w.
void AddBone(FullBonePose& d, const FullBonePose& s, float w)
{
    d.position.x += w * s.position.x;
    d.position.y += w * s.position.y;
    d.position.z += w * s.position.z;
    qmQuatMultiplyPow(d.rotation, s.rotation, w);
    d.scale.x += w * s.scale.x;
    d.scale.y += w * s.scale.y;
    d.scale.z += w * s.scale.z;
}

void BM_LerpPoseRuns(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.Restart();
        LerpPose(PoseView{f.dst.data(), kBones, false}, PoseView{f.src.data(), kBones, false}, 0.5f, &f.mask);
        benchmark::DoNotOptimize(f.dst.data());
    }
}

// A per-bone bit test. For example, bone 70 reads word 2, bit 6.
void BM_LerpPoseBitLoop(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.Restart();
        for (uint32_t b = 0; b < kBones; ++b)
            if (f.words[b >> 5] >> (b & 31) & 1u)
                LerpBone(f.dst[b], f.src[b], 0.5f);
        benchmark::DoNotOptimize(f.dst.data());
    }
}

void BM_AddPoseRuns(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.Restart();
        AddPoseWeighted(PoseView{f.dst.data(), kBones, false}, PoseView{f.src.data(), kBones, false}, 0.001f,
                        &f.mask);
        benchmark::DoNotOptimize(f.dst.data());
    }
}

void BM_AddPoseBitLoop(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.Restart();
        for (uint32_t b = 0; b < kBones; ++b)
            if (f.words[b >> 5] >> (b & 31) & 1u)
                AddBone(f.dst[b], f.src[b], 0.001f);
        benchmark::DoNotOptimize(f.dst.data());
    }
}
// The walk alone: a cheap body (one position copy per bone) shows what the run walk saves over the bit tests.
void BM_WalkRuns(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        FullBonePose* d = f.dst.data();
        const FullBonePose* s = f.src.data();
        // The callback treats each run as half-open: start included, stop excluded.
        ForEachMaskRun(&f.mask, kBones, [d, s](uint32_t start, uint32_t stop) {
            for (uint32_t b = start; b < stop; ++b)
                d[b].position = s[b].position;
        });
        benchmark::DoNotOptimize(f.dst.data());
        // Forces the copies to be treated as stored.
        benchmark::ClobberMemory();
    }
}

void BM_WalkBitLoop(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        FullBonePose* d = f.dst.data();
        const FullBonePose* s = f.src.data();
        for (uint32_t b = 0; b < kBones; ++b)
            if (f.words[b >> 5] >> (b & 31) & 1u)
                d[b].position = s[b].position;
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

// Argument: 0 all set, 1 half set, 2 three runs.
BENCHMARK(BM_WalkRuns)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
// Each benchmark runs once per mask kind: 0, 1 and 2.
BENCHMARK(BM_WalkBitLoop)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LerpPoseRuns)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LerpPoseBitLoop)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AddPoseRuns)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AddPoseBitLoop)->MinWarmUpTime(0.2)->Arg(0)->Arg(1)->Arg(2);
