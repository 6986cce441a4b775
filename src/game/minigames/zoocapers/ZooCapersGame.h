// Zoo Capers (game 19): a parade of three to seven animals on sticks crosses the volcano scene, then two
// to four questions ask about it: which animal walked at a place, which came just before or after
// another, how many of a kind walked. Then a new parade.
#pragma once

#include <cstdint>

#include "game/play/MiniGame.h"

class GameComponent;
class MusicChooser;
class ParadeAnimal;
class ScreenViewInterface;

constexpr int32_t kZooKinds = 7;
constexpr int32_t kZooMaxParade = 7;
constexpr int32_t kZooNoAnimal = INT32_MIN;

// A parade's kinds drawn for a difficulty index: the length n within the row, at least the row's kinds,
// never two elephants side by side. Positions from n on hold kZooNoAnimal. Returns n.
int32_t DrawZooParade(int32_t difficultyIndex, int32_t parade[kZooMaxParade]);

class ZooCapersGame : public MiniGame
{
  public:
    static constexpr int32_t kGameId = 19;
    static constexpr int32_t kThemeId = 22;
    static constexpr int32_t kSceneProps = 15;
    static constexpr int32_t kParadeTextId = 468;

    ZooCapersGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~ZooCapersGame() override;

    void CreateSceneProps() override;
    void GenerateQuestion() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // A new parade of animals waiting to walk (the old one deleted).
    void BuildParade();
    // The parade text comes in.
    void ShowParadeText();
    void ResetAskedFlags();
    // Sets the parade's kinds directly (n of them); the asked flags are cleared.
    void SetParade(const int32_t* kinds, int32_t n);

    int32_t GetParadeLength() const;
    int32_t GetParadeKind(int32_t i) const
    {
        return i >= 0 && i < kZooMaxParade ? m_parade[i] : kZooNoAnimal;
    }
    int32_t GetQuestionsLeft() const { return m_questionsLeft; }
    int32_t CountAskedFlags() const;
    bool WasCountAsked(int32_t kind) const { return kind >= 0 && kind < kZooKinds && m_askedCount[kind]; }
    ParadeAnimal* GetAnimal(int32_t i);
    int32_t GetAnimalCount() { return int32_t(Overlays().Size()); }
    // The kind of question made last: 0 position, 1 before, 2 after, 3 how many.
    int32_t GetLastQuestionKind() const { return m_lastKind; }
    // The animal kind or count the last question expects.
    int32_t GetLastAnswer() const { return m_lastAnswer; }
    // The kind or position the last question asked about.
    int32_t GetLastSubject() const { return m_lastSubject; }
    // The text ids of the last question and of the text put into it.
    int32_t GetLastTextId() const { return m_lastTextId; }
    int32_t GetLastArgumentTextId() const { return m_lastArgumentTextId; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateQuestionBox() override;
    void UpdateGameState(float dt) override;
    void UpdateNextQuestion(float dt) override;

  private:
    // Appends the picture answers: the answer's kind first, then three other kinds (not `avoid`).
    void AddPictureAnswers(int32_t answer, int32_t avoid);
    void DeleteParade();
    // The question text: the text id with the second text in its placeholder.
    void AskZooQuestion(int32_t textId, int32_t argumentTextId);
    bool TryPositionQuestion();
    bool TryBeforeAfterQuestion();
    bool TryCountQuestion();

    int32_t m_questionsLeft = 0;
    int32_t m_parade[kZooMaxParade];
    uint8_t m_askedPosition[kZooMaxParade] = {};
    uint8_t m_askedBefore[kZooKinds] = {};
    uint8_t m_askedAfter[kZooKinds] = {};
    uint8_t m_askedCount[kZooKinds] = {};
    int32_t m_lastKind = -1;
    int32_t m_lastAnswer = -1;
    int32_t m_lastSubject = -1;
    int32_t m_lastTextId = -1;
    int32_t m_lastArgumentTextId = -1;
    bool m_loggedStuck = false;
};

// The session's factory for game 19; null when memory runs out.
GameComponent* CreateZooCapersGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
