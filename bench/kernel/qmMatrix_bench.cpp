// 4 x 4 matrix multiply and inverses.
#include "kernel/qmMatrix.h"

#include <benchmark/benchmark.h>

namespace
{
Matrix44 Sample(float t)
{
    Matrix44 m;
    qmMatFromEulerZXY(m, 0.3f + t, -0.2f, 1.1f);
    // Three entries of row 3 are written after the rotation, so the sample is not a bare rotation
    // and each inverse has more to do than invert the rotation block.
    m.m[3][0] = 4, m.m[3][1] = -2, m.m[3][2] = 7;
    return m;
}

void BM_MatMultiply(benchmark::State& state)
{
    // Only the first Euler angle differs (0.3 for a, 0.8 for b), so the multiply combines two
    // different matrices.
    Matrix44 a = Sample(0), b = Sample(0.5f), c;
    for (auto _ : state)
    {
        // Marking the input before each call and the output after it stops the optimiser from
        // hoisting the loop-invariant call out of the loop or dropping its unused result.
        benchmark::DoNotOptimize(&a);
        qmMatMultiply(c, a, b);
        benchmark::DoNotOptimize(&c);
    }
}

void BM_MatInverse(benchmark::State& state)
{
    Matrix44 a = Sample(0), c;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        qmMatInverse(c, a);
        benchmark::DoNotOptimize(&c);
    }
}

void BM_MatInverseAffineChecked(benchmark::State& state)
{
    Matrix44 a = Sample(0), c;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        qmMatInverseAffineChecked(c, a);
        benchmark::DoNotOptimize(&c);
    }
}
} // namespace

BENCHMARK(BM_MatMultiply)->MinWarmUpTime(0.2);
BENCHMARK(BM_MatInverse)->MinWarmUpTime(0.2);
BENCHMARK(BM_MatInverseAffineChecked)->MinWarmUpTime(0.2);
