// Actor resource: reset, levels of detail, update pacing, binding to model data, draw list and culling.
#include "runtime/resourcesystem/CFActorResource.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "display/qdDisplay.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
// Shared by all actors, so each call to NewSerial hands out a distinct value.
std::atomic<uint32_t> g_actorSerial{0};
} // namespace

bool ActorScaleIsScaled(const float scale[3])
{
    // The tolerance is 0.001 per component, so 1.0005 counts as unscaled and 1.002 as scaled.
    for (int a = 0; a < 3; ++a)
        if (std::fabs(scale[a] - 1.0f) > 0.001f)
            return true;
    return false;
}

uint32_t ActorBatchMaskForPass(int passKind)
{
    // Kinds 2 and 4 map crosswise: kind 2 gives bit 4 (ACTOR_BATCH_PASS2) and kind 4 gives bit 2
    // (ACTOR_BATCH_PASS4). Kind 6 covers both, and any other kind takes all three bits.
    switch (passKind)
    {
    case 1:
        return 1;
    case 2:
        return 4;
    case 4:
        return 2;
    case 6:
        return 6;
    default:
        return 7;
    }
}

uint32_t CFActorResource::NewSerial()
{
    // The counter steps by 2 and the new value is returned, so serials are always even (2, 4, 6,
    // and so on). Each m_serialNext is serial + 1, which is odd and never equals any actor's
    // serial.
    return g_actorSerial.fetch_add(2) + 2;
}

CFActorResource::CFActorResource(uint32_t package, uint32_t nameHash, uint32_t trackCount, uint32_t flags1,
                                 uint32_t flags2)
    : CFResource(package, nameHash, RES_TYPE_ACTOR), m_trackCount(trackCount), m_flags1(flags1),
      m_flags2(flags2)
{
    m_serial = NewSerial();
    m_serialNext = m_serial + 1;
    ResetInstance();
}

CFActorResource::CFActorResource(uint32_t package, const char* name, uint32_t trackCount, uint32_t flags1,
                                 uint32_t flags2)
    : CFActorResource(package, name && name[0] ? qkNameHash(name) : 0u, trackCount, flags1, flags2)
{
    m_flags &= ~RESF_NAME_IS_HASH;
}

CFActorResource::~CFActorResource()
{
    ReleaseInstance();
    // Drops this actor's use of the deformation block, which frees the block when it was the last
    // user.
    SetDeformBlock(nullptr);
}

void CFActorResource::ReleaseInstance()
{
    ReleaseMaterialInstances();
    if (m_instance)
        qActorDestroy(m_instance);
    m_instance = nullptr;
}

void CFActorResource::ResetInstance()
{
    // Clears 0x200000 (ACTOR_ALT_STATES) and both visibility bits.
    m_flags1 &= ~(0x200000u | ACTOR_VISIBLE_MODE1 | ACTOR_VISIBLE_MODE0);
    m_alpha = 1.0f;
    m_time = 0;
    m_timeScale = 1.0f;
    m_frameIndex = -1;
    ReleaseInstance();
    m_attachments.clear();
    SetDeformBlock(nullptr);
    m_lodCallback = nullptr;
    for (int i = 0; i < ACTOR_MAX_LODS; ++i)
    {
        m_lodHashes[i] = 0;
        m_models[i] = nullptr;
        m_lodDistances[i] = 0;
        // The default intervals run 0, 1, 2, 3, 4 for LODs 0 to 4.
        m_updateIntervals[i] = uint32_t(i); // LOD n waits n frames between updates
    }
    m_lodCount = 0;
    // 99 is above every default interval, so the first Update passes the pacing test.
    m_frameCounter = 99; // the first frame updates
    m_flags1 |= ACTOR_TIME_ADVANCES | ACTOR_EVERY_FRAME | ACTOR_RESET_BITS;
    m_visibilityDistance = FLT_MAX;
    m_flags2 |= ACTOR2_SHARED_MODEL; // until a bind decides otherwise
    m_lodBias = 1.0f;
    m_subModels.clear();
}

void CFActorResource::AddLOD(const char* name, float distance)
{
    // Further LODs beyond five are ignored.
    if (m_lodCount >= ACTOR_MAX_LODS)
        return;
    m_lodHashes[m_lodCount] = name && name[0] ? qkNameHash(name) : 0;
    // Distances above 1 are stored squared, others as given. For example, 10 becomes 100 while 0.5
    // stays 0.5.
    m_lodDistances[m_lodCount] = distance > 1.0f ? distance * distance : distance;
    ++m_lodCount;
}

void CFActorResource::SetMesh(uint32_t hash, int lod)
{
    if (lod < 0 || lod >= ACTOR_MAX_LODS)
        return;
    m_lodHashes[lod] = hash;
    // The count grows to cover lod. For example, lod 3 on a count of 1 gives 4, and slots 1 and 2
    // keep whatever hashes they held.
    if (lod >= m_lodCount)
        m_lodCount = lod + 1;
    if (lod == 0)
        SetNameHash(hash, true);
}

int CFActorResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    // Caller-supplied LODs keep their model pointers. Otherwise models come from the records: by
    // the actor's name hash with no LODs, else by each LOD's hash.
    if (!(m_flags2 & ACTOR2_CALLER_LODS))
    {
        if (m_lodCount == 0)
            m_models[0] = qActorModelOfRecord(FindTypedRecord(m_nameHash, RES_TYPE_ACTOR));
        else
            for (int i = 0; i < m_lodCount; ++i)
                m_models[i] = qActorModelOfRecord(FindTypedRecord(m_lodHashes[i], RES_TYPE_ACTOR));
        if (m_lodCount == 0)
            m_currentLod = 0;
    }
    if (!m_subModels.empty())
        BuildDrawList();
    // With no model and no sub-models, the bind answers 0 without running OnBound.
    if (!m_models[0] && m_subModels.empty())
        return 0;
    return OnBound();
}

int CFActorResource::OnBound()
{
    // A fresh serial makes any cache keyed on the old one (such as GetNodeMatrix's node) look its
    // node up again.
    m_serial = NewSerial();
    m_serialNext = m_serial + 1;
    if (ActorModel* model = m_models[0])
    {
        // Force-shared wins. When neither branch applies, the shared flag stays as it was, which
        // is set after ResetInstance.
        if (m_flags2 & ACTOR2_FORCE_SHARED)
            m_flags2 |= ACTOR2_SHARED_MODEL;
        else if ((qActorFlags(model) & (0x1u | 0x1000000u)) || qActorAnimCount(model) > 1 || m_trackCount > 0)
            m_flags2 &= ~ACTOR2_SHARED_MODEL; // an animated model needs an instance of its own to animate
        if (!(m_flags2 & ACTOR2_SHARED_MODEL) && !m_instance)
        {
            // Maps the second flag word to creation flags: 0x8 gives 64, 0x80 (or first-word
            // 0x10000) gives 256, 0x20 gives 8, and 0x200 gives 0x4000. At least one track is
            // requested.
            uint32_t flags = ((m_flags2 & 0x8) ? 64u : 0u) |
                             (((m_flags2 & 0x80) || (m_flags1 & 0x10000)) ? 256u : 0u) |
                             ((m_flags2 & 0x20) ? 8u : 0u) | ((m_flags2 & 0x200) ? 0x4000u : 0u);
            m_instance = qActorCreate(nullptr, model, std::max<uint32_t>(m_trackCount, 1), 0, flags, 0);
        }
    }
    m_flags1 &= ~(ACTOR_PLAYING | ACTOR_SKIP_FRAME | ACTOR_SKIP_B | ACTOR_INSTANCE_REPORTS);
    m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B | ACTOR_EVERY_FRAME;
    // ACTOR_OWNER_MARKED is 0x28, so this sets both ACTOR_MOVED (0x20) and 0x8.
    if (m_models[0] && m_models[0]->owner && (m_models[0]->owner->flags & QA_OWNER_MARK_MOVED))
        m_flags1 |= ACTOR_OWNER_MARKED;
    // A light-mapped model with its second map draws with the alternative render states.
    if (m_instance && m_instance->model && (qActorFlags(m_instance->model) & 0x14000u) == 0x14000u)
        m_flags1 |= ACTOR_ALT_STATES;
    // These steps run after the instance exists: attachments find their nodes in it, and the pass
    // flags, material instances and layer bounds read the model just bound.
    ResolveNodeAttachments();
    RefreshModelPassFlags();
    CreateMaterialInstances();
    TellLayerBounds();
    return 1;
}

void CFActorResource::Unload()
{
    // A fresh serial on unload also invalidates node caches keyed on the old serial.
    m_serial = NewSerial();
    m_serialNext = m_serial + 1;
    CFResource::Unload();
    if (!(m_flags2 & ACTOR2_CALLER_LODS))
    {
        for (ActorModel*& m : m_models)
            m = nullptr;
    }
    m_flags &= ~RESF_NO_EXIST_CHECK;
    m_flags1 &= ~ACTOR_POSABLE;
    m_batchFlags.clear();
    ReleaseInstance();
    RefreshModelPassFlags(); // without its models it draws in no pass
    ResolveNodeAttachments(); // no instance: every attachment forgets its node
}

