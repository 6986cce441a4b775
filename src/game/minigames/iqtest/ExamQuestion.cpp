// The IQ test's questions.
#include "game/minigames/iqtest/ExamQuestion.h"

#include <algorithm>

#include "game/play/QuestionLog.h"
#include "game/play/AnswerChoices.h"
#include "game/play/MiniGame.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"

// Each entry is {game id, answer style}. Games 16, 14 and 12 are answered with a typed number
// (style 0).
const ExamQuestionKind kExamQuestionKinds[kExamKindCount] = {
    {21, 5}, {20, 3}, {22, 4}, {25, 4}, {23, 2}, {5, 2}, {16, 0}, {14, 0}, {12, 0}, {15, 1},
};

// Scale of the question text per game; any game not listed gets 0.0036.
float ExamQuestionTextScale(int32_t gameId)
{
    switch (gameId)
    {
    case 12:
        return 0.006f;
    case 15:
        return 0.0032f;
    case 20:
    case 21:
        return 0.0022f;
    case 22:
        return 0.0028f;
    case 25:
        return 0.0048f;
    default:
        return 0.0036f;
    }
}

float ExamAnswerTextScale(int32_t gameId)
{
    return gameId == 25 ? 0.005f : 0.0034f;
}

ExamQuestion::ExamQuestion(const ExamQuestionKind& kind)
    : m_gameId(kind.gameId), m_style(kind.style), m_textScale(ExamQuestionTextScale(kind.gameId)),
      m_answerTextScale(ExamAnswerTextScale(kind.gameId))
{
}

void ExamQuestion::Generate(GameComponent* game)
{
    // A game that is not a MiniGame changes nothing, so the question stays ungenerated.
    auto* miniGame = dynamic_cast<MiniGame*>(game);
    if (!miniGame)
        return;
    miniGame->GenerateQuestion();
    // The log call comes between generating and clearing, while the question is still in the
    // shared objects.
    LogGeneratedQuestion(miniGame);
    m_expected.clear();
    m_answerTexts.clear();
    AnswerChoices* choices = AnswerChoices::Instance();
    if (choices)
    {
        // For a number question the expected value is the digits of the item found for answer 0;
        // for a choice question it is that item's index. When no item is found, m_expected stays
        // empty and IsGenerated stays false.
        const int32_t first = choices->FindItemForAnswer(0);
        if (first != kNoAnswerForNumber)
        {
            if (m_style == kExamStyleNumber)
                m_expected.push_back(ParseDigits(choices->GetItemText(first).c_str()));
            else
                m_expected.push_back(first);
        }
        // Every item's text is copied, in item order, so button i shows item i.
        for (int32_t i = 0; i < choices->GetItemCount(); ++i)
            m_answerTexts.push_back(choices->GetItemText(i));
    }
    if (QuestionText* text = QuestionText::Instance())
        m_text = text->GetText();
    // The game's question is cleared only after everything above was copied.
    miniGame->ClearQuestion();
}

bool ExamQuestion::IsCorrect() const
{
    // Order does not matter: expected {1, 3} and player {3, 1} count as correct. Player {1, 2}
    // against expected {1, 3} fails because 3 is missing.
    if (m_player.empty() || m_expected.empty() || m_player.size() != m_expected.size())
        return false;
    for (int32_t e : m_expected)
        if (std::find(m_player.begin(), m_player.end(), e) == m_player.end())
            return false;
    return true;
}

void ExamQuestion::SetGenerated(const std::u16string& text, const std::vector<std::u16string>& answers,
                                const std::vector<int32_t>& expected)
{
    m_text = text;
    m_answerTexts = answers;
    m_expected = expected;
}
