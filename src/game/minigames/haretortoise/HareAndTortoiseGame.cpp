// Hare and Tortoise.
#include "game/minigames/haretortoise/HareAndTortoiseGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/minigames/haretortoise/RacePath.h"
#include "game/minigames/haretortoise/Racer.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/play/PropMotion.h"
#include "game/play/ResultMarker.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kRaceSceneValue = 10;
constexpr int32_t kRaceThemeId = 5;
constexpr int32_t kRaceNoTextId = -1;
constexpr int32_t kRacePropSlots = 9;
// Two answers: the tortoise at position 0, the hare at 1.
constexpr int32_t kRacePositions = 2;
constexpr float kRaceQuestionScale = 0.095f;
constexpr float kRaceQuestionLayout = 0.05f;
// Loser's slowest top speed by difficulty index; the fastest is one more.
const float kRaceLoserSpeed[5] = {1.8f, 2.8f, 3.5f, 4.8f, 4.8f};
// A winner's time never reaches zero with the tables above; the floor keeps a bad grade finite.
constexpr float kRaceShortestWinnerSeconds = 0.1f;
// Race path indices of GetRacePath, and the pathways they show (index into the pathway motions).
constexpr int32_t kRaceTortoisePath1 = 0, kRaceTortoisePath2 = 1, kRaceHarePath1 = 2, kRaceHarePath2 = 3;
// Pathway motion indices in the order 01B, 01A, 02B, 02A, which are prop slots 4, 3, 6 and 5.
constexpr int32_t kRacePathway01B = 0, kRacePathway01A = 1, kRacePathway02B = 2, kRacePathway02A = 3;

// May be null; several callers test it.
RoundState* RaceRound()
{
    return RoundState::View(RoundState::Instance());
}
} // namespace

HareAndTortoiseGame::HareAndTortoiseGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MiniGame(kGameId, -1, owner, sceneContext, kRaceSceneValue, kRaceThemeId, kRaceNoTextId, kRacePropSlots,
               kRacePositions)
{
}

HareAndTortoiseGame::~HareAndTortoiseGame() = default;

// Keeps the stone head and palm tree motions in SceneMotions so they can come and go during the
// question. Keeps the four pathway motions by index so that only the two chosen pathways enter.
// Ends in kRaceSetUp so the first UpdateGameState builds a race.
void HareAndTortoiseGame::CreateSceneProps()
{
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (board)
    {
        board->AddPropMotion(0, 1, 0);
        SceneMotions().PushBack(board->AddPropMotion(7, 0, 0)); // stone head
        SceneMotions().PushBack(board->AddPropMotion(8, 0, 0)); // palm tree
        board->AddPropMotion(1, 0, 0);
        board->AddPropMotion(2, 0, 0);
        m_pathwayMotions[kRacePathway01B] = board->AddPropMotion(4, 0, 0);
        m_pathwayMotions[kRacePathway01A] = board->AddPropMotion(3, 0, 0);
        m_pathwayMotions[kRacePathway02B] = board->AddPropMotion(6, 0, 0);
        m_pathwayMotions[kRacePathway02A] = board->AddPropMotion(5, 0, 0);
    }
    SetState(kRaceSetUp);
    SetProp(0, "HTSKY01");
    SetProp(7, "HTSTONEHEAD00");
    SetProp(8, "HTPALMTREE00");
    SetProp(1, "HTPLANTROW00");
    SetProp(2, "HTPLANTROW01");
    SetProp(3, "HTPATHWAY01A");
    SetProp(4, "HTPATHWAY01B");
    SetProp(5, "HTPATHWAY02A");
    SetProp(6, "HTPATHWAY02B");
}

// Answer positions follow the racer order: 0 is the tortoise box, 1 the hare box; any other
// position gets the base box.
AnswerBox* HareAndTortoiseGame::CreateAnswerBox(int32_t position)
{
    if (position == 0)
        return new (std::nothrow)
            CornerBoxProp(-1, "HTANSWERTORTOISE", GetSceneView(), false, GetPropFactory());
    if (position == 1)
        return new (std::nothrow) CornerBoxProp(-1, "HTANSWERHARE", GetSceneView(), false, GetPropFactory());
    return MiniGame::CreateAnswerBox(position);
}

AnswerBox* HareAndTortoiseGame::CreateQuestionBox()
{
    return new (std::nothrow)
        QuestionBoxProp(GetPropOwnerId(), "HTQUESTIONBOX01", GetSceneView(), GetPropFactory());
}

