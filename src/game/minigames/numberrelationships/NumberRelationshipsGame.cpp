// The number-relationships game.
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/minigames/shared/CanadaBoats.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"
#include "game/play/ResultMarker.h"
#include "game/play/scenes/NumericLayouts.h"

namespace
{
constexpr int32_t kRelationsNoTextId = -1;
constexpr int32_t kRelationsPositions = 4;
constexpr float kRelationsQuestionScale = 0.075f;
constexpr float kRelationsQuestionLayout = 0.05f;
constexpr float kRelationsAnswerScale = 0.1f;
// Number of clashing draws before PickAnswerOptions falls back to drawing on both sides of the
// answer.
constexpr int32_t kRelationsClashLimit = 10;
// Types from 18 up fill all five numbers of a row. Lower types fill two, three or four.
constexpr int32_t kRelationsFiveNumberTypes = 18;

// Difficulty d picks a type from kRelationsLowType[d] to kRelationsHighType[d]. For example,
// difficulty 2 draws types 12 to 14.
const int32_t kRelationsLowType[5] = {0, 3, 12, 14, 18};
const int32_t kRelationsHighType[5] = {2, 10, 14, 17, 23};

int32_t RelationsR(int32_t low, int32_t high)
{
    return RandomInRange(low, high);
}

// Only types 0 to 4 use a seed, which is the step or factor that every row shares. All other types
// get 0.
int32_t RelationsSeed(int32_t type)
{
    switch (type)
    {
    case 0:
        return RelationsR(1, 5);
    case 1:
        return RelationsR(1, 15);
    case 2:
        return RelationsR(4, 9);
    case 3:
    case 4:
        return RelationsR(2, 5);
    default:
        return 0;
    }
}

// Entries of the board the game does not move itself: the icebergs.
const SceneMotionSpec kRelationsIcebergs[] = {{4, 0, 0}, {5, 0, 0}, {6, 0, 0},
                                              {7, 0, 0}, {8, 0, 0}, {9, 0, 0}};
// The entries it moves question by question: two boats, the shark and the fish.
const SceneMotionSpec kRelationsKept[] = {{0, 0, 12}, {1, 0, 23}, {28, 0, 24}, {3, 0, 17}};
// The whale, its spout and the sun.
const SceneMotionSpec kRelationsNotKept[] = {{37, 0, 3}, {31, 0, 16}, {32, 1, 18}};

struct RelationsNamedSlot
{
    int32_t slot;
    const char* name;
};
const RelationsNamedSlot kRelationsProps[] = {
    {32, "CAN_SUN01"},    {4, "CAN_ICEBERG01"}, {5, "CAN_ICEBERG02"}, {6, "CAN_ICEBERG03"},
    {7, "CAN_ICEBERG04"}, {8, "CAN_ICEBERG05"}, {9, "CAN_ICEBERG06"}, {0, "CAN_BOAT01"},
    {1, "CAN_BOAT02"},    {28, "CAN_SHARK01"},  {37, "CAN_WHALE01"},  {31, "CAN_SPOUT01"},
    {3, "CAN_FISH01"},
};
} // namespace

NumberRelationshipsGame::NumberRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : CanadaScene(kGameId, -1, owner, sceneContext, kRelationsNoTextId, kThemeId, kRelationsNoTextId,
                  kRelationsPositions)
{
}

void NumberRelationshipsGame::CreateSceneProps()
{
    CanadaScene::CreateSceneProps();
    AddMotions(kRelationsIcebergs, 6, false);
    SceneMotions().Clear();
    AddMotions(kRelationsKept, 4, true);
    AddMotions(kRelationsNotKept, 3, false);
    for (const RelationsNamedSlot& prop : kRelationsProps)
        SetProp(prop.slot, prop.name);
}

// Every frame of the intro draws afresh; the last frame's moves decide where each entry ends up.
void NumberRelationshipsGame::AnimateSceneForQuestion(float)
{
    // When MoveCanadaBoats returns 3, case 3 is forced: In(2) and Out(3). Otherwise b is 0, 1 or
    // 2. Case 0 gives In(2) and Out(3), case 1 gives Out(2) and In(3), and case 2 gives both Out.
    const uint32_t d = MoveCanadaBoats(*this);
    const uint32_t b = d == 3 ? 3 : RandomBelow(3);
    if (b == 0 || b == 3)
        In(2);
    else
        Out(2);
    if (b == 1)
        In(3);
    else
        Out(3);
}

int32_t NumberRelationshipsGame::LastIndexOfType(int32_t type)
{
    // Returns the index of a row's result field. Types 0 to 4 are pairs (1), 5 to 10 are triangles
    // (2), 11 to 17 are squares (3), and later types are squares with a centre (4).
    return type <= 4 ? 1 : type <= 10 ? 2 : type <= 17 ? 3 : 4;
}

