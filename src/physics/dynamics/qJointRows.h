// Operations on whole joints: the per-sub-step update of anchors, axes and errors, the setters of per-row
// values over a joint or a system's joints, scaling, and the composite slider joints (kinds 14 and 15).
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct JointBlockSolver;
struct JointRow;
struct SimSliderArgs;
struct SimulationSystem;

// Errors above this clear the holding flag 0x20000.
constexpr float JointHoldLimit = 3.0f;
constexpr uint32_t JointHolds = 0x20000;

// Static bodies leave the joint for its static slot (and come back once dynamic), then the world frames,
// limit records and anchor and axis errors of the row, or of every row of its joint with wholeJoint.
void qJointUpdateRows(JointRow* row, bool wholeJoint);
// World anchors and axes of every row from the bodies' rotations.
void qJointRefreshWorldVectors(JointRow* joint);
// Every setter finds the first row and visits every row; kind 22 is left alone (the tag setter answers 0).
int qJointSetRowTag(JointRow* joint, int32_t value);
void qJointSetRowValue(JointRow* joint, float value);
// Both factors 0 sets 0x4000000 on every row, anything else clears it.
void qJointSetRowFactorsOfJoint(JointRow* joint, float a, float b);
// (v, 0) on every joint of the system.
void qSimSystemSetJointFactor(SimulationSystem* system, float v);
// Non-zero values only: a and b the rows' second and fourth response values, c x 0.3 and d x 0.6 those of
// the first (cone) limit record, e x 0.05 and f x 0.4 those of the second (twist) record.
void qJointSetSprings(JointRow* joint, float a, float b, float c, float d, float e, float f);
// qJointSetSprings on every joint of the system.
void qSimSystemSetJointSprings(SimulationSystem* system, float a, float b, float c, float d, float e,
                               float f);
// A joint to the world only: the transposed rotation of q, with the translation t when given, applied to
// every row's world frame and limit records.
void qJointTransformFrames(JointRow* joint, const Quaternion& q, const Vec4* t);
// A system's joint block: every joint's world vectors refreshed, then its diagonal and coupling blocks.
void qSimSystemSolverRebuild(JointBlockSolver* block);
// Solves the block as one when its errors ask for it, with the threshold of the first joint's world (0.0001
// without one): build, relax, apply the impulses.
void qSimSystemSolve(JointBlockSolver* block);
// Nothing for 1; otherwise every row's anchors and limits about the joint.
void qJointScaleRows(JointRow* joint, float factor);
// Offsets added to the anchors of every row (null: that side unchanged), then the frames.
void qJointShiftAnchors(JointRow* joint, const Vec4* offsetA, const Vec4* offsetB);
// Kind 14: built at anchor + axis x m, m the middle of the range, half range max - m.
JointRow* qJointCreateSliderOfRange(void* storage, const SimSliderArgs& args);
// Kind 15: the slider and a distance row at anchor + axis x springRest with springStiffness.
JointRow* qJointCreateSliderPair(void* storage, const SimSliderArgs& args);
// Fills the slider, row-factor, system-group and joint-force entries of SimWorldHooks.
void qJointRowsInstall();
