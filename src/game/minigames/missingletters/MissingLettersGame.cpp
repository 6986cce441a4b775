// The missing-letters game.
#include "game/minigames/missingletters/MissingLettersGame.h"

#include <new>
#include <utility>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"
#include "game/data/WordPicker.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kMissingNoTextId = -1;
constexpr float kMissingQuestionScale = 0.175f;
constexpr float kMissingQuestionLayout = 0.05f;
constexpr float kMissingAnswerScale = 0.09f;
// Added before and after each blank glyph, so a blank takes extra room next to its neighbour
// letters.
constexpr float kMissingBlankGap = 2.0f;
constexpr int32_t kMissingSwaps = 20;
// Stands in when the word table gives nothing usable.
const char16_t* const kMissingFallbackWord = u"letters";
const char* const kMissingGentlemen[4] = {"MUSGent_A", "MUSGent_B", "MUSGent_C", "MUSGent_D"};

// The test ignores order, so "tr" and "rt" count as alike. Both strings must have at least two
// characters; the answers always do, because each starts as two spaces.
bool MissingSamePair(const std::u16string& a, const std::u16string& b)
{
    return (a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[0]);
}

// The letter centred on the pen, which ends where it started.
void MissingAppendCentred(std::u16string& text, char16_t letter)
{
    // The pen moves back half the letter's width and the letter advances it by its full width.
    // Moving back half again leaves the pen at its start.
    const float half = MeasureTextWidth(std::u16string(1, letter)) * 0.5f;
    AppendTextXOffsetCode(text, -half);
    text += letter;
    AppendTextXOffsetCode(text, -half);
}
} // namespace

MissingLettersGame::MissingLettersGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MuseumScene(kGameId, -1, owner, sceneContext, kMissingNoTextId, kMissingNoTextId, kAnswers),
      m_source(new CappedWordSource(kMissingLettersWordList, kMaxGrade))
{
}

bool MissingLettersGame::IsBlankable(char16_t c)
{
    return IsLowerCaseLetter(c) && !IsVowel(c);
}

bool MissingLettersGame::IsUsableWord(const std::u16string& word)
{
    if (word == u"nothing")
        return false;
    int32_t blankable = 0;
    for (char16_t c : word)
    {
        if (IsUpperCaseLetter(c))
            return false;
        blankable += IsBlankable(c) ? 1 : 0;
    }
    // Two blankable letters are needed because the two blanks must sit at different blankable
    // positions. With fewer, the position loop in PrepareQuestion could never finish.
    return blankable >= 2;
}

std::u16string MissingLettersGame::DrawWord(int32_t grade)
{
    return m_source.PickWord(grade);
}

std::u16string MissingLettersGame::UsableWord()
{
    // A word with fewer than two consonants could never take its two blanks: it is drawn again.
    for (int32_t draws = 0; draws < kMaxWordDraws; ++draws)
    {
        std::u16string word = DrawWord(GameState::Instance()->GetRandomGrade());
        if (IsUsableWord(word))
            return word;
    }
    if (!m_loggedNoWord)
    {
        m_loggedNoWord = true;
        qkLog("MissingLettersGame: %d words drawn, none usable; a stand-in word is used\n",
              int(kMaxWordDraws));
    }
    return kMissingFallbackWord;
}

