/*
 * Converts a node's matrix between world space and the frame given by its parent node's committed
 * transform, in both directions. Both functions return their input unchanged when there is no
 * node, no parent, no committed parent transform, or, going from world, a parent matrix that
 * cannot be inverted.
 */
#include "game/play/PropFrame.h"

#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
Transform* ParentTransform(CFWorldNode* node)
{
    CFWorldNode* parent = node ? CFWorldNode::FromLink(node->Parent()) : nullptr;
    return parent ? parent->CommittedTransform() : nullptr;
}
} // namespace

Matrix44 PropFrameFromWorld(CFWorldNode* node, const Matrix44& world)
{
    Transform* t = ParentTransform(node);
    if (!t)
        return world;
    Matrix44 parent, inverse, local;
    t->GetMatrix(parent);
    if (!qmMatInverseAffine(inverse, parent))
        return world;
    qmMatMultiply(local, inverse, world); // the world place first, then the parent undone
    return local;
}

Matrix44 PropFrameToWorld(CFWorldNode* node, const Matrix44& local)
{
    Transform* t = ParentTransform(node);
    if (!t)
        return local;
    Matrix44 parent, world;
    t->GetMatrix(parent);
    qmMatMultiplyAffine(world, parent, local); // the prop's own matrix first, then the parent's
    return world;
}
