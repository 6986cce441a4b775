// The mini-game scene base.
#include "game/core/PlayModes.h"
#include "game/play/MiniGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/audio/MusicChooser.h"
#include "game/play/QuestionLog.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameMaths.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScreen.h"
#include "game/data/GameStrings.h"
#include "game/data/GameTextTables.h"
#include "game/play/ModelProp.h"
#include "game/play/PropTriple.h"
#include "game/play/PlayOverlays.h"
#include "game/play/QuestionLights.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "game/play/ScoreDisplay.h"
#include "game/play/RevealTimer.h"
#include "game/play/RoundState.h"
#include "game/play/SceneOverlay.h"
#include "game/play/SectorHost.h"
#include "game/audio/SoundHandle.h"
#include "game/play/SoundPlayer.h"
#include "game/data/TextMarkup.h"
#include "game/play/TimerDisplay.h"
#include "game/core/WStringList.h"
#include "kernel/services/qkLog.h"

namespace
{
// The largest int32_t. HandleInputAnswering passes it to CheckSelection to read the active
// player's selection.
constexpr int32_t kSelectionOfActivePlayer = 0x7FFFFFFF;
// The full bonus for an answer at zero elapsed time. AnswerTimeBonus scales it down linearly with
// the share of the limit used.
constexpr float kMaxBonus = 20.0f;
constexpr int32_t kPointsPerAnswer = 100;
// The draw order that SetPropOrdered gives its props.
constexpr int32_t kOrderedPropDrawOrder = 20;
// ScaleTextOffset divides single-player text offsets by this, so an offset of 8 becomes 10.
constexpr float kSinglePlayerTextScale = 0.8f;

// Theme tracks by game id 3..29.
const int32_t kThemeTracks[] = {113, 114, 107, 104, 105, 117, 110, 123, 124, 122, 109, 112, 101, 102,
                                108, 115, 116, 118, 111, 119, 121, 120, 106, 104, 127, 126, 125};

// The round's shared state, taken from RoundState's instance. Callers such as SetUpScene, Update
// and HandleInput test it for null before using it.
RoundState* Round()
{
    return RoundState::View(RoundState::Instance());
}

// Play modes 7 and 8 run without a clock and repeat a question answered wrongly.
bool IsUntimedPlayMode(int32_t mode)
{
    return mode == kPlayModeUntimed || mode == kPlayModeUntimedToo;
}
} // namespace

// Blends from maxSeconds at difficulty 0 to minSeconds at difficulty 4 in steps of a quarter. For
// example, difficulty 2 with min 5 and max 15 gives t = 0.5 and a limit of 10 seconds.
float AnswerTimeLimit(int32_t difficulty, float minSeconds, float maxSeconds)
{
    // The difficulty is read as unsigned, so a negative value becomes large. It is then capped to
    // 4 like any value above it, which gives minSeconds.
    uint32_t d = uint32_t(difficulty);
    if (d > 4)
        d = 4;
    float t = float(d) * 0.25f;
    // Keeps t within 0..1 before the blend.
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return (1.0f - t) * maxSeconds + t * minSeconds;
}

// Linear in the unused share of the limit, then rounded. For example, 2.5 s of a 10 s limit gives
// (1 - 0.25) * 20 = 15, and an answer exactly at the limit gives 0.
int32_t AnswerTimeBonus(float elapsed, float limit)
{
    return qmRoundToInt((1.0f - elapsed / limit) * kMaxBonus);
}

// Maps game ids 3..29 onto the 27-entry table, so id 3 gives 113 and id 29 gives 125. Any other id
// gives -1.
int32_t GameThemeTrack(int32_t gameId)
{
    const int32_t count = int32_t(sizeof kThemeTracks / sizeof kThemeTracks[0]);
    return gameId >= 3 && gameId < 3 + count ? kThemeTracks[gameId - 3] : -1;
}

// Item positions are capped to kMaxItemPositions, and a negative prop slot count becomes 0. These
// two counts size the position lists built in BuildPositionProps and the prop table filled in
// SetUpScene.
MiniGame::MiniGame(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                   int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t propSlotCount,
                   int32_t itemPositionCount)
    : GameComponent(gameId, cueTarget, sceneView), m_itemPositionCount(uint32_t(itemPositionCount)),
      m_propOwnerId(propOwnerId), m_value7(value7), m_value5(value5), m_sceneCue(sceneCue),
      m_propSlotCount(propSlotCount < 0 ? 0 : propSlotCount)
{
    // The answer-object table has 12 entries per kind; more positions would write past them.
    if (m_itemPositionCount > uint32_t(kMaxItemPositions))
    {
        // A negative itemPositionCount is read as unsigned, so it is also above the cap and is
        // logged and replaced in the same way.
        qkLog("MiniGame: game %d asks for %d item positions; 12 are made\n", gameId, itemPositionCount);
        m_itemPositionCount = kMaxItemPositions;
    }
    // If the allocation fails, the intro timer stays empty and UpdateIntro then begins each
    // question at once.
    m_introTimer.Set(new (std::nothrow) RevealTimer());
}

