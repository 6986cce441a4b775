// Switcher nodes: fades per link, switching with room making, dropping faded children, the choice kinds.
#include "animgraph/CFSwitcherNodes.h"

#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimNodeKinds.h"
#include "animgraph/CFAnimClipNode.h"
#include "kernel/services/qkSharedRandom.h"

#include <cstring>
#include <new>

// When this call drops the last reference, the node first gets OnLastRelease, then each child link
// is removed and its child released recursively, depth first. For example, a count of 2 only drops
// to 1, while a count of 1 tears down the subtree and destroys the node.
void ReleasePlaybackReference(CFPlaybackGraphNode* node, PlaybackNodeAllocator* allocator)
{
    if (!node)
        return;
    if (node->referenceCount <= 1)
    {
        node->OnLastRelease();
        // Asks for FirstLink again each time because RemoveLink changes the list.
        while (PlaybackLinkEntry* e = node->FirstLink())
        {
            CFPlaybackGraphNode* child = e->child;
            node->RemoveLink(e);
            ReleasePlaybackReference(child, allocator);
        }
    }
    --node->referenceCount;
    if (node->referenceCount <= 0)
    {
        // Clears the designer's back pointer so it never refers to a destroyed node.
        if (node->designer && node->designer->playback == node)
            node->designer->playback = nullptr;
        DestroyPlaybackNode(node, allocator);
    }
}

// Acts only on a link that still has a playback entry; it does not remove that entry, which
// callers do themselves. When the child's attach count reaches zero, its own links are detached
// recursively, its playback pointer is cleared, and it is stopped.
void DetachDesignerLink(CFDesignerGraphNode* parent, uint32_t index)
{
    if (!parent || index >= parent->links.count)
        return;
    DesignerLinkListEntry& entry = parent->links.entries[index];
    if (!entry.link || !entry.link->playbackLink)
        return;
    entry.link->playbackLink = nullptr;
    CFDesignerGraphNode* child = entry.child;
    if (child)
    {
        // Both counts stop at zero rather than wrapping.
        if (child->linkedAttachCount > 0)
            --child->linkedAttachCount;
        if (child->attachCount > 0 && --child->attachCount == 0)
        {
            for (uint32_t i = 0; i < child->links.count; ++i)
                DetachDesignerLink(child, i);
            child->playback = nullptr;
            child->OnStopped();
        }
    }
    parent->OnChildReleased(static_cast<int32_t>(index));
}

// Weights under kAnimWeightFloor count as zero; the rest are normalised to sum to one. Fades of
// 0.6 and 0.6 give 0.5 each, and if every fade is under the floor, each of n links gets 1/n.
void CFPlaybackGraphNodeSwitcher::UpdateWeights()
{
    const uint32_t n = ActiveLinkCount();
    if (!n)
        return;
    float sum = 0.0f;
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        const float w = Fade(e)->fade.Weight();
        sum += w < kAnimWeightFloor ? 0.0f : w;
    }
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        float w = Fade(e)->fade.Weight();
        w = w < kAnimWeightFloor ? 0.0f : w;
        e->link->weight = sum > 0.0f ? w / sum : 1.0f / static_cast<float>(n);
    }
}

// Every fade advances, including leaving links and the snapshot link.
void CFPlaybackGraphNodeSwitcher::AdvanceTime(float step)
{
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        Fade(e)->fade.Advance(step);
}

// Removes links that are leaving and whose fade has reached exactly zero. The next entry is
// fetched before any removal so that the walk survives it.
void CFPlaybackGraphNodeSwitcher::PostEvaluate(PlaybackNodeAllocator* pool)
{
    PlaybackLinkEntry* e = FirstLink();
    while (e)
    {
        PlaybackLinkEntry* next = NextLink(e);
        SwitcherPlaybackLink* link = Fade(e);
        if (link->leaving && link->fade.Weight() == 0.0f)
        {
            CFPlaybackGraphNode* child = e->child;
            // The snapshot link only frees its slot and gives up its reference, without destroying
            // the root, which the slot still holds.
            if (e == snapshotLink)
            {
                if (snapshots)
                    snapshots->FreeSlotOf(this);
                if (child)
                    --child->referenceCount; // the slot keeps the node
                RemoveLink(e);
                snapshotLink = nullptr;
            }
            else
            {
                if (designer)
                    for (uint32_t i = 0; i < designer->links.count; ++i)
                        if (designer->links.entries[i].link &&
                            designer->links.entries[i].link->playbackLink == e)
                            DetachDesignerLink(designer, i);
                // Clears controller.current so that a later Switch does not take the removed entry
                // as its outgoing link.
                if (auto* d = dynamic_cast<CFDesignerGraphNodeSwitcher*>(designer);
                    d && d->controller.current == e)
                    d->controller.current = nullptr;
                RemoveLink(e);
                ReleasePlaybackReference(child, pool);
            }
        }
        e = next;
    }
}