void NumberRelationshipsGame::MakeRow(int32_t type, NumberRow& row, int32_t s)
{
    int32_t* f = row.f;
    // Fields the type leaves unset stay 0.
    for (int32_t i = 0; i < 5; ++i)
        f[i] = 0;
    switch (type)
    {
    case 0:
        f[0] = RelationsR(1, 6), f[1] = f[0] + s;
        break;
    case 1:
        f[0] = RelationsR(3, 15), f[1] = f[0] + s;
        break;
    case 2:
        f[0] = RelationsR(10, 20), f[1] = f[0] - s;
        break;
    case 3:
        // For example, with seed 4 and f[0] = 2, the row is 2 and 8.
        f[0] = RelationsR(1, 5), f[1] = f[0] * s;
        break;
    case 4:
        f[1] = RelationsR(1, 5), f[0] = f[1] * s;
        break;
    case 5:
        f[0] = RelationsR(3, 15), f[1] = RelationsR(3, 15), f[2] = f[0] + f[1];
        break;
    case 6:
        f[2] = RelationsR(3, 15), f[1] = RelationsR(3, 15), f[0] = f[1] + f[2];
        break;
    case 7:
        f[0] = RelationsR(3, 15), f[2] = RelationsR(3, 15), f[1] = f[0] + f[2];
        break;
    case 8:
        f[0] = RelationsR(2, 6), f[1] = RelationsR(2, 6), f[2] = f[0] * f[1];
        break;
    case 9:
        f[1] = RelationsR(2, 6), f[2] = RelationsR(2, 6), f[0] = f[1] * f[2];
        break;
    case 10:
        f[0] = RelationsR(2, 6), f[2] = RelationsR(2, 6), f[1] = f[0] * f[2];
        break;
    case 11:
        f[0] = RelationsR(2, 6), f[1] = RelationsR(2, 6), f[2] = RelationsR(2, 6);
        f[3] = f[0] + f[1] + f[2];
        break;
    case 12:
        f[0] = RelationsR(8, 15), f[1] = RelationsR(8, 15), f[2] = RelationsR(2, 8);
        f[3] = f[0] + f[1] - f[2];
        break;
    case 13:
        f[0] = RelationsR(2, 9), f[1] = RelationsR(20, 30), f[2] = RelationsR(2, 8);
        f[3] = f[1] - f[0] - f[2];
        break;
    case 14:
        f[0] = RelationsR(2, 9), f[1] = RelationsR(2, 5), f[2] = RelationsR(2, 5);
        f[3] = f[2] * f[1] + f[0];
        break;
    case 15:
        f[0] = RelationsR(3, 6), f[1] = RelationsR(3, 6), f[2] = RelationsR(2, 8);
        f[3] = f[0] * f[1] - f[2];
        break;
    case 16:
        // f[0] is drawn as a multiple of f[2], so the division is exact. With f[2] = 3, f[0] = 4 ×
        // 3 = 12 and f[1] = 5, f[3] = 5 + 4 = 9.
        f[2] = RelationsR(2, 5), f[0] = RelationsR(2, 5) * f[2], f[1] = RelationsR(3, 12);
        f[3] = f[1] + f[0] / f[2];
        break;
    case 17:
        do
        {
            f[1] = RelationsR(2, 5), f[0] = RelationsR(2, 5) * f[1], f[2] = RelationsR(3, 5);
            f[3] = f[2] * (f[0] / f[1]);
        } while (f[2] == f[1]);
        break;
    case 18:
        f[1] = RelationsR(2, 8), f[0] = RelationsR(2, 8), f[2] = RelationsR(2, 8), f[3] = RelationsR(2, 8);
        f[4] = f[0] + f[1] + f[2] + f[3];
        break;
    case 19:
        f[0] = RelationsR(4, 12), f[1] = RelationsR(4, 12), f[3] = RelationsR(4, 12),
        f[2] = RelationsR(2, 10);
        f[4] = f[0] + f[1] + f[3] - f[2];
        break;
    case 20:
        f[0] = RelationsR(8, 15), f[2] = RelationsR(8, 15), f[1] = RelationsR(2, 8), f[3] = RelationsR(2, 8);
        f[4] = f[0] + f[2] - f[1] - f[3];
        break;
    case 21:
        do
        {
            f[0] = RelationsR(2, 8), f[1] = RelationsR(2, 8), f[2] = RelationsR(1, 5),
            f[3] = RelationsR(1, 5);
            f[4] = f[0] + f[1] + f[2] * f[3];
        } while (f[0] == f[1] || f[0] == f[2] || f[0] == f[3] || f[1] == f[2] || f[1] == f[3] ||
                 f[2] == f[3]);
        break;
    case 22:
        do
        {
            f[0] = RelationsR(3, 8), f[1] = RelationsR(3, 5), f[2] = RelationsR(1, 5),
            f[3] = RelationsR(1, 5);
            f[4] = f[0] * f[1] - f[2] - f[3];
        } while (f[4] < 1);
        break;
    default:
        // Serves every type above 22. f[1] is a multiple of f[2], so the division is exact.
        f[0] = RelationsR(2, 10), f[2] = RelationsR(1, 5), f[1] = RelationsR(3, 5) * f[2],
        f[3] = RelationsR(2, 10);
        f[4] = f[3] + f[1] / f[2] + f[0];
        break;
    }
}

