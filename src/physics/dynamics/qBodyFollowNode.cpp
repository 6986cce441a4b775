// Bodies placed by animated-model nodes.
#include "physics/dynamics/qBodyFollowNode.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"

namespace
{
constexpr Vec4 kBfRest = {0.0f, 0.0f, 0.0f, 1.0f};

Vec4 BfTranslation(const Matrix44& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}
} // namespace

int qBodyFollowNode(SimulationSystem* system, SimulationBody* body, int onlyIfDriving, int computeVelocity)
{
    if (!body)
        return 0;
    BodyNodeLink* link = body->nodeLink;
    // With onlyIfDriving, a link without NodeLinkDrives, or one marked NodeLinkPlaceOnly, is left
    // alone.
    if (onlyIfDriving && (!link || !(link->flags & NodeLinkDrives) || (link->flags & NodeLinkPlaceOnly)))
        return 0;
    if (!link || !link->node || !link->model)
        return 0;
    const ActorInstance* model = link->model;
    const NodeInstance* node = link->node;

    Vec4 target;
    Quaternion offset;
    // In two-node mode, the target is the midpoint of the two nodes' translations, taken through
    // the model root, and pairOffset replaces the link's offset.
    if (system && (system->flags & SimSystemTwoNodeFollow) && link->secondNode)
    {
        const Vec4 a = BfTranslation(node->world);
        const Vec4 b = BfTranslation(link->secondNode->world);
        const Vec4 mid = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
        qmMatTransformPoint(target, model->root, mid);
        offset = link->pairOffset;
    }
    else
    {
        qmMatTransformPoint(target, model->root, BfTranslation(node->world));
        offset = link->offset;
    }

    const CollisionGeometry* geometry = body->geometry;
    // The height is taken from the current body position less its rotated reference point, so
    // adding that point back below restores the body's current height.
    if (link->flags & NodeLinkKeepHeight)
    {
        float height = body->position.y;
        if (geometry)
        {
            Vec4 reference;
            qmMatRotateVector(reference, body->rotation, geometry->referencePoint);
            height -= reference.y;
        }
        target.y = height;
    }

    Matrix44 m;
    // The unscaled root keeps the model's scale out of the quaternion. Multiplying by the
    // conjugate of the offset removes the link's rotation offset.
    qmMatMultiplyAffine(m, model->unscaledRoot, node->world);
    Quaternion r, conjugate, q;
    qmMatToQuat(r, m);
    qmQuatConjugate(conjugate, offset);
    qmQuatMultiply(q, conjugate, r);
    body->orientation = q;
    qmQuatToMatrix3x3AndTranspose(body->rotationT, body->rotation, q);
    qBodySetOrientation(body, q);

    if (geometry)
    {
        Vec4 reference;
        qmMatRotateVector(reference, body->rotation, geometry->referencePoint);
        // The body sits at the target shifted by its reference point in the new rotation.
        const Vec4 position = {target.x + reference.x, target.y + reference.y, target.z + reference.z, 1.0f};
        body->position = position;
        qBodyApplyPosition(body, position, 0);
    }
    else
    {
        body->position = {target.x, target.y, target.z, 1.0f};
    }

    // Place-only links return before the velocities are touched.
    if (link->flags & NodeLinkPlaceOnly)
        return 1;

    Vec4 velocity = link->velocity;
    if (computeVelocity)
    {
        // For example, a move of 0.5 with a step of 1 gives 0.5 × 60 / 1 = 30. previousPosition
        // advances only on this path.
        const Vec4 d = {body->position.x - body->previousPosition.x,
                        body->position.y - body->previousPosition.y,
                        body->position.z - body->previousPosition.z, 1.0f};
        body->previousPosition = body->position;
        const float step = model->physicsStepTime;
        if (step == 0.0f)
            velocity = kBfRest; // a model that does not step leaves the body at rest
        else
            velocity = {d.x * 60.0f / step, d.y * 60.0f / step, d.z * 60.0f / step, 1.0f};
        link->velocity = velocity;
    }
    // Linear and angular velocities are given w = 1, matching kBfRest.
    body->linearVelocity = {velocity.x, velocity.y, velocity.z, 1.0f};
    body->angularVelocity = kBfRest;
    return 1;
}
