// The recursive playback passes and the instance's pose preparation and per-step evaluation.
#include "animgraph/AnimGraphPasses.h"

#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// The stamp guard advances a node that several parents share only once per pass. Parents advance
// before their children.
void TimeStep(CFPlaybackGraphNode* node, uint32_t stamp, float step)
{
    if (!node || node->frameStamp == stamp)
        return;
    node->frameStamp = stamp;
    if (node->timeListener)
        node->timeListener->AdvanceTime(step);
    // This counts the time passes the node has taken part in.
    ++node->updateCounter;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
        TimeStep(e->child, stamp, step);
}

// Children are reset before their parent, so UpdateWeights runs on a node only after its whole
// subtree has been zeroed.
void ResetWeights(CFPlaybackGraphNode* node, uint32_t stamp)
{
    if (!node || node->frameStamp == stamp)
        return;
    node->frameStamp = stamp;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
        ResetWeights(e->child, stamp);
    node->accumulatedWeight = 0.0f;
    node->pathWeight = 0.0f;
    node->UpdateWeights();
}

// A node's accumulated weight is the sum over every path to it of the path's product of link weights, and
// its path weight the product along the last path a depth-first walk in link order takes (the
// lexicographically greatest). Both are worked out over each link once, parents before children, rather
// than path by path: children shared by several parents would make that exponential. A link that loops
// back adds to the node it reaches and is not followed again.
void PropagateWeights(CFPlaybackGraphNode* root)
{
    struct Visit
    {
        CFPlaybackGraphNode* node;
        PlaybackLinkEntry* next;
    };
    // Depth-first finishing order; reversed, every parent comes before its children.
    std::unordered_map<CFPlaybackGraphNode*, std::vector<uint32_t>> lastPath{{root, {}}};
    std::vector<CFPlaybackGraphNode*> order;
    std::vector<Visit> walk{{root, root->FirstLink()}};
    while (!walk.empty())
    {
        Visit& v = walk.back();
        if (!v.next)
        {
            order.push_back(v.node);
            walk.pop_back();
            continue;
        }
        CFPlaybackGraphNode* child = v.next->child;
        // v refers into walk, and push_back below may reallocate that vector, so the cursor is
        // advanced before any push.
        v.next = v.node->NextLink(v.next);
        if (child && lastPath.emplace(child, std::vector<uint32_t>()).second)
            walk.push_back({child, child->FirstLink()});
    }
    // reached marks the nodes whose last path has been set, so the first parent to reach a child
    // always sets that child's path weight.
    std::unordered_set<CFPlaybackGraphNode*> reached{root};
    for (size_t i = order.size(); i-- > 0;)
    {
        CFPlaybackGraphNode* node = order[i];
        uint32_t index = 0;
        for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e), ++index)
        {
            CFPlaybackGraphNode* child = e->child;
            if (!child)
                continue;
            const float weight = e->link->weight;
            // Parents come earlier in the reversed order, so each parent's sum is complete before
            // it is passed on. Example: the root (1) links to A with weight 0.5 and to B with
            // weight 0.25, and both A and B link to C with weight 1. C then gets 0.5 + 0.25 =
            // 0.75.
            child->accumulatedWeight += node->accumulatedWeight * weight;
            std::vector<uint32_t> path = lastPath[node];
            path.push_back(index);
            // Vectors compare lexicographically. If C is reached through root link 0 and then A's
            // link 2, its path is {0, 2}. Reached through root link 1, its path is {1}, which
            // compares greater, so that path and its weight replace the first.
            if (reached.insert(child).second || lastPath[child] < path)
            {
                lastPath[child] = std::move(path);
                child->pathWeight = node->pathWeight * weight;
            }
        }
    }
}

// Children are post-evaluated before their parent.
void PostEvaluate(CFPlaybackGraphNode* node, uint32_t stamp, PlaybackNodeAllocator* allocator)
{
    if (!node || node->frameStamp == stamp)
        return;
    node->frameStamp = stamp;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
        PostEvaluate(e->child, stamp, allocator);
    node->PostEvaluate(allocator);
}

bool EvaluatePose(AnimRunContext& context, CFPlaybackGraphNode* node, uint32_t stamp)
{
    if (!node)
        return true;
    // A node already visited in this pass, or already finished, is not evaluated again; its
    // finished flag is the answer.
    if (node->frameStamp == stamp || (node->flags & PGN_FINISHED))
    {
        node->frameStamp = stamp;
        return (node->flags & PGN_FINISHED) != 0;
    }
    node->frameStamp = stamp;
    bool children = true;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
        if (!EvaluatePose(context, e->child, stamp) || (e->child && !(e->child->flags & PGN_FINISHED)))
            children = false;
    if (children)
        node->Evaluate(context);
    // The result is true only when the node's Evaluate has set PGN_FINISHED.
    return children && (node->flags & PGN_FINISHED);
}

