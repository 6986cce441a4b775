// Joint creation by kind, the per-step frame refresh, limits as tip distances, breaking, scaling and the
// small helpers that move or query a joint. Everything runs on the thread that owns the world.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/dynamics/SimulationJoint.h"

#include <cstdint>

struct AllocDesc;
struct SimulationWorld;

// --- Rows ----------------------------------------------------------------------------------------------

// Initialises one row. With storage null it allocates rowCount rows (desc, or the "Simulation" descriptor
// when null) and returns the first; with storage it initialises that row and sets 0x80000000. Null anchors
// mean (0, 0, 0, 1). Null when the allocation fails.
JointRow* qJointCreate(int rowCount, const AllocDesc* desc, void* storage, SimulationBody* bodyA,
                       SimulationBody* bodyB, const Vec4* anchorA, const Vec4* anchorB, uint32_t flags,
                       int32_t userValue);
// Rows of a joint of this kind; firstRow (may be null) decides kinds 10, 14 and 15.
int qJointRowCount(int32_t kind, const JointRow* firstRow);
// The first row of the joint that holds row (the row with 0x40000).
JointRow* qJointFirstRow(JointRow* row);
// World anchors and world frames of one row from its bodies' rotations.
void qJointUpdateFrames(JointRow* row);
// qJointUpdateFrames over every row of a joint.
void qJointRefreshRows(JointRow* firstRow);
// Frees a joint's limit records, steering record and, unless the creator gave them, its rows (kind 22: its
// record). The world unlinks the joint first.
void qJointRelease(JointRow* firstRow);

// --- Creation ------------------------------------------------------------------------------------------

// Creates a joint of a kind from its parameter block (null: all zeros). Kinds 2, 3, 4, 8 and anything
// outside 0..23 give null. Kind 22 answers its JointSpringRecord, read through the row's leading fields.
JointRow* qJointCreateOfKind(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                             const Vec4* anchorB, uint32_t flags, int32_t kind,
                             const JointCreateParams* params, int32_t userValue);

JointRow* qJointCreateBall(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                           const Vec4* anchorB, uint32_t flags, int32_t userValue);
JointRow* qJointCreateBallLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axisA,
                                  const Vec4& axisB, float cone, float twistMin, float twistMax,
                                  uint32_t flags, int32_t userValue);
JointRow* qJointCreateHinge(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& axisA, const Vec4& axisB, uint32_t flags,
                            int32_t userValue);
JointRow* qJointCreateHingeLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minAngle,
                                   float maxAngle, uint32_t flags, int32_t userValue);
JointRow* qJointCreateHingeSpring(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minAngle,
                                  float maxAngle, float restAngle, float stiffness, uint32_t flags,
                                  int32_t userValue);
JointRow* qJointCreateUniversal(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                const Vec4* anchorA, const Vec4* anchorB, const Vec4& crossAxis,
                                const Vec4& axis, const Vec4& axisB, float cone, float twistMin,
                                float twistMax, uint32_t flags, int32_t userValue);
// Always allocates its rows (a creator's storage is not used).
JointRow* qJointCreateWheel(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& axle, const Vec4& suspensionAxis,
                            float steerAngle, float suspensionMin, float suspensionMax, float springStiffness,
                            uint32_t flags, int32_t userValue, const AllocDesc* desc);
JointRow* qJointCreatePointOnLine(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float limit,
                                  uint32_t flags, int32_t userValue);
JointRow* qJointCreatePointOnLineLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                         const Vec4* anchorA, const Vec4* anchorB, const Vec4& slideAxis,
                                         const Vec4& ballAxis, const Vec4& ballAxisB, float slideLimit,
                                         float cone, float twistMin, float twistMax, uint32_t flags,
                                         int32_t userValue);
JointRow* qJointCreatePrismatic(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, uint32_t flags,
                                int32_t userValue);
JointRow* qJointCreatePointOnPlane(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& normal,
                                   uint32_t flags, int32_t userValue);
