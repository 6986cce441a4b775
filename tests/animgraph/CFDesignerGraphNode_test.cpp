// Designer nodes: graph block and playback layouts, attaching and releasing children, values and events.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphClasses.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a designer class record from sizes and three alignments; the second alignment slot is
// always 4.
DesignerClassRecord Record(const char* name, uint16_t nodeSize, uint16_t valuesSize, uint16_t linkValuesSize,
                           uint16_t linkSize, uint8_t nodeAlign, uint8_t linkValuesAlign, uint8_t linkAlign)
{
    DesignerClassRecord r{};
    r.name = name;
    r.baseName = "";
    r.nodeSize = nodeSize;
    r.valuesSize = valuesSize;
    r.linkValuesSize = linkValuesSize;
    r.linkSize = linkSize;
    r.alignments[0] = nodeAlign;
    r.alignments[1] = 4;
    r.alignments[2] = linkValuesAlign;
    r.alignments[3] = linkAlign;
    return r;
}

// Size of one link list entry, which every expected list-to-entries offset below adds.
constexpr uint32_t kListEntry = sizeof(DesignerLinkListEntry);

// RecordEvent pushes into whatever vector this points at, so it must be set before any listener
// event fires and cleared afterwards.
std::vector<GraphListenerEvent>* g_events = nullptr;
void RecordEvent(const GraphListenerEvent& e)
{
    g_events->push_back(e);
}
} // namespace

TEST(AnimGraphLayout, GraphBlockOffsetsFollowAlignmentOrderAndLastEntry)
{
    DesignerClassRegistry registry(4);
    registry.Register(Record("A", 30, 0, 0, 20, 4, 4, 4));  // no values
    registry.Register(Record("B", 40, 10, 4, 20, 8, 4, 8)); // values, one-word link values
    registry.Register(Record("C", 8, 0, 2, 36, 8, 2, 8));   // entry size 38, stride 40
    FinaliseDesignerClasses(registry);

    // Four nodes of classes A, B, A and C, with 0, 2, 1 and 2 links.
    const int32_t classes[] = {0, 1, 0, 2};
    const uint32_t links[] = {0, 2, 1, 2};
    GraphLayoutEntry e[4];
    uint32_t size = 0;
    ASSERT_TRUE(ComputeGraphLayout(registry, classes, links, 4, e, &size));
    // A, no links: nothing after its (empty) values.
    EXPECT_EQ(e[0].nodeOffset, 0u);
    EXPECT_EQ(e[0].valuesOffset, 32);
    EXPECT_EQ(e[0].linkListOffset, kNoGraphLinks);
    EXPECT_EQ(e[0].linkEntriesOffset, kNoGraphLinks);
    // B: node on 8, values after it, list then entries of stride 24.
    EXPECT_EQ(e[1].nodeOffset, 32u);
    EXPECT_EQ(e[1].valuesOffset, 72);
    // B's values end at 72 + 10 = 82, and the list is 8-aligned to 88. The entries follow two list
    // entries, again 8-aligned. Each entry is link 20 plus link values 4, which is 24 bytes.
    const uint32_t list1 = (82 + 7) / 8 * 8;
    EXPECT_EQ(e[1].linkListOffset, list1);
    const uint32_t entries1 = (list1 + 2 * kListEntry + 7) / 8 * 8;
    EXPECT_EQ(e[1].linkEntriesOffset, entries1);
    const uint32_t node2 = entries1 + 24 + 24;
    EXPECT_EQ(e[2].nodeOffset, node2);
    const uint32_t values2 = (node2 + 30 + 3) / 4 * 4;
    EXPECT_EQ(e[2].valuesOffset, values2);
    // The second A has one link and no link values, so its entry is just the 20-byte link.
    const uint32_t list2 = (values2 + 7) / 8 * 8;
    EXPECT_EQ(e[2].linkListOffset, list2);
    const uint32_t entries2 = list2 + kListEntry;
    EXPECT_EQ(e[2].linkEntriesOffset, entries2);
    // C: the last of its two entries takes 38 bytes, not the stride of 40.
    const uint32_t node3 = (entries2 + 20 + 7) / 8 * 8;
    EXPECT_EQ(e[3].nodeOffset, node3);
    const uint32_t entries3 = e[3].linkEntriesOffset;
    EXPECT_EQ(size, entries3 + 40 + 38);
}

