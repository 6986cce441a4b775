// Number relationships (game 14): three rows of numbers follow one hidden rule; the player picks the
// last number of the third row. Played on Canada's sea with boats, a shark and a fish coming and going.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/minigames/numberrelationships/NumberRules.h"
#include "game/play/scenes/CanadaScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class NumberRelationshipsGame : public CanadaScene
{
  public:
    static constexpr int32_t kGameId = 14;
    static constexpr int32_t kThemeId = 19;
    static constexpr int32_t kTypeCount = 24;

    NumberRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void CreateSceneProps() override;
    // One row of the type; seed is the question's for types 0..4.
    virtual void MakeRow(int32_t type, NumberRow& row, int32_t seed);
    // The three rows, their picture with the asked number as the question mark and the four answer values
    // in ascending order; the answer count, 4.
    int32_t BuildQuestion(std::u16string& picture, std::vector<int32_t>& answers);

    // The answer and three wrong values near it, at least 1 and distinct, in ascending order; where the
    // answer went.
    static void PickAnswerOptions(int32_t answer, std::vector<int32_t>& answers, int32_t* correctIndex);
    // The number a type asks for: f1, f2, f3 or f4.
    static int32_t LastIndexOfType(int32_t type);
    int32_t GetQuestionType() const { return m_type; }
    int32_t GetSeed() const { return m_seed; }
    const NumberRow& GetRow(int32_t i) const { return m_rows[i < 0 || i > 2 ? 0 : i]; }
    int32_t GetAnswer() const { return m_answer; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    void AnimateSceneForQuestion(float dt) override;
    float GetMinAnswerTime() const override { return 17.5f; }

  private:
    void MakeRows();

    int32_t m_correctIndex = 0;
    int32_t m_type = 0;
    int32_t m_seed = 0;
    int32_t m_answer = 0;
    NumberRow m_rows[3];
};

// The session's factory for game 14; null when memory runs out.
GameComponent* CreateNumberRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
