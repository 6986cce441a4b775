// Graph sets from stored images: uses, references and connections, nodes without classes, damaged images.
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphSet.h"
#include "animgraph/AnimRunContext.h"
#include "animgraph/AnimSyncGroup.h"
#include "animgraph/CFAnimClipNode.h"
#include "animgraph/CFReferenceNode.h"
#include "registry/TypeRegistry.h"
#include "AnimGraphImageBuilder.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace
{
// Set in SetUp and cleared in TearDown; the resolver reads handles from it, so the resources a
// test registers are visible only while that test runs.
std::map<uint32_t, const ActorDataResource*>* g_graphSetTestResources = nullptr;

// Maps a graph handle to a registered resource and returns null when no map is installed or the
// handle is absent; tests pass it to BuildAnimGraphSet and to AnimGraphInstance::SetResolver.
const ActorDataResource* GraphSetTestResolve(void*, uint32_t handle)
{
    if (!g_graphSetTestResources)
        return nullptr;
    auto it = g_graphSetTestResources->find(handle);
    return it == g_graphSetTestResources->end() ? nullptr : it->second;
}

} // namespace

// Each test gets its own resource map, run context, clip table and frame lists; base hands the run
// context and lists to BuildPlaybackContext.
struct GraphSetFixture : ::testing::Test
{
    std::map<uint32_t, const ActorDataResource*> resources;
    AnimRunContext run;
    AnimClipTable clips;
    AnimFrameLists lists;
    AnimGraphHookArgs base;

    void SetUp() override
    {
        // Registration comes first so the designer classes named in the built images resolve to
        // classes when the set is built.
        RegisterAnimGraphModule();
        g_graphSetTestResources = &resources;
        run.clipTable = &clips;
        run.lists = &lists;
        base.run = &run;
        base.lists = &lists;
    }
    // Clearing the pointer keeps the resolver from reading a map that has gone with the finished
    // test.
    void TearDown() override { g_graphSetTestResources = nullptr; }
};

namespace
{

// A blender over two clips: the graph's entry node (0) links to the blender (1).
std::vector<uint8_t> BlenderGraph()
{
    // The first argument of AddNode and AddAnim is the node key, which later shows up as nodeKey,
    // for example 3 for the left clip; the entry node gets an empty class name and so no class.
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int blend = b.AddNode(2, "CFDesignerGraphNodeBlender");
    const int left = b.AddAnim(3, {});
    const int right = b.AddAnim(4, {});
    b.Link(entry, blend);
    b.Link(blend, left);
    b.Link(blend, right);
    return b.Build();
}
} // namespace

