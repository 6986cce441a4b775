// A prop bound to a world node, working on a copy of a shared model.
#include "game/play/ModelProp.h"

#include <string>
#include <vector>

#include "behaviours/CFBehaviourProp.h"
#include "display/qdMaterial.h"
#include "game/play/ActorPropAnimator.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/PropFrame.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldDrawList.h"

namespace
{
constexpr uint32_t kPropLogChannel = 255;
constexpr float kClipBlendSeconds = 0.12f;
// Only the first candidate in FindChildNodeId is cut to this length, before it is looked up.
constexpr size_t kChildNameLength = 31;

// Process-wide and never reused: a copy's name is never taken twice in a run.
int32_t g_propCloneCounter = 400;

// Null for a handle that is not valid. Otherwise the low byte and the next byte form the link:
// handle 0x0203 gives {0x03, 0x02}.
CFWorldNode* NodeOfHandle(uint32_t handle)
{
    if (!CFWorldNode::IsValid(handle))
        return nullptr;
    return CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t(handle >> 8 & 0xFF)});
}

struct NodeSearch
{
    uint32_t id;
    CFWorldNode* found;
};

// Visitor for FindNodeWithin: stores the node and returns 0 on a name-hash match, and returns 1
// otherwise.
int32_t MatchId(CFWorldNode* node, void* user)
{
    auto* search = static_cast<NodeSearch*>(user);
    if (node->NameHash() != search->id)
        return 1;
    search->found = node;
    return 0;
}

// Gives identity for a null node or one without a committed transform, so callers always get a
// defined matrix.
void NodeMatrix(CFWorldNode* node, Matrix44* out)
{
    if (Transform* t = node ? node->CommittedTransform() : nullptr)
        t->GetMatrix(*out);
    else
        qmMatrix44Identity(*out);
}
} // namespace

// Reads the counter without advancing it.
int32_t PeekPropCloneCounter()
{
    return g_propCloneCounter;
}

ModelProp::ModelProp(int32_t, const char* nodeName, ScreenViewInterface* view) : Prop(nodeName, view)
{
    qmMatrix44Identity(m_matrix);
    CFWorldNode* node = FindGameNode(m_name.c_str());
    // No node by that name: m_node stays null and the handle stays 0xFFFF, so LiveNode is null and
    // node operations do nothing.
    if (!node)
    {
        Initialise(view);
        return;
    }
    // The found node is disabled and hidden, without recursion, whether or not it is copied
    // afterwards.
    if (node->StateFlags() & NODE_STATE_ENABLED)
        node->SetEnabled(false, false);
    if (node->StateFlags() & NODE_STATE_VISIBLE)
        node->SetVisible(false, false);

    // A copy is made only when the node has the prop feature flag and a BK_PROP behaviour block.
    if ((node->FeatureFlags() & NODE_HAS_PROP) && BehaviourBlock::GetByKind(node, BK_PROP))
    {
        // A shared model: the prop works on a copy of its own, beside the world's other root nodes.
        m_cloned = true;
        m_cloneSuffix = '_';
        // Each copy advances the counter. When it is 400, a node "Chair" gets suffix "_400" and
        // m_nodeNameUsed "Chair_400", and the next copy takes 401.
        m_cloneSuffix += std::to_string(g_propCloneCounter++);
        m_nodeNameUsed = m_name + m_cloneSuffix;
        const std::string format = "%s" + m_cloneSuffix;
        CFWorldNode* copy = CFWorldNode::Replicate(node, nullptr, GetMainSectorOf(node), true, format.c_str(), true,
                                                   false, false, 1, nullptr);
        if (copy)
        {
            m_node = copy;
            // The copy's committed position becomes the base. Matrices read have it subtracted and
            // matrices written have it added, so the prop's matrices are offsets from where the
            // copy stood.
            if (Transform* t = copy->CommittedTransform())
                m_basePosition = {t->position.x, t->position.y, t->position.z};
            m_position = {0.0f, 0.0f, 0.0f};
        }
        else
            qkLogPrint(QK_LOG_PLAIN, 0, kPropLogChannel, "failed to copy node %s for a prop\n", m_name.c_str());
    }
    else
    {
        // The node itself: its base stays at the origin, so the prop's matrix places it where it says.
        m_node = node;
        m_nodeNameUsed = m_name;
    }
    // Later access goes through this handle in LiveNode, not through m_node directly.
    if (m_node)
        m_nodeHandle = m_node->Handle();
    Initialise(view);
}

