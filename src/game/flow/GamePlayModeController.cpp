// The game's play-mode controller.
#include "game/flow/GamePlayModeController.h"

#include <new>

#include "game/flow/DefaultPlayHandler.h"
#include "game/flow/GameSession.h"
#include "game/flow/IqTestPlayHandler.h"
#include "game/flow/MiniGameFactories.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GameScreen.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "game/play/RoundState.h"

namespace
{
// The one controller handed out by GetGamePlayModeController; it is nulled before the delete in
// DestroyGamePlayModeController.
GamePlayModeController* g_gamePlayModeController = nullptr;
}

GamePlayModeController::GamePlayModeController() : m_factories(&GetMiniGameFactories()) {}

GamePlayModeController::GamePlayModeController(const MiniGameFactories& factories) : m_factories(&factories)
{
}

PlayModeHandlerInterface* GamePlayModeController::CreateHandler(int32_t playMode)
{
    switch (playMode)
    {
    case IqTestPlayHandler::kPlayMode:
        return new IqTestPlayHandler();
    case DefaultPlayHandler::kPlayMode:
        return new DefaultPlayHandler();
    default:
        // Every other mode is left to the base controller's own handler choice.
        return PlayModeController::CreateHandler(playMode);
    }
}

void GamePlayModeController::OnInit()
{
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->SetContexts(GetSubModeContext(), view);
    if (GameSession* session = GameSession::Instance())
        session->Build(GetSubModeContext(), GetGameContext(), view, *m_factories);
}

GamePlayModeController* GetGamePlayModeController()
{
    if (!g_gamePlayModeController)
    {
        // With nothrow a failed allocation leaves the pointer null; null is then installed, and
        // the next call tries again.
        g_gamePlayModeController = new (std::nothrow) GamePlayModeController();
        SetPlayModeController(g_gamePlayModeController);
    }
    return g_gamePlayModeController;
}

void DestroyGamePlayModeController()
{
    GamePlayModeController* controller = g_gamePlayModeController;
    if (!controller)
        return;
    controller->Shutdown();
    // Uninstalled only when it is still the installed controller, so a controller set in between
    // stays installed.
    if (GetPlayModeController() == controller)
        SetPlayModeController(nullptr);
    g_gamePlayModeController = nullptr;
    delete controller;
    // What Init made per profile goes with it: the session's games first, as their props are filed
    // in the answer objects.
    DestroyGameSessions();
    DestroyAnswerChoices();
    DestroyResultMarkers();
    DestroyQuestionTexts();
    DestroyAnswerObjectTables();
    DestroyAnswerSlotBoards();
    DestroyRoundStates();
}
