// Frame step: sub-frame events in time order and the graph steps they cause.
#include "animgraph/AnimFrameStep.h"

#include "actor/qActorEvents.h"
#include "actor/qActorInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphPasses.h"
#include "animgraph/AnimRunContext.h"
#include "animgraph/AnimSnapshots.h"
#include "animgraph/AnimSyncGroup.h"
#include "animgraph/CFAnimClipNode.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/qkNameHash.h"

#include <atomic>
#include <cstring>

namespace
{
// Stored and loaded atomically, so a graph step reads either the old collector or the new one.
std::atomic<ClipKeyCollector> g_collector{nullptr};

// Clip event entries lose their node when it went out of use, their live flag when it no longer plays
// for its designer node or that node was not activated.
void CheckLiveNodes(AnimFrameLists& lists)
{
    for (ClipEventEntry& c : lists.clipEvents)
    {
        if (!c.playback)
            continue;
        // When there is no designer, the designer has no playback, or it is no longer attached,
        // the entry loses its node and stops being live.
        if (!c.designer || !c.designer->playback || c.designer->attachCount <= 0)
        {
            c.playback = nullptr;
            c.live = 0;
        }
        else if (c.designer->playback != c.playback || !c.designer->walkMark)
            c.live = 0;
    }
}

// Entries made from clip keys have no designer and never count as gone here; AnimFrameStep checks
// them against their playback node instead.
bool NodeGone(const SubFrameEntry& e)
{
    if (!e.designer)
        return false;
    return e.designer->attachCount <= 0 || !e.designer->walkMark;
}

// Re-steps, for the rest of the frame, the active subtrees that have not been post-updated yet.
void ReStepChildren(const AnimFrameTarget& t, CFDesignerGraphNode* node, float step, float remaining,
                    uint32_t stamp)
{
    // Stamping a node before its children stops a node reached twice in one walk from being
    // stepped twice.
    node->visitStamp = stamp;
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        CFDesignerGraphNode* child = node->links.entries[i].child;
        if (!child || !node->IsChildActive(static_cast<int32_t>(i)) || child->visitStamp == stamp)
            continue;
        // A child that has not been post-updated gets a full graph step for the remaining
        // fraction; a child already updated is only searched for such children.
        if (!child->updateDone)
            AnimGraphStep(t, child, false, step, remaining);
        else
            ReStepChildren(t, child, step, remaining, stamp);
    }
}
} // namespace

void SetClipKeyCollector(ClipKeyCollector collector)
{
    g_collector = collector;
}

// Takes the open entry with the smallest time. On a tie, a non-transition-point entry beats a
// transition point; otherwise the earlier index stays. For A at 0.5, B at 0.3 as a transition
// point and C at 0.3, C is picked. An open entry whose name hash equals that of any earlier entry,
// in any state, is marked duplicate and never picked.
int32_t PickSubFrameEntry(std::vector<SubFrameEntry>& entries)
{
    int32_t best = -1;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SubFrameEntry& e = entries[i];
        if (e.state != SUBFRAME_OPEN)
            continue;
        bool repeated = false;
        for (size_t k = 0; k < i && !repeated; ++k)
            repeated = entries[k].nameHash == e.nameHash;
        if (repeated)
        {
            e.state = SUBFRAME_DUPLICATE;
            continue;
        }
        if (best < 0 || e.time < entries[static_cast<size_t>(best)].time)
            best = static_cast<int32_t>(i);
        else if (e.time == entries[static_cast<size_t>(best)].time &&
                 entries[static_cast<size_t>(best)].transitionPoint && !e.transitionPoint)
            best = static_cast<int32_t>(i);
    }
    return best;
}

