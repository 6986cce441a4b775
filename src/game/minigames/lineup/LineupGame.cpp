// Lineup.
#include "game/minigames/lineup/LineupGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/core/ShuffleArray.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/play/GlyphProp.h"
#include "game/play/PropContainer.h"
#include "game/play/PropMotion.h"

namespace
{
constexpr int32_t kLineupSceneValue = 10;
constexpr int32_t kLineupThemeId = 10;
constexpr int32_t kLineupNoTextId = -1;
constexpr int32_t kLineupPropSlots = 4;
constexpr int32_t kLineupLayout = 12;
constexpr int32_t kLineupAnswerKind = 5;
// PrepareQuestion uses this count for its random swaps of two different people.
constexpr int32_t kLineupPersonSwaps = 8;
constexpr char16_t kLineupPlusGlyph = u'+';
constexpr float kLineupPlusScale = 1.5f;
constexpr float kLineupQuestionLayout = 0.03f;

// The names are shuffled every question, and only the first kPeople of them name the characters.
const char* const kLineupFigureNames[LineupGame::kFigures] = {"Strongman", "Meerkat", "Orangutan",
                                                              "Astro",     "Girl",    "Granny"};
// Question box nodes by part and shape variant.
const char* const kLineupQuestionNodes[4][3] = {{"Hat_01", "Hat_02", "Hat_03"},
                                                {"Waist_01", "Waist_02", "Waist_03"},
                                                {"ShoeL_01", "ShoeL_02", "ShoeL_03"},
                                                {"ShoeR_01", "ShoeR_02", "ShoeR_03"}};
// Unlike the question box nodes, these character nodes do not vary with the shape variant.
const char* const kLineupCharacterNodes[4] = {"Hat", "Waist", "Shoe_L", "Shoe_R"};
} // namespace

// The names are copied into a member array because GenerateQuestion shuffles that array in place.
LineupGame::LineupGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MiniGame(kGameId, -1, owner, sceneContext, kLineupSceneValue, kLineupThemeId, kLineupNoTextId,
               kLineupPropSlots, kPeople)
{
    for (int32_t i = 0; i < kFigures; ++i)
        m_figureNames[i] = kLineupFigureNames[i];
}

LineupGame::~LineupGame()
{
    ReleaseGameData();
    m_answerParts.Release();
    m_questionParts.Release();
    m_answerBoxes.Release();
}

// Parts and boxes left from an earlier question are removed before the scene is set up again. The
// two silhouette motions are saved for BeginQuestion.
void LineupGame::CreateSceneProps()
{
    RemoveAnswerParts();
    RemoveQuestionParts();
    ForgetAnswerBoxes();
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
    {
        board->AddPropMotion(2, 1, 0);
        board->AddPropMotion(3, 1, 0);
        m_silhouettes[0] = board->AddPropMotion(0, 0, 14);
        m_silhouettes[1] = board->AddPropMotion(1, 0, 14);
        SceneMotions().PushBack(m_silhouettes[0]);
        SceneMotions().PushBack(m_silhouettes[1]);
    }
    SetProp(0, "SHIL01");
    SetProp(1, "SHIL03");
    SetProp(2, "BACK_WALL");
    SetProp(3, "FRONT_WALL");
}

void LineupGame::ReleaseGameData()
{
    RemoveAnswerParts();
    RemoveQuestionParts();
    ForgetAnswerBoxes();
    m_people.clear();
    // The silhouette motions belong to the board, so they are only forgotten.
    m_silhouettes[0] = m_silhouettes[1] = nullptr;
}

AnswerBox* LineupGame::CreateQuestionBox()
{
    return new (std::nothrow) QuestionBoxProp(-1, "LU_QBOX", GetSceneView(), GetPropFactory());
}

// Builds the glyph mesh through the prop factory when there is one, or else through
// CreateGlyphProp. Either way the caller owns the raw pointer, and the scale is applied only to a
// prop that was made.
PropInterface* LineupGame::MakePartProp(char16_t glyph, float scale)
{
    PropInterface* prop = nullptr;
    if (AnswerPropFactory* factory = GetPropFactory())
        prop = factory->MakeProp(-1, GlyphMeshName(glyph).c_str(), GetSceneView()).release();
    else
        prop = CreateGlyphProp(glyph, GetSceneView(), 0, 0).release();
    if (prop)
        prop->SetScale(scale);
    return prop;
}

// The true person gets a random shape 0..2 for each attribute and keeps its default patterns of 0.
// Four copies are made, copies 1 to 3 become the grade's decoys, and the swaps then move the true
// person to an unpredictable place.
void LineupGame::PrepareQuestion()
{
    int32_t g = GameState::Instance()->GetRandomGrade();
    g = g < 0 ? 0 : g > 10 ? 10 : g;
    LineupPerson truth;
    for (int32_t a = 0; a < 3; ++a)
        truth.shape[a] = int32_t(RandomBelow(3));
    m_people.assign(kPeople, truth);
    for (int32_t d = 1; d < kPeople; ++d)
        m_people[size_t(d)] = MakeLineupDecoy(truth, g, d);
    for (int32_t s = 0; s < kLineupPersonSwaps; ++s)
    {
        const int32_t a = int32_t(RandomBelow(kPeople));
        const int32_t b = int32_t(RandomBelowExcept(kPeople, a));
        std::swap(m_people[size_t(a)], m_people[size_t(b)]);
    }
    // Every decoy row changes something, so exactly one person is the true one.
    for (int32_t i = 0; i < kPeople; ++i)
        if (m_people[size_t(i)] == truth)
            m_correctIndex = i;
}

