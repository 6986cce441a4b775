// The operations of the simulation world layer that the dynamics core calls upwards, as one table of hooks.
// The world layer installs each entry when it starts; an entry left unset logs once and does nothing.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// Declared only by name: the table and the wrappers take these by pointer or reference, so this
// header needs none of their layouts.
struct ActorInstance;
struct AllocDesc;
struct CollisionGeometry;
struct CollisionNodeHandle;
struct JointRow;
struct SimulationBody;
struct SimulationForceGenerator;
struct SimulationSystem;
struct SimulationWorld;

// The pair step's callback: -1 aborts the walk, 0 ends the step, anything else goes on.
using SimNodePairCallback = int (*)(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                                    void* user);

// Creation arguments of the slider joints (kind 14; kind 15 adds the spring).
struct SimSliderArgs
{
    SimulationBody* bodies[2];
    Vec4 anchors[2];
    Vec4 axis;
    float slideMin, slideMax;
    float springRest, springStiffness; // kind 15 only
    float angleMin, angleMax;
    uint32_t flags;
    // The same kind of int32_t caller value that qBodyCreate and qForceGeneratorCreate take.
    int32_t userValue;
};

// A plain aggregate of function pointers with no defaults of its own. The one instance,
// SimWorldHooks, starts all null, and an entry can be assigned on its own.
struct SimWorldOps
{
    // Collision nodes and worlds.
    void (*collisionNodeDestroy)(CollisionNodeHandle* node, const char* name, int flag);
    // Two mask/value pairs. The wrapper's definition names them m0, v0, m1, v1 and keeps the same
    // order.
    void (*collisionNodeUpdateFlags)(CollisionNodeHandle* node, uint32_t mask0, uint32_t value0,
                                     uint32_t mask1, uint32_t value1, int refresh, int recurse);
    void (*collisionFlushDeferredRefresh)();
    // Rigid bodies.
    void (*bodyWake)(SimulationBody* body);
    // Returns the created body; the wrapper turns an unset entry into a null result.
    SimulationBody* (*bodyCreate)(void* storage, CollisionGeometry* geometry, const Quaternion* orientation,
                                  const Vec4* position, uint32_t flags, int material, int32_t userValue,
                                  const AllocDesc* desc);
    void (*bodySetOrientation)(SimulationBody* body, const Quaternion& q);
    void (*bodyApplyPosition)(SimulationBody* body, const Vec4& position, int flag);
    void (*bodySetFlags)(SimulationBody* body, uint32_t mask, uint32_t values);
    void (*bodyRecentreShape)(SimulationBody* body, const Vec4& offset, int a, void* b, int c, int d);
    void (*simulationCorrectVelocityAtPoint)(SimulationWorld* world, SimulationBody* a, SimulationBody* b,
                                             const Vec4& point, float factor, const Vec4* vector, float limit,
                                             int flag);
    // Contacts.
    int (*collisionNodePairStep)(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                                 uint32_t flagsA, uint32_t flagsB, SimNodePairCallback callback, void* user);
    // Joints and fixed steps.
    JointRow* (*jointCreateSlider)(void* storage, const SimSliderArgs& args);
    // A separate entry from jointCreateSlider with the same argument type, so a table with only
    // the plain slider set still logs and returns null for spring sliders.
    JointRow* (*jointCreateSliderSpring)(void* storage, const SimSliderArgs& args);
    void (*jointSetRowFactors)(JointRow* row, float a, float b);
    void (*jointSetSystemGroup)(JointRow* row, int32_t value);
    void (*simulationApplyJointForces)(SimulationWorld* world, float step);
    // Simulation systems.
    void (*simSystemIntegrate)(SimulationSystem* system, float step);
    void (*simSystemConstraintPass)(SimulationSystem* system, float step, int direction);
    // Ragdolls and controllers.
    void (*simSystemSetType)(SimulationSystem* system, int type, SimulationBody* body, int snap, int reset);
    // system is both an argument and the result type. The wrapper returns whatever the hook
    // returns, and null without it.
    SimulationSystem* (*simSystemCreateFromActor)(int recordSize, uint32_t systemFlags,
                                                  SimulationSystem* system, int kind, const void* description,
                                                  float massScale, ActorInstance* actor, int defaultMaterial,
                                                  void* userData, float sizeScale);
    void (*bodyLinkModelNodes)(SimulationBody* body, ActorInstance* model, int zero, int32_t ownNode,
                               int32_t linkNode, SimulationBody* parent, const AllocDesc* desc);
    SimulationForceGenerator* (*forceGeneratorCreate)(void* storage, int kind, const void* parameters,
                                                      int three, int32_t userValue);
    // The last entry. A table filled entry by entry leaves any later addition null, and so on its
    // logging path, until it is assigned.
    void (*forceGeneratorBind)(SimulationForceGenerator* generator, SimulationBody* body, void* a, void* b);
};

