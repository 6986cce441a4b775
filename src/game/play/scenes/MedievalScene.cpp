// The medieval scene.
#include "game/play/scenes/MedievalScene.h"

#include "game/play/AnswerChoices.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/RoundState.h"

namespace
{
// Eighteen names, one per slot, set in order by SetProps.
const char* const kMedievalSlotNames[MedievalScene::kPropSlots] = {
    "O_MME_SKY00",    "O_MME_HOUSE00",  "O_MME_DAMSEL00", "O_MME_WALL00",   "O_MME_SACKS00",  "O_MME_BARRELS00",
    "O_MME_TARGET00", "O_MME_FENCE00",  "O_MME_GRASS00",  "O_MME_GRASS01",  "O_MME_GRASS02",  "O_MME_GRASS03",
    "O_MME_GRASS04",  "O_MME_GRASS05",  "O_MME_GRASS06",  "O_MME_GRASS07",  "O_MME_GRASS08",  "O_MME_GRASS09",
};
} // namespace

MedievalScene::MedievalScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                             ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                             const int32_t& value7, int32_t itemPositionCount)
    : SectorScene("MedievalScene", gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue, value7, kPropSlots,
                  itemPositionCount)
{
}

void MedievalScene::CreateSceneProps()
{
    SetProps(0, kMedievalSlotNames, kPropSlots);
    // The house and damsel motions are stored so UpdateGameState can tie the damsel's motion to
    // the house's. Both are added before the sky's.
    m_house = AddMotion(1, 0, 0, false);
    m_damsel = AddMotion(2, 0, 11, false);
    // The sky is the only prop here given direction 1.
    AddMotion(0, 1, 0, false);
    for (int32_t slot = 3; slot < kPropSlots; ++slot)
        AddMotion(slot, 0, 0, false);
    // The subclass's GetArrivalStyle supplies the style. Without a choices object it is not
    // applied.
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->SetArrivalStyle(GetArrivalStyle());
}

void MedievalScene::UpdateGameState(float)
{
    // Runs on every call, before the state check, so the question clock is reset whatever the
    // round state.
    ResetQuestionClock();
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round || round->state != kScenePropsEntering)
        return;
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (!board)
        return;
    // entered is used as a one-shot flag. Clearing it first means the props are sent in only once,
    // and then the damsel's motion is synced to the house's.
    if (round->entered)
    {
        round->entered = 0;
        board->EnterAllProps();
        board->SyncPropMotion(m_damsel, m_house);
    }
    // Polled on each call while props are entering. Once every prop is in place, the scene moves
    // on to kSceneIntro.
    if (board->AllPropsInPlace())
        SetState(kSceneIntro);
}

AnswerBox* MedievalScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "MME_QuBo01");
}
