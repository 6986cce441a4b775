// Actor resource frame operations: paced animation, node matrices and root placement from the owner, pass
// flags, and playback on the instance's anim tree.
#include <algorithm>
#include <cstdio>

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
// Converts seconds to frame counts; for example, 0.05 s is 3 frames.
constexpr float kActorFrameRate = 60.0f;
// The resource type passed to every vertex-buffer lookup in BuildSkinBufferNames.
constexpr int kActorVertexBufferType = 29;

bool ActorHasTree(const ActorInstance* instance)
{
    // A tree counts only if the flag is set and a root node exists.
    return instance && (instance->flags & QA_IF_ANIM_TREE) && instance->treeRoot;
}

// Shared state for ActorFadeNode during one qAnimTreeVisit: the node to spare, an optional
// animation filter, the fade time, and how many nodes were faded.
struct ActorFadeArgs
{
    AnimTreeNode* keep;
    const uint8_t* anim; // null: every node
    float seconds;
    int count;
};

void ActorFadeNode(AnimTreeNode* node, void* user)
{
    ActorFadeArgs* a = static_cast<ActorFadeArgs*>(user);
    // Free nodes are skipped, and so are nodes without a parent, which keeps the root.
    if (node == a->keep || node->kind == QA_TN_FREE || !node->parent)
        return; // the root stays
    if (a->anim && node->anim != a->anim)
        return;
    qAnimTreeSetWeight(node, 0.0f, a->seconds, -1.0f, 0x1000);
    // Marked so that the node is removed once its weight reaches zero; IsAnimPlaying ignores nodes
    // in that state.
    node->flags |= QA_TF_REMOVE_AT_ZERO;
    ++a->count;
}

struct ActorFindArgs
{
    const uint8_t* anim;
    bool found;
};

// A changed owner whose placement is no longer the one in the root: it moved without the actor being marked
// (a node moved by the game after its actor was bound).
bool OwnerMovedAway(const ActorOwnerView& owner, const ActorInstance* instance)
{
    // Only owners with the transform-set bit are checked.
    if (!owner.flags || !(*owner.flags & ACTOR_OWNER_TRANSFORM_SET))
        return false;
    const Vec4& p = instance->position;
    if (owner.position && (owner.position->x != p.x || owner.position->y != p.y || owner.position->z != p.z))
        return true;
    if (owner.rotation)
    {
        Quaternion q;
        qmQuatConjugate(q, *owner.rotation); // the root holds it as ApplyRootTransform stored it
        const Quaternion& o = instance->orientation;
        if (q.x != o.x || q.y != o.y || q.z != o.z || q.w != o.w)
            return true;
    }
    const Vec4& s = instance->scale;
    return owner.scale && (owner.scale->x != s.x || owner.scale->y != s.y || owner.scale->z != s.z);
}
} // namespace

