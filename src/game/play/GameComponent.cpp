// The game component base.
#include "game/play/GameComponent.h"

#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"

// The view is held through UnownedPtr, and the cue target as a plain pointer; the component
// deletes neither.
GameComponent::GameComponent(int32_t gameId, MusicChooser* cueTarget, ScreenViewInterface* sceneView)
    : m_cueTarget(cueTarget), m_sceneView(sceneView), m_gameId(gameId)
{
}

// Each singleton that does not exist is skipped. SetUpScene runs last, so the scene is built on
// objects that have already been cleared.
void GameComponent::Activate()
{
    // The play objects outlive levels: each level starts them afresh.
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->OnSceneActivate();
    if (AnswerObjectTable* table = AnswerObjectTable::Instance())
        table->Clear();
    if (QuestionText* text = QuestionText::Instance())
        text->Reset();
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->ResetSettings();
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->Reset();
    SetUpScene();
}
