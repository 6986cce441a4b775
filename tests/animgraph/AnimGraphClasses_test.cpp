// Class registries and module registration: order, base chains, hooks, options.
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimNodeKinds.h"
#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct DesignerRow
{
    const char* name;
    const char* base;
    // Null means nodes of this class get no playback class.
    const char* playback; // null: no playback class
    // The characters are read by hook index, up to DH_COUNT.
    const char* hooks;    // per hook: x present, - none
};

// Registration order, base names, playback class and which hooks each class carries.
const DesignerRow kDesignerRows[] = {
    {"CFDesignerGraphNode", "", nullptr, "x---x-"},
    {"CFDesignerGraphNodeReference", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", "x-x---"},
    {"CFDesignerGraphNodeSwitcher", "CFDesignerGraphNode", "CFPlaybackGraphNodeSwitcher", "x-x-x-"},
    {"CFDesignerGraphNodeBlender", "CFDesignerGraphNode", "CFPlaybackGraphNodeBlender", "x--x--"},
    {"CFDesignerGraphNodeSplitter", "CFDesignerGraphNode", "CFPlaybackGraphNodeSplitter", "xx-x--"},
    {"CFDesignerGraphNodeAnim", "CFDesignerGraphNode", "CFPlaybackGraphNodeAnim", "x-x-x-"},
    {"CFDesignerGraphNodeBlenderAdditive", "CFDesignerGraphNodeBlender", "CFPlaybackGraphNodeBlenderAdditive",
     "x-x-x-"},
    {"CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", "xxx-xx"},
    {"CFDesignerGraphNodeBlenderParametric", "CFDesignerGraphNodeBlender", "CFPlaybackGraphNodeBlender", "xxx-xx"},
    {"CFDesignerGraphNodeModifier", "CFDesignerGraphNode", "CFPlaybackGraphNodeModifier", "--x-x-"},
    {"CFDesignerGraphNodeSwitcherParametric", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher",
     "xxx-xx"},
    {"CFDesignerGraphNodeSwitcherRandom", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher", "--xxx-"},
    {"CFDesignerGraphNodeSwitcherRandomParametric", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher",
     "--xxxx"},
    {"CFDesignerGraphNodeSwitcherSequencer", "CFDesignerGraphNodeSwitcher", "CFPlaybackGraphNodeSwitcher",
     "----xx"},
    {"CFDesignerGraphNodeStateMachineReverse", "CFDesignerGraphNodeStateMachine", "CFPlaybackGraphNodeSwitcher",
     "------"},
    {"CFDesignerGraphNode2BoneIK", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNode2BoneIK", "--x-x-"},
    {"CFDesignerGraphNode2BoneIKConstrained", "CFDesignerGraphNode2BoneIK", "CFPlaybackGraphNode2BoneIKConstrained",
     "--x-x-"},
    {"CFDesignerGraphNodeStateMachineEngine", "CFDesignerGraphNodeStateMachine", "CFPlaybackGraphNodeSwitcher",
     "------"},
    {"CFDesignerGraphNodeStateMachineEngineReverse", "CFDesignerGraphNodeStateMachineEngine",
     "CFPlaybackGraphNodeSwitcher", "------"},
    {"CFDesignerGraphNodeProceduralSine", "CFDesignerGraphNode", "CFPlaybackGraphNodeProceduralSine", "x-x---"},
    {"CFDesignerGraphNodeHeadLookAt", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNodeHeadLookAt", "x-x-x-"},
    {"CFDesignerGraphNodeFootIK", "CFDesignerGraphNodeModifier", "CFPlaybackGraphNodeFootIK", "x-x-x-"},
};

struct PlaybackRow
{
    const char* name;
    const char* base;
    // Abstract classes have neither a node nor a link creator.
    bool abstract;
};

const PlaybackRow kPlaybackRows[] = {
    {"CFPlaybackGraphNode", "", false},
    {"CFPlaybackGraphNodeSwitcher", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeAnim", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeBlender", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeModifier", "CFPlaybackGraphNode", true},
    {"CFPlaybackGraphNodeSplitter", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeBlenderAdditive", "CFPlaybackGraphNodeBlender", false},
    {"CFPlaybackGraphNodeProcedural", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeSnapshot", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNode2BoneIK", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNode2BoneIKConstrained", "CFPlaybackGraphNode2BoneIK", false},
    {"CFPlaybackGraphNodeHeadLookAt", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeFootIK", "CFPlaybackGraphNode", false},
    {"CFPlaybackGraphNodeProceduralSine", "CFPlaybackGraphNode", false},
};

class AnimGraphRegistry : public testing::Test
{
  protected:
    void SetUp() override { RegisterAnimGraphModule(); }
};
} // namespace

TEST_F(AnimGraphRegistry, DesignerClassesInOrderWithBasesPlaybackAndHooks)
{
    ASSERT_EQ(AnimGraphDesignerClassCount(), 22);
    ASSERT_EQ(DesignerClasses().Count(), 22);
    for (int32_t i = 0; i < 22; ++i)
    {
        const DesignerRow& row = kDesignerRows[i];
        SCOPED_TRACE(row.name);
        // Each class's index equals its row, so the table order is the registration order.
        EXPECT_EQ(FindDesignerClass(qkNameHash(row.name)), i);
        const DesignerClassRecord* r = GetDesignerClass(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nameHash, qkNameHash(row.name));
        EXPECT_EQ(r->baseIndex, row.base[0] ? FindDesignerClass(qkNameHash(row.base)) : -1);
        for (int h = 0; h < DH_COUNT; ++h)
            EXPECT_EQ(r->hooks[h] != nullptr, row.hooks[h] == 'x') << "hook " << h;
        // The constructor looks its playback class up by name.
        alignas(16) unsigned char memory[1024];
        // The node is built in this stack buffer, so its size must fit the 1024 bytes.
        ASSERT_LE(r->nodeSize, sizeof(memory));
        CFDesignerGraphNode* node = r->createNode(memory);
        if (row.playback)
            EXPECT_EQ(node->layout.playbackClass, GetPlaybackClass(FindPlaybackClass(qkNameHash(row.playback))));
        else
            EXPECT_EQ(node->layout.playbackClass, nullptr);
        // A class with no values still gives its nodes 1 byte; classes 15 and 16, the two-bone IK
        // pair, give 16 whatever the record says.
        EXPECT_EQ(node->valuesSize, r->valuesSize ? (i == 15 || i == 16 ? 16u : r->valuesSize) : 1u);
        // A fresh node has link count -1 until a layout is computed.
        EXPECT_EQ(node->layout.linkCount, -1);
        // Built in place, so the destructor runs by hand.
        node->~CFDesignerGraphNode();
    }
    // Shared hooks: HeadLookAt attaches with ProceduralSine's, the constrained IK reads fields with 2BoneIK's.
    EXPECT_EQ(GetDesignerClass(20)->hooks[DH_ATTACH_TO_GRAPH], GetDesignerClass(19)->hooks[DH_ATTACH_TO_GRAPH]);
    EXPECT_EQ(GetDesignerClass(16)->hooks[DH_READ_NODE_FIELDS], GetDesignerClass(15)->hooks[DH_READ_NODE_FIELDS]);
}

TEST_F(AnimGraphRegistry, PlaybackClassesInOrderWithBases)
{
    ASSERT_EQ(AnimGraphPlaybackClassCount(), 14);
    for (int32_t i = 0; i < 14; ++i)
    {
        const PlaybackRow& row = kPlaybackRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindPlaybackClass(qkNameHash(row.name)), i);
        const PlaybackClassRecord* r = GetPlaybackClass(i);
        EXPECT_EQ(r->baseIndex, row.base[0] ? FindPlaybackClass(qkNameHash(row.base)) : -1);
        EXPECT_EQ(r->createNode == nullptr, row.abstract);
        EXPECT_EQ(r->createLink == nullptr, row.abstract);
    }
    // IsA follows the registered base names: the look-at node is no modifier on the playback side.
    EXPECT_FALSE(PlaybackClassIsA(11, qkNameHash("CFPlaybackGraphNodeModifier")));
    EXPECT_TRUE(PlaybackClassIsA(10, qkNameHash("CFPlaybackGraphNode2BoneIK")));
    EXPECT_TRUE(PlaybackClassIsA(6, qkNameHash("CFPlaybackGraphNodeBlender")));
}

TEST_F(AnimGraphRegistry, EngineReverseStateMachineChainAndLookups)
{
    const int32_t index = FindDesignerClass(qkNameHash("CFDesignerGraphNodeStateMachineEngineReverse"));
    ASSERT_EQ(index, 18);
    std::vector<std::string> chain;
    // Follows base indexes from the class's base up to -1, which ends the chain at the root class.
    for (int32_t i = GetDesignerClass(index)->baseIndex; i >= 0; i = GetDesignerClass(i)->baseIndex)
        chain.push_back(GetDesignerClass(i)->name);
    EXPECT_EQ(chain, (std::vector<std::string>{"CFDesignerGraphNodeStateMachineEngine",
                                               "CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeSwitcher",
                                               "CFDesignerGraphNode"}));
    EXPECT_TRUE(DesignerClassIsA(index, qkNameHash("CFDesignerGraphNodeSwitcher")));
    EXPECT_FALSE(DesignerClassIsA(index, qkNameHash("CFDesignerGraphNodeBlender")));
    EXPECT_EQ(FindDesignerClass(qkNameHash("CFDesignerGraphNodeNothing")), -1);
    EXPECT_EQ(FindPlaybackClass(qkNameHash("CFPlaybackGraphNodeNothing")), -1);
    EXPECT_FALSE(DesignerClassIsA(-1, qkNameHash("CFDesignerGraphNode")));
    // The IK nodes hold their request records (16-aligned vectors); graph blocks are 16-aligned.
    EXPECT_EQ(MaxDesignerAlignment(), 16);
}

TEST_F(AnimGraphRegistry, KnownHashesMatchTheirNames)
{
    const AnimGraphHashes& h = AnimGraphKnownHashes();
    EXPECT_EQ(h.designerAnim, qkNameHash("CFDesignerGraphNodeAnim"));
    EXPECT_EQ(h.designerStateMachineEngine, qkNameHash("CFDesignerGraphNodeStateMachineEngine"));
    EXPECT_EQ(h.playbackAnim, qkNameHash("CFPlaybackGraphNodeAnim"));
    EXPECT_EQ(h.animGraphEvent, qkNameHash("faAnimGraphEvent"));
    EXPECT_EQ(h.transitionPoint, qkNameHash("faTransitionPoint"));
}

TEST_F(AnimGraphRegistry, OptionsDefaultAndSecondRegistrationOnlyRereadsEpsilons)
{
    // Defaults when no options are set: 100 playback nodes, a step snap of 0.005 and an end
    // threshold of 0.999.
    EXPECT_EQ(AnimGraphPlaybackNodesMax(), 100);
    EXPECT_FLOAT_EQ(AnimGraphStepSnap(), 0.005f);
    EXPECT_EQ(AnimGraphEndThreshold(), 1.0f - 0.001f);

    ConfigStore::Create();
    ConfigStore::Set("agdte", "0.01", true);
    ConfigStore::Set("animgraphanimtimeepsilon", "0.25", true);
    ConfigStore::Set("agpgn", "40", true);
    // Registering again reads the new values: snap 0.01, end threshold 1 - 0.25 = 0.75 and 40
    // nodes, while both class tables keep their counts and gain no duplicates.
    RegisterAnimGraphModule();
    EXPECT_EQ(AnimGraphStepSnap(), 0.01f);
    EXPECT_EQ(AnimGraphEndThreshold(), 0.75f);
    EXPECT_EQ(AnimGraphPlaybackNodesMax(), 40);
    EXPECT_EQ(DesignerClasses().Count(), 22);
    EXPECT_EQ(PlaybackClasses().Count(), 14);
    ConfigStore::Destroy();
    // With the store gone, registering once more brings back the default snap.
    RegisterAnimGraphModule();
    EXPECT_FLOAT_EQ(AnimGraphStepSnap(), 0.005f);
}

TEST_F(AnimGraphRegistry, UnregisterEmptiesBothTablesAndRegistrationRefills)
{
    UnregisterAnimGraphModule();
    EXPECT_FALSE(AnimGraphDesignerClassesRegistered());
    EXPECT_EQ(DesignerClasses().Count(), 0);
    EXPECT_EQ(PlaybackClasses().Count(), 0);
    EXPECT_EQ(FindDesignerClass(qkNameHash("CFDesignerGraphNode")), -1);
    RegisterAnimGraphModule();
    // After unregistering, registration fills the tables in the same order, so the last classes
    // keep indexes 21 and 13.
    EXPECT_EQ(FindDesignerClass(qkNameHash("CFDesignerGraphNodeFootIK")), 21);
    EXPECT_EQ(FindPlaybackClass(qkNameHash("CFPlaybackGraphNodeProceduralSine")), 13);
}

namespace
{
// Points at the test's log only while hooks run, and is null again afterwards.
std::vector<std::string>* g_hookLog = nullptr;
template <int N> void LogHook(CFDesignerGraphNode*, void*)
{
    g_hookLog->push_back("class" + std::to_string(N));
}
} // namespace

TEST(AnimGraphClassRegistry, HooksRunBaseFirstAndBasesResolveByName)
{
    DesignerClassRegistry registry(2);
    DesignerClassRecord r{};
    r.alignments[0] = r.alignments[1] = r.alignments[2] = r.alignments[3] = 4;
    r.name = "Leaf";
    r.baseName = "Middle";
    r.hooks[DH_READ_VALUES] = &LogHook<2>;
    // Leaf is registered before its base Middle, so bases must be resolved by name after all
    // registrations.
    registry.Register(r);
    r.name = "Root";
    r.baseName = "";
    r.hooks[DH_READ_VALUES] = &LogHook<0>;
    registry.Register(r);
    r.name = "Middle";
    r.baseName = "Root";
    r.hooks[DH_READ_VALUES] = nullptr; // a class without its own hook still runs its bases'
    registry.Register(r);
    r.name = "Orphan";
    // An unknown base name resolves to -1, as a root class does.
    r.baseName = "Unknown";
    registry.Register(r);
    // Resolves every base name to an index: Leaf to 2, Middle to 1.
    FinaliseDesignerClasses(registry);
    EXPECT_EQ(registry.Get(0)->baseIndex, 2);
    EXPECT_EQ(registry.Get(2)->baseIndex, 1);
    EXPECT_EQ(registry.Get(1)->baseIndex, -1);
    EXPECT_EQ(registry.Get(3)->baseIndex, -1);

    std::vector<std::string> log;
    g_hookLog = &log;
    // The hook runs through the chain from the root first: Root logs class0, Middle has no hook
    // and adds nothing, then Leaf logs class2. No class has an attach hook, so the second call
    // logs nothing.
    RunDesignerHook(registry, 0, DH_READ_VALUES, nullptr, nullptr);
    RunDesignerHook(registry, 0, DH_ATTACH_TO_GRAPH, nullptr, nullptr);
    g_hookLog = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"class0", "class2"}));
}

TEST(AnimGraphClassRegistry, LinkEntryLayoutOfARecord)
{
    struct Case
    {
        uint16_t linkSize, linkValuesSize;
        uint8_t valuesAlign, linkAlign;
        uint16_t valuesOffset, entrySize, stride;
    };
    // Link values start at linkSize rounded up to their alignment, the entry size adds
    // linkValuesSize, and the stride rounds the entry size up to the larger of both alignments.
    // Worked: 22 rounds to 24 at alignment 8, plus 4 gives 28, and 28 rounds to 32.
    const Case cases[] = {
        {20, 0, 4, 4, 20, 20, 20},  // no link values
        {20, 4, 4, 4, 20, 24, 24},  // one word
        {20, 4, 4, 8, 20, 24, 24},  // stride rounded to the larger alignment
        {36, 4, 4, 8, 36, 40, 40},
        {36, 2, 2, 8, 36, 38, 40},  // entry size is not the stride
        {22, 4, 8, 4, 24, 28, 32},  // link values start on their alignment
    };
    for (const Case& c : cases)
    {
        DesignerClassRecord r{};
        r.name = "X";
        r.nodeSize = 30;
        r.valuesSize = 6;
        r.linkSize = c.linkSize;
        r.linkValuesSize = c.linkValuesSize;
        r.alignments[0] = 8;
        r.alignments[1] = 4;
        r.alignments[2] = c.valuesAlign;
        r.alignments[3] = c.linkAlign;
        FinaliseDesignerRecord(r);
        // 30 rounds up to 32 at alignment 8 and 6 rounds up to 8 at alignment 4, the same in every
        // case.
        EXPECT_EQ(r.paddedNodeSize, 32);
        EXPECT_EQ(r.paddedValuesSize, 8);
        EXPECT_EQ(r.linkValuesOffset, c.valuesOffset);
        EXPECT_EQ(r.linkEntrySize, c.entrySize);
        EXPECT_EQ(r.linkEntryStride, c.stride);
    }
}
