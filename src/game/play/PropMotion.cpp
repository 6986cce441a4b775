// Scene prop motions: entry and exit slides and the idle styles.
#include "game/play/PropMotion.h"

#include <cmath>

#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/core/LayoutUnits.h"
#include "game/core/Mat34.h"
#include "game/play/PropInterface.h"
#include "game/play/SoundPlayer.h"

namespace
{
constexpr float kPi = 3.14159265f;
// The slide runs between these layout-unit edges and comes to rest at 0; the walking styles are
// clamped to the same range.
constexpr float kEdgeLow = -2.0f;
constexpr float kEdgeHigh = 2.0f;
// Style 20 arms its cue once its dip reaches this depth or lower, and the cue plays when the dip
// comes back above it.
constexpr float kDipThreshold = -1.5f;
constexpr int32_t kVolcanoCue = 95;

// Set by SetPropMotionSoundPlayer; while null, MotionSoundPlayer falls back to the game music
// player.
SoundPlayer* g_motionSoundPlayer = nullptr;

SoundPlayer* MotionSoundPlayer()
{
    return g_motionSoundPlayer ? g_motionSoundPlayer : GetGameMusicPlayer();
}

// Move skips the entry easing for these styles, so their entering position does not change there.
bool IsRoamingStyle(int32_t style)
{
    return style >= 40 && style <= 43;
}

// Directions 1 and 3 come in from the positive side.
bool FromPositiveSide(int32_t direction)
{
    return direction == 1 || direction == 3;
}

// The prop hops on the positive half of a sine. While the sine is negative, the height is held at
// 0 and gate is re-rolled on each call, so the last roll before the next arch decides that arch. A
// gate under 0.5 flattens the whole arch: gate 0.3 keeps the prop grounded until the sine goes
// negative again.
float Hop(float t, float& gate)
{
    float h = 0.015f * std::sin(15.0f * t);
    if (h < 0.0f)
    {
        gate = RandomFloatInRange(0.0f, 1.0f);
        h = 0.0f;
    }
    if (gate < 0.5f)
        h = 0.0f;
    return h;
}

// Above 0.01 the curve rises gently; below it, it dips steeply. For example s = 0 gives (0 - 0.01)
// * 20 + 0.01 = -0.19, and the lowest s, -0.025, gives -0.69.
float Dip(float t)
{
    const float s = 0.025f * std::sin(0.5f * t);
    if (s < 0.01f)
        return std::fmax((s - 0.01f) * 20.0f + 0.01f, -1.0f);
    return s;
}
} // namespace

void SetPropMotionSoundPlayer(SoundPlayer* player)
{
    g_motionSoundPlayer = player;
}

PropMotion::PropMotion(int32_t propIndex, int32_t direction, int32_t style)
    : m_direction(direction), m_style(style), m_propIndex(propIndex)
{
    // A random start delay and phase keep props built at the same time from moving in step.
    m_delay = RandomFloatInRange(0.05f, 0.5f);
    m_phase = RandomFloatInRange(0.0f, 1.0f);
    // SetStyleParameters resets m_move to identity, so SetAwayOffset must come after it for the
    // prop to start parked off-screen.
    SetStyleParameters();
    SetAwayOffset();
}

void PropMotion::SetAwayOffset()
{
    // Each offset is two units from the resting place along the entry axis, one per direction.
    static const Vec3 kOffsets[4] = {{0, -2, 0}, {0, 2, 0}, {-2, 0, 0}, {2, 0, 0}};
    // A direction outside 0..3 uses direction 0's offset rather than reading past the table.
    const int32_t d = m_direction >= 0 && m_direction < 4 ? m_direction : 0;
    Mat34Translate(m_move, kOffsets[d], 0);
}

void PropMotion::SetState(int32_t request)
{
    // Request 1 acts only from away or leaving, and request 3 only from entering or in place;
    // requests 0 and 2 always force their state.
    switch (request)
    {
    case 0:
        m_state = 0;
        SetAwayOffset();
        break;
    case 1:
        if (m_state == 0)
        {
            m_state = 1;
            // A fresh entry clears the away offset and draws a new delay. While that delay runs,
            // Move holds the position at the start edge.
            Mat34Identity(m_move);
            m_delay = RandomFloatInRange(0.05f, 0.5f);
            m_position = -1.0f;
        }
        else if (m_state == 3)
        {
            m_state = 1;
            // Reversing a leave starts at once from wherever the prop has reached.
            m_delay = 0.0f;
        }
        break;
    case 2:
        m_state = 2;
        break;
    case 3:
        if (m_state == 1)
        {
            // Leaving while still entering keeps the remaining delay, which Move then counts down
            // at twice the rate.
            m_state = 3;
        }
        else if (m_state == 2)
        {
            m_state = 3;
            m_delay = RandomFloatInRange(0.05f, 0.5f);
        }
        break;
    default:
        break;
    }
}

