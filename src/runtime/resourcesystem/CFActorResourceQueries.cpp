// Actor resource queries: the current animation and its length, the anim tree, the first material, pose
// copies between actors, draw-data release, and animation look-up through anim-data dependencies.
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
constexpr size_t kFirstMaterialScan = 64;
constexpr int kAnimLookupDepth = 32; // dependency chains are shallow; a cycle must not recurse forever
ActorDepthWriteFunction g_actorDepthWrite = nullptr;

// Searches the resource itself when it is anim data, then recursively only through dependencies of
// the anim-data type; past depth 32 the branch answers null.
const uint8_t* AnimLookupIn(const CFResource* resource, uint32_t hash, int depth)
{
    if (!resource || depth > kAnimLookupDepth)
        return nullptr;
    if (const auto* data = dynamic_cast<const CFAnimDataResource*>(resource))
    {
        // The anim set is preferred over the model.
        const ActorModel* set = data->m_animSet ? data->m_animSet : data->m_model;
        if (set)
            if (const uint8_t* anim = qActorFindAnimByHash(set, hash))
                return anim;
    }
    // Dependencies are tried in link order and the first match wins.
    for (const ResourceLink* link = resource->m_dependencies; link; link = link->next)
        if (link->resource && link->resource->m_type == RES_TYPE_ANIM_DATA)
            if (const uint8_t* anim = AnimLookupIn(link->resource, hash, depth + 1))
                return anim;
    return nullptr;
}
} // namespace

const uint8_t* CFResource::FindAnimByHash(uint32_t hash) const
{
    return AnimLookupIn(this, hash, 0);
}

int CFActorResource::GetCurrentAnimation(const uint8_t** out)
{
    const uint8_t* anim = nullptr;
    // Fails with no instance, a failed slot query or a null animation; out is left untouched then.
    if (!m_instance || !qActorGetSlotAnim(m_instance, &anim) || !anim)
        return 0;
    if (out)
        *out = anim;
    return 1;
}

int32_t CFActorResource::GetAnimFrameCount()
{
    const uint8_t* anim = nullptr;
    if (!GetCurrentAnimation(&anim))
        return 0;
    // Start and end are read as signed 32-bit values and subtracted in 64 bits, so the difference
    // cannot overflow.
    const int64_t keys = int64_t(int32_t(qaU32(anim, QA_ANIM_END))) - int32_t(qaU32(anim, QA_ANIM_START));
    const uint32_t keyRate = qaU32(anim, QA_ANIM_KEY_RATE);
    // A non-positive length or a zero key rate answers 0 frames; otherwise e.g. 2048 keys at rate
    // 524288 give 2048*524288/1048576 = 1024.
    if (keys <= 0 || !keyRate)
        return 0;
    // 1048576 / rate keys make one frame.
    return int32_t(keys * int64_t(keyRate) / 1048576);
}

AnimTreeNode* CFActorResource::GetAnimTree() const
{
    // The tree root is answered only when the instance carries the anim-tree flag.
    if (!m_instance || !(m_instance->flags & QA_IF_ANIM_TREE))
        return nullptr;
    return m_instance->treeRoot;
}

int CFActorResource::GetFirstMaterial(Mesh** out) const
{
    std::vector<Mesh*> materials;
    // The reserve only sizes the buffer; CollectMaterials decides what is gathered.
    materials.reserve(kFirstMaterialScan);
    CollectMaterials(&materials);
    if (materials.empty())
        return 0;
    if (out)
        *out = materials.front();
    return 1;
}

int CFActorResource::CopyPoseFrom(const CFActorResource* other, const int16_t* mapping, int enabled)
{
    // Needs the enabled flag, a different actor, and instances on both sides.
    if (!enabled || !other || other == this || !m_instance || !other->m_instance)
        return 0;
    const ActorInstance* from = other->m_instance;
    int copied = 0;
    for (uint32_t i = 0; i < m_instance->nodeCount; ++i)
    {
        // mapping is indexed by destination node and gives the source index, so it needs nodeCount
        // entries; a negative or out-of-range index skips that node, and with no mapping indices
        // match one to one.
        const int32_t j = mapping ? mapping[i] : int32_t(i);
        if (j < 0 || uint32_t(j) >= from->nodeCount)
            continue;
        NodeInstance& to = m_instance->nodes[i];
        const NodeInstance& source = from->nodes[j];
        // Only local position, orientation and scale are copied; world matrices are not, hence the
        // stale flag when anything was copied.
        to.position = source.position;
        to.orientation = source.orientation;
        to.scale = source.scale;
        ++copied;
    }
    if (copied)
        m_opFlags |= ACTOR_OP_NODES_STALE;
    return copied;
}

void CFActorResource::ReleaseDrawData()
{
    // shrink_to_fit asks each vector to drop its capacity as well as its contents.
    m_records.clear();
    m_records.shrink_to_fit();
    m_spheres.clear();
    m_spheres.shrink_to_fit();
    m_batchFlags.clear();
    m_batchFlags.shrink_to_fit();
    m_tree = ActorBoundsTree();
    m_skinBuffers.clear();
    m_skinBuffers.shrink_to_fit();
}

