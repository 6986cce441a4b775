// AlterValuesUpdate over 512 tweens of mixed curves and loop modes, beside a plain loop over an array
// of the same tweens computing the same values.
#include "app/support/AlterValue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kValues = 512;
constexpr float kDt = 1.0f / 60.0f;

struct PlainTween
{
    float value, from, to, elapsed, duration;
    int curve, loop;
    bool running;
};

// Starts the same 512 tweens in both forms. The curve cycles 0 to 3 with i, the loop mode steps
// through 0 to 2 every four values, and the duration is 0.5 plus 0.01 per step of i % 50. For i =
// 57 that gives curve 1, loop 2, duration 0.57 and an end value of 67.
void StartAll(AlterValue* values, std::vector<PlainTween>* plain)
{
    AlterValuesInit(values, kValues);
    plain->assign(kValues, PlainTween{});
    for (int i = 0; i < kValues; ++i)
    {
        int curve = i % 4;
        int loop = (i / 4) % 3;
        float duration = 0.5f + 0.01f * (float)(i % 50);
        AlterValueFromTo(&values[i], 0.0f, 10.0f + (float)i, duration, 0.0f, (uint32_t)curve, (uint32_t)loop,
                         false);
        // A ping-pong tween in the plain form gets half the duration, so each leg between from and
        // to takes half of the AlterValue's time.
        float d = loop == ALTER_LOOP_PING_PONG ? duration * 0.5f : duration;
        (*plain)[(size_t)i] = PlainTween{0.0f, 0.0f, 10.0f + (float)i, 0.0f, d, curve, loop, true};
    }
}

// The value is computed before elapsed advances, so the first update yields from. Once elapsed
// passes duration, loop 1 wraps, loop 2 wraps and swaps the ends, and any other mode lands on to
// and stops.
void PlainUpdate(std::vector<PlainTween>& tweens, float dt)
{
    for (PlainTween& t : tweens)
    {
        if (!t.running)
            continue;
        if (t.duration < t.elapsed)
        {
            if (t.loop == 1)
                t.elapsed -= t.duration;
            else if (t.loop == 2)
            {
                t.elapsed -= t.duration;
                std::swap(t.from, t.to);
            }
            else
            {
                t.value = t.to;
                t.running = false;
                continue;
            }
        }
        float u = t.elapsed / t.duration;
        float m;
        // Curve 0 is linear, 1 a quarter cosine, 2 a quarter sine, and the default a half cosine
        // rescaled to 0..1. Each maps u = 0 to 0 and u = 1 to 1.
        switch (t.curve)
        {
        case 0:
            m = u;
            break;
        case 1:
            m = 1.0f - std::cos(u * 1.5707964f);
            break;
        case 2:
            m = std::sin(u * 1.5707964f);
            break;
        default:
            m = (1.0f - std::cos(u * 3.1415927f)) * 0.5f;
            break;
        }
        t.value = (1.0f - m) * t.from + m * t.to;
        t.elapsed += dt;
    }
}

void BM_AlterValuesUpdate(benchmark::State& state)
{
    AlterPoolInit(kValues);
    std::vector<AlterValue> values(kValues);
    std::vector<PlainTween> plain;
    StartAll(values.data(), &plain);
    for (auto _ : state)
    {
        // Sixteen blocks of 32, as the owners of the values update them.
        for (int block = 0; block < kValues; block += 32)
            benchmark::DoNotOptimize(AlterValuesUpdate(&values[(size_t)block], 32, kDt, nullptr));
        benchmark::ClobberMemory();
    }
    AlterValuesStop(values.data(), kValues);
    AlterPoolShutdown();
}
BENCHMARK(BM_AlterValuesUpdate)->MinWarmUpTime(0.2);

void BM_PlainTweenLoop(benchmark::State& state)
{
    AlterPoolInit(kValues);
    std::vector<AlterValue> values(kValues);
    std::vector<PlainTween> plain;
    StartAll(values.data(), &plain);
    // The AlterValue side is needed only by StartAll, so it is stopped and its pool shut down
    // before timing; only the plain array runs in the loop.
    AlterValuesStop(values.data(), kValues);
    AlterPoolShutdown();
    for (auto _ : state)
    {
        PlainUpdate(plain, kDt);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainTweenLoop)->MinWarmUpTime(0.2);
} // namespace