TEST(AnimGraphLayout, GraphsPastTheSixteenBitOffsetsAreRefused)
{
    DesignerClassRegistry registry(4);
    registry.Register(Record("Big", 16, 40000, 0, 24, 8, 4, 8));
    registry.Register(Record("Linked", 16, 0, 4, 24, 8, 4, 8));
    FinaliseDesignerClasses(registry);
    GraphLayoutEntry e[2];
    uint32_t size = 0;
    testing::internal::CaptureStderr();
    // Two nodes with 40000 value bytes each pass 65535. So do 3000 links of 24 bytes, and class 7
    // is not registered; all three are refused.
    const int32_t twoBig[] = {0, 0};
    const uint32_t none[] = {0, 0};
    EXPECT_FALSE(ComputeGraphLayout(registry, twoBig, none, 2, e, &size));
    const int32_t linked[] = {1};
    const uint32_t many[] = {3000};
    EXPECT_FALSE(ComputeGraphLayout(registry, linked, many, 1, e, &size));
    const int32_t unknown[] = {7};
    EXPECT_FALSE(ComputeGraphLayout(registry, unknown, none, 1, e, &size));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("65535"), std::string::npos);
    // One big node still fits.
    EXPECT_TRUE(ComputeGraphLayout(registry, twoBig, none, 1, e, &size));
}

TEST(AnimGraphLayout, PlaybackLayoutsForLinkAndBoneCounts)
{
    RegisterAnimGraphModule();
    const PlaybackClassRecord* blender = FindPlaybackClassRecord("CFPlaybackGraphNodeBlender");
    ASSERT_NE(blender, nullptr);
    for (int32_t links : {0, 1, 3})
        for (int32_t bones : {1, 33, 255})
        {
            SCOPED_TRACE(testing::Message() << links << " links, " << bones << " bones");
            PlaybackLayout l;
            ASSERT_TRUE(ComputePlaybackLayoutFor(l, blender, links, bones));
            // The bone mask takes one 4-byte word per 32 bones, rounded up: 33 bones need 8 bytes.
            // Link use bits are sized the same way from the link count.
            const int32_t maskBytes = 4 * ((bones + 31) / 32);
            EXPECT_EQ(l.boneMaskBytes, maskBytes);
            EXPECT_EQ(l.linkUseBytes, 4 * ((links + 31) / 32));
            // Layout order is node, node mask, link use bits, 8-aligned link entries, link
            // objects, per-link mask records and per-link mask bits. The total must stay within
            // one node block.
            EXPECT_GE(l.nodeMaskOffset, static_cast<int32_t>(blender->nodeSize));
            EXPECT_EQ(l.linkUseOffset, l.nodeMaskOffset + maskBytes);
            EXPECT_GE(l.linkEntriesOffset, l.linkUseOffset + l.linkUseBytes);
            EXPECT_EQ(l.linkEntriesOffset % 8, 0);
            EXPECT_EQ(l.linkObjectsOffset, l.linkEntriesOffset + links * static_cast<int32_t>(sizeof(PlaybackLinkEntry)));
            EXPECT_GE(l.linkMaskRecordsOffset, l.linkObjectsOffset + links * static_cast<int32_t>(blender->linkSize));
            EXPECT_EQ(l.linkMaskBitsOffset, l.linkMaskRecordsOffset + links * static_cast<int32_t>(sizeof(BoneMask)));
            EXPECT_EQ(l.memorySize, l.linkMaskBitsOffset + links * maskBytes);
            EXPECT_LE(l.memorySize, static_cast<int32_t>(kPlaybackNodeBlockSize));

            PlaybackNodePool pool(2);
            CFPlaybackGraphNode* node = CreatePlaybackNode(l, &pool);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->boneMask.boneCount, static_cast<uint32_t>(bones));
            // The last mask word has the low bones % 32 bits set, or all 32 bits when that is 0.
            // For 33 bones, word 1 is 1; for 255 bones, word 7 is 0x7FFFFFFF.
            EXPECT_EQ(node->boneMask.words[(bones - 1) / 32], bones % 32 ? (1u << (bones % 32)) - 1 : ~0u);
            for (int32_t i = 0; i < links; ++i)
            {
                const BoneMask* m = l.LinkMask(node, static_cast<uint32_t>(i));
                EXPECT_EQ(m->boneCount, static_cast<uint32_t>(bones));
                // Each link's mask covers exactly the bone count: the last bone is set and the one
                // past it is not.
                EXPECT_TRUE(BoneMaskTest(*m, static_cast<uint32_t>(bones - 1)));
                EXPECT_FALSE(BoneMaskTest(*m, static_cast<uint32_t>(bones)));
            }
            EXPECT_EQ(node->linkPool.capacity, links);
            DestroyPlaybackNode(node, &pool);
            EXPECT_EQ(pool.InUse(), 0u);
        }
}

