// Sparks: bursts of short-lived sparks thrown from a node inside a cone, flying under gravity and drag,
// each keeping a short ring of its last screen positions and drawn as a fading streak along them.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourEffect.h"
#include "kernel/qmTypes.h"

// "DefaultSparkEffect"'s parameters.
struct SparkParams
{
    int32_t sparkCount = 50;
    int32_t trailLength = 10;
    void* texture = nullptr;
    uint8_t colour[4] = {0x80, 0x80, 0x80, 0xFF};
    int32_t blendMode = 0;
    float burstInterval = 0.2f;
    int32_t sparksPerBurst = 1;
    float speedSpread = 250.0f;
    float minSpeed = 250.0f;
    Vec4 gravity = {0.0f, -980.0f, 0.0f, 1.0f};
    float minLife = 1.0f;
    float lifeSpread = 1.0f;
    float minWidth = 20.0f;
    float widthSpread = 20.0f;
    bool collide = false;
    bool sweep = false;
    float coneX = 0.0f;
    float coneY = 0.0f;
    float minStartDistance = 0.0f;
    float maxStartDistance = 0.0f;
    bool inheritVelocity = false;
    float drag = 0.0f;
    float fadeOutTime = 0.3f;
};

void ReadSparkParams(CFEntityClass* entityClass, SparkParams* out);

// A ring entry: screen x, y relative to the centre, depth, and the screen size of one world unit there.
struct SparkRingEntry
{
    float x, y, depth, scale;
};

struct SparkRecord
{
    Vec4 position;
    Vec4 velocity;
    float life;
    float initialLife;
    float width;
    float unused;
    void* simParticle;
    SparkRingEntry* ring;
    uint16_t started;
    uint8_t head;
    uint8_t tail;
};

// Spark states.
enum : uint32_t
{
    SPARKS_NONE_ALIVE = 0x1,
    SPARKS_ALIVE = 0x4,
};

// Trail lengths: below 3 the ring walk's step would divide by zero; above 226 one spark's strip
// overflows the scratch buffer (and the u8 ring indices).
constexpr int32_t kSparkMinTrail = 3;
constexpr int32_t kSparkMaxTrail = 226;
// The scratch is copied out once it holds this many vertices less twice the trail length.
constexpr int32_t kSparkFlushBase = 340;

class CFBehaviourSparkEffect : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourSparkEffect")

  public:
    explicit CFBehaviourSparkEffect(CFWorldNode* node);
    ~CFBehaviourSparkEffect() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void Reset() override;
    void Update() override;
    void Render2(CFDisplayContext* context) override; // SparkRender

    // Records and rings for the parameters; false (none made, with a log line) for damaged counts.
    bool MakeSparks();
    void SparkRender();
    // The screen entry of a world point.
    static SparkRingEntry Project(const Vec4& p);
    // One spark's strip into out (room for 2 x trail length + 2), joined to the previous strip when
    // joined is set: the count written.
    uint32_t WriteSpark(const SparkRecord& s, struct EffectVertex* out, bool joined, uint32_t* lastColour);

    SparkParams params;
    void* simulationSystem = nullptr; // collisions run without one (see InitialiseStage)
    uint32_t sparkState = 0;
    int32_t trailLength = 0;
    int32_t sparkCount = 0;
    SparkRecord* sparks = nullptr;
    Vec4 previousNodePosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float emitTimer = 0.0f;
    bool intervalComplained = false;
    // Vertices copied out of the scratch in the last render, and the copies made.
    uint32_t lastRenderVertices = 0;
    uint32_t lastRenderFlushes = 0;

  private:
    void Burst(const Matrix44& rotation, const Vec4& nodePosition);
};
