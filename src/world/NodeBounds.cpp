// Node bounds placed in the world: the box centre, the world-axis box and the point test.
#include "kernel/qmMatrix.h"
#include "kernel/qmOrientedBox.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/Transform.h"

void CFWorldNode::GetBoundsCentre(Vec4* out)
{
    // A dead node, or one without a committed transform, answers the origin.
    Transform* t = NodeLive(this) ? CommittedTransform() : nullptr;
    if (!t)
    {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const NodeBox& box = data->box[slot];
    // The local box's midpoint, placed by the transform. For example, min (-1, 0, 2) and max (3,
    // 4, 2) give (1, 2, 2) before placing.
    const Vec4 centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                         (box.min.z + box.max.z) * 0.5f, 1.0f};
    Matrix44 m;
    t->GetMatrix(m);
    qmMatTransformPoint(*out, m, centre);
    // w is forced back to 1 whatever the transform gave.
    out->w = 1.0f;
}

void CFWorldNode::GetWorldBounds(float out[6])
{
    Transform* t = NodeLive(this) ? CommittedTransform() : nullptr;
    if (!t)
    {
        // Without a transform, all six bounds are 0.
        for (int i = 0; i < 6; ++i)
            out[i] = 0.0f;
        return;
    }
    const NodeBox& box = data->box[slot];
    const OrientedBox placed = t->GetOrientedBox({box.min, box.max});
    // A transform turns points by the conjugate of the kernel's quaternion matrix.
    const Quaternion turn = {-placed.rotation.x, -placed.rotation.y, -placed.rotation.z, placed.rotation.w};
    qmOrientedBoxBounds(placed.centre, turn, placed.halfExtents, out);
}

bool CFWorldNode::ContainsPoint(const Vec4& point)
{
    Transform* t = NodeLive(this) ? CommittedTransform() : nullptr;
    if (!t)
        return false;
    const NodeBox& box = data->box[slot];
    // The && stops at the radius test, so the box test runs only for points within the radius.
    return t->IsPointWithin(point, data->radius[slot]) && t->BoxContainsPoint(point, {box.min, box.max});
}
