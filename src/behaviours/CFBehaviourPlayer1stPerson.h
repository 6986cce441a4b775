// The first-person walker: looks with one stick and walks with the other, and jumps from the ground or
// within a few frames of leaving it.
#pragma once

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/PlayerInput.h"

struct Player1stPersonParameters
{
    float lookSpeed = 90.0f; // degrees per second at full deflection
    float moveSpeed = 5.0f;  // units per second
    float jumpSpeed = 5.0f;
    int32_t jumpChannel = kPlayerJumpChannel;
};

constexpr uint8_t kPlayerGroundGrace = 8; // frames after the ground when a jump still starts

class CFBehaviourPlayer1stPerson : public CFBehaviourProp
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourProp, "CFBehaviourPlayer1stPerson")

  public:
    explicit CFBehaviourPlayer1stPerson(CFWorldNode* node);
    void ApplyParameters(CFEntityClass* entityClass, void* extra) override;
    void Update() override;
    // The look, walk and jump of one frame from the input; false without a controller.
    bool Step(const PlayerInput* input);

    Player1stPersonParameters params;
    float pitch = 0.0f;
    float yaw = 0.0f;
    uint8_t jumping = 0;
    uint8_t grace = 0;
    int32_t jumpsStarted = 0; // the jump and land action lists run with these
    int32_t landsStarted = 0;
};