void PropMotion::SetStyle(int32_t code)
{
    m_style = code;
    SetStyleParameters();
}

void PropMotion::SetStyleParameters()
{
    m_facing = 0.0f;
    Mat34Identity(m_idle);
    Mat34Identity(m_move);
    // Walking styles start at the edge they walk away from: 31..33 go left from the high edge,
    // 34..36 and 39 go right from the low edge, and 37 and 38 start anywhere between.
    if (m_style >= 31 && m_style <= 33)
        m_walkX = kEdgeHigh;
    else if ((m_style >= 34 && m_style <= 36) || m_style == 39)
        m_walkX = kEdgeLow;
    else if (m_style == 37 || m_style == 38)
        m_walkX = RandomFloatInRange(kEdgeLow, kEdgeHigh);
    else
        m_walkX = 0.0f;
}

void PropMotion::Move(float dt)
{
    const bool positive = FromPositiveSide(m_direction);
    if (m_state == 1)
    {
        // While waiting, the prop is held at its start edge with its idle phase at 0.
        if (m_delay > 0.0f)
        {
            m_phase = 0.0f;
            m_position = positive ? kEdgeHigh : kEdgeLow;
            m_delay -= dt;
        }
        // This is not an else, so the step on which the delay runs out already starts the slide.
        if (m_delay <= 0.0f)
        {
            m_delay = 0.0f;
            // m_gate counts down to 0; while it is above 0, style 16 holds its entry position.
            m_gate = std::fmax(m_gate - dt, 0.0f);
            const float c = RandomFloatInRange(1.5f * dt, 0.5f * dt);
            const bool gated = m_style == 16 && m_gate > 0.0f;
            if (!gated && !IsRoamingStyle(m_style))
                m_position *= 1.0f - 0.75f * std::sin(3.0f * kPi * c);
            // Arrival is tested from the side the prop came from; on arrival it snaps to 0 and is
            // in place.
            const bool arrived = positive ? m_position < 0.001f : m_position > -0.001f;
            if (arrived)
            {
                m_position = 0.0f;
                m_state = 2;
            }
        }
    }
    else if (m_state == 2)
    {
        m_position = 0.0f;
    }
    else if (m_state == 3)
    {
        // The exit delay drains at twice the rate of the entry delay.
        m_delay -= 2.0f * dt;
        if (m_delay <= 0.0f)
        {
            m_delay = 0.0f;
            // Once the delay has run out, style 20's cue is stopped on every step of the exit.
            if (m_style == 20)
            {
                if (SoundPlayer* player = MotionSoundPlayer())
                    player->StopSound(&m_sound);
            }
            if (positive)
            {
                // The prop slides out at 2 units per unit of dt, so going from rest to the edge
                // takes a total dt of 1.
                m_position += 2.0f * dt;
                if (m_position >= kEdgeHigh)
                {
                    m_position = kEdgeHigh;
                    m_state = 0;
                }
            }
            else
            {
                m_position -= 2.0f * dt;
                if (m_position <= kEdgeLow)
                {
                    m_position = kEdgeLow;
                    m_state = 0;
                }
            }
        }
    }

    // Directions 2 and 3 slide horizontally, stretched by 1.5; the other directions slide
    // vertically.
    const float offset = LayoutToWorld(m_position);
    if (m_direction == 2 || m_direction == 3)
        Mat34Translate(m_move, Vec3{offset * 1.5f, 0.0f, 0.0f}, 0);
    else
        Mat34Translate(m_move, Vec3{0.0f, offset, 0.0f}, 0);
}

void PropMotion::Turn(int32_t style)
{
    m_style = style;
    m_phase = 0.0f;
    // SetStyleParameters is not called here, so m_walkX carries over and the new style walks back
    // from where the old one stopped.
    m_facing += 180.0f;
}

void PropMotion::Walk(float dt, float speed, float frequency, bool left, int32_t turnStyle, bool randomTurn,
                      float out[6])
{
    // Speed is counted per 1/60 of dt. At dt = 1/60 and speed 0.0075 the prop moves 0.0075 per
    // call, about 533 calls from edge to edge.
    const float step = speed * dt / 0.016666668f;
    m_walkX = Clamp(left ? m_walkX - step : m_walkX + step, kEdgeLow, kEdgeHigh);
    out[0] = m_walkX;
    out[1] = 0.01f * std::sin(m_phase * frequency);
    const bool atEdge = left ? m_walkX <= kEdgeLow : m_walkX >= kEdgeHigh;
    // A turn style of 0 never turns, so style 39 stops clamped at the high edge.
    bool turn = turnStyle != 0 && atEdge;
    // Random-turn styles also turn when RandomBelow(600) gives 0, with or without reaching an
    // edge.
    if (randomTurn && RandomBelow(600) == 0)
        turn = true;
    if (turn)
        Turn(turnStyle);
}

