// Animation-graph and physics switch actions on the recording doubles: graph events and graph operations
// reach only a graph-driven actor, animation data waits for a bound actor, and actor springs, collision,
// joints and simulation membership switch with what they are given.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

constexpr uint32_t kBound = 0x4;
constexpr int32_t kGraph = 2;

class StockAnimationActionsTest : public StockActionFixture
{
  protected:
    FakeNode* actorNode = nullptr;
    FakeBehaviour* prop = nullptr;
    FakeBehaviour* contextProp = nullptr;

    void SetUp() override
    {
        StockActionFixture::SetUp();
        actorNode = w.Node("actor");
        prop = actorNode->Add(kKindProp);
        contextProp = w.context->Add(kKindProp);
        s.actorFlags[H(prop)] = kBound;
        s.actorFlags[H(contextProp)] = kBound;
        s.animationKind[H(prop)] = kGraph;
        s.animationKind[H(contextProp)] = kGraph;
    }
    CFActionListEntry* Event(const char* text, FakeNode* node)
    {
        CFActionListEntry* e = Make("faAnimGraphEvent");
        snprintf(&P<char>(e, "m_eventName"), 32, "%s", text);
        Ref(e, "m_node", node);
        return e;
    }
};

TEST_F(StockAnimationActionsTest, GraphEventGoesToTheNamedNodeElseTheContextNode)
{
    FakeNode* plain = w.Node("plain"); // no prop
    struct Case
    {
        const char* what;
        FakeNode* node;
        int32_t kind; // of the named node's actor
        bool context; // a context node exists
        const char* expected;
    };
    const Case cases[] = {
        {"named graph actor", actorNode, kGraph, true, "GraphEvent actor Jump"},
        {"empty node: the running node's graph", nullptr, kGraph, true, "GraphEvent context Jump"},
        {"another animation kind", actorNode, 1, true, ""},
        {"a node without a prop", plain, kGraph, true, ""},
        {"no node and no context node", nullptr, kGraph, false, ""},
    };
    FakeNode* const context = w.context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        w.log.clear();
        w.context = c.context ? context : nullptr;
        s.animationKind[H(prop)] = c.kind;
        Run(Event("Jump", c.node));
        if (c.expected[0])
            EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(w.log.empty());
    }
}