MiniGame::~MiniGame()
{
    // Runs before any list is released, because it compares the table's entries against the props
    // those lists still hold.
    ForgetTableEntries();
    m_soundCues.Release();
    m_introTimer.Release();
    m_propTable.Release();
    m_overlays.Release();
    m_extraProps.Release();
    m_sceneMotions.FreeStorage();
    m_strings.Release();
    m_positionMarkers.Release();
    m_positionSticks.Release();
    m_answerBoxes.Release();
    m_arrows.Release();
    m_pointerSticks.Release();
    m_singleMarker.Release();
    m_singleStick.Release();
    m_questionBox.Release();
    m_extraVirtualObject.Release();
    m_extraObject.Release();
    m_questionCounter.Release();
    m_answerClock.Release();
}

// ---- GameComponent ----

void MiniGame::Activate()
{
    GameComponent::Activate();
    // Only single-player games request their scene cue, and a cue of -1 means the game has none.
    if (GameState::Instance()->IsMultiplayer())
        return;
    const int32_t cue = GetSceneCue();
    if (cue != -1 && m_cueTarget)
        m_cueTarget->Request(cue);
}

void MiniGame::SetUpScene()
{
    RoundState* round = Round();
    if (round)
    {
        round->timeInState = 0.0f;
        round->questionIndex = 0;
        round->questionCount = GameState::Instance()->GetRunLength();
        round->elapsed = 0.0f;
    }
    // elapsed was just zeroed, so the clock starts at fraction 0 whatever the old limit was. The
    // new limit is stored only after this.
    if (m_answerClock.Get())
    {
        m_answerClock->Reset();
        m_answerClock->SetFraction(round && round->timeLimit != 0.0f ? round->elapsed / round->timeLimit : 0.0f);
    }
    if (round)
    {
        round->timeLimit = GetAnswerTimeLimit();
        round->result = kRoundResultNone;
    }
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->SetScene(this);
    // SetState also raises the entered flag, which UpdatePropsEntering reads to start the props'
    // entry exactly once.
    SetState(kScenePropsEntering);

    // The table is refilled with m_propSlotCount empty slots for CreateSceneProps to fill through
    // SetProp, which rejects any slot past this count.
    m_propTable.DeleteAll();
    for (int32_t i = 0; i < m_propSlotCount; ++i)
        m_propTable.PushBack(nullptr);
    m_sceneMotions.Clear();
    m_sceneStep = 0;

    CreateSceneProps();

    // Every scene prop and extra prop is hidden once created.
    for (uint32_t i = 0; i < m_propTable.Size(); ++i)
        if (PropInterface* prop = m_propTable.At(i))
            prop->Hide();
    for (uint32_t i = 0; i < m_extraProps.Size(); ++i)
        if (PropInterface* prop = m_extraProps.At(i))
            prop->Hide();

    if (QuestionText* text = QuestionText::Instance())
        text->SetDisplayState(kQuestionHidden);
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->HideAll();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->ResetPlacement();

    AnswerObjectTable* table = AnswerObjectTable::Instance();
    // The question box, single stick and single marker are made on the first set-up only. Later
    // set-ups keep them until Shutdown releases them.
    if (!m_questionBox.Get())
        m_questionBox.Set(CreateQuestionBox());
    if (!m_singleStick.Get())
        m_singleStick.Set(CreateStickProp());
    if (!m_singleMarker.Get())
        m_singleMarker.Set(CreateResultMarker());
    if (table)
    {
        table->SetQuestionBox(m_questionBox.Get());
        table->SetSingleStick(m_singleStick.Get());
        table->SetSingleMarker(m_singleMarker.Get());
    }
    // Position props are rebuilt on every set-up, and the previous ones are deleted.
    BuildPositionProps();
}

