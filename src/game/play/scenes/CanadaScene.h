// Canada's sea: the penguins' scene under Canada's names, with sticks of its own.
#pragma once

#include "game/play/scenes/PenguinsScene.h"

class CanadaScene : public PenguinsScene
{
  public:
    CanadaScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t itemPositionCount);

  protected:
    // Players 1 and 2 share the second stick.
    AnswerBox* CreateStick(int32_t position) override;
};
