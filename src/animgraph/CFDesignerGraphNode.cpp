// The root designer node: values, links, listener events, attaching and releasing children, layouts.
#include "animgraph/CFDesignerGraphNode.h"

#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <cstring>
#include <new>

namespace
{
uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    // A zero alignment is treated as 1 so the division below never divides by zero; for example,
    // RoundUp(13, 8) gives (13 + 7) / 8 * 8 = 16, and RoundUp(16, 8) stays 16.
    alignment = alignment ? alignment : 1;
    return (value + alignment - 1) / alignment * alignment;
}
} // namespace

void DesignerLink::CopyLinkFrom(const DesignerLink& other)
{
    // Copies this link's own valuesSize bytes from the other link, so both links are expected to
    // share one link class.
    CopyLinkValueBytes(other.values, valuesSize);
    playbackLink = other.playbackLink;
}

void DesignerLink::CopyLinkValueBytes(const void* source, uint32_t size)
{
    if (values && source && size)
        std::memcpy(values, source, size);
}

bool DesignerLink::LinkValuesEqual(const void* source, uint32_t size) const
{
    // A zero size counts as equal even when either pointer is null.
    if (!size)
        return true;
    return values && source && std::memcmp(values, source, size) == 0;
}

BoneMask* PlaybackLayout::LinkMask(CFPlaybackGraphNode* node, uint32_t index) const
{
    // Index must be below linkCount; a negative or zero linkCount, as in a layout that was never
    // computed, yields null.
    if (!node || linkCount <= 0 || index >= static_cast<uint32_t>(linkCount))
        return nullptr;
    // The mask records form an array of BoneMask at linkMaskRecordsOffset inside the node's own
    // block, one per link.
    return reinterpret_cast<BoneMask*>(reinterpret_cast<uint8_t*>(node) + linkMaskRecordsOffset) + index;
}

bool ComputePlaybackLayoutFor(PlaybackLayout& l, const PlaybackClassRecord* pc, int32_t n, int32_t b)
{
    // The inputs are stored before validation, so a refused layout still shows the counts that
    // were asked for.
    l.playbackClass = pc;
    l.linkCount = n;
    l.boneCount = b;
    if (!pc)
        return false;
    // Bone counts above 255 or link counts above 0xFFFF are refused, and the class is cleared so
    // CreatePlaybackNode makes nothing.
    if (n < 0 || b < 0 || b > 255 || n > 0xFFFF)
    {
        qkLog("AnimGraph: playback layout of %s refused (%d links, %d bones)\n", pc->name, n, b);
        l.playbackClass = nullptr;
        return false;
    }
    const uint32_t links = static_cast<uint32_t>(n);
    const uint32_t maskBytes = BoneMaskBytes(static_cast<uint32_t>(b));
    // The block runs in this order: node object, node bone mask, link-use bits, link entries, link
    // objects, per-link BoneMask records, then per-link mask bits; off is 64-bit so the sums
    // cannot wrap before the size check.
    uint64_t off = RoundUp(pc->nodeSize, 8);
    l.boneMaskBytes = static_cast<int32_t>(maskBytes);
    l.nodeMaskOffset = static_cast<int32_t>(off);
    off += maskBytes;
    l.linkUseOffset = static_cast<int32_t>(off);
    l.linkUseBytes = static_cast<int32_t>(BoneMaskBytes(links));
    off += BoneMaskBytes(links);
    off = RoundUp(static_cast<uint32_t>(off), alignof(PlaybackLinkEntry));
    l.linkEntriesOffset = static_cast<int32_t>(off);
    off += uint64_t{links} * sizeof(PlaybackLinkEntry);
    off = RoundUp(static_cast<uint32_t>(off), pc->linkAlignment);
    l.linkObjectsOffset = static_cast<int32_t>(off);
    // Each link object takes its size rounded up to its alignment, so the links sit at a fixed
    // stride, the same stride handed to InitLinks.
    off += uint64_t{links} * RoundUp(pc->linkSize, pc->linkAlignment);
    off = RoundUp(static_cast<uint32_t>(off), alignof(BoneMask));
    l.linkMaskRecordsOffset = static_cast<int32_t>(off);
    off += uint64_t{links} * sizeof(BoneMask);
    l.linkMaskBitsOffset = static_cast<int32_t>(off);
    off += uint64_t{links} * maskBytes;
    // memorySize is clamped to fit int32, but the real limit is the block-size check that follows.
    l.memorySize = static_cast<int32_t>(off > 0x7FFFFFFF ? 0x7FFFFFFF : off);
    if (off > kPlaybackNodeBlockSize)
    {
        qkLog("AnimGraph: playback node of %s needs %u bytes (%d links, %d bones), more than %u; not made\n",
              pc->name, static_cast<unsigned>(off), n, b, kPlaybackNodeBlockSize);
        l.playbackClass = nullptr;
        return false;
    }
    return true;
}

