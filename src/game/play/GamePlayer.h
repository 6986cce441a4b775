// The game's players: one participant's score for the run and that participant's input questions,
// asked of the game input's controller record at the player's input index. Main thread only.
#pragma once

#include <cstdint>

#include "game/core/GamePlayerBase.h"
#include "kernel/qmTypes.h"

class ScreenViewInterface;

class InputPlayer : public GamePlayerBase
{
  public:
    bool IsSelectPressed() const override;
    // Both bounds inclusive, against the game input's pointer for this player.
    bool IsPointerInRect(const PointerRect& rect) const override;
    bool SpareQuery() const override { return false; }
};

class GamePlayer : public InputPlayer
{
  public:
    void SetInputIndex(int32_t index) override { m_inputIndex = index; }
    void PlayerHookA() override {}
    void PlayerHookB() override {}
    void OnPointerInCell() override {}
    void OnPointerOutOfCell() override {}
    void PlayerHookC() override {}
    // Every bit of the mask in that mask of the player's controller record; false for an index outside
    // 0..7.
    bool IsHeld(uint32_t mask) const override;
    bool WasPressed(uint32_t mask) const override;
    bool WasReleased(uint32_t mask) const override;
    void SetTarget(int32_t value) override { m_target = value; }
    int32_t GetTarget() const override { return m_target; }
    int32_t GetPoints() const override { return m_points; }
    void ResetScore() override;
    // Every add or remove answers its argument; removes stop at 0.
    int32_t AddPoints(int32_t n) override;
    int32_t RemovePoints(int32_t n) override;
    int32_t GetBonus() const override { return m_bonus; }
    int32_t AddBonus(int32_t n) override;
    int32_t RemoveBonus(int32_t n) override;
    int32_t GetTotal() const override;
    void SetTally(int32_t value) override { m_tally = value; }
    int32_t GetTally() const override { return m_tally; }
    void SetLives(int32_t value) override { m_lives = value; }
    int32_t GetLives() const override { return m_lives; }
    int32_t AddLives(int32_t n) override;
    int32_t RemoveLives(int32_t n) override;
    bool HasReachedTarget() const override;
    void SetLevel(int32_t value) override { m_level = value; }
    int32_t GetLevel() const override { return m_level; }
    int32_t GetCorrectAnswers() const override { return m_correct; }
    void ResetCorrectAnswers() override { m_correct = 0; }
    int32_t AddCorrectAnswers(int32_t n) override;
    void PlayerHookD(int32_t) override {}

    // The box between two world corners, projected through the view, with its top and bottom edges
    // moved out by margin; the pointer is measured as the view measures the corners.
    bool IsPointerOverBox(const Vec3& corner1, const Vec3& corner2, ScreenViewInterface* view,
                          float margin) const;
    // The cell (column, row) of a split screen: the in-cell or out-of-cell hook runs.
    void TestPointerCell(float column, float row);
};

// The top-left corner of a player's cell of a screen split among 2 to 4 players (cells 0.5 x 0.5).
void GetPlayerScreenCell(float* out, int32_t player, int32_t count);

class GameState;
// The state's four players made anew (the old ones deleted); the first reads input 0.
void MakeGamePlayers(GameState& state);
