// Actor resource node matrices in the owner's frame and the motion bone handed to a moving owner.
#include <algorithm>
#include <cmath>

#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
// The owner's matrix as the transforms build it (their rotation is the transposed quaternion matrix);
// answers whether it is scaled.
bool OwnerMatrix(const ActorOwnerView& owner, Matrix44& out)
{
    // Starts from identity, so a missing flags pointer, flag or value leaves its part untouched;
    // e.g. flags set but no rotation or scale, with position (1,2,3), give identity with row 3 =
    // (1,2,3,1).
    out = qmIdentityMatrix;
    if (!owner.flags)
        return false;
    // Rotation applies only when the flag is set and the rotation pointer exists.
    if ((*owner.flags & ACTOR_OWNER_ROTATED) && owner.rotation)
        qmQuatToMatrixTransposed(out, *owner.rotation);
    // Scale counts only when both the flag and the scale pointer are present; rows 0-2 are then
    // multiplied by x, y and z.
    const bool scaled = (*owner.flags & ACTOR_OWNER_SCALED) && owner.scale;
    if (scaled)
        qmMatScaleRows(out, out, owner.scale->x, owner.scale->y, owner.scale->z);
    if (owner.position)
        out.m[3][0] = owner.position->x, out.m[3][1] = owner.position->y, out.m[3][2] = owner.position->z;
    out.m[3][3] = 1.0f;
    return scaled;
}
} // namespace

int CFActorResource::GetNodeMatrix(CFActorResource* actor, NodeInstance** cachedNode, uint32_t nodeHash,
                                   uint32_t* cachedSerial, Matrix44* out)
{
    if (!actor || !cachedNode || !cachedSerial || !out)
        return 0;
    ActorInstance* instance = actor->m_instance;
    // The node is looked up again only when the actor's serial has moved on; the caller keeps
    // cachedNode and cachedSerial between calls. With no instance the cache is set to null.
    if (*cachedSerial != actor->m_serial)
    {
        *cachedSerial = actor->m_serial;
        *cachedNode = instance ? qActorFindNodeByHash(instance->nodes, nodeHash) : nullptr;
    }
    Matrix44 owner;
    const bool ownerScaled = OwnerMatrix(actor->m_owner, owner);
    // A cached node is ignored while the actor has no instance.
    NodeInstance* node = instance ? *cachedNode : nullptr;
    if (!node)
    {
        *out = owner;
        // With no node the owner's matrix is the answer, and the result still tells whether the
        // owner is scaled.
        return ownerScaled ? 1 : 0;
    }
    // Node matrices are rebuilt only while ACTOR_DIRTY_A is clear; setting it keeps later calls
    // from rebuilding them until the flag is cleared again.
    if (!(actor->m_flags1 & ACTOR_DIRTY_A))
    {
        qActorUpdateNodeMatrices(instance);
        actor->m_flags1 |= ACTOR_DIRTY_A; // node matrices valid
    }
    Matrix44 scaled;
    qmMatScaleRows(scaled, node->world, node->scale.x, node->scale.y, node->scale.z);
    qmMatMultiply(*out, owner, scaled); // the node's matrix first, then the owner's
    const float s[3] = {node->scale.x, node->scale.y, node->scale.z};
    // Answers 1 when either the owner or the node itself is scaled.
    return ownerScaled || ActorScaleIsScaled(s) ? 1 : 0;
}

void CFActorResource::ApplyMotionBone()
{
    const uint16_t both = ACTOR_OWNER_MOVING | ACTOR_OWNER_OFFSET_SPIN;
    // Needs both flags set, plus the offset and spin pointers.
    if (!m_owner.flags || (*m_owner.flags & both) != both || !m_owner.offset || !m_owner.spin)
        return;
    const int lod = std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1);
    // The LOD is clamped only to index the interval table; nothing happens until the frame counter
    // reaches that level's interval.
    if (m_frameCounter < m_updateIntervals[lod])
        return;
    Vec4& offset = *m_owner.offset;
    // Motion option bit 0 takes offset and turn from the instance's motion; without it the offset
    // already held is kept and only shared out below.
    if ((m_motionOptions & 1) && m_instance)
    {
        Vec4 position;
        Quaternion turn;
        qActorGetMotion(m_instance, &position, &turn);
        offset = {position.x, position.y, position.z, 0.0f};
        qmQuatConjugate(*m_owner.spin, turn); // the transforms' rotation convention
    }
    // Unless option bit 1 is set, the offset is divided by the unclamped LOD plus one: at LOD 2
    // each component is multiplied by 1/3.
    if (m_frameCounter >= 1 && !(m_motionOptions & 2))
    {
        const float share = 1.0f / float(m_currentLod + 1);
        offset.x *= share, offset.y *= share, offset.z *= share;
    }
}