CFPlaybackGraphNode* CreatePlaybackNode(const PlaybackLayout& l, PlaybackNodeAllocator* allocator)
{
    if (!l.playbackClass || !l.playbackClass->createNode || !allocator || l.memorySize <= 0)
        return nullptr;
    auto* memory = static_cast<uint8_t*>(allocator->Allocate(static_cast<uint32_t>(l.memorySize)));
    if (!memory)
        return nullptr;
    // The block is zeroed before the node is constructed, so any part the constructor and the mask
    // setup leave untouched reads as zero.
    std::memset(memory, 0, static_cast<size_t>(l.memorySize));
    CFPlaybackGraphNode* node = l.playbackClass->createNode(memory);
    // The node keeps a pointer to the layout, so the layout must outlive every node made from it.
    node->layout = &l;
    BoneMaskInit(node->boneMask, reinterpret_cast<uint32_t*>(memory + l.nodeMaskOffset),
                 static_cast<uint32_t>(l.boneCount));
    node->boneMask.owner = node;
    if (l.linkCount > 0)
    {
        const uint32_t n = static_cast<uint32_t>(l.linkCount);
        node->InitLinks(n, reinterpret_cast<uint32_t*>(memory + l.linkUseOffset),
                        memory + l.linkEntriesOffset, memory + l.linkObjectsOffset, sizeof(PlaybackLinkEntry),
                        RoundUp(l.playbackClass->linkSize, l.playbackClass->linkAlignment));
        for (uint32_t i = 0; i < n; ++i)
        {
            BoneMask* mask = l.LinkMask(node, i);
            // The records lie in raw memory, so each BoneMask is placement-constructed before
            // BoneMaskInit points it at its bits, which begin i * boneMaskBytes past
            // linkMaskBitsOffset.
            new (mask) BoneMask();
            BoneMaskInit(*mask,
                         reinterpret_cast<uint32_t*>(memory + l.linkMaskBitsOffset + i * l.boneMaskBytes),
                         static_cast<uint32_t>(l.boneCount));
            mask->owner = node;
        }
    }
    return node;
}

void DestroyPlaybackNode(CFPlaybackGraphNode* node, PlaybackNodeAllocator* allocator)
{
    if (!node)
        return;
    // Nodes are built in allocator memory by the class's create function, so the destructor is
    // called explicitly and the memory goes back to the allocator separately.
    node->~CFPlaybackGraphNode();
    if (allocator)
        allocator->Free(node);
}

CFDesignerGraphNode::CFDesignerGraphNode(const char* playbackClassName, uint32_t size)
{
    layout.playbackClass = playbackClassName ? FindPlaybackClassRecord(playbackClassName) : nullptr;
    // A size of 1 stands for no values; CopyValueBytes and ValuesEqual treat any size below 2 as
    // empty.
    valuesSize = size ? size : 1;
}

CFDesignerGraphNode::~CFDesignerGraphNode()
{
    layout = PlaybackLayout{};
    attachCount = linkedAttachCount = 0;
    links = DesignerLinkList{};
}

void CFDesignerGraphNode::Notify(int32_t event, int32_t argument)
{
    if (!listener || !listener->callback)
        return;
    // A node without a build record reports class index -1.
    const GraphListenerEvent e{this, argument, buildRecord ? buildRecord->classIndex : -1, event,
                               listener->user};
    listener->callback(e);
}

void CFDesignerGraphNode::OnStarted()
{
    // Each start resets the activation count that StartSubtree increments.
    activationCounter = 0;
    Notify(0, -1);
}

void CFDesignerGraphNode::OnStopped()
{
    Notify(1, -1);
}

void CFDesignerGraphNode::OnChildAttached(int32_t index)
{
    Notify(2, index);
}

