// The transfer of a system's simulated pose onto its animated model: the first body's node from the body,
// and the child node of each pose-driving joint from the two bodies' relative rotation.
#include "physics/dynamics/qSimSystemHelpers.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimVector.h"

#include <cstring>

namespace
{
constexpr uint32_t SpSystemDrivenByRoot = 0x100, SpSystemScaled = 0x20000;
constexpr uint32_t SpLinkFollows = 0x1, SpLinkDriven = 0x10, SpLinkRoot = 0x40, SpLinkMarked = 0x80;
constexpr uint32_t SpObjectChanged = 0x4, SpObjectStepped = 0x20, SpObjectShortEntries = 0x100;
constexpr uint32_t SpJointDrivesPose = 0x100, SpJointPoseSeparation = 0x200, SpJointPoseStepSeparation = 0x10000000;

NodeInstance* SpLinkNode(const BodyNodeLink* link)
{
    return link ? link->node : nullptr;
}

// One node's local transform: into the pose buffer entry of its index, or into the node itself.
void SpWriteNode(const BodyNodeLink* link, NodeInstance* node, const SimAttachedObject* object, void* pose,
               const Vec4& position, const Quaternion& rotation)
{
    if (!pose)
    {
        node->position = position;
        node->orientation = rotation;
        return;
    }
    if (node->ownIndex >= link->model->nodeCount)
        return;
    const size_t stride = (object->flags & SpObjectShortEntries) ? 32 : 48;
    auto* entry = static_cast<uint8_t*>(pose) + stride * node->ownIndex;
    std::memcpy(entry, &position, 16);
    std::memcpy(entry + 16, &rotation, 16);
    if (stride == 48)
    {
        const Vec4 one = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(entry + 32, &one, 16);
    }
}

// The node's position in the model's animation (the earliest, at its start), which the separation moves: the
// node's own position already carries last frame's move. A node without position keys keeps its own.
Vec4 SpAnimatedPosition(const BodyNodeLink* link, const NodeInstance* node)
{
    Vec4 p = node->position;
    const ActorInstance* actor = link->model;
    if (!actor || !actor->model || !node->modelNode)
        return p;
    int32_t time = 0;
    const uint8_t* anim = qActorFindEarliestAnim(actor->model, &time);
    float v[3];
    if (anim && qAnimSamplePosition(v, actor->model->image, anim, node->modelNode, time))
        p = {v[0], v[1], v[2], 1.0f};
    return p;
}

Quaternion SpConjugate(const Quaternion& q)
{
    Quaternion c;
    qmQuatConjugate(c, q);
    return c;
}
} // namespace

void qSimSystemBodyLocalPose(const SimulationBody* b, const SimAttachedObject* object, Vec4& outPosition,
                             Quaternion& outRotation)
{
    // The body's origin: the centre of mass less the turned reference point, then the system's body offset.
    Vec4 ref = {0.0f, 0.0f, 0.0f, 0.0f};
    if (b->geometry)
        qmMatRotateVector(ref, b->rotation, b->geometry->referencePoint);
    Vec4 offset = {0.0f, 0.0f, 0.0f, 0.0f};
    if (b->system)
        qmMatRotateVector(offset, b->rotation, b->system->bodyOffset);
    Vec4 p = qSimSub3(qSimSub3(qSimSub3(b->position, ref), offset), object->position);
    qmQuatInverseRotate(outPosition, object->orientation, p);
    outPosition.w = 1.0f;
    qmQuatMultiply(outRotation, b->orientation, SpConjugate(object->orientation));
}

void qSimSystemBodyNodePose(SimulationBody* b, SimAttachedObject* object, BodyNodeLink* link, void* pose)
{
    NodeInstance* node = SpLinkNode(link);
    if (!node)
        return;
    if ((link->flags & SpLinkRoot) && !pose)
    {
        Vec4 position;
        qSimSystemGetPosition(b->system, position, 0);
        object->orientation = b->orientation;
        object->position = position;
        Quaternion q;
        qSimSystemGetOrientation(b->system, q);
        SpWriteNode(link, node, object, pose, {0.0f, 0.0f, 0.0f, 1.0f}, q);
        return;
    }
    link->flags |= 0xC0;
    object->flags |= SpObjectChanged;
    Vec4 position;
    Quaternion rotation;
    qSimSystemBodyLocalPose(b, object, position, rotation);
    SpWriteNode(link, node, object, pose, position, rotation);
}

void qSimSystemApplyBodyPose(SimulationBody* first, SimAttachedObject* object, void* pose)
{
    if (!first || !first->nodeLink ||
        (first->nodeLink->flags & (SpLinkDriven | SpLinkFollows)) != (SpLinkDriven | SpLinkFollows))
        return;
    qSimSystemBodyNodePose(first, object, first->nodeLink, pose);
}

