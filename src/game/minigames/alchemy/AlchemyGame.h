// Alchemy (game 21): three recipes mixing red, green and blue, then a mixing task of one to three mixes;
// the player answers red, green or blue: what the task makes or, in the hardest mode, the hidden
// ingredient. Played in the brick street.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/scenes/BrickScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

struct AlchemyRecipe
{
    int32_t first, second, result;
};

class AlchemyGame : public BrickScene
{
  public:
    static constexpr int32_t kGameId = 21;
    static constexpr int32_t kUnknown = 9; // a colour drawn as a question mark
    static constexpr char16_t kRecipeBlob = 0x400F;
    static constexpr char16_t kMixGlyph = 0x400D;
    static constexpr char16_t kResultBlob = 0x400C;
    static constexpr char16_t kQuestionMark = 0x407B;

    AlchemyGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~AlchemyGame() override;

    void GenerateQuestion() override;
    void PrepareQuestion() override;
    // 15, 15, 15, 10, 10 s by difficulty.
    float GetAnswerTimeLimit() const override;

    // 0 at difficulty 0, 0 or 1 at 1, 2 or 3 above.
    static int32_t ChooseMode(int32_t difficulty);
    // x with itself is x; two colours give their recipe's result.
    int32_t Mix(int32_t x, int32_t y) const;

    int32_t GetCorrectIndex() const { return m_correctIndex; }
    int32_t GetMode() const { return m_mode; }
    const AlchemyRecipe& GetRecipe(int32_t i) const { return m_recipes[i < 0 ? 0 : i > 2 ? 2 : i]; }
    // The task's operands as drawn: (d, e), (l, h), (o, t).
    int32_t GetOperand(int32_t i) const { return i >= 0 && i < 6 ? m_operands[i] : 0; }
    const std::u16string& GetQuestion() const { return m_question; }
    void SetRecipesForTest(const AlchemyRecipe (&recipes)[3]);

  private:
    int32_t m_correctIndex = 0;
    int32_t m_mode = 0;
    AlchemyRecipe m_recipes[3] = {{2, 3, 4}, {2, 4, 3}, {3, 4, 2}};
    int32_t m_operands[6] = {0, 0, 0, 0, 0, 0};
    std::u16string m_question;
};

// The session's factory for game 21; null when memory runs out.
GameComponent* CreateAlchemyGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