// Builds six lists of m_itemPositionCount props each and registers entry i of every list in slot i
// of the shared table. A failed allocation still takes its slot as null, so indices stay aligned
// across the lists and the table.
void MiniGame::BuildPositionProps()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    ScreenViewInterface* view = GetSceneView();
    const int32_t count = int32_t(m_itemPositionCount);

    m_positionSticks.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        AnswerBox* stick = CreateStick(i);
        m_positionSticks.PushBack(stick);
        if (table)
            table->SetPositionStick(stick, i);
    }
    m_answerBoxes.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        AnswerBox* box = CreateAnswerBox(i);
        m_answerBoxes.PushBack(box);
        if (table)
            table->SetAnswerBox(box, i);
    }
    m_strings.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        // Strings use the corner-box prop on node STRING01 with its flag set, while answer boxes
        // pass the flag clear.
        AnswerBox* string = new (std::nothrow) CornerBoxProp(-1, "STRING01", view, true, m_propFactory);
        m_strings.PushBack(string);
        if (table)
            table->SetString(string, i);
    }
    m_positionMarkers.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        // Each position marker holds the tick, cross and time-out props, and all three start
        // hidden.
        PropTriple* marker = CreateResultMarker();
        if (marker)
            marker->HideAll();
        m_positionMarkers.PushBack(marker);
        if (table)
            table->SetPositionMarker(marker, i);
    }
    m_pointerSticks.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        AnswerBox* stick = CreateStickProp();
        m_pointerSticks.PushBack(stick);
        if (table)
            table->SetPointerStick(stick, i);
    }
    m_arrows.DeleteAll();
    for (int32_t i = 0; i < count; ++i)
    {
        AnswerBox* arrow = new (std::nothrow) ArrowProp(-1, "ARROW01", view, m_propFactory);
        m_arrows.PushBack(arrow);
        if (table)
            table->SetArrow(arrow, i);
    }
}

void MiniGame::Reset()
{
    // The board is rebuilt and each shared display resets for the new scene before the indicators
    // are created.
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->Build();
    if (AnswerObjectTable* table = AnswerObjectTable::Instance())
        table->OnSceneReset();
    if (QuestionText* text = QuestionText::Instance())
        text->OnSceneReset();
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->OnSceneReset();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->OnSceneReset();

    GameState* state = GameState::Instance();
    // Untimed modes get no answer clock and no question counter. The rest of the class tests both
    // for null, and without a clock UpdateAnswering never times out.
    const bool untimed = IsUntimedPlayMode(state->GetPlayMode());
    m_answerClock.Reset(untimed ? nullptr : CreateTimerDisplay());
    if (m_answerClock.Get())
        m_answerClock->Show();
    m_questionCounter.Reset(untimed ? nullptr : CreateQuestionLights());
    if (m_questionCounter.Get())
    {
        m_questionCounter->Show();
        // The counter is zero-based, so a counter of 0 shows question 1.
        m_questionCounter->SetQuestion(state->GetQuestionCounter() + 1);
    }
    m_scoreDisplay.Reset(CreateScoreDisplay());
    if (m_scoreDisplay.Get())
        m_scoreDisplay->SetScore(CurrentLevelScore());
    // Tells the play screen whether there is a clock to show.
    ShowPlayScreen(m_answerClock.Get() != nullptr);
}

// Drops the per-play indicators and the extra object, then hides the play screen. The position
// props and the question box stay alive until Shutdown.
void MiniGame::Stop()
{
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->OnSceneStop();
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->ReleaseModel();
    m_extraObject.Release();
    m_answerClock.Release();
    m_questionCounter.Release();
    m_scoreDisplay.Release();
    HidePlayScreen();
}

// Routes input to the handler for the round's state. A state in the game's own range,
// kScenePropsEntering to kSceneLastState, goes to HandleInputGameStates, and any other value is
// ignored.
void MiniGame::HandleInput()
{
    RoundState* round = Round();
    if (!round)
        return;
    switch (round->state)
    {
    case kSceneIntro:
        HandleInputIntro();
        break;
    case kSceneAppearing:
        HandleInputAppearing();
        break;
    case kSceneAnswering:
        HandleInputAnswering();
        break;
    case kSceneResult:
        HandleInputResult();
        break;
    case kSceneReveal:
        HandleInputReveal();
        break;
    case kSceneClearing:
        HandleInputClearing();
        break;
    case kSceneNextQuestion:
        HandleInputNextQuestion();
        break;
    case kSceneLevelEnd:
        HandleInputLevelEnd();
        break;
    default:
        if (round->state >= kScenePropsEntering && round->state <= kSceneLastState)
            HandleInputGameStates();
        break;
    }
}

// When the screen has a view, drawing happens inside one BeginDraw/EndDraw pair. The order is
// indicators first, then board, question text, choices, result marker, and overlays in list order.
void MiniGame::Draw()
{
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (view)
        view->BeginDraw();
    if (m_answerClock.Get())
        m_answerClock->Refresh();
    if (m_questionCounter.Get())
        m_questionCounter->Refresh();
    // The score is read again every frame, so points awarded in UpdateNextQuestion appear without
    // a separate refresh.
    if (m_scoreDisplay.Get())
        m_scoreDisplay->SetScore(CurrentLevelScore());
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->Draw();
    if (QuestionText* text = QuestionText::Instance())
        text->Draw();
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Draw();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->Draw();
    for (uint32_t i = 0; i < m_overlays.Size(); ++i)
        if (SceneOverlay* overlay = m_overlays.At(i))
            overlay->Draw();
    if (view)
        view->EndDraw();
}

