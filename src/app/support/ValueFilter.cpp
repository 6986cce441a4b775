// Input smoothing filters.
#include "app/support/ValueFilter.h"

#include <cmath>

float ValueFilter::Filter(float x, bool commit)
{
    // Step sees the count from before this sample, so the first sample after Reset steps with 0.
    // The count rises even when commit is false.
    float result = Step(sampleCount, x, commit);
    ++sampleCount;
    return result;
}

void ValueFilter::Reset()
{
    // Only the count is cleared; each filter rebuilds its own state the next time it steps with
    // count 0.
    sampleCount = 0;
}

// The base class keeps only the smoothing value and ignores the other four parameters.
void ValueFilter::SetParameters(float s, float, float, float, float)
{
    smoothing = s;
}

float AlphaBetaFilter::Step(int32_t count, float x, bool commit)
{
    if (count == 0)
    {
        trend = 0.0f;
        // A previewed first sample leaves value at 0 instead of storing it.
        value = commit ? x : 0.0f;
        return x;
    }
    float predicted = value + trend;
    // a weights the new sample: smoothing 0 answers x itself, and smoothing 1 answers the
    // prediction.
    float a = 1.0f - smoothing;
    float diff = x - predicted;
    float result = predicted + a * diff;
    if (commit)
    {
        value = result;
        // The trend gain is a²/(2 - a). Example: value 10, trend 0, smoothing 0.5 and x 14 give
        // predicted 10, diff 4 and result 12, and the trend grows by 4 × 0.25 / 1.5 ≈ 0.67.
        trend += diff * a * a / (2.0f - a);
    }
    return result;
}

void JitterPredictFilter::SetParameters(float s, float a, float, float, float)
{
    smoothing = s;
    jitterRadius = a;
}

float JitterPredictFilter::Step(int32_t count, float x, bool commit)
{
    if (count == 0)
    {
        value = commit ? x : 0.0f;
        velocity = acceleration = jerk = 0.0f;
        return x;
    }
    float d = std::fabs(value - x);
    // An input within jitterRadius of the stored value is pulled toward it in proportion to its
    // closeness. For example, radius 4 and distance 1 give 0.75 × value + 0.25 × x. A radius of 0
    // never passes the test, so there is no division by zero.
    if (d < jitterRadius)
        x = (1.0f - d / jitterRadius) * value + (d / jitterRadius) * x;
    float predicted = value + velocity + 0.5f * acceleration + 0.1667f * jerk;
    float a = 1.0f - smoothing;
    float diff = x - predicted;
    float result = predicted + a * diff;
    if (commit)
    {
        value = result;
        float newVelocity = velocity + diff * a * a / (2.0f - a);
        // Acceleration and jerk are differences between successive committed values.
        float newAcceleration = newVelocity - velocity;
        jerk = newAcceleration - acceleration;
        acceleration = newAcceleration;
        velocity = newVelocity;
    }
    return result;
}

void DoubleExponentialFilter::SetParameters(float s, float a, float b, float c, float d)
{
    smoothing = s;
    correction = a;
    prediction = b;
    jitterRadius = c;
    maxDeviation = d;
}

float DoubleExponentialFilter::Step(int32_t count, float x, bool commit)
{
    float raw = x;
    float newFiltered;
    float newTrend;
    if (count == 0)
    {
        newFiltered = x;
        newTrend = 0.0f;
    }
    else if (count == 1)
    {
        // The second sample is averaged with the first raw sample, and the trend starts from that
        // averaged step.
        newFiltered = (x + lastRaw) * 0.5f;
        newTrend = correction * (newFiltered - filtered) + (1.0f - correction) * trend;
    }
    else
    {
        float d = std::fabs(x - filtered);
        if (d < jitterRadius)
            x = (1.0f - d / jitterRadius) * filtered + (d / jitterRadius) * x;
        newFiltered = smoothing * (filtered + trend) + (1.0f - smoothing) * x;
        newTrend = correction * (newFiltered - filtered) + (1.0f - correction) * trend;
    }
    if (commit)
    {
        filtered = newFiltered;
        lastRaw = raw;
        trend = newTrend;
    }
    float output = newFiltered + prediction * newTrend;
    // Held to the raw sample, so a jitter-corrected input cannot pull the output further away.
    float deviation = std::fabs(output - raw);
    // Example: with the output 10 away from raw and maxDeviation 4, k = 0.4 puts the output 4 from
    // raw. A maxDeviation of 0 returns raw itself.
    if (deviation > maxDeviation)
    {
        float k = maxDeviation / deviation;
        output = output * k + raw * (1.0f - k);
    }
    return output;
}

MovingAverageFilter::~MovingAverageFilter()
{
    delete[] samples;
}

void MovingAverageFilter::Reset()
{
    ValueFilter::Reset();
    position = 0;
    for (int32_t i = 0; i < n; ++i)
        samples[i] = 0.0f;
}

void MovingAverageFilter::SetWindow(int32_t size)
{
    delete[] samples;
    samples = nullptr;
    n = 0;
    if (size > 0)
    {
        samples = new float[size];
        n = size;
    }
    // Reset zeros the new ring and rewinds position.
    Reset();
}

float MovingAverageFilter::Step(int32_t, float x, bool commit)
{
    if (!samples)
        return x;
    float sum = x;
    for (int32_t i = 0; i < n; ++i)
        sum += samples[i];
    // The average covers the stored ring plus the current input, n + 1 values in all. For example,
    // ring {1, 2, 3} with x 6 gives 12 / 4 = 3. The zeros left by Reset count until the ring
    // fills.
    float result = sum / (float)(n + 1);
    if (commit)
    {
        samples[position] = x;
        // position wraps modulo n, and n is above 0 whenever samples is set.
        position = (position + 1) % n;
    }
    return result;
}