// Drops the snapshot link without destroying its root and frees this switcher's slot before the
// node's links are torn down.
void CFPlaybackGraphNodeSwitcher::OnLastRelease()
{
    if (snapshotLink)
    {
        if (snapshotLink->child)
            --snapshotLink->child->referenceCount;
        RemoveLink(snapshotLink);
        snapshotLink = nullptr;
    }
    if (snapshots)
        snapshots->FreeSlotOf(this);
}

// Before blending, if the links fill the pool with one entry kept for the snapshot, the
// lowest-weight child with a valid pose and buffer is snapshotted, ties going to the later link.
// This lets a later Switch drop it. With a capacity of 4, the limit is 3, so three non-snapshot
// links trigger it.
void CFPlaybackGraphNodeSwitcher::Evaluate(AnimRunContext& context)
{
    flags |= PGN_FINISHED | PGN_POSE_VALID;
    BeginFrame();
    snapshotCandidate = nullptr;
    if (buffers[0] && FirstLink() && snapshotsEnabled && snapshots)
    {
        const uint32_t limit = linkPool.capacity > 0 ? linkPool.capacity - 1u : 0u;
        // The snapshot link does not count toward the limit.
        const uint32_t n = ActiveLinkCount() - (snapshotLink ? 1u : 0u);
        if (n >= limit)
        {
            for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
            {
                if (e == snapshotLink || !e->child || !(e->child->flags & PGN_POSE_VALID) ||
                    !e->child->buffers[0])
                    continue;
                if (!snapshotCandidate || e->link->weight <= snapshotCandidate->link->weight)
                    snapshotCandidate = e;
            }
            if (snapshotCandidate)
                snapshots->TakeSnapshot(this, snapshotCandidate, context);
        }
    }
    ResetRootMotion(rootMotion);
    EvaluateBlendingNode(*this, context);
}

CFDesignerGraphNodeSwitcher::CFDesignerGraphNodeSwitcher(uint32_t size)
    : CFDesignerGraphNode("CFPlaybackGraphNodeSwitcher", size)
{
}

void CFDesignerGraphNodeSwitcher::OnStarted()
{
    CFDesignerGraphNode::OnStarted();
    lastAttachment = nullptr;
}

// An exact string match against every queued name; null or empty text never matches, so an unset
// trigger name never fires.
bool CFDesignerGraphNodeSwitcher::Raised(const char* text) const
{
    if (!lists || !text || !text[0])
        return false;
    for (const AnimEventName& e : lists->eventQueue)
        if (std::strcmp(e.text, text) == 0)
            return true;
    return false;
}

int32_t CFDesignerGraphNodeSwitcher::Activate(void* argument)
{
    const int32_t target = ChosenIndex();
    if (!SwitchAllowed() || target == currentIndex || target < 0 ||
        static_cast<uint32_t>(target) >= links.count)
        return 0;
    // A negative blend time is treated as an instant switch.
    const float blend = Values().blendTime > 0.0f ? Values().blendTime : 0.0f;
    return Switch(target, blend, static_cast<PlaybackNodeAllocator*>(argument));
}