void AnimGraphStep(const AnimFrameTarget& t, CFDesignerGraphNode* root, bool replay, float step,
                   float fraction)
{
    AnimRunContext& run = *t.run;
    // Only the given share of the frame is simulated: a fraction of 0.7 steps 70% of step.
    const float dt = step * fraction;
    uint32_t walk = run.NextWalk();
    root->PreUpdate();
    root->visitStamp = walk;
    PreUpdateWalk(root, walk);
    TimeStepPass(run, root->playback, dt);
    ResetWeightsPass(run, root->playback);
    PropagateWeightsPass(root->playback);
    // Named clips advance once per frame, in the full step only, and not again in sub-steps.
    if (fraction >= 1.0f && run.clipTable)
        run.clipTable->Advance(step, AnimGraphEndThreshold());
    PostEvaluatePass(run, root->playback, run.allocator);
    // Replays do not collect keys, so a replayed step adds no new clip events.
    if (!replay && run.lists)
        if (ClipKeyCollector collect = g_collector.load())
            collect(run, dt);
    if (run.lists)
    {
        AnimFrameLists& lists = *run.lists;
        for (ClipEventEntry& c : lists.clipEvents)
        {
            // Plain keys are left for the actor's event output at the end of the frame; only graph
            // event and transition point keys become sub-frame entries.
            if (c.kind == CLIPEVENT_PLAIN || (c.state != CLIPEVENT_OPEN && c.state != CLIPEVENT_DUE))
                continue;
            if (SubFrameEntry* e = lists.AddSubFrame())
            {
                e->playback = c.playback;
                CopyAnimName(e->name, c.eventName);
                e->nameHash = qkNameHash(e->name);
                e->time = c.time;
                e->source = c.kind;
                e->transitionPoint = c.kind == CLIPEVENT_TRANSITION_POINT ? 1 : 0;
            }
            // Marked done even when the sub-frame list is full, so such a key is dropped rather
            // than tried again.
            c.state = CLIPEVENT_DONE;
            c.playback = nullptr;
        }
    }
    // A replay stops before the post-update and leaves updateDone unset.
    if (replay)
        return;
    walk = run.NextWalk();
    root->PostUpdate();
    root->updateDone = 1;
    root->visitStamp = walk;
    PostUpdateWalk(root, walk);
}

