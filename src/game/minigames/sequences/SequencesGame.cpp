// The sequences game.
#include "game/minigames/sequences/SequencesGame.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"
#include "game/play/ResultMarker.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kSequencesNoTextId = -1;
// Bounds on the sequence kind for each difficulty index, with the high bound taken from the next
// table; index 2 bounds kinds by 1 and 3.
const int32_t kSequencesLowKind[5] = {0, 0, 1, 2, 2};
const int32_t kSequencesHighKind[5] = {0, 1, 3, 5, 5};
// Seconds per clamped difficulty index.
const float kSequencesAnswerSeconds[5] = {15.0f, 12.0f, 11.0f, 10.0f, 10.0f};
constexpr float kSequencesQuestionScale = 0.115f;
constexpr float kSequencesQuestionLayout = 0.5f;
constexpr float kSequencesAnswerScale = 0.1f;
// Passed to the answer choices as their arrival style when the scene is built.
constexpr int32_t kSequencesAnswerKind = 2;

// The pirates' scenery the sea scene leaves alone: sunset, rocks, islands, the pirate ship and the
// rowing boat.
const SceneMotionSpec kSequencesNotKept[] = {{24, 1, 18}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0},
                                             {21, 0, 0},  {16, 0, 0}, {17, 0, 0}, {22, 0, 4}};
// The sinking ship, its flames and the four barrels, sent in question by question.
const SceneMotionSpec kSequencesKept[] = {{30, 0, 23}, {29, 0, 23}, {12, 0, 6},
                                          {13, 0, 8},  {14, 0, 6},  {15, 0, 8}};

// Pairs a scene slot with the prop name placed there.
struct SequencesNamedSlot
{
    int32_t slot;
    const char* name;
};
// One name for each of the 14 slots in the two motion tables (8 + 6).
const SequencesNamedSlot kSequencesProps[] = {
    {24, "PENPIRATES_SUNSET02"},     {18, "PENPIRATES_ROCK01"},       {19, "PENPIRATES_ROCK02"},
    {20, "PENPIRATES_ROCK03"},       {21, "PENPIRATES_ROCK04"},       {16, "PENPIRATES_ISLANDS01"},
    {17, "PENPIRATES_PIRATESHIP01"}, {22, "PENPIRATES_ROWINGBOAT01"}, {12, "PENPIRATES_BARREL01"},
    {13, "PENPIRATES_BARREL02"},     {14, "PENPIRATES_BARREL03"},     {15, "PENPIRATES_BARREL04"},
    {30, "PENSINKINGSHIP01"},        {29, "PENSHIPFLAMES01"},
};
} // namespace

// The scene is given kAnswers positions.
SequencesGame::SequencesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : PenguinsScene(kGameId, -1, owner, sceneContext, kSequencesNoTextId, kThemeId, kSequencesNoTextId,
                    kAnswers)
{
}

SequencesGame::~SequencesGame()
{
    // Frees the answer numbers' storage when the game is destroyed.
    m_answerNumbers.FreeStorage();
}

int32_t SequencesGame::LowestKind(int32_t difficultyIndex)
{
    // Out-of-range indices read the nearest end of the table.
    return kSequencesLowKind[std::clamp(difficultyIndex, 0, 4)];
}

int32_t SequencesGame::HighestKind(int32_t difficultyIndex)
{
    return kSequencesHighKind[std::clamp(difficultyIndex, 0, 4)];
}

float SequencesGame::GetAnswerTimeLimit() const
{
    return kSequencesAnswerSeconds[std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4)];
}

void SequencesGame::NewSequence()
{
    const int32_t d = GameState::Instance()->GetDifficultyIndex();
    // The kind is drawn at random between the bounds for the current difficulty index.
    const int32_t kind = RandomInRange(LowestKind(d), HighestKind(d));
    m_current.Reset(new SequenceQuestion(CreateSequenceRule(kind)));
}

