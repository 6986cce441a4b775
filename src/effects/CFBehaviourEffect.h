// The effect behaviour base (kind 13): an effect's life time, switching on and off, restarting and
// pre-simulation. Every effect and particle system derives from it.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

// Effect flags (CFBehaviourEffect::effectFlags).
enum : uint32_t
{
    EFFECT_INFINITE = 0x1,
    EFFECT_RESET_PENDING = 0x2,
    EFFECT_SWITCHED_OFF = 0x4,
    EFFECT_OFF_AT_END = 0x8, // at the end of its lifetime switched off instead of finished
    EFFECT_FINISHED = 0x10,
    EFFECT_RESTART_AFTER_DELAY = 0x20,
    EFFECT_WAITING = 0x40,
    EFFECT_PRESIM_AT_START = 0x80,
    EFFECT_PRESIM_WHEN_ENABLED = 0x100,
    EFFECT_PRESIM_PENDING = 0x200,
};

// Callback events.
enum : int32_t
{
    EFFECT_EVENT_STARTED = 0,
    EFFECT_EVENT_ENDED = 1,
    EFFECT_EVENT_FINISHED = 2,
    EFFECT_EVENT_SHUTDOWN = 3,
};

// A keyframe: the class the effect blends towards and how long it lasts.
struct EffectKeyframe
{
    CFEntityClass* cls;
    float duration;
};

class CFBehaviourEffect : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourEffect")

  public:
    using EffectCallback = void (*)(CFBehaviourEffect* effect, void* argument, int32_t event);

    explicit CFBehaviourEffect(CFWorldNode* node);
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void CopyStateFrom(CFBehaviour* other) override;
    void Reset() override;
    void Restart() override;
    void SwitchOn() override;
    void SwitchOff() override;

    // Empty in the base.
    virtual void PreSimulate() {}
    // Calls Update preSimulationSteps times with the frame time preSimulationTime / steps.
    void RunPreSimulation();
    // The effect's own step of a frame: its clock, switching off, finishing and restarting.
    void EffectUpdate();
    // The time in the keyframe grows by seconds; past the keyframe's duration it restarts at 0 and the
    // index advances cyclically. The effect's class then blends the current and the next keyframe's
    // classes. Answers the blend factor.
    float AdvanceKeyframes(float seconds);
    // With flag 0x100 and the node visible: restarts, asks for a pre-warm (0x200) and runs it.
    void Refresh() override;
    // Replaces the counted class reference.
    void SetSecondaryEntityClass(CFEntityClass* cls) override;

    EffectCallback callback = nullptr;
    void* callbackArgument = nullptr;
    // Infinite until the effect's data says otherwise: an effect without data runs for ever.
    uint32_t effectFlags = EFFECT_INFINITE;
    float lifetime = 0.0f;
    float restartDelay = 0.0f;
    float timer = 0.0f;
    float timerStart = 0.0f;
    float preSimulationTime = 0.0f;
    float offset = 0.0f; // set by data ("faOffsetEffect")
    int32_t preSimulationSteps = 0;
    int32_t keyframeCount = 0;
    int32_t currentKeyframe = 0;
    float timeInKeyframe = 0.0f;
    EffectKeyframe* keyframes = nullptr; // not owned here
    CFEntityClass* effectClass = nullptr; // counted reference

  protected:
    void Notify(int32_t event);
};
