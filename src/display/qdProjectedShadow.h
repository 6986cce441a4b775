// The projected-shadow state the fixed-function draws read: the shadow map that falls on what draws
// now (its texture, light and two matrices), and whether a shadow map is being drawn, with its depth
// bias. Main thread only.
#pragma once

#include "kernel/qmTypes.h"

struct RenderTarget;

struct ProjectedShadowState
{
    RenderTarget* texture = nullptr; // the projector's shadow target; null: no projected shadow
    const void* light = nullptr;     // the projector's light behaviour, when it has one
    Matrix44 matrices[2] = {};       // the projector's view-projection, then its camera's projection
    bool generating = false;         // a shadow map is being drawn
    float bias = 0.0f;
};

const ProjectedShadowState& qdProjectedShadow();
// The shadow-map pass begins (on, with the bias) or ends (off, bias 0).
void qdSetShadowGeneration(bool on, float bias);
void qdSetProjectedShadow(RenderTarget* texture, const void* light, const Matrix44& viewProjection,
                          const Matrix44& projection);
// Texture and light cleared; the matrices stay until the next shadow is set.
void qdClearProjectedShadow();