TEST_F(GraphSetFixture, AGraphOnItsOwnIsOneUseWithItsRootAndLinks)
{
    // The image is loaded under handle 0x100; without a resolver entry a graph that refers to no
    // other graph still builds.
    LoadedGraphImage graph(BlenderGraph(), 0x100);
    ASSERT_NE(graph.record, nullptr);
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, graph.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    ASSERT_EQ(context.graphs.size(), 1u);
    const DesignerGraph& g = context.graphs[0];
    ASSERT_EQ(g.nodes.size(), 4u);
    // The entry node exists only to supply the root: its single link makes node 1, the blender,
    // the context's root.
    EXPECT_EQ(g.nodes[0], nullptr); // no component object: no class, no node
    EXPECT_EQ(set.graphs[0].nodes[0].record.classIndex, -1);
    ASSERT_NE(g.nodes[1], nullptr);
    EXPECT_EQ(context.root, g.nodes[1]);
    ASSERT_EQ(g.nodes[1]->links.count, 2u);
    EXPECT_EQ(g.nodes[1]->links.entries[0].child, g.nodes[2]);
    EXPECT_EQ(g.nodes[1]->links.entries[1].child, g.nodes[3]);
    // Clip nodes have no links: no list and no entries in the block.
    EXPECT_EQ(g.nodes[2]->links.entries, nullptr);
    EXPECT_EQ(set.graphs[0].layout[1].linkListOffset, kNoGraphLinks);
    EXPECT_EQ(g.nodes[2]->nodeKey, 3u);
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, LinksSkipANodeWithoutAClassToItsFirstChild)
{
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int blend = b.AddNode(2, "CFDesignerGraphNodeBlender");
    const int unknown = b.AddNode(3, "NoSuchDesignerClass");
    const int clip = b.AddAnim(4, {});
    b.Link(entry, blend);
    b.Link(blend, unknown);
    b.Link(unknown, clip);
    LoadedGraphImage graph(b.Build(), 0x101);
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, graph.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    EXPECT_EQ(set.graphs[0].nodes[2].record.classIndex, -1);
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    const DesignerGraph& g = context.graphs[0];
    EXPECT_EQ(g.nodes[2], nullptr);
    // The blender's link that went to the node without a class now leads straight to that node's
    // first child, the clip at index 3.
    ASSERT_EQ(g.nodes[1]->links.count, 1u);
    EXPECT_EQ(g.nodes[1]->links.entries[0].child, g.nodes[3]);
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, NoLinksOnTheFirstNodeRecordMeansNoRoot)
{
    GraphImageBuilder b;
    b.AddNode(1, "");
    // The entry node has no link, so the set has no root index and the context no root, yet the
    // clip is still built.
    b.AddAnim(2, {});
    LoadedGraphImage graph(b.Build(), 0x102);
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, graph.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    EXPECT_EQ(set.graphs[0].root, -1);
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    EXPECT_EQ(context.root, nullptr);
    EXPECT_NE(context.graphs[0].nodes[1], nullptr);
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, TwoUsesOfOneGraphJoinedThroughAReference)
{
    // The inner graph: one clip. The outer graph (the set): a reference node whose slot takes use 2's root.
    GraphImageBuilder inner;
    const int innerEntry = inner.AddNode(1, "");
    const int clip = inner.AddAnim(2, {});
    inner.Link(innerEntry, clip);
    LoadedGraphImage innerImage(inner.Build(), 0x200);
    resources[0x200] = innerImage.record.get();

    GraphImageBuilder outer;
    const int entry = outer.AddNode(1, "");
    const int ref = outer.AddNode(7, "CFDesignerGraphNodeReference");
    outer.Link(entry, ref);
    // Graph handles 0x300 and 0x200; uses 10, 11 and 12 with use keys 100, 101 and 102, the last
    // two both of graph 0x200; a reference on node 7 of use 10 with one connection; and a
    // connection from use 11 to node 7 of use 10.
    outer.SetHeader({0x300, 0x200}, {{10, 0x300, 100}, {11, 0x200, 101}, {12, 0x200, 102}}, {{7, 10, 1}},
                    {{11, 7, 10}});
    LoadedGraphImage outerImage(outer.Build(), 0x300);
    resources[0x300] = outerImage.record.get();

    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    ASSERT_EQ(set.useGraph.size(), 3u);
    // Both inner uses point at graph index 1, so the inner image is read once but built twice.
    EXPECT_EQ(set.useGraph[1], 1);
    EXPECT_EQ(set.useGraph[2], 1);
    ASSERT_EQ(set.references.size(), 1u);
    EXPECT_EQ(set.references[0].node, 1);
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    ASSERT_EQ(context.graphs.size(), 3u);
    CFDesignerGraphNode* reference = context.graphs[0].nodes[1];
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->links.count, 1u); // a reference node always has one link
    EXPECT_EQ(reference->links.entries[0].child, context.graphs[1].root);
    ASSERT_NE(context.graphs[1].root, nullptr);
    ASSERT_NE(context.graphs[2].root, nullptr);
    // Two uses of the inner graph: two designer graphs with their own nodes, values and use keys.
    EXPECT_NE(context.graphs[1].root, context.graphs[2].root);
    EXPECT_NE(context.graphs[1].root->values, context.graphs[2].root->values);
    EXPECT_EQ(context.graphs[1].root->useKey, 101u);
    EXPECT_EQ(context.graphs[2].root->useKey, 102u);
    ASSERT_TRUE(RunReadHooks(context));
    auto* a = static_cast<CFDesignerGraphNodeAnim*>(context.graphs[1].root);
    auto* b = static_cast<CFDesignerGraphNodeAnim*>(context.graphs[2].root);
    // Changing one use's clip speed leaves the other's at 1, which shows that the two uses keep
    // separate value blocks.
    a->Values()->speed = 3.0f;
    EXPECT_FLOAT_EQ(b->Values()->speed, 1.0f);
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, DamagedImagesAreRefused)
{
    struct Case
    {
        const char* what;
        // A nonzero at is an absolute byte offset; 0 means the word is found relative to the set
        // header, whose offset the test reads from byte 60.
        uint32_t at; // 0: the set header's word at headerWord
        uint32_t value;
        uint32_t headerWord;
    };
    const Case cases[] = {
        {"node count past the image", 52, 100000, 0},
        {"use count past the image", 0, 50000, 4},
        {"connection entries outside", 0, 0xFFFFFF00u, 36},
        {"graph entry count huge", 0, 0x40000000u, 0},
    };
    for (const Case& c : cases)
    {
        GraphImageBuilder outer;
        const int entry = outer.AddNode(1, "");
        const int clip = outer.AddAnim(2, {});
        outer.Link(entry, clip);
        // A valid set of one graph, one use and one connection; each case then spoils exactly one
        // word so that only that word causes the refusal.
        outer.SetHeader({0x400}, {{1, 0x400, 1}}, {}, {{1, 2, 1}});
        std::vector<uint8_t> bytes = outer.Build();
        uint32_t header;
        std::memcpy(&header, &bytes[60], 4);
        const uint32_t at = c.at ? c.at : header + c.headerWord;
        std::memcpy(&bytes[at], &c.value, 4);
        // The fix-up checks links only; the build checks counts against the image.
        ActorDataResource record;
        record.image = bytes.data();
        record.imageSize = static_cast<uint32_t>(bytes.size());
        record.nameHash = 0x400;
        resources[0x400] = &record;
        AnimGraphSet set;
        EXPECT_FALSE(BuildAnimGraphSet(set, &record, "TopLevel", &GraphSetTestResolve, nullptr)) << c.what;
        // A refused build leaves no graphs behind, so a caller never sees a half-built set.
        EXPECT_TRUE(set.graphs.empty()) << c.what;
    }
}

