// The running world's frame: clocks, viewport rooms, the listener and contexts, the active-sector mask,
// the sector phases in their fixed order, and the actor and animation preparation passes.
#include "world/WorldFrame.h"

#include <algorithm>

#include <cstring>

#include "app/ModeStack.h"
#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/CFLightingContext.h"
#include "app/contexts/CFSoundContext.h"
#include "audio/qAudio.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkTaskPool.h"
#include "registry/WorldSystem.h"
#include "display/qdDisplay.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"
#include "world/SectorPasses.h"
#include "world/WorldDrawList.h"

namespace
{
// Fixed storage: a static container would hold an engine-heap block past the heap's end.
constexpr int32_t WfkMaskWords = 256;
// Word k holds the bits of sectors 32k to 32k+31 of the world's list, so the 256 words cover 8192
// sectors; only the first sMaskWordCount words are meaningful after a rebuild.
uint32_t sActiveSectorMask[WfkMaskWords] = {};
// Number of words the last rebuild filled. It is at least 1 after any rebuild and 0 before the
// first, so until then IsSectorBitSet answers false for every index.
int32_t sMaskWordCount = 0;
// The seams below start null and change only through their setters; the readers, hooks and script
// ops are null-checked here before each call.
ConditionRunner sConditionRunner = nullptr;
const ScriptPassOps* sScriptOps = nullptr;
PropActorReader sPropActorReader = nullptr;
CameraBehaviourReader sCameraReader = nullptr;
WorldFrameHook sAttachmentUpdate = nullptr;
WorldFrameHook sEndOfWorldRender = nullptr;
WorldFrameHook sWorldDeleted = nullptr;
ListenerSink sListenerSink = nullptr;

// Frame delta in seconds from the owner, or 0 for a world without an owner, so its clocks stand
// still instead of reading through null.
float WfFrameSecondsOf(const CFMode_World* w)
{
    return w->owner ? w->owner->FrameDeltaTime() : 0.0f;
}

// Same as the seconds reader, but for frame steps; a world without an owner gets 0 steps.
float WfFrameStepsOf(const CFMode_World* w)
{
    return w->owner ? w->owner->FrameSteps() : 0.0f;
}

// The world's sector flag union: the OR of every sector's update-wish word (its category union).
void WfRefreshWorldSectorFlags(CFMode_World* w)
{
    // The union restarts at 0 on each call, so flags of sectors that were removed or cleared since
    // the last refresh drop out.
    uint32_t u = 0;
    for (WorldSectorCell* c = w->sectorHead; c; c = c->next)
        if (Sector* s = c->sector)
        {
            // While sectorFlagsDirty is set, every sector recomputes its bucket flags before its
            // categoryUnion is read; the dirty bit is cleared only after the whole list, so one
            // refresh covers every sector.
            if (w->sectorFlagsDirty)
                s->RefreshBucketFlags();
            u |= s->categoryUnion;
        }
    w->sectorFlagUnion = u;
    w->sectorFlagsDirty = 0;
}

// Task-pool callback over entries [start, start + count) of list A, whose data pointer arrives in
// user1; the third and fifth arguments are unused.
void WfPrepActorChunk(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t)
{
    FrameActor* const* actors = reinterpret_cast<FrameActor* const*>(user1);
    for (uint32_t i = start; i < start + count; ++i)
    {
        actors[i]->Prepare(0, 1);
        // The queued bit is cleared only after Prepare, so QueueActorForPrep keeps refusing the
        // actor while it is being prepared and accepts it again afterwards.
        actors[i]->actorFlags.fetch_and(~kActorQueued);
    }
}

// Callback over entries [start, start + count) of the animation list passed in user1; each
// animation's three steps run back to back within one call.
void WfAnimationChunk(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t)
{
    FrameAnimation* const* list = reinterpret_cast<FrameAnimation* const*>(user1);
    for (uint32_t i = start; i < start + count; ++i)
    {
        list[i]->Evaluate();
        list[i]->Blend();
        list[i]->Finish();
    }
}

// A parallel loop on the engine pool, waited for; without the pool the caller runs it all.
void WfRunParallel(const char* name, uint32_t count, ParallelForFunction fn, uintptr_t user)
{
    // A zero count returns without touching the pool, so no empty job is submitted.
    if (!count)
        return;
    // Without the engine pool the callback gets the whole range [0, count) inline on the calling
    // thread.
    if (qkTaskPoolExists(kEngineTaskPool))
        qkParallelFor(kEngineTaskPool, name, 0, count, 1, fn, user, 0, 0, 1, nullptr);
    else
        fn(0, count, 1, user, 0);
}
} // namespace