void PropMotion::IdleCurve(float dt, float out[6])
{
    const float t = m_phase;
    float& x = out[0];
    float& y = out[1];
    float& rx = out[3];
    float& ry = out[4];
    float& rz = out[5];
    // Each style writes only its own entries, and the rest keep what the caller passed (zeros from
    // Update). Angles are in degrees.
    switch (m_style)
    {
    case 1: x = 0.1f * std::sin(t); break;
    case 2: x = 0.1f * std::sin(1.5f * t); break;
    case 3: y = 0.025f * std::sin(t); break;
    case 4: y = 0.01f * std::sin(t); break;
    case 5:
        y = 0.015f * std::sin(5.0f * t);
        rz = 15.0f * std::sin(t);
        break;
    case 6: rz = 15.0f * std::sin(t); break;
    case 7: rz = 5.0f * std::sin(1.2f * t); break;
    case 8: rz = -15.0f * std::sin(t); break;
    case 9: rz = -5.0f * std::sin(1.1f * t); break;
    case 10:
        // A shown hop adds up to 600 * 0.015 = 9 degrees to the base of 10.
        ry = 600.0f * Hop(t, m_gate) + 10.0f;
        rz = 5.0f * std::sin(1.2f * t);
        break;
    case 11: y = Hop(t, m_gate); break;
    case 12:
        x = 0.075f * std::sin(0.5f * t);
        y = 0.01f * std::sin(4.0f * t);
        break;
    case 13:
        x = 0.075f * std::sin(0.75f * t);
        y = 0.01f * std::sin(3.0f * t);
        break;
    case 14:
        x = 0.015f * std::sin(t);
        y = 0.003f * std::sin(4.0f * t);
        break;
    case 15:
        x = 0.015f * std::sin(1.5f * t);
        y = 0.003f * std::sin(3.0f * t);
        break;
    // The prop sinks on the negative half of the slow sine and stays at 0 on the positive half,
    // with a fast small shiver on top.
    case 16: y = std::fmin(0.1f * std::sin(3.0f * t), 0.0f) + 0.0025f * std::sin(25.0f * t); break;
    case 17:
        rz = -150.0f * t;
        x = 0.6f * std::sin((t + 3.14f) / 2.0f) - 0.6f;
        y = Dip(t);
        break;
    case 18:
        ry = 2.0f * std::sin(4.0f * t);
        rz = 3.0f * std::sin(1.8f * t);
        break;
    case 19: rz = 100.0f * t; break;
    case 20:
    {
        rz = 0.5f * std::sin(60.0f * t);
        // The dip ranges from 0 to -3. Reaching -1.5 or below arms the cue, and the first step
        // back above -1.5 while the prop is in place plays it, so the cue sounds once per dip.
        const float dip = std::fmin(3.0f * std::sin(0.75f * t), 0.0f);
        y = dip + 0.005f * std::sin(25.0f * t);
        if (dip > kDipThreshold)
        {
            if (m_state == 2 && m_armed)
            {
                if (SoundPlayer* player = MotionSoundPlayer())
                {
                    player->StopSound(&m_sound);
                    player->Play(kVolcanoCue, &m_sound, 1.0f);
                }
                m_armed = false;
            }
        }
        else
        {
            m_armed = true;
        }
        break;
    }
    case 21:
    case 22:
        rz = 2.5f * std::sin(1.2f * t);
        x = 0.05f * std::sin(t) - 0.05f;
        y = 0.01f * std::sin(8.0f * t);
        if (m_style == 22)
            ry = Clamp(360.0f * std::sin(0.7f * t), 0.0f, 180.0f) + 180.0f;
        break;
    case 23:
        x = 0.05f * std::sin(0.5f * t) + 0.3f * std::sin(0.1f * (t + 3.14f)) - 0.9f;
        y = 0.005f * std::sin(8.0f * t) - 0.02f;
        break;
    case 24:
        x = 0.6f * std::sin((t + 3.14f) / 2.0f) - 0.3f;
        y = Dip(t);
        break;
    case 25:
        rx = 5.0f * std::sin(t);
        ry = 5.0f * std::sin(1.5f * t);
        rz = 5.0f * std::sin(2.5f * t);
        break;
    case 26:
        rz = std::sin(t);
        x = 0.025f * std::sin(0.5f * t);
        break;
    case 27: y = 0.01f * std::sin(0.5f * t); break;
    case 28:
    {
        const float a = std::fabs(std::sin(0.025f * (t + 3.14f)));
        const float b = std::fabs(std::sin(0.025f * (t + 3.15f)));
        // b is taken slightly later than a, so b > a means |sin| is rising. Then v = 1 - a,
        // otherwise a, so v stays in 0..1 and x in -5.1..2.1.
        const float v = b > a ? 1.0f - a : a;
        x = 7.2f * v - 5.1f;
        y = 0.002f * std::sin(30.0f * t);
        break;
    }
    case 29:
    {
        const float r = std::sin(0.2f * (t - 2.0f));
        x = 1.25f * r - 0.5f;
        // The prop faces 180 while r is rising, that is while x grows, and 0 while x falls.
        ry = std::sin(0.2f * (t - 1.99f)) > r ? 180.0f : 0.0f;
        y = 0.02f * std::sin(3.0f * t);
        rz = 5.0f * std::sin(5.0f * t);
        break;
    }
    case 30: rz = 20.0f * std::sin(15.0f * t); break;
    case 31: Walk(dt, 0.0075f, 40.0f, true, 34, false, out); break;
    case 32: Walk(dt, 0.003f, 20.0f, true, 35, false, out); break;
    case 33: Walk(dt, 0.001f, 10.0f, true, 36, false, out); break;
    case 34: Walk(dt, 0.0075f, 40.0f, false, 31, false, out); break;
    case 35: Walk(dt, 0.003f, 20.0f, false, 32, false, out); break;
    case 36: Walk(dt, 0.001f, 10.0f, false, 33, false, out); break;
    case 37: Walk(dt, 0.001f, 10.0f, true, 38, true, out); break;
    case 38: Walk(dt, 0.001f, 10.0f, false, 37, true, out); break;
    case 39: Walk(dt, 0.003f, 10.0f, false, 0, false, out); break;
    default: break;
    }
    // Styles 31..38 take their Y rotation from m_facing; style 39 leaves it at 0.
    if (m_style >= 31 && m_style <= 38)
        ry = m_facing;
}

