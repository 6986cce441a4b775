// Actor resource: clones sharing the model data, models put in per level of detail, and the visibility
// test of actors drawn as one model.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{
// Hook that TestVisibility reads to get an actor's fade; it is atomic so it can be set and read
// without a lock, and while it is null a visible actor gets a fade of 1.
std::atomic<ActorFadeFunction> g_actorFade{nullptr};

// The model's box as centre and half size.
void ActorModelBox(const ActorModel* model, float centre[3], float half[3])
{
    // The header stores the box as a lo/hi float pair for each axis, 8 bytes apart, with hi 4
    // bytes after lo; for example, lo -2 and hi 4 give a centre of 1 and a half size of 3.
    const uint8_t* h = qActorHeader(model);
    for (int a = 0; a < 3; ++a)
    {
        const float lo = qaF32(h, QA_MODEL_BOX + 8 * a), hi = qaF32(h, QA_MODEL_BOX + 8 * a + 4);
        centre[a] = 0.5f * (lo + hi);
        half[a] = 0.5f * (hi - lo);
    }
}
} // namespace

void ActorSetFadeFunction(ActorFadeFunction fade)
{
    // Passing null brings back the default fade of 1.
    g_actorFade = fade;
}

CFActorResource* CFActorResource::MakeClone() const
{
    // The clone gets this actor's package, name hash and track count, but not the
    // ACTOR2_LINK_ANIM_DATA bit; CopyActorFields fills in the level-of-detail state afterwards.
    return new CFActorResource(m_package, m_nameHash, m_trackCount, 0, m_flags2 & ~ACTOR2_LINK_ANIM_DATA);
}

void CFActorResource::CopyActorFields(CFActorResource* t) const
{
    t->m_lodCount = m_lodCount;
    t->m_currentLod = m_currentLod;
    for (int i = 0; i < ACTOR_MAX_LODS; ++i)
    {
        t->m_lodHashes[i] = m_lodHashes[i];
        t->m_lodDistances[i] = m_lodDistances[i];
        t->m_updateIntervals[i] = m_updateIntervals[i];
        t->m_models[i] = m_models[i]; // the model data is shared; the package keeps it
    }
    // Only the ACTOR2_SHARED_MODEL bit is taken from this actor, and every other flags2 bit of the
    // target stays as it was.
    t->m_flags2 = (t->m_flags2 & ~ACTOR2_SHARED_MODEL) | (m_flags2 & ACTOR2_SHARED_MODEL);
    t->m_boundRadius = m_boundRadius;
    t->SetDeformBlock(m_deform);
}

CFResource* CFActorResource::Clone(CFResource* target)
{
    // Shared resources go straight to the base clone and get no actor fields copied.
    if (m_flags & RESF_SHARED)
        return CFResource::Clone(target);
    if (!target)
        target = MakeClone();
    // A target that is not an actor resource, or that is this actor itself, gets only the base
    // clone.
    if (auto* t = dynamic_cast<CFActorResource*>(target); t && t != this)
        CopyActorFields(t);
    return CFResource::Clone(target);
}

// Stores the model for one level of detail. If that level is the current one and an instance
// exists, the instance is updated in one of two ways: by attaching the model in place, or by
// binding again from scratch.
void CFActorResource::SetMeshResource(ActorModel* model, int lod, bool rebuild)
{
    if (!model || lod < 0 || lod >= ACTOR_MAX_LODS)
        return;
    m_lodHashes[lod] = model->nameHash;
    if (lod == 0)
        m_nameHash = model->nameHash;
    // Growing the count covers the gaps, so with a count of 1, setting level 3 makes it 4.
    if (lod >= m_lodCount)
        m_lodCount = lod + 1;
    if (lod != m_currentLod || !m_instance)
    {
        m_models[lod] = model;
        return;
    }
    ActorModel* old = m_models[lod];
    // Only the node counts are compared: an equal count lets the new model attach to the existing
    // instance.
    const bool sameShape = old && old->nodeTable.size() == model->nodeTable.size();
    m_models[lod] = model;
    if (sameShape && !rebuild)
    {
        qActorAttachModel(model, m_instance);
        // DIRTY_B makes Animate, UpdateNodeMatrices and ApplyRootTransform treat the actor as
        // moved.
        m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B;
    }
    else
    {
        // Bound again on the models given: the bind must not look them up by hash.
        const uint32_t held = m_flags2 & ACTOR2_CALLER_LODS;
        m_flags2 |= ACTOR2_CALLER_LODS;
        ReleaseInstance();
        OnBound();
        m_flags2 = (m_flags2 & ~ACTOR2_CALLER_LODS) | held;
    }
    // The instance can be missing here if OnBound did not create one, so the box is only set when
    // it exists.
    if (m_instance)
    {
        float centre[3], half[3];
        ActorModelBox(model, centre, half);
        m_instance->boxMin = {centre[0] - half[0], centre[1] - half[1], centre[2] - half[2], 1.0f};
        m_instance->boxMax = {centre[0] + half[0], centre[1] + half[1], centre[2] + half[2], 1.0f};
    }
    RefreshModelPassFlags();
}

// Returns 1 and marks the actor visible if any sub-model survives Cull, or if the world-space
// bounding sphere passes the planes and gets a fade above 0; otherwise it returns 0.
int CFActorResource::TestVisibility(const float world[16], float distance, const float camera[3],
                                    const ActorPlaneSet& view, const ActorPlaneSet* second)
{
    if (!m_subModels.empty())
    {
        std::vector<uint32_t> seen;
        Cull(view, second, camera, &seen);
        return seen.empty() ? 0 : 1;
    }
    // An out-of-range current level is clamped, and a missing model at that level falls back to
    // level 0.
    const ActorModel* model = m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    if (!model)
        model = m_models[0];
    if (!model)
        return 0;
    float centre[3], half[3];
    ActorModelBox(model, centre, half);
    float sphere[4];
    for (int a = 0; a < 3; ++a)
        sphere[a] = centre[0] * world[a] + centre[1] * world[4 + a] + centre[2] * world[8 + a] + world[12 + a];
    // The radius is the half diagonal but at least distance; for example, a half size of (3,4,0)
    // gives 5, and a distance of 2 keeps it at 5.
    float radius = std::max(std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]), distance);
    float scale[3];
    for (int r = 0; r < 3; ++r)
        scale[r] = std::sqrt(world[4 * r] * world[4 * r] + world[4 * r + 1] * world[4 * r + 1] +
                             world[4 * r + 2] * world[4 * r + 2]);
    // The largest axis scale is used so the sphere still covers a non-uniform scale; with a scale
    // of (1,2,1), a radius of 5 becomes 10.
    if (ActorScaleIsScaled(scale))
        radius *= std::max({scale[0], scale[1], scale[2]});
    sphere[3] = radius;
    bool culled = view.TestSphere(sphere, radius) == CULL_OUTSIDE;
    // The second plane set is only consulted when the first culls the sphere, so being inside
    // either set is enough.
    if (culled && second)
        culled = second->TestSphere(sphere, radius) == CULL_OUTSIDE;
    float fade = 0.0f;
    if (!culled)
    {
        ActorFadeFunction f = g_actorFade.load();
        // A hook that returns 0 or less hides the actor even when the sphere is inside the planes.
        fade = f ? f(this, camera, sphere) : 1.0f;
    }
    if (fade > 0.0f)
    {
        SetVisible(1);
        m_alpha = fade; // blended below 1
        return 1;
    }
    SetVisible(0);
    return 0;
}