// ---- the active-sector mask ----

void RebuildActiveSectorMask(CFMode_World* w)
{
    // Word 0 is cleared and counted even for a null world or an empty list, so every rebuild
    // leaves at least one valid word.
    sActiveSectorMask[0] = 0;
    sMaskWordCount = 1;
    int32_t i = 0;
    // Index i counts every cell, including those with a null sector, so bit positions match the
    // positions that the phase loops count.
    for (WorldSectorCell* c = w ? w->sectorHead : nullptr; c; c = c->next, ++i)
    {
        // A new word opens when i reaches a nonzero multiple of 32: i = 32 starts word 1, and
        // sector 37 then lands in bit 5 of word 1.
        if (i && (i % 32) == 0)
        {
            // Once 256 words are full, the loop logs and stops; sectors from index 8192 on get no
            // bit, so IsSectorBitSet answers false and no phase runs them.
            if (sMaskWordCount == WfkMaskWords)
            {
                qkLog("CFMode_World: world %s has more than %d sectors: the rest never run\n", w->worldName,
                      WfkMaskWords * 32);
                break;
            }
            sActiveSectorMask[sMaskWordCount++] = 0;
        }
        // Only sectors carrying SECTOR_RECORD_0x10 get a bit; a cell without a sector leaves its
        // bit at 0.
        if (c->sector && (c->sector->flags & SECTOR_RECORD_0x10))
            sActiveSectorMask[sMaskWordCount - 1] |= 1u << (i % 32);
    }
}

bool IsSectorBitSet(int32_t index)
{
    // Negative indices and indices past the built words answer false. For example, with 2 words
    // built, index 64 needs word 2 and so reads false.
    if (index < 0 || index / 32 >= sMaskWordCount)
        return false;
    return (sActiveSectorMask[index / 32] >> (index % 32)) & 1u;
}

uint32_t ActiveSectorMaskWord(int32_t word)
{
    // Same bounds as IsSectorBitSet: any word outside [0, count) reads as 0.
    return word >= 0 && word < sMaskWordCount ? sActiveSectorMask[word] : 0u;
}

int32_t ActiveSectorMaskWordCount()
{
    return sMaskWordCount;
}

bool SectorMayRun(Sector* s)
{
    // A sector without SECTOR_ACTIVE_WHEN_LOADED may always run; one with it runs only while
    // IsLoaded answers true.
    return !(s->flags & SECTOR_ACTIVE_WHEN_LOADED) || s->IsLoaded();
}

bool QueueActorForPrep(WorldFrameLists& lists, FrameActor* actor)
{
    // The queued bit keeps list A free of duplicates: a second call while the bit is set appends
    // nothing and returns false.
    if (!actor || (actor->actorFlags.load() & kActorQueued))
        return false;
    actor->actorFlags.fetch_or(kActorQueued);
    lists.listA.push_back(actor);
    return true;
}

int32_t RemoveActorFromPrep(WorldFrameLists& lists, const FrameActor* actor)
{
    if (!actor)
        return 0;
    // Erase-remove keeps the survivors' order; the answer is the size difference, so it is 0 for
    // an actor that was not in the list.
    const size_t before = lists.listA.size();
    lists.listA.erase(std::remove(lists.listA.begin(), lists.listA.end(), actor), lists.listA.end());
    return int32_t(before - lists.listA.size());
}

FrameActor* PropFrameActor(CFBehaviour* prop)
{
    // Null for a null prop or when no reader is installed, so callers need not check the seam
    // themselves.
    return prop && sPropActorReader ? sPropActorReader(prop) : nullptr;
}

void SetConditionRunner(ConditionRunner runner)
{
    sConditionRunner = runner;
}

ConditionRunner GetConditionRunner()
{
    return sConditionRunner;
}

void SetScriptPassOps(const ScriptPassOps* ops)
{
    // Only the pointer is stored, so the ops struct has to stay alive while it is installed.
    sScriptOps = ops;
}

const ScriptPassOps* GetScriptPassOps()
{
    return sScriptOps;
}

void SetPropActorReader(PropActorReader reader)
{
    sPropActorReader = reader;
}