void CFDesignerGraphNode::OnChildReleased(int32_t index)
{
    Notify(3, index);
}

PlaybackLinkEntry* CFDesignerGraphNode::AttachChild(DesignerLinkListEntry& entry, int32_t index,
                                                    void* argument, PlaybackNodeAllocator* allocator)
{
    CFDesignerGraphNode* child = entry.child;
    if (!child || !playback)
        return nullptr;
    // A child that is already attached elsewhere reuses its existing playback node, so one
    // playback node can sit under several parents and referenceCount counts those links.
    CFPlaybackGraphNode* node = child->attachCount > 0 ? child->playback : nullptr;
    bool created = false;
    if (!node)
    {
        node = CreatePlaybackNode(child->layout, allocator);
        created = node != nullptr;
    }
    if (!node)
        return nullptr;
    PlaybackLinkEntry* linkEntry = playback->AddLink(node);
    if (!linkEntry)
    {
        // Only a node created by this call is destroyed on failure; a reused node still belongs to
        // its other parents.
        if (created)
            DestroyPlaybackNode(node, allocator);
        return nullptr;
    }
    ++node->referenceCount;
    node->descriptive[0] = child->parameters;
    node->descriptive[1] = child->nodeKey;
    node->descriptive[2] = child->useKey;
    if (entry.link)
        entry.link->playbackLink = linkEntry;
    ++child->linkedAttachCount;
    const bool first = child->attachCount == 0;
    // playback is set before the start sequence so that BindPlaybackNode and the activation hooks
    // see the new node.
    if (first)
        child->playback = node;
    ++child->attachCount;
    if (first)
    {
        // The start sequence runs only on the first attachment: OnStarted, clearing updateDone so
        // the update walks visit the child again, validation, activation, then binding.
        child->OnStarted();
        child->updateDone = 0;
        child->ValidateValues();
        child->ActivateBegin();
        child->ActivateEnd();
        if (child->playback)
            child->BindPlaybackNode(argument);
    }
    OnChildAttached(index);
    OnLinkAttached(linkEntry);
    // The index is written after OnLinkAttached, so that hook cannot read it from the link.
    linkEntry->link->index = index;
    return linkEntry;
}

void CFDesignerGraphNode::BindPlaybackNode(void*)
{
    if (playback)
        playback->Bind(passes, this, ownerWord);
}

void CFDesignerGraphNode::ReleaseChild(DesignerLinkListEntry& entry, int32_t index,
                                       PlaybackNodeAllocator* pool)
{
    CFDesignerGraphNode* child = entry.child;
    // A link with no playback link was never attached, so the call does nothing.
    PlaybackLinkEntry* linkEntry = entry.link ? entry.link->playbackLink : nullptr;
    if (!child || !linkEntry || !playback)
        return;
    CFPlaybackGraphNode* node = linkEntry->child;
    // The designer link forgets its playback link first, so a repeated release of the same entry
    // returns early.
    entry.link->playbackLink = nullptr;
    // When this is the last reference, OnLastRelease and LeavePasses run before the count drops
    // and the link is removed.
    if (node && node->referenceCount <= 1)
    {
        node->OnLastRelease();
        node->LeavePasses();
    }
    if (node)
        --node->referenceCount;
    playback->RemoveLink(linkEntry);
    if (child->linkedAttachCount > 0)
        --child->linkedAttachCount;
    // The child stops only when its last attachment goes; with two parents, the first release just
    // lowers attachCount from 2 to 1.
    if (child->attachCount > 0 && --child->attachCount == 0)
    {
        child->playback = nullptr;
        child->OnStopped();
    }
    // Destruction comes after RemoveLink and OnStopped, so neither of them touches freed memory.
    if (node && node->referenceCount <= 0)
        DestroyPlaybackNode(node, pool);
    OnChildReleased(index);
}

bool CFDesignerGraphNode::ComputePlaybackLayout(int32_t linkCount, int32_t boneCount)
{
    return ComputePlaybackLayoutFor(layout, layout.playbackClass, linkCount, boneCount);
}

void CFDesignerGraphNode::ValidateValues()
{
    for (uint32_t i = 0; i < links.count; ++i)
        if (links.entries[i].link)
            links.entries[i].link->ValidateLinkValues();
}

