// The single trail: one ribbon left behind a node, a point dropped at a fixed interval into a ring,
// each point drifting, widening and fading until its life runs out. Main thread only.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourEffect.h"
#include "kernel/qmTypes.h"

// "DefaultSingleTrailEffect"'s parameters.
struct SingleTrailParams
{
    uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    void* texture = nullptr; // bound texture record
    float secondEdgeU = 1.0f;
    float fadeV = 1.0f;
    int32_t blendMode = 0;
    float width = 30.0f;
    float widthGrowth = 0.0f;
    float emitInterval = 0.1f;
    float pointLifetime = 3.0f;
    float fadeOutTime = 1.0f;
    Vec4 acceleration = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 randomVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    bool inheritVelocity = false;
};

void ReadSingleTrailParams(CFEntityClass* entityClass, SingleTrailParams* out);

struct TrailPoint
{
    Vec4 position;
    Vec4 velocity; // w unused
    float life;    // seconds left; 0 or below is dead
    float width;
};

class CFBehaviourSingleTrailEffect : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourSingleTrailEffect")

  public:
    explicit CFBehaviourSingleTrailEffect(CFWorldNode* node);
    ~CFBehaviourSingleTrailEffect() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Reset() override;
    void Update() override;
    void Render2(CFDisplayContext* context) override; // SingleTrailRender

    // The ring's size for a lifetime and an interval: trunc(lifetime / interval in double) + 1; 0 when
    // the interval is not positive.
    static int32_t PointCountFor(float lifetime, float interval);
    // Builds the ribbon into at (room vertices): the count written.
    uint32_t WriteVertices(struct EffectVertex* at, uint32_t room);
    void SingleTrailRender();

    SingleTrailParams params;
    uint32_t randomVelocity = 0;
    int32_t pointCount = 0;
    int32_t head = 0;
    TrailPoint* points = nullptr;
    float emitTimer = 0.0f;
    bool intervalComplained = false;

  private:
    void Emit(int32_t n);
};
