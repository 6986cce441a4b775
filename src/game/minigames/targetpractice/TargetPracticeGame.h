// Target practice (game 11): a key number N and a row of 3 to 7 numbered targets; the player hits every
// target that is a multiple of N, or every one that divides N, in any order. Played in the castle yard.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/scenes/MedievalScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

constexpr int32_t kTargetModeMultiples = 0;
constexpr int32_t kTargetModeDivisors = 1;

class TargetPracticeGame : public MedievalScene
{
  public:
    static constexpr int32_t kGameId = 11;
    static constexpr int32_t kThemeId = 13;
    static constexpr int32_t kPositions = 7;
    static constexpr int32_t kMultiplesTextId = 498;
    static constexpr int32_t kDivisorsTextId = 499;
    // A right multiple stays below this; a divisors question's N at most the next.
    static constexpr int32_t kMultipleLimit = 150;
    static constexpr int32_t kDivisorKeyLimit = 200;

    TargetPracticeGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~TargetPracticeGame() override;

    void GenerateQuestion() override;
    // Draws the mode, N and the targets; never the previous mode with the previous N.
    void PrepareQuestion() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    int32_t GetArrivalStyle() override { return 4; }

    int32_t GetTargetCount() const { return m_targetCount; }
    int32_t GetKeyNumber() const { return m_keyNumber; }
    int32_t GetMode() const { return m_mode; }
    const std::vector<int32_t>& GetTargetNumbers() const { return m_targetNumbers; }
    const std::vector<int32_t>& GetRightTargets() const { return m_rightTargets; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    // The minimum lies above the maximum: 10 s at difficulty 0 up to 20 s at 4.
    float GetMinAnswerTime() const override { return 20.0f; }
    float GetMaxAnswerTime() const override { return 10.0f; }

  private:
    void MakeMultiples(int32_t d, int32_t rightCount);
    void MakeDivisors(int32_t d, int32_t rightCount);
    void MixTargets();

    int32_t m_targetCount = 0;
    int32_t m_keyNumber = 0;
    int32_t m_mode = kTargetModeMultiples;
    std::vector<int32_t> m_targetNumbers;
    std::vector<int32_t> m_rightTargets;
    int32_t m_previousMode = -1;
    int32_t m_previousKeyNumber = -1;
};

// The session's factory for game 11; null when memory runs out.
GameComponent* CreateTargetPracticeGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