void CFDesignerGraphNode::CopyStateFrom(const CFDesignerGraphNode& other, void*)
{
    CopyValueBytes(other.values, valuesSize);
    // The playback node and attach count are copied as they are, so both designer nodes then point
    // at the same playback node.
    playback = other.playback;
    attachCount = other.attachCount;
    // Only the links both nodes have are copied; with 3 and 5 links, the first 3 are copied.
    const uint32_t n = links.count < other.links.count ? links.count : other.links.count;
    for (uint32_t i = 0; i < n; ++i)
        if (links.entries[i].link && other.links.entries[i].link)
            links.entries[i].link->CopyLinkFrom(*other.links.entries[i].link);
}

void CFDesignerGraphNode::CopyValueBytes(const void* source, uint32_t size)
{
    // Sizes below 2 copy nothing, matching the 1 the constructor stores for an empty values block.
    if (size < 2 || !values || !source)
        return;
    std::memcpy(values, source, size);
}

bool CFDesignerGraphNode::ValuesEqual(const void* source, uint32_t size) const
{
    if (size < 2)
        return true;
    return values && source && std::memcmp(values, source, size) == 0;
}

void StartSubtree(CFDesignerGraphNode* node, uint32_t stamp, const ActivationWalk& walk)
{
    // Only a restart clears updateDone; otherwise a node already post-updated this frame stays
    // skipped by the update walks.
    if (walk.restart)
        node->updateDone = 0;
    node->walkMark = 1;
    node->ValidateValues();
    node->ActivateBegin();
    node->Activate(walk.argument);
    node->ActivateEnd();
    ++node->activationCounter;
    // The stamp is set before the children are visited, so a child reached through two parents in
    // one walk is started only once.
    node->visitStamp = stamp;
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        CFDesignerGraphNode* child = node->links.entries[i].child;
        if (node->IsChildActive(static_cast<int32_t>(i)) && child && child->visitStamp != stamp)
            StartSubtree(child, stamp, walk);
    }
}

// Attaches every active child below node, descending only into children not attached before.
void AttachSubtree(CFDesignerGraphNode* node, PlaybackNodeAllocator* allocator)
{
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        DesignerLinkListEntry& entry = node->links.entries[i];
        if (!entry.child || !node->IsChildActive(static_cast<int32_t>(i)))
            continue;
        // Whether the child was attached before is read before AttachChild raises attachCount;
        // only a newly attached child has its own subtree attached, so a shared subtree is
        // attached once.
        const bool before = entry.child->attachCount > 0;
        if (node->AttachChild(entry, static_cast<int32_t>(i), nullptr, allocator) && !before)
            AttachSubtree(entry.child, allocator);
    }
}

// Releases every attached link below node, children whose last attachment it is first.
void ReleaseSubtree(CFDesignerGraphNode* node, PlaybackNodeAllocator* allocator)
{
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        DesignerLinkListEntry& entry = node->links.entries[i];
        if (!entry.link || !entry.link->playbackLink)
            continue;
        // When this link holds the child's last attachment, the child's own links are released
        // first, while its playback node still exists.
        if (entry.child && entry.child->attachCount == 1)
            ReleaseSubtree(entry.child, allocator);
        node->ReleaseChild(entry, static_cast<int32_t>(i), allocator);
    }
}
// The walk calls PreUpdate on children only, never on the node it starts from; a visited child is
// stamped, then its children follow depth-first.
void PreUpdateWalk(CFDesignerGraphNode* node, uint32_t stamp)
{
    node->walkMark = 1;
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        CFDesignerGraphNode* child = node->links.entries[i].child;
        // Children marked updateDone by PostUpdateWalk are skipped until a restart or a first
        // attachment clears the mark.
        if (!node->IsChildActive(static_cast<int32_t>(i)) || !child || child->updateDone ||
            child->visitStamp == stamp)
            continue;
        child->PreUpdate();
        child->visitStamp = stamp;
        PreUpdateWalk(child, stamp);
    }
}

void PostUpdateWalk(CFDesignerGraphNode* node, uint32_t stamp)
{
    node->walkMark = 1;
    for (uint32_t i = 0; i < node->links.count; ++i)
    {
        CFDesignerGraphNode* child = node->links.entries[i].child;
        if (!node->IsChildActive(static_cast<int32_t>(i)) || !child || child->updateDone ||
            child->visitStamp == stamp)
            continue;
        child->PostUpdate();
        // Marking the child done stops later walks from updating it again before it is cleared.
        child->updateDone = 1;
        child->visitStamp = stamp;
        PostUpdateWalk(child, stamp);
    }
}