// Overlays can hold other props, so each one is cast and matched by its racer index; the first
// match is returned.
Racer* HareAndTortoiseGame::GetRacer(int32_t index)
{
    for (uint32_t i = 0; i < Overlays().Size(); ++i)
    {
        Racer* racer = dynamic_cast<Racer*>(Overlays().At(i));
        if (racer && racer->GetIndex() == index)
            return racer;
    }
    return nullptr;
}

// Clearing first means a second set-up replaces the pair instead of adding two more racers to the
// overlays.
void HareAndTortoiseGame::CreateRacers()
{
    ClearExtraProps(); // a race set up twice keeps one pair
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    for (int32_t i = Racer::kTortoise; i <= Racer::kHare; ++i)
    {
        PropInterface* model = CreateModelProp(i == Racer::kTortoise ? "HTTORTOISE" : "HTHARE");
        Racer* racer = new (std::nothrow) Racer(i, model, GetSceneView(), GetPropFactory());
        // The model was made for this racer, so it is deleted here when the racer cannot be
        // allocated; the race then goes on with the other racer only.
        if (!racer)
        {
            delete model;
            continue;
        }
        Vec3 start = {0.0f, 0.0f, 0.0f};
        // Without a board, the racer starts at the origin.
        if (board)
            board->GetPlacement(&start, RacerLaneSlot(i), 1.0f, 0.0f, 0.0f);
        racer->SetPosition(start);
        racer->ApplyTransform();
        racer->AttachToStick(model);
        Overlays().PushBack(racer);
    }
}

// Gives the loser a random top speed, works out its remaining time, and sets the winner's speed to
// finish earlier. Speeds are distance per sixtieth of a second, so remaining / speed / 60 is
// seconds. Example: loser speed 2.5 with 1500 left gives 1500 / 2.5 / 60 = 10 s; grade 6 gives tW
// = 10 - 1 = 9 s; a winner with 1080 left gets 1080 / 540 = 2; the limit is 0.8 x 10 = 8 s.
void HareAndTortoiseGame::SetUpRace(Racer& winner, Racer& loser)
{
    int32_t d = GameState::Instance()->GetDifficultyIndex();
    d = d < 0 ? 0 : d > 4 ? 4 : d;
    // The table's smallest entry is 1.8, so the loser's speed is never zero in the division below.
    const float a = kRaceLoserSpeed[d];
    loser.SetTopSpeed(RandomFloatInRange(a, a + 1.0f));
    int32_t g = GameState::Instance()->GetRandomGrade();
    g = g < 0 ? 0 : g > 10 ? 10 : g;

    const float loserLength = loser.GetPath() ? loser.GetPath()->Length() : 0.0f;
    const float winnerLength = winner.GetPath() ? winner.GetPath()->Length() : 0.0f;
    const float tL = (loserLength - loser.GetDistance()) / loser.GetTopSpeed() / 60.0f;
    // The margin runs from 2.2 s at grade 0 down to 0.2 s at grade 10.
    float tW = tL - float(11 - g) / 5.0f;
    if (tW < kRaceShortestWinnerSeconds)
    {
        qkLog("HareAndTortoise: winner's time %g s at grade %d is raised to %g s\n", double(tW), g,
              double(kRaceShortestWinnerSeconds));
        tW = kRaceShortestWinnerSeconds;
    }
    winner.SetTopSpeed((winnerLength - winner.GetDistance()) / (tW * 60.0f));
    const float limit = 0.8f * tL;
    if (RoundState* round = RaceRound())
        round->timeLimit = limit > kMinAnswerLimit ? limit : kMinAnswerLimit;
}

