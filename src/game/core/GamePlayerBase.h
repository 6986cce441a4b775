// The players' interface: one participant's score for the run and that participant's input questions.
// The game state holds players through it.
#pragma once

#include <cstdint>

constexpr int32_t kNoInputIndex = 0x7FFFFFFF;

// A rectangle in normalised screen units (0..1, origin top left).
struct PointerRect
{
    float centreX, centreY, width, height;
};

class GamePlayerBase
{
  public:
    virtual ~GamePlayerBase() = default;
    virtual void SetInputIndex(int32_t index) = 0;
    virtual void PlayerHookA() = 0;
    virtual void PlayerHookB() = 0;
    virtual void OnPointerInCell() = 0;
    virtual void OnPointerOutOfCell() = 0;
    virtual void PlayerHookC() = 0;
    virtual bool IsHeld(uint32_t mask) const = 0;
    virtual bool WasPressed(uint32_t mask) const = 0;
    virtual bool WasReleased(uint32_t mask) const = 0;
    virtual bool IsSelectPressed() const = 0;
    virtual bool IsPointerInRect(const PointerRect& rect) const = 0;
    virtual void SetTarget(int32_t value) = 0;
    virtual int32_t GetTarget() const = 0;
    virtual int32_t GetPoints() const = 0;
    virtual void ResetScore() = 0;
    virtual int32_t AddPoints(int32_t n) = 0;
    virtual int32_t RemovePoints(int32_t n) = 0;
    virtual int32_t GetBonus() const = 0;
    virtual int32_t AddBonus(int32_t n) = 0;
    virtual int32_t RemoveBonus(int32_t n) = 0;
    virtual int32_t GetTotal() const = 0;
    virtual void SetTally(int32_t value) = 0;
    virtual int32_t GetTally() const = 0;
    virtual void SetLives(int32_t value) = 0;
    virtual int32_t GetLives() const = 0;
    virtual int32_t AddLives(int32_t n) = 0;
    virtual int32_t RemoveLives(int32_t n) = 0;
    virtual bool HasReachedTarget() const = 0;
    virtual void SetLevel(int32_t value) = 0;
    virtual int32_t GetLevel() const = 0;
    virtual int32_t GetCorrectAnswers() const = 0;
    virtual void ResetCorrectAnswers() = 0;
    virtual int32_t AddCorrectAnswers(int32_t n) = 0;
    virtual void PlayerHookD(int32_t value) = 0;
    virtual bool SpareQuery() const = 0;

    int32_t GetInputIndex() const { return m_inputIndex; }

  protected:
    int32_t m_inputIndex = kNoInputIndex;
    int32_t m_bonus = 0;
    int32_t m_points = 0;
    int32_t m_target = 0;
    int32_t m_tally = 0; // no caller sets it; starts at 0
    int32_t m_lives = 0; // set by the play mode with lives only; starts at 0
    int32_t m_level = 0;
    int32_t m_correct = 0;
};