// Runs the handler for the round's state, then steps the shared displays and the indicators.
// Returns 1 in a frame where the level has finished and 0 otherwise.
int32_t MiniGame::Update(float dt)
{
    RoundState* round = Round();
    if (!round)
        return 0;
    // Cleared every frame. Only UpdateLevelEnd sets it, and the return value carries it out to the
    // caller.
    round->levelFinished = 0;
    switch (round->state)
    {
    case kSceneIntro:
        UpdateIntro(dt);
        break;
    case kSceneAppearing:
        UpdateAppearing(dt);
        break;
    case kSceneAnswering:
        UpdateAnswering(dt);
        break;
    case kSceneResult:
        UpdateResult(dt);
        break;
    case kSceneReveal:
        UpdateReveal(dt);
        break;
    case kSceneClearing:
        UpdateClearing(dt);
        break;
    case kSceneNextQuestion:
        UpdateNextQuestion(dt);
        break;
    case kSceneLevelEnd:
        UpdateLevelEnd(dt);
        break;
    default:
        if (round->state >= kScenePropsEntering && round->state <= kSceneLastState)
            UpdateGameState(dt);
        break;
    }

    // Shared displays step after the state handler, whatever the state is.
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->Update(dt);
    if (QuestionText* text = QuestionText::Instance())
        text->Update(dt);
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Update(dt);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->Update(dt);

    if (m_answerClock.Get())
    {
        // The clock's warning stops while the round shows its result.
        if (round->state == kSceneResult)
            m_answerClock->StopWarning();
        m_answerClock->Step(dt);
    }
    if (m_questionCounter.Get())
        m_questionCounter->Step(dt);
    if (GameState::Instance()->IsMultiplayer())
        StepPointerRegion();
    return round->levelFinished;
}

// Gets the active player's screen cell from GetPlayerScreenCell for that player's index among the
// players, then tests the player's pointer against it.
void MiniGame::StepPointerRegion()
{
    GameState* state = GameState::Instance();
    // The state's players are the game's own (MakeGamePlayers).
    auto* player = static_cast<GamePlayer*>(state->GetActivePlayer());
    if (!player)
        return;
    const int32_t count = state->GetPlayerCount();
    const int32_t index = state->GetActivePlayerIndex();
    if (count < 2 || count > 4 || index < 0 || index >= count)
        return; // the regions cover two to four players
    float cell[2];
    GetPlayerScreenCell(cell, index, count);
    player->TestPointerCell(cell[0], cell[1]);
}

// Tears down in this order: sound, prop motions, scene props, then unlinks the board from the
// scene. The table entries are cleared before the position props they point to are deleted.
void MiniGame::Shutdown()
{
    ReleaseGameData();
    StopSoundCues();
    m_soundCues.Release();
    if (m_introTimer.Get())
        m_introTimer->Stop();

    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (board)
        board->DeleteAllPropMotions();
    m_propTable.Release();
    m_extraProps.Release();
    if (board)
        board->SetScene(nullptr);
    m_overlays.DeleteAll();
    m_sceneMotions.FreeStorage();

    // Entries are nulled before DeletePositionProps runs, so the shared table never points at
    // deleted props.
    ClearPositionEntries();
    m_answerClock.Release();
    m_questionCounter.Release();
    m_scoreDisplay.Release();
    HidePlayScreen();
    m_extraObject.Release();
    m_extraVirtualObject.Release();
    m_questionBox.Release();
    m_singleStick.Release();
    m_singleMarker.Release();
    DeletePositionProps();

    ClearQuestion();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->OnSceneShutdown();
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Release();
    if (QuestionText* text = QuestionText::Instance())
        text->ClearText();
    if (AnswerObjectTable* table = AnswerObjectTable::Instance())
        table->OnSceneShutdown();
    if (board)
        board->OnSceneShutdown();

    // The game's sector is handed back last.
    if (SectorHost* host = GetSectorHost())
        host->ReleaseGameSector(m_gameId);
}

// Nulls every table entry this game can fill, whether or not this game set it. ForgetTableEntries,
// by contrast, clears only the entries that match.
void MiniGame::ClearPositionEntries()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    if (!table)
        return;
    for (int32_t i = 0; i < int32_t(m_itemPositionCount); ++i)
    {
        table->SetPositionStick(nullptr, i);
        table->SetPointerStick(nullptr, i);
        table->SetString(nullptr, i);
        table->SetAnswerBox(nullptr, i);
        table->SetArrow(nullptr, i);
        table->SetPositionMarker(nullptr, i);
    }
    table->SetQuestionBox(nullptr);
    table->SetSingleStick(nullptr);
    table->SetSingleMarker(nullptr);
}

