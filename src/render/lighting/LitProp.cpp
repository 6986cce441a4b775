// The lit prop: caster records and the bounds registration of its renderables.
#include "render/lighting/LitProp.h"

#include <cstring>

#include "actor/qActorModel.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qkNameHash.h"
#include "render/ModelDrawTable.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LitRenderable.h"
#include "render/lighting/LitWorldMode.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/RoomBoundsTree.h"

namespace tarsktech::lighting
{
using tarsktech::engine::render::MultiMethodProp;
using tarsktech::engine::render::MultiMethodPropRenderer;
using tarsktech::engine::render::PropInstanceRecord;

namespace
{
// Layer value carried by each renderable's registration in Register; the caster records go in
// under kCasterLayer instead.
constexpr uint8_t kPropLayer = 5;
constexpr uint8_t kCasterLayer = 0;

// Never shrinks: with at least n entries it returns true at once, else it resizes to n and fills
// only the new entries with -1, the id that Unregister and UpdateRegisteredBounds treat as not
// registered. Example: 2 entries and n = 5 gives entries 2 to 4 set to -1. The result is that of
// Resize.
bool GrowIds(TFArray<int32_t>& ids, uint32_t n)
{
    const int32_t none = -1;
    return ids.Count() >= n || ids.Resize(n, &none);
}
} // namespace

CasterRecord::CasterRecord(const void* m, bool withBaseState, uint32_t casterLevel)
    : mesh(m), level(casterLevel)
{
    // DrawBucketsOf tests layerMask against sortKey >> 8, here 0xFFFFFF, so any layer mask with a
    // bit set takes a caster; the low byte 0 gives an orderWord of 0.
    sortKey = 0xFFFFFF00u;
    // The block is acquired only here and released in the destructor only when stateBlock is set,
    // so each acquire has one release.
    if (withBaseState)
        stateBlock = LightingBaseStateBlock::Acquire();
}

CasterRecord::~CasterRecord()
{
    if (stateBlock)
        LightingBaseStateBlock::Release();
}

void CasterRecord::Draw(const RenderDrawContext& context)
{
    // mesh holds the instance's prop renderer as passed by RefreshCasters; a level of kLevels or
    // more, a missing renderer or a missing layer draws nothing.
    const auto* renderer = static_cast<const MultiMethodPropRenderer*>(mesh);
    if (!context.layer || !renderer || level >= MultiMethodPropRenderer::kLevels)
        return;
    const PropLevelBinding& binding = renderer->levels[level];
    if (!binding.table || !binding.constants)
        return;
    // The base state goes in as a prefix so that it stays with the caster's groups in a sorted layer.
    const uint8_t* prefix[2];
    // n ends at 0, 1 or 2: the base state block always precedes the level's overrides when both
    // are present.
    uint32_t n = 0;
    if (stateBlock)
        prefix[n++] = stateBlock;
    if (binding.overrides)
        prefix[n++] = binding.overrides;
    // Depth is clamped to 24 bits, so a context depth of 0x1000000 is submitted as 0xFFFFFF.
    const uint32_t depth = context.depth < 0xFFFFFFu ? context.depth : 0xFFFFFFu;
    const MeshDrawTable& t = binding.table->table;
    // A table of several nodes on an instanced renderer goes in as one model submission with the
    // level's world matrix.
    if (t.nodeCount > 1 && renderer->instance)
    {
        Matrix44 world, untransposed;
        // The world matrix is read from the constants at rc::WT_PAYLOAD, and SubmitModel receives
        // its transpose: untransposed[r][c] = world[c][r].
        std::memcpy(&world, binding.constants + rc::WT_PAYLOAD, sizeof world);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                untransposed.m[r][c] = world.m[c][r];
        context.layer->SubmitModel(&t, untransposed, renderer->instance, prefix, n, 0, 0, depth);
        return;
    }
    // Otherwise only the first node whose first-variant entry (index i * variantCount) has a
    // nonzero pass mask is drawn, wrapped as a one-entry table with the level's constants; at most
    // one mesh is submitted.
    for (uint32_t i = 0; i < t.nodeCount; ++i)
    {
        const MeshDrawEntry& entry = t.entries[i * t.variantCount];
        if (!entry.passMask)
            continue;
        const MeshDrawTable one = {1, 1, &entry};
        context.layer->SubmitMeshWithRecord(&one, binding.constants, prefix, n, 0, 0, depth);
        return;
    }
}

bool WorldHasShadowMaps(CFMode_World* world)
{
    // A null world or any mode other than the lit one yields false, as does a lit mode without
    // LIT_SHADOW_MAPS in litFlags.
    auto* lit = dynamic_cast<LitWorldMode*>(world);
    return lit && (lit->litFlags & LIT_SHADOW_MAPS);
}

LitProp::LitProp(CFWorldNode* owner) : MultiMethodProp(owner)
{
    SetPhaseFlags(0x100, 0x100);
}

LitProp::~LitProp()
{
    // Unregister runs before ClearCasters because it reads each caster record's id to remove it
    // from the tree; deleting the records first would leave their entries registered.
    Unregister();
    ClearCasters();
}

RoomBoundsTree* LitProp::NodeTree() const
{
    // Null without a node, its data or a region; the region is taken as a room without a type
    // check.
    if (!node || !node->data)
        return nullptr;
    CFBehaviour* region = node->GetRegion(true);
    return region ? static_cast<CFBehaviourRoom*>(region)->boundsTree : nullptr;
}

bool LitProp::NodeVisible() const
{
    return node && node->data && (node->StateFlags() & NODE_STATE_VISIBLE);
}

void LitProp::NodeBounds(float out[6]) const
{
    // Bounds are zeros when the node has no committed transform or box, as ReadLitNodeState leaves
    // them.
    const LitNodeState s = ReadLitNodeState(node, nullptr);
    for (int i = 0; i < 6; ++i)
        out[i] = s.bounds[i];
}

void LitProp::InstanceBox(uint32_t j, float out[6]) const
{
    // Without instance records, or for j past them, the whole node's bounds stand in. Otherwise
    // min is centre minus half extents, max centre plus: centre (1,2,3) with half extents (1,1,1)
    // gives {0,1,2, 2,3,4}.
    if (!instanceRecords || j >= instanceCount)
        return NodeBounds(out);
    const PropInstanceRecord& r = instanceRecords[j];
    for (int k = 0; k < 3; ++k)
    {
        out[k] = r.centre[k] - r.halfExtents[k];
        out[k + 3] = r.centre[k] + r.halfExtents[k];
    }
}

bool LitProp::InstanceCasts(uint32_t j) const
{
    // False without a source, for j past the built renderers, or with no renderer array.
    if (!hasShadowSource || j >= builtCount || !renderers)
        return false;
    // An instanced render object names each instance's caster mesh in its record's slot.
    const CFActorResource* object = overrideRenderObject ? overrideRenderObject : actor;
    // When the first model has an instance table, the answer is whether instance j has a mesh in
    // the meshIndex slot; the renderer levels are not consulted.
    const ActorInstanceTable instances = qActorInstances(object ? object->m_models[0] : nullptr);
    if (instances.count)
        return qActorInstanceMesh(object->m_models[0], instances, j, shadowSource.meshIndex) != nullptr;
    const MultiMethodPropRenderer* r = Renderer(j);
    // Otherwise renderer j's level at meshIndex needs a table; an index of kLevels or more falls
    // back to level 0.
    const uint32_t level =
        shadowSource.meshIndex < MultiMethodPropRenderer::kLevels ? shadowSource.meshIndex : 0;
    return r && r->levels[level].table != nullptr;
}

void LitProp::ClearCasters()
{
    // Each record's destructor releases its base state block. Tree entries are not removed here
    // and casterCount is not reset, so callers Unregister first and zero the count themselves.
    for (CasterRecord* c : casterRecords)
        delete c;
    casterRecords.Resize(0);
}

void LitProp::RefreshCasters(bool shadowMaps)
{
    // Every rebuild starts from no records and a zero count, so a prop that stops casting keeps no
    // stale records.
    ClearCasters();
    casterCount = 0;
    if (!hasShadowSource || !(shadowSource.flags & kCastsShadows) || !shadowMaps)
        return;
    // First pass counts the casting instances so the array is reserved once before any record is
    // made.
    for (uint32_t i = 0; i < builtCount; ++i)
        if (InstanceCasts(i))
            ++casterCount;
    // When Reserve fails casterCount keeps the tally while casterRecords stays empty; Register,
    // Unregister and UpdateRegisteredBounds bound their caster loops by Count, so nothing is
    // registered for them.
    if (!casterCount || !casterRecords.Reserve(casterCount))
        return;
    const bool withBase = (shadowSource.flags & kCasterBaseState) != 0;
    const uint32_t level =
        shadowSource.meshIndex < MultiMethodPropRenderer::kLevels ? shadowSource.meshIndex : 0;
    // Records follow instance order, so the k-th record belongs to the k-th casting instance;
    // Register and UpdateRegisteredBounds pair them the same way with a running index.
    for (uint32_t i = 0; i < builtCount; ++i)
        if (InstanceCasts(i))
            casterRecords.PushBack(new CasterRecord(Renderer(i), withBase, level));
}

void LitProp::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // Kept for the WorldHasShadowMaps calls made later in CopyTo, CopyStateFrom and
    // BuildRenderers.
    ownerWorld = world;
    if (stage == 0)
    {
        // The prop's class (its own, else its node's) names the caster flags and the mesh slot in its first
        // two words. Only the lit prop class in its layout is read: another class's first words mean
        // something else.
        CFEntityClass* cls = GetEntityClass(1);
        // All three checks must pass: class name hash, layout hash, and at least 8 bytes of data,
        // since both words are read.
        hasShadowSource = cls && cls->classHash == qkNameHash(kLitPropClass) &&
                          cls->layoutHash == kLitPropLayout && cls->dataSize >= kLitPropSize;
        // Reset before the check so a failing class leaves flags and mesh index at 0 and no
        // shadows are cast.
        shadowSource = {};
        if (hasShadowSource)
        {
            const uint8_t* d = cls->ParamData();
            // Both words are assembled little-endian byte by byte, whatever the host order: bytes
            // 03 00 00 00 give flags 3, casting shadows with the base state block.
            shadowSource.flags = uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
            shadowSource.meshIndex = uint32_t(d[4] | d[5] << 8 | d[6] << 16 | uint32_t(d[7]) << 24);
        }
    }
    // The base stage runs for every stage, after the source is read at stage 0.
    MultiMethodProp::InitialiseStage(world, stage);
}