void PropMotion::Update(float dt)
{
    // Every idle curve is driven by the phase, so it advances before IdleCurve reads it.
    m_phase += dt;
    // Move rebuilds m_move from this identity after the idle curve has been taken.
    Mat34Identity(m_move);
    float curve[6] = {0, 0, 0, 0, 0, 0};
    IdleCurve(dt, curve);
    Mat34Identity(m_idle);
    // Rotations are made about the prop's own position: translate to the origin, rotate about X,
    // then Y, then Z, and translate back. With no rotation, the prop lookup is skipped.
    if (curve[3] != 0.0f || curve[4] != 0.0f || curve[5] != 0.0f)
    {
        Vec3 pivot{0.0f, 0.0f, 0.0f};
        if (PropInterface* prop = GetProp())
            pivot = prop->GetPosition();
        Mat34Translate(m_idle, Vec3Negate(pivot), 0);
        Mat34RotateAxis(m_idle, Vec3{1, 0, 0}, curve[3], 2);
        Mat34RotateAxis(m_idle, Vec3{0, 1, 0}, curve[4], 2);
        Mat34RotateAxis(m_idle, Vec3{0, 0, 1}, curve[5], 2);
        Mat34Translate(m_idle, pivot, 2);
    }
    // Only x and y go through LayoutToWorld; z is scaled by 100, and the shown styles leave it at
    // 0.
    Mat34Translate(m_idle, Vec3{LayoutToWorld(curve[0]), LayoutToWorld(curve[1]), curve[2] * 100.0f}, 2);
    Move(dt);
}

void PropMotion::Apply()
{
    PropInterface* prop = GetProp();
    if (!prop)
        return;
    // An away prop is hidden, and its matrix is not updated.
    if (m_state == 0)
    {
        prop->Hide();
        return;
    }
    prop->Show();
    Matrix43 world;
    // The world matrix combines the idle transform with the slide.
    Mat34Multiply(world, m_idle, m_move);
    Matrix44 matrix;
    Mat34ToMatrix44(matrix, world);
    prop->SetWorldMatrix(matrix);
    prop->SetPoseOverride(nullptr);
}

PropInterface* PropMotion::GetProp() const
{
    // The prop is looked up afresh on each call, so this gives null whenever the board or its
    // scene is missing.
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    PropMotionScene* scene = board ? board->GetScene() : nullptr;
    return scene ? scene->GetProp(m_propIndex) : nullptr;
}

PropInterface* PropMotion::GetPropHidden() const
{
    PropInterface* prop = GetProp();
    if (prop)
        prop->Hide();
    return prop;
}