TEST_F(GraphSetFixture, ClipFieldsAreReadFromTheComponentObject)
{
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    GraphImageBuilder::Anim a;
    // No actor holds a clip by this name, so the clip pointer stays null, yet the clip table still
    // gains one entry.
    a.clip = "missing";
    a.mode = 1;
    a.phase = 0.25f;
    a.speed = 2.0f;
    a.lead = 0.5f;
    a.event = "Finished";
    a.transition = "Exit";
    a.sync = true;
    a.group = "Feet";
    const int clip = b.AddAnim(2, a);
    b.Link(entry, clip);
    LoadedGraphImage graph(b.Build(), 0x500);
    // The event text runs into the next field: cut at the field, never past 63 characters.
    std::memset(&graph.bytes[b.Object(clip) + 112], 'e', 64);
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, graph.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    ASSERT_TRUE(RunReadHooks(context));
    auto* n = static_cast<CFDesignerGraphNodeAnim*>(context.root);
    ASSERT_NE(n, nullptr);
    const AnimClipValues& v = *n->Values();
    EXPECT_EQ(v.clip, nullptr); // no actor holds "missing"
    EXPECT_EQ(v.playMode, 1);
    EXPECT_FLOAT_EQ(v.phase, 0.25f);
    EXPECT_FLOAT_EQ(v.speed, 2.0f);
    // The builder never sets a loop count; 1 is what the read gives by default.
    EXPECT_EQ(v.loopCount, 1);
    EXPECT_FLOAT_EQ(v.finishLead, 0.5f);
    EXPECT_EQ(std::strlen(n->eventName), 63u);
    EXPECT_EQ(n->reportsEvents, 1u);
    ASSERT_NE(n->syncGroup, nullptr);
    EXPECT_STREQ(n->syncGroup->name, "Feet");
    EXPECT_EQ(n->syncGroup->mode, 1);
    // The clip's phase is 0.25, but the sync group it creates starts at phase 0.
    EXPECT_FLOAT_EQ(n->syncGroup->phase, 0.0f);
    ASSERT_NE(n->transitionPoint, nullptr);
    EXPECT_STREQ(n->transitionPoint->name, "Exit");
    EXPECT_EQ(clips.entries.size(), 1u);
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, AComponentObjectCutShortByTheImageEndRefusesTheContext)
{
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int clip = b.AddAnim(2, {});
    b.Link(entry, clip);
    std::vector<uint8_t> bytes = b.Build();
    // Move the clip's object to 100 bytes added at the image's end: its class word fits, its fields do not.
    const uint32_t object = static_cast<uint32_t>(bytes.size());
    bytes.resize(bytes.size() + 100, 0);
    uint32_t hash = qkNameHash("CFDesignerGraphNodeAnim");
    // The class-name hash goes at object offset 48 and the 0x40 bit at offset 44, both within the
    // 100 added bytes.
    std::memcpy(&bytes[object + 48], &hash, 4);
    // Marked loaded without a bind (which would refuse it): the build's reads still stay inside.
    const uint32_t loaded = 0x40;
    std::memcpy(&bytes[object + 44], &loaded, 4);
    uint32_t nodes;
    // Reads the node table offset from byte 56, then node 1's data offset from word 4 of its
    // 16-byte node record, and points that data at the moved object.
    std::memcpy(&nodes, &bytes[56], 4);
    uint32_t data;
    std::memcpy(&data, &bytes[nodes + 16 + 4], 4);
    std::memcpy(&bytes[data + 4], &object, 4);
    ActorDataResource record;
    record.image = bytes.data();
    record.imageSize = static_cast<uint32_t>(bytes.size());
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, &record, "TopLevel", &GraphSetTestResolve, nullptr));
    AnimPlaybackContext context;
    // The playback build refuses the short object and keeps no graphs, rather than reading past
    // the image.
    EXPECT_FALSE(BuildPlaybackContext(context, set, base));
    EXPECT_TRUE(context.graphs.empty());
}