void LitProp::ShutdownStage(int32_t stage)
{
    if (stage == 0)
        Unregister(); // while the room's tree still stands
    MultiMethodProp::ShutdownStage(stage);
    // Casters are cleared after the base shutdown; at stage 0 their tree entries were already
    // removed by Unregister.
    ClearCasters();
    casterCount = 0;
}

void LitProp::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    // The target is treated as a lit prop only when it answers IsA for this class hash; other
    // targets get the base copy alone.
    auto* lit = target && target->IsA(ClassNameHash()) ? static_cast<LitProp*>(target) : nullptr;
    if (lit)
    {
        // The source is set on the target before the base copy runs; the casters are rebuilt after
        // it from the target's own built renderers.
        lit->hasShadowSource = hasShadowSource;
        lit->shadowSource = shadowSource;
    }
    MultiMethodProp::CopyTo(target, context, targetNode, desc);
    if (lit)
    {
        lit->casterCount = 0;
        // The shadow-map check uses this prop's ownerWorld, not the target's.
        lit->RefreshCasters(WorldHasShadowMaps(ownerWorld));
    }
}

void LitProp::CopyStateFrom(CFBehaviour* other)
{
    MultiMethodProp::CopyStateFrom(other);
    casterCount = 0;
    // Casters are rebuilt from the copied state, as the instance set may have changed.
    RefreshCasters(WorldHasShadowMaps(ownerWorld));
}

