// The farm: sky, clouds, hedges and fields, with the windmill, the wind turbine and the power lines
// coming and going question by question. The farm's games hand it a question text, the answer words
// and the right ones; the scene puts the question up.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/WStringList.h"
#include "game/play/scenes/SectorScene.h"

class FarmScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 26;

    FarmScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
              const int32_t& sceneCue, const int32_t& value7);
    ~FarmScene() override;

    void CreateSceneProps() override;
    // The game's question, then the text, the word items and their placement.
    void GenerateQuestion() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

  protected:
    void AnimateSceneForQuestion(float dt) override;

    // Filled by the game's PrepareQuestion.
    WStringList m_words;
    std::vector<int32_t> m_rightItems;
    uint32_t m_questionTextId = 0;
    bool m_shuffleItems = false;
};