void SetCameraBehaviourReader(CameraBehaviourReader reader)
{
    sCameraReader = reader;
}

CFCamera* CameraOfBehaviour(CFBehaviour* behaviour)
{
    // Null for a null behaviour or when no reader is installed; Update then finds no listening
    // camera through the viewport.
    return behaviour && sCameraReader ? sCameraReader(behaviour) : nullptr;
}

void SetAttachmentUpdateHook(WorldFrameHook hook)
{
    sAttachmentUpdate = hook;
}

void SetEndOfWorldRenderHook(WorldFrameHook hook)
{
    sEndOfWorldRender = hook;
}

void SetWorldDeletedHook(WorldFrameHook hook)
{
    sWorldDeleted = hook;
}

void RunWorldDeletedHook(CFMode_World* world)
{
    if (sWorldDeleted)
        sWorldDeleted(world);
}

void SetListenerSink(ListenerSink sink)
{
    sListenerSink = sink;
}

void RunEndOfWorldRenderHook(CFMode_World* world)
{
    if (sEndOfWorldRender)
        sEndOfWorldRender(world);
}

// ---- the frame ----

void CFMode_World::Update()
{
    // Both deltas are read once, so every step of this frame sees the same values.
    const float seconds = WfFrameSecondsOf(this);
    const float steps = WfFrameStepsOf(this);
    // 1. Clocks: a paused group stops the seconds clock only.
    if (!owner || owner->PausedGroups() == 0)
        modeSeconds += seconds;
    // modeTime advances even while groups are paused, and the camera, display and lighting
    // contexts are fed steps rather than seconds.
    modeTime += steps;
    // 2. The camera context.
    if (cameraContext)
        cameraContext->Update(steps);
    // 3. Viewport rooms follow their cameras' nodes.
    for (int32_t i = 0; i < 4; ++i)
        if (activeViewportMask & (1u << i))
        {
            // Only viewports with their bit (0 to 3) set in activeViewportMask are refreshed; the
            // others keep their previous room.
            CFBehaviour* cam = viewports[i].camera;
            // The room is null unless the camera, its node and the node's data all exist.
            viewports[i].room = cam && cam->node && cam->node->data ? cam->node->GetRegion(true) : nullptr;
        }
    // 4. Viewport 0, unless the display runs without a window.
    if (!qdIsHeadless(qdDisplay.flags))
        ApplyViewport(0, nullptr, 1);
    // 5. The listening camera.
    const bool viaViewport = activeViewportMask != 0 && viewports[0].camera;
    // Viewport 0's camera is resolved through the camera reader when any viewport is active and
    // viewport 0 has a camera; otherwise the camera context's active camera is used.
    CFCamera* listening = nullptr;
    if (viaViewport)
        listening = CameraOfBehaviour(viewports[0].camera);
    else if (cameraContext)
        listening = cameraContext->activeCamera;
    // The matrix is sent only when a camera was found and WORLD_LISTENER_FIXED is clear; an
    // installed sink replaces qSetListenerMatrix.
    if ((viaViewport || cameraContext) && listening && !(worldFlags & WORLD_LISTENER_FIXED))
    {
        Matrix44 m;
        listening->GetCameraToWorld(&m);
        if (sListenerSink)
            sListenerSink(&m);
        else
            qSetListenerMatrix(&m);
    }
    // 6. The camera is applied (and becomes active through the viewport).
    if (viaViewport)
    {
        // On the viewport path, a camera the reader cannot resolve is neither applied nor made
        // current, and the camera context is not applied either.
        if (listening)
        {
            listening->Apply(cameraContext);
            CurrentCamera = listening;
        }
    }
    else if (cameraContext && cameraContext->activeCamera)
        cameraContext->Apply();
    // 7. Sound, then display.
    if (soundContext)
        soundContext->Update();
    if (displayContext)
        displayContext->Update(steps);
    // 8. The load state's work; the running world's sequence in state 4.
    RunLoadStates();
    // 9. Lighting, once a frame.
    if (lightingContext)
        lightingContext->Update(steps);
    // 10. The queued destructions.
    ProcessPendingDeletes();
}