// First the outgoing entry is found. If the playback node is full, a victim is dropped: the slot's
// snapshotted link when snapshot mode is on, otherwise the lowest-weight link. Next, the outgoing
// entry (or the snapshot standing in for it) fades out over b. Finally the target is attached or
// reused and fades in. The return value is 1 on every path.
int32_t CFDesignerGraphNodeSwitcher::Switch(int32_t target, float b, PlaybackNodeAllocator* allocator,
                                            const char* markerName, uint32_t markerWord)
{
    controller.switching = this;
    controller.previousIndex = currentIndex;
    const bool hadPrevious = currentIndex >= 0 && static_cast<uint32_t>(currentIndex) < links.count;
    PlaybackLinkEntry* outgoing = hadPrevious && links.entries[currentIndex].link
                                      ? links.entries[currentIndex].link->playbackLink
                                      : nullptr;
    // Falls back to controller.current when the current link has no playback entry.
    if (!outgoing)
        outgoing = controller.current;
    bool outgoingDropped = false;
    PlaybackLinkEntry* fadingOut = outgoing; // the frozen pose fades out in place of a dropped outgoing child
    CFPlaybackGraphNodeSwitcher* sw = Playback();
    if (sw)
    {
        // One pool entry is reserved for the snapshot when snapshots are on; for example, a
        // capacity of 4 leaves 3, so three non-snapshot links count as full.
        const uint32_t capacity =
            sw->linkPool.capacity - (sw->snapshotsEnabled && sw->linkPool.capacity ? 1u : 0u);
        const uint32_t n = sw->ActiveLinkCount() - (sw->snapshotLink ? 1u : 0u);
        if (n >= capacity)
        {
            PlaybackLinkEntry* victim = nullptr;
            PlaybackLinkEntry* slotVictim = nullptr;
            SnapshotSlot* slot = sw->snapshots ? sw->snapshots->SlotOf(sw) : nullptr;
            if (controller.snapshotMode && slot && slot->link && slot->state != SNAPSHOT_FREE &&
                slot->link != sw->snapshotLink && slot->link->next != slot->link)
            {
                victim = slotVictim = slot->link;
                SwitcherPlaybackLink* from = CFPlaybackGraphNodeSwitcher::Fade(victim);
                // The first snapshot link is created from the slot's root with its own reference.
                // It takes the victim's fade, so the frozen pose continues from the victim's
                // weight and keeps leaving.
                if (!sw->snapshotLink)
                {
                    sw->snapshots->ClaimSnapshot(sw);
                    if (PlaybackLinkEntry* e = sw->AddLink(slot->root))
                    {
                        ++slot->root->referenceCount;
                        slot->ownerLink = e;
                        sw->snapshotLink = e;
                        SwitcherPlaybackLink* to = CFPlaybackGraphNodeSwitcher::Fade(e);
                        to->fade = from->fade;
                        to->leaving = 1;
                    }
                }
                else
                {
                    // With a snapshot link already present, the victim's fade is merged into it.
                    // The root records both weights from before the merge. For example, 0.3 merged
                    // with 0.5 gives 0.8, which is forced onto the fade when the victim is the
                    // outgoing child, capped at 1.
                    slot->state = SNAPSHOT_CLAIMED;
                    SwitcherPlaybackLink* to = CFPlaybackGraphNodeSwitcher::Fade(sw->snapshotLink);
                    slot->root->snapshotWeight = to->fade.Weight();
                    slot->root->mergePending = 1;
                    if (PlaybackLinkEntry* inner = slot->root->FirstLink())
                        static_cast<BlenderPlaybackLink*>(inner->link)->requestedWeight = from->fade.Weight();
                    const float merged = to->fade.Weight() + from->fade.Weight();
                    to->fade.Merge(from->fade);
                    // A fully shown outgoing child has no remaining time: the merge would cut it; it fades
                    // out below.
                    if (victim == outgoing)
                        to->fade.weight = merged > 1.0f ? 1.0f : merged;
                    to->leaving = 1;
                }
            }
            // The fallback victim is the lowest fade weight outside the snapshot link; strict
            // comparison keeps the first link on ties.
            if (!victim)
                for (PlaybackLinkEntry* e = sw->FirstLink(); e; e = sw->NextLink(e))
                    if (e != sw->snapshotLink &&
                        (!victim || CFPlaybackGraphNodeSwitcher::Fade(e)->fade.Weight() <
                                        CFPlaybackGraphNodeSwitcher::Fade(victim)->fade.Weight()))
                        victim = e;
            if (victim)
            {
                // A dropped outgoing child fades out through the snapshot link when the snapshot
                // took it; otherwise nothing fades out for it.
                outgoingDropped = victim == outgoing;
                if (outgoingDropped)
                    fadingOut = victim == slotVictim ? sw->snapshotLink : nullptr;
                // Designer links are detached before RemoveLink, while their playback pointer
                // still identifies the victim.
                for (uint32_t i = 0; i < links.count; ++i)
                    if (links.entries[i].link && links.entries[i].link->playbackLink == victim)
                        DetachDesignerLink(this, i);
                if (controller.current == victim)
                    controller.current = nullptr;
                CFPlaybackGraphNode* child = victim->child;
                sw->RemoveLink(victim);
                ReleasePlaybackReference(child, allocator);
            }
        }
        if (fadingOut)
        {
            SwitcherPlaybackLink* out = CFPlaybackGraphNodeSwitcher::Fade(fadingOut);
            out->fade.FadeOut(b);
            out->leaving = 1;
            // Other links already fading out with less than b remaining restart their fade-out
            // over b. For example, with b 0.5, a link with 0.2 left gets a fresh 0.5 fade.
            for (PlaybackLinkEntry* e = sw->FirstLink(); e; e = sw->NextLink(e))
            {
                LinkFade& f = CFPlaybackGraphNodeSwitcher::Fade(e)->fade;
                if (e == fadingOut || !(f.rate < 0.0f) || !(f.Remaining() < b))
                    continue;
                f.duration = b;
                f.elapsed = 0.0f;
                f.RecomputeRate();
            }
        }
    }
    // A dropped outgoing child was already detached along with the victim.
    if (hadPrevious && !outgoingDropped)
        DetachDesignerLink(this, static_cast<uint32_t>(currentIndex));
    DesignerLinkListEntry& entry = links.entries[target];
    AnimBindArgument hold;
    hold.hold = controller.mode == 1 && b > 0.0f ? 1u : 0u;
    hold.markerName = markerName;
    hold.markerWord = markerWord;
    // Records whether the child was attached beforehand so that AttachSubtree runs only for a
    // newly attached subtree.
    const bool before = entry.child && entry.child->attachCount > 0;
    // A target still playing, for example one that is fading out, keeps its entry and is faded
    // back in instead of being attached twice.
    PlaybackLinkEntry* added = entry.link && !entry.link->playbackLink
                                   ? AttachChild(entry, target, &hold, allocator)
                                   : (entry.link ? entry.link->playbackLink : nullptr);
    if (added)
    {
        controller.current = added;
        CFPlaybackGraphNodeSwitcher::Fade(added)->fade.FadeIn(b);
        CFPlaybackGraphNodeSwitcher::Fade(added)->leaving = 0;
        if (!before && entry.child)
            AttachSubtree(entry.child, allocator);
    }
    // Cleared so that attachments outside a switch update controller.current again.
    controller.switching = nullptr;
    return 1;
}

