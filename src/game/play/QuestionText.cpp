/*
 * Runs the animation of the question box, one display per profile. SetDisplayState picks a state
 * and resets the box's matrix. Update then moves the box each frame: it drops in and bounces,
 * rests with a swing that dies away, or rises out of view. Draw hands the matrix and the text to
 * the answer object table's question box. The box's vertical offset is kept in row 3 of
 * m_transform, and the swing is rebuilt each step from three axis rotations. Displays are made on
 * demand and kept until DestroyQuestionTexts.
 */
#include "game/play/QuestionText.h"

#include <cmath>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/core/GameMaths.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/core/LayoutUnits.h"
#include "kernel/qmMatrix34.h"

namespace
{
QuestionText* g_questionTexts[GameState::kProfileCount] = {};

// out = first then second (row vectors), rotation parts only.
void ThenRotate(Matrix44& out, const Matrix44& first, const Matrix44& second)
{
    // Starting from identity means only the 3x3 rotation is multiplied and the translation row
    // stays zero, so callers set the height afterwards.
    Matrix44 r;
    qmMatrix44Identity(r);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            r.m[i][j] = first.m[i][0] * second.m[0][j] + first.m[i][1] * second.m[1][j] +
                        first.m[i][2] * second.m[2][j];
    out = r;
}
} // namespace

const TextWrapBox& GetUnsetTextBox()
{
    static const TextWrapBox box{kPropUnset, kPropUnset};
    return box;
}

Vec3 QuestionSwingAngles(float swing, float speed, float amplitude, float swingTime)
{
    // With swing 0.05, speed 1 and amplitude 8, the angles peak at 0.8, 2 and about 1.33 degrees.
    return {std::sin(150.0f * swingTime) * (swing * 2.0f * speed * amplitude),
            std::sin(15.0f * swingTime) * (amplitude * 0.25f), std::sin(40.0f * swingTime) * (amplitude * 0.1667f)};
}

QuestionText* QuestionText::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    // A profile index outside the table gives null instead of being used as an index.
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    QuestionText*& entry = g_questionTexts[profile];
    if (!entry)
        entry = new (std::nothrow) QuestionText;
    return entry;
}

QuestionText::QuestionText()
{
    qmMatrix44Identity(m_transform);
}

void QuestionText::Reset()
{
    m_swing = 0.05f;
    m_steady = 0;
    m_wrapWidth = 1.0f;
    m_wrapHeight = 0.4f;
    m_speed = 1.0f;
}

void QuestionText::SetText(const std::u16string& text, float scale, bool wrap)
{
    m_wrap = wrap ? 1 : 0;
    m_text = text;
    if (!GameState::Instance()->IsMultiplayer() || WStringHasSymbolCode(text))
        scale *= 0.8f;
    m_textScale = scale;
}

void QuestionText::SetDisplayState(int32_t state)
{
    // A hidden box ignores hide and rise requests, and a shown box ignores show and drop requests.
    if (m_displayState == kQuestionHidden &&
        (state == kQuestionHidden || state == kQuestionRising || state == kQuestionRisingFast))
        return;
    if (m_displayState == kQuestionShown &&
        (state == kQuestionDropping || state == kQuestionShown || state == kQuestionDroppingFast))
        return;
    m_displayState = state;
    qmMatrix44Identity(m_transform);
    if (state == kQuestionHidden || state == kQuestionDropping || state == kQuestionDroppingFast)
    {
        m_transform.m[3][1] = LayoutToWorld(1.0f);
        m_fallSpeed = 0.0f;
        m_swingTime = 0.0f;
        // Every drop starts from the top with a fresh swing amplitude of 5..8 and the drop phase
        // at 1.
        m_amplitude = RandomFloatInRange(5.0f, 8.0f);
        m_dropPhase = 1.0f;
    }
    else if (state == kQuestionShown || state == kQuestionRising || state == kQuestionRisingFast)
    {
        // Rise multiplies the current height, so it must start just off 0; starting at 0 would
        // never grow.
        m_transform.m[3][1] = LayoutToWorld(0.001f);
    }
}

