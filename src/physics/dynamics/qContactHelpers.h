// Small physical helpers of the world's contact passes: relative velocity and acceleration at a point,
// material mixing, penetration recovery speed, normal choice and snapping, and the collision filter.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationBody;
struct SimulationContact;
struct SimulationWorld;

// A's velocity at p minus B's (B null: A's alone); moving parts of mesh bodies are not included.
void qBodyRelativePointVelocity(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                                const SimulationBody* b, const Vec4& p, int part);
// As qBodyRelativePointVelocity, with the touched part of B taken off too: when B is a hierarchy mesh (a
// group of moving parts, flag 0x4000000 clear) and part is the touched part's mesh record, the part's own
// velocity at p. World step flag 0x800 leaves the parts still.
void qBodyRelativePartVelocity(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                               const SimulationBody* b, const Vec4& p, const void* part);
void qBodyRelativePointAcceleration(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                                    const SimulationBody* b, const Vec4& p, int fromForces);
int qContactSupportSide(const SimulationContact* contact, const SimulationBody* a, const SimulationBody* b);
float qContactInverseMass(const SimulationBody* a, const SimulationBody* b, const Vec4& p, const Vec4& d);
void qBodyPairCorrectDistance(SimulationBody* a, SimulationBody* b, const Vec4& offsetA, const Vec4& offsetB,
                              float fraction);
// Products of the two sides' frictions and restitutions (either out may be null).
void qMaterialMix(const SimulationWorld* world, int part, const SimulationBody* a, const SimulationBody* b,
                  float* outFriction, float* outRestitution);
float qContactRecoverySpeed(const SimulationWorld* world, const SimulationContact* contact, float dt);
int qContactsCountAligned(const SimulationContact* contact, float cosLimit);
float qContactChooseNormal(const SimulationContact* contact, Vec4& out);
int qContactSnapNormal(Vec4& n, float vertical, float horizontal);
int qBodiesMayCollide(const SimulationBody* a, const SimulationBody* b);