int qSimSystemJointLocalPose(const SimulationSystem*, JointRow* joint, BodyNodeLink* link, Vec4& outPosition,
                             Quaternion& outRotation)
{
    SimulationBody* a = joint->bodyA;
    SimulationBody* b = joint->bodyB;
    NodeInstance* nodeB = SpLinkNode(link);
    if (!a || !b || !nodeB)
        return 0;
    const NodeInstance* nodeA = a->nodeLink ? SpLinkNode(a->nodeLink) : nullptr;
    // The local rotations from B's parent up to A's node, in walking order.
    Quaternion c = {0.0f, 0.0f, 0.0f, 1.0f};
    for (const NodeInstance* n = nodeB->parent; n && n != nodeA; n = n->parent)
        qmQuatMultiply(c, c, n->orientation);
    Quaternion ca;
    qmQuatMultiply(ca, c, a->orientation);
    qmQuatMultiply(outRotation, b->orientation, SpConjugate(ca));
    const JointRow* first = qJointFirstRow(joint);
    const float* k = first->poseAngleScale;
    if (k[0] != 1.0f || k[1] != 1.0f || k[2] != 1.0f)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        qmQuatToEulerZXY(outRotation, &x, &y, &z); // the inverse of the Y-X-Z build below
        qmQuatFromEulerYXZ(outRotation, x * k[0], y * k[1], z * k[2]);
    }
    outPosition = nodeB->position;
    const uint32_t flags = first->flags;
    if (flags & (SpJointPoseSeparation | SpJointPoseStepSeparation))
    {
        // The node's animated position moved by the anchors' separation, in the parent's frame.
        outPosition = SpAnimatedPosition(link, nodeB);
        Vec4 anchorA, anchorB;
        qJointGetAnchor(joint, anchorA, 0, 1);
        qJointGetAnchor(joint, anchorB, 1, 1);
        Vec4 gap = qSimSub3(anchorB, anchorA);
        if (flags & SpJointPoseStepSeparation)
            gap = qSimAdd3(qSimSub3(qSimSub3(gap, joint->separation), b->stepDisplacement),
                           a->stepDisplacement);
        gap = qSimSub3(gap, joint->anchorShift);
        Vec4 local;
        qmQuatInverseRotate(local, ca, gap);
        // The nodes of a scaled system keep their unscaled lengths.
        const SimulationSystem* owner = a->system;
        if (owner && (owner->flags & SpSystemScaled) && owner->sizeScale != 0.0f)
            local = qSimScale3(local, 1.0f / owner->sizeScale);
        outPosition = qSimAdd3(outPosition, local);
        outPosition.w = 1.0f;
    }
    return 1;
}

void qSimSystemJointPose(SimulationSystem* s, JointRow* joint, SimAttachedObject* object, void* pose)
{
    SimulationBody* b = joint->bodyB;
    if (!b || !b->nodeLink)
        return;
    NodeInstance* node = SpLinkNode(b->nodeLink);
    Vec4 position;
    Quaternion rotation;
    if (!node || !qSimSystemJointLocalPose(s, joint, b->nodeLink, position, rotation))
        return;
    b->nodeLink->flags |= SpLinkMarked;
    object->flags |= SpObjectChanged;
    SpWriteNode(b->nodeLink, node, object, pose, position, rotation);
}

void qSimSystemApplyPose(SimulationSystem* s, void* pose)
{
    if (!s)
        return;
    void* buffer = pose ? pose : s->poseBuffer;
    SimAttachedObject* object = &s->attached;
    SimulationBody* root = s->rootBody;
    if ((s->flags & SpSystemDrivenByRoot) && !buffer && root && root->nodeLink &&
        (root->nodeLink->flags & (SpLinkFollows | SpLinkDriven | SpLinkRoot)) ==
            (SpLinkFollows | SpLinkDriven | SpLinkRoot))
        object->position = root->position;
    qSimSystemApplyBodyPose(s->firstBody, object, buffer);
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
    {
        JointRow* j = s->joints[i];
        if (!j || j->kind == JointSpring || !(j->flags & SpJointDrivesPose))
            continue;
        if (j->kind == JointWeld && (j->flags & JointEnabled))
            continue;
        qSimSystemJointPose(s, j, object, buffer);
    }
    // A moving system's object is stepped by the physics from now on, at the world's frame time.
    if (s->type != 0 && s->type != 1 && object->timer == 0.0f && s->world)
    {
        object->flags |= SpObjectStepped;
        object->timer = s->world->frameTime * 60.0f;
    }
}