// A game deleted without its shut-down takes its props out of the shared table, leaving the entries
// of any other game as they are.
void MiniGame::ForgetTableEntries()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    if (!table)
        return;
    for (int32_t i = 0; i < int32_t(m_itemPositionCount); ++i)
    {
        const uint32_t at = uint32_t(i);
        // The size checks cover lists that were never built and are therefore empty.
        if (at < m_positionSticks.Size() && table->GetPositionStick(i) == m_positionSticks.At(at))
            table->SetPositionStick(nullptr, i);
        if (at < m_pointerSticks.Size() && table->GetPointerStick(i) == m_pointerSticks.At(at))
            table->SetPointerStick(nullptr, i);
        if (at < m_strings.Size() && table->GetString(i) == m_strings.At(at))
            table->SetString(nullptr, i);
        if (at < m_answerBoxes.Size() && table->GetAnswerBox(i) == m_answerBoxes.At(at))
            table->SetAnswerBox(nullptr, i);
        if (at < m_arrows.Size() && table->GetArrow(i) == m_arrows.At(at))
            table->SetArrow(nullptr, i);
        if (at < m_positionMarkers.Size() && table->GetPositionMarker(i) == m_positionMarkers.At(at))
            table->SetPositionMarker(nullptr, i);
    }
    if (m_questionBox.Get() && table->GetQuestionBox() == m_questionBox.Get())
        table->SetQuestionBox(nullptr);
    if (m_singleStick.Get() && table->GetSingleStick() == m_singleStick.Get())
        table->SetSingleStick(nullptr);
    if (m_singleMarker.Get() && table->GetSingleMarker() == m_singleMarker.Get())
        table->SetSingleMarker(nullptr);
}

// Releases the six position lists. Callers clear the table entries first.
void MiniGame::DeletePositionProps()
{
    m_pointerSticks.Release();
    m_arrows.Release();
    m_positionMarkers.Release();
    m_answerBoxes.Release();
    m_strings.Release();
    m_positionSticks.Release();
}

// ---- the round machine ----

void MiniGame::SetState(int32_t state)
{
    // Entering kSceneClearing from any state outside Clearing..LevelEnd also deactivates the
    // choices, hides their tags if any are shown, and raises the question text.
    RoundState* round = Round();
    if (!round)
        return;
    const bool wasClearing = round->state >= kSceneClearing && round->state <= kSceneLevelEnd;
    if (!wasClearing && state == kSceneClearing)
    {
        AnswerChoices* choices = AnswerChoices::Instance();
        if (choices && !choices->AllTagsHidden())
        {
            choices->Deactivate();
            choices->HideTags();
        }
        if (QuestionText* text = QuestionText::Instance())
            text->SetDisplayState(kQuestionRising);
    }
    // Every change resets timeInState and raises entered. Each update handler does its one-time
    // entry work while entered is set, then clears it.
    round->state = state;
    round->timeInState = 0.0f;
    round->entered = 1;
}

// elapsed is zeroed first, so the clock always shows fraction 0 after this call. The counter shows
// the next question number.
void MiniGame::ResetQuestionClock()
{
    RoundState* round = Round();
    if (!round)
        return;
    round->elapsed = 0.0f;
    if (m_answerClock.Get())
    {
        m_answerClock->Reset();
        m_answerClock->SetFraction(round->timeLimit != 0.0f ? round->elapsed / round->timeLimit : 0.0f);
    }
    if (m_questionCounter.Get())
        m_questionCounter->SetQuestion(GameState::Instance()->GetQuestionCounter() + 1);
}

// Works in two phases. While the intro timer is not running, it makes and logs a new question,
// starts the timer for GetIntroFrames frames and drops the text. Later calls advance the timer and
// begin the question once it expires.
void MiniGame::UpdateIntro(float dt)
{
    AnimateSceneForQuestion(dt);
    RevealTimer* timer = m_introTimer.Get();
    if (!timer || !timer->IsRunning())
    {
        GenerateQuestion();
        LogGeneratedQuestion(this);
        if (timer)
            timer->Start(uint32_t(GetIntroFrames()));
        if (QuestionText* text = QuestionText::Instance())
            text->SetDisplayState(kQuestionDropping);
        ResetQuestionClock();
        if (!timer)
            BeginQuestion(); // without a timer there is no pause to wait for
        return;
    }
    GameScreenInterface* screen = GetGameScreen();
    // The timer advances by the screen's frame time rather than dt, and by 0 when there is no
    // screen.
    timer->Update(screen ? screen->GetFrameTime() : 0.0f);
    if (timer->HasExpired())
        BeginQuestion();
}

