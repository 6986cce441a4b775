// Bindings and queries over a hand-made two-use context; instance queries while not started.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphBindings.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/CFBlenderNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Use 0: nodes "walk", "shared"; use 1: nodes "shared", "run". Node keys 10 + use x 10 + index.
struct TwoUseContext
{
    // The second list gives each node's links; node 2 has one, which the link lookup below relies
    // on.
    TestGraph g{{"CFDesignerGraphNodeBlender", "CFDesignerGraphNodeBlender", "CFDesignerGraphNodeBlender",
                 "CFDesignerGraphNodeBlender"},
                {1, 2, 1, 1},
                3};
    std::vector<std::vector<uint8_t>> components;
    GraphBuildRecord builds[2];
    AnimGraphSet set;
    AnimPlaybackContext context;
    std::vector<AnimPlaybackContext*> list{&context};

    TwoUseContext()
    {
        const char* names[4] = {"walk", "shared", "shared", "run"};
        components.resize(4);
        for (int i = 0; i < 4; ++i)
        {
            components[i].assign(96, 0);
            // Each name goes at offset 56 of a zero-filled 96-byte component, and the zeros end
            // the string.
            std::memcpy(&components[i][56], names[i], std::strlen(names[i]));
            // Keys come out 10, 11, 20 and 21.
            g.nodes[i]->nodeKey = static_cast<uintptr_t>(10 + (i / 2) * 10 + i % 2);
        }
        // A graph is found by either its use key or its use id: 0x200 and 8 name use 1, 0x100 and
        // 7 use 0.
        set.useKeys = {0x100, 0x200};
        set.useIds = {7, 8};
        context.set = &set;
        context.graphs.resize(2);
        for (int u = 0; u < 2; ++u)
        {
            builds[u].nodes.resize(2);
            for (int i = 0; i < 2; ++i)
            {
                builds[u].nodes[i].component = components[u * 2 + i].data();
                builds[u].nodes[i].componentSize = 96;
                context.graphs[u].nodes.push_back(g.nodes[u * 2 + i]);
            }
            context.graphs[u].build = &builds[u];
        }
    }
};

TEST(AnimGraphBindings, NamesBindToTheLastUseAndUnknownNamesStayUnbound)
{
    TwoUseContext t;
    const char* names[4] = {"walk", "shared", "missing", "run"};
    // One binding per name, by index; a name in both uses binds to use 1, and a name found nowhere
    // gets use and node -1.
    BindNodeNames(t.list, 4, names);
    struct Row
    {
        int32_t use, node;
        CFDesignerGraphNode* expected;
    };
    const Row rows[4] = {
        {0, 0, t.g.nodes[0]},
        {1, 0, t.g.nodes[2]}, // both uses have it: the later wins
        {-1, -1, nullptr},
        {1, 1, t.g.nodes[3]},
    };
    ASSERT_EQ(t.context.bindings.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(t.context.bindings[k].use, rows[k].use) << names[k];
        EXPECT_EQ(t.context.bindings[k].node, rows[k].node) << names[k];
        EXPECT_EQ(FindBoundNode(t.list, k), rows[k].expected) << names[k];
    }
    EXPECT_EQ(FindBoundNode(t.list, 4), nullptr);
    EXPECT_EQ(FindBoundNode(t.list, -1), nullptr);
    EXPECT_EQ(t.g.nodes[3]->bindingIndex, 3);
    // Use 0's own entry for "shared" lost to use 1: its use is -1 but it keeps its node index.
    EXPECT_EQ(t.context.graphs[0].bindings[1].use, -1);
    EXPECT_EQ(t.context.graphs[0].bindings[1].node, 1);

    EXPECT_EQ(BoundValues(t.list, 3), t.g.nodes[3]->values);
    EXPECT_EQ(BoundValues(t.list, 2), nullptr);
    EXPECT_EQ(BoundLinkValues(t.list, 1, 0), t.g.nodes[2]->links.entries[0].link->values);
    EXPECT_EQ(BoundLinkValues(t.list, 1, 1), nullptr); // node 2 has one link
}

TEST(AnimGraphBindings, LookupsByKeyAndNameGoInUseOrder)
{
    TwoUseContext t;
    struct KeyRow
    {
        uint32_t nodeKey, graphKey;
        int expected; // node index, -1 none
    };
    // Graph key 0 searches every use: 21 finds node 3 and 20 node 2. Key 11 exists only in use 0,
    // so limiting to 0x200 finds nothing and 0x100 finds node 1.
    const KeyRow rows[] = {{21, 0, 3}, {20, 0, 2}, {11, 0x200, -1}, {11, 0x100, 1}, {99, 0, -1}};
    for (const KeyRow& r : rows)
        EXPECT_EQ(FindNodeByKey(t.list, r.nodeKey, r.graphKey), r.expected < 0 ? nullptr : t.g.nodes[r.expected])
            << r.nodeKey << "/" << r.graphKey;
    EXPECT_EQ(FindGraphByKey(t.list, 0x200), &t.context.graphs[1]);
    EXPECT_EQ(FindGraphByKey(t.list, 7), &t.context.graphs[0]);
    EXPECT_EQ(FindGraphByKey(t.list, 9), nullptr);
    // Lookup by name stops at the first use, unlike binding, where the last use wins.
    const AnimNamedNode shared = FindNodeByName(t.list, "shared");
    EXPECT_EQ(shared.node, t.g.nodes[1]); // the first use answers
    EXPECT_EQ(shared.useKey, 0x100);
    // A prefix of a name does not match; a miss gives a null node and use key -1.
    const AnimNamedNode none = FindNodeByName(t.list, "shar");
    EXPECT_EQ(none.node, nullptr);
    EXPECT_EQ(none.useKey, -1);
}

TEST(AnimGraphBindings, InstanceQueriesAnswerNothingBeforeStart)
{
    AnimGraphInstance instance;
    const char* names[1] = {"walk"};
    // Before start nothing can bind, so every query answers null and a queued event is not
    // reported.
    BindNodeNames(instance, 1, names);
    EXPECT_EQ(FindBoundNode(instance, 0), nullptr);
    EXPECT_EQ(BoundValues(instance, 0), nullptr);
    EXPECT_EQ(BoundLinkValues(instance, 0, 0), nullptr);
    EXPECT_EQ(FindNodeByName(instance, "walk").node, nullptr);
    instance.QueueEvent("jump");
    EXPECT_EQ(FirstQueuedEventName(instance), nullptr);
}
} // namespace