void CFMode_World::RunRunningWorld()
{
    // A frozen or not-updated world runs UpdatePaused and skips every phase below, including the
    // mask rebuild, so the shared mask keeps what the last rebuild left.
    if (worldFlags & (WORLD_SECTORS_FROZEN | WORLD_NOT_UPDATED))
        return UpdatePaused();
    ProcessLoadedSectors();
    // The rebuild comes after ProcessLoadedSectors, so any sector flag that step changes shows in
    // this frame's mask.
    RebuildActiveSectorMask(this);
    currentPhase = 0;
    UpdateSectors();
    const bool animationPool = qkTaskPoolExists(kAnimationTaskPool) != 0;
    // The animation pool is kicked before the sector and preparation passes and drained only after
    // the late phases, so its work spans them.
    if (animationPool)
        qkKickTaskPool(kAnimationTaskPool, 1, 0);
    RunAnimationPrep();
    RunLatePhases();
    if (animationPool)
        qkRunTaskPoolUntilIdle(kAnimationTaskPool);
}

int32_t CFMode_World::RunLatePhases()
{
    // currentPhase marks the running phase for anything that reads it: 7 for the condition and
    // script passes, 1 for post-update, 2 for the late passes, then kWorldPhaseNone.
    currentPhase = 7;
    RunConditionBehaviours();
    UpdateSectorActivity();
    currentPhase = 1;
    PostUpdateSectors();
    currentPhase = 2;
    RunSectorLatePhases();
    // The lighting context is updated once a frame, by Update.
    currentPhase = kWorldPhaseNone;
    return 1;
}

void CFMode_World::UpdateSectors()
{
    WfRefreshWorldSectorFlags(this);
    // Without NODE_UPDATE in the world's union, the method returns at once: no sector is made
    // dormant, list A is not prepared, and no viewport display context is updated here.
    if (sectorFlagUnion & NODE_UPDATE)
    {
        int32_t i = 0;
        for (WorldSectorCell* c = sectorHead; c; c = c->next, ++i)
        {
            Sector* s = c->sector;
            if (!s)
                continue;
            // A sector runs only with its mask bit set and SectorMayRun true; one that may not run
            // is made dormant once and skipped.
            const bool may = IsSectorBitSet(i) && SectorMayRun(s);
            if (!may)
            {
                if (!(s->flags & SECTOR_DORMANT))
                    s->SetDormant(1);
                continue;
            }
            // A runnable sector without NODE_UPDATE is skipped, and its dormancy is left
            // unchanged.
            if (!(s->categoryUnion & NODE_UPDATE))
                continue;
            if (s->flags & SECTOR_DORMANT)
                s->SetDormant(0);
            s->Update();
        }
    }
    else
        return;
    // List A is prepared after every sector has updated, so actors queued during those updates are
    // included.
    if (!frameLists.listA.empty())
        RunActorPrep();
    // currentViewport doubles as the loop index, so each display context's Update sees which
    // viewport is current; it is reset to 0 afterwards.
    if (activeViewportMask)
        for (currentViewport = 0; currentViewport < 4; ++currentViewport)
            if ((activeViewportMask & (1u << currentViewport)) && viewports[currentViewport].displayContext)
                viewports[currentViewport].displayContext->Update(WfFrameStepsOf(this));
    currentViewport = 0;
}

void CFMode_World::PostUpdateSectors()
{
    WfRefreshWorldSectorFlags(this);
    if (!(sectorFlagUnion & NODE_POST_UPDATE))
        return;
    int32_t i = 0;
    for (WorldSectorCell* c = sectorHead; c; c = c->next, ++i)
    {
        Sector* s = c->sector;
        // Unlike UpdateSectors, sectors that may not run are skipped here without being made
        // dormant.
        if (!s || !IsSectorBitSet(i) || !SectorMayRun(s) || !(s->categoryUnion & NODE_POST_UPDATE))
            continue;
        if (s->flags & SECTOR_DORMANT)
            s->SetDormant(0);
        s->PostUpdate();
    }
}

void CFMode_World::RunConditionBehaviours()
{
    int32_t i = 0;
    for (WorldSectorCell* c = sectorHead; c; c = c->next, ++i)
    {
        Sector* s = c->sector;
        // Only sectors with a mask bit and at least one condition behaviour are visited; the first
        // call does not require SectorMayRun.
        if (!s || !IsSectorBitSet(i) || s->kindCounts[BK_CONDITION] == 0)
            continue;
        s->RunConditions(1);
        // RunConditions(0) follows only for a loaded sector that may run, while RunConditions(1)
        // runs for every visited sector.
        if (s->IsLoaded() && SectorMayRun(s))
            s->RunConditions(0);
    }
}