void MiniGame::BeginQuestion()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Activate();
    SetState(kSceneAppearing);
    // m_sceneStep counts the questions begun since SetUpScene zeroed it.
    ++m_sceneStep;
}

void MiniGame::UpdateAppearing(float)
{
    QuestionText* text = QuestionText::Instance();
    AnswerChoices* choices = AnswerChoices::Instance();
    // Answering starts only once the text is fully shown and every choice can be selected.
    if (text && text->IsShown() && choices && choices->AreAllItemsSelectable())
        SetState(kSceneAnswering);
}

void MiniGame::UpdateAnswering(float dt)
{
    RoundState* round = Round();
    // The clock restarts on entry, so time spent while the question appeared does not count
    // against the answer.
    if (round->entered)
    {
        ResetQuestionClock();
        round->entered = 0;
    }
    // Without a clock, as in untimed modes, there is no time-out and the round waits for a
    // selection.
    if (!m_answerClock.Get())
        return;
    round->elapsed += dt;
    // With a 10 s limit, the clock shows 0.4 after 4 s, and the answer times out at 10 s.
    m_answerClock->SetFraction(round->elapsed / round->timeLimit);
    if (round->timeLimit <= round->elapsed)
    {
        round->result = kRoundResultTimedOut;
        SetState(kSceneResult);
    }
}

void MiniGame::HandleInputAnswering()
{
    RoundState* round = Round();
    AnswerChoices* choices = AnswerChoices::Instance();
    // Only a correct or wrong result ends answering. Any other result, including 0 when there are
    // no choices, leaves the result at none.
    const int32_t r = choices ? choices->CheckSelection(kSelectionOfActivePlayer) : 0;
    if (r == kRoundResultCorrect || r == kRoundResultWrong)
    {
        SetState(kSceneResult);
        round->result = r;
    }
    else
        round->result = kRoundResultNone;
}

void MiniGame::UpdateResult(float)
{
    RoundState* round = Round();
    ResultMarker* marker = ResultMarker::Instance();
    if (round->entered)
    {
        // A wrong answer shows a cross, a timed-out answer shows the time-out mark, and anything
        // else shows a tick.
        const int32_t mark = round->result == kRoundResultWrong      ? kResultCross
                             : round->result == kRoundResultTimedOut ? kResultTimeOut
                                                                     : kResultTick;
        if (marker)
            marker->Show(mark, 0.5f, 0.5f);
        round->entered = 0;
    }
    // The result state waits until the marker has finished.
    if (marker && !marker->IsDone())
        return;
    // In single-player, a wrong or timed-out answer goes through Reveal, which waits for a select
    // press. Correct answers and every multiplayer result go straight to clearing.
    if (!GameState::Instance()->IsMultiplayer() && round->result != kRoundResultCorrect)
    {
        SetState(kSceneReveal);
        return;
    }
    if (QuestionText* text = QuestionText::Instance())
        text->SetDisplayState(kQuestionRising);
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Deactivate();
    SetState(kSceneClearing);
}

void MiniGame::UpdateReveal(float)
{
    RoundState* round = Round();
    // Reveal shows the results once on entry, and HandleInputReveal decides when to leave.
    if (!round->entered)
        return;
    round->entered = 0;
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->RevealResults();
}

void MiniGame::HandleInputReveal()
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    if (!player || !player->IsSelectPressed())
        return;
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->Deactivate();
        choices->HideTags();
    }
    SetState(kSceneClearing);
}

void MiniGame::UpdateClearing(float)
{
    QuestionText* text = QuestionText::Instance();
    AnswerChoices* choices = AnswerChoices::Instance();
    // Moving to the next question waits until the text and every choice are hidden.
    if (text && text->IsHidden() && choices && choices->AreAllItemsHidden())
        SetState(kSceneNextQuestion);
}

