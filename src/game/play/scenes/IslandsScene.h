// The islands' sea: sky, waves and sea move on their own; the game fills the other slots.
#pragma once

#include "game/play/scenes/SectorScene.h"

class IslandsScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 18;

    IslandsScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                 int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

  protected:
    AnswerBox* CreateQuestionBox() override;
};
