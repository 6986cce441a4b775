// Fractions (game 13): a value shown as a fraction, a decimal or a percentage; the player picks the same
// value in another form, or at the top difficulties the one of four values that differs. Played in the
// castle yard with the knights holding the answers.
#pragma once

#include <cstdint>
#include <string>

#include "game/minigames/fractions/FractionValue.h"
#include "game/play/scenes/MedievalScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class FractionsGame : public MedievalScene
{
  public:
    static constexpr int32_t kGameId = 13;
    static constexpr int32_t kThemeId = 13;
    static constexpr int32_t kPositions = 4;
    static constexpr int32_t kSameValueTextId = 425;
    static constexpr int32_t kOtherFormTextId = 426;
    static constexpr int32_t kOddOneOutTextId = 427;
    static constexpr int32_t kOddOneOutKind = 9;
    // Wrong answers longer than this are drawn again while the rejections last.
    static constexpr size_t kLongestWrongText = 5;
    static constexpr int32_t kMaxRejections = 10;

    FractionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    int32_t GetArrivalStyle() override { return 1; }
    // The next kind of the difficulty's cycle; moves the cursor.
    int32_t NextKind(int32_t difficulty);
    // Fills the given value, the four answers and the right position for a kind 0..9.
    virtual void MakeQuestion(int32_t kind);

    int32_t GetQuestionKind() const { return m_questionKind; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    const FractionValue& GetGivenValue() const { return m_givenValue; }
    const FractionValue& GetAnswer(int32_t i) const { return m_answerValues[i]; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 7.5f; }

  private:
    // False (and one more rejection) while rejections last and the candidate fails.
    bool AcceptWrong(const FractionValue& candidate, int32_t position, bool limitLength, int32_t* rejections);
    bool PassesAnswerCheck(const FractionValue& candidate, int32_t position) const;
    FractionValue NewMultiplier(const FractionValue& v);
    FractionValue DrawWrong(int32_t kind, const FractionValue& right, int32_t difficulty);
    void MakeOddOneOut(int32_t difficulty);
    void MakeMixedFlavours(int32_t difficulty);

    int32_t m_questionKind = 0;
    int32_t m_previousKind = -1;
    int32_t m_correctIndex = 0;
    int32_t m_kindCursor = 0;
    std::u16string m_previousGivenText;
    FractionValue m_givenValue;
    FractionValue m_answerValues[kPositions];
};

// The session's factory for game 13; null when memory runs out.
GameComponent* CreateFractionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