void CFDesignerGraphNodeSwitcher::ActivateEnd()
{
    currentIndex = ChosenIndex();
}

// A new link starts fully shown. During a switch, controller.current is left for Switch to set
// after its fade-in.
void CFDesignerGraphNodeSwitcher::OnLinkAttached(PlaybackLinkEntry* entry)
{
    if (!entry || !entry->link)
        return;
    auto* link = static_cast<SwitcherPlaybackLink*>(entry->link);
    link->fade.SetFullyIn();
    link->leaving = 0;
    lastAttachment = entry;
    if (!controller.switching)
        controller.current = entry;
}

// Snapshots are used only when switching is enabled, the snapshot flag is set and a snapshot store
// exists; the controller's snapshot mode mirrors the result.
void CFDesignerGraphNodeSwitcher::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNode::BindPlaybackNode(argument);
    CFPlaybackGraphNodeSwitcher* sw = Playback();
    if (!sw)
        return;
    sw->snapshotsEnabled = switchEnabled ? snapshotsEnabled : 0;
    sw->snapshots = sw->snapshotsEnabled ? snapshots : nullptr;
    if (!sw->snapshots)
        sw->snapshotsEnabled = 0;
    controller.snapshotMode = sw->snapshotsEnabled;
}

void CFDesignerGraphNodeSwitcher::ValidateValues()
{
    CFDesignerGraphNode::ValidateValues();
    if (!values)
        return;
    SwitcherValues& v = Values();
    const int32_t last = static_cast<int32_t>(links.count) - 1;
    // Clamps into the link range; for example, with three links, -2 becomes 0 and 7 becomes 2.
    v.childIndex = v.childIndex < 0 ? 0 : (v.childIndex > last ? last : v.childIndex);
    if (v.blendTime < 0.0f)
        v.blendTime = 0.0f;
}