void SequencesGame::PrepareQuestion()
{
    GameState* state = GameState::Instance();
    // Draws again until a puzzle differs from the last one and has one answer only, or until
    // kMaxDraws draws have been made.
    for (int32_t draws = 1;; ++draws)
    {
        NewSequence();
        m_current->Generate(state->GetDifficulty());
        // The first question has no previous puzzle, so any puzzle follows.
        const bool follows = !m_previous.Get() || m_current->DiffersFrom(*m_previous.Get());
        if (follows && !m_current->HasSecondAnswer())
            break;
        if (draws >= kMaxDraws)
        {
            // The log is written once per game object; m_loggedDraws suppresses it afterwards.
            if (!m_loggedDraws)
                qkLog("SequencesGame: no puzzle of %d draws followed the last one unambiguously; the last is "
                      "kept\n",
                      int(kMaxDraws));
            m_loggedDraws = true;
            break;
        }
    }
    // MakeOptions fills the answer numbers and returns the index of the correct one.
    m_correctAnswer = m_current->MakeOptions(m_answerNumbers, kAnswers);
}

void SequencesGame::GenerateQuestion()
{
    // PrepareQuestion compares against m_previous, so the current puzzle moves into m_previous
    // only after it has been shown.
    PrepareQuestion();
    SetQuestionText(m_current->Text(), kSequencesQuestionScale, kSequencesQuestionLayout);
    ShowAnswers();
    // Keeps this puzzle as the one the next question must differ from.
    m_previous.Reset(m_current.Get());
    m_current.Set(nullptr);
}

void SequencesGame::ShowAnswers()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (uint32_t i = 0; i < m_answerNumbers.Size(); ++i)
        choices->AddTextItem(WStringFromNumber(uint32_t(m_answerNumbers.At(i))), kSequencesAnswerScale);
    // One right item, at the index MakeOptions returned.
    choices->SetUpSingle(false, m_correctAnswer);
    choices->PlaceStands(0, 0.08f);
    choices->PlaceTags(-1, 0.1f);
    choices->StartItemsAnimation(0, 0.1f);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(1, 0.0f);
}

void SequencesGame::CreateSceneProps()
{
    // The base scene's props come first; the motions and names below are added on top of them.
    PenguinsScene::CreateSceneProps();
    // The counts 8 and 6 are the sizes of the two motion tables.
    AddMotions(kSequencesNotKept, 8, false);
    AddMotions(kSequencesKept, 6, true);
    for (const SequencesNamedSlot& prop : kSequencesProps)
        SetProp(prop.slot, prop.name);
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->SetArrivalStyle(kSequencesAnswerKind);
}

// The ship comes in at the third question, catches fire at the fourth (the flames riding on it), goes
// down at the sixth, and the barrels float in at the seventh.
void SequencesGame::AnimateSceneForQuestion(float)
{
    switch (GetSceneStep())
    {
    case 2:
        In(kShipEntry);
        break;
    case 3:
        In(kFlamesEntry);
        // Ties the flames to the ship so that they move with it.
        Sync(kFlamesEntry, kShipEntry);
        break;
    case 5:
        Out(kShipEntry);
        Out(kFlamesEntry);
        break;
    case 6:
        // The four barrels occupy consecutive entries from kFirstBarrelEntry.
        for (int32_t i = 0; i < 4; ++i)
            In(kFirstBarrelEntry + i);
        break;
    default:
        break;
    }
}

AnswerBox* SequencesGame::CreateStick(int32_t position)
{
    char name[24];
    // Positions are zero-based and names one-based: position 0 gives "PENStick1".
    std::snprintf(name, sizeof name, "PENStick%d", int(position + 1));
    return MakeStick(-1, name);
}

void SequencesGame::ReleaseGameData()
{
    // Releases both the current and the previous puzzle, so the next game starts with no previous
    // one.
    m_current.Release();
    m_previous.Release();
    m_answerNumbers.Clear();
}

GameComponent* CreateSequencesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // Null on a failed allocation.
    return new (std::nothrow) SequencesGame(owner, sceneContext);
}
