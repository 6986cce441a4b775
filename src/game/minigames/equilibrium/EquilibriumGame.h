// Equilibrium (game 16): a balance with weights at distances 1 to 4 on each side and one missing
// weight; the player picks, from four numbers, the weight that makes the beam level. Played in the old
// gallery.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/scenes/OldGalleryScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

// A balance cell: a weight (1 and more), empty, or the weight the player is asked for.
constexpr int32_t kBalanceEmpty = -1;
constexpr int32_t kBalanceMissing = -2;
constexpr int32_t kBalancePositions = 8;

class EquilibriumGame : public OldGalleryScene
{
  public:
    static constexpr int32_t kGameId = 16;
    static constexpr int32_t kTypeCount = 9;

    EquilibriumGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    // Builds the rows, the answer and the picture; at difficulty 0 a mirror image may stand.
    void PrepareQuestion() override;
    // Empties both rows, then places the weights of that type (0..8) and computes the answer. The span k
    // of the picture is kept.
    void PlaceWeights(int32_t type);

    // Positions 0..3 are the left side at distance 4..1, 4..7 the right side at distance 1..4. Cells
    // below 1 weigh nothing; the answer is |left - right| over the missing weight's distance.
    static void ComputeMoments(const int32_t firstRow[kBalancePositions],
                               const int32_t secondRow[kBalancePositions], int32_t* left, int32_t* right,
                               int32_t* answer);
    // Every distance carries the same total on both sides, the missing weight counted as the answer.
    bool IsMirrorPuzzle() const;
    // The answer and three wrong values near it, at least 1 and distinct, in ascending order; where the
    // answer went.
    static void PickAnswerOptions(int32_t answer, int32_t options[4], int32_t* correctIndex);

    int32_t GetQuestionType() const { return m_type; }
    int32_t GetSpan() const { return m_span; }
    int32_t GetAnswer() const { return m_answer; }
    int32_t GetFirstRow(int32_t i) const
    {
        return i >= 0 && i < kBalancePositions ? m_firstRow[i] : kBalanceEmpty;
    }
    int32_t GetSecondRow(int32_t i) const
    {
        return i >= 0 && i < kBalancePositions ? m_secondRow[i] : kBalanceEmpty;
    }
    int32_t GetAnswerOption(int32_t i) const { return i >= 0 && i < 4 ? m_answerOptions[i] : 0; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    const std::u16string& GetQuestionPicture() const { return m_questionPicture; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    float GetMinAnswerTime() const override { return 20.0f; }

  private:
    // Places the weights of one draw; false when the type must start over.
    bool TryPlaceWeights(int32_t type);
    void ClearRows();
    // The cell of the left or right side at distance 1..4.
    static int32_t LeftCell(int32_t distance) { return 4 - distance; }
    static int32_t RightCell(int32_t distance) { return 3 + distance; }

    int32_t m_correctIndex = -1;
    std::u16string m_questionPicture;
    int32_t m_answerOptions[4] = {0, 0, 0, 0};
    int32_t m_firstRow[kBalancePositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_secondRow[kBalancePositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_type = 0;
    int32_t m_span = 1;
    int32_t m_answer = 0;
};

// The session's factory for game 16; null when memory runs out.
GameComponent* CreateEquilibriumGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
