// One animal of the Zoo Capers parade: a stick with the animal's model on it that swings up at one edge
// of the screen, walks across and tips over at the other. The game owns it among its overlays.
#pragma once

#include <cstdint>

#include "game/minigames/shared/StickActor.h"

// Parade animal states.
constexpr int32_t kParadeEntering = 0;
constexpr int32_t kParadeWalking = 1;
constexpr int32_t kParadeLeaving = 2;
constexpr int32_t kParadeGone = 3;

class ParadeAnimal : public StickActor
{
  public:
    // Takes the model (may be null) and hangs it on a new stick; mirrored walks left to right.
    ParadeAnimal(int32_t index, float startTime, int32_t kind, bool mirrored, PropInterface* model,
                 ScreenViewInterface* view, AnswerPropFactory* factory);
    ~ParadeAnimal() override;

    void Update(float dt) override;
    void Draw() override;

    int32_t GetKind() const { return m_kind; }
    bool IsMirrored() const { return m_mirrored; }

  private:
    // The walk's sway, where the tip-over starts from.
    float m_extraAngle = 0.0f;
    int32_t m_kind;
    bool m_mirrored;
    PropInterface* m_model;
};
