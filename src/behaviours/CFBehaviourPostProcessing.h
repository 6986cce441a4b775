// The post-processing behaviour (kind 27): selects a post-processing pipeline while it is enabled and its
// world renders, and processes the active chain once a frame. Main thread only.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
struct PostProcPipe;

// A chain whose HDR pair is kept (the frame rule leaves it alone).
constexpr uint32_t POSTPROC_CHAIN_LOCKED = 0x1;

class CFBehaviourPostProcessing : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourPostProcessing")

  public:
    explicit CFBehaviourPostProcessing(CFWorldNode* node);
    ~CFBehaviourPostProcessing() override;

    void SetVisibilityLevel(int32_t level) override;
    void RefreshVisibilityLevel(int32_t level) override;
    void Update() override;
    void Render2(CFDisplayContext* context) override;
    void EnterScene() override;
    void LeaveScene() override;

    // Switching on without a pipeline takes the last one used, else the class default; with neither
    // the answer is 0 and nothing changes. Otherwise the display's answer.
    int32_t Enable(PostProcPipe* pipe, bool on);
    // The frame rule: an unlocked active chain's HDR pair becomes 0.9 and 2.0, then the chain runs.
    void ProcessFrame();
    // Whether the pipeline should be on: both switches set and the world's mode renders (mode flag 0x8).
    bool Wanted() const;

    PostProcPipe* pipeline = nullptr;
    PostProcPipe* defaultPipeline = nullptr; // the entity class's default
    uint8_t levelSwitch = 0;
    uint8_t phaseSwitch = 0;
    uint8_t active = 0;
};

// The HDR pair of the frame rule, also "faProcessHDR"'s defaults.
void RestoreExposure(PostProcPipe* pipe);

// "faEnablePostProcessingPipeline": through the main sector's first post-processing behaviour, else the
// chain is selected or ended directly. Answers the display's answer (0 without a pipeline to switch on).
int32_t EnablePostProcessingPipeline(CFMode_World* world, PostProcPipe* pipe, bool on);

ClassFactoryEntry* RegisterPostProcessingBehaviourClass();
