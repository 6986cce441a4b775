// Stencil shadow volumes: the stencil set-up and restore, volume draws of meshes and soft skins from the
// shadow light, the darkening fill, and the gates of the shadow pass. Main thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct NodeInstance;
struct ShaderRecord;

// Each does nothing while the display has no stencil (answers 0).
int qActorShadowBegin();
void qActorShadowEnd();
void qActorShadowFill(uint32_t alpha);
void qActorSetExtrude(float value);
void qActorSetExtrudeScale(float value);
void qActorSetShadowColour(uint8_t red, uint8_t green, uint8_t blue);
// The shadow shaders by light type (1 directional, 2 point, 3 spot); null keeps the current ones.
void qActorSetShadowShaders(uint32_t lightType, ShaderRecord* vertex, ShaderRecord* pixel);

// Volume draws (the render entries call these in shadow mode); 1 when something was drawn. world: the
// node's world matrix under the instance's root (null: identity).
int qActorDrawMeshShadow(const ActorModel* model, uint8_t* mesh, const Matrix44* world);
int qActorDrawSoftSkinShadow(ActorInstance* instance, const ActorModel* model, uint8_t* skin);

// Gates of the pass.
int qActorShadowPassStart();
void qActorShadowVolumeStates();
void qActorShadowPassStop();
void qActorShadowPassFill(uint32_t pass);