void LitProp::BuildRenderers()
{
    MultiMethodProp::BuildRenderers();
    // Ids are grown with -1 for the new instances before anything registers, and casters exist
    // before JoinRoom so Register can insert them.
    GrowIds(instanceIds, instanceCount);
    RefreshCasters(WorldHasShadowMaps(ownerWorld));
    // Unforced, so a hidden node is not registered until it is shown.
    JoinRoom(false);
}

void LitProp::DestroyRenderers()
{
    // Entries leave the tree while the ids and caster records still exist; the emptied ids then
    // make any later Unregister return at once.
    Unregister();
    ClearCasters();
    casterCount = 0;
    MultiMethodProp::DestroyRenderers();
    instanceIds.Resize(0);
}

void LitProp::RefreshBounds()
{
    // The transform goes first so the bounds read back reflect it.
    UpdateTransform();
    UpdateRegisteredBounds();
}

void LitProp::JoinRoom(bool force)
{
    // force registers even when the node is not visible.
    if (RoomBoundsTree* tree = NodeTree())
        Register(tree, force);
}

void LitProp::OnRegionChanged(CFBehaviour* room)
{
    // A hidden node keeps no registration, so a room change needs nothing; a null room or a room
    // without a tree leaves the prop unregistered.
    if (!NodeVisible())
        return;
    Unregister();
    if (room)
        if (RoomBoundsTree* tree = static_cast<CFBehaviourRoom*>(room)->boundsTree)
            Register(tree, false);
}

void LitProp::OnVisibilityChanged(int32_t shown)
{
    // Nothing happens when the node's visible flag already matches the request.
    if (NodeVisible() == (shown != 0))
        return;
    Unregister();
    // Reaching here with shown set means NodeVisible() is false, so registration is forced past
    // Register's visibility check.
    if (shown)
        JoinRoom(true);
}