TEST_F(GraphSetFixture, AttachmentsGoToTheReferenceSlotANodeNameSelects)
{
    GraphImageBuilder inner;
    const int innerEntry = inner.AddNode(1, "");
    const int clip = inner.AddAnim(2, {});
    // The text at object offset 56 is the name a slot lookup matches; the clip gets one to show
    // that a named node that is not a reference is no slot.
    inner.PutText(inner.Object(clip) + 56, "Hand");
    inner.Link(innerEntry, clip);
    LoadedGraphImage innerImage(inner.Build(), 0x200);
    resources[0x200] = innerImage.record.get();
    GraphImageBuilder outer;
    const int entry = outer.AddNode(1, "");
    const int ref = outer.AddNode(7, "CFDesignerGraphNodeReference");
    outer.PutText(outer.Object(ref) + 56, "Weapon");
    outer.Link(entry, ref);
    outer.SetHeader({0x300, 0x200}, {{10, 0x300, 100}, {11, 0x200, 101}}, {{7, 10, 1}}, {{11, 7, 10}});
    LoadedGraphImage outerImage(outer.Build(), 0x300);
    resources[0x300] = outerImage.record.get();

    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    ASSERT_EQ(set.references.size(), 1u);
    EXPECT_EQ(FindAttachmentSlot(set, "Weapon"), &set.references[0]);
    EXPECT_EQ(FindAttachmentSlot(set, "Hand"), nullptr); // a node, but no reference slot
    // Names must match whole: a prefix of "Weapon" finds nothing, and a null name finds nothing.
    EXPECT_EQ(FindAttachmentSlot(set, "Weap"), nullptr);
    EXPECT_EQ(FindAttachmentSlot(set, nullptr), nullptr);

    // Through a running instance: appended in order, detached by (handle, value), unknown slots ignored.
    AnimGraphInstance::SetResolver(&GraphSetTestResolve, nullptr);
    AnimGraphInstance inst;
    // An instance that has not started ignores the attach.
    inst.AttachGraph(0x500, 0, "Weapon"); // not started: nothing
    ASSERT_TRUE(inst.Start(outerImage.record.get(), false));
    inst.AttachGraph(0x500, 0, "Weapon");
    inst.AttachGraph(0x600, 0, "Weapon");
    inst.AttachGraph(0x500, 0, "Weapon");
    // An unknown slot name is ignored; the three "Weapon" attachments stay in the order they were
    // made.
    inst.AttachGraph(0x700, 0, "Nothing");
    AnimGraphSet::Reference* slot = inst.AttachmentSlot("Weapon");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->attachments.size(), 3u);
    EXPECT_EQ(slot->attachments[1].handle, 0x600u);
    // Detaching needs both the handle and the value to match; with value 0 both 0x500 entries go,
    // leaving 0x600.
    inst.DetachGraph(0x500, 1, "Weapon"); // another value: stays
    EXPECT_EQ(slot->attachments.size(), 3u);
    inst.DetachGraph(0x500, 0, "Weapon");
    ASSERT_EQ(slot->attachments.size(), 1u);
    EXPECT_EQ(slot->attachments[0].handle, 0x600u);
    inst.Stop();
    AnimGraphInstance::SetResolver(nullptr, nullptr);
}

namespace
{
// Appends an override table of the given records (graph handle, value) to a built image.
void AppendOverrides(std::vector<uint8_t>& image, const std::vector<std::pair<uint32_t, uint32_t>>& records,
                     uint32_t count)
{
    // Writes a 32-bit word at a byte offset of the image; every field of the table is a word.
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    // The table is laid out at the image's end: a count word, the offset of the first record (0
    // when there are none), then 16-byte records with the graph handle at +4 and the value at +8.
    const uint32_t table = static_cast<uint32_t>(image.size());
    image.resize(table + 8 + 16 * records.size());
    // The count is written separately from the records, so a caller can give a count that runs
    // past the image.
    put(table, count);
    put(table + 4, records.empty() ? 0 : table + 8);
    for (size_t i = 0; i < records.size(); ++i)
    {
        put(table + 8 + static_cast<uint32_t>(16 * i) + 4, records[i].first);
        put(table + 8 + static_cast<uint32_t>(16 * i) + 8, records[i].second);
    }
    // Word 68 of the image holds the table's offset, which is how the build finds it.
    put(68, table);
}
} // namespace