// Copies the indices, the current playback entry pointer, the snapshot mode and the first control
// word from another switcher.
void CFDesignerGraphNodeSwitcher::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNode::CopyStateFrom(other, argument);
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeSwitcher*>(&other))
    {
        currentIndex = o->currentIndex;
        chosen = o->chosen;
        controller.current = o->controller.current;
        controller.snapshotMode = o->controller.snapshotMode;
        controller.words[0] = o->controller.words[0];
    }
}

CFDesignerGraphNodeSwitcherParametric::CFDesignerGraphNodeSwitcherParametric()
    : CFDesignerGraphNodeSwitcher(sizeof(SwitcherParametricValues))
{
}

void CFDesignerGraphNodeSwitcherParametric::ActivateBegin()
{
    if (values)
        chosen = table.Lookup(Parameter());
}

void CFDesignerGraphNodeSwitcherParametric::ValidateValues()
{
    CFDesignerGraphNodeSwitcher::ValidateValues();
    if (!values)
        return;
    float& p = Parameter();
    // Keeps the parameter inside the table's range before lookups.
    p = p < table.minimum ? table.minimum : (p > table.maximum ? table.maximum : p);
}

void CFDesignerGraphNodeSwitcherParametric::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeSwitcherParametric*>(&other))
        table.CopyOutputsFrom(o->table);
}

CFDesignerGraphNodeSwitcherRandom::CFDesignerGraphNodeSwitcherRandom(uint32_t size)
    : CFDesignerGraphNodeSwitcher(size)
{
}

// Reads the first four bytes of the link's values as its weight; memcpy avoids any alignment
// requirement. A missing link or missing values gives 0.
int32_t CFDesignerGraphNodeSwitcherRandom::LinkWeight(uint32_t index) const
{
    if (index >= links.count || !links.entries[index].link || !links.entries[index].link->values)
        return 0;
    int32_t w;
    std::memcpy(&w, links.entries[index].link->values, sizeof w);
    return w;
}

void CFDesignerGraphNodeSwitcherRandom::OnStarted()
{
    CFDesignerGraphNodeSwitcher::OnStarted();
    chosen = Draw();
}

// Draws again only on frames that raise the trigger name.
void CFDesignerGraphNodeSwitcherRandom::ActivateBegin()
{
    if (Raised(triggerName))
        chosen = Draw();
}

void CFDesignerGraphNodeSwitcherRandom::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
}

// Draws r in 0..99 and picks the first link whose running weight sum exceeds r. With weights 30,
// 50 and 20 and r 45, the sums are 30 and then 80, so the pick is link 1. If no sum exceeds r, the
// last link is returned. In no-repeat mode, weights are capped at 99 so a draw of 99 can escape a
// link holding everything, and the draw repeats while it lands on the current link.
int32_t CFDesignerGraphNodeSwitcherRandom::Draw()
{
    const int32_t n = static_cast<int32_t>(links.count);
    if (n <= 0 || !values)
        return -1;
    const bool noRepeat = static_cast<SwitcherRandomValues*>(values)->noRepeat && n > 1;
    int32_t pick = -1;
    for (;;)
    {
        const int32_t r = qkSharedRandom() % 100;
        int32_t sum = 0;
        pick = -1;
        for (int32_t i = 0; i < n; ++i)
        {
            int32_t w = LinkWeight(static_cast<uint32_t>(i));
            if (noRepeat && w >= 100)
                w = 99;
            sum += w;
            if (sum > r)
            {
                pick = i;
                break;
            }
        }
        if (!(noRepeat && pick == currentIndex && pick >= 0 && sum > 0))
            break;
    }
    return pick >= 0 ? pick : n - 1;
}

CFDesignerGraphNodeSwitcherRandomParametric::CFDesignerGraphNodeSwitcherRandomParametric()
    : CFDesignerGraphNodeSwitcherRandom(sizeof(SwitcherRandomParametricValues))
{
}

