// The old gallery: statues swap places question by question while a mouse, a cat, guards and cat
// burglars walk through in a cycle of six.
#pragma once

#include "game/play/scenes/SectorScene.h"

class OldGalleryScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 14;
    static constexpr int32_t kSceneCue = 15;

    OldGalleryScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                    int32_t value5, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    // The answer placement in the gallery.
    virtual void SetPlacementOffsets();

    // One of the three operator symbol glyphs, at random.
    static char16_t RandomOperatorGlyph();
    static bool IsOperatorGlyph(char16_t code);
    // A step of any value brought into the cycle 0..5.
    static int32_t CycleStep(int32_t step);

  protected:
    void AnimateSceneForQuestion(float dt) override;
    // Player i's stick is "OGStick0" followed by i + 1.
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;

    int32_t m_gameValue = -1;
};