void LitProp::Register(RoomBoundsTree* tree, bool force)
{
    // Nothing without a tree, built renderers and a renderer array, or, unforced, while the node
    // is hidden.
    if (!tree || !builtCount || !renderers || (!force && !NodeVisible()))
        return;
    if (!GrowIds(instanceIds, instanceCount))
        return;
    // Moving to another tree removes the entries from the old one first, so the ids always belong
    // to registeredTree.
    if (registeredTree && registeredTree != tree)
        Unregister();
    registeredTree = tree;
    const LitNodeState s = ReadLitNodeState(node, nullptr);
    BoundsRegistration r = {"", nullptr, kPropLayer, s.id, {}};
    uint32_t caster = 0;
    // Takes the next caster record in order and stops silently once the records run out; the
    // caster's tree id is kept on the record.
    auto addCaster = [&](const float box[6])
    {
        if (caster >= casterRecords.Count())
            return;
        CasterRecord* c = casterRecords[caster++];
        BoundsRegistration cr = {"", c, kCasterLayer, s.id, {}};
        for (int k = 0; k < 6; ++k)
            cr.bounds[k] = box[k];
        c->id = tree->Insert(cr);
    };
    // A single instance registers Renderer(0) with the node's whole bounds, and its caster, if
    // any, with the same box.
    if (instanceCount == 1)
    {
        r.user = Renderer(0);
        for (int k = 0; k < 6; ++k)
            r.bounds[k] = s.bounds[k];
        instanceIds[0] = tree->Insert(r);
        if (casterCount)
            addCaster(s.bounds);
        return;
    }
    // Each built instance, bounded by the id count, registers its own box; casters are paired by
    // InstanceCasts in the order RefreshCasters made them.
    for (uint32_t j = 0; j < builtCount && j < instanceIds.Count(); ++j)
    {
        r.user = Renderer(j);
        InstanceBox(j, r.bounds);
        instanceIds[j] = tree->Insert(r);
        if (InstanceCasts(j))
            addCaster(r.bounds);
    }
}

void LitProp::Unregister()
{
    RoomBoundsTree* tree = registeredTree;
    // A first id of -1 counts as not registered, and so does the absence of a tree; either returns
    // early.
    if (!instanceCount || instanceIds.Count() == 0 || instanceIds[0] == -1 || !tree)
        return;
    for (uint32_t j = 0; j < instanceCount && j < instanceIds.Count(); ++j)
        if (instanceIds[j] != -1)
        {
            tree->Remove(instanceIds[j]);
            instanceIds[j] = -1;
        }
    // Bounded by both casterCount and Count, since a failed Reserve can leave the count above the
    // records held.
    for (uint32_t c = 0; c < casterCount && c < casterRecords.Count(); ++c)
        if (casterRecords[c]->id != -1)
        {
            tree->Remove(casterRecords[c]->id);
            casterRecords[c]->id = -1;
        }
    // Forgetting the tree makes later updates and unregisters return early until the next
    // Register.
    registeredTree = nullptr;
}

void LitProp::UpdateRegisteredBounds()
{
    RoomBoundsTree* tree = registeredTree;
    // Only a visible, registered prop with built renderers and ids is updated.
    if (!builtCount || !NodeVisible() || !tree || instanceIds.Count() == 0)
        return;
    // One built renderer follows the node's bounds, and so does the first caster record.
    if (builtCount == 1)
    {
        float b[6];
        NodeBounds(b);
        if (instanceIds[0] != -1)
            tree->UpdateBounds(instanceIds[0], b);
        if (casterCount && casterRecords.Count() && casterRecords[0]->id != -1)
            tree->UpdateBounds(casterRecords[0]->id, b);
        return;
    }
    // The caster index advances only for casting instances, keeping the pairing Register used.
    uint32_t caster = 0;
    for (uint32_t j = 0; j < builtCount && j < instanceIds.Count(); ++j)
    {
        float b[6];
        InstanceBox(j, b);
        if (instanceIds[j] != -1)
            tree->UpdateBounds(instanceIds[j], b);
        if (InstanceCasts(j) && caster < casterRecords.Count())
        {
            CasterRecord* c = casterRecords[caster++];
            if (c->id != -1)
                tree->UpdateBounds(c->id, b);
        }
    }
}

void RegisterPropBehaviourClass(bool lit)
{
    // Both branches register the name "CFBehaviourProp", differing only in size, alignment and
    // factory; the lit mode switches it when the first lit mode goes live and back when the last
    // goes, so props created in between are lit props.
    if (lit)
        RegisterBehaviourClass("CFBehaviourProp", uint32_t(sizeof(LitProp)), uint32_t(alignof(LitProp)), 1,
                               CreateBehaviourOf<LitProp>);
    else
        RegisterBehaviourClass("CFBehaviourProp", uint32_t(sizeof(CFBehaviourProp)),
                               uint32_t(alignof(CFBehaviourProp)), 1, CreateBehaviourOf<CFBehaviourProp>);
}
} // namespace tarsktech::lighting
