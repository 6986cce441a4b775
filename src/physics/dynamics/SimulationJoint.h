// A joint's constraint rows and its angular limit records: one to four consecutive rows per joint, the
// first carrying the joint-wide data.
#pragma once

#include "kernel/qmTypes.h"

#include <cstddef>
#include <cstdint>

struct SimulationBody;
struct SimulationWorld;

// Joint kinds; the id is also the creation id of qJointCreateOfKind (2, 3, 4 and 8 do not exist).
enum JointKind : int32_t
{
    JointBall = 0,
    JointBallLimited = 1,
    JointHinge = 5,
    JointHingeLimited = 6,
    JointHingeSpring = 7,
    JointUniversal = 9,
    JointWheel = 10,
    JointPointOnLine = 11,
    JointPointOnLineLimited = 12,
    JointPrismatic = 13,
    JointSlider = 14,
    JointSliderSpring = 15,
    JointPointOnPlane = 16,
    JointPlane = 17,
    JointPlaneLimited = 18,
    JointBoxLimit = 19,
    JointWeld = 20,
    JointDistance = 21,
    JointSpring = 22,
    JointSliderRange = 23,
};

// Joint row flag bits.
enum : uint32_t
{
    JointEnabled = 0x1,
    JointFixedFrame = 0x2,
    JointLimitRows = 0x4,
    JointTwistInUse = 0x8,
    JointConeInUse = 0x10,
    JointAltLimit = 0x40,
    JointRoundLimit = 0x80,
    JointWorldOwned = 0x2000, // destroyed with the world it is in
    JointWorldAnchors = 0x800, // creation only: anchors given in world orientation
    JointWorldParams = 0x1000, // creation: parameter vectors given in world orientation
    JointCreatorRecordForce = 0x10000,
    JointUngrouped = 0x4000, // not yet taken into a group or island in this pass
    JointRecordForce = 0x8000,
    JointErrorLarge = 0x20000,
    JointFirstRow = 0x40000,
    JointPointRow = 0x80000,
    JointUserStiffness = 0x200000,
    JointUserDamping = 0x400000,
    JointSuspensionRow = 0x800000,
    JointRelativeToFirst = 0x1000000,
    JointSkipForcePass = 0x2000000,
    JointFactorsZero = 0x4000000,
    JointCallerStorage = 0x80000000,
    // The joint row flag the grouping and the limit rows need.
    JointLimitsActive = 0x20000000,
};

// A cone or twist limit: a distance condition between two tips, one on each body.
struct alignas(16) JointLimitRecord
{
    Vec4 tipA, tipB; // local to the bodies
    Vec4 tipAWorld, tipBWorld;
    Vec3 error;     // the violation vector
    float inactive; // 1 when the limit holds
    Vec4 normal;    // unit direction between the tips
    float violation;
    float chord2, chord;
    float length2, length;
    int32_t sense; // 1: holds while the distance is at most chord
    float forceCache1, forceCache2;
    float stiffness, stiffnessScale, damping, dampingScale;
    int32_t scaleMode;
    float scaleRatio;
};

// Break condition bits (breakFlags).
enum : uint32_t
{
    JointBreakEnabled = 0x1,
    JointBreakAxis0Above = 0x2,
    JointBreakAxis0Below = 0x4,
    JointBreakAxis1Above = 0x8,
    JointBreakAxis1Below = 0x10,
    JointBreakAxis2Above = 0x20,
    JointBreakAxis2Below = 0x40,
    JointBreakForceAbove = 0x2000,
    JointBreakForceBelow = 0x4000,
    JointBreakDropConstrained = 0x8000,
    JointBreakDropFree = 0x10000,
    JointBreakDestroy = 0x20000, // a broken joint leaves the world and is destroyed
    JointBreakRemove = 0x40000,  // a broken joint leaves the world
};

// The steering of a wheel (kind 10), in body A's frame.
struct alignas(16) WheelSteeringRecord
{
    Vec4 steerTip; // as placed at creation, the creation steering angle applied
    Vec4 steerAxis;
};

// Creation parameters of qJointCreateOfKind: vectors P0-P3, P4-P7, P8-P11, scalars P12-P16.
struct JointCreateParams
{
    float p[17];
};