bool ComputeGraphLayout(const DesignerClassRegistry& registry, const int32_t* classIndices,
                        const uint32_t* linkCounts, uint32_t count, GraphLayoutEntry* entries,
                        uint32_t* blockSize)
{
    uint64_t off = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DesignerClassRecord* r = registry.Get(classIndices[i]);
        if (!r)
        {
            qkLog("AnimGraph: graph node %u has unknown class %d\n", i, classIndices[i]);
            return false;
        }
        GraphLayoutEntry& e = entries[i];
        // Each node starts at its class's node alignment, and its values follow at the values
        // alignment.
        off = RoundUp(static_cast<uint32_t>(off), r->alignments[0]);
        e.nodeOffset = static_cast<uint32_t>(off);
        off += r->nodeSize;
        off = RoundUp(static_cast<uint32_t>(off), r->alignments[1]);
        const uint64_t valuesOffset = off;
        off += r->valuesSize;
        const uint32_t n = linkCounts[i];
        // 0xFFFF in both link offsets marks a node with no links; ConstructGraphNode then leaves
        // its list empty.
        uint64_t listOffset = kNoGraphLinks, linkEntriesOffset = kNoGraphLinks;
        if (n)
        {
            off = RoundUp(static_cast<uint32_t>(off), alignof(DesignerLinkListEntry));
            listOffset = off;
            off += uint64_t{n} * sizeof(DesignerLinkListEntry);
            off = RoundUp(static_cast<uint32_t>(off), r->linkEntryAlignment);
            linkEntriesOffset = off;
            // The last link entry needs only its size, not a full stride; for example, 3 links
            // with stride 48 and size 40 take 2 * 48 + 40 = 136 bytes.
            off += uint64_t{n - 1} * r->linkEntryStride + r->linkEntrySize;
        }
        // Offsets are stored in 16 bits and 0xFFFF is the no-links marker, so a values offset must
        // stay below it while the running end may reach it.
        if (valuesOffset >= kNoGraphLinks || off > kNoGraphLinks || n > kNoGraphLinks)
        {
            qkLog("AnimGraph: graph block passes 65535 bytes at node %u; graph refused\n", i);
            return false;
        }
        e.valuesOffset = static_cast<uint16_t>(valuesOffset);
        e.linkListOffset = static_cast<uint16_t>(listOffset);
        e.linkEntriesOffset = static_cast<uint16_t>(linkEntriesOffset);
    }
    // The block size is the end of the last node's parts, with no trailing alignment.
    if (blockSize)
        *blockSize = static_cast<uint32_t>(off);
    return true;
}

CFDesignerGraphNode* ConstructGraphNode(const DesignerClassRegistry& registry, int32_t classIndex,
                                        uint32_t linkCount, uint8_t* block, const GraphLayoutEntry& entry)
{
    const DesignerClassRecord* r = registry.Get(classIndex);
    // A class that cannot make links is refused only when the node actually has links.
    if (!r || !r->createNode || (linkCount && !r->createLink))
        return nullptr;
    CFDesignerGraphNode* node = r->createNode(block + entry.nodeOffset);
    node->values = block + entry.valuesOffset;
    // Children start null; each entry holds only its link, whose values lie linkValuesOffset bytes
    // into that link's entry.
    if (linkCount && entry.linkListOffset != kNoGraphLinks)
    {
        node->links.entries = reinterpret_cast<DesignerLinkListEntry*>(block + entry.linkListOffset);
        node->links.capacity = linkCount;
        node->links.count = linkCount;
        for (uint32_t i = 0; i < linkCount; ++i)
        {
            uint8_t* at = block + entry.linkEntriesOffset + static_cast<size_t>(i) * r->linkEntryStride;
            DesignerLink* link = r->createLink(at);
            link->values = at + r->linkValuesOffset;
            node->links.entries[i] = DesignerLinkListEntry{nullptr, link};
        }
    }
    return node;
}

CFDesignerGraphNode* CreateRootDesignerNode(void* memory)
{
    // The root node has no playback class and a values size of 1, so it makes no playback node.
    return new (memory) CFDesignerGraphNode();
}

DesignerLink* CreateRootDesignerLink(void* memory)
{
    return new (memory) DesignerLink();
}
