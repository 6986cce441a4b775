// Sliding roaming.
#include "game/play/scenes/SlideAcrossMotion.h"

#include "game/core/Mat34.h"
#include "game/core/GameRandom.h"

namespace
{
// The run spans 2.8 units from kSlideLeft to kSlideRight, so at kSlideSpeed per 60 Hz frame a
// crossing takes about 373 frames, roughly 6.2 seconds.
constexpr float kSlideLeft = -2.0f;
constexpr float kSlideRight = 0.8f;
constexpr float kSlideSpeed = 0.0075f;

bool OnSlide(float x)
{
    return x >= kSlideLeft && x <= kSlideRight;
}
} // namespace

SlideAcrossMotion::SlideAcrossMotion(int32_t propIndex, int32_t direction, int32_t style)
    : RoamingMotion(propIndex, direction, style, 1.5f, true)
{
}

void SlideAcrossMotion::StartRun()
{
    // m_side is read before it is flipped, so the start end alternates: true starts at kSlideLeft
    // moving right, and the next run starts at kSlideRight moving left.
    m_x = m_side ? kSlideLeft : kSlideRight;
    m_speed = m_side ? kSlideSpeed : -kSlideSpeed;
    m_side = !m_side;
}

void SlideAcrossMotion::IdleCurve(float dt, float out[6])
{
    float turn = 0.0f;
    // Only a prop on its run moves; a hidden one waits for the next run.
    if (OnSlide(m_x))
    {
        m_x += m_speed * dt * 60.0f;
        if (OnSlide(m_x))
        {
            // t is the fraction of the way from the left end, e.g. m_x = -0.6 gives 0.5; a
            // leftward run mirrors it so t still measures progress from its own start.
            float t = (m_x - kSlideLeft) / (kSlideRight - kSlideLeft);
            if (m_speed <= 0.0f)
            {
                turn = 180.0f;
                t = 1.0f - t;
            }
            // Height goes from kRoamLow at the start of the run to 0 at its end, half of kRoamLow
            // at t = 0.5.
            m_height = kRoamLow - kRoamLow * Clamp(t, 0.0f, 1.0f);
        }
        else
        {
            // Leaving the run parks the prop with no speed and a random wait of 5 to 7.5; it stays
            // put until StartRun sets it on the slide again.
            m_x = kRoamHiddenX;
            m_speed = 0.0f;
            m_wait = RandomFloatInRange(5.0f, 7.5f);
        }
    }
    out[0] = m_x;
    out[1] = m_height;
    out[4] = turn;
}