TEST(AnimGraphLayout, PlaybackNodeLargerThanTheBlockIsRefused)
{
    PlaybackClassRecord big{};
    big.name = "Huge";
    big.nodeSize = kPlaybackNodeBlockSize - 64;
    big.linkSize = 64;
    big.nodeAlignment = big.linkAlignment = 8;
    big.createNode = &CreateRootPlaybackNode;
    big.createLink = &CreateRootPlaybackLink;
    PlaybackLayout l;
    testing::internal::CaptureStderr();
    // The node alone takes the block minus 64, so three 64-byte links plus masks cannot fit. The
    // failure logs "not made" and leaves playbackClass null, so no node can be created from the
    // layout.
    EXPECT_FALSE(ComputePlaybackLayoutFor(l, &big, 3, 255));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not made"), std::string::npos);
    EXPECT_EQ(l.playbackClass, nullptr);
    PlaybackNodePool pool(1);
    EXPECT_EQ(CreatePlaybackNode(l, &pool), nullptr);
    EXPECT_EQ(pool.InUse(), 0u);
}

TEST(AnimGraphDesigner, ChildOfTwoParentsHasOnePlaybackNodeStartedOnce)
{
    // 0 and 1: blenders with one link each, both to the clip node 2.
    TestGraph g({"CFDesignerGraphNodeBlender", "CFDesignerGraphNodeBlender", "CFDesignerGraphNodeAnim"}, {1, 1, 0}, 3);
    g.Link(0, 0, 2);
    g.Link(1, 0, 2);
    std::vector<GraphListenerEvent> events;
    g_events = &events;
    // Every node reports to the same listener, whose user value 77 comes back in each event.
    GraphListener listener{&RecordEvent, 77};
    for (CFDesignerGraphNode* n : g.nodes)
        n->listener = &listener;
    PlaybackNodePool pool(4);
    g.nodes[0]->playback = CreatePlaybackNode(g.nodes[0]->layout, &pool);
    g.nodes[1]->playback = CreatePlaybackNode(g.nodes[1]->layout, &pool);
    ASSERT_TRUE(g.nodes[0]->playback && g.nodes[1]->playback);
    CFDesignerGraphNode* child = g.nodes[2];
    child->nodeKey = 0x1234;
    child->useKey = 0x55;
    child->parameters = 0x99;

    // The first attachment creates the child's playback node. It copies parameters, nodeKey and
    // useKey into descriptive slots 0, 1 and 2 and records the designer node.
    PlaybackLinkEntry* a = g.nodes[0]->AttachChild(g.nodes[0]->links.entries[0], 0, nullptr, &pool);
    ASSERT_NE(a, nullptr);
    CFPlaybackGraphNode* shared = child->playback;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(a->child, shared);
    EXPECT_EQ(shared->referenceCount, 1);
    EXPECT_EQ(shared->descriptive[0], 0x99u);
    EXPECT_EQ(shared->descriptive[1], 0x1234u);
    EXPECT_EQ(shared->descriptive[2], 0x55u);
    EXPECT_EQ(shared->designer, child);
    EXPECT_EQ(a->link->index, 0);
    EXPECT_EQ(g.nodes[0]->links.entries[0].link->playbackLink, a);

    // The second parent reuses the same playback node and only raises the counts. The pool holds
    // two parents and one shared child, which is three nodes.
    PlaybackLinkEntry* b = g.nodes[1]->AttachChild(g.nodes[1]->links.entries[0], 0, nullptr, &pool);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(child->playback, shared);
    EXPECT_EQ(shared->referenceCount, 2);
    EXPECT_EQ(child->attachCount, 2);
    EXPECT_EQ(child->linkedAttachCount, 2);
    EXPECT_EQ(pool.InUse(), 3u);

    g.nodes[0]->ReleaseChild(g.nodes[0]->links.entries[0], 0, &pool);
    EXPECT_EQ(child->playback, shared);
    EXPECT_EQ(shared->referenceCount, 1);
    // Only the last release returns the shared node to the pool and clears the child's playback
    // pointer.
    g.nodes[1]->ReleaseChild(g.nodes[1]->links.entries[0], 0, &pool);
    EXPECT_EQ(child->playback, nullptr);
    EXPECT_EQ(child->attachCount, 0);
    EXPECT_EQ(pool.InUse(), 2u);
    EXPECT_EQ(g.nodes[0]->playback->ActiveLinkCount(), 0u);

    // Started once (event 0 with -1), attached twice (2 with the index), stopped once, released twice.
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const GraphListenerEvent& e : events)
    {
        seen.emplace_back(e.event, e.argument);
        EXPECT_EQ(e.user, 77u);
        EXPECT_EQ(e.classIndex, e.node->buildRecord->classIndex);
    }
    // The stop event for the child comes after the first release but before the second release's
    // event.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {2, 0}, {2, 0}, {3, 0}, {1, -1}, {3, 0}}));
    EXPECT_EQ(events[0].node, child);
    EXPECT_EQ(events[1].node, g.nodes[0]);
    g_events = nullptr;
    DestroyPlaybackNode(g.nodes[0]->playback, &pool);
    DestroyPlaybackNode(g.nodes[1]->playback, &pool);
    EXPECT_EQ(pool.InUse(), 0u);
}