void NumberRelationshipsGame::MakeRows()
{
    // All three rows use the same type and seed. Rows 1 and 2 are redrawn until the first fields
    // of all three rows differ.
    MakeRow(m_type, m_rows[0], m_seed);
    const int32_t first = m_rows[0].f[0];
    if (m_type < kRelationsFiveNumberTypes)
    {
        do
            MakeRow(m_type, m_rows[1], m_seed);
        while (m_rows[1].f[0] == first);
        do
            MakeRow(m_type, m_rows[2], m_seed);
        while (m_rows[2].f[0] == first || m_rows[2].f[0] == m_rows[1].f[0]);
        return;
    }
    // Five numbers leave room for a second rule that fits the first two rows: such rows are drawn again.
    for (;;)
    {
        MakeRow(m_type, m_rows[1], m_seed);
        MakeRow(m_type, m_rows[2], m_seed);
        const int32_t second = m_rows[1].f[0];
        const int32_t third = m_rows[2].f[0];
        // The third condition also checks HasRivalRule on the three rows. The loop has no cap, so
        // it runs until a draw passes.
        if (second != first && third != first && third != second &&
            !HasRivalRule(m_rows[0], m_rows[1], m_rows[2]))
            return;
    }
}

void NumberRelationshipsGame::PickAnswerOptions(int32_t answer, std::vector<int32_t>& answers,
                                                int32_t* correctIndex)
{
    answers.assign(4, 0);
    answers[0] = answer;
    // Mode 0 draws from answer - 4 to answer + 3, mode 1 from answer to answer + 7, and mode 2
    // from answer - 7 to answer, each raised to at least 1. With answer 2 in mode 2, only 1 is
    // new. The ten clashes then switch to mode 0, which stays on for the remaining options.
    int32_t mode = int32_t(RandomBelow(3));
    for (size_t n = 1; n < 4; ++n)
    {
        int32_t clashes = 0;
        for (;;)
        {
            const int32_t c = int32_t(RandomBelow(8));
            int32_t value = mode == 1 ? answer + c : mode == 2 ? answer - c : answer + c - 4;
            value = std::max(value, 1);
            if (std::find(answers.begin(), answers.begin() + ptrdiff_t(n), value) ==
                answers.begin() + ptrdiff_t(n))
            {
                answers[n] = value;
                break;
            }
            // Low answers leave a one-sided mode too few values: fall back to both sides.
            if (++clashes >= kRelationsClashLimit)
                mode = 0;
        }
    }
    // The options are distinct, so after sorting the answer is found at exactly one index. That
    // index becomes the right choice.
    std::sort(answers.begin(), answers.end());
    *correctIndex = int32_t(std::find(answers.begin(), answers.end(), answer) - answers.begin());
}

int32_t NumberRelationshipsGame::BuildQuestion(std::u16string& picture, std::vector<int32_t>& answers)
{
    answers.assign(4, 0);
    const int32_t d = std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
    m_type = RandomInRange(kRelationsLowType[d], kRelationsHighType[d]);
    m_seed = RelationsSeed(m_type);
    MakeRows();
    const int32_t last = LastIndexOfType(m_type);
    // The answer is the result field of the third row.
    m_answer = m_rows[2].f[last];

    for (int32_t r = 0; r < 3; ++r)
    {
        int32_t f[5];
        std::copy(m_rows[r].f, m_rows[r].f + 5, f);
        if (r == 2)
            f[last] = -1;
        switch (last)
        {
        case 1:
            AppendNumberPair(picture, f[0], f[1]);
            break;
        case 2:
            AppendNumberTriangle(picture, f[0], f[1], f[2]);
            break;
        case 3:
            AppendNumberSquare(picture, f[0], f[1], f[2], f[3]);
            break;
        default:
            AppendNumberSquareWithCentre(picture, f[0], f[1], f[2], f[3], f[4]);
            break;
        }
    }

    PickAnswerOptions(m_answer, answers, &m_correctIndex);
    // There are always four options.
    return 4;
}

void NumberRelationshipsGame::GenerateQuestion()
{
    std::u16string picture;
    std::vector<int32_t> answers;
    const int32_t count = BuildQuestion(picture, answers);
    SetQuestionText(picture, kRelationsQuestionScale, kRelationsQuestionLayout);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // Numbers are written in plain digits, the same text the number ids of the game texts hold.
    for (int32_t i = 0; i < count; ++i)
        choices->AddTextItem(WStringFromNumber(uint32_t(answers[size_t(i)]), true), kRelationsAnswerScale);
    choices->SetUpSingle(false, m_correctIndex);
    choices->PlaceStands(0, 0.05f);
    choices->PlaceTags(0, 0.0f);
    choices->StartItemsAnimation(0, -0.05f);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(1, 0.0f);
}

GameComponent* CreateNumberRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) NumberRelationshipsGame(owner, sceneContext);
}
