// The penguins' sea scene.
#include "game/play/scenes/PenguinsScene.h"

namespace
{
// The sea names for this scene. m_names keeps a reference, so any SeaNames passed to the protected
// constructor must outlive the scene, as this namespace-scope table does.
const PenguinsScene::SeaNames kPenguinNames = {
    "PENPIRATES_SKY02",  {"PENWAVE01", "PENWAVE02", "PENWAVE03", "PENWAVE04"}, "PENSEA01",
    "PENPirates_QBox01", "PENPirates_ABox01",
};
// Paired by index with m_names.waves in CreateSceneProps: wave 0 goes to the first slot here, and
// so on.
const int32_t kSeaWaveSlots[4] = {33, 34, 35, 36};
constexpr int32_t kSeaSkySlot = 23;
constexpr int32_t kSeaSeaSlot = 27;
// Each entry is {slot, direction, style}. The six entries cover the sky, the four waves and the
// sea, which matches the count of 6 passed to AddMotions.
const SceneMotionSpec kSeaMotions[] = {{23, 0, 0}, {33, 0, 12}, {34, 0, 13}, {35, 0, 12}, {36, 0, 13}, {27, 0, 3}};
} // namespace

// Delegates with this scene's log name and its own names table. Another sea scene passes its own
// name and table to the protected constructor instead.
PenguinsScene::PenguinsScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                             ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                             const int32_t& value7, int32_t itemPositionCount)
    : PenguinsScene("PenguinsScene", kPenguinNames, gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue,
                    value7, itemPositionCount)
{
}

PenguinsScene::PenguinsScene(const char* name, const SeaNames& names, int32_t gameId, int32_t propOwnerId,
                             MusicChooser* cueTarget, ScreenViewInterface* sceneView, int32_t value5,
                             const int32_t& sceneCue, const int32_t& value7, int32_t itemPositionCount)
    : SectorScene(name, gameId, propOwnerId, cueTarget, sceneView, value5, sceneCue, value7, kPropSlots,
                  itemPositionCount),
      m_names(names)
{
}

void PenguinsScene::CreateSceneProps()
{
    SetProp(kSeaSkySlot, m_names.sky);
    for (int32_t i = 0; i < 4; ++i)
        SetProp(kSeaWaveSlots[i], m_names.waves[i]);
    SetProp(kSeaSeaSlot, m_names.sea);
    // kept is false, so these motions are made on the slot board but never join the scene motion
    // list. In, Out and Sync therefore cannot reach them by entry.
    AddMotions(kSeaMotions, 6, false);
}

// The sea scenes keep the game's prop owner for their boxes.
AnswerBox* PenguinsScene::CreateAnswerBox(int32_t)
{
    // The position is ignored, so every answer box gets the same node name.
    return MakeCornerBox(GetPropOwnerId(), m_names.answerBox);
}

AnswerBox* PenguinsScene::CreateQuestionBox()
{
    return MakeQuestionBox(GetPropOwnerId(), m_names.questionBox);
}