void CFMode_World::RunSectorLatePhases()
{
    // Each pass finishes over every sector before the next begins.
    for (int32_t pass = 0; pass < 4; ++pass)
    {
        int32_t i = 0;
        for (WorldSectorCell* c = sectorHead; c; c = c->next, ++i)
        {
            Sector* s = c->sector;
            if (!s || !IsSectorBitSet(i) || !SectorMayRun(s))
                continue;
            switch (pass)
            {
            case 0:
                // Only pass 0 wakes a dormant sector, and every pass applies the same skip test.
                if (s->flags & SECTOR_DORMANT)
                    s->SetDormant(0);
                s->SimulationObjectPassA();
                break;
            case 1:
                s->SimulationBehaviourPass();
                break;
            case 2:
                s->SimulationObjectPassB();
                break;
            default:
                s->RunLatePass();
                break;
            }
        }
    }
    // The attachment hook and the current-room update run once, after all four passes over every
    // sector.
    if (sAttachmentUpdate)
        sAttachmentUpdate(this);
    UpdateCurrentRoom();
}

void CFMode_World::RunActorPrep()
{
    std::vector<FrameActor*>& a = frameLists.listA;
    // WfPrepActorChunk prepares list A and clears each actor's queued bit.
    if (!a.empty())
        WfRunParallel("Actor Prep", uint32_t(a.size()), WfPrepActorChunk, reinterpret_cast<uintptr_t>(a.data()));
    std::vector<FrameActorWithArgument>& b = frameLists.listB;
    if (!b.empty())
    {
        // List B runs on the main thread in two rounds: every non-null argument first, then every
        // Prepare, so all arguments are applied before any actor of the list is prepared.
        for (FrameActorWithArgument& e : b)
            if (e.actor && e.argument)
                e.actor->RunArgument(e.argument, 0, 1);
        for (FrameActorWithArgument& e : b)
            if (e.actor)
            {
                e.actor->Prepare(0, 1);
                e.actor->actorFlags.fetch_and(~kActorQueued);
            }
        b.clear();
    }
    // List A is cleared after WfRunParallel returns, and both lists start the next frame empty.
    a.clear();
}

void CFMode_World::RunAnimationPrep()
{
    std::vector<FrameAnimation*>& list = frameLists.animationList;
    if (animationTaskCount > 0 || !list.empty())
    {
        // At most 16 tasks are added: animationTaskCount 20 adds slots 0 to 15, and null slots are
        // skipped.
        const int32_t extra = animationTaskCount < 16 ? animationTaskCount : 16;
        for (int32_t i = 0; i < extra; ++i)
            if (animationTasks[i])
                qkAddTaskToPool(static_cast<Task*>(animationTasks[i]), 0, 0);
        WfRunParallel("Animation Update Eval Blend Prep", uint32_t(list.size()), WfAnimationChunk,
                    reinterpret_cast<uintptr_t>(list.data()));
        // The added tasks are drained only if some were added and the animation pool exists.
        if (extra > 0 && qkTaskPoolExists(kAnimationTaskPool))
            qkRunTaskPoolUntilIdle(kAnimationTaskPool);
        // EvaluateActorTree runs on the main thread, after the parallel evaluation and the drain.
        for (FrameAnimation* f : list)
            f->EvaluateActorTree();
        list.clear();
    }
    // Actors queued during the animation work are prepared in this same frame.
    if (!frameLists.listA.empty() || !frameLists.listB.empty())
        RunActorPrep();
}