ModelProp::~ModelProp()
{
    // Only a node that still resolves from the handle is deleted or hidden.
    if (CFWorldNode* node = LiveNode())
    {
        if (m_cloned)
            node->Delete();
        else
        {
            if (node->StateFlags() & NODE_STATE_VISIBLE)
                node->SetVisible(false, true);
            node->SetEnabled(false, false);
        }
    }
    m_node = nullptr;
    // Reset so that LiveNode gives null after destruction.
    m_nodeHandle = 0xFFFF;
}

CFWorldNode* ModelProp::LiveNode() const
{
    // m_node only gates the lookup; the node returned is always resolved again from the handle.
    return m_node ? NodeOfHandle(m_nodeHandle) : nullptr;
}

CFWorldNode* ModelProp::GetNode() const
{
    return LiveNode();
}

CFActorResource* ModelProp::NodeActor() const
{
    CFWorldNode* node = LiveNode();
    CFBehaviour* b = node ? BehaviourBlock::GetByKind(node, BK_PROP) : nullptr;
    // The actor is taken only when the BK_PROP behaviour really is a CFBehaviourProp.
    auto* prop = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    return prop ? prop->actor : nullptr;
}

PropAnimator* ModelProp::Animator()
{
    // A stood-in animator is returned as it is, whatever actor the node has.
    if (m_ownAnimator)
        return m_animator.get();
    // The actor may load after the prop is made, or be replaced: the animator follows it.
    CFActorResource* actor = NodeActor();
    if (!actor || !ActorPropAnimator::HasAnimations(actor))
        return nullptr;
    // A new animator is made when the actor differs from the one the old animator was made for.
    // The old animator and its clip state are discarded, and the speed is not applied here.
    if (actor != m_animatorActor || !m_animator)
    {
        m_animator = std::make_unique<ActorPropAnimator>(actor);
        m_animatorActor = actor;
    }
    return m_animator.get();
}

void ModelProp::SetAnimator(std::unique_ptr<PropAnimator> animator)
{
    m_animator = std::move(animator);
    m_animatorActor = nullptr;
    m_ownAnimator = m_animator != nullptr;
}

CFWorldNode* ModelProp::FindNodeWithin(uint32_t id) const
{
    CFWorldNode* node = LiveNode();
    if (!node)
        return nullptr;
    NodeSearch search = {id, nullptr};
    CFWorldNode::Visit(node, MatchId, &search, 1);
    // Null when no node below or at the prop's node matches.
    return search.found;
}

bool ModelProp::PlayClip(const char* name)
{
    PropAnimator* animator = Animator();
    if (!animator || !name)
        return false;
    // Clips are asked for by the CRC32 of their name; false when the animator refuses the clip.
    if (!animator->Play(qkStrCrc32(name), kClipBlendSeconds))
        return false;
    // The stored speed is applied to the clip just started.
    SetAnimationSpeed(m_animationSpeed);
    return true;
}

void ModelProp::SetAnimationSpeed(float speed)
{
    // Stored even with no animator, so a later PlayClip still applies it.
    m_animationSpeed = speed;
    if (PropAnimator* animator = Animator())
        animator->SetSpeed(speed);
}

bool ModelProp::HasAnimation(const char* name)
{
    PropAnimator* animator = Animator();
    return animator && name && animator->HasClip(qkStrCrc32(name));
}

float ModelProp::GetAnimationPhase()
{
    PropAnimator* animator = Animator();
    return animator ? animator->GetPhase() : 0.0f;
}

void ModelProp::SetAnimationPhase(float phase)
{
    PropAnimator* animator = Animator();
    // Ignored while there is no valid current clip.
    if (animator && animator->IsCurrentValid())
        animator->SetPhase(phase);
}

void ModelProp::SetAnimationTime(float seconds)
{
    PropAnimator* animator = Animator();
    // Seconds become a phase: 1.5 s into a 3 s clip gives phase 0.5. With no animator or a zero
    // duration nothing changes.
    const float duration = animator ? animator->GetDuration() : 0.0f;
    if (duration > 0.0f)
        SetAnimationPhase(seconds / duration);
}

