// The brick street: sky, wall and buildings stay; trees, crowds and a train come in over the first
// questions, and the trees make way for the crowds for a while.
#pragma once

#include "game/play/scenes/SectorScene.h"

class BrickScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 22;
    static constexpr int32_t kSceneCue = 12;

    BrickScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
               int32_t value5, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    // The answer placement of the game that stands its items in the street.
    void SetPlacementOffsets();

  protected:
    void AnimateSceneForQuestion(float dt) override;
    // Player i's stick is "Character0i".
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;
};
