// Input smoothing filters with a common base.
#pragma once

#include <cstdint>

class ValueFilter
{
  public:
    virtual ~ValueFilter() = default;
    // Steps with the sample count, then counts the sample. commit false previews without storing.
    virtual float Filter(float x, bool commit);
    virtual void Reset();
    virtual float Step(int32_t count, float x, bool commit) = 0;
    // Smoothing, then the subclass's next four parameters in field order.
    virtual void SetParameters(float smoothing, float a, float b, float c, float d);

    int32_t sampleCount = 0;
    float smoothing = 0.0f; // 0..1
};

class AlphaBetaFilter : public ValueFilter
{
  public:
    float Step(int32_t count, float x, bool commit) override;
    float trend = 0.0f;
    float value = 0.0f;
};

class JitterPredictFilter : public ValueFilter
{
  public:
    float Step(int32_t count, float x, bool commit) override;
    void SetParameters(float smoothing, float a, float b, float c, float d) override;
    float jitterRadius = 0.0f;
    float value = 0.0f;
    float velocity = 0.0f;
    float acceleration = 0.0f;
    float jerk = 0.0f;
};

class DoubleExponentialFilter : public ValueFilter
{
  public:
    float Step(int32_t count, float x, bool commit) override;
    void SetParameters(float smoothing, float a, float b, float c, float d) override;
    float correction = 0.0f;
    float prediction = 0.0f;
    float jitterRadius = 0.0f;
    float maxDeviation = 0.0f;
    float filtered = 0.0f;
    float lastRaw = 0.0f;
    float trend = 0.0f;
};

class MovingAverageFilter : public ValueFilter
{
  public:
    ~MovingAverageFilter() override;
    float Step(int32_t count, float x, bool commit) override;
    void Reset() override;
    // A ring of n past samples (n <= 0: none, the input passes through).
    void SetWindow(int32_t n);
    float* samples = nullptr;
    int32_t n = 0;
    int32_t position = 0;
};
