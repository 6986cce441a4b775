// Canada's sea scene.
#include "game/play/scenes/CanadaScene.h"

#include <cstdio>

namespace
{
const PenguinsScene::SeaNames kCanadaNames = {
    "CAN_PIRATES_SKY02", {"CAN_WAVE01", "CAN_WAVE02", "CAN_WAVE03", "CAN_WAVE04"}, "CAN_SEA01",
    "CAN_QuestionBox01", "CAN_AnswerBox01",
};
const int32_t kCanadaStickDigits[4] = {1, 2, 2, 3};
} // namespace

CanadaScene::CanadaScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                         ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                         const int32_t& value7, int32_t itemPositionCount)
    : PenguinsScene("CanadaScene", kCanadaNames, gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue, value7,
                    itemPositionCount)
{
}

AnswerBox* CanadaScene::CreateStick(int32_t position)
{
    // Positions outside 0 to 3 take the first entry: position 2 gives "CAN_CanadaStick02",
    // position 7 gives "CAN_CanadaStick01".
    const int32_t digit = position >= 0 && position < 4 ? kCanadaStickDigits[position] : kCanadaStickDigits[0];
    char name[32];
    std::snprintf(name, sizeof name, "CAN_CanadaStick0%d", int(digit));
    // The stick is made under the scene's prop owner id rather than -1.
    return MakeStick(GetPropOwnerId(), name);
}
