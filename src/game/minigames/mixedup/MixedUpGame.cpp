// The mixed-up game.
#include "game/minigames/mixedup/MixedUpGame.h"

#include <new>
#include <utility>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/play/scenes/WordHistoryPicker.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kMixedUpNoTextId = -1;
constexpr int32_t kMixedUpWordListType = 2; // lengths by grade
constexpr int32_t kMixedUpGradeCap = 8;
constexpr float kMixedUpQuestionScale = 0.08f;
constexpr float kMixedUpQuestionLayout = 0.1f;
constexpr float kMixedUpAnchorX = 0.9f;
constexpr float kMixedUpAnchorY = 1.0f;
constexpr float kMixedUpAnswerScale = 0.08f;

// Ten swaps of two random positions, which may be the same, can leave the word unchanged. A
// one-letter word always comes back as itself.
std::u16string MixedUpJumble(const std::u16string& word)
{
    std::u16string out = word;
    const uint32_t n = uint32_t(out.size());
    if (n == 0)
        return out;
    for (int32_t i = 0; i < MixedUpGame::kJumbleSwaps; ++i)
    {
        const uint32_t a = RandomBelow(n);
        const uint32_t b = RandomBelow(n);
        std::swap(out[a], out[b]);
    }
    return out;
}

// One letter replaced by a letter a-z, drawn again until the jumble changes.
std::u16string MixedUpReplaceOne(const std::u16string& jumble)
{
    // An empty jumble is returned unchanged, because it has no letter to replace.
    if (jumble.empty())
        return jumble;
    std::u16string out;
    do
    {
        out = jumble;
        // A draw of the letter already at that position leaves the jumble the same, so it is drawn
        // again. A different letter changes the letter counts, which means the result can never be
        // an anagram of the word.
        out[RandomBelow(uint32_t(out.size()))] = char16_t(RandomInRange(u'a', u'z'));
    } while (out == jumble);
    return out;
}
} // namespace

MixedUpGame::MixedUpGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : OldGalleryScene(kGameId, -1, owner, sceneContext, kMixedUpNoTextId, kMixedUpNoTextId, kAnswers),
      m_source(new WordHistoryPicker(new CappedWordSource(kMixedUpWordListType, kMixedUpGradeCap)))
{
}

MixedUpGame::~MixedUpGame() = default;

void MixedUpGame::SetWordSource(WordSource* source)
{
    m_source.Reset(source);
}

void MixedUpGame::BuildAnswers()
{
    for (int32_t build = 1;; ++build)
    {
        const bool last = build >= kMaxBuilds;
        // With no source the word is empty, so every jumble equals it and all kMaxBuilds builds
        // run.
        m_word =
            m_source.Get() ? m_source->PickWord(GameState::Instance()->GetRandomGrade()) : std::u16string();
        bool again = false;
        for (int32_t i = 0; i < kAnswers; ++i)
        {
            m_answers[i] = MixedUpJumble(m_word);
            // Any answer equal to the word, including the right answer at index 0, forces another
            // build.
            const bool same = m_answers[i] == m_word;
            again = again || same;
            // A kept last build still gives its wrong answers their replaced letter.
            if (i > 0 && (!same || last))
                m_answers[i] = MixedUpReplaceOne(m_answers[i]);
        }
        if (!again)
            break;
        if (last)
        {
            if (!m_loggedBuilds)
                qkLog(
                    "MixedUpGame: the words still jumbled to themselves after %d builds; the last is kept\n",
                    int(kMaxBuilds));
            m_loggedBuilds = true;
            break;
        }
    }
    // The right answer starts at index 0. Forty swaps of two different positions shuffle the
    // answers, and m_rightAnswer follows its answer.
    m_rightAnswer = 0;
    for (int32_t i = 0; i < kAnswerSwaps; ++i)
    {
        const int32_t c = int32_t(RandomBelow(kAnswers));
        const int32_t d = int32_t(RandomBelowExcept(kAnswers, c));
        std::swap(m_answers[c], m_answers[d]);
        if (m_rightAnswer == c)
            m_rightAnswer = d;
        else if (m_rightAnswer == d)
            m_rightAnswer = c;
    }
}

void MixedUpGame::GenerateQuestion()
{
    BuildAnswers();
    SetQuestionTextById(kTextId, m_word, kMixedUpQuestionScale, kMixedUpQuestionLayout);
    // The question's wrap box is set after its text.
    if (QuestionText* text = QuestionText::Instance())
        text->SetWrapBox(kMixedUpAnchorX, kMixedUpAnchorY);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (const std::u16string& answer : m_answers)
        choices->AddTextItem(answer, kMixedUpAnswerScale);
    choices->SetUpSingle(false, m_rightAnswer);
    StartAnswerAnimations();
}

void MixedUpGame::StartAnswerAnimations()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->StartItemsAnimation(0, -0.9f);
        choices->PlaceStands(0, 0.04f);
        choices->PlaceTags(0, -1.0f);
    }
}

void MixedUpGame::CreateSceneProps()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        // Layout and row offsets are set before the base class builds the gallery props.
        choices->SetLayout(2);
        choices->SetRowOffsets(1, 0, -1);
    }
    OldGalleryScene::CreateSceneProps();
}

// Every position takes the gallery's fifth box and stick.
AnswerBox* MixedUpGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "OGAnswerbox05");
}

AnswerBox* MixedUpGame::CreateStick(int32_t)
{
    return MakeStick(-1, "OGStick05");
}

GameComponent* CreateMixedUpGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) MixedUpGame(owner, sceneContext);
}