// The installed table; the world layer fills it at start-up, tests from their fixture.
extern SimWorldOps SimWorldHooks;

// Calls through the table; an unset entry logs its name once and does nothing (null or 0 results).
void qCollisionNodeDestroy(CollisionNodeHandle* node, const char* name, int flag);
// Same parameters, in the same order, as the collisionNodeUpdateFlags entry it forwards to.
void qCollisionNodeUpdateFlags(CollisionNodeHandle* node, uint32_t mask0, uint32_t value0, uint32_t mask1,
                               uint32_t value1, int refresh, int recurse);
void qCollisionFlushDeferredRefresh();
void qBodyWake(SimulationBody* body);
SimulationBody* qBodyCreate(void* storage, CollisionGeometry* geometry, const Quaternion* orientation,
                            const Vec4* position, uint32_t flags, int material, int32_t userValue,
                            const AllocDesc* desc);
void qBodySetOrientation(SimulationBody* body, const Quaternion& q);
void qBodyApplyPosition(SimulationBody* body, const Vec4& position, int flag);
void qBodySetFlags(SimulationBody* body, uint32_t mask, uint32_t values);
void qBodyRecentreShape(SimulationBody* body, const Vec4& offset, int a, void* b, int c, int d);
void qSimulationCorrectVelocityAtPoint(SimulationWorld* world, SimulationBody* a, SimulationBody* b,
                                       const Vec4& point, float factor, const Vec4* vector, float limit,
                                       int flag);
// callback is handed to the hook, which decides when to call it; the wrapper never calls it.
int qCollisionNodePairStep(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                           uint32_t flagsA, uint32_t flagsB, SimNodePairCallback callback, void* user);
JointRow* qJointCreateSlider(void* storage, const SimSliderArgs& args);
JointRow* qJointCreateSliderSpring(void* storage, const SimSliderArgs& args);
void qJointSetRowFactors(JointRow* row, float a, float b);
void qJointSetSystemGroup(JointRow* row, int32_t value);
void qSimulationApplyJointForces(SimulationWorld* world, float step);
void qSimSystemIntegrate(SimulationSystem* system, float step);
void qSimSystemConstraintPass(SimulationSystem* system, float step, int direction);
void qSimSystemSetType(SimulationSystem* system, int type, SimulationBody* body, int snap, int reset);
SimulationSystem* qSimSystemCreateFromActor(int recordSize, uint32_t systemFlags, SimulationSystem* system,
                                            int kind, const void* description, float massScale,
                                            ActorInstance* actor, int defaultMaterial, void* userData,
                                            float sizeScale);
void qBodyLinkModelNodes(SimulationBody* body, ActorInstance* model, int zero, int32_t ownNode,
                         int32_t linkNode, SimulationBody* parent, const AllocDesc* desc);
SimulationForceGenerator* qForceGeneratorCreate(void* storage, int kind, const void* parameters, int three,
                                                int32_t userValue);
void qForceGeneratorBind(SimulationForceGenerator* generator, SimulationBody* body, void* a, void* b);

// How many unset entries have logged (each logs once per process).
int qSimWorldOpsMissingCount();