void ClearEvaluated(CFPlaybackGraphNode* node, uint32_t stamp)
{
    if (!node || node->frameStamp == stamp)
        return;
    node->frameStamp = stamp;
    // The flags are cleared parent first, so the next EvaluatePosePass evaluates every reachable
    // node again.
    node->flags &= ~PGN_FINISHED;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
        ClearEvaluated(e->child, stamp);
}

// There is no null check here. BoneMaskPass checks the root, and the loop below skips null
// children.
void BoneMasks(CFPlaybackGraphNode* node, uint32_t stamp, uint32_t boneCount)
{
    node->frameStamp = stamp;
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
    {
        if (!e->link->mask)
            continue;
        e->link->RebuildMask(boneCount);
        // A link mask is narrowed to its parent's bones only when both masks cover the same bone
        // count.
        if (e->link->mask->boneCount == node->boneMask.boneCount)
            BoneMaskAnd(*e->link->mask, node->boneMask);
    }
    for (PlaybackLinkEntry* e = node->FirstLink(); e; e = node->NextLink(e))
    {
        CFPlaybackGraphNode* child = e->child;
        if (!child || !e->link->mask)
            continue;
        // The first parent to reach a child copies its link mask and descends. Later parents only
        // OR their link mask into the child, and the child's own children are not visited again in
        // this pass.
        if (child->frameStamp != stamp)
        {
            BoneMaskCopy(child->boneMask, *e->link->mask);
            BoneMasks(child, stamp, boneCount);
        }
        else
            BoneMaskOr(child->boneMask, *e->link->mask);
    }
}
} // namespace

void TimeStepPass(AnimRunContext& context, CFPlaybackGraphNode* root, float step)
{
    TimeStep(root, context.NextStamp(), step);
}

void ResetWeightsPass(AnimRunContext& context, CFPlaybackGraphNode* root)
{
    ResetWeights(root, context.NextStamp());
}

void PropagateWeightsPass(CFPlaybackGraphNode* root)
{
    if (!root)
        return;
    root->accumulatedWeight = 1.0f;
    root->pathWeight = 1.0f;
    PropagateWeights(root);
}

void PostEvaluatePass(AnimRunContext& context, CFPlaybackGraphNode* root, PlaybackNodeAllocator* allocator)
{
    PostEvaluate(root, context.NextStamp(), allocator);
}

bool EvaluatePosePass(AnimRunContext& context, CFPlaybackGraphNode* root)
{
    return EvaluatePose(context, root, context.NextStamp());
}

void ClearEvaluatedPass(AnimRunContext& context, CFPlaybackGraphNode* root)
{
    ClearEvaluated(root, context.NextStamp());
}

void BoneMaskPass(AnimRunContext& context, CFPlaybackGraphNode* root, uint32_t boneCount)
{
    if (!root)
        return;
    const uint32_t stamp = context.NextStamp();
    // The root's bone count is clamped to its mask capacity. For example, boneCount 80 with
    // capacity 64 gives 64.
    root->boneMask.boneCount = boneCount <= root->boneMask.capacity ? boneCount : root->boneMask.capacity;
    BoneMaskSetAll(root->boneMask);
    BoneMasks(root, stamp, boneCount);
}

float SnapFrameStep(float s, float tolerance)
{
    if (s == 1.0f)
        return s;
    if (std::fabs(s - 1.0f) <= tolerance)
        return 1.0f;
    if (s != 2.0f && std::fabs(s - 2.0f) <= tolerance)
        return 2.0f;
    return s;
}

namespace
{
bool GraphRunning(const AnimRunContext& c)
{
    // The graph runs only when it is started, bound to an actor, owner bit 0x1 is set and there is
    // a root designer node.
    return c.started && c.actor && c.ownerFlags && (*c.ownerFlags & 0x1) && c.rootDesigner;
}
} // namespace

void PreparePoseOutput(AnimRunContext& context)
{
    if (!GraphRunning(context))
        return;
    if (context.batchSampling)
    {
        // passes[1] is a circular list whose head is a sentinel, so the walk stops when it returns
        // to the head.
        const PassMember* head = &context.passes[1].head;
        for (PassMember* m = head->next; m != head; m = m->next)
            if (m->node)
                m->node->SampleForOutput(context);
    }
    // The output is marked pending whether or not batch sampling ran.
    context.poseOutputPending = true;
}

int32_t EvaluateForStep(AnimRunContext& context, float step)
{
    if (!context.started)
        return 1;
    // The snapped step only reaches the actor. The pose pass takes no step.
    const float s = SnapFrameStep(step, AnimGraphStepSnap());
    if (GraphRunning(context))
    {
        EvaluatePosePass(context, context.rootDesigner->playback);
        SetActorFrameStep(context.actor, s);
    }
    else if (!context.rootDesigner && context.actor)
        PoseActorFromReference(context.actor);
    return 1;
}