int CFActorResource::ChooseLOD()
{
    // With zero or one LOD the level never changes.
    if (m_lodCount <= 1)
        return 0;
    int lod;
    if (m_lodChooser)
        lod = m_lodChooser(this);
    else
    {
        const Vec4& camera = qdDisplay.transforms.cameraPosition;
        // An owner without a position is measured as if at the origin.
        const float x = m_owner.position ? m_owner.position->x : 0.0f;
        const float y = m_owner.position ? m_owner.position->y : 0.0f;
        const float z = m_owner.position ? m_owner.position->z : 0.0f;
        const float d2 = (x - camera.x) * (x - camera.x) + (y - camera.y) * (y - camera.y) +
                         (z - camera.z) * (z - camera.z);
        // The distance stays squared, the form SelectLODBySize takes.
        lod = SelectLODBySize(d2);
    }
    if (lod == m_currentLod)
        return 0;
    // Answers 1 only when SetLOD succeeded and the current LOD now equals the chosen one.
    return SetLOD(lod) && m_currentLod == lod ? 1 : 0;
}

int CFActorResource::Update(float seconds)
{
    if ((m_flags1 & ACTOR_POSABLE) && (m_flags1 & ACTOR_TIME_ADVANCES))
        m_time += m_timeScale * seconds * 16.666f;
    ChooseLOD();
    const ActorModel* model = m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    // An owner block with markDirty set marks both dirty bits on every update.
    if (model && model->owner && model->owner->markDirty)
        m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B;
    // Without an instance, the time and LOD work above still happens but the actor never updates.
    if (!m_instance)
        return 0;
    const uint32_t interval = m_updateIntervals[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    // The counter counts up to the interval. With interval 2 from 0, the first two calls skip and
    // the third updates.
    if (m_frameCounter < interval)
    {
        ++m_frameCounter;
        m_elapsed += seconds;
        return 0;
    }
    m_elapsed = 0;
    if (m_flags1 & ACTOR_EVERY_FRAME)
    {
        // In every-frame mode the counter is not reset, so each later call updates too.
        m_flags1 &= ~ACTOR_SKIP_FRAME;
        return 1;
    }
    // Otherwise the counter restarts at 0, or at 5 with first-slowed. With an interval of 5 or
    // less, the call after that updates again.
    m_frameCounter = (m_flags1 & ACTOR_FIRST_SLOWED) ? 5 : 0;
    return (m_flags1 & ACTOR_SKIP_FRAME) ? 0 : 1;
}

void CFActorResource::AddSubModel(const ActorSubModel& entry)
{
    m_subModels.push_back(entry);
}

void CFActorResource::BuildDrawList()
{
    // The sort is stable, by model hash then second key. Two or fewer entries keep the order they
    // were added in.
    if (m_subModels.size() > 2)
        std::stable_sort(m_subModels.begin(), m_subModels.end(), [](const ActorSubModel& a, const ActorSubModel& b) {
            return a.modelHash != b.modelHash ? a.modelHash < b.modelHash : a.secondKey < b.secondKey;
        });
    m_records.clear();
    m_batchFlags.clear();
    m_spheres.clear();
    uint32_t lastHash = 0;
    for (uint32_t i = 0; i < m_subModels.size(); ++i)
    {
        const ActorSubModel& e = m_subModels[i];
        // The radius grows by the largest absolute axis scale. For example, radius 2 with scale
        // (1, -3, 2) gives 6.
        const float scale = std::max({std::fabs(e.scale[0]), std::fabs(e.scale[1]), std::fabs(e.scale[2])});
        ActorDrawRecord r{{e.position[0], e.position[1], e.position[2], e.radius * scale}, e.modelHash, i};
        m_records.push_back(r);
        // Marks the start of each run of equal hashes in the sorted order. Index 0 is always a
        // start, whatever its hash.
        uint32_t flags = (i == 0 || e.modelHash != lastHash) ? ACTOR_BATCH_FIRST_OF_MODEL : 0u;
        if (ActorScaleIsScaled(e.scale))
            flags |= ACTOR_BATCH_SCALED;
        // Material bits map as 0x20 to PASS1, 0x80 to PASS4 and 0x40 to PASS2.
        flags |= ((e.materialFlags & 0x20) ? ACTOR_BATCH_PASS1 : 0u) | ((e.materialFlags & 0x80) ? ACTOR_BATCH_PASS4 : 0u) |
                 ((e.materialFlags & 0x40) ? ACTOR_BATCH_PASS2 : 0u);
        m_batchFlags.push_back(flags);
        lastHash = e.modelHash;
    }
    // The spheres are copied into contiguous four-float rows for the tree, indexed like m_records.
    m_spheres.resize(m_records.size() * 4);
    for (size_t i = 0; i < m_records.size(); ++i)
        std::copy(m_records[i].sphere, m_records[i].sphere + 4, &m_spheres[i * 4]);
    m_tree.Build(reinterpret_cast<const float(*)[4]>(m_spheres.data()), uint32_t(m_records.size()));
}

void CFActorResource::Cull(const ActorPlaneSet& view, const ActorPlaneSet* second, const float camera[3],
                           std::vector<uint32_t>* out) const
{
    // The tree's two extra parameters are passed as null.
    m_tree.Cull(view, second, camera, nullptr, nullptr, out);
}