void AnimFrameStep(const AnimFrameTarget& t, bool replay, float step)
{
    CFDesignerGraphNode* root = t.root;
    if (!root || !t.run || !t.run->lists)
        return;
    AnimRunContext& run = *t.run;
    AnimFrameLists& lists = *run.lists;
    run.outputNode = root->playback;

    // Names the previous step appended from its sub-frame entries have been seen once: drop them.
    const size_t seen = lists.subFrames.size();
    // Example: 3 sub-frame entries in the previous step and 5 queued names leave the last 2.
    if (lists.eventQueue.size() <= seen)
        lists.eventQueue.clear();
    else
        lists.eventQueue.erase(lists.eventQueue.begin(), lists.eventQueue.begin() + static_cast<long>(seen));
    // Cleared only after the trim, which needs the old count.
    lists.subFrames.clear();
    lists.clipEvents.clear();
    if (run.snapshots)
        run.snapshots->BeginStep();

    StartSubtree(root, run.NextWalk(), ActivationWalk{run.allocator, 1});
    AnimGraphStep(t, root, replay, step, 1.0f);
    // Names left in the queue are seen only by the full-frame step; each sub-frame pass below
    // queues its own name.
    lists.eventQueue.clear();

    // Each pass marks its pick taken and appends stop at 32, so the loop ends.
    for (;;)
    {
        const int32_t pick = PickSubFrameEntry(lists.subFrames);
        if (pick < 0)
            break;
        const size_t at = static_cast<size_t>(pick);
        // An entry at time 0.3 re-steps the remaining 0.7 of the frame.
        const float remaining = 1.0f - lists.subFrames[at].time;
        if (lists.subFrames[at].transitionPoint)
        {
            SubFrameEntry& e = lists.subFrames[at];
            auto* owner = e.playback ? dynamic_cast<CFDesignerGraphNodeAnim*>(e.playback->designer) : nullptr;
            TransitionPointRecord* record = owner ? owner->transitionPoint : nullptr;
            // A transition point is taken without a re-step unless its owner's record is waiting
            // and the owner still plays through this entry's playback node; if both hold, the
            // record becomes reached and takes the entry's name.
            if (!record || record->state != TRANSITION_WAITING || owner->playback != e.playback)
            {
                e.state = SUBFRAME_TAKEN;
                e.playback = nullptr;
                continue;
            }
            record->state = TRANSITION_REACHED;
            std::memcpy(record->eventName, e.name, sizeof e.name);
            record->eventNameHash = e.nameHash;
        }
        else
            lists.Queue(lists.subFrames[at].name, UINT32_MAX);

        // Activation runs again, with flag 0, after the name is queued or the record is reached,
        // so newly activated subtrees exist before the re-step.
        StartSubtree(root, run.NextWalk(), ActivationWalk{run.allocator, 0});
        CheckLiveNodes(lists);
        const float when = lists.subFrames[at].time;
        for (ClipEventEntry& c : lists.clipEvents)
        {
            if (c.state != CLIPEVENT_OPEN)
                continue;
            // Open clip events are dropped once their node is gone; those at or before this
            // entry's time become due.
            if (!c.playback)
                c.state = CLIPEVENT_DROPPED;
            else if (c.time <= when)
                c.state = CLIPEVENT_DUE;
        }
        for (SubFrameEntry& e : lists.subFrames)
        {
            if (e.state != SUBFRAME_OPEN)
                continue;
            // Entries made from clip keys are dropped when their playback node no longer plays for
            // its designer; entries raised by a node are dropped when their designer is detached
            // or was not walked.
            if (!e.designer && e.playback &&
                (!e.playback->designer || e.playback->designer->playback != e.playback))
            {
                e.playback = nullptr;
                e.state = SUBFRAME_DROPPED;
            }
            else if (NodeGone(e))
                e.state = SUBFRAME_DROPPED;
        }

        // The root gets a whole step only if no step has post-updated it yet; otherwise only
        // subtrees that still lack an update are stepped.
        if (!root->updateDone)
            AnimGraphStep(t, root, replay, step, remaining);
        else
            ReStepChildren(t, root, step, remaining, run.NextWalk());
        lists.eventQueue.clear();
        lists.subFrames[at].state = SUBFRAME_TAKEN;
        lists.subFrames[at].playback = nullptr;
    }

    // Every entry's name is queued in list order, whatever its state; the next frame's trim drops
    // exactly these.
    for (const SubFrameEntry& e : lists.subFrames)
        lists.Queue(e.name, UINT32_MAX);
    CheckLiveNodes(lists);
    if (ActorInstance* actor = run.actor)
        for (ClipEventEntry& c : lists.clipEvents)
        {
            if (c.kind != CLIPEVENT_PLAIN || (c.state != CLIPEVENT_OPEN && c.state != CLIPEVENT_DUE))
                continue;
            // With no room left in the actor's event output, the key is still marked done and is
            // lost.
            if (actor->events && actor->eventCount < actor->eventCapacity)
            {
                ActorEventEntry& out = actor->events[actor->eventCount++];
                out.event = c.key;
                out.node = nullptr;
                out.anim = c.clip;
                out.leaf = nullptr;
                out.from = c.start;
                out.to = c.end;
                // Bit 0x1 is always set; bit 0x2 only while the entry is still live.
                out.flags = 0x1u | (c.live ? 0x2u : 0u);
            }
            c.state = CLIPEVENT_DONE;
            c.playback = nullptr;
        }
    if (run.snapshots)
        run.snapshots->ReleaseTakenSnapshots();
    if (root->playback)
    {
        root->playback->flags &= ~PGN_FINISHED;
        ClearEvaluatedPass(run, root->playback);
    }
}
