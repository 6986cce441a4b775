// The pirate penguins' sea: sky, waves and sea move on their own; the game fills the other slots.
// Canada's sea is the same scene under its own names.
#pragma once

#include "game/play/scenes/SectorScene.h"

class PenguinsScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 39;

    // The names a sea scene puts on its props and boxes.
    struct SeaNames
    {
        const char* sky;
        const char* waves[4];
        const char* sea;
        const char* questionBox;
        const char* answerBox;
    };

    PenguinsScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                  int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

  protected:
    PenguinsScene(const char* name, const SeaNames& names, int32_t gameId, int32_t propOwnerId,
                  MusicChooser* cueTarget, ScreenViewInterface* sceneView, int32_t value5, const int32_t& sceneCue,
                  const int32_t& value7, int32_t itemPositionCount);
    AnswerBox* CreateQuestionBox() override;

  private:
    const SeaNames& m_names;
};