TEST_F(GraphSetFixture, OverrideRecordsGoToTheUsesOfTheirGraph)
{
    GraphImageBuilder inner;
    const int innerEntry = inner.AddNode(1, "");
    const int clip = inner.AddAnim(2, {});
    inner.Link(innerEntry, clip);
    LoadedGraphImage innerImage(inner.Build(), 0x200);
    resources[0x200] = innerImage.record.get();
    auto outerBytes = [](const std::vector<std::pair<uint32_t, uint32_t>>& records, uint32_t count)
    {
        GraphImageBuilder outer;
        const int entry = outer.AddNode(1, "");
        const int ref = outer.AddNode(7, "CFDesignerGraphNodeReference");
        outer.Link(entry, ref);
        outer.SetHeader({0x300, 0x200}, {{10, 0x300, 100}, {11, 0x200, 101}, {12, 0x200, 102}}, {{7, 10, 1}},
                        {{11, 7, 10}});
        std::vector<uint8_t> bytes = outer.Build();
        AppendOverrides(bytes, records, count);
        return bytes;
    };
    struct Case
    {
        std::vector<std::pair<uint32_t, uint32_t>> records;
        std::vector<size_t> perUse;
        bool clipsCollected;
    };
    // Records for 0x200 go to both inner uses, the one for 0x300 goes to use 0, and 0x999 names no
    // graph, so each use gets exactly one; when only use 0 has overrides, no use collects clips.
    const Case cases[] = {
        {{{0x200, 5}, {0x300, 6}, {0x999, 7}}, {1, 1, 1}, true},
        {{{0x300, 6}, {0x300, 8}}, {2, 0, 0}, false}, // one use with overrides: no clip lists
        {{}, {0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        LoadedGraphImage outerImage(outerBytes(c.records, static_cast<uint32_t>(c.records.size())), 0x300);
        ASSERT_NE(outerImage.record, nullptr);
        AnimGraphSet set;
        ASSERT_TRUE(
            BuildAnimGraphSet(set, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
        ASSERT_EQ(set.useOverrides.size(), 3u);
        AnimPlaybackContext context;
        ASSERT_TRUE(BuildPlaybackContext(context, set, base));
        for (size_t u = 0; u < 3; ++u)
        {
            EXPECT_EQ(set.useOverrides[u].size(), c.perUse[u]) << u;
            EXPECT_EQ(context.graphs[u].overrides.size(), c.perUse[u]) << u;
        }
        if (c.perUse[1])
            EXPECT_EQ(context.graphs[1].overrides[0].value, 5u);
        if (c.clipsCollected)
        {
            ASSERT_EQ(context.graphs[1].overrideClips.size(), 1u);
            // Use 1's only clip is its own root; use 0 collects that same node because its
            // reference reaches use 1's root.
            EXPECT_EQ(context.graphs[1].overrideClips[0], context.graphs[1].root);
            // Use 0 reaches use 1's clip through its reference.
            ASSERT_EQ(context.graphs[0].overrideClips.size(), 1u);
            EXPECT_EQ(context.graphs[0].overrideClips[0], context.graphs[1].root);
        }
        else
            for (const DesignerGraph& g : context.graphs)
                EXPECT_TRUE(g.overrideClips.empty());
        TearDownPlaybackContext(context);
    }
    // A count past the image: the load refuses it, and so does the build given the image as it stands.
    std::vector<uint8_t> bytes = outerBytes({{0x200, 5}}, 1000000);
    LoadedGraphImage damaged(bytes, 0x300);
    EXPECT_EQ(damaged.record, nullptr);
    ActorDataResource raw;
    raw.image = bytes.data();
    raw.imageSize = static_cast<uint32_t>(bytes.size());
    raw.nameHash = 0x300;
    AnimGraphSet set;
    EXPECT_FALSE(BuildAnimGraphSet(set, &raw, "TopLevel", &GraphSetTestResolve, nullptr));
}

TEST_F(GraphSetFixture, ASetRepeatingOneGraphReadsItOnce)
{
    // One image: 1000 nodes without classes, 200 graph entries and 100 uses all naming the image itself,
    // 300 references and connections to the last node, and 200 override records for the graph.
    constexpr uint32_t kSelf = 0x400, kNodes = 1000, kEntries = 200, kUses = 100, kRefs = 300,
                       kOverrides = 200;
    GraphImageBuilder b;
    for (uint32_t i = 0; i < kNodes; ++i)
        b.AddNode(i + 1, "");
    std::vector<GraphImageBuilder::Use> uses;
    for (uint32_t u = 0; u < kUses; ++u)
        uses.push_back({10 + u, kSelf, 100});
    // Every reference names node key 1000, the last node, and use 10; every connection runs from
    // use 11 to that reference.
    std::vector<GraphImageBuilder::Reference> refs(kRefs, {kNodes, 10, 1});
    std::vector<GraphImageBuilder::Connection> conns(kRefs, {11, kNodes, 10});
    b.SetHeader(std::vector<uint32_t>(kEntries, kSelf), uses, refs, conns);
    std::vector<uint8_t> bytes = b.Build();
    AppendOverrides(bytes, std::vector<std::pair<uint32_t, uint32_t>>(kOverrides, {kSelf, 5}), kOverrides);
    LoadedGraphImage image(bytes, kSelf);
    ASSERT_NE(image.record, nullptr);

    AnimGraphSet set;
    // A null resolver suffices because every graph entry and use names this image itself.
    ASSERT_TRUE(BuildAnimGraphSet(set, image.record.get(), "TopLevel", nullptr, nullptr));
    size_t nodesRead = 0;
    for (const GraphBuildRecord& g : set.graphs)
        nodesRead += g.nodes.size();
    // Two hundred graph entries naming the same image still yield one read of its 1000 nodes.
    EXPECT_EQ(nodesRead, kNodes) << "the graph is read once, not once per entry";
    ASSERT_EQ(set.useGraph.size(), kUses);
    for (int32_t g : set.useGraph)
        EXPECT_EQ(g, 0);
    ASSERT_EQ(set.references.size(), kRefs);
    for (const AnimGraphSet::Reference& r : set.references)
    {
        EXPECT_EQ(r.use, 0);
        EXPECT_EQ(r.node, static_cast<int32_t>(kNodes - 1));
    }
    ASSERT_EQ(set.connections.size(), kRefs);
    for (const AnimGraphSet::Connection& c : set.connections)
    {
        EXPECT_EQ(c.use, 1);
        // All 300 references share key and use, so each connection resolves to reference 0, the
        // first one stored.
        EXPECT_EQ(c.reference, 0) << "the first reference with the key and use";
    }
    // The uses of the graph share its override records instead of each holding a copy.
    ASSERT_EQ(set.useOverrides.size(), kUses);
    for (size_t u = 0; u < kUses; ++u)
    {
        ASSERT_EQ(set.useOverrides[u].size(), kOverrides);
        // Equal element addresses show that every use points at one shared record list rather than
        // a copy.
        EXPECT_EQ(&set.useOverrides[u][0], &set.useOverrides[0][0]);
    }
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    ASSERT_EQ(context.graphs.size(), kUses);
    for (const DesignerGraph& g : context.graphs)
    {
        ASSERT_EQ(g.overrides.size(), kOverrides);
        EXPECT_EQ(&g.overrides[0], &set.useOverrides[0][0]);
    }
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, ASetWhoseUsesWouldBuildTooManyNodesIsRefused)
{
    // A quarter-megabyte image: 5000 nodes used 2000 times would build ten million nodes.
    constexpr uint32_t kSelf = 0x400, kNodes = 5000, kUses = 2000;
    GraphImageBuilder b;
    for (uint32_t i = 0; i < kNodes; ++i)
        b.AddNode(i + 1, "");
    std::vector<GraphImageBuilder::Use> uses;
    for (uint32_t u = 0; u < kUses; ++u)
        uses.push_back({10 + u, kSelf, 100});
    b.SetHeader({kSelf}, uses, {}, {});
    LoadedGraphImage image(b.Build(), kSelf);
    ASSERT_NE(image.record, nullptr);

    LogCapture log;
    AnimGraphSet set;
    EXPECT_FALSE(BuildAnimGraphSet(set, image.record.get(), "Repeats", nullptr, nullptr));
    EXPECT_NE(log.Text().find("graph set \"Repeats\""), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("64 MiB"), std::string::npos) << log.Text();
    // The refused set keeps no uses.
    EXPECT_TRUE(set.useGraph.empty());
}

TEST_F(GraphSetFixture, OverrideClipListsSurviveLinkCyclesAndSharedChildren)
{
    // Two blenders linking each other and a chain of 40 blenders each linking twice to the next: the clip
    // lists of uses with overrides visit each node once.
    constexpr uint32_t kSelf = 0x500;
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int first = b.AddNode(2, "CFDesignerGraphNodeBlender");
    const int second = b.AddNode(3, "CFDesignerGraphNodeBlender");
    const int clip = b.AddAnim(4, {});
    b.Link(entry, first);
    // The two blenders link to each other, and each chain step links twice to the next, so a walk
    // that follows every path would visit the clip 2 to the 40th times.
    b.Link(first, second);
    b.Link(second, first);
    int previous = second;
    for (uint32_t i = 0; i < 40; ++i)
    {
        const int next = b.AddNode(10 + i, "CFDesignerGraphNodeBlender");
        b.Link(previous, next);
        b.Link(previous, next);
        previous = next;
    }
    b.Link(previous, clip);
    b.SetHeader({kSelf}, {{10, kSelf, 100}, {11, kSelf, 101}}, {}, {});
    std::vector<uint8_t> bytes = b.Build();
    // A single override record for the image's own graph gives both uses overrides, so both
    // collect clip lists.
    AppendOverrides(bytes, {{kSelf, 5}}, 1);
    LoadedGraphImage image(bytes, kSelf);
    ASSERT_NE(image.record, nullptr);
    AnimGraphSet set;
    ASSERT_TRUE(BuildAnimGraphSet(set, image.record.get(), "TopLevel", nullptr, nullptr));
    AnimPlaybackContext context;
    ASSERT_TRUE(BuildPlaybackContext(context, set, base));
    ASSERT_EQ(context.graphs.size(), 2u);
    for (const DesignerGraph& g : context.graphs)
    {
        ASSERT_EQ(g.overrideClips.size(), 1u);
        // Each use lists the clip once, as its own node at the clip's index.
        EXPECT_EQ(g.overrideClips[0], g.nodes[static_cast<size_t>(clip)]);
    }
    TearDownPlaybackContext(context);
}

TEST_F(GraphSetFixture, AttachGraphFindsTheSameSlotWithAndWithoutLinkMaps)
{
    // Two uses, each holding two reference slots; the reference entries are stored out of key order.
    GraphImageBuilder inner;
    const int innerEntry = inner.AddNode(1, "");
    const int slotC = inner.AddNode(9, "CFDesignerGraphNodeReference");
    const int slotD = inner.AddNode(5, "CFDesignerGraphNodeReference");
    inner.PutText(inner.Object(slotC) + 56, "SlotC");
    inner.PutText(inner.Object(slotD) + 56, "SlotD");
    inner.Link(innerEntry, slotC);
    inner.Link(slotC, slotD);
    LoadedGraphImage innerImage(inner.Build(), 0x200);
    resources[0x200] = innerImage.record.get();
    GraphImageBuilder outer;
    const int entry = outer.AddNode(1, "");
    const int slotA = outer.AddNode(7, "CFDesignerGraphNodeReference");
    const int slotB = outer.AddNode(8, "CFDesignerGraphNodeReference");
    outer.PutText(outer.Object(slotA) + 56, "SlotA");
    outer.PutText(outer.Object(slotB) + 56, "SlotB");
    outer.Link(entry, slotA);
    outer.Link(slotA, slotB);
    // References are stored as keys 8, 9, 7 and 5, so SlotA (key 7) is index 2, SlotB (key 8)
    // index 0, SlotC (key 9) index 1 and SlotD (key 5) index 3; uses 10 and 11 are the outer and
    // inner graphs.
    outer.SetHeader({0x300, 0x200}, {{10, 0x300, 100}, {11, 0x200, 101}},
                    {{8, 10, 0}, {9, 11, 0}, {7, 10, 0}, {5, 11, 0}}, {});
    LoadedGraphImage outerImage(outer.Build(), 0x300);
    resources[0x300] = outerImage.record.get();

    AnimGraphSet linear, mapped;
    ASSERT_TRUE(
        BuildAnimGraphSet(linear, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
    ASSERT_TRUE(
        BuildAnimGraphSet(mapped, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr, true));
    EXPECT_TRUE(linear.linkMaps.empty());
    ASSERT_EQ(mapped.linkMaps.size(), 2u);
    ASSERT_EQ(mapped.linkMaps[1].size(), 2u);
    // Use 1's map holds its two slots sorted by node key: key 5 first, naming reference 3, then
    // key 9.
    EXPECT_EQ(mapped.linkMaps[1][0].nodeKey, 5u); // sorted by node key
    EXPECT_EQ(mapped.linkMaps[1][0].reference, 3);
    struct Case
    {
        const char* slot;
        int32_t reference; // -1 none
    };
    const Case cases[] = {{"SlotA", 2}, {"SlotB", 0}, {"SlotC", 1}, {"SlotD", 3}, {"Nothing", -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        AnimGraphSet::Reference* a = FindAttachmentSlot(linear, c.slot);
        AnimGraphSet::Reference* b = FindAttachmentSlot(mapped, c.slot);
        EXPECT_EQ(a ? a - linear.references.data() : -1, c.reference);
        EXPECT_EQ(b ? b - mapped.references.data() : -1, c.reference);
    }
    // With maps the lookup reads only the maps: the entries' own keys no longer matter.
    for (AnimGraphSet::Reference& r : mapped.references)
        r.nodeKey = 0;
    for (const Case& c : cases)
    {
        AnimGraphSet::Reference* b = FindAttachmentSlot(mapped, c.slot);
        EXPECT_EQ(b ? b - mapped.references.data() : -1, c.reference) << c.slot;
    }

    // Through running instances, with the build flag and without.
    AnimGraphInstance::SetResolver(&GraphSetTestResolve, nullptr);
    for (uint32_t flag : {0u, 1u})
    {
        SCOPED_TRACE(flag);
        AnimGraphInstance inst;
        // Flags 0 and 1 build the instance's set without and with maps; both must give the same
        // slot, node key and use, with one attachment per named slot.
        inst.Pools().buildFlag = flag;
        ASSERT_TRUE(inst.Start(outerImage.record.get(), false));
        for (const Case& c : cases)
            inst.AttachGraph(0x500, 0, c.slot);
        for (const Case& c : cases)
        {
            AnimGraphSet::Reference* slot = inst.AttachmentSlot(c.slot);
            if (c.reference < 0)
            {
                EXPECT_EQ(slot, nullptr);
                continue;
            }
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->nodeKey, linear.references[static_cast<size_t>(c.reference)].nodeKey);
            EXPECT_EQ(slot->use, linear.references[static_cast<size_t>(c.reference)].use);
            EXPECT_EQ(slot->attachments.size(), 1u);
        }
        inst.Stop();
    }
    AnimGraphInstance::SetResolver(nullptr, nullptr);
}

TEST_F(GraphSetFixture, TheReferenceKeyWordPicksTheUseWithThatKey)
{
    GraphImageBuilder inner;
    const int innerEntry = inner.AddNode(1, "");
    const int clip = inner.AddAnim(2, {});
    inner.Link(innerEntry, clip);
    LoadedGraphImage innerImage(inner.Build(), 0x200);
    resources[0x200] = innerImage.record.get();
    struct Case
    {
        uint32_t key;
        uint32_t connections; // how many uses are connected to the slot
        int32_t use;          // the use whose root is referenced, -1 none
    };
    const Case cases[] = {
        {0x1234, 3, 2},  // three candidates: the key picks its use
        {0x2222, 3, 3},  //
        {0x9999, 3, -1}, // no candidate carries it: nothing referenced
        {0, 3, -1},      // key 0: the build's choice (several connections: none)
        {0x2222, 1, 1},  // a single candidate keeps what the build connected
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.connections);
        GraphImageBuilder outer;
        const int entry = outer.AddNode(1, "");
        const int ref = outer.AddNode(7, "CFDesignerGraphNodeReference");
        // The word at object offset 108 is the reference's key, matched against the use keys of
        // the connected uses: 0x1111, 0x1234 and 0x2222 for uses 1, 2 and 3.
        outer.Put32(outer.Object(ref) + 108, c.key);
        outer.Link(entry, ref);
        std::vector<GraphImageBuilder::Connection> connections;
        for (uint32_t k = 0; k < c.connections; ++k)
            connections.push_back({11 + k, 7, 10});
        outer.SetHeader({0x300, 0x200},
                        {{10, 0x300, 100}, {11, 0x200, 0x1111}, {12, 0x200, 0x1234}, {13, 0x200, 0x2222}},
                        {{7, 10, c.connections}}, connections);
        LoadedGraphImage outerImage(outer.Build(), 0x300);
        AnimGraphSet set;
        ASSERT_TRUE(
            BuildAnimGraphSet(set, outerImage.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
        ASSERT_EQ(set.references.size(), 1u);
        ASSERT_EQ(set.references[0].entries.size(), c.connections);
        // Whatever the key, the first entry stays the first connection, use 1 with key 0x1111 and
        // graph 0x200; only the read hook's choice changes.
        EXPECT_EQ(set.references[0].entries[0].useKey, 0x1111u);
        EXPECT_EQ(set.references[0].entries[0].use, 1u);
        EXPECT_EQ(set.references[0].entries[0].graphHandle, 0x200u);
        AnimPlaybackContext context;
        ASSERT_TRUE(BuildPlaybackContext(context, set, base));
        ASSERT_TRUE(RunReadHooks(context));
        auto* node = static_cast<CFDesignerGraphNodeReference*>(context.graphs[0].nodes[1]);
        ASSERT_NE(node, nullptr);
        CFDesignerGraphNode* expected = c.use < 0 ? nullptr : context.graphs[static_cast<size_t>(c.use)].root;
        if (c.use >= 0)
            ASSERT_NE(expected, nullptr);
        EXPECT_EQ(node->RefValues().referencedRoot, expected);
        // The chosen root is always stored as child 0, the reference's single link.
        EXPECT_EQ(node->RefValues().childIndex, 0);
        TearDownPlaybackContext(context);
    }
}

TEST_F(GraphSetFixture, OnlyComponentsTheBindLoadedBuildTheirNodes)
{
    // entry -> blender -> switcher -> clip: the switcher's component is the one spoiled.
    enum Spoil
    {
        NONE,
        // Writes a different word at the object's start, which the cases expect the bind to
        // reject.
        LAYOUT,  // another layout hash
        SHORT,   // the image ends before the record's data does
        NO_TYPE, // a class-name hash no type record has
    };
    struct Case
    {
        Spoil spoil;
        bool built;
    };
    const Case cases[] = {{NONE, true}, {LAYOUT, false}, {SHORT, false}, {NO_TYPE, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spoil);
        GraphImageBuilder b;
        const int entry = b.AddNode(1, "");
        const int blend = b.AddNode(2, "CFDesignerGraphNodeBlender");
        const int sw = b.AddNode(3, "CFDesignerGraphNodeSwitcher");
        const int clip = b.AddAnim(4, {});
        b.Link(entry, blend);
        b.Link(blend, sw);
        b.Link(sw, clip);
        const uint32_t object = b.Object(sw);
        if (c.spoil == LAYOUT)
            b.Put32(object, 0x12345678);
        if (c.spoil == NO_TYPE)
            b.Put32(object + 40, qkNameHash("AnimGraphComponent Nothing"));
        std::vector<uint8_t> bytes = b.Build();
        if (c.spoil == SHORT)
        {
            // The switcher's object moves to the image's end, one byte short of its record's data.
            const TypeTableRecord* r = FindTypeRecord(qkNameHash("AnimGraphComponent Switcher"));
            ASSERT_NE(r, nullptr);
            const uint32_t moved = static_cast<uint32_t>(bytes.size());
            // Adds room for the copied 56 header bytes plus one byte less than the type's data,
            // then points node 2's data word, found at node table plus 2 x 16 + 4, at the copy.
            bytes.resize(bytes.size() + 56 + r->DataSize() - 1, 0);
            std::memcpy(&bytes[moved], &bytes[object], 56);
            uint32_t nodes, data;
            std::memcpy(&nodes, &bytes[56], 4);
            std::memcpy(&data, &bytes[nodes + 16 * 2 + 4], 4);
            std::memcpy(&bytes[data + 4], &moved, 4);
        }
        LogCapture log;
        LoadedGraphImage graph(std::move(bytes), 0x101);
        ASSERT_NE(graph.record, nullptr);
        const size_t lines = static_cast<size_t>(std::count(log.Text().begin(), log.Text().end(), '\n'));
        // Each spoiled component costs exactly one log line while the image loads; the clean image
        // logs nothing.
        EXPECT_EQ(lines, c.built ? 0u : 1u) << log.Text();
        AnimGraphSet set;
        ASSERT_TRUE(BuildAnimGraphSet(set, graph.record.get(), "TopLevel", &GraphSetTestResolve, nullptr));
        // A component the bind did not load gets no class in the set and no node in the context.
        EXPECT_EQ(set.graphs[0].nodes[2].record.classIndex >= 0, c.built);
        AnimPlaybackContext context;
        ASSERT_TRUE(BuildPlaybackContext(context, set, base));
        const DesignerGraph& g = context.graphs[0];
        EXPECT_EQ(g.nodes[2] != nullptr, c.built);
        ASSERT_NE(g.nodes[1], nullptr);
        // Unloaded, the switcher is skipped: the blender links straight to the clip.
        EXPECT_EQ(g.nodes[1]->links.entries[0].child, c.built ? g.nodes[2] : g.nodes[3]);
        TearDownPlaybackContext(context);

        // Releasing the image clears every 0x40.
        std::vector<uint8_t>& image = graph.bytes;
        uint32_t loaded = 0;
        for (int n : {blend, sw, clip})
        {
            uint32_t flags;
            std::memcpy(&flags, &image[b.Object(n) + 44], 4);
            loaded += (flags & 0x40) ? 1 : 0;
        }
        // Before release the loaded bit is set on each component the bind loaded: three when clean
        // and two when the switcher is spoiled.
        EXPECT_EQ(loaded, c.built ? 3u : 2u);
        // The record is released from the loader and deleted, while graph still owns the bytes, so
        // the flags can be read afterwards.
        qDeleteAnimGraph(graph.record.release());
        for (int n : {blend, sw, clip})
        {
            uint32_t flags;
            std::memcpy(&flags, &image[b.Object(n) + 44], 4);
            EXPECT_EQ(flags & 0x40, 0u);
        }
    }
}
