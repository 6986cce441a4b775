// Lineup (game 28): the question box shows an outfit (hat, waist piece, shoes); the player picks the one
// of four characters who wears exactly that outfit. The decoys differ by shape at low grades and only
// by one part's pattern at the top grade.
#pragma once

#include <cstdint>
#include <vector>

#include "game/minigames/lineup/LineupPerson.h"
#include "game/play/MiniGame.h"

class GameComponent;
class MusicChooser;
class PropInterface;
class ScreenViewInterface;

class LineupGame : public MiniGame
{
  public:
    static constexpr int32_t kGameId = 28;
    static constexpr int32_t kPeople = 4;
    static constexpr int32_t kFigures = 6;

    LineupGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~LineupGame() override;

    void CreateSceneProps() override;
    void ReleaseGameData() override;
    void GenerateQuestion() override;
    // Draws the true person and the grade's three decoys, shuffled.
    void PrepareQuestion() override;

    const std::vector<LineupPerson>& GetPeople() const { return m_people; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    const char* GetFigureName(int32_t i) const { return i >= 0 && i < kFigures ? m_figureNames[i] : nullptr; }
    uint32_t GetQuestionPartCount() const { return m_questionParts.Size(); }
    uint32_t GetAnswerPartCount() const { return m_answerParts.Size(); }
    // 0 "SHIL01", 1 "SHIL03".
    PropMotion* GetSilhouetteMotion(int32_t i) const { return i == 0 || i == 1 ? m_silhouettes[i] : nullptr; }

  protected:
    AnswerBox* CreateQuestionBox() override;
    float GetMinAnswerTime() const override { return 2.0f; }
    float GetMaxAnswerTime() const override { return 10.0f; }
    int32_t GetIntroFrames() const override { return 90; }
    void BeginQuestion() override;

  private:
    // A glyph prop of an outfit part (or the plus sign) at a scale; null when it could not be made.
    PropInterface* MakePartProp(char16_t glyph, float scale);
    void BuildQuestion();
    void BuildCharacter(int32_t i);
    void BuildAnswers();
    void RemoveQuestionParts();
    void RemoveAnswerParts();
    void ForgetAnswerBoxes();

    std::vector<LineupPerson> m_people;
    int32_t m_correctIndex = int32_t(0x80000000u);
    OwningArray<PropInterface> m_answerParts;   // the outfit glyphs the characters wear
    OwningArray<PropInterface> m_questionParts; // the glyphs on the question box
    const char* m_figureNames[kFigures];
    OwningArray<AnswerBox> m_answerBoxes;
    PropMotion* m_silhouettes[2] = {}; // "SHIL01", "SHIL03": the board's
};

// The session's factory for game 28; null when memory runs out.
GameComponent* CreateLineupGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
