// Phase arithmetic of a playing clip.
#include "animgraph/AnimPlayState.h"

#include "actor/qActorImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Clip units of a span: a phase from stored data out of all measure gives none for not a number and an
// int's ends past them.
int64_t SpanUnits(float span)
{
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Values at or beyond ±2^31 are held at
    // the int32 ends, so the later int64 addition cannot overflow.
    if (std::isnan(span))
        return 0;
    if (span >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (span <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int64_t>(span);
}

// This clamps the sum rather than wrapping it. A start of 2,000,000,000 plus a span of 500,000,000
// yields 2147483647.
int32_t HeldToInt(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
} // namespace

// A null clip reads as 0. The stored unsigned word is reinterpreted as int32.
int32_t ClipStart(const uint8_t* clip)
{
    return clip ? static_cast<int32_t>(qaU32(clip, QA_ANIM_START)) : 0;
}

int32_t ClipEnd(const uint8_t* clip)
{
    return clip ? static_cast<int32_t>(qaU32(clip, QA_ANIM_END)) : 0;
}

float ClipLengthSeconds(const uint8_t* clip)
{
    return static_cast<float>(ClipEnd(clip) - ClipStart(clip)) * kClipUnitsToSeconds;
}

// The result is the start plus the truncated fraction of the span. For start 100, end 300 and
// phase 0.5 the span is 100, giving time 200; phases outside 0..1 reach outside the clip.
int32_t ClipTimeAtPhase(const uint8_t* clip, float phase)
{
    if (!clip)
        return 0;
    const int32_t start = ClipStart(clip);
    const float span = static_cast<float>(ClipEnd(clip) - start) * phase;
    return HeldToInt(start + SpanUnits(span));
}

// Returns 0 for a null clip or a span under one unit, which also avoids dividing by zero.
// Otherwise it returns the unplayed share of the clip's length: a 2 s clip at 0.5 s gives 0.75,
// and anything past the end gives 0.
float RemainingFraction(const uint8_t* clip, float seconds)
{
    if (!clip || ClipEnd(clip) - ClipStart(clip) < 1)
        return 0.0f;
    const float length = ClipLengthSeconds(clip);
    const float left = length - seconds;
    return (left > 0.0f ? left : 0.0f) / length;
}

// Gives the phase advance per 1/60 s frame: 2 s becomes 120 frames, so the rate is 1/120. Zero or
// negative durations give rate 0.
float PhaseRateForSeconds(float seconds)
{
    const float frames = seconds * 60.0f;
    return frames > 0.0f ? 1.0f / frames : 0.0f;
}

float SecondsAtPhase(const uint8_t* clip, float phase)
{
    if (!clip)
        return 0.0f;
    const float span = static_cast<float>(ClipEnd(clip) - ClipStart(clip)) * phase;
    return static_cast<float>(SpanUnits(span)) / 61440.0f;
}

// Gives the share of this step taken before the clip boundary. Looping from 0.9 to 0.1 gives
// 0.1/(0.1+0.1) = 0.5. Playing once from 0.9 with an unclamped 1.3 gives 0.1/(0.1+0.3) = 0.25.
// With no crossing the result is 1.
float CrossingFraction(const AnimStepResult& r, int32_t playMode)
{
    const float before = 1.0f - r.previousPhase;
    if (playMode == ANIM_PLAY_LOOP && r.wraps > 0)
        return before / (before + r.newPhase);
    if (playMode == ANIM_PLAY_ONCE && r.unclampedPhase > 1.0f)
        return before / (before + (r.unclampedPhase - 1.0f));
    return 1.0f;
}

void WrapPhase(float e, float endThreshold, float& newPhase, int32_t& wraps)
{
    if (e > endThreshold && e < 1.0f)
    {
        newPhase = 1.0f;
        wraps = 0;
    }
    else if (e <= 1.0f)
    {
        newPhase = e;
        wraps = 0;
    }
    else if (e <= 2.0f)
    {
        newPhase = e - 1.0f;
        wraps = 1;
    }
    else if (e < 2147483648.0f)
    {
        wraps = static_cast<int32_t>(std::floor(e));
        newPhase = e - static_cast<float>(wraps);
    }
    else
    {
        // Past what an int counts, or not a number (a stored speed or clip length out of all measure): as
        // many wraps as it holds, landing on the clip's start.
        wraps = std::numeric_limits<int32_t>::max();
        newPhase = 0.0f;
    }
}

// The phase rate uses the same 60-frames-per-second rule as PhaseRateForSeconds. A play-once clip
// gets one loop, a counted one gets loopCount, and any other mode gets 0.
void AnimPlayState::Init(const uint8_t* c, int32_t loopCount, int32_t m)
{
    clip = c;
    time = previousTime = 0;
    phase = 0.0f;
    const float frames = ClipLengthSeconds(c) * 60.0f;
    phaseRate = frames > 0.0f ? 1.0f / frames : 0.0f;
    loopsLeft = m == ANIM_PLAY_ONCE ? 1 : m == ANIM_PLAY_COUNTED ? loopCount : 0;
    mode = m;
    playing = 1;
}

// There is no clamping here; time is recomputed so it always follows the phase.
void AnimPlayState::SetPhase(float p)
{
    phase = p;
    time = ClipTimeAtPhase(clip, p);
}

// A stopped state sets only r.advanced. In manual mode the phase does not move and
// r.unclampedPhase is left unwritten.
void AnimPlayState::Advance(AnimStepResult& r, float step, float endThreshold)
{
    if (!playing)
    {
        r.advanced = 0;
        return;
    }
    r.advanced = 1;
    previousTime = time;
    if (mode == ANIM_PLAY_MANUAL)
    {
        r.previousPhase = r.newPhase = phase;
        r.wraps = 0;
    }
    else
    {
        r.previousPhase = phase;
        float e = phase + step * phaseRate;
        r.unclampedPhase = e;
        // On the last loop the phase is held at 1 so the step ends the clip instead of wrapping
        // it.
        const bool lastLoop = mode == ANIM_PLAY_ONCE || (mode == ANIM_PLAY_COUNTED && loopsLeft == 1);
        if (lastLoop && e > 1.0f)
            e = 1.0f;
        WrapPhase(e, endThreshold, r.newPhase, r.wraps);
        // This keeps at least the final loop in hand. With loopsLeft 3 and e = 3.3, wraps becomes
        // 2 and loopsLeft becomes 1.
        if (mode == ANIM_PLAY_COUNTED && r.wraps > loopsLeft - 1)
            r.wraps = loopsLeft - 1 > 0 ? loopsLeft - 1 : 0;
        const bool ending = mode == ANIM_PLAY_ONCE || (mode == ANIM_PLAY_COUNTED && loopsLeft <= 1);
        // The exact comparison holds because the clamp and WrapPhase's snap both yield exactly
        // 1.0.
        if (ending && r.newPhase == 1.0f)
        {
            phase = 1.0f;
            playing = 0;
            loopsLeft = 0;
        }
        else
        {
            if (mode == ANIM_PLAY_COUNTED)
                loopsLeft -= r.wraps;
            phase = r.newPhase;
        }
    }
    // This runs for manual mode too, so time always matches the phase after a played step.
    time = ClipTimeAtPhase(clip, phase);
}