// Steps the instance's animation once the current level's update interval has been reached.
void CFActorResource::Animate(float seconds)
{
    if (!m_instance)
        return;
    if (m_flags1 & (ACTOR_DIRTY_B | ACTOR_MOVED))
        m_opFlags &= ~ACTOR_OP_ROOT_APPLIED;
    const uint32_t interval = m_updateIntervals[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    // For example, with an interval of 2 and a counter of 1, the frame is skipped.
    if (m_frameCounter < interval)
        return;
    // When AdvancePlayer handles the time, the instance is not stepped here, but the nodes are
    // still marked stale.
    if (AdvancePlayer(m_elapsed + seconds))
    {
        ++m_advanceCount;
        m_opFlags |= ACTOR_OP_NODES_STALE;
        return;
    }
    // With a playing animation the instance moves on by this frame's time; otherwise it is stepped by 0 so
    // that its motion reads as none.
    const bool animated = (m_flags1 & ACTOR_PLAYING) || ActorHasTree(m_instance) ||
                          (m_instance->slots && m_instance->slotCount && m_instance->slots[m_instance->currentSlot].inUse);
    const float frames = animated ? (m_elapsed + seconds) * kActorFrameRate : 0.0f;
    qActorAnimate(m_instance, frames);
    // The tree is only advanced by a positive frame count.
    if (ActorHasTree(m_instance) && frames > 0.0f)
        qAnimTreeAdvance(m_instance, frames);
    ++m_advanceCount;
    m_opFlags |= ACTOR_OP_NODES_STALE;
}

void CFActorResource::UpdateNodeMatrices(int force, int update)
{
    if (!m_instance)
    {
        m_opFlags |= ACTOR_OP_NODES_STALE;
        return;
    }
    const bool moved = (m_flags1 & (ACTOR_DIRTY_B | ACTOR_MOVED)) != 0;
    // An actor that follows its root and has not moved needs no update, unless it uses random
    // idles; in that case neither callback runs either.
    if (!force && !moved && (m_opFlags & ACTOR_OP_FOLLOWS_ROOT) && !(m_opFlags & ACTOR_OP_RANDOM_IDLE))
        return;
    if (m_beforeUpdate)
        m_beforeUpdate(this, m_beforeUpdateArg);
    // Matrices are only recomputed when forced, moved or stale; the before and after callbacks run
    // either way.
    if (force || moved || (m_opFlags & ACTOR_OP_NODES_STALE))
    {
        qActorUpdateNodeMatrices(m_instance);
        m_flags1 |= ACTOR_DIRTY_A; // node matrices valid
        m_opFlags &= ~ACTOR_OP_NODES_STALE;
        if (m_opFlags & ACTOR_OP_RANDOM_IDLE)
            DrawIdleVariant();
    }
    (void)update;
    if (m_afterUpdate)
        m_afterUpdate(this, m_afterUpdateArg);
}

void CFActorResource::ApplyRootTransform(int force, int update)
{
    // Counts the owner drifting from the stored root as a move even when no flag marks one.
    const bool moved = (m_flags1 & (ACTOR_DIRTY_B | ACTOR_MOVED)) != 0 ||
                       (m_instance && OwnerMovedAway(m_owner, m_instance));
    // The flag is set even when there is no instance or nothing to apply.
    m_opFlags |= ACTOR_OP_ROOT_APPLIED;
    if (m_instance && (force || moved))
    {
        if (m_owner.flags)
        {
            if (m_owner.position)
                m_instance->position = *m_owner.position;
            if (m_owner.rotation)
                qmQuatConjugate(m_instance->orientation, *m_owner.rotation); // the transforms' convention
            if (m_owner.scale)
                m_instance->scale = *m_owner.scale;
        }
        qActorComputeRootMatrix(m_instance);
        // Only DIRTY_B is cleared, and ACTOR_MOVED stays set.
        m_flags1 &= ~ACTOR_DIRTY_B;
        m_opFlags |= ACTOR_OP_NODES_STALE; // the nodes hang off the root
    }
    // With update set, the node matrices follow at once, through the same force value.
    if (update && (m_opFlags & ACTOR_OP_NODES_STALE))
        UpdateNodeMatrices(force, update);
}

// Combines the model's pass bits with those asked for by any batch. For example, a model with only
// pass 1 and one batch with pass 4 gives IN_PASS1 and IN_PASS4; the other flags1 bits are kept.
void CFActorResource::RefreshPassFlags()
{
    const uint32_t passBits = ACTOR_IN_PASS1 | ACTOR_IN_PASS2 | ACTOR_IN_PASS4;
    uint32_t bits = m_modelPassFlags & passBits;
    for (uint32_t batch : m_batchFlags)
    {
        if (batch & ACTOR_BATCH_PASS1)
            bits |= ACTOR_IN_PASS1;
        if (batch & ACTOR_BATCH_PASS2)
            bits |= ACTOR_IN_PASS2;
        if (batch & ACTOR_BATCH_PASS4)
            bits |= ACTOR_IN_PASS4;
    }
    m_flags1 = (m_flags1 & ~passBits) | bits;
}

void CFActorResource::RefreshModelPassFlags()
{
    // The instance's model is used first, and the current level's entry only when there is no
    // instance model.
    const ActorModel* model = m_instance && m_instance->model ? m_instance->model
                                                              : m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    const uint32_t groups = model ? qActorFlags(model) : 0u;
    m_modelPassFlags = ((groups & QA_MF_SOLID_PRIMS) ? ACTOR_IN_PASS1 : 0u) |
                       ((groups & QA_MF_CKEY_PRIMS) ? ACTOR_IN_PASS2 : 0u) |
                       ((groups & QA_MF_ALPHA_PRIMS) ? ACTOR_IN_PASS4 : 0u);
    RefreshPassFlags();
}

void CFActorResource::Draw(int passKind)
{
    Render(passKind, 0.0f, nullptr);
}

// Returns the new tree node, or null when there is no tree, no animation, no free node, or the
// insert fails.
AnimTreeNode* CFActorResource::PlayAnim(AnimTreeNode* parent, const uint8_t* anim, float weight, float blendTime,
                                        int layer, int priority, float speed)
{
    if (!ActorHasTree(m_instance) || !anim)
        return nullptr;
    AnimTreeNode* node = qAnimTreeAllocNode(m_instance);
    if (!node)
        return nullptr;
    // The priority orders the siblings, so it is set before the node goes in.
    node->priority = int8_t(uint8_t(priority & 0xFF));
    if (!qAnimTreeInsert(node, parent ? parent : m_instance->treeRoot))
    {
        // A node that failed to insert is handed back to the free state.
        node->kind = QA_TN_FREE;
        node->flags = 0;
        return nullptr;
    }
    // Length in the animation's own lengths: faster playback is a shorter one.
    const float length = speed > 0.0f ? 1.0f / speed : 1.0f;
    qAnimTreeSetAnim(m_instance, node, anim, length, 0.0f, 0, 0);
    qAnimTreeSetWeight(node, weight, blendTime, 0.0f, 0x1000);
    node->user = uint32_t(layer);
    m_flags1 |= ACTOR_PLAYING;
    return node;
}

static const uint8_t* ActorAnimByHash(ActorInstance* instance, uint32_t hash)
{
    if (!instance)
        return nullptr;
    // A lookup hook on the instance takes precedence over the model's own animation table.
    if (instance->animLookup)
        return instance->animLookup(instance->animLookupContext, hash);
    return instance->model ? qActorFindAnimByHash(instance->model, hash) : nullptr;
}

AnimTreeNode* CFActorResource::PlayAnimByHash(uint32_t animHash, float weight, float blendTime, int layer,
                                              int priority, float speed)
{
    return PlayAnim(nullptr, ActorAnimByHash(m_instance, animHash), weight, blendTime, layer, priority, speed);
}

AnimTreeNode* CFActorResource::PlayAnimExclusive(const uint8_t* anim, float weight, float blendTime, int layer,
                                                 int priority, float speed)
{
    if (!ActorHasTree(m_instance) || !anim)
        return nullptr;
    // Every node except the root starts fading over the same blend time as the new animation fades
    // in.
    FadeOutAllAnims(blendTime);
    return PlayAnim(nullptr, anim, weight, blendTime, layer, priority, speed);
}

AnimTreeNode* CFActorResource::PlayAnimByHashExclusive(uint32_t animHash, float weight, float blendTime, int layer,
                                                       int priority, float speed)
{
    return PlayAnimExclusive(ActorAnimByHash(m_instance, animHash), weight, blendTime, layer, priority, speed);
}

void CFActorResource::SetDefaultAnim(const uint8_t* anim, int play, int replace)
{
    if (replace)
        m_opFlags |= ACTOR_OP_REPLACE;
    else
        m_opFlags &= ~ACTOR_OP_REPLACE;
    // The old node is removed only while it is still live and still playing the old default, since
    // a freed node can be reused for another animation.
    if (m_defaultTreeNode && ActorHasTree(m_instance) && m_defaultTreeNode->kind != QA_TN_FREE &&
        m_defaultTreeNode->anim == m_defaultTreeAnim)
        qAnimTreeRemoveNode(m_instance, m_defaultTreeNode);
    m_defaultTreeNode = nullptr;
    // The animation is recorded even when it is not played now.
    m_defaultTreeAnim = anim;
    if (!play || !anim || !ActorHasTree(m_instance))
        return;
    m_defaultTreeNode = replace ? PlayAnimExclusive(anim, 1.0f, 0.0f, 0, 255, 1.0f)
                                : PlayAnim(nullptr, anim, 1.0f, 0.0f, 0, 255, 1.0f);
}

void CFActorResource::FadeOutAllAnims(float seconds)
{
    if (!ActorHasTree(m_instance))
        return;
    ActorFadeArgs args{nullptr, nullptr, seconds, 0};
    qAnimTreeVisit(m_instance->treeRoot, ActorFadeNode, &args);
}

int CFActorResource::StopAnim(const uint8_t* anim, float seconds)
{
    if (!ActorHasTree(m_instance) || !anim)
        return 0;
    ActorFadeArgs args{nullptr, anim, seconds, 0};
    qAnimTreeVisit(m_instance->treeRoot, ActorFadeNode, &args);
    // Returns 1 if any node playing anim was set to fade, and 0 otherwise.
    return args.count ? 1 : 0;
}

int CFActorResource::IsAnimPlaying(const uint8_t* anim) const
{
    if (!ActorHasTree(m_instance) || !anim)
        return 0;
    ActorFindArgs args{anim, false};
    qAnimTreeVisit(
        m_instance->treeRoot,
        [](AnimTreeNode* node, void* user)
        {
            ActorFindArgs* a = static_cast<ActorFindArgs*>(user);
            // Leaves that are fading to zero for removal no longer count as playing.
            if (node->kind == QA_TN_LEAF && node->anim == a->anim &&
                !(node->target == 0.0f && (node->flags & QA_TF_REMOVE_AT_ZERO)))
                a->found = true;
        },
        &args);
    return args.found ? 1 : 0;
}

float CFActorResource::GetAnimPhase() const
{
    const uint8_t* anim = nullptr;
    if (!m_instance || !qActorGetSlotAnim(m_instance, &anim) || !anim)
        return 0.0f;
    // Returns the fraction of the slot's animation reached at the current slot time, or 0 without
    // a slot animation.
    return qAnimFractionOf(anim, m_instance->slots[m_instance->currentSlot].time);
}

void CFActorResource::SetAnimTime(float seconds)
{
    const uint8_t* anim = nullptr;
    if (!m_instance || !qActorGetSlotAnim(m_instance, &anim) || !anim)
        return;
    const uint32_t keyRate = qaU32(anim, QA_ANIM_KEY_RATE);
    // A key rate of zero leaves the time unchanged instead of dividing by it.
    if (!keyRate)
        return;
    // 1048576 / rate keys make one frame, as the slots and the tree count them.
    const int32_t key = int32_t(double(seconds) * kActorFrameRate * 1048576.0 / double(keyRate));
    // The slot time and the instance's current time are both set, so they stay in step.
    m_instance->slots[m_instance->currentSlot].time = key;
    m_instance->currentTime = key;
}

// Gives a skinned mesh one entry and an unskinned mesh one entry per sub-mesh, in the same order
// as the lookups below fill them. Returns how many buffers were found, and missing buffers stay
// null.
int CFActorResource::BuildSkinBufferNames(const std::vector<std::vector<ActorSkinMesh>>& lods)
{
    size_t total = 0;
    for (const auto& meshes : lods)
        for (const ActorSkinMesh& mesh : meshes)
            total += mesh.skinned ? 1 : mesh.subMeshes.size();
    m_skinBuffers.assign(total, nullptr); // one array for every mesh
    size_t slot = 0;
    int found = 0;
    auto find = [&](const char* part, size_t index)
    {
        char name[160];
        // The index is the mesh's position within its own level, so the same names can repeat
        // across levels; a skinned mesh 2 looks up ".[skin].2.vb".
        std::snprintf(name, sizeof(name), ".%s.%d.vb", part ? part : "", int(index));
        // The name is hashed together with the actor's name hash, so each actor finds its own
        // buffers.
        QkResourceRecord* record = qkFindResourceCurrentLanguage(qkNameHash(name, m_nameHash), kActorVertexBufferType);
        m_skinBuffers[slot++] = record;
        found += record ? 1 : 0;
    };
    for (const auto& meshes : lods)
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            if (meshes[i].skinned)
                find("[skin]", i);
            else
                for (const char* sub : meshes[i].subMeshes)
                    find(sub, i);
        }
    return found;
}
