// The question in play, shown on the question box: the box drops in from above, bounces, settles and
// hangs swinging; when the question is over it rises out of view.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/SymbolText.h"
#include "kernel/qmTypes.h"

// Display states.
constexpr int32_t kQuestionHidden = 0;
constexpr int32_t kQuestionDropping = 1;
constexpr int32_t kQuestionShown = 2;
constexpr int32_t kQuestionRising = 3;
constexpr int32_t kQuestionDroppingFast = 4;
constexpr int32_t kQuestionRisingFast = 5;

// The text box that leaves a text unwrapped.
const TextWrapBox& GetUnsetTextBox();

// The swing's angles in degrees about X, Y and Z at that swing time (sines of radians).
Vec3 QuestionSwingAngles(float swing, float speed, float amplitude, float swingTime);

class QuestionText
{
  public:
    // The current profile's display; null only when the heap is exhausted.
    static QuestionText* Instance();

    QuestionText();

    void Reset();
    void SetSteady(int32_t steady) { m_steady = steady; }
    // Single-player texts, and texts with symbols, are drawn at 0.8 of the scale.
    void SetText(const std::u16string& text, float scale, bool wrap);
    std::u16string GetText() const { return m_text; }
    void ClearText() { m_text.clear(); }
    void SetSwing(float swing) { m_swing = swing; }
    void SetSpeed(float speed) { m_speed = speed; }
    void SetWrapBox(float width, float height) { m_wrapWidth = width, m_wrapHeight = height; }
    // Asking for where the display already is (or is going) changes nothing.
    void SetDisplayState(int32_t state);
    int32_t GetDisplayState() const { return m_displayState; }
    bool IsShown() const { return m_displayState == kQuestionShown; }
    bool IsHidden() const { return m_displayState == kQuestionHidden; }
    void Update(float dt);
    // Puts the question box of the answer object table where the display is and sets its text.
    void Draw();

    void OnLevelStart() {}
    void OnLevelEnd() {}
    void OnSceneReset() {}
    void OnSceneStop() {}

    float GetTextScale() const { return m_textScale; }
    // The box's vertical offset from its resting place.
    float GetHeight() const { return m_transform.m[3][1]; }
    const Matrix44& GetTransform() const { return m_transform; }

  private:
    void Drop(float t);
    void Rest(float t);
    void Rise(float t);
    void BuildSwing(float height);

    std::u16string m_text;
    float m_textScale = 1.0f;
    int32_t m_displayState = kQuestionRisingFast;
    int32_t m_steady = 0;
    float m_swing = 0.05f;
    float m_swingTime = 1.0f;
    float m_fallSpeed = 1.0f;
    float m_wrapWidth = 1.0f;
    float m_wrapHeight = 0.4f;
    float m_dropPhase = 1.0f;
    float m_amplitude = 1.0f;
    Matrix44 m_transform;
    uint8_t m_wrap = 1;
    float m_speed = 1.0f;
};

// Deletes every profile's display; the next Instance makes a new one.
void DestroyQuestionTexts();