// Order matters: paths and the head start are set before SetUpRace, which reads each racer's path
// length and distance.
void HareAndTortoiseGame::SetUpNewRace()
{
    CreateRacers();
    Racer* tortoise = GetRacer(Racer::kTortoise);
    Racer* hare = GetRacer(Racer::kHare);
    // All four pathways start unchosen; then one tortoise pathway (01B or 02B) and one hare
    // pathway (01A or 02A) are marked, in step with the path each racer runs.
    for (int32_t i = 0; i < 4; ++i)
        m_pathwayChosen[i] = 0;
    if (tortoise)
        tortoise->ResetRace();
    if (hare)
        hare->ResetRace();

    const bool tortoiseFirst = RandomChance(0.5f);
    m_pathwayChosen[tortoiseFirst ? kRacePathway01B : kRacePathway02B] = 1;
    const bool hareFirst = RandomChance(0.5f);
    m_pathwayChosen[hareFirst ? kRacePathway01A : kRacePathway02A] = 1;
    if (tortoise)
        tortoise->SetPath(&GetRacePath(tortoiseFirst ? kRaceTortoisePath1 : kRaceTortoisePath2));
    if (hare)
        hare->SetPath(&GetRacePath(hareFirst ? kRaceHarePath1 : kRaceHarePath2));

    // The head start goes to the hare with a chance of about one in six, otherwise to the
    // tortoise, independently of the winner.
    const float headStart = RandomFloatInRange(100.0f, 600.0f);
    Racer* ahead = RandomChance(0.166f) ? hare : tortoise;
    if (ahead)
        ahead->SetDistance(headStart);

    // The winner is a coin toss, so a head start does not decide the race; SetUpRace fits both
    // speeds to this choice.
    m_winnerIndex = RandomChance(0.5f) ? Racer::kHare : Racer::kTortoise;
    Racer* winner = m_winnerIndex == Racer::kHare ? hare : tortoise;
    Racer* loser = m_winnerIndex == Racer::kHare ? tortoise : hare;
    if (winner && loser)
        SetUpRace(*winner, *loser);

    // Straight on to the pathways' entrance, the entered flag as it was.
    if (RoundState* round = RaceRound())
    {
        round->state = kScenePropsEntering;
        round->timeLimit -= 1.0f;
    }
}

void HareAndTortoiseGame::GenerateQuestion()
{
    SetQuestionTextById(kTextId, kRaceQuestionScale, kRaceQuestionLayout);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // Tortoise first: the answer is the winner's index.
    for (const char* model : {"HTANSWERTORTOISE", "HTANSWERHARE"})
        choices->AddModelItem(
            new CornerBoxProp(GetPropOwnerId(), model, GetSceneView(), false, GetPropFactory()));
    choices->SetUpSingle(false, m_winnerIndex);
    choices->StartItemsAnimation(-2, -0.3f);
    choices->PlaceTags(-2, 0.0f);
    choices->PlaceStands(-2, -0.03f);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(-1, 0.0f);
}

// Every overlay that is a racer moves on each call, whatever the round state; each update override
// of this class ends with this call.
void HareAndTortoiseGame::UpdateRacers(float dt)
{
    for (uint32_t i = 0; i < Overlays().Size(); ++i)
        if (Racer* racer = dynamic_cast<Racer*>(Overlays().At(i)))
            racer->Update(dt);
}

// True as soon as one racer is in the given racer state.
bool HareAndTortoiseGame::AnyRacerIn(int32_t state)
{
    for (uint32_t i = 0; i < Overlays().Size(); ++i)
    {
        Racer* racer = dynamic_cast<Racer*>(Overlays().At(i));
        if (racer && racer->GetState() == state)
            return true;
    }
    return false;
}

// Each call tosses a coin per scene motion (stone head, palm tree) to send it in or out, then
// moves the racers.
void HareAndTortoiseGame::AnimateSceneForQuestion(float dt)
{
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        for (uint32_t i = 0; i < SceneMotions().Size(); ++i)
        {
            PropMotion* motion = SceneMotions().At(i);
            if (RandomBelow(2) == 1)
                board->EnterProp(motion);
            else
                board->LeaveProp(motion);
        }
    UpdateRacers(dt);
}

// Holds the question clock while the pathways come in. The entered flag is consumed once: the
// board enters every prop except the two unchosen pathways and the scene motions, which are left
// to AnimateSceneForQuestion. The round moves to the intro once nothing is still entering, or at
// once without a board.
void HareAndTortoiseGame::UpdatePathwaysEntering()
{
    ResetQuestionClock();
    RoundState* round = RaceRound();
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (round->entered)
    {
        round->entered = 0;
        if (board)
        {
            // The two pathways not run this race stay out, with the scene's own props.
            VectorArray<PropMotion*> except;
            for (int32_t i = 0; i < 4; ++i)
                if (!m_pathwayChosen[i])
                    except.PushBack(m_pathwayMotions[i]);
            for (uint32_t i = 0; i < SceneMotions().Size(); ++i)
                except.PushBack(SceneMotions().At(i));
            board->EnterPropsExcept(except.Data(), int32_t(except.Size()));
            // except is a local array whose storage is released explicitly after use.
            except.FreeStorage();
        }
    }
    if (!board || !board->AnyPropEntering())
        SetState(kSceneIntro);
}

