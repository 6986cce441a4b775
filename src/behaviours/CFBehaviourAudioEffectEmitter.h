// The audio-effect emitter behaviour (kind 3): switches an audio effect on a mixer bus of the sound
// event player while the listener is within a radius of the node. Nothing happens on the legacy path.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

struct SoundEffectDefinition;
struct SoundEffectInstance;
struct SoundBus;

class CFBehaviourAudioEffectEmitter : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourAudioEffectEmitter")

  public:
    explicit CFBehaviourAudioEffectEmitter(CFWorldNode* node);

    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Armed; the update waits one frame.
    void RestartStage(int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void OnEnabledChanged(int32_t enabled) override;
    void SetDormant(int32_t dormant) override;
    void Update() override;
    void LeaveScene() override;

    // The listener is nearer to the node than the radius; false without a player or listener.
    bool IsInRange();
    void Stop();
    void Start();

    uint32_t effectHash = 0; // case-kept CRC-32 of the name
    uint32_t busHash = 0;
    int32_t variant = 0;
    int32_t enabledFlag = 0;
    float value = 100.0f;
    float radius = 200.0f;
    struct Group
    {
        int32_t enable = 0;
        float values[2] = {};
    };
    Group groups[3];
    float lastValue = 0.0f;

    Vec4 position = {};
    SoundEffectDefinition* definition = nullptr;
    SoundEffectInstance* instance = nullptr;
    SoundBus* bus = nullptr;
    bool playing = false;
    bool armed = false;
    int32_t delay = 0;
};

ClassFactoryEntry* RegisterAudioEffectEmitterBehaviourClass();
