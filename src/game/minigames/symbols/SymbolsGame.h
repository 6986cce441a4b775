// Symbols (game 10): an equation with its signs hidden, such as 12 ? 3 = 4; the player picks the sign, or
// the pair of signs, that makes it true. Played on the islands' sea with a fish, an octopus, a boat and a
// submarine coming and going.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/minigames/symbols/SymbolsEquation.h"
#include "game/play/scenes/IslandsScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class SymbolsGame : public IslandsScene
{
  public:
    static constexpr int32_t kGameId = 10;
    static constexpr int32_t kThemeId = 4;
    static constexpr int32_t kPositions = 4;
    static constexpr int32_t kTimesTextId = 399;
    static constexpr int32_t kDivideTextId = 400;
    static constexpr int32_t kOneSignTextId = 423;
    static constexpr int32_t kTwoSignsTextId = 424;
    static constexpr size_t kRecentEquations = 10;

    SymbolsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void CreateSceneProps() override;
    // A new equation none of the recent ones, and the answers: with one operator the four signs in order,
    // with two the right pair first and three wrong pairs.
    void MakeEquation(bool twoOperators);

    const Equation& GetEquation() const { return m_equation; }
    bool HasTwoOperators() const { return m_twoOperators != 0; }
    const OperatorPair& GetAnswerPair(int32_t i) const { return m_answerPairs[size_t(i)]; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    const std::vector<Equation>& GetRecentEquations() const { return m_recentEquations; }
    // "+", "-", and the texts of 399 and 400 for times and divide.
    std::u16string OperatorText(int32_t op);
    // The answer at a position: the template of 423 or 424 with its signs.
    std::u16string AnswerText(int32_t position);

  protected:
    void AnimateSceneForQuestion(float dt) override;
    void UpdateGameState(float dt) override;
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 5.0f; }

  private:
    int32_t m_twoOperators = 0;
    Equation m_equation;
    std::vector<Equation> m_recentEquations;
    std::vector<OperatorPair> m_answerPairs;
    int32_t m_correctIndex = 0;
    std::u16string m_signTexts[4];
    bool m_signTextsMade = false;
    bool m_submarineOut = false;
};

// The session's factory for game 10; null when memory runs out.
GameComponent* CreateSymbolsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