// Runs the game's own states, holding the question clock in each so that the set-up and the
// racers' rise use no answer time.
void HareAndTortoiseGame::UpdateGameState(float dt)
{
    RoundState* round = RaceRound();
    if (!round)
        return;
    switch (round->state)
    {
    case kRaceSetUp:
        ResetQuestionClock();
        SetUpNewRace();
        break;
    case kScenePropsEntering:
        UpdatePathwaysEntering();
        break;
    case kRaceRising:
    {
        ResetQuestionClock();
        round->entered = 0;
        bool allRunning = true;
        for (uint32_t i = 0; i < Overlays().Size(); ++i)
        {
            Racer* racer = dynamic_cast<Racer*>(Overlays().At(i));
            if (racer && racer->GetState() != kRacerRunning)
                allRunning = false;
        }
        // Answering starts only when every racer reports running; with no racers in the overlays,
        // it starts at once.
        if (allRunning)
            SetState(kSceneAnswering);
        break;
    }
    default:
        ResetQuestionClock();
        break;
    }
    UpdateRacers(dt);
}

void HareAndTortoiseGame::UpdateAppearing(float dt)
{
    MiniGame::UpdateAppearing(dt);
    // Put into kRaceRising on every appearing update, after the base step, so UpdateGameState then
    // waits there for the racers to run.
    SetState(kRaceRising);
    UpdateRacers(dt);
}

void HareAndTortoiseGame::UpdateAnswering(float dt)
{
    MiniGame::UpdateAnswering(dt);
    RoundState* round = RaceRound();
    // With several players a runner home before anyone answered is a wrong guess.
    if (round->state == kSceneAnswering && GameState::Instance()->IsMultiplayer() &&
        AnyRacerIn(kRacerFinished))
    {
        round->result = kRoundResultWrong;
        SetState(kSceneResult);
    }
    UpdateRacers(dt);
}

// Called after the base's result and reveal steps so the race ends quickly. The racer whose index
// is not m_winnerIndex is stopped once any racer has finished.
void HareAndTortoiseGame::FastForwardRace()
{
    for (uint32_t i = 0; i < Overlays().Size(); ++i)
    {
        Racer* racer = dynamic_cast<Racer*>(Overlays().At(i));
        if (racer && racer->GetState() == kRacerRunning)
            racer->SetState(kRacerSprinting);
    }
    if (AnyRacerIn(kRacerFinished))
        if (Racer* loser = GetRacer(1 - m_winnerIndex))
            loser->SetState(kRacerStopped);
}

void HareAndTortoiseGame::UpdateResult(float dt)
{
    MiniGame::UpdateResult(dt);
    FastForwardRace();
    UpdateRacers(dt);
}

void HareAndTortoiseGame::UpdateReveal(float dt)
{
    MiniGame::UpdateReveal(dt);
    FastForwardRace();
    UpdateRacers(dt);
}

// Racers not already sinking or gone are sent sinking, and every board prop is told to leave. The
// base clearing step runs only once each non-null pathway motion reports state 0, or at once
// without a board.
void HareAndTortoiseGame::UpdateClearing(float dt)
{
    for (uint32_t i = 0; i < Overlays().Size(); ++i)
    {
        Racer* racer = dynamic_cast<Racer*>(Overlays().At(i));
        if (racer && racer->GetState() != kRacerSinking && racer->GetState() != kRacerGone)
            racer->SetState(kRacerSinking);
    }
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (board)
        board->LeaveAllProps();
    bool pathwaysOut = true;
    for (int32_t i = 0; board && i < 4; ++i)
        if (m_pathwayMotions[i] && board->GetPropMotionState(m_pathwayMotions[i]) != 0)
            pathwaysOut = false;
    if (pathwaysOut)
        MiniGame::UpdateClearing(dt);
    UpdateRacers(dt);
}

void HareAndTortoiseGame::UpdateNextQuestion(float dt)
{
    MiniGame::UpdateNextQuestion(dt);
    RoundState* round = RaceRound();
    // Every next question is a new race.
    if (round->state == kSceneIntro)
    {
        ClearExtraProps();
        SetState(kRaceSetUp);
    }
}

// Null when allocation fails.
GameComponent* CreateHareAndTortoiseGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) HareAndTortoiseGame(owner, sceneContext);
}
