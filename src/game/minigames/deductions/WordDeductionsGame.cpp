// The word deductions game.
#include "game/core/PlayModes.h"
#include "game/minigames/deductions/WordDeductionsGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/data/GameTextTables.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"
#include "game/data/WordDatabases.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kDeductionsNoTextId = -1;
// Number of random row-pair swaps that hide the right row.
constexpr int32_t kDeductionsSwaps = 10;
constexpr int32_t kDeductionsMaxFineGrade = 10;
// Answer time by difficulty, clamped to 0..4 in GetAnswerTimeLimit.
const float kDeductionsAnswerSeconds[5] = {15.0f, 10.0f, 6.0f, 5.0f, 5.0f};
constexpr float kDeductionsQuestionScale = 0.1f;
constexpr float kDeductionsAnchorX = 1.5f;
constexpr float kDeductionsAnchorY = 0.4f;
constexpr float kDeductionsAnswerScale = 0.07f;
// Offsets are written for several players' text size; one player's text is drawn at this scale.
constexpr float kDeductionsSingleScale = 0.8f;

// Wrong-row multipliers by variant (draw 0..3 + 4 x grade) and column.
const int32_t kDeductionsMultipliers[WordDeductionsGame::kVariants * WordDeductionsGame::kGrades]
                                    [WordDeductionsGame::kColumns] = {
                                        {1, 1, 2, 1}, {2, 1, 2, 1}, {2, 2, 1, 1}, {1, 1, 2, 1}, // grade 0
                                        {0, 1, 1, 1}, {2, 0, 1, 1}, {2, 2, 0, 1}, {1, 1, 2, 0}, // grade 1
                                        {0, 0, 1, 1}, {2, 0, 0, 1}, {2, 1, 0, 0}, {0, 1, 2, 0}, // grade 2
                                        {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, // grade 3
                                        {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, // grade 4
};
// A wrong number's step is a draw of 1..this value times the column's multiplier: column 1 with
// multiplier 2 steps by 2, 4 or 6; multiplier 0 keeps the right number.
const int32_t kDeductionsLargestStep[WordDeductionsGame::kColumns] = {2, 3, 3, 1};

// Adapters that ignore the user pointer, so DeductionDraws can carry either these or other
// generators with their own state.
int32_t DeductionsRandomInRange(int32_t low, int32_t high, void*)
{
    return RandomInRange(low, high);
}

bool DeductionsRandomChance(float p, void*)
{
    return RandomChance(p);
}

} // namespace

DeductionDraws DeductionRandomDraws()
{
    // A null user pointer, which the adapters above never read.
    return {DeductionsRandomInRange, DeductionsRandomChance, nullptr};
}

WordDeductionsGame::WordDeductionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : BrickScene(kGameId, -1, owner, sceneContext, kDeductionsNoTextId, kDeductionsNoTextId, kRows)
{
}

float WordDeductionsGame::GetAnswerTimeLimit() const
{
    const int32_t d = std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
    return kDeductionsAnswerSeconds[d];
}

int32_t WordDeductionsGame::Multiplier(int32_t variant, int32_t column)
{
    // Out-of-range input gives 0, which MakeWrongRow treats as keeping the column.
    if (variant < 0 || variant >= kVariants * kGrades || column < 0 || column >= kColumns)
        return 0;
    return kDeductionsMultipliers[variant][column];
}

int32_t WordDeductionsGame::LargestStep(int32_t column)
{
    return column >= 0 && column < kColumns ? kDeductionsLargestStep[column] : 0;
}

void WordDeductionsGame::MakeWrongRow(const Row& right, int32_t grade, Row& out, const DeductionDraws& draws)
{
    grade = std::clamp(grade, 0, kGrades - 1);
    // Picks one of the four table rows in the grade's block: grade 2 with draw 1 is variant 9, {2,
    // 0, 0, 1}, which changes columns 0 and 3.
    const int32_t variant = draws.inRange(0, kVariants - 1, draws.user) + kVariants * grade;
    for (int32_t c = 0; c < kColumns; ++c)
    {
        const int32_t m = Multiplier(variant, c);
        const uint32_t n = right[c];
        if (m == 0)
        {
            out[c] = n;
            continue;
        }
        // d is at least 1, since both the draw and the multiplier are.
        const uint32_t d = uint32_t(draws.inRange(1, LargestStep(c), draws.user) * m);
        // Numbers come from a data file: every step stays within 1..kHighestNumber.
        if (n == 1)
            out[c] = 1 + d;
        else if (n == kHighestNumber)
            out[c] = n - d;
        else if (draws.chance(0.5f, draws.user))
            out[c] = n < kHighestNumber - d ? n + d : kHighestNumber;
        else
            out[c] = n > d + 1 ? n - d : 1;
    }
}

bool WordDeductionsGame::RowsEqual(const Row& a, const Row& b)
{
    for (int32_t c = 0; c < kColumns; ++c)
        if (a[c] != b[c])
            return false;
    return true;
}

std::u16string WordDeductionsGame::FormatRow(const Row& row)
{
    std::u16string text;
    // The IQ test writes all four numbers on one line with three spaces between them.
    if (GameState::Instance()->GetPlayMode() == kPlayModeIqTest)
    {
        for (int32_t c = 0; c < kColumns; ++c)
        {
            if (c)
                text += u"   ";
            text += WStringFromNumber(row[c], true);
        }
        return text;
    }
    // Each number is centred on its column; each line's moves add up to nothing, so the line's own
    // centring leaves the numbers where they are put. Neighbouring moves are joined into one.
    const float column =
        GameState::Instance()->IsMultiplayer() ? kColumnOffset : kColumnOffset / kDeductionsSingleScale;
    for (int32_t line = 0; line < 2; ++line)
    {
        const std::u16string left = WStringFromNumber(row[2 * line], true);
        const std::u16string right = WStringFromNumber(row[2 * line + 1], true);
        const float leftHalf = MeasureTextWidth(left) * 0.5f;
        const float rightHalf = MeasureTextWidth(right) * 0.5f;
        // The three moves and two numbers add up to zero: −c − lh, +2lh for the left number, +2c −
        // lh − rh, +2rh for the right number, −c − rh. Each number is centred at −c or +c and the
        // pen ends where it began.
        AppendTextXOffsetCode(text, -column - leftHalf);
        text += left;
        AppendTextXOffsetCode(text, 2.0f * column - leftHalf - rightHalf);
        text += right;
        AppendTextXOffsetCode(text, -column - rightHalf);
        if (line == 0)
            text += u'\n';
    }
    return text;
}

void WordDeductionsGame::PrepareQuestion()
{
    // Row 0 is built as the right row, and m_correctRow follows it through the swaps.
    m_correctRow = 0;
    m_words.Fill(std::u16string());
    GameState* state = GameState::Instance();
    // The difficulty picks the wrong-row block, while the fine random grade, clamped to 0..10,
    // picks the words.
    const int32_t grade = state->GetDifficulty();
    DeductionRequest request;
    request.row = std::clamp(state->GetRandomGrade(), 0, kDeductionsMaxFineGrade);
    request.count = kColumns;
    // The database repeats a word rather than fall short (and logs it); no database gives empty words.
    const DeductionPool* pool = BuildDeductionWords(request, true);
    for (int32_t c = 0; c < kColumns; ++c)
    {
        // With no pool, the words are empty and the numbers are 0, and the rows are still built
        // from those.
        m_words.At(uint32_t(c)) = pool ? pool->texts[c] : std::u16string();
        m_rows[0][c] = pool ? pool->numbers[c] : 0;
    }
    const DeductionDraws draws = DeductionRandomDraws();
    for (int32_t r = 1; r < kRows; ++r)
        MakeWrongRow(m_rows[0], grade, m_rows[r], draws);
    int32_t remakes = 0;
    // Each remake restarts the scan, since the new row could now equal another one; at most 256
    // remakes are made across all rows.
    for (bool again = true; again && remakes < kMaxRemakes;)
    {
        again = false;
        for (int32_t r = 1; r < kRows && !again; ++r)
            for (int32_t e = 0; e < r && !again; ++e)
                if (RowsEqual(m_rows[r], m_rows[e]))
                {
                    MakeWrongRow(m_rows[0], grade, m_rows[r], draws);
                    again = true;
                    ++remakes;
                }
    }
    // Logged once per game object, not on every question.
    if (remakes >= kMaxRemakes && !m_loggedRemakes)
    {
        qkLog("WordDeductionsGame: rows still equal after %d remakes; they are kept\n", int(kMaxRemakes));
        m_loggedRemakes = true;
    }
    for (int32_t i = 0; i < kDeductionsSwaps; ++i)
    {
        // a may equal b, which swaps a row with itself and changes nothing.
        const int32_t a = int32_t(RandomBelow(kRows));
        const int32_t b = int32_t(RandomBelow(kRows));
        for (int32_t c = 0; c < kColumns; ++c)
            std::swap(m_rows[a][c], m_rows[b][c]);
        // The correct index follows its row: if the right row is at a, it is now at b, and the
        // other way round.
        if (m_correctRow == a)
            m_correctRow = b;
        else if (m_correctRow == b)
            m_correctRow = a;
    }
}

void WordDeductionsGame::GenerateQuestion()
{
    PrepareQuestion();
    GameTextTables* tables = GameTextTables::Instance();
    std::u16string text = tables ? tables->GetText(uint32_t(kTextId)) : std::u16string();
    for (int32_t c = 0; c < kColumns; ++c)
        text = ReplacePlaceholderChar(text, char16_t(c + 1), m_words.At(uint32_t(c)));
    if (QuestionText* question = QuestionText::Instance())
    {
        question->SetWrapBox(kDeductionsAnchorX, kDeductionsAnchorY);
        question->SetText(text, kDeductionsQuestionScale, true);
    }
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (int32_t r = 0; r < kRows; ++r)
        choices->AddTextItem(FormatRow(m_rows[r]), kDeductionsAnswerScale);
    choices->SetUpSingle(false, m_correctRow);
    SetPlacementOffsets();
}

void WordDeductionsGame::ReleaseGameData()
{
    // Clears each word but keeps the array's size.
    for (uint32_t i = 0; i < m_words.Size(); ++i)
        m_words.At(i).clear();
}

GameComponent* CreateWordDeductionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) WordDeductionsGame(owner, sceneContext);
}
