// Link fades: advancing, starting, stretching and merging.
#include "animgraph/LinkFade.h"

#include <cmath>

namespace
{
constexpr float kLinkFadeStepSeconds = 0.016666668f;
}

// The rate is per 1/60 s step while duration is in seconds. For example, a fade in over 0.5 s from
// weight 0 gives 1 / (0.5 × 60) ≈ 0.0333 per step, which takes 30 steps.
void LinkFade::RecomputeRate()
{
    const float denominator = duration * 60.0f;
    rate = denominator != 0.0f ? (target - weight) / denominator : 0.0f;
    if (rate != 0.0f && std::fabs(rate) < kMinFadeRate)
        rate = rate > 0.0f ? kMinFadeRate : -kMinFadeRate;
}

void LinkFade::Advance(float step)
{
    // The weight moves only while a rate is set and the target is not yet reached, but elapsed
    // grows on every call.
    if (rate != 0.0f && weight != target)
    {
        weight += rate * step;
        // An overshoot snaps to the end state, and that state zeroes the rate, so later Advance
        // calls leave the weight alone.
        if (target == 1.0f && weight >= 1.0f)
            SetFullyIn();
        else if (target == 0.0f && weight <= 0.0f)
            SetGone();
    }
    elapsed += step * kLinkFadeStepSeconds;
}

void LinkFade::SetFullyIn()
{
    weight = target = 1.0f;
    state = FADE_FULLY_IN;
    duration = rate = elapsed = 0.0f;
}

void LinkFade::SetGone()
{
    weight = target = duration = rate = elapsed = 0.0f;
    state = FADE_GONE;
}

void LinkFade::FadeIn(float seconds)
{
    // Writing !(seconds > 0) also sends NaN to the instant path.
    if (!(seconds > 0.0f))
        return SetFullyIn();
    weight = 0.0f;
    target = 1.0f;
    state = FADE_IN;
    duration = seconds;
    elapsed = 0.0f;
    RecomputeRate();
}

void LinkFade::FadeOut(float seconds)
{
    if (!(seconds > 0.0f))
        return SetGone();
    // The weight is kept, so the rate starts from where the fade stands. For example, weight 0.6
    // over 0.5 s gives -0.02 per step.
    target = 0.0f;
    state = FADE_OUT;
    elapsed = 0.0f;
    duration = seconds;
    RecomputeRate();
}

float LinkFade::Remaining() const
{
    if (!(rate < 0.0f))
        return 0.0f;
    // The whole steps left are converted to seconds. With weight 0.6 and rate -0.02, that is 30
    // steps, or 0.5 s.
    return std::floor(-weight / rate) * kLinkFadeStepSeconds;
}

void LinkFade::Merge(const LinkFade& other)
{
    const float a = weight, b = other.weight;
    // Each fade's remaining time is weighted by its weight. With a = 0.6 (0.5 s left) and b = 0.3
    // (0.2 s left), d = 0.36 s and the merged weight is 0.9.
    const float d = b * other.Remaining() + a * Remaining();
    weight = a + b > 1.0f ? 1.0f : a + b;
    target = 0.0f;
    duration = d;
    // If neither fade was fading out, d is 0 and the merged fade ends at once.
    if (d > 0.0f)
    {
        state = FADE_OUT;
        elapsed = 0.0f;
        RecomputeRate();
    }
    else
        SetGone();
}
