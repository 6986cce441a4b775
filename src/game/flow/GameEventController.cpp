// The game event controller and the stage's node triggers.
#include "game/core/PlayModes.h"
#include "game/flow/GameEventController.h"

#include "game/flow/CoachResultCheck.h"
#include "game/flow/GameSession.h"
#include "game/core/GameNames.h"
#include "game/play/GameComponent.h"
#include "game/progress/GameAchievements.h"
#include "game/core/GameEventIds.h"
#include "game/level/GameFlowOps.h"
#include "game/progress/GameLeaderboards.h"
#include "game/core/GameStageMode.h"
#include "game/core/GameState.h"
#include "game/audio/MusicChooser.h"
#include "game/play/PlayModeControl.h"
#include "game/flow/ResultCheck.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameFrameTime.h"
#include "game/play/GameInput.h"
#include "game/play/GamePlayer.h"
#include "game/core/GameRandom.h"
#include "game/play/SoundPlayer.h"
#include "game/play/GameScriptHelpers.h"
#include "app/contexts/CFSoundContext.h"
#include "world/CFMode_World.h"

namespace
{
// The controller that every free flow operation below acts on; only SetGameEventController sets or
// clears it.
GameEventController* g_gameEventController = nullptr;

constexpr int32_t kGecFindByName = 1; // FindNodeByName's search by name

void GecStartPlay()
{
    if (g_gameEventController)
        g_gameEventController->StartPlay();
}

void GecStopPlay()
{
    if (g_gameEventController)
        g_gameEventController->StopPlay();
}

void GecFrameUpdate()
{
    if (g_gameEventController)
        g_gameEventController->FrameUpdate();
}

void GecPostLevelReady()
{
    if (g_gameEventController)
        g_gameEventController->Post(GameEvent_LevelReady);
}

void GecSetPlayInput(bool on)
{
    // Goes through the controller's play-mode control, so without a controller or a control the
    // call does nothing.
    PlayModeControl* control = g_gameEventController ? g_gameEventController->GetPlayModeControl() : nullptr;
    if (control)
        control->SetPlayInput(on);
}

void GecSetHold(bool held)
{
    if (g_gameEventController)
        g_gameEventController->SetHold(held);
}

bool GecIsHeld()
{
    return g_gameEventController && g_gameEventController->IsHeld();
}

GameComponent* GecIqTest()
{
    GameSession* session = GameSession::Instance();
    GameComponent* test = session ? session->GetMiniGame(kGameIdIqTest) : nullptr;
    // The session's look-up answers the fallback game for an empty entry, so the id is checked
    // again; only a component that reports the IQ test's id is returned.
    return test && test->GetGameId() == kGameIdIqTest ? test : nullptr;
}

// Positional aggregate initialisation, so the order must match the field order of GameFlowOps; the
// table is static, so the pointer handed out stays valid.
const GameFlowOps kGecFlowOps = {GecStartPlay,    GecStopPlay, GecFrameUpdate, GecPostLevelReady,
                                 GecSetPlayInput, GecSetHold,  GecIsHeld,      GecIqTest};
} // namespace

const char* const kStageToManCameraNode = "02_Stage_to_Man_cam";
const char* const kOrganToManCameraNode = "04_Organ_to_Man_cam";
const char* const kGameEndedSequenceNode = "trigger_game_ended_sequence";

GameEventController::GameEventController(GameEventQueue* queue, MusicChooser* music)
    : m_queue(queue), m_music(music)
{
}

void GameEventController::Post(const SequenceId& id)
{
    if (m_queue)
        m_queue->Raise(id);
}

void GameEventController::SetHold(bool held)
{
    // The flag is set even when the stage mode has no sound context, so IsHeld still reports the
    // request.
    m_held = held ? 1 : 0;
    if (CFSoundContext* sounds = GetGameStageSoundContext())
    {
        if (held)
            sounds->PauseAll();
        else
            sounds->ResumeAll();
    }
}

// Play stops before the pending raise and starts again after it, so the level or tier changes
// while no round is running.
void GameEventController::Reset()
{
    if (m_control)
    {
        m_control->StopRound();
        m_control->Stop();
    }
    if (SoundPlayer* music = GetGameMusicPlayer())
        music->StopAll();
    if (m_raisePending)
        RaiseLevelOrTier();
    // Cleared whether or not it was set, so one RequestRaise raises at most once.
    m_raisePending = 0;
    if (m_control)
    {
        m_control->SetPending(kPlayPendingStart);
        m_control->ProcessPending();
        m_control->ResetRound();
    }
    if (m_music)
        m_music->Request(kTheatreMusicCue);
}

