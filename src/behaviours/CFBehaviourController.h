// The controller behaviour: named input channels from the world file, on one controller (one pad or all
// pads merged) or four (one per pad), read by conditions, player behaviours, scripts and the framework.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

class CFController;

constexpr uint32_t kAllPadsCode = 0xE0000; // the input layer's code for every pad at once

class CFBehaviourController : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourController")

  public:
    explicit CFBehaviourController(CFWorldNode* node);
    ~CFBehaviourController() override;

    // Pad code, per-pad flag, the channel records and two stick records. A record that does not fit the
    // data left stops the load (state 2) with one log line.
    void Load(TokenStream* stream) override;
    void OnAddedToWorld(CFMode_World* world) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    // The copy gets fresh controllers in its node's world, with the same channels and bindings.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    virtual uint32_t AdjustPadCode(uint32_t code) { return code; }
    virtual int32_t AdjustPerPad(int32_t flag) { return flag; }

    // Non-zero while the channel has an edge this frame; pad -1: the first of pads 0 to 3 with one.
    uint32_t GetChannelEdge(int32_t channel, int32_t pad) const;
    // Analogue channels as value / range; pad -1 sums pads 0 to 3 up to the first digital one, clamped.
    float GetChannelValue(int32_t channel, int32_t pad) const;
    // The pad used most recently (channel -1: any channel), -1 for none; 0 with one controller.
    int32_t GetLastUsedPad(int32_t channel) const;
    // Resets a channel (-1: all) on a pad's controller (-1: all of them).
    void ResetChannel(int32_t pad, int32_t channel);
    // The channel count, -1 without a controller.
    int32_t ChannelCount() const;
    // The controller serving pad 0 to 3 (the one controller unless per pad), null outside.
    CFController* PadController(int32_t pad) const;

    int32_t perPad = 0;
    CFController* controllers[4] = {};

  private:
    int32_t ControllerCount() const { return perPad ? 4 : 1; }
    void ReleaseControllers();
};

// The exclusive input-code range that "pcpadmapping" selects: (low, high), (-1, -1) for an unknown name.
void ControllerPlatformRange(const char* mapping, int32_t* low, int32_t* high);

ClassFactoryEntry* RegisterControllerBehaviourClass();
// Gives the stock conditions ("ffInputEdge", "ffTestInputChannel") the controller behaviour.
void BehavioursInstallControllerServices();