JointRow* qJointCreatePlane(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                            const Vec4* anchorB, const Vec4& normal, uint32_t flags, int32_t userValue);
JointRow* qJointCreatePlaneLimited(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                   const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis1,
                                   const Vec4& axis2, const Vec4& axisB, float limit1, float limit2,
                                   float cone, float twistMin, float twistMax, uint32_t flags,
                                   int32_t userValue);
JointRow* qJointCreateBoxLimit(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                               const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis0, const Vec4& axis1,
                               const float limits[3], uint32_t flags, int32_t userValue);
JointRow* qJointCreateWeld(void* storage, SimulationBody* bodyA, SimulationBody* bodyB, const Vec4* anchorA,
                           const Vec4* anchorB, uint32_t flags, int32_t userValue);
JointRow* qJointCreateDistance(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                               const Vec4* anchorA, const Vec4* anchorB, float stiffness, float damping,
                               float restLength, uint32_t flags, int32_t userValue, const AllocDesc* desc);
JointSpringRecord* qJointCreateSpring(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                      const Vec4* anchorA, const Vec4* anchorB, float value1, float value2,
                                      float value3, uint32_t flags, int32_t userValue);
JointRow* qJointCreateSliderRange(void* storage, SimulationBody* bodyA, SimulationBody* bodyB,
                                  const Vec4* anchorA, const Vec4* anchorB, const Vec4& axis, float minimum,
                                  float maximum, float endSpringStiffness, uint32_t flags, int32_t userValue);

// Perpendicular basis of a hinge axis in A's frame: ref points from the joint towards B's centre.
void qJointHingeBasis(const SimulationBody* bodyA, const SimulationBody* bodyB, const Vec4& anchorA,
                      const Vec4& anchorB, const Vec4& axis, Vec4& outRef, Vec4& outSide);

// --- Limits --------------------------------------------------------------------------------------------

void qJointAddConeLimit(JointRow* firstRow, const AllocDesc* desc);
void qJointAddTwistLimit(JointRow* firstRow, const AllocDesc* desc);
// isTwist picks the twist or the cone factors of the record's stiffness and damping.
void qJointInitLimitRecord(JointRow* firstRow, JointLimitRecord* record, const Vec4& axisA, const Vec4& axisB,
                           float angle, int isTwist);
void qJointUpdateTwistTip(JointRow* firstRow);
// offsetsA / offsetsB: the tips stay offsets from the bodies' positions, like the anchors.
void qJointLimitError(JointRow* firstRow, const SimulationBody* bodyA, const SimulationBody* bodyB,
                      int offsetsA, int offsetsB, JointLimitRecord* record);
void qJointSetLimitAngle(JointRow* firstRow, JointLimitRecord* record, float angle, int relax,
                         int keepViolation);

// --- Breaking, motors, helpers -------------------------------------------------------------------------

void qJointSetBreakLimits(JointRow* row, uint32_t flags, float maxForce, float minForce, int32_t userValue);
// 0, or the first break bit that fires.
uint32_t qJointCheckBreak(const JointRow* firstRow);
void qJointSetMotorTorque(JointRow* row, float torque);
// Applies -force along the slide axis to A at its anchor and +force to B at its anchor, once.
void qJointApplySlideForce(JointRow* row, float force);
// Turns a wheel's steering tip by angle about its steering axis, relative to the creation pose.
void qJointSetSteering(JointRow* row, float angle);
// World position of anchor A (side 0) or B (side 1); unless exact, of the joint's first row.
void qJointGetAnchor(JointRow* row, Vec4& out, int side, int exact);
// Scales one row's lengths by factor (> 0; 1 does nothing); stiffnesses are divided by it.
void qJointScale(JointRow* row, float factor);
// Moves the world-fixed side of one row: B when body A exists, else A.
void qJointTransformFixedSide(const Matrix44& rotation, JointRow* row, const Matrix44& transform);
void qJointUpdateStiffness(const SimulationWorld* world, JointRow* row);
void qJointUpdateDamping(const SimulationWorld* world, JointRow* row);
