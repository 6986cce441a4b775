// The sums game.
#include "game/minigames/sums/SumsGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/minigames/shared/BoardEntry.h"
#include "game/minigames/shared/CanadaBoats.h"
#include "game/minigames/sums/SumTypes.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/data/GameTextTables.h"
#include "game/data/NumberText.h"
#include "game/play/ResultMarker.h"
#include "game/play/RoundState.h"
#include "game/core/WStringList.h"

namespace
{
constexpr int32_t kSumsNoTextId = -1;
constexpr int32_t kSumsPositions = 4;
constexpr float kSumsQuestionScale = 0.125f;
constexpr float kSumsQuestionLayout = 0.4f;
constexpr float kSumsAnswerScale = 0.125f;
// This replaces each '?' of the question text in GenerateQuestion.
constexpr char16_t kSumsQuestionMark = 0x407B;

// Entries of the board the game does not move itself: the sun and two icebergs.
const SceneMotionSpec kSumsNotKept[] = {{7, 0, 0}, {6, 0, 0}, {32, 1, 18}};
// The scene board props, entry by entry: boats, shark, fish, icebergs, huts, buildings, bears, islands,
// the whale and its spout.
const SceneMotionSpec kSumsKept[SumsGame::kBoardProps] = {
    {0, 0, 12}, {1, 0, 23}, {28, 0, 24}, {3, 0, 17}, {8, 0, 0},  {38, 0, 0}, {9, 0, 0},  {2, 0, 0},
    {5, 0, 0},  {25, 0, 0}, {26, 0, 29}, {4, 0, 0},  {10, 0, 0}, {11, 0, 0}, {37, 0, 3}, {31, 0, 16}};

// Pairs a prop slot with the model name that SetProp gives it.
struct SumsNamedSlot
{
    int32_t slot;
    const char* name;
};
// The list follows no slot order; each pair is applied on its own.
const SumsNamedSlot kSumsProps[] = {
    {32, "CAN_SUN01"},
    {4, "CAN_ICEBERG01"},
    {5, "CAN_ICEBERG02"},
    {6, "CAN_ICEBERG03"},
    {7, "CAN_ICEBERG04"},
    {8, "CAN_ICEBERG05"},
    {9, "CAN_ICEBERG06"},
    {10, "CAN_ISLAND01"},
    {11, "CAN_ISLAND02"},
    {0, "CAN_BOAT01"},
    {1, "CAN_BOAT02"},
    {28, "CAN_SHARK01"},
    {37, "CAN_WHALE01"},
    {31, "CAN_SPOUT01"},
    {3, "CAN_FISH01"},
    {38, "CAN_WHALINGHUTS01"},
    {2, "CAN_DISTANTBUILDINGS01"},
    {25, "CAN_POLARBEAR01"},
    {26, "CAN_POLARBEAR02"},
};

// The scene's own entries are all but the kept ones; the intro is over when those and the iceberg of
// entry 11 stand in place.
constexpr int32_t kSumsIntroIceberg = 11;
} // namespace

SumsGame::SumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : CanadaScene(kGameId, -1, owner, sceneContext, kSumsNoTextId, kThemeId, kSumsNoTextId, kSumsPositions)
{
}

void SumsGame::CreateSceneProps()
{
    // The base scene's props come first, then the game's own.
    CanadaScene::CreateSceneProps();
    // The three entries of kSumsNotKept are registered first, and SceneMotions is cleared before
    // the kept entries are added; UpdateGameState later passes SceneMotions to
    // EnterBoardPropsExcept as the props to hold back.
    AddMotions(kSumsNotKept, 3, false);
    SceneMotions().Clear();
    AddMotions(kSumsKept, kBoardProps, true);
    for (const SumsNamedSlot& prop : kSumsProps)
        SetProp(prop.slot, prop.name);
}