void GameEventController::RaiseLevelOrTier()
{
    GameState* state = GameState::Instance();
    if (state->GetPlayMode() == kPlayModeSolo)
    {
        GamePlayerBase* player = state->GetActivePlayer();
        // A null active player, or one already at the last solo level, keeps its level.
        if (player && player->GetLevel() < kLastSoloLevel)
            player->SetLevel(player->GetLevel() + 1);
    }
    else if (state->GetPlayMode() == kPlayModeCoach)
    {
        if (state->GetCoachTier() < kLastCoachTier)
            state->SetCoachTier(state->GetCoachTier() + 1);
    }
}

void GameEventController::StartPlay()
{
    // A fresh start drops any pending raise, so a raise requested before it does not reach the
    // next reset.
    m_raisePending = 0;
    if (!m_control)
        return;
    m_control->SetPending(kPlayPendingStart);
    m_control->ProcessPending();
    m_control->ResetRound();
}

void GameEventController::StopPlay()
{
    if (!m_control)
        return;
    m_control->StopRound();
    m_control->Stop();
}

void GameEventController::DisablePlayInput()
{
    if (m_control)
        m_control->SetPlayInput(false);
}

void GameEventController::Update()
{
    if (!m_queue)
        return;
    // FrameUpdate swaps the queue before calling this, so these are the events posted during the
    // frame just ended; posts made here, such as ReturnToStage after a restart, take effect on the
    // next frame.
    const SequenceIdSet& last = m_queue->Previous();
    if (last.Contains(GameEvent_StageToManCamera))
        TriggerStageNode(kStageToManCameraNode);
    if (last.Contains(GameEvent_GameEnded))
    {
        // The bookkeeping runs before the node is triggered: the lobby page, the achievements,
        // then the leaderboard of the current play mode.
        UpdateLobbyPageId();
        CheckAchievements();
        SubmitLeaderboardForPlayMode(GameState::Instance()->GetPlayMode());
        TriggerStageNode(kGameEndedSequenceNode);
    }
    if (last.Contains(GameEvent_RestartMiniGame))
    {
        Reset();
        Post(GameEvent_ReturnToStage);
    }
    if (last.Contains(GameEvent_ReturnToStage))
        TriggerStageNode(kStageToManCameraNode);
    // A replay resets like a restart but triggers the organ camera at once rather than posting a
    // return.
    if (last.Contains(GameEvent_ReplayLevel))
    {
        Reset();
        TriggerStageNode(kOrganToManCameraNode);
    }
}

void GameEventController::FrameUpdate()
{
    // The swap must come before Update, or Update would read events from two frames back.
    if (m_queue)
        m_queue->Swap();
    RandomBelow(0); // the frame's draw keeps the sequence of later draws in step
    Update();
    if (GameInputService* input = GameInputService::Instance())
        input->Update(GetGameFrameTime());
}

bool GameEventController::IsCoachRunWon()
{
    const GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    // With no active player the run counts as not won.
    return player && player->GetPoints() >= kCoachTargetPoints;
}

void GameEventController::TriggerStageNode(const char* name)
{
    // The dynamic_cast yields null when the stage mode is not a world, and the trigger then does
    // nothing.
    TriggerWorldNode(name, dynamic_cast<CFMode_World*>(GetGameStageMode()));
}

void TriggerWorldNode(const char* name, CFMode_World* world)
{
    if (!world || !name)
        return;
    if (CFWorldNode* node = world->FindNodeByName(name, kGecFindByName))
        RunNodeActions(node);
}

GameEventController* GetGameEventController()
{
    return g_gameEventController;
}

void SetGameEventController(GameEventController* controller)
{
    // Setting null, as DestroyGameFlow does, makes GameFlowExists false; each call installs the
    // hook again.
    g_gameEventController = controller;
    SetGameFlowExistsHook(&GameFlowExists); // the profile checks wait for the flow
}

bool GameFlowExists()
{
    return g_gameEventController != nullptr;
}

const GameFlowOps* GetGameEventControllerFlowOps()
{
    // Returned even when no controller is set; each operation checks for the controller itself.
    return &kGecFlowOps;
}
