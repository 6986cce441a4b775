// The play-mode controller.
#include "game/flow/PlayModeController.h"

#include "game/flow/CoachHandler.h"
#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/PlayModeHandlerInterface.h"
#include "game/flow/SoloHandler.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "kernel/services/qkLog.h"

namespace
{
// The play modes that have a handler.
constexpr int32_t kPmcHandledModes[] = {0, 2, 4, 6};
} // namespace

// Fills all ten slots with null, so At is valid for every play mode 0..9 even before Init;
// GetHandler and HasHandlers rely on this.
PlayModeController::PlayModeController()
{
    for (int32_t i = 0; i < kHandlerCount; ++i)
        m_handlers.PushBack(nullptr);
}

PlayModeController::~PlayModeController() = default;

void PlayModeController::Init(GameEventQueue* subModeContext, MusicChooser* gameContext)
{
    m_subModeContext = subModeContext;
    m_gameContext = gameContext;
    for (int32_t mode : kPmcHandledModes)
    {
        // Only an empty slot gets a new handler, so calling Init again keeps the existing handlers
        // and just initialises them again.
        if (!m_handlers.At(uint32_t(mode)))
            m_handlers.At(uint32_t(mode)) = CreateHandler(mode);
        // Modes whose CreateHandler answers null stay empty; with this class alone, modes 4 and 6
        // do.
        if (m_handlers.At(uint32_t(mode)))
            m_handlers.At(uint32_t(mode))->Init();
    }
    GameState* state = GameState::Instance();
    state->SetProfileIndex(0);
    AnswerObjectTable::Instance();
    QuestionText::Instance();
    AnswerChoices::Instance();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->OnControllerInit();
    state->SetProfileIndex(0);
    OnInit();
}

void PlayModeController::Shutdown()
{
    GameState::Instance()->SetProfileIndex(0);
    if (GameSession* session = GameSession::Instance())
        session->Clear();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->OnControllerShutdown();
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->OnControllerShutdown();
    GameState::Instance()->SetProfileIndex(0);
    for (int32_t i = 0; i < kHandlerCount; ++i)
        if (m_handlers.At(uint32_t(i)))
            m_handlers.At(uint32_t(i))->Shutdown();
    for (int32_t i = kHandlerCount; i-- > 0;) // last first, as the array's own release
        DeleteOwnedElement(&m_handlers.At(uint32_t(i)));
    OnShutdown();
}

PlayModeHandlerInterface* PlayModeController::GetHandler(int32_t playMode)
{
    // Answers null instead of indexing the array, e.g. for play mode 10 or -1.
    if (playMode < 0 || playMode >= kHandlerCount)
        return nullptr;
    return m_handlers.At(uint32_t(playMode));
}

PlayModeHandlerInterface* PlayModeController::CreateHandler(int32_t playMode)
{
    switch (playMode)
    {
    case SoloHandler::kPlayMode:
        return new SoloHandler();
    case CoachHandler::kPlayMode:
        return new CoachHandler();
    default:
        return nullptr;
    }
}

bool PlayModeController::HasHandlers()
{
    // True as soon as any one slot holds a handler, whatever the current play mode is.
    for (int32_t i = 0; i < kHandlerCount; ++i)
        if (m_handlers.At(uint32_t(i)))
            return true;
    return false;
}

PlayModeHandlerInterface* PlayModeController::CurrentHandler()
{
    if (!HasHandlers())
    {
        if (!m_notedNoHandlers)
            qkLog("PlayModeController: used before its handlers were made; play does nothing\n");
        // The flag is never cleared, so the message appears at most once over the controller's
        // life.
        m_notedNoHandlers = true;
        return nullptr;
    }
    return GetHandler(GameState::Instance()->GetPlayMode());
}

void PlayModeController::Start()
{
    // A second Start while started does nothing; Stop must run first, as the restart command does.
    if (m_started)
        return;
    PlayModeHandlerInterface* handler = CurrentHandler();
    // With no handler, OnStart is skipped and m_started stays 0, so a later Start tries again.
    if (!handler)
        return;
    OnStart();
    // The flag is set before the handler's Start, so a Start reached from inside it returns at
    // once.
    m_started = 1;
    handler->Start();
}

void PlayModeController::Stop()
{
    if (!m_started)
        return;
    // Cleared before the handler's Stop, so a nested Stop returns at once.
    m_started = 0;
    if (PlayModeHandlerInterface* handler = CurrentHandler())
        handler->Stop();
    OnStop();
}

void PlayModeController::ResetRound()
{
    m_roundReset = 1;
    if (PlayModeHandlerInterface* handler = CurrentHandler())
        handler->ResetRound();
    // Running is set even when no handler exists, so Update and Draw then pass their guard and
    // simply find nothing to call.
    m_running = 1;
}

void PlayModeController::StopRound()
{
    if (!m_roundReset)
        return;
    m_roundReset = 0;
    m_running = 0;
    if (PlayModeHandlerInterface* handler = CurrentHandler())
        handler->StopRound();
}

void PlayModeController::HandleInput(GameInput*)
{
    // Input is dropped between StopRound and the next ResetRound, and while SetPlayInput(false) is
    // in force.
    if (!m_running || !m_inputEnabled)
        return;
    if (PlayModeHandlerInterface* handler = CurrentHandler())
        handler->HandleInput();
}

void PlayModeController::Update(float dt)
{
    if (!m_running)
        return;
    PlayModeHandlerInterface* handler = CurrentHandler();
    if (handler)
        handler->Update(dt);
    // OnUpdate runs whenever any handler exists, even if the current play mode has none.
    if (HasHandlers())
        OnUpdate();
}

void PlayModeController::Draw()
{
    if (!m_running)
        return;
    if (PlayModeHandlerInterface* handler = CurrentHandler())
        handler->Draw();
}

void PlayModeController::ProcessPending()
{
    switch (m_pending)
    {
    case kPlayPendingStart:
        Start();
        break;
    // Stop returns at once when not started, so a restart from a stopped state acts as a plain
    // start.
    case kPlayPendingRestart:
        Stop();
        Start();
        break;
    case kPlayPendingStop:
        Stop();
        break;
    default:
        break;
    }
    // The command is cleared after every call, so each one runs once and an unknown value is
    // simply dropped.
    m_pending = kPlayPendingNone;
}
