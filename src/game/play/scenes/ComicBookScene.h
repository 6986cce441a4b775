// The comic-book space scene: rocks and a planet stay, UFOs, a rocket, a woman and asteroids come in
// over the first questions with their sounds, and go again. Game 17 leaves the woman and her sound out.
#pragma once

#include "game/play/scenes/SectorScene.h"

class ComicBookScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 20;
    static constexpr int32_t kSceneCue = 3;

    ComicBookScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                   int32_t value5, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // Boxes under a name the game gives.
    AnswerBox* CreateNamedAnswerBox(const char* nodeName);
    AnswerBox* CreateNamedQuestionBox(const char* nodeName);

  protected:
    void AnimateSceneForQuestion(float dt) override;
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;

  private:
    bool HasWoman() const { return GetGameId() != kGameWithoutWoman; }
    static constexpr int32_t kGameWithoutWoman = 17;

    // The two draws of the first step, made once per question.
    bool m_firstUfoFirst = false;
    bool m_rocketAndWoman = false;
};