namespace
{
struct ActorWalkState
{
    CFActorResource* actor;
    const ActorFadeSettings* settings;
    std::vector<ActorFadeRecord>* fades;
    float k;
    const float* camera;
    ActorPassLists* lists;
    int inserted;
};

bool ActorWalkInsert(uint32_t record, void* user)
{
    auto* w = static_cast<ActorWalkState*>(user);
    // Records need an entry in fades and four floats in m_spheres: record 5 needs at least 24
    // floats.
    if (record >= w->fades->size() || size_t(record) * 4 + 3 >= w->actor->m_spheres.size())
        return false;
    const float* c = &w->actor->m_spheres[size_t(record) * 4];
    // Squared distance from the record's sphere centre to the camera.
    float d2 = 0;
    for (int a = 0; a < 3; ++a)
        d2 += (c[a] - w->camera[a]) * (c[a] - w->camera[a]);
    float fade = 0;
    if (!ActorAccumulateFadeAndSort(*w->settings, &(*w->fades)[record], record, w->actor->m_alpha, w->k, d2,
                                    w->lists, &fade))
        return false;
    // Any inserted record with fade below 1 shows the actor in the current pass mode.
    if (fade < 1.0f)
        w->actor->SetVisible(1);
    ++w->inserted;
    return false; // the lists hold it
}

int ActorWalk(CFActorResource* actor, const ActorFadeSettings& settings, std::vector<ActorFadeRecord>* fades,
              float k, const float camera[3], const ActorPlaneSet& view, ActorPassLists* lists)
{
    if (!fades || !lists || !camera)
        return 0;
    ActorWalkState state{actor, &settings, fades, k, camera, lists, 0};
    // An empty vector for the cull's last argument; its contents are not read afterwards.
    std::vector<uint32_t> none;
    actor->m_tree.Cull(view, nullptr, camera, ActorWalkInsert, &state, &none);
    return state.inserted;
}
} // namespace

int CFActorResource::WalkVisibilityTree(const ActorFadeSettings& settings, std::vector<ActorFadeRecord>* fades,
                                        float k, const float camera[3], ActorPassLists* lists)
{
    const ActorPlaneSet everything; // no planes: every node inside
    return ActorWalk(this, settings, fades, k, camera, everything, lists);
}

int CFActorResource::WalkVisibilityTreeClipped(const ActorFadeSettings& settings, std::vector<ActorFadeRecord>* fades,
                                               float k, const float camera[3], const ActorPlaneSet& view,
                                               ActorPassLists* lists)
{
    return ActorWalk(this, settings, fades, k, camera, view, lists);
}

void ActorSetDepthWriteFunction(ActorDepthWriteFunction depthWrite)
{
    g_actorDepthWrite = depthWrite;
}

int CFActorResource::SetPassDepthState() const
{
    // Depth writes are on unless ACTOR_ALT_STATES is set; the hook, when set, is told, and the
    // answer echoes the choice.
    const bool write = !(m_flags1 & ACTOR_ALT_STATES);
    if (g_actorDepthWrite)
        g_actorDepthWrite(write);
    return write ? 1 : 0;
}

int CFActorResource::ComputeMeshMatrices(const float world[16], std::vector<float>* out) const
{
    if (!world || !out)
        return 0;
    // 16 floats per sub-model, laid out row by row as world is indexed.
    out->resize(m_subModels.size() * 16);
    float* m = out->data();
    for (const ActorSubModel& sub : m_subModels)
    {
        // Rows 0-2: the scaled axes of world; row 3: the position through world.
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 4; ++c)
                m[4 * r + c] = sub.scale[r] * world[4 * r + c];
        }
        for (int c = 0; c < 4; ++c)
            m[12 + c] = sub.position[0] * world[c] + sub.position[1] * world[4 + c] + sub.position[2] * world[8 + c] +
                        world[12 + c];
        m += 16;
    }
    return int(m_subModels.size());
}

const uint8_t* CFActorResource::FindAnimByHashInTree(uint32_t hash, int flags) const
{
    // The instance's lookup hook wins when present; m_animSource is asked only when the instance
    // has no hook.
    if (m_instance && m_instance->animLookup)
    {
        if (const uint8_t* anim = m_instance->animLookup(m_instance->animLookupContext, hash))
            return anim;
    }
    else if (m_animSource)
    {
        if (const uint8_t* anim = m_animSource->FindAnimByHash(hash))
            return anim;
    }
    // Flag bit 0 allows falling back to the model: the instance's, else the LOD 0 model.
    if (!(flags & 1))
        return nullptr;
    const ActorModel* model = m_instance && m_instance->model ? m_instance->model : m_models[0];
    return model ? qActorFindAnimByHash(model, hash) : nullptr;
}
