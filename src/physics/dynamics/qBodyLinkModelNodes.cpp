// A system body tied to the nodes of its animated model.
#include "physics/dynamics/qBodyLinkModelNodes.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBodyLifecycle.h"

#include <cstring>

namespace
{
// Both bits are set in link->flags by every link.
constexpr uint32_t LmLinkFollows = 0x1, LmLinkDrives = 0x2;

// The body's rotation relative to the node: body = conjugate(offset) x node.
Quaternion LmOffset(const ActorInstance* model, const NodeInstance* node, const Quaternion& body)
{
    // The offset is the node's world rotation (unscaledRoot times node->world) times the conjugate
    // of the body rotation. With an identity body, the offset equals the node rotation.
    Matrix44 m;
    qmMatMultiplyAffine(m, model->unscaledRoot, node->world);
    Quaternion r, inverse, offset;
    qmMatToQuat(r, m);
    qmQuatConjugate(inverse, body);
    qmQuatMultiply(offset, r, inverse);
    return offset;
}

void LmLink(SimulationBody* body, ActorInstance* model, int zero, int32_t ownNode, int32_t linkNode,
            SimulationBody* parent, const AllocDesc* desc)
{
    (void)zero;
    if (!body || !model)
        return;
    // An existing link is reused. Only a link allocated here gets allocated = 1, which
    // qBodyReleaseNodeLink checks.
    BodyNodeLink* link = body->nodeLink;
    if (!link)
    {
        link = static_cast<BodyNodeLink*>(qkAllocate(sizeof(BodyNodeLink), desc ? desc : qkAllocDesc(QK_AD_SIMULATION),
                                                     QK_KIND_RAW, alignof(BodyNodeLink), "Body node link"));
        if (!link)
            return;
        std::memset(static_cast<void*>(link), 0, sizeof *link);
        link->allocated = 1;
        body->nodeLink = link;
    }
    link->model = model;
    link->node = qActorFindNodeByHash(model->nodes, uint32_t(ownNode));
    // A linkNode of 0 means no second node, and pairOffset then copies offset.
    link->secondNode = linkNode ? qActorFindNodeByHash(model->nodes, uint32_t(linkNode)) : nullptr;
    link->parentBody = parent;
    link->flags |= LmLinkFollows | LmLinkDrives;
    link->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    // A hash that finds no node gives the identity offset.
    link->offset = link->node ? LmOffset(model, link->node, body->orientation) : qmIdentityQuat;
    link->pairOffset = link->secondNode ? LmOffset(model, link->secondNode, body->orientation) : link->offset;
    // Going through qBodyChangeFlags re-sorts the body in its world.
    qBodyChangeFlags(body, BodyNodeLinked, BodyNodeLinked);
}
} // namespace

void qBodyLinkModelNodesOf(SimulationBody* body, ActorInstance* model, int32_t ownNode, int32_t linkNode,
                           SimulationBody* parent, const AllocDesc* desc)
{
    LmLink(body, model, 0, ownNode, linkNode, parent, desc);
}

void qBodyReleaseNodeLink(SimulationBody* body)
{
    if (!body || !body->nodeLink)
        return;
    BodyNodeLink* link = body->nodeLink;
    // A link the caller supplied stays attached.
    if (!link->allocated)
        return;
    body->nodeLink = nullptr;
    qkFree(link);
}

void qBodyLinkModelNodesInstall()
{
    // The hook table calls LmLink directly; qBodyLinkModelNodesOf is the same call with 0.
    SimWorldHooks.bodyLinkModelNodes = LmLink;
}