TEST(AnimGraphDesigner, AttachGivesNullWithoutAPlaybackNodeOrPoolRoom)
{
    TestGraph g({"CFDesignerGraphNodeBlender", "CFDesignerGraphNode", "CFDesignerGraphNodeAnim"}, {2, 0, 0}, 3);
    g.Link(0, 0, 1);
    g.Link(0, 1, 2);
    PlaybackNodePool pool(1);
    g.nodes[0]->playback = CreatePlaybackNode(g.nodes[0]->layout, &pool);
    // The root class evaluates nothing.
    EXPECT_EQ(g.nodes[0]->AttachChild(g.nodes[0]->links.entries[0], 0, nullptr, &pool), nullptr);
    EXPECT_EQ(g.nodes[1]->attachCount, 0);
    // The pool is full.
    EXPECT_EQ(g.nodes[0]->AttachChild(g.nodes[0]->links.entries[1], 1, nullptr, &pool), nullptr);
    EXPECT_EQ(g.nodes[2]->playback, nullptr);
    EXPECT_EQ(g.nodes[0]->playback->ActiveLinkCount(), 0u);
    // A child whose playback node would pass the node block makes none, whatever room the pool has.
    testing::internal::CaptureStderr();
    // A layout of 40 links at 255 bones passes the node block and is refused, so attaching fails
    // even with a roomy pool.
    EXPECT_FALSE(g.nodes[2]->ComputePlaybackLayout(40, 255));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not made"), std::string::npos);
    PlaybackNodePool roomy(2);
    EXPECT_EQ(g.nodes[0]->AttachChild(g.nodes[0]->links.entries[1], 1, nullptr, &roomy), nullptr);
    EXPECT_EQ(roomy.InUse(), 0u);
    EXPECT_EQ(g.nodes[2]->attachCount, 0);
    DestroyPlaybackNode(g.nodes[0]->playback, &pool);
}