TEST_F(StockAnimationActionsTest, GraphActionsPassTheResourceParametersFirstWord)
{
    struct Case
    {
        const char* action;
        const char* nodeKey;
        const char* textKey;
        const char* expected;
    };
    const Case cases[] = {
        {"faAttachAnimGraph", "02B70949", "m_referenceNodeName", "AttachGraph 5eed upperBody"},
        {"faDetachAnimGraph", "BF78FC69", "m_referenceNodeName", "DetachGraph 5eed upperBody"},
        {"faCreateAnimGraphInstance", "02B70949", "m_newInstanceName", "CreateInstance 5eed upperBody"},
        {"faDestroyAnimGraphInstance", "02B70949", "m_instanceName", "DestroyInstance 5eed upperBody"},
    };
    int boundResource = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        for (int32_t kind : {kGraph, 1})
        {
            w.log.clear();
            s.animationKind[H(prop)] = kind;
            CFActionListEntry* e = Make(c.action);
            Ref(e, c.nodeKey, actorNode);
            // The bound resource differs from the name hash: only the hash is passed.
            P<ResourceRef>(e, "m_animGraph") = {0x5EED, 4, &boundResource};
            snprintf(&P<char>(e, c.textKey), 64, "upperBody");
            Run(e);
            if (kind == kGraph)
                EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
            else
                EXPECT_TRUE(w.log.empty());
        }
    }
    // Without a context node the animated node is not looked for.
    s.animationKind[H(prop)] = kGraph;
    w.context = nullptr;
    w.log.clear();
    CFActionListEntry* e = Make("faAttachAnimGraph");
    Ref(e, "02B70949", actorNode);
    Run(e);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockAnimationActionsTest, AnimationDataWaitsForABoundActorAndNeverRetries)
{
    int data = 0;
    CFActionListEntry* e = Make("faAddAnimationToProp");
    Ref(e, "m_prop", actorNode);
    P<ResourceRef>(e, "26842915") = {0x1234, 4, &data};
    s.actorFlags[H(prop)] = 0; // not bound yet
    Run(e);
    EXPECT_TRUE(w.log.empty());
    s.actorFlags[H(prop)] = kBound; // binding later adds nothing by itself
    EXPECT_TRUE(w.log.empty());
    Run(e);
    EXPECT_EQ(w.log, std::vector<std::string>{"AddAnimationData data"});

    // A prop without an actor, or a resource that was not found at bind time: nothing.
    w.log.clear();
    s.actorFlags.erase(H(prop));
    Run(e);
    s.actorFlags[H(prop)] = kBound;
    P<ResourceRef>(e, "26842915").resource = nullptr;
    Run(e);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockAnimationActionsTest, ActorNodePhysicsNeedsTheActorItsInstanceAndTheNode)
{
    int modelNode = 0, instance = 0;
    auto make = [&]
    {
        CFActionListEntry* e = Make("faEnableActorNodePhysics");
        Ref(e, "m_prop", actorNode);
        P<StockHashedName>(e, "m_actorNode") = {0x1, 0xB0E};
        P<float>(e, "m_gravity") = -2;
        P<float>(e, "F3C79058") = 45;
        P<float>(e, "866532F8") = -10;
        P<float>(e, "073CC29F") = 10;
        P<float>(e, "5D729A6F") = -20;
        P<float>(e, "DC2B6A08") = 20;
        return e;
    };
    s.modelNodes[0xB0E] = &modelNode;
    // No instance, then a hash naming no node, then a prop without an actor: nothing.
    Run(make());
    s.modelInstance = &instance;
    CFActionListEntry* unknown = make();
    P<StockHashedName>(unknown, "m_actorNode").hash = 0xBAD;
    Run(unknown);
    s.actorFlags.erase(H(prop));
    Run(make());
    EXPECT_TRUE(w.log.empty());

    s.actorFlags[H(prop)] = kBound;
    Run(make());
    CFActionListEntry* off = make();
    P<uint8_t>(off, "m_enable") = 0;
    P<uint8_t>(off, "1F76EF81") = 0;
    Run(off);
    const std::string node = Fmt("%p", static_cast<void*>(&modelNode));
    // Damping before stiffness; flags 0x2 only when limited by angles.
    EXPECT_EQ(w.log, (std::vector<std::string>{"NodePhysics " + node + " 1 0.1 0.15 45 -2 2 -10 10 -20 20",
                                               "NodePhysics " + node + " 0 0.1 0.15 45 -2 0 -10 10 -20 20"}));
}

TEST_F(StockAnimationActionsTest, CollisionJointAndExclusionSwitches)
{
    FakeNode* body = w.Node("body");
    FakeBehaviour* object = body->Add(kKindSimulationObject);
    FakeNode* hinge = w.Node("hinge");
    FakeBehaviour* joint = hinge->Add(kKindJoint);

    for (uint32_t flags : {0x1u, 0x3u, 0x0u})
    {
        CFActionListEntry* e = Make("faEnableCollision");
        Ref(e, "m_nodeName", body);
        P<uint32_t>(e, "D7CBB05D") = flags;
        Run(e);
    }
    EXPECT_EQ(w.log,
              (std::vector<std::string>{"Collision body 1 0", "Collision body 1 1", "Collision body 0 0"}));

    // A joint behaviour without its simulation joint is left; with one, flag 1 follows m_enabled.
    w.log.clear();
    CFActionListEntry* enable = Make("faEnableJoint");
    Ref(enable, "m_nodeName", hinge);
    P<uint8_t>(enable, "m_enabled") = 1;
    Run(enable);
    EXPECT_TRUE(w.log.empty());
    s.joints.insert(H(joint));
    Run(enable);
    EXPECT_EQ(s.jointFlags[H(joint)], 0x1u);
    P<uint8_t>(enable, "m_enabled") = 0;
    Run(enable);
    EXPECT_EQ(s.jointFlags[H(joint)], 0x0u);

    // An object without a body is left; with one it leaves the simulation, its children too when asked.
    w.log.clear();
    CFActionListEntry* exclude = Make("faExcludeFromSimulation");
    Ref(exclude, "m_nodeName", body);
    P<uint8_t>(exclude, "m_exclude") = 1;
    P<uint8_t>(exclude, "m_recursive") = 1;
    object->hasBody = false;
    Run(exclude);
    EXPECT_TRUE(w.log.empty());
    object->hasBody = true;
    Run(exclude);
    EXPECT_EQ(w.log, std::vector<std::string>{"SetExcluded body 1 0 1"});
}

} // namespace
