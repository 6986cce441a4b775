// Simulation systems: the common header, particle systems and bodies of fluid, linking into a world, moving,
// turning, sleeping, scaling and destruction.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"

#include <cstdint>

struct AllocDesc;
struct SimulationSystem;
struct SimulationWorld;

// Largest counts a caller may ask for; more is refused at creation.
constexpr int32_t SimSystemMaxParticles = 1 << 20;
constexpr int32_t SimSystemMaxLinks = 1 << 23;
constexpr int32_t SimSystemMaxCandidates = 1 << 16;
constexpr int32_t SimSystemMaxMembers = 1 << 16;

// The default animation type of new systems; creators may change it around a creation.
extern int32_t SimSystemDefaultType;

// system null: allocated (desc null: "Simulation"); a given record gets flag 0x80000000. The extra block
// (extraSize bytes, 16-byte aligned) and the pointer block (bodies, joints, controllers) are zeroed. Null,
// with one log line and nothing kept, for bad counts or no memory.
SimulationSystem* qSimSystemInit(SimulationSystem* system, int32_t kind, int32_t extraSize, int32_t bodies,
                                 int32_t joints, int32_t controllers, uint32_t flags, const AllocDesc* desc);
// A particle system (kind 5) of P particles, L mesh candidates and Q links (0 with flag 0x20: 8 P; without
// 0x20: none). Its one body has a private copy of the shape.
SimulationSystem* qSimSystemCreate(SimulationSystem* system, int32_t particleCapacity, int material,
                                   float particleMass, int shapeType, const void* shapeData,
                                   uint32_t particleFlags, uint32_t userData, int32_t meshCandidateCapacity,
                                   int32_t linkCapacity);
// A body of fluid (kind 6): a static volume of the shape and a plane body carrying the surface.
SimulationSystem* qSimSystemCreatePlaneBody(SimulationSystem* system, int shapeType, const void* shapeData,
                                            float level, float levelFactor, float density, float linearDrag,
                                            float quadraticDrag, uint32_t planeFlags, uint32_t userData);

void qSimulationAddSystem(SimulationWorld* world, SimulationSystem* system,
                          const CollisionNodeHandle& parent);
void qSimulationRemoveSystem(SimulationWorld* world, SimulationSystem* system);

// 0 when the move veto rejects it.
int qSimSystemSetPosition(SimulationSystem* system, const Vec4& position, int resetVelocities,
                          int onlyLinked);
int qSimSystemSetTransform(SimulationSystem* system, const Quaternion& rotation, int onlyLinked,
                           int reference);
void qSimSystemSleep(SimulationSystem* system, int group, int force);
void qSimSystemSetScale(SimulationSystem* system, float scale);
void qSimSystemSetMassScale(SimulationSystem* system, float scale);
void qSimSystemDestroy(SimulationSystem* system);