void SumsGame::MakeSum(int32_t type)
{
    // Operands and options are copied out of the SumTypes results; the draws come from
    // SumRandomInRange with no user data.
    const SumQuestion sum = MakeSumOfType(type, SumRandomInRange, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        m_operands[i] = sum.operands[i];
    // The correct index equals this draw unless the low end of the options was raised to 1.
    const SumOptions options = MakeSumOptions(sum.answer, RandomBelow(4));
    for (int32_t i = 0; i < 4; ++i)
        m_answerOptions[i] = options.values[i];
    m_correctIndex = options.correctIndex;
}

void SumsGame::GenerateQuestion()
{
    const int32_t d = GameState::Instance()->GetDifficultyIndex();
    // Because m_previousType is stored right after, the same type never comes twice in a row.
    m_questionType = PickSumType(d, m_previousType, SumRandomInRange, nullptr);
    MakeSum(m_questionType);
    m_previousType = m_questionType;

    GameTextTables* tables = GameTextTables::Instance();
    // The text id is kFirstTextId plus the type, one text for each type; without tables the text
    // is empty, but operands and options are still set.
    std::u16string text =
        tables ? tables->GetText(uint32_t(kFirstTextId + m_questionType)) : std::u16string();
    for (char16_t& c : text)
        if (c == u'?')
            c = kSumsQuestionMark;
    WStringList operands;
    // All four operands are passed, with 0 for those the type does not use.
    for (int32_t i = 0; i < 4; ++i)
        operands.PushBack(WStringFromNumber(uint32_t(m_operands[i])));
    SetQuestionText(text, &operands, kSumsQuestionScale, kSumsQuestionLayout);

    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (int32_t i = 0; i < kSumsPositions; ++i)
    {
        std::u16string answer;
        AppendFormattedNumber(answer, uint32_t(m_answerOptions[i]), 1, true);
        choices->AddTextItem(answer, kSumsAnswerScale);
    }
    // There is exactly one correct item, given by its index among the four added above.
    choices->SetUpSingle(false, m_correctIndex);
    choices->PlaceStands(-1, 0.05f);
    choices->PlaceTags(0, 0.0f);
    choices->StartItemsAnimation(0, -0.05f);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(1, 0.0f);
}

// Every frame of the intro draws afresh; the last frame's moves decide where each entry ends up.
void SumsGame::AnimateSceneForQuestion(float)
{
    const int32_t n = GetSceneStep();
    // The boat draw also decides the creature: d 3 forces entry 10, and otherwise one of entries
    // 2, 3 and 10 is picked at random; the other two go out.
    const uint32_t d = MoveCanadaBoats(*this);

    const uint32_t c = d == 3 ? 2 : RandomBelow(3);
    const int32_t creatures[3] = {2, 3, 10};
    for (uint32_t i = 0; i < 3; ++i)
        if (i == c)
            In(creatures[i]);
        else
            Out(creatures[i]);

    // Example: step 3 calls In for 4, 14, 15, 7, 8 and the iceberg 11; from step 5, Out is called
    // for 4, 14, 15, 11, 8, 6 and 9, and In for 5, 7, 12 and 13.
    if (n < 4)
    {
        In(4);
        In(14);
        In(15);
    }
    else
    {
        Out(4);
        Out(14);
        Out(15);
        In(5);
    }
    // From step 2 entry 7 is brought in instead of 6, and from step 3 entry 9 instead of 8;
    // entries 6 and 8 are only sent out from step 5.
    In(n < 2 ? 6 : 7);
    In(n < 3 ? 8 : 9);
    if (n < 5)
        In(kSumsIntroIceberg);
    else
    {
        Out(11);
        Out(8);
        Out(6);
        Out(9);
        In(12);
        In(13);
    }
}

void SumsGame::UpdateGameState(float)
{
    // Returns in any other state, and when there is no round.
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round || round->state != kScenePropsEntering)
        return;
    // The clock is reset on every frame of this step, so it counts from the step's last frame.
    ResetQuestionClock();
    // On the step's first frame every board prop comes in except the kept entries, which the game
    // moves itself in AnimateSceneForQuestion.
    EnterBoardPropsExcept(*round, SceneMotions().Data(), int32_t(SceneMotions().Size()));
    // The intro iceberg is sent in on every frame of the step, since it is one of the kept entries
    // held back above.
    In(kSumsIntroIceberg);
    // With kBoardProps - 1 allowed away, a single prop in place is enough to start the intro;
    // without a board the intro starts at once.
    if (BoardPropsInPlaceBut(kBoardProps - 1))
        SetState(kSceneIntro);
}

GameComponent* CreateSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) SumsGame(owner, sceneContext);
}
