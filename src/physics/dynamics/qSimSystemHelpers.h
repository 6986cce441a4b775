// Small accessors of a simulation system, the refresh of its triangle list, walks over a collision-node tree
// and the transfer of a simulated pose onto the animated model.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct AllocDesc;
struct BodyNodeLink;
struct CollisionNodeHandle;
struct JointRow;
struct SimAttachedObject;
struct SimulationBody;
struct SimulationForceGenerator;
struct SimulationSystem;

// A system's collision filter: categories and exclusions.
struct SimSystemFilter
{
    uint32_t categories;
    uint32_t exclusions;
};

// From the system's own node when live, else its root body's, else its second and third nodes, else
// {0xffffffff, 0}.
SimSystemFilter* qSimSystemGetFilter(SimSystemFilter* out, const SimulationSystem* system);
// Without bodies but attached: the object's position; type 0 with an actor: the actor's; driven by its root body:
// the root's for reference 0 body origin, 1 reference point, 2 centre of mass; else the first body less its
// turned bodyOffset, less position turned by the actor's orientation when there is an actor.
void qSimSystemGetPosition(const SimulationSystem* system, Vec4& out, int reference);
void qSimSystemGetOrientation(const SimulationSystem* system, Quaternion& out);
void qSimSystemSetTag(SimulationSystem* system, int32_t value);
SimulationBody* qSimSystemFindBody(const SimulationSystem* system, int32_t bodyId);
SimulationForceGenerator* qSimSystemFindGenerator(const SimulationSystem* system, int32_t id);
// position and orientation may be null ((0, 0, 0, 0) each); they are copied only for a non-zero value.
void qSimSystemSetAttachment(SimulationSystem* system, int32_t value, const Vec4* position,
                             const Quaternion* orientation);
// (count & 0xFFFF) x 32 bytes into *holder (desc null: the current heap, category "Unknown"); 1 on success.
int qSimSystemAllocTable(void** holder, uint32_t count, const AllocDesc* desc);
// Vertices from the predicted positions of each triangle's three bodies, planes, then the list's bounds.
void qSimSystemUpdateTriangles(SimulationSystem* system);

// callback(owner, node, user) for each node under root's child ring, children before the next sibling:
// VisitTree skips nodes not in use (0x8000), passive ones (0x10) and the owner's own node; All visits every
// node.
using SimNodeVisitor = void (*)(SimulationSystem* owner, const CollisionNodeHandle* node, void* user);
void qCollisionNodeVisitTree(SimulationSystem* owner, const CollisionNodeHandle& root,
                             SimNodeVisitor callback, void* user);
void qCollisionNodeVisitTreeAll(SimulationSystem* owner, const CollisionNodeHandle& root,
                                SimNodeVisitor callback, void* user);

// Pose transfer onto the animated model of the system's attached object. pose: per-node entries of 48 bytes
// (position, rotation, scale) or 32 (object flag 0x100), by node index; null takes the system's pose buffer,
// and without one the nodes' own local transforms are written.
void qSimSystemApplyPose(SimulationSystem* system, void* pose);
void qSimSystemApplyBodyPose(SimulationBody* firstBody, SimAttachedObject* object, void* pose);
void qSimSystemBodyNodePose(SimulationBody* body, SimAttachedObject* object, BodyNodeLink* nodeLink,
                            void* pose);
void qSimSystemBodyLocalPose(const SimulationBody* body, const SimAttachedObject* object, Vec4& outPosition,
                             Quaternion& outRotation);
void qSimSystemJointPose(SimulationSystem* system, JointRow* joint, SimAttachedObject* object, void* pose);
// 1 when B's node was found and the pose written.
int qSimSystemJointLocalPose(const SimulationSystem* system, JointRow* joint, BodyNodeLink* nodeLink,
                             Vec4& outPosition, Quaternion& outRotation);
