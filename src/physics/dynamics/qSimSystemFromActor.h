// Rag dolls: simulation systems built from an animated model's checked description (shapes, bodies at the
// model's nodes, joints, controllers and joint limits).
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct AllocDesc;
struct SimulationBody;
struct SimDataView;
struct SimulationSystem;

// Description types.
enum : int32_t
{
    RagdollPlain = 0,
    RagdollSoft = 1, // a kind-2 system with its soft set-up
    RagdollPlainToo = 2,
    RagdollModel = 3, // a kind-4 system, always at size scale 1
};

// The system kind a description type builds (1, 2 or 4), or 0 for none.
int32_t qRagdollKindOf(int32_t descriptionType);

// Builds a system of the kind over the description with the actor (null: no links). The actor is moved to the
// origin while its bodies are placed and put back after. Null, with one log line and nothing kept, for a
// description without bodies (the joint limits are still written to the actor's nodes) or one that builds
// no body.
SimulationSystem* qSimSystemCreateFromActor(int32_t recordSize, uint32_t systemFlags, SimulationSystem* system,
                                            int32_t kind, const SimDataView* description, float massScale,
                                            ActorInstance* actor, int defaultMaterial, uint32_t userData,
                                            float sizeScale);

// The entry by description type: free bodies unless a mode is asked for; type 1 gets the soft set-up, type 3
// the drag switch on and size scale 1; above 3 nothing is built (null, logged).
SimulationSystem* qSimSystemCreateFromDescription(SimulationSystem* system, const SimDataView* description,
                                                  uint32_t systemFlags, float massScale, ActorInstance* actor,
                                                  int defaultMaterial, uint32_t userData, float sizeScale);

// Replaces body index's shape by a sphere of radius r (halfHeight <= 0) or a capsule (upright, or lying along
// z), its centre at position in the body's frame; the body keeps its mass and reference point, the joints that
// use it keep their world anchors and the joint block is rebuilt. Null for an index past the bodies or a
// shape that cannot be made (the old shape is kept).
SimulationBody* qSimSystemSetBodySphere(SimulationSystem* system, int32_t index, float radius, float halfHeight,
                                        const Vec4& position, int lying, const AllocDesc* desc);

// Fills the simSystemCreateFromActor entry of SimWorldHooks (the description is a SimDataView).
void qSimSystemFromActorInstall();
