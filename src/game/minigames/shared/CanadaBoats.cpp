// The Canada sea's boats.
#include "game/minigames/shared/CanadaBoats.h"

#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/play/scenes/SectorScene.h"

namespace
{
void CanadaBoatInOrOut(SectorScene& scene, int32_t entry, bool in)
{
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    // Without a board neither boat moves, but MoveCanadaBoats still makes its draw and returns it.
    if (!board)
        return;
    if (in)
        board->EnterProp(scene.GetSceneMotion(entry));
    else
        board->LeaveProp(scene.GetSceneMotion(entry));
}
} // namespace

uint32_t MoveCanadaBoats(SectorScene& scene)
{
    // A draw of 0 brings only the first boat in, 1 both, 2 only the second and 3 neither, each
    // with one chance in four.
    const uint32_t d = RandomBelow(4);
    CanadaBoatInOrOut(scene, 0, d == 0 || d == 1);
    CanadaBoatInOrOut(scene, 1, d == 1 || d == 2);
    return d;
}
