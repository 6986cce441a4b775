// The medieval village: before each round every prop comes in, the damsel with the house, and the round
// starts once all are in place.
#pragma once

#include "game/play/scenes/SectorScene.h"

class MedievalScene : public SectorScene
{
  public:
    static constexpr int32_t kPropSlots = 18;

    MedievalScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                  int32_t value5, const int32_t& sceneCue, const int32_t& value7, int32_t itemPositionCount);

    void CreateSceneProps() override;
    // How the game's answer items arrive.
    virtual int32_t GetArrivalStyle() = 0;

    PropMotion* GetHouseMotion() const { return m_house; }
    PropMotion* GetDamselMotion() const { return m_damsel; }

  protected:
    void UpdateGameState(float dt) override;
    AnswerBox* CreateQuestionBox() override;

  private:
    PropMotion* m_house = nullptr; // the board's
    PropMotion* m_damsel = nullptr;
};
