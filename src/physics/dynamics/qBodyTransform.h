// Placing and turning a body, its impulses, its mass and its drag: the small helpers that keep a body's
// derived state (matrices, world inverse inertia, collision node) consistent.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationBody;
struct SimulationWorld;

// predicted orientation = q; the world inverse inertia follows the current rotation.
void qBodyCommitOrientation(SimulationBody* body, const Quaternion& q);
// reference 0 the body origin, 1 the geometry's reference point, 2 the centre of mass.
void qBodySetPosition(SimulationBody* body, const Vec4& position, int reference, bool keepStart);
// Stores a new centre of mass and moves the collision node there.
void qBodyCommitPosition(SimulationBody* body, const Vec4& position, bool keepStart);
// End of every sub-step for an awake body: tiny velocities cleared, the integrated pose made the pose (the
// orientation kept for a body that does not turn), with its matrices, inertia and node.
void qBodyPostStepUpdate(SimulationBody* body);
// Turns the body keeping the point of the reference in place (2: the centre; others: nothing moves).
void qBodySetOrientationAbout(SimulationBody* body, const Quaternion& q, int reference);
// Nothing for a sleeping or frozen body; without a lever arm only the linear velocity changes.
void qBodyApplyImpulse(SimulationBody* body, float magnitude, const Vec4& direction, const Vec4* lever);
// From a mass of 0 nothing is scaled.
void qBodySetMass(SimulationBody* body, float mass, bool scaleInertia);
// The material's drag, or 0.6 and 500 for an index beyond the table.
void qBodyDragCoefficients(const SimulationWorld* world, const SimulationBody* body, float* linear,
                           float* angular);
// Moves the centre of mass by offset (frame 0 the body's, 1 world; another frame moves nothing) within
// the shape: the shape data moves by -offset so the shape stays where it is, position moves by rotation x
// offset. mass -1 keeps the mass; without an inertia the parallel-axis shift of the current one is taken.
void qBodyMoveCentreOfMass(SimulationBody* body, const Vec4& offset, float mass, const Matrix44* inertia,
                           bool shiftJoints, int frame);
// Every joint using the body (the world's ring, then its system's outside the world) has the body's
// anchors moved by -offset.
void qBodyShiftJointAnchors(SimulationBody* body, const Vec4& offset);