// The alternative limit record kept in the cone slot (joint row flag 0x40): up to four planes.
struct alignas(16) JointPlaneLimitRecord
{
    Vec4 pointA, pointB;
    Vec4 planeNormal[4];
    float planeDepth[4];
    uint32_t activePlanes; // bit i: plane i gives a row
    float planeForce[4];
    float planeForce2[4];
};

// One constraint row of a joint.
struct alignas(16) JointRow
{
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    uint32_t flags;
    int32_t kind;
    Vec4 localAnchorA, localAnchorB;
    Vec4 worldAnchorA, worldAnchorB;
    Vec4 frameA[3];
    Vec4 frameAWorld[3];
    Vec4 refFrameA[3];
    Vec4 refFrameAWorld[3];
    Vec4 refAxisB, refAxis2B;
    Vec4 refAxisBWorld, refAxis2BWorld;
    Vec4 constraintForce;
    Vec4 constraintForce2;
    Vec4 staticAnchor;
    SimulationBody* staticBody;
    int32_t resourceId;
    float coneAngle, coneAngle2;
    int32_t freeAxisCount; // free axes counted from axis 2 down
    float axisLimit[3];
    float slidePosition[3];
    float endSpringStiffness;
    float twistHalfRange;
    uint32_t breakFlags;
    float breakForceMin2, breakForceMax2;
    int32_t breakUserValue;
    JointRow* prevJoint;
    JointRow* nextJoint;
    JointLimitRecord* coneLimit; // or the plane record with flag 0x40
    JointLimitRecord* twistLimit;
    float axisError[3];
    Vec4 separation;
    Vec4 separationDir;
    Vec4 anchorShift;
    Vec4 slideAxisA;
    Vec4 primaryAxis;
    JointRow* groupNext;
    float stiffness, stiffnessScale;
    float damping, dampingScale;
    float motorTorque;
    float motorForce;
    JointRow* firstRow;
    WheelSteeringRecord* steering;
    int32_t groupId;
    float restLength;
    int32_t systemGroup;
    float rowFactors[2];
    int32_t resourceValue;
    float poseAngleScale[3];
    float anchorSpacing;
    int32_t userValue;
    // The world's joint list: the world the row is in (null outside) and its place in the list.
    SimulationWorld* world;
    int32_t priority;
    // Per-row values the setters of whole joints write, and the drive pass's dampers.
    int32_t rowTag;
    float rowValue;
    float angularDamping; // relative spin (first row only)
    float lockDamping;    // motion along the locked directions
    // Called with the first row and the break test's reason when the joint breaks; null: none.
    void (*breakCallback)(JointRow* joint, uint32_t reason);
    // A row of flag 0x80 with mode 2 holds B's anchor to a line along its first axis, the distance from it
    // allowed up to axisLimit[0]; mode 3 holds it within distanceLimit of A's. Otherwise slackLength of the
    // remaining error is allowed.
    int32_t distanceMode;
    float distanceLimit;
    float slackLength;
    // An extra spring of a row with one locked direction, along limitAxis (world) towards
    // limitValue +- limitRange.
    float limitSpring, limitValue, limitRange;
    Vec4 limitAxis;
};

// The alternative limit record of a row with flag 0x40.
inline JointPlaneLimitRecord* qJointPlaneLimit(const JointRow* row)
{
    return reinterpret_cast<JointPlaneLimitRecord*>(row->coneLimit);
}

// A spring between two bodies (kind 22): not a row, never solved. Its leading fields match a row's so that
// the kind can be read through either.
struct alignas(16) JointSpringRecord
{
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    uint32_t flags;
    int32_t kind; // 22
    Vec4 anchorA, anchorB;
    float value1, value2, value3; // stored as given; the world's force pass gives them their meaning
    float maxLength2;
    JointSpringRecord* self1;
    JointSpringRecord* self2;
    int32_t userValue;
};

static_assert(offsetof(JointSpringRecord, kind) == offsetof(JointRow, kind), "kind is read through either");
static_assert(offsetof(JointSpringRecord, flags) == offsetof(JointRow, flags),
              "flags are read through either");
