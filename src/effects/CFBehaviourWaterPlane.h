// The water plane: a square grid of points joined by springs to their eight neighbours; the springs'
// stretch lifts or lowers each point and the grid is drawn as strips shaded by the slope. Main thread
// only.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourEffect.h"
#include "kernel/qmTypes.h"

struct WaterPoint
{
    Vec4 position; // y is the height
    Vec4 velocity;
    Vec4 force;
};

class CFBehaviourWaterPlane : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourWaterPlane")

  public:
    explicit CFBehaviourWaterPlane(CFWorldNode* node);
    ~CFBehaviourWaterPlane() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Reset() override;
    void Update() override;
    void Render2(CFDisplayContext* context) override; // WaterRender

    // The grid at rest, made when missing.
    bool MakeGrid();
    WaterPoint& At(int32_t column, int32_t row) { return grid[row * columns + column]; }
    // The vertex colour of a point from its slope.
    uint32_t SlopeColour(int32_t column, int32_t row);
    void WaterRender();

    int32_t columns = 50;
    int32_t rows = 50;
    float spacing = 100.0f;
    float stiffness = 0.02f;
    float lift = 0.5f;
    float damping = 0.005f;
    WaterPoint* grid = nullptr;
};
