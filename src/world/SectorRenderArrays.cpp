// A sector's render arrays drawn outside the main view (environment maps, other off-screen renders).
#include "world/SectorRenderArrays.h"

#include "app/ModeStack.h"
#include "display/qdRenderState.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/ViewCulling.h"

namespace
{
// Default environment-state setter, which switches render state 5 through the display layer;
// SetSectorRenderArrayHooks falls back to it whenever no setter is given.
void SraDisplayEnvironmentState(bool on)
{
    qdSetRenderState(5, on ? 1u : 0u, 0);
}

// Process-wide hooks read by every Sector::RenderArrays call; until others are installed, the
// per-node reset and prop updates are skipped.
SectorRenderArrayHooks sHooks = {SraDisplayEnvironmentState, nullptr, nullptr};
CFWorldNode* sExcluded = nullptr;

// Hands each prop behaviour in the node's block chain to the prop hook, looking only at the first
// four slots of each block; does nothing while that hook is null.
void SraBringPropsUpToDate(CFWorldNode* node)
{
    if (!sHooks.propActorUpToDate)
        return;
    for (BehaviourBlock* block = &node->Behaviours(); block; block = block->next)
        for (int i = 0; i < block->count && i < 4; ++i)
            if (block->behaviours[i] && block->kinds[i] == BK_PROP)
                sHooks.propActorUpToDate(block->behaviours[i]);
}
// Off-screen renders test nodes under the view bit past the four viewports' bits.
constexpr uint32_t SraOffscreenViewBit = 1u << 4;

// A world draws off-screen only when it asks for off-screen views, is flagged neither not-updated
// nor not-rendered, and its load state is 4.
bool SraDrawsOffscreen(CFMode_World* world)
{
    return (world->worldFlags & WORLD_OFFSCREEN_VIEWS) &&
           !(world->worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED)) && world->loadState == 4;
}

// Shown sectors with render arrays draw with no display context and no filter, so every visible
// node passes.
void SraDrawWorld(CFMode_World* world, const ViewTestContext& view, int32_t environmentState)
{
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
        if (c->sector && (c->sector->flags & SECTOR_SHOWN) && c->sector->renderArrays)
            c->sector->RenderArrays(nullptr, &view, environmentState, nullptr);
}
} // namespace

void DrawWorldRenderArrays(CFMode_World* world, const Frustum& frustum, int32_t environmentState)
{
    if (!world)
        return;
    ViewTestContext view;
    BuildViewTestContextFromFrustum(&view, frustum, SraOffscreenViewBit);
    // With no owner stack only this world can draw; otherwise each world mode in the stack is
    // checked, and this world itself draws only if it is one of them.
    if (!world->owner)
    {
        if (SraDrawsOffscreen(world))
            SraDrawWorld(world, view, environmentState);
        return;
    }
    for (int32_t i = 0; i < world->owner->Count(); ++i)
    {
        CFMode* mode = world->owner->ModeAt(i);
        if (mode && (mode->flags & MODE_FLAG_WORLD) && SraDrawsOffscreen(static_cast<CFMode_World*>(mode)))
            SraDrawWorld(static_cast<CFMode_World*>(mode), view, environmentState);
    }
}

void SetSectorRenderArrayHooks(const SectorRenderArrayHooks* hooks)
{
    sHooks = hooks ? *hooks : SectorRenderArrayHooks{SraDisplayEnvironmentState, nullptr, nullptr};
    if (!sHooks.setEnvironmentState)
        sHooks.setEnvironmentState = SraDisplayEnvironmentState;
}

void ResetNodeRenderState(CFMode_World* world, CFWorldNode* node)
{
    if (node && node->data)
        node->FeatureFlags() &= ~NODE_PREPARED_IN_SHADOW_PASS;
    if (world)
    {
        world->worldFlags &= ~WORLD_DEFAULT_LIGHTS_LAST;
        world->lastLitNode = nullptr;
    }
}