// Each part is detached from the question box before the array deletes it.
void LineupGame::RemoveQuestionParts()
{
    AnswerBox* box = GetQuestionBox();
    for (uint32_t i = 0; i < m_questionParts.Size(); ++i)
        if (box && m_questionParts.At(i))
            box->Detach(m_questionParts.At(i));
    m_questionParts.DeleteAll();
}

void LineupGame::RemoveAnswerParts()
{
    // A character lets go of a part deleted while it wears it, and of the parts it wears when deleted.
    m_answerParts.DeleteAll();
}

// Clears only the table entries still holding this game's boxes, and does so before deleting them.
void LineupGame::ForgetAnswerBoxes()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    for (uint32_t i = 0; i < m_answerBoxes.Size(); ++i)
        if (table && table->GetAnswerBox(int32_t(i)) == m_answerBoxes.At(i))
            table->SetAnswerBox(nullptr, int32_t(i));
    m_answerBoxes.DeleteAll();
}

// If PrepareQuestion has not yet set a valid index, for example while m_correctIndex still holds
// its initial value, the box is left empty.
void LineupGame::BuildQuestion()
{
    RemoveQuestionParts();
    if (m_correctIndex < 0 || m_correctIndex >= int32_t(m_people.size()))
        return;
    const LineupPerson& person = m_people[size_t(m_correctIndex)];
    AnswerBox* box = GetQuestionBox();
    for (int32_t p = 0; p < 4; ++p)
    {
        PropInterface* part = MakePartProp(LineupPartGlyph(person, p), LineupPartScale(person, p));
        if (!part)
            continue;
        // The node follows the shape variant, so a hat with shape 2 goes to "Hat_03". Both shoes
        // read attribute 2 and so share a variant. An out-of-range shape falls back to the first
        // node.
        const int32_t shape = person.shape[LineupPartAttribute(p)];
        if (box)
            box->AttachToNamedNode(part, kLineupQuestionNodes[p][shape < 0 || shape > 2 ? 0 : shape]);
        m_questionParts.PushBack(part);
    }
    // Two plus signs are added, at "Plus0" and "Plus01".
    for (const char* node : {"Plus0", "Plus01"})
    {
        PropInterface* plus = MakePartProp(kLineupPlusGlyph, kLineupPlusScale);
        if (!plus)
            continue;
        if (box)
            box->AttachToNamedNode(plus, node);
        m_questionParts.PushBack(plus);
    }
}

// Builds two boxes with the figure's name. The first is kept and registered in the table at i,
// even when it is null. The second wears the person's parts and is handed to the choices.
void LineupGame::BuildCharacter(int32_t i)
{
    AnswerBox* box =
        new (std::nothrow) CornerBoxProp(-1, m_figureNames[i], GetSceneView(), false, GetPropFactory());
    m_answerBoxes.PushBack(box);
    if (AnswerObjectTable* table = AnswerObjectTable::Instance())
        table->SetAnswerBox(box, i);

    AnswerBox* character =
        new (std::nothrow) CornerBoxProp(-1, m_figureNames[i], GetSceneView(), false, GetPropFactory());
    // If the character cannot be made, no item is added. The item count then stays below kPeople,
    // and BuildAnswers skips setting the answer.
    if (!character)
        return;
    const LineupPerson& person = m_people[size_t(i)];
    for (int32_t p = 0; p < 4; ++p)
        if (PropInterface* part = MakePartProp(LineupPartGlyph(person, p), LineupPartScale(person, p)))
        {
            character->AttachToNamedNode(part, kLineupCharacterNodes[p]);
            m_answerParts.PushBack(part);
        }
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->AddModelItem(character);
}

// Requires the four people from PrepareQuestion; otherwise nothing is built.
void LineupGame::BuildAnswers()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices || int32_t(m_people.size()) != kPeople)
        return;
    RemoveAnswerParts();
    ForgetAnswerBoxes();
    for (int32_t i = 0; i < kPeople; ++i)
        BuildCharacter(i);
    choices->SetLayout(kLineupLayout);
    choices->SetArrivalStyle(kLineupAnswerKind);
    // The correct index is set only when all four characters were added.
    if (choices->GetItemCount() == kPeople)
        choices->SetUpSingle(false, m_correctIndex);
    choices->PlaceStands(3, -0.05f);
    choices->PlaceTags(1, 0.1f);
    choices->StartItemsAnimation(4, -0.75f);
}

// The names are shuffled first so that BuildCharacter picks the new order. BuildQuestion then
// reads m_correctIndex, which PrepareQuestion sets, so these calls must stay in this order.
void LineupGame::GenerateQuestion()
{
    ShuffleArray(m_figureNames, kFigures, 2 * kFigures);
    PrepareQuestion();
    BuildQuestion();
    ClearQuestionText(kLineupQuestionLayout);
    // The line-up is built with the question (not after the pause) so the question's log names the figure;
    // the characters stay out of sight until the answers start.
    BuildAnswers();
}

// The base step runs first, and then the scene step wraps above 2. At step 0 the second silhouette
// enters and the first leaves; at step 1 the reverse happens; at step 2 the second enters and
// nothing leaves.
void LineupGame::BeginQuestion()
{
    MiniGame::BeginQuestion();
    // The silhouettes cycle over three questions.
    if (GetSceneStep() > 2)
        SetSceneStep(0);
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (!board)
        return;
    switch (GetSceneStep())
    {
    case 0:
        board->LeaveProp(m_silhouettes[0]);
        board->EnterProp(m_silhouettes[1]);
        break;
    case 1:
        board->LeaveProp(m_silhouettes[1]);
        board->EnterProp(m_silhouettes[0]);
        break;
    default:
        board->EnterProp(m_silhouettes[1]);
        break;
    }
}

GameComponent* CreateLineupGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) LineupGame(owner, sceneContext);
}
