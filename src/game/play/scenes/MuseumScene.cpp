// The museum scene.
#include "game/play/scenes/MuseumScene.h"

namespace
{
// Set from slot 4: dinosaurs A to C land at 4 to 6, scenery A to D at 7 to 10.
const char* const kMuseumSlotNames[] = {"MUSDino_A",    "MUSDino_B",    "MUSDino_C",   "MUSScenery_A",
                                  "MUSScenery_B", "MUSScenery_C", "MUSScenery_D"};
// Slots 0 to 3 hold the game's props and 4 to 6 the dinosaurs, all kept. The four scenery slots 7
// to 10 are added as not kept.
const SceneMotionSpec kMuseumKept[] = {{0, 0, 37}, {1, 0, 38}, {2, 0, 38}, {3, 0, 37}, {4, 3, 0}, {5, 2, 0}, {6, 1, 0}};
const SceneMotionSpec kMuseumNotKept[] = {{7, 0, 0}, {8, 1, 0}, {9, 0, 0}, {10, 1, 0}};
const char* const kMuseumSteps[] = {
    "out 5 0 2 3, in 4 1",   "out 4 4 1, in 5 0",     "out 5 0, in 6 2 3",
    "out 3, in 0 1",         "out 6 0 1 2, in 4 5 3", "in 2 3",
};
} // namespace

MuseumScene::MuseumScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                         ScreenViewInterface* sceneView, int32_t value5, const int32_t& value7,
                         int32_t itemPositionCount)
    : SectorScene("MuseumScene", gameId, propOwnerId, cueTarget, sceneView, value5, kSceneCue, value7, kPropSlots,
                  itemPositionCount)
{
}

void MuseumScene::CreateSceneProps()
{
    // The game's own props must be set in slots 0..3 before the kept motions below are added,
    // since those motions include slots 0 to 3.
    CreateGameProps();
    SetProps(4, kMuseumSlotNames, 7);
    AddMotions(kMuseumKept, 7, true);
    AddMotions(kMuseumNotKept, 4, false);
}

void MuseumScene::AnimateSceneForQuestion(float)
{
    // Same cycle as the modern gallery: past 5 wraps to 0, and a negative step opens and closes
    // with no moves.
    if (GetSceneStep() > 5)
        SetSceneStep(0);
    const int32_t step = GetSceneStep();
    OpenStep(step);
    if (step >= 0)
        Moves(kMuseumSteps[step]);
    CloseStep();
}

// Every position gets the same box node, with owner -1.
AnswerBox* MuseumScene::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "MUSanswerBox01");
}

AnswerBox* MuseumScene::CreateStick(int32_t)
{
    return MakeStick(-1, "MUSstick01");
}

AnswerBox* MuseumScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "MUSqbox01");
}

// The named makers take the caller's node name in place of the fixed names above, keeping owner
// -1.
AnswerBox* MuseumScene::CreateNamedAnswerBox(const char* nodeName)
{
    return MakeCornerBox(-1, nodeName);
}

AnswerBox* MuseumScene::CreateNamedQuestionBox(const char* nodeName)
{
    return MakeQuestionBox(-1, nodeName);
}

AnswerBox* MuseumScene::CreateNamedStick(const char* nodeName)
{
    return MakeStick(-1, nodeName);
}
