// The modern gallery: statues and visitors that come and go question by question in a cycle of six.
#pragma once

#include "game/play/scenes/SectorScene.h"

class ModernGalleryScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 11;
    static constexpr int32_t kSceneCue = 14;

    ModernGalleryScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                       int32_t value5, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;

  protected:
    void AnimateSceneForQuestion(float dt) override;
    AnswerBox* CreateQuestionBox() override;
};
