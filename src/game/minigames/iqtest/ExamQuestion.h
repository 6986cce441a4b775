// One question of the IQ test: the game it comes from, how it is answered, what it asks and shows, what
// the player answered and what is expected. Generated once, the first time its page is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GameComponent;

// Answer styles: 0 a typed number, 1..5 a choice among answer buttons on different sheets.
constexpr int32_t kExamStyleNumber = 0;

struct ExamQuestionKind
{
    int32_t gameId;
    int32_t style;
};
constexpr int32_t kExamKindCount = 10;
extern const ExamQuestionKind kExamQuestionKinds[kExamKindCount];

float ExamQuestionTextScale(int32_t gameId);
float ExamAnswerTextScale(int32_t gameId);

class ExamQuestion
{
  public:
    explicit ExamQuestion(const ExamQuestionKind& kind);

    // Has the game generate its question into the shared question text and answer choices, copies them
    // and clears the game's question. Style 0 expects the number the first expected item's text reads.
    void Generate(GameComponent* game);
    bool IsGenerated() const { return !m_expected.empty(); }
    bool IsAnswered() const { return !m_player.empty(); }
    // Same count, and every expected value among the player's.
    bool IsCorrect() const;
    void SetPlayerAnswers(const std::vector<int32_t>& answers) { m_player = answers; }
    void ClearPlayerAnswers() { m_player.clear(); }

    int32_t GetGameId() const { return m_gameId; }
    int32_t GetStyle() const { return m_style; }
    const std::u16string& GetText() const { return m_text; }
    float GetTextScale() const { return m_textScale; }
    const std::vector<std::u16string>& GetAnswerTexts() const { return m_answerTexts; }
    float GetAnswerTextScale() const { return m_answerTextScale; }
    const std::vector<int32_t>& GetPlayerAnswers() const { return m_player; }
    const std::vector<int32_t>& GetExpectedAnswers() const { return m_expected; }
    // Tests and the game's generators set a question directly.
    void SetGenerated(const std::u16string& text, const std::vector<std::u16string>& answers,
                      const std::vector<int32_t>& expected);

  private:
    int32_t m_gameId;
    int32_t m_style;
    std::u16string m_text;
    float m_textScale;
    std::vector<std::u16string> m_answerTexts;
    float m_answerTextScale;
    std::vector<int32_t> m_player;
    std::vector<int32_t> m_expected;
};
