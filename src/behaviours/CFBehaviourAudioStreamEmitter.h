// The audio-stream emitter behaviour (kind 4): a streamed audio file played at its node through the
// sound manager's positional emitters, started lazily and retried every frame until it starts.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct SoundEmitter;

class CFBehaviourAudioStreamEmitter : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourAudioStreamEmitter")

  public:
    explicit CFBehaviourAudioStreamEmitter(CFWorldNode* node);
    ~CFBehaviourAudioStreamEmitter() override;

    void Load(TokenStream* stream) override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void OnEnabledChanged(int32_t enabled) override;
    // Starts the stream when none plays, then passes on the enabled bit, the volumes and the flags.
    void Update() override;

    // The volume (0..1) of a stream that exists; kept for the next start otherwise.
    void SetVolume(float v);

    float volume = 1.0f;
    int32_t mode = -1;
    float values[4] = {0.0f, 1000.0f, 0.0f, 0.0f}; // the first two: the stream's distances
    uint32_t streamHash = 0;
    uint32_t bankHash = 0;
    int32_t placement = 3;
    uint8_t streamFlags[4] = {}; // set: stream flags 0x20, 0x40, 0x10, 0x80
    SoundEmitter* stream = nullptr;

  private:
    void StopStream();
};

ClassFactoryEntry* RegisterAudioStreamEmitterBehaviourClass();
