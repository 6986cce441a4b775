// What the player behaviours read of a controller behaviour (kind 9) each frame: the stick, the look and
// move channels and the buttons, with the shared smoothing rules of the walkers.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFBehaviour;
class CFEntityClass;
class CFWorldNode;

constexpr int32_t kPlayerChannels = 16;
constexpr int32_t kPlayerUseChannel = 6;
constexpr int32_t kPlayerJumpChannel = 7;
constexpr int32_t kPlayerThrowChannel = 8;

struct PlayerInput
{
    float stickAngle = 0.0f;     // radians
    float stickMagnitude = 0.0f; // 0: not deflected
    int8_t turnChannel = 0;
    int8_t forwardChannel = 1;
    int8_t lookHorizontalChannel = 2;
    int8_t lookVerticalChannel = 3;
    int32_t channelCount = 0;
    int32_t state[kPlayerChannels] = {}; // non-zero held, 2 pressed this frame
    float value[kPlayerChannels] = {};

    int32_t State(int32_t channel) const
    {
        return channel >= 0 && channel < channelCount && channel < kPlayerChannels ? state[channel] : 0;
    }
    float Value(int32_t channel) const
    {
        return channel >= 0 && channel < channelCount && channel < kPlayerChannels ? value[channel] : 0.0f;
    }
};

// Fills the input from a controller behaviour (pad 0); false for anything else.
using PlayerInputReader = bool (*)(CFBehaviour* controller, PlayerInput* out);
bool ReadPlayerInput(CFBehaviour* controller, PlayerInput* out);
// Replaces the reader (tests script their input); null restores the controller's.
void SetPlayerInputReader(PlayerInputReader reader);

// The controller behaviour (kind 9) of the class's node reference parameter, through kind-20 links.
CFBehaviour* PlayerFindController(CFEntityClass* entityClass, const char* parameter, CFWorldNode* context);

// Starts the class's action list parameter with the record {node, behaviour, 0}; false without one.
bool PlayerRunActionList(CFEntityClass* entityClass, const char* parameter, CFWorldNode* node, CFBehaviour* behaviour);

// The blend weight of a per-frame factor k over a frame of so many sixtieths: 1 - (1 - k)^frames.
float PlayerBlendWeight(float k, float frames);
// a moved towards b by the weight along the shorter way round.
float PlayerTurnTowards(float a, float b, float weight);
// The engine's generator: state = state x 214013 + 2531011; (state >> 16) & 0x7FFF x 0.00003051851.
float PlayerRandom(uint32_t* state);
