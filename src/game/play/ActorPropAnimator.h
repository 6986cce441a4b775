// A prop's animator over the actor of its node's model behaviour: clips are the model's animations by
// name hash, played once on the actor's instance.
#pragma once

#include "game/play/PropAnimator.h"

class CFActorResource;
struct ActorModel;

class ActorPropAnimator : public PropAnimator
{
  public:
    // Not owned: the node's model behaviour holds the actor.
    explicit ActorPropAnimator(CFActorResource* actor) : m_actor(actor) {}

    bool HasClip(uint32_t hash) override;
    bool Play(uint32_t hash, float blend) override;
    void SetSpeed(float speed) override;
    bool IsCurrentValid() override;
    float GetPhase() override;
    void SetPhase(float phase) override;
    float GetDuration() override;

    // An actor that has animations: the animated flag and a positive count.
    static bool HasAnimations(CFActorResource* actor);

  private:
    const uint8_t* FindClip(uint32_t hash);
    const uint8_t* CurrentClip();
    CFActorResource* m_actor;
    const uint8_t* m_clip = nullptr; // the clip last played
    float m_speed = 1.0f;
};
