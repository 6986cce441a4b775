// Electricity: a bolt between two nodes, a row of points pushed sideways by a travelling wave and
// random jitter, drawn as one camera-facing ribbon of varying width. Main thread only.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourEffect.h"
#include "kernel/qmTypes.h"
#include "registry/ParamValues.h"

class Transform;

// "DefaultSingleElectricityEffect"'s parameters.
struct ElectricityParams
{
    uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    int32_t pointCount = 5;
    void* texture = nullptr;
    int32_t blendMode = 0;
    float widthA = 20.0f;
    float widthMiddle = 20.0f;
    float widthB = 20.0f;
    float waveLengths = 2.0f;
    float waveAmplitude = 50.0f;
    float wavePeriod = 3.0f;
    float jitterAmplitude = 5.0f;
    bool unused = false;
    bool taper = false;
    NodeReference endA = {0, 0, kNoNodeHandle, 0, nullptr};
    NodeReference endB = {0, 0, kNoNodeHandle, 0, nullptr};
};

void ReadElectricityParams(CFEntityClass* entityClass, ElectricityParams* out);

// The most points a bolt may have: the two vertices of each must fit one reservation of the pool.
constexpr int32_t kElectricityMaxPoints = 4096;

class CFBehaviourElectricityEffect : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourElectricityEffect")

  public:
    explicit CFBehaviourElectricityEffect(CFWorldNode* node);
    ~CFBehaviourElectricityEffect() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    int32_t GetBounds(void* box, void* radius) override;
    void Update() override;
    void Render2(CFDisplayContext* context) override; // ElectricityRender

    // The points' centres and sides into at (room for pointCount x 2): the count written.
    uint32_t WriteVertices(struct EffectVertex* at, uint32_t room);
    void ElectricityRender();
    Vec4 EndPosition(int which) const;

    ElectricityParams params;
    Vec4* offsets = nullptr; // the block: offsets, then the widths
    Transform* endA = nullptr;
    Transform* endB = nullptr;
    float* widths = nullptr;
    int32_t pointCount = 0;

  private:
    void Hold(Transform** slot, Transform* transform);
    void ResolveEnds();
};