void MissingLettersGame::PrepareQuestion()
{
    // A build is redone only when two answer pairs turn out alike, and at most kMaxBuilds builds
    // are made.
    for (int32_t builds = 1;; ++builds)
    {
        m_word = UsableWord();
        m_puzzleWord = m_word;
        for (std::u16string& answer : m_answers)
            answer = u"  ";
        const uint32_t length = uint32_t(m_word.size());
        // Starting at length, which no drawn position can equal, leaves the first blank with no
        // exclusion.
        uint32_t used = length;
        bool secondFirst = false;
        for (int32_t k = 0; k < 2; ++k)
        {
            uint32_t at = 0;
            // The draw repeats until the position is blankable and differs from the first blank.
            // The same letter may still be blanked twice, as with the two t's of a word like
            // "letter".
            do
                at = RandomBelow(length);
            while (at == used || !IsBlankable(m_word[at]));
            secondFirst = k == 1 && at < used;
            used = at;
            // Answer 0 always holds the right letters until the shuffle.
            m_answers[0][size_t(k)] = m_word[at];
            m_puzzleWord[at] = kBlankGlyph;
            for (int32_t a = 1; a < kAnswers; ++a)
            {
                for (;;)
                {
                    // Codes 97 to 122 are a to z. A vowel, or a letter that any earlier answer
                    // already has in this slot, is drawn again, so the four letters in each slot
                    // all differ.
                    const char16_t c = char16_t(RandomInRange(97, 122));
                    bool taken = IsVowel(c);
                    for (int32_t e = 0; e < a && !taken; ++e)
                        taken = m_answers[e][size_t(k)] == c;
                    if (!taken)
                    {
                        m_answers[a][size_t(k)] = c;
                        break;
                    }
                }
            }
        }

        // A pair is read left to right: when the second blank lies before the first, every pair turns.
        if (secondFirst)
            for (std::u16string& answer : m_answers)
                std::swap(answer[0], answer[1]);

        std::u16string shown;
        for (char16_t c : m_puzzleWord)
        {
            if (c != kBlankGlyph)
            {
                shown += c;
                continue;
            }
            AppendTextXOffsetCode(shown, kMissingBlankGap);
            shown += kBlankGlyph;
            AppendTextXOffsetCode(shown, kMissingBlankGap);
        }
        // The puzzle word now carries the gap codes around each blank, as the question shows it.
        m_puzzleWord = shown;

        m_rightAnswer = 0;
        // a and b may be the same, and then that swap changes nothing. The right answer's index
        // follows every swap that moves it.
        for (int32_t s = 0; s < kMissingSwaps; ++s)
        {
            const int32_t a = int32_t(RandomBelow(kAnswers));
            const int32_t b = int32_t(RandomBelow(kAnswers));
            std::swap(m_answers[a], m_answers[b]);
            if (m_rightAnswer == a)
                m_rightAnswer = b;
            else if (m_rightAnswer == b)
                m_rightAnswer = a;
        }

        // Each slot's letters are all different, so only crossed pairs such as "tr" and "rt" can
        // be alike here.
        bool alike = false;
        for (int32_t a = 0; a < kAnswers && !alike; ++a)
            for (int32_t b = a + 1; b < kAnswers && !alike; ++b)
                alike = MissingSamePair(m_answers[a], m_answers[b]);
        if (!alike)
            break;
        // After kMaxBuilds builds, the last puzzle is kept even with alike pairs, and this is
        // logged only once.
        if (builds >= kMaxBuilds)
        {
            if (!m_loggedAlike)
            {
                m_loggedAlike = true;
                qkLog("MissingLettersGame: %d puzzles had two alike pairs; the last is kept\n",
                      int(kMaxBuilds));
            }
            break;
        }
    }
}

void MissingLettersGame::GenerateQuestion()
{
    PrepareQuestion();
    SetQuestionTextById(kTextId, m_puzzleWord, kMissingQuestionScale, kMissingQuestionLayout);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (const std::u16string& answer : m_answers)
    {
        std::u16string text;
        // The two offset pairs place the first letter left of the middle and the second to the
        // right. Each offset is undone, so every answer's text ends where it began.
        ScaleTextOffset(text, -kLetterOffset);
        MissingAppendCentred(text, answer[0]);
        ScaleTextOffset(text, kLetterOffset);
        ScaleTextOffset(text, kLetterOffset);
        MissingAppendCentred(text, answer[1]);
        ScaleTextOffset(text, -kLetterOffset);
        choices->AddTextItem(text, kMissingAnswerScale);
    }
    choices->SetUpSingle(false, m_rightAnswer);
    choices->SetLayout(1);
    choices->StartItemsAnimation(0, 0.25f);
    choices->PlaceStands(0, 0.01f);
    choices->PlaceTags(0, 0.23f);
}

void MissingLettersGame::ReleaseGameData()
{
    for (std::u16string& answer : m_answers)
        answer.clear();
}

void MissingLettersGame::CreateGameProps()
{
    // The four gentlemen props are set starting at slot 0.
    SetProps(0, kMissingGentlemen, 4);
}

GameComponent* CreateMissingLettersGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) MissingLettersGame(owner, sceneContext);
}