float ModelProp::GetAnimationTime()
{
    PropAnimator* animator = Animator();
    // The inverse of SetAnimationTime: phase 0.5 of a 3 s clip gives 1.5 s.
    return animator ? animator->GetPhase() * animator->GetDuration() : 0.0f;
}

bool ModelProp::HasValidAnimation()
{
    PropAnimator* animator = Animator();
    return animator && animator->IsCurrentValid();
}

void ModelProp::ShowModel()
{
    // m_visible is set even without a live node. The node is enabled and shown recursively.
    m_visible = true;
    if (CFWorldNode* node = LiveNode())
    {
        node->SetEnabled(true, true);
        node->SetVisible(true, true);
    }
}

void ModelProp::HideModel()
{
    // Hides only; unlike the destructor, it leaves the node enabled.
    m_visible = false;
    CFWorldNode* node = LiveNode();
    if (node && (node->StateFlags() & NODE_STATE_VISIBLE))
        node->SetVisible(false, true);
}

int32_t ModelProp::GetNodeId() const
{
    CFWorldNode* node = LiveNode();
    // The node's name hash, or 0 when there is no live node.
    return node ? int32_t(node->NameHash()) : 0;
}

int32_t ModelProp::FindChildNodeId(const char* child)
{
    if (!child)
        return -1;
    // Tried in turn: "<name>_<child><suffix>", then "<child><suffix>", then "<child>", logging
    // each miss. For name "Car", child "Wheel" and suffix "_402" that is "Car_Wheel_402",
    // "Wheel_402", then "Wheel".
    std::string candidate = m_name + "_" + child + m_cloneSuffix;
    if (candidate.size() > kChildNameLength)
        candidate.resize(kChildNameLength);
    CFWorldNode* found = FindCurrentWorldNode(candidate.c_str());
    if (!found)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kPropLogChannel, "failed to find node Name: %s on model: %s\n", candidate.c_str(),
                   m_name.c_str());
        candidate = std::string(child) + m_cloneSuffix;
        found = FindCurrentWorldNode(candidate.c_str());
    }
    if (!found)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kPropLogChannel, "failed to find node Name: %s on model: %s\n", candidate.c_str(),
                   m_name.c_str());
        found = FindCurrentWorldNode(child);
    }
    if (!found)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kPropLogChannel, "failed to find node. Name: %s on model: %s\n", child,
                   m_name.c_str());
        return -1;
    }
    const uint32_t id = found->NameHash();
    // A node of that name found elsewhere in the world, not under the prop's node, gives -1.
    return FindNodeWithin(id) ? int32_t(id) : -1;
}

void ModelProp::GetLocalMatrix(Matrix44* out)
{
    // With no live node this gives identity with the base subtracted.
    NodeMatrix(LiveNode(), out);
    out->m[3][0] -= m_basePosition.x;
    out->m[3][1] -= m_basePosition.y;
    out->m[3][2] -= m_basePosition.z;
}

void ModelProp::GetWorldMatrix(Matrix44* out)
{
    // The node holds its place in the world, parent included: the parent is taken off, so that the matrix
    // read is the one SetWorldMatrix takes and a prop settled under a parent stays where it stands.
    CFWorldNode* node = LiveNode();
    NodeMatrix(node, out);
    *out = PropFrameFromWorld(node, *out);
    out->m[3][0] -= m_basePosition.x;
    out->m[3][1] -= m_basePosition.y;
    out->m[3][2] -= m_basePosition.z;
}

void ModelProp::SetWorldMatrix(const Matrix44& matrix)
{
    CFWorldNode* node = LiveNode();
    if (!node)
        return;
    // A disabled node is enabled before the write; PlaceUnderParent does not do this.
    if (!(node->StateFlags() & NODE_STATE_ENABLED))
        node->SetEnabled(true, true);
    WriteNodeMatrix(node, matrix);
}

void ModelProp::PlaceUnderParent()
{
    if (CFWorldNode* node = LiveNode())
        WriteNodeMatrix(node, m_matrix);
}

