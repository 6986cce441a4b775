// The modern gallery scene.
#include "game/play/scenes/ModernGalleryScene.h"

namespace
{
const char* const kModernSlotNames[ModernGalleryScene::kPropSlots] = {
    "MGstatue_01", "MGstatue_03", "MGstatue_04", "MGperson_01",      "MGperson_02", "MGperson_03",
    "MGperson_04", "MGbackdrop",  "MGrearbarrier_01", "MGcollum_03", "MGfrontbarrier",
};
// Slots 0 to 6, the statues and people, are kept and moved by the step strings. Slots 7 to 10, the
// backdrop, barriers and column, are added as not kept.
const SceneMotionSpec kModernKept[] = {{0, 2, 0}, {1, 0, 0}, {2, 3, 0}, {3, 0, 38}, {4, 0, 37}, {5, 0, 37}, {6, 0, 38}};
const SceneMotionSpec kModernNotKept[] = {{7, 0, 0}, {8, 1, 0}, {9, 0, 0}, {10, 1, 0}};
// One string per step, 0 to 5. Each lists the props sent out, then those brought in. Step 0 first
// sends out all seven kept props, then brings back 2 and 4.
const char* const kModernSteps[] = {
    "out 2 1 0 3 4 6 5, in 2 4", "out 2 4, in 0 3",       "out 0 3, in 1 6 5",
    "out 6 5, in 3 4 6",         "out 1 3 4 6, in 2 0 5", "out 5, in 1 3 4 6 5",
};
} // namespace

ModernGalleryScene::ModernGalleryScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                                       ScreenViewInterface* sceneView, int32_t value5, const int32_t& value7,
                                       int32_t itemPositionCount)
    : SectorScene("ModernGalleryScene", gameId, propOwnerId, cueTarget, sceneView, value5, kSceneCue, value7,
                  kPropSlots, itemPositionCount)
{
}

void ModernGalleryScene::CreateSceneProps()
{
    SetProps(0, kModernSlotNames, kPropSlots);
    AddMotions(kModernKept, 7, true);
    AddMotions(kModernNotKept, 4, false);
}

void ModernGalleryScene::AnimateSceneForQuestion(float)
{
    // Any step past 5 goes back to 0, which gives the cycle of six. A negative step is left as it
    // is.
    if (GetSceneStep() > 5)
        SetSceneStep(0);
    const int32_t step = GetSceneStep();
    OpenStep(step);
    // For a negative step no moves are given, but the step is still opened and closed.
    if (step >= 0)
        Moves(kModernSteps[step]);
    CloseStep();
}

AnswerBox* ModernGalleryScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "MGtext_banner");
}