void CFMode_World::UpdateSectorActivity()
{
    // ops is read once, so the whole pass uses one set of operations.
    const ScriptPassOps* ops = sScriptOps;
    if (!ops)
    {
        // Without the per-sector operations the scripting layer's world pass runs the scripts.
        RunInstalledWorldScriptPass(this, WfFrameSecondsOf(this));
        return;
    }
    // Scripts whose update answers true are batched in groups of kScriptBatch, and a batch may mix
    // sectors. For example, 95 such scripts complete as 40, then 40, then 15 at the final call.
    CFBehaviour* batch[kScriptBatch];
    int32_t count = 0;
    auto complete = [&]
    {
        // Without ops->complete the batch is still emptied.
        for (int32_t k = 0; k < count; ++k)
            if (ops->complete)
                ops->complete(batch[k]);
        count = 0;
    };
    int32_t i = 0;
    for (WorldSectorCell* c = sectorHead; c; c = c->next, ++i)
    {
        Sector* s = c->sector;
        if (!s)
            continue;
        if (IsSectorBitSet(i) && SectorMayRun(s))
        {
            // A runnable sector without bit 0x1 in activityFlags is skipped, and its dormancy is
            // left unchanged.
            if (!(s->activityFlags & 0x1))
                continue;
            if (s->flags & SECTOR_DORMANT)
                s->SetDormant(0);
            // The running flag is cleared, and deferred nodes are flushed, only when this pass set
            // the flag; if it was already set on entry, it stays set and nothing is flushed here.
            const bool wasRunning = (s->flags & SECTOR_PASS_RUNNING) != 0;
            s->flags |= SECTOR_PASS_RUNNING;
            const NodeActivityContext context = NodeActivityContext::Of(s);
            const std::vector<CFBehaviour*>& scripts = s->KindList(BK_LUA);
            for (size_t k = 0; k < scripts.size(); ++k)
            {
                CFBehaviour* b = scripts[k];
                if (!b)
                    continue;
                // A script in context state 3 is only resumed, if resume exists; the node checks
                // and update are skipped.
                if (ops->contextState && ops->contextState(b) == 3)
                {
                    if (ops->resume)
                        ops->resume(b);
                    continue;
                }
                CFWorldNode* n = b->node;
                if (!n || !n->data || !(n->FeatureFlags() & NODE_UPDATE) || !IsNodeActive(n, context))
                    continue;
                // A dormant node is woken together with every behaviour in its block chain, before
                // its script updates.
                if (n->StateFlags() & NODE_STATE_DORMANT)
                {
                    n->StateFlags() &= ~NODE_STATE_DORMANT;
                    for (BehaviourBlock* blk = &n->Behaviours(); blk; blk = blk->next)
                        for (int e = 0; e < blk->count; ++e)
                            if (blk->behaviours[e])
                                blk->behaviours[e]->SetDormant(0);
                }
                if (ops->update && ops->update(b))
                {
                    batch[count++] = b;
                    if (count == kScriptBatch)
                        complete();
                }
            }
            if (!wasRunning)
            {
                s->flags &= ~SECTOR_PASS_RUNNING;
                s->FlushDeferredNodes();
            }
        }
        else if (!(s->flags & SECTOR_DORMANT))
            s->SetDormant(1);
    }
    // The final call completes the last partial batch.
    complete();
}

void CollectActorsOfDrawList(CFMode_World* w, DrawList* list)
{
    if (!list || !sPropActorReader)
        return;
    // Only items whose stamp equals the low three bits of visibilityFrame count; visibilityFrame
    // 13 gives stamp 5.
    const uint32_t stamp = w->visibilityFrame & 0x7;
    // Items are walked last to first, so list A receives actors in reverse draw-list order.
    for (int32_t j = list->count - 1; j >= 0; --j)
    {
        const DrawItem& item = list->items[j];
        CFWorldNode* node = item.node;
        if (!item.Live() || item.Stamp() != stamp || !node || !node->data)
            continue;
        for (BehaviourBlock* blk = &node->Behaviours(); blk; blk = blk->next)
            for (int e = 0; e < blk->count; ++e)
            {
                if (blk->kinds[e] != BK_PROP || !blk->behaviours[e])
                    continue;
                FrameActor* actor = sPropActorReader(blk->behaviours[e]);
                if (!actor)
                    continue;
                const bool attached = node->data->attachment[node->slot] != nullptr;
                // The transform is synced when the node has an attachment in its slot or 0x4000 is
                // clear; the default SyncTransform sets 0x4000, so an unattached actor syncs again
                // only after that bit is cleared.
                if (attached || !(actor->actorFlags.load() & 0x4000))
                    actor->SyncTransform(0, 0);
                // For a node without NODE_UPDATE whose actor has any 0x30 bit, 0x4000 is cleared
                // so that the next visit syncs again.
                if (!(node->FeatureFlags() & NODE_UPDATE) && (actor->actorFlags.load() & 0x30))
                    actor->actorFlags.fetch_and(~0x4000u);
                // Actors that are already queued or carry 0x2000 are not queued; a newly queued
                // actor whose request word is 0 gets 1.
                if (!(actor->actorFlags.load() & (kActorQueued | 0x2000)))
                {
                    QueueActorForPrep(w->frameLists, actor);
                    if (actor->requestWord == 0)
                        actor->requestWord = 1;
                }
            }
    }
}