void SetRenderArraysExcludedNode(CFWorldNode* node)
{
    sExcluded = node;
}

CFWorldNode* RenderArraysExcludedNode()
{
    return sExcluded;
}

void Sector::RenderArrays(CFDisplayContext* context, const ViewTestContext* view, int32_t environmentState,
                          bool (*filter)(CFWorldNode* node))
{
    if (!renderArrays)
        return;
    // Render bits of the arrays before array a. For example, in array 2 a node also carrying
    // NODE_RENDER0 was already tested in array 0 and reuses its savedLevel.
    static const uint32_t earlierArrayBit[3] = {0, NODE_RENDER0, NODE_RENDER0 | NODE_RENDER1};
    bool stateOn = false;
    for (int32_t a = 0; a < 3; ++a)
    {
        SectorRenderArray& array = renderArrays[a];
        // Slots are walked from the last down to the first; null and excluded nodes are skipped.
        for (uint32_t j = array.capacity; j > 0; --j)
        {
            CFWorldNode* node = array.nodes[j - 1];
            if (!node || !node->data || !node->IsValid() || node == sExcluded)
                continue;
            if (!(node->StateFlags() & NODE_STATE_VISIBLE))
                continue;
            DrawRecord* record = node->GetDrawRecord(false);
            const uint32_t features = node->FeatureFlags();
            // The draw level lives in the draw record's cull result; the main view's is put back after.
            const uint8_t keptLevel = record ? record->cullResult : 0;
            uint8_t level = 0;
            if (features & NODE_VIEW_TESTED)
            {
                if (!record)
                    continue;
                if (features & earlierArrayBit[a])
                    level = uint8_t(record->savedLevel);
                else
                {
                    // A node in several arrays is tested once: the later arrays take the saved level.
                    level = view && NodeTestInView(world, node, *view) ? record->cullResult : 0;
                    record->savedLevel = level;
                }
                if (level == 0)
                {
                    record->cullResult = keptLevel;
                    continue;
                }
            }
            else if (!(features & NODE_IN_VIEW))
                continue;
            // A node that is not view-tested draws with level 0 written to its record.
            if (record)
                record->cullResult = level;
            // The state changes only when a node wants a different one from the last node drawn. A
            // run of nodes with dynamic environment maps therefore switches it on once; it starts
            // off on each call.
            if (environmentState)
            {
                const bool wants = (features & NODE_HAS_PROP) &&
                                   node->FirstBehaviourOfKind(BK_DYNAMIC_ENVIRONMENT_MAP) != nullptr;
                if (wants != stateOn)
                {
                    sHooks.setEnvironmentState(wants);
                    stateOn = wants;
                }
            }
            if (sHooks.resetNodeRenderState)
                sHooks.resetNodeRenderState(world, node);
            // Preparation runs before drawing, and the node is marked as prepared in this pass;
            // ResetNodeRenderState clears that mark.
            if (features & NODE_PREPARE_RENDER)
            {
                node->Behaviours().RunPrepareRender();
                node->FeatureFlags() |= NODE_PREPARED_IN_SHADOW_PASS;
            }
            SraBringPropsUpToDate(node);
            // The filter only stops the draw call. Reset, preparation and prop updates have
            // already run for a filtered-out node.
            if (!filter || filter(node))
            {
                if (a == 1)
                    node->Behaviours().RunRender1(context);
                else if (a == 2)
                    node->Behaviours().RunRender2(context);
                else
                    node->Behaviours().RunRender0(context);
            }
            // The record is fetched again after drawing, and the main view's cull result saved
            // earlier is put back.
            if (node->data)
                if (DrawRecord* r = node->GetDrawRecord(false))
                    r->cullResult = keptLevel;
        }
    }
    // Leaves the environment state off for whatever draws next.
    if (stateOn)
        sHooks.setEnvironmentState(false);
}