void ModelProp::WriteNodeMatrix(CFWorldNode* node, const Matrix44& matrix)
{
    // Kept without the base and parent, even when the write below cannot happen.
    m_matrix = matrix;
    Matrix44 m = matrix;
    m.m[3][0] += m_basePosition.x;
    m.m[3][1] += m_basePosition.y;
    m.m[3][2] += m_basePosition.z;
    // The bottom-right element is forced to 1 so the matrix stays affine.
    m.m[3][3] = 1.0f;
    m = PropFrameToWorld(node, m);
    Transform* committed = node->CommittedTransform();
    Transform* t = node->TransformToWrite();
    // With no writable transform the node keeps its place, though m_matrix already holds the new
    // matrix.
    if (!t)
        return;
    // A transform written in place passes no move on by itself: the nodes below follow by the change.
    const bool carry = t == committed && !node->FirstChild().IsNone();
    Matrix44 inverse;
    if (carry)
        committed->GetInverseMatrixNoScale(inverse);
    t->SetMatrix(m);
    if (!carry)
    {
        // Otherwise the propagation moves the node and anything below it.
        node->PropagateTransform(true);
        return;
    }
    Matrix44 moved, delta;
    t->GetMatrixNoScale(moved);
    qmMatMultiply(delta, moved, inverse); // the old place undone, then the new one
    node->TransformChanged(true, &delta);
}

void ModelProp::SetDrawOrder(int32_t order)
{
    // Order 5 asks for priority 6; orders of 126 and above give 127. The order is stored even when
    // there is no node or draw record.
    m_drawOrder = order + 1 > 127 ? 127 : order + 1;
    CFWorldNode* node = LiveNode();
    if (DrawRecord* record = node ? node->GetDrawRecord(false) : nullptr)
        SetDrawRecordPriority(record, int8_t(m_drawOrder));
}

void ModelProp::Touch()
{
    CFWorldNode* node = LiveNode();
    if (!node)
        return;
    // Climbs to the topmost ancestor, so the whole tree that holds the prop is propagated.
    while (CFWorldNode* parent = CFWorldNode::FromLink(node->Parent()))
        node = parent;
    node->PropagateTransform(true);
}

void ModelProp::GetChildOffset(Vec3* out, int32_t id)
{
    qkLogPrint(QK_LOG_PLAIN, 0, kPropLogChannel, "looking for node id: 0x%x\n", uint32_t(id));
    CFWorldNode* child = FindNodeWithin(uint32_t(id));
    Transform* t = child ? child->CommittedTransform() : nullptr;
    if (!t)
    {
        *out = {kPropUnset, kPropUnset, kPropUnset};
        return;
    }
    Vec3 own;
    GetWorldPosition(&own);
    *out = {t->position.x - own.x, t->position.y - own.y, t->position.z - own.z};
}

void ModelProp::GetBoundsCentre(Vec3* out)
{
    *out = {kPropUnset, kPropUnset, kPropUnset};
}

void ModelProp::GetChildMatrix(Matrix44* out, int32_t id)
{
    // Id 0 or the prop's own id gives the local matrix, base removed. Any other id gives that
    // child's committed matrix as it is, or identity when the child is not found.
    if (id == 0 || id == GetNodeId())
    {
        GetLocalMatrix(out);
        return;
    }
    NodeMatrix(FindNodeWithin(uint32_t(id)), out);
}

void ModelProp::SetMaterialVector(const char* meshName, const char* parameterName, const float colour[4],
                                  uint32_t index)
{
    CFActorResource* actor = NodeActor();
    // Any missing actor or argument makes the call do nothing.
    if (!actor || !meshName || !parameterName || !colour)
        return;
    std::vector<Mesh*> meshes;
    actor->CollectMaterials(&meshes);
    const uint32_t meshHash = qkNameHash(meshName);
    Mesh* mesh = nullptr;
    // The loop does not stop at a match, so the last mesh with the hash is used.
    for (Mesh* m : meshes)
        if (m && m->nameHash == meshHash)
            mesh = m;
    if (!mesh)
        return;
    const std::vector<MeshInstance*>& instances = actor->MaterialInstances();
    uint32_t cursor = 0;
    // The cursor starts at 0, so the first instance of the mesh among the actor's instances is
    // taken.
    MeshInstance* instance = qdMeshFindInstance(mesh, instances.data(), uint32_t(instances.size()), &cursor);
    if (!instance)
        return;
    const ParameterBinding* binding =
        qdMeshFindMaterialParameter(mesh, instance->set, index, qkNameHash(parameterName));
    if (binding)
        qdMeshInstanceSetVector(instance, index, binding, colour);
}