TEST(AnimGraphDesigner, CopyStateCopiesValuesOnlyForClassesWithValues)
{
    TestGraph g({"CFDesignerGraphNodeBlender", "CFDesignerGraphNodeBlender", "CFDesignerGraphNodeAnim",
                 "CFDesignerGraphNodeAnim"},
                {1, 1, 0, 0}, 3);
    // A blender has a one-byte value block; a clip node has its class's value size.
    EXPECT_EQ(g.nodes[0]->valuesSize, 1u);
    EXPECT_EQ(g.nodes[2]->valuesSize, GetDesignerClass(5)->valuesSize);

    // Blender: no value bytes, but the link values and the attach state come over.
    std::memset(g.nodes[1]->values, 0xAB, 4);
    std::memset(g.nodes[0]->values, 0x00, 4);
    *static_cast<float*>(g.nodes[1]->links.entries[0].link->values) = 0.75f;
    g.nodes[1]->attachCount = 3;
    // CopyStateFrom leaves the blender's value byte at 0 despite the source's 0xAB. It copies link
    // values and attachCount.
    g.nodes[0]->CopyStateFrom(*g.nodes[1], nullptr);
    EXPECT_EQ(*static_cast<uint8_t*>(g.nodes[0]->values), 0u);
    EXPECT_EQ(*static_cast<float*>(g.nodes[0]->links.entries[0].link->values), 0.75f);
    EXPECT_EQ(g.nodes[0]->attachCount, 3);
    EXPECT_TRUE(g.nodes[0]->links.entries[0].link->LinkValuesEqual(g.nodes[1]->links.entries[0].link->values, 4));

    std::memset(g.nodes[3]->values, 0x5C, g.nodes[3]->valuesSize);
    EXPECT_FALSE(g.nodes[2]->ValuesEqual(g.nodes[3]->values, g.nodes[2]->valuesSize));
    // A clip node's value bytes are copied, after which both value blocks compare equal.
    g.nodes[2]->CopyStateFrom(*g.nodes[3], nullptr);
    EXPECT_TRUE(g.nodes[2]->ValuesEqual(g.nodes[3]->values, g.nodes[2]->valuesSize));
}

TEST(AnimGraphDesigner, ActivationWalkVisitsActiveChildrenOncePerStamp)
{
    // Every child counts as active, and each Activate call is counted.
    struct Active : CFDesignerGraphNode
    {
        bool IsChildActive(int32_t) override { return true; }
        int32_t activations = 0;
        int32_t Activate(void*) override { return ++activations; }
    };
    alignas(16) unsigned char mem[3][sizeof(Active)];
    Active* n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = new (mem[i]) Active();
    DesignerLinkListEntry e0[2] = {{n[1], nullptr}, {n[2], nullptr}};
    DesignerLinkListEntry e1[1] = {{n[2], nullptr}};
    n[0]->links.entries = e0;
    n[0]->links.count = 2;
    n[1]->links.entries = e1;
    n[1]->links.count = 1;
    n[2]->updateDone = 1;
    // Node 2 is linked from both 0 and 1. The walk with stamp 5 activates it once, counts one
    // activation and clears its updateDone.
    StartSubtree(n[0], 5, ActivationWalk{nullptr, 1});
    EXPECT_EQ(n[0]->activations, 1);
    EXPECT_EQ(n[1]->activations, 1);
    EXPECT_EQ(n[2]->activations, 1); // reached twice, started once
    EXPECT_EQ(n[2]->activationCounter, 1u);
    EXPECT_EQ(n[2]->updateDone, 0u);
    // A later walk with a new stamp marks each reached node's update as done.
    PostUpdateWalk(n[0], 6);
    EXPECT_EQ(n[1]->updateDone, 1u);
    EXPECT_EQ(n[2]->updateDone, 1u);
    for (Active* a : n)
    {
        // The link lists point at local arrays, so they are emptied before each node is destroyed
        // in place.
        a->links = DesignerLinkList{};
        a->~Active();
    }
}
