// The museum: the game's exhibits and three dinosaurs come and go question by question in a cycle of six.
// The game makes its own props in slots 0..3 first.
#pragma once

#include "game/play/scenes/SectorScene.h"

class MuseumScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 11;
    static constexpr int32_t kSceneCue = 16;

    MuseumScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                int32_t value5, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    // The game's props in slots 0..3.
    virtual void CreateGameProps() = 0;

    // Boxes and sticks under a name the game gives.
    AnswerBox* CreateNamedAnswerBox(const char* nodeName);
    AnswerBox* CreateNamedQuestionBox(const char* nodeName);
    AnswerBox* CreateNamedStick(const char* nodeName);

  protected:
    void AnimateSceneForQuestion(float dt) override;
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;
};