// How scoring and advancing work depends on the play mode. A result of none leaves the state
// unchanged unless the level ends.
void MiniGame::UpdateNextQuestion(float)
{
    RoundState* round = Round();
    GameState* state = GameState::Instance();
    const int32_t mode = state->GetPlayMode();
    const int32_t result = round->result;
    const bool answered = result == kRoundResultCorrect || result == kRoundResultWrong ||
                          result == kRoundResultTimedOut;
    bool outOfLives = false;
    // Lives mode advances on every pass. A correct answer scores, and any other answered result
    // costs one life.
    if (mode == kPlayModeLives)
    {
        GamePlayerBase* player = state->GetActivePlayer();
        state->IncrementQuestionCounter();
        ++round->questionIndex;
        ClearQuestion();
        if (result == kRoundResultCorrect)
            AwardCorrectAnswer(1);
        else if (answered && player)
            player->RemoveLives(1);
        if (answered)
            SetState(kSceneIntro);
        outOfLives = player && player->GetLives() == 0;
    }
    else if (IsUntimedPlayMode(mode))
    {
        ClearQuestion();
        if (result == kRoundResultCorrect)
        {
            state->IncrementQuestionCounter();
            ++round->questionIndex;
            AwardCorrectAnswer(1);
        }
        if (answered)
            SetState(kSceneIntro);
    }
    else
    {
        state->IncrementQuestionCounter();
        ++round->questionIndex;
        ClearQuestion();
        if (result == kRoundResultCorrect)
            AwardCorrectAnswer(1);
        if (answered)
            SetState(kSceneIntro);
    }
    // Ends the level after the last question or the last life. The index steps back to the last
    // question played, so a 10-question run ends with the index at 9.
    if (round->questionIndex >= round->questionCount || outOfLives)
    {
        --round->questionIndex;
        SetState(kSceneLevelEnd);
    }
    // Cleared so the next pass reads none until a new answer arrives.
    round->result = kRoundResultNone;
}

void MiniGame::UpdateLevelEnd(float)
{
    // Sound cues are stopped on every frame of this state.
    StopSoundCues();
    RoundState* round = Round();
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (round->entered)
    {
        round->entered = 0;
        if (board)
            board->LeaveAllProps();
    }
    // The level finishes once every prop has left, or at once when there is no board.
    if (!board || board->AllPropsAway())
        round->levelFinished = 1;
}

void MiniGame::UpdateGameState(float)
{
    UpdatePropsEntering(kSceneIntro);
}

// On entry, every prop except those listed in m_sceneMotions starts entering. The state moves on
// once enough props are in place; for example, 8 prop motions with 2 listed need 6 in place.
void MiniGame::UpdatePropsEntering(int32_t nextState)
{
    // Runs on every call, which keeps the clock at zero while the props enter.
    ResetQuestionClock();
    RoundState* round = Round();
    if (!round || round->state != kScenePropsEntering)
        return;
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (round->entered)
    {
        round->entered = 0;
        if (board)
            board->EnterPropsExcept(m_sceneMotions.Data(), int32_t(m_sceneMotions.Size()));
    }
    if (!board || uint32_t(board->CountPropsInPlace()) >=
                      uint32_t(board->GetPropMotionCount()) - m_sceneMotions.Size())
        SetState(nextState);
}

void MiniGame::ClearQuestion()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Clear();
    if (QuestionText* text = QuestionText::Instance())
        text->ClearText();
}

// Adds 100 points, the time bonus and one correct answer to the active player. The argument is not
// used.
void MiniGame::AwardCorrectAnswer(int32_t)
{
    RoundState* round = Round();
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    if (!round || !player)
        return;
    const int32_t bonus = AnswerTimeBonus(round->elapsed, round->timeLimit);
    player->AddPoints(kPointsPerAnswer);
    player->AddBonus(bonus);
    player->AddCorrectAnswers(1);
}

// The limit for the current difficulty, taken between this game's own minimum and maximum answer
// times.
float MiniGame::GetAnswerTimeLimit() const
{
    return AnswerTimeLimit(GameState::Instance()->GetDifficultyIndex(), GetMinAnswerTime(), GetMaxAnswerTime());
}

// ---- props ----

PropInterface* MiniGame::GetExtraProp(int32_t index)
{
    // Out-of-range indices, negative ones included, give null.
    return index >= 0 && uint32_t(index) < m_extraProps.Size() ? m_extraProps.At(uint32_t(index)) : nullptr;
}

PropInterface* MiniGame::GetProp(int32_t index)
{
    return index >= 0 && uint32_t(index) < m_propTable.Size() ? m_propTable.At(uint32_t(index)) : nullptr;
}

int32_t MiniGame::GetLowestItemRow()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    // Returns 1000 when there are no choices.
    return choices ? choices->LowestItemRow() : 1000;
}

int32_t MiniGame::GetLowestRow()
{
    const int32_t items = GetLowestItemRow();
    AnswerChoices* choices = AnswerChoices::Instance();
    const int32_t stands = choices ? choices->LowestStandRow() : 1000;
    // The lower of the item row and the stand row.
    return items < stands ? items : stands;
}

AnswerBox* MiniGame::CreateAnswerBox(int32_t)
{
    // Position props use owner -1 and the shared prop factory. Only CreateModelProp uses the
    // game's own prop owner.
    return new (std::nothrow) CornerBoxProp(-1, "ANSWERBOX01", GetSceneView(), false, m_propFactory);
}

