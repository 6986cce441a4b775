// The brick street scene.
#include "game/play/scenes/BrickScene.h"

#include <cstdio>

#include "game/play/AnswerChoices.h"

namespace
{
// Indexed by slot; the count must match kPropSlots.
const char* const kBrickSlotNames[BrickScene::kPropSlots] = {
    "BRICK_SKY00",  "WALL00",       "BUILDING00",   "BUILDING01",   "BUILDING02",   "BUILDING03",
    "BUILDING04",   "BUILDING05",   "BUILDING06",   "BUILDING07",   "BUILDING08",   "BUILDING09",
    "BRICK_TREE00", "BRICK_TREE01", "BRICK_TREE02", "BRICK_TREE03", "BRICK_TREE04", "BRICK_TREE05",
    "CROWD00",      "CROWD01",      "CROWD02",      "TRAIN00",
};
// Its first numbers run over slots 0 to 11, the sky, wall and buildings; the kept list takes slots
// 12 to 21.
const SceneMotionSpec kBrickNotKept[] = {{0, 1, 15}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},  {4, 0, 0},  {5, 0, 0},
                                    {6, 0, 0},  {7, 0, 0}, {8, 0, 0}, {9, 0, 0}, {10, 0, 0}, {11, 0, 0}};
// Trees 0-5, crowds 6-8, train 9.
const SceneMotionSpec kBrickKept[] = {{12, 0, 0}, {13, 0, 0},  {14, 0, 0}, {15, 0, 0},  {16, 0, 0},
                                 {17, 0, 0}, {18, 0, 15}, {19, 0, 14}, {20, 0, 15}, {21, 0, 28}};
} // namespace

BrickScene::BrickScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                       int32_t value5, const int32_t& value7, int32_t itemPositionCount)
    : SectorScene("BrickScene", gameId, propOwnerId, cueTarget, sceneView, value5, kSceneCue, value7, kPropSlots,
                  itemPositionCount)
{
}

void BrickScene::CreateSceneProps()
{
    SetProps(0, kBrickSlotNames, kPropSlots);
    // The counts 12 and 10 are the lengths of the two lists and must change with them.
    AddMotions(kBrickNotKept, 12, false);
    AddMotions(kBrickKept, 10, true);
}

void BrickScene::AnimateSceneForQuestion(float)
{
    const int32_t step = GetSceneStep();
    OpenStep(step);
    // Indices are positions in the kept list. Step 0 brings trees 4 and 5; step 1 brings the
    // crowds and trees 2 and 3; step 2 swaps the crowds for the train and trees 0 and 1; step 6
    // brings the crowds back and takes the train out. Other steps move nothing.
    switch (step)
    {
    case 0: Moves("in 4 5"); break;
    case 1: Moves("in 6 7 8 2 3"); break;
    case 2: Moves("out 6 7 8, in 9 0 1"); break;
    case 6: Moves("in 6 7 8, out 9"); break;
    default: break;
    }
    CloseStep();
}

void BrickScene::SetPlacementOffsets()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->PlaceStands(0, 0.05f);
        choices->PlaceTags(0, -0.01f);
        choices->StartItemsAnimation(0, -0.05f);
    }
}

AnswerBox* BrickScene::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "BRICK_ABOX");
}

AnswerBox* BrickScene::CreateStick(int32_t position)
{
    char name[24];
    // "Character0" plus any int fits in the 24 bytes: position 3 gives "Character03", position 12
    // gives "Character012".
    std::snprintf(name, sizeof name, "Character0%d", int(position));
    return MakeStick(-1, name);
}

AnswerBox* BrickScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "BRICK_QBOX");
}