// Marks the links whose inclusive range holds the parameter and draws over only their total
// weight. For example, with p 0.5 and links [0,1] w3, [0.6,1] w5 and [0,0.5] w1, the total is 4: r
// 0..2 picks link 0 and r 3 picks link 2.
int32_t CFDesignerGraphNodeSwitcherRandomParametric::Draw()
{
    const int32_t n = static_cast<int32_t>(links.count);
    if (n <= 0 || !values)
        return -1;
    const float p = RandomValues().parameter;
    int32_t total = 0, inRange = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        auto* link = static_cast<DesignerRandomParametricLink*>(links.entries[i].link);
        link->inRange = link->rangeMinimum <= p && p <= link->rangeMaximum ? 1u : 0u;
        if (link->inRange)
        {
            total += LinkWeight(static_cast<uint32_t>(i));
            ++inRange;
        }
    }
    if (total <= 0)
        total = 1; // no weight in range (negative weights are bad data): one draw over nothing
    const bool noRepeat = RandomValues().noRepeat && inRange > 1;
    int32_t pick = -1;
    for (;;)
    {
        const int32_t r = qkSharedRandom() % total;
        int32_t sum = 0;
        pick = -1;
        for (int32_t i = 0; i < n; ++i)
        {
            if (!static_cast<DesignerRandomParametricLink*>(links.entries[i].link)->inRange)
                continue;
            int32_t w = LinkWeight(static_cast<uint32_t>(i));
            // In no-repeat mode, one link can cover at most total-1 of the draws, so another
            // outcome remains possible.
            if (noRepeat && w >= total)
                w = total - 1;
            sum += w;
            if (sum > r)
            {
                pick = i;
                break;
            }
        }
        if (!(noRepeat && pick == currentIndex && pick >= 0 && sum > 0))
            break;
    }
    return pick >= 0 ? pick : n - 1;
}

CFDesignerGraphNodeSwitcherSequencer::CFDesignerGraphNodeSwitcherSequencer() : CFDesignerGraphNodeSwitcher()
{
}

// A sequencer always starts on its first link.
void CFDesignerGraphNodeSwitcherSequencer::OnStarted()
{
    CFDesignerGraphNodeSwitcher::OnStarted();
    chosen = 0;
}

// Advances one step per frame when either the trigger or the current link's own name is raised,
// even if both are; past the last link it wraps to 0.
void CFDesignerGraphNodeSwitcherSequencer::ActivateBegin()
{
    const char* linkName = nullptr;
    if (chosen >= 0 && static_cast<uint32_t>(chosen) < links.count && links.entries[chosen].link)
        linkName = static_cast<DesignerSequencerLink*>(links.entries[chosen].link)->name;
    if (Raised(triggerName) || Raised(linkName))
    {
        ++chosen;
        if (chosen >= static_cast<int32_t>(links.count))
            chosen = 0;
    }
}

void CFDesignerGraphNodeSwitcherSequencer::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
}

CFDesignerGraphNode* CreateDesignerSwitcherNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSwitcher();
}
CFDesignerGraphNode* CreateDesignerSwitcherParametricNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSwitcherParametric();
}
CFDesignerGraphNode* CreateDesignerSwitcherRandomNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSwitcherRandom();
}
CFDesignerGraphNode* CreateDesignerSwitcherRandomParametricNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSwitcherRandomParametric();
}
CFDesignerGraphNode* CreateDesignerSwitcherSequencerNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSwitcherSequencer();
}
CFPlaybackGraphNode* CreatePlaybackSwitcherNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeSwitcher();
}
PlaybackLink* CreateSwitcherPlaybackLink(void* memory)
{
    return new (memory) SwitcherPlaybackLink();
}

namespace
{
// Kinds built on the switcher whose own classes have not landed are not switchers: their hooks do nothing.
AnimGraphHookArgs* SwitcherArgs(CFDesignerGraphNode* node, void* argument)
{
    // Returns the hook arguments only for real switchers.
    return dynamic_cast<CFDesignerGraphNodeSwitcher*>(node) ? static_cast<AnimGraphHookArgs*>(argument)
                                                            : nullptr;
}
} // namespace

void SwitcherAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
    {
        auto* s = static_cast<CFDesignerGraphNodeSwitcher*>(node);
        s->lists = a->lists;
        // The snapshot store comes from the run, if there is one.
        s->snapshots = a->run ? a->run->snapshots : nullptr;
    }
}

void SwitcherReadValues(CFDesignerGraphNode* node, void* argument)
{
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (!a || !node->values)
        return;
    SwitcherValues& v = static_cast<CFDesignerGraphNodeSwitcher*>(node)->Values();
    v.childIndex = static_cast<int32_t>(a->U32(104));
    v.blendTime = a->F32(92);
}

void SwitcherReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
    {
        auto* s = static_cast<CFDesignerGraphNodeSwitcher*>(node);
        s->switchEnabled = a->U8(96);
        s->snapshotsEnabled = a->U8(97);
        s->recordWord = a->U32(100);
        // Keeps lists already set at attach time.
        if (!s->lists)
            s->lists = a->lists;
    }
}

void SwitcherParametricAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    // Sizes the parametric table to the node's link count.
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
        static_cast<CFDesignerGraphNodeSwitcherParametric*>(node)->table.Init(a->linkCount);
}

void SwitcherParametricDetachFromGraph(CFDesignerGraphNode* node, void*)
{
    if (node)
        static_cast<CFDesignerGraphNodeSwitcherParametric*>(node)->table.Clear();
}

void SwitcherParametricReadValues(CFDesignerGraphNode* node, void* argument)
{
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (a && node->values)
        static_cast<CFDesignerGraphNodeSwitcherParametric*>(node)->Parameter() = a->F32(116);
}

void SwitcherParametricReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
    {
        const float lo = a->F32(108);
        const float hi = a->F32(112);
        // Sets the table's parameter range from the component's two floats.
        static_cast<CFDesignerGraphNodeSwitcherParametric*>(node)->table.SetRange(lo, hi, 0);
    }
}

void SwitcherParametricReadLinkFields(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    // Gives each link its start value in the table, by link index.
    if (a && a->link >= 0)
        static_cast<CFDesignerGraphNodeSwitcherParametric*>(node)->table.SetStart(
            static_cast<uint32_t>(a->link), a->F32(56));
}

void SwitcherRandomReadValues(CFDesignerGraphNode* node, void* argument)
{
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (a && node->values)
        static_cast<SwitcherRandomValues*>(node->values)->noRepeat = a->U32(172);
}

void SwitcherRandomReadLinkValues(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (!a || a->link < 0 || static_cast<uint32_t>(a->link) >= node->links.count)
        return;
    DesignerLink* link = node->links.entries[a->link].link;
    if (link && link->values)
    {
        const uint32_t w = a->U32(56);
        // Stores the weight in the link's first four value bytes, where LinkWeight reads it.
        std::memcpy(link->values, &w, sizeof w);
    }
}

void SwitcherRandomReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
    {
        auto* s = static_cast<CFDesignerGraphNodeSwitcherRandom*>(node);
        // Fills the name that Raised compares against the queue.
        a->Text(108, kAnimNameSize, s->triggerName);
        s->lists = a->lists;
    }
}

void SwitcherRandomParametricReadValues(CFDesignerGraphNode* node, void* argument)
{
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (!a || !node->values)
        return;
    auto& v = static_cast<CFDesignerGraphNodeSwitcherRandomParametric*>(node)->RandomValues();
    v.noRepeat = a->U32(172);
    v.parameter = a->F32(184);
}

void SwitcherRandomParametricReadLinkFields(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (!a || a->link < 0 || static_cast<uint32_t>(a->link) >= node->links.count)
        return;
    auto* link = static_cast<DesignerRandomParametricLink*>(node->links.entries[a->link].link);
    // The inclusive range that Draw tests the parameter against.
    link->rangeMinimum = a->F32(60);
    link->rangeMaximum = a->F32(64);
}

void SwitcherSequencerReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    if (AnimGraphHookArgs* a = SwitcherArgs(node, argument))
    {
        auto* s = static_cast<CFDesignerGraphNodeSwitcherSequencer*>(node);
        a->Text(108, kAnimNameSize, s->triggerName);
        s->lists = a->lists;
    }
}

void SwitcherSequencerReadLinkFields(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    AnimGraphHookArgs* a = SwitcherArgs(node, argument);
    if (!a || a->link < 0 || static_cast<uint32_t>(a->link) >= node->links.count)
        return;
    // Bounds the text by the component bytes after offset 56; a component of 56 bytes or less
    // gives no room.
    const uint32_t room = a->componentSize > 56 ? a->componentSize - 56 : 0;
    a->Text(56, room < kAnimNameSize ? room : kAnimNameSize,
            static_cast<DesignerSequencerLink*>(node->links.entries[a->link].link)->name);
}