void QuestionText::Update(float dt)
{
    switch (m_displayState)
    {
    case kQuestionDropping:
        Drop(dt);
        break;
    case kQuestionShown:
        Rest(dt);
        break;
    case kQuestionRising:
        Rise(dt);
        break;
    case kQuestionDroppingFast:
        Drop(3.0f * dt);
        break;
    case kQuestionRisingFast:
        Rise(3.0f * dt);
        break;
    default:
        break;
    }
}

void QuestionText::Drop(float t)
{
    float height = GetHeight();
    if (m_dropPhase == 1.0f)
    {
        // Each fall step grows with m_fallSpeed, which itself grows by m_speed * t, so the drop
        // speeds up.
        height -= LayoutToWorld(m_fallSpeed / 100.0f + m_speed * 0.06f) * 0.5f;
        m_fallSpeed += m_speed * t;
        if (height < LayoutToWorld(0.001f))
            m_dropPhase -= t;
    }
    else if (m_dropPhase != 0.0f)
    {
        m_dropPhase -= 2.0f * t;
        // Each bounce step flips and shrinks the offset: -0.05 becomes 0.02, then -0.008. At t =
        // 1/60 the phase drops below 0.75 after about 7 steps and the box settles.
        height = -height / 2.5f;
        if (m_dropPhase < 0.75f)
        {
            m_dropPhase = 0.0f;
            m_fallSpeed = RandomFloatInRange(1.0f, 3.0f) * m_speed;
            height = 0.0f;
            m_displayState = kQuestionShown;
        }
    }
    m_amplitude = m_amplitude - t > 0.0f ? m_amplitude - t : 0.0f;
    m_swingTime += t * 0.0625f * m_speed;
    if (m_steady == 1)
    {
        qmMatrix44Identity(m_transform);
        m_swingTime = 0.0f;
        m_transform.m[3][1] = height;
    }
    else
    {
        BuildSwing(height);
    }
}

void QuestionText::Rest(float t)
{
    if (m_amplitude != 0.0f)
    {
        // The amplitude decays fast above 3 and slowly below it, but never under 1, so the box
        // always keeps some swing.
        m_amplitude -= m_amplitude > 3.0f ? 10.0f * t : t;
        if (m_amplitude < 1.0f)
            m_amplitude = 1.0f;
    }
    m_swingTime += t * 0.0625f * m_speed;
    BuildSwing(GetHeight());
}

void QuestionText::Rise(float t)
{
    // At t = 1/60 the height grows by a factor of 1 + 1.25 * sin(0.21) ≈ 1.26 per step until it
    // passes the top.
    float height = GetHeight() * (1.0f + 1.25f * std::sin(4.0f * QM_PI * t));
    if (height > LayoutToWorld(1.0f))
    {
        height = LayoutToWorld(1.0f);
        m_displayState = kQuestionHidden;
    }
    m_transform.m[3][1] = height;
}

void QuestionText::BuildSwing(float height)
{
    const Vec3 angles = QuestionSwingAngles(m_swing, m_speed, m_amplitude, m_swingTime);
    Matrix44 x, y, z, xy;
    AxisRotationDegrees(x, 0, angles.x);
    AxisRotationDegrees(y, 1, angles.y);
    AxisRotationDegrees(z, 2, angles.z);
    ThenRotate(xy, x, y);
    ThenRotate(m_transform, xy, z);
    m_transform.m[3][1] = height;
}

void QuestionText::Draw()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerBox* box = table ? table->GetQuestionBox() : nullptr;
    // States beyond kQuestionRisingFast draw nothing.
    if (!box || m_displayState > kQuestionRisingFast)
        return;
    box->SetTransform(m_transform);
    box->Settle();
    const TextWrapBox textBox =
        m_wrap ? TextWrapBox{LayoutToWorld(m_wrapWidth), LayoutToWorld(m_wrapHeight)} : GetUnsetTextBox();
    // An alpha of 0.75 * 255 truncates to 191.
    const SymbolColourBytes black{0, 0, 0, uint8_t(0.75f * 255.0f)};
    box->SetText(m_text, black, textBox, m_textScale, TextAlignment{2, 0}, 0);
}

void DestroyQuestionTexts()
{
    for (QuestionText*& text : g_questionTexts)
    {
        delete text;
        // Setting the entry back to null lets Instance build a new display on its next call.
        text = nullptr;
    }
}