AnswerBox* MiniGame::CreateStickProp()
{
    return new (std::nothrow) StickProp(-1, "Stick01", GetSceneView(), m_propFactory);
}

AnswerBox* MiniGame::CreateStick(int32_t)
{
    // The index is not used.
    return CreateStickProp();
}

AnswerBox* MiniGame::CreateQuestionBox()
{
    return new (std::nothrow) QuestionBoxProp(-1, "QuestionBox01", GetSceneView(), m_propFactory);
}

PropTriple* MiniGame::CreateResultMarker()
{
    // The order is tick, cross, time-out.
    const PropTriple::Source sources[3] = {{-1, "Tick01"}, {-1, "Cross01"}, {-1, "TimeOut01"}};
    return new (std::nothrow) PropTriple(sources, GetSceneView(), m_propFactory);
}

PropInterface* MiniGame::CreateModelProp(const char* nodeName)
{
    return new (std::nothrow) ModelProp(m_propOwnerId, nodeName, GetSceneView());
}

PropInterface* MiniGame::SetProp(int32_t slot, const char* nodeName)
{
    // An out-of-range slot is logged and returns null before any prop is created.
    if (slot < 0 || uint32_t(slot) >= m_propTable.Size())
    {
        qkLog("MiniGame: game %d has no prop slot %d for '%s'\n", m_gameId, slot, nodeName ? nodeName : "");
        return nullptr;
    }
    PropInterface* prop = CreateModelProp(nodeName);
    // A slot set twice would otherwise keep the first prop alive and unlisted until the process ends.
    DeleteOwnedElement(&m_propTable.At(uint32_t(slot)));
    m_propTable.At(uint32_t(slot)) = prop;
    return prop;
}

PropInterface* MiniGame::SetPropOrdered(int32_t slot, const char* nodeName)
{
    PropInterface* prop = SetProp(slot, nodeName);
    // Ordered props get draw order 20.
    if (prop)
        prop->SetDrawOrder(kOrderedPropDrawOrder);
    return prop;
}

// ---- sound ----

void MiniGame::PlaySoundCue(int32_t soundId)
{
    // Each cue gets its own handle. The handle is listed even when there is no player, so
    // StopSoundCues still deletes it.
    SoundHandle* handle = new (std::nothrow) SoundHandle();
    if (!handle)
        return;
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->Play(soundId, handle, 1.0f);
    m_soundCues.PushBack(handle);
}

void MiniGame::StopSoundCues()
{
    SoundPlayer* player = GetGameMusicPlayer();
    for (uint32_t i = 0; i < m_soundCues.Size(); ++i)
        if (player && m_soundCues.At(i))
            player->StopSound(m_soundCues.At(i));
    // All handles are deleted after being stopped, which leaves the list empty.
    m_soundCues.DeleteAll();
}

// ---- question text ----

void MiniGame::SetQuestionText(const std::u16string& text, WStringList* substitutions, float scale, float swing)
{
    // Substitution k replaces placeholder character k+1, so the first string replaces U+0001 and
    // the second replaces U+0002.
    std::u16string result = text;
    if (substitutions)
        for (uint32_t k = 0; k < substitutions->Size(); ++k)
            result = ReplacePlaceholderChar(result, char16_t(k + 1), substitutions->At(k));
    if (QuestionText* display = QuestionText::Instance())
    {
        display->SetText(result, scale, true);
        display->SetSwing(swing);
    }
}

void MiniGame::SetQuestionText(const std::u16string& text, float scale, float swing)
{
    SetQuestionText(text, nullptr, scale, swing);
}

void MiniGame::SetQuestionTextById(uint32_t textId, float scale, float swing)
{
    GameTextTables* tables = GameTextTables::Instance();
    // Without text tables, the question text is empty.
    SetQuestionText(tables ? tables->GetText(textId) : std::u16string(), nullptr, scale, swing);
}

void MiniGame::SetQuestionTextById(uint32_t textId, const std::u16string& substitution, float scale, float swing)
{
    GameTextTables* tables = GameTextTables::Instance();
    WStringList substitutions;
    // A single substitution fills placeholder 1.
    substitutions.PushBack(substitution);
    SetQuestionText(tables ? tables->GetText(textId) : std::u16string(), &substitutions, scale, swing);
}

void MiniGame::ClearQuestionText(float swing)
{
    // Empty text at scale 1 clears the display.
    SetQuestionText(std::u16string(), nullptr, 1.0f, swing);
}

void MiniGame::ScaleTextOffset(std::u16string& text, float offset)
{
    // Single-player offsets are divided by 0.8, so 8 becomes 10. Multiplayer offsets pass through
    // unchanged.
    AppendTextXOffsetCode(text, GameState::Instance()->IsMultiplayer() ? offset : offset / kSinglePlayerTextScale);
}
