// The islands scene.
#include "game/play/scenes/IslandsScene.h"

namespace
{
const char* const kIslandsWaves[4] = {"M_ISLWAVE01", "M_ISLWAVE02", "M_ISLWAVE03", "M_ISLWAVE04"};
// Sky at slot 10 and the sea at 11 with style 3. The four waves at 14 to 17 alternate between
// styles 12 and 13. The count 6 passed to AddMotions matches this array.
const SceneMotionSpec kIslandsMotions[] = {{10, 0, 0}, {14, 0, 12}, {15, 0, 13}, {16, 0, 12}, {17, 0, 13}, {11, 0, 3}};
} // namespace

IslandsScene::IslandsScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                           ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                           const int32_t& value7, int32_t itemPositionCount)
    : SectorScene("IslandsScene", gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue, value7, kPropSlots,
                  itemPositionCount)
{
}

void IslandsScene::CreateSceneProps()
{
    SetProp(10, "M_ISLPIRATES_SKY02");
    // Only slots 10, 11 and 14 to 17 are set here. The other slots of the 18 are left for the
    // game.
    SetProps(14, kIslandsWaves, 4);
    SetProp(11, "M_ISLSEA01");
    AddMotions(kIslandsMotions, 6, false);
}

// The sea scenes keep the game's prop owner for their boxes.
AnswerBox* IslandsScene::CreateAnswerBox(int32_t)
{
    // The museum and gallery boxes pass -1 as the owner. This box instead takes the owner id given
    // to the constructor.
    return MakeCornerBox(GetPropOwnerId(), "M_ISLAnswerBox01");
}

AnswerBox* IslandsScene::CreateQuestionBox()
{
    return MakeQuestionBox(GetPropOwnerId(), "M_ISLQuBox");
}
