// Node references turned into nodes and behaviours through the stock seam and the parameter binder:
// bound handles, stale handles, the searched world, relative modes and one kind-20 link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CFMode.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourKinds.h"
#include "world/NodeReferences.h"
#include "world/SectorTestWorld.h"
#include "world/WorldStockSeam.h"

namespace
{

// Checks how a NodeReference becomes a node or a behaviour, through the stock-world seam and
// through the parameter binder, over two worlds built from code. Each table row tears down and
// rebuilds the fixture and lays out the same nodes in both worlds. It rebuilds their name trees,
// then binds, deletes or reuses the door as the row says, and only then picks the current world
// and the context. Resolve leaves a live handle alone and resets a stale one to none, and the
// binder must answer the handle of the same node. FindBehaviour follows at most one link.
enum class Bound
{
    None,     // handle 0xFFFF
    Live,     // bound to "door"
    Deleted,  // bound to a "door" deleted since (another "door" exists)
    Reused,   // bound to a node whose slot now holds another node
};
// Picks the context node handed to Resolve and to the binder; in several rows OtherKid's world is
// not the current one.
enum class Ctx
{
    None,
    Kid,      // child of "parent" in the main world
    OtherKid, // child of "parent" in the second world
};
// Picks the world CurrentWorldMode points at while resolving; None leaves it null.
enum class Current
{
    None,
    Main,
    Other,
};
// The expected answer, mapped inside the loop to a node of that row's layout.
enum class Want
{
    Null,
    Door,
    NewDoor,
    OtherDoor,
    Kid,
    Parent,
    Resolved, // the world's resolver callback's node
};

// Each test builds nodes on `root` and on the second world's main sector; name searches only see
// them after BuildNodeTree.
class NodeReferenceResolve : public SectorWorld
{
  protected:
    // Also runs once per table row, so each service is reset before it is installed again; the
    // second world gets one code sector for its own door, parent and kid.
    void SetUp() override
    {
        SectorWorld::SetUp();
        BehavioursInstallNodeServiceHooks();
        ResetParamServices();
        WorldInstallFindNodeService();
        ResetStockWorld();
        WorldInstallStockSeam();
        BehavioursInstallStockWorld();
        otherWorld = new CFMode_World();
        otherWorld->CreateCodeSectors(1);
    }
    void TearDown() override
    {
        // Cleared so that a row which sets no current world does not inherit the previous row's.
        CurrentWorldMode = nullptr;
        ResetStockWorld();
        ResetParamServices();
        SectorWorld::TearDown(); // the nodes go first: they still point at their behaviours
        // Every behaviour made by Link is freed and the list emptied, so a rebuilt fixture starts
        // with none.
        for (CFBehaviourNodeRef* r : links)
            delete r;
        links.clear();
    }

    // A node in the sector's root ring, or the last child of the parent.
    CFWorldNode* Under(Sector* sector, const char* name, CFWorldNode* parent = nullptr)
    {
        CFWorldNode* n = MakeNode(name);
        if (parent)
            n->LinkAsChild(sector, parent);
        else
            n->LinkAsSibling(sector, nullptr);
        return n;
    }
    // Attaches a node-reference behaviour to `from`, bound to `to`, and keeps it in `links` for
    // TearDown to free; FindBehaviour follows it from `from` to `to`.
    CFBehaviourNodeRef* Link(CFWorldNode* from, CFWorldNode* to)
    {
        auto* r = new CFBehaviourNodeRef(from);
        r->node = from;
        EXPECT_TRUE(from->Behaviours().AddBehaviour(r));
        r->SetReferencedNode(to, nullptr);
        links.push_back(r);
        return r;
    }
    // Takes the node out of its ring and out of w's name tree before releasing it, so a later name
    // search in w misses it and its slot can be handed out again.
    static void Delete(CFWorldNode* n, CFMode_World* w)
    {
        n->Unlink();
        CFWorldNode::RemoveFromNameTree(n, w);
        n->Release();
    }

    StockWorldServices* seam() { return GetBehaviourStockWorld(); }
    std::vector<CFBehaviourNodeRef*> links;
};

TEST_F(NodeReferenceResolve, ResolveTable)
{
    struct Row
    {
        const char* what;
        Bound bound;
        Ctx context;
        int32_t mode;
        const char* name;
        Current current;
        bool resolver;
        Want want;
        bool handleNone; // else the handle stays as it was
    };
    const Row rows[] = {
        {"bound wins over name and mode", Bound::Live, Ctx::None, 7, "nothing", Current::None, false, Want::Door,
         false},
        {"bound wins over the context's world", Bound::Live, Ctx::OtherKid, 0, "door", Current::Other, false,
         Want::Door, false},
        {"deleted: by name, handle reset", Bound::Deleted, Ctx::None, 0, "door", Current::Main, false,
         Want::NewDoor, true},
        {"reused slot never answers the newer node", Bound::Reused, Ctx::None, 0, "door", Current::Main, false,
         Want::Null, true},
        {"unbound, no context: current world", Bound::None, Ctx::None, 0, "door", Current::Main, false, Want::Door,
         true},
        {"unbound, no context, no current world", Bound::None, Ctx::None, 0, "door", Current::None, false,
         Want::Null, true},
        {"context's own world beats the current", Bound::None, Ctx::OtherKid, 0, "door", Current::Main, false,
         Want::OtherDoor, true},
        {"context world without a current world", Bound::None, Ctx::Kid, 0, "door", Current::None, false,
         Want::Door, true},
        {"hash 0 unbound", Bound::None, Ctx::Kid, 0, nullptr, Current::Main, false, Want::Null, true},
        {"mode 6: the context", Bound::None, Ctx::Kid, 6, "x", Current::None, false, Want::Kid, true},
        {"mode 7: the context's parent", Bound::None, Ctx::Kid, 7, "x", Current::None, false, Want::Parent, true},
        {"mode 6 in the other world", Bound::None, Ctx::OtherKid, 6, "x", Current::Main, false, Want::Kid, true},
        {"mode 6 without context", Bound::None, Ctx::None, 6, "x", Current::Main, false, Want::Null, true},
        {"mode 12 without context", Bound::None, Ctx::None, 12, "x", Current::Main, false, Want::Null, true},
        {"mode 13 with context", Bound::None, Ctx::Kid, 13, "x", Current::None, true, Want::Resolved, true},
        {"mode 13 without context", Bound::None, Ctx::None, 13, "x", Current::Main, true, Want::Resolved, true},
        {"mode 13 without a resolver", Bound::None, Ctx::None, 13, "x", Current::Main, false, Want::Null, true},
    };
    // Each row starts from a fresh fixture; the first TearDown also undoes the SetUp that
    // GoogleTest ran before the test body.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        CFWorldNode* door = Under(root, "door");
        CFWorldNode* parent = Under(root, "parent");
        CFWorldNode* kid = Under(root, "kid", parent);
        Sector* otherRoot = otherWorld->mainSector;
        CFWorldNode* otherDoor = Under(otherRoot, "door");
        CFWorldNode* otherParent = Under(otherRoot, "parent");
        CFWorldNode* otherKid = Under(otherRoot, "kid", otherParent);
        CFWorldNode* resolved = Under(root, "resolved");
        // Rebuilt after every change to the nodes so that name searches see the current layout.
        world->BuildNodeTree();
        otherWorld->BuildNodeTree();
        if (r.resolver)
        {
            // The answer sits in a static because the lambda captures nothing; both worlds share
            // the callback, so mode 13 answers `resolved` whichever world is searched.
            static CFWorldNode* sAnswer;
            sAnswer = resolved;
            world->nodeResolver = [](uint32_t, CFWorldNode*, void*) { return sAnswer; };
            otherWorld->nodeResolver = world->nodeResolver;
        }
        // A null name gives hash 0, as in the "hash 0 unbound" row, which finds nothing even with
        // a context.
        const uint32_t hash = r.name ? H(r.name) : 0;
        NodeReference ref{hash, r.mode, kNoNodeHandle, 0, nullptr};
        CFWorldNode* newDoor = nullptr;
        // The handle is taken before any deletion, so Deleted and Reused rows hold one that is now
        // stale.
        if (r.bound != Bound::None)
            ref.handle = door->Handle();
        if (r.bound == Bound::Deleted)
        {
            // A new node of the same name replaces door, so the stale handle has to fall back to a
            // name search that finds the new one.
            Delete(door, world);
            newDoor = Under(root, "door");
            world->BuildNodeTree();
        }
        if (r.bound == Bound::Reused)
        {
            // The freed slot goes to a node of another name with a different handle; no "door" is
            // left in the main world, so the row expects nothing.
            const NodeLink slot = door->Link();
            Delete(door, world);
            world->BuildNodeTree();
            CFWorldNode* reuse = Under(root, "reuse");
            ASSERT_EQ(reuse->Link(), slot) << "the pool hands the freed slot out again";
            ASSERT_NE(reuse->Handle(), ref.handle);
            world->BuildNodeTree();
        }
        CurrentWorldMode = r.current == Current::Main ? world : r.current == Current::Other ? otherWorld : nullptr;
        CFWorldNode* context = r.context == Ctx::Kid ? kid : r.context == Ctx::OtherKid ? otherKid : nullptr;
        CFWorldNode* want = nullptr;
        switch (r.want)
        {
        case Want::Null: break;
        case Want::Door: want = door; break;
        case Want::NewDoor: want = newDoor; break;
        case Want::OtherDoor: want = otherDoor; break;
        case Want::Kid: want = context; break;
        case Want::Parent: want = parent; break;
        case Want::Resolved: want = resolved; break;
        }
        // Resolve keeps a live handle, resets a stale one to none and stores nothing after a name
        // or mode lookup; e.g. the "current world" row finds door yet the handle stays none.
        const uint32_t before = ref.handle;
        EXPECT_EQ(seam()->Resolve(&ref, context), want);
        EXPECT_EQ(ref.handle, r.handleNone ? kNoNodeHandle : before);
        // The parameter binder takes the same path; it alone stores the handle.
        NodeReference bound{hash, r.mode, before, 0, nullptr};
        // The binder gets the handle as it stood before Resolve, so stale rows exercise its own
        // reset; it answers the found node's handle or none.
        const uint32_t handle = GetParamServices().resolveNodeHandle(&bound, context);
        EXPECT_EQ(handle, want ? want->Handle() : kNoNodeHandle);
    }
}

// Relative modes depend on the context, so a reference shared by many nodes must not keep what it
// found for one of them.
TEST_F(NodeReferenceResolve, RelativeReferencesAnswerEachContextAnew)
{
    CFWorldNode* a = Under(root, "a");
    CFWorldNode* b = Under(root, "b");
    CFWorldNode* parent = Under(root, "parent");
    std::vector<CFWorldNode*> kids;
    for (const char* n : {"k1", "k2", "k3", "k4"})
        kids.push_back(Under(root, n, parent));
    world->BuildNodeTree();
    // One reference shared by every node of an entity class.
    NodeReference self{H("$self"), 6, kNoNodeHandle, 0, nullptr};
    // Mode 6 answers the context itself: a, then b, through the same reference.
    EXPECT_EQ(seam()->Resolve(&self, a), a);
    EXPECT_EQ(seam()->Resolve(&self, b), b) << "the first context's node was not cached";
    EXPECT_EQ(self.handle, kNoNodeHandle);
    // Mode 12 answers a child of the context; over 20 calls the test checks only that the answer's
    // parent is `parent` and that no handle is kept.
    NodeReference child{H("any"), 12, kNoNodeHandle, 0, nullptr};
    for (int i = 0; i < 20; ++i)
    {
        CFWorldNode* got = seam()->Resolve(&child, parent);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(CFWorldNode::FromLink(got->Parent()), parent);
        EXPECT_EQ(child.handle, kNoNodeHandle) << "the child is drawn anew each time";
    }
}

// Starts from a non-zero hash, mode 9 and handle 0, so each field is seen to be overwritten.
TEST_F(NodeReferenceResolve, SetCopiesTheNodeWholeOrNone)
{
    CFWorldNode* door = Under(root, "door");
    NodeReference ref{0x1234, 9, 0, 0, nullptr};
    seam()->Set(&ref, door);
    EXPECT_EQ(ref.nameHash, H("door"));
    EXPECT_EQ(ref.searchMode, 0);
    EXPECT_EQ(ref.handle, door->Handle());
    // Clearing writes hash 0, mode 0 and handle 0xFFFF, the value Bound::None describes.
    seam()->Set(&ref, nullptr);
    EXPECT_EQ(ref.nameHash, 0u);
    EXPECT_EQ(ref.searchMode, 0);
    EXPECT_EQ(ref.handle, 0x0000FFFFu);
    // AssignNode binds through the same path.
    EXPECT_EQ(AssignNode(&ref, door), door->Handle());
    EXPECT_EQ(ref.nameHash, H("door"));
}

// Each row rebuilds three nodes; `further` always carries a camera, so a camera found two links
// away would show a second hop being taken.
TEST_F(NodeReferenceResolve, FindBehaviourTable)
{
    enum class Has
    {
        Nothing,
        Own,         // the node carries the kind
        OwnAndLink,  // the kind and a link to a node that carries it too
        Link,        // a link to a node that carries it
        LinkToLink,  // a link to a node that only links further
        SecondBlock, // the kind as the fifth behaviour
        LinkedSecond,// a link to a node whose kind sits in its second block
    };
    struct Row
    {
        const char* what;
        Has has;
        uint32_t kind;
        const char* want; // name of the behaviour's node, or null
        bool wantLink;    // the node's own link behaviour
    };
    const Row rows[] = {
        {"own", Has::Own, BK_CAMERA, "node", false},
        {"own beats the link", Has::OwnAndLink, BK_CAMERA, "node", false},
        {"through the link", Has::Link, BK_CAMERA, "far", false},
        {"one link only", Has::LinkToLink, BK_CAMERA, nullptr, false},
        {"neither", Has::Nothing, BK_CAMERA, nullptr, false},
        {"fifth behaviour", Has::SecondBlock, BK_CAMERA, "node", false},
        {"linked node's second block", Has::LinkedSecond, BK_CAMERA, "far", false},
        {"kind 20: own link", Has::Link, BK_NODE_REF, nullptr, true},
        {"kind 20 without a link", Has::Own, BK_NODE_REF, nullptr, false},
        {"kind beyond a byte", Has::Own, BK_CAMERA + 256u, nullptr, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        CFWorldNode* node = Under(root, "node");
        CFWorldNode* far = Under(root, "far");
        CFWorldNode* further = Under(root, "further");
        world->BuildNodeTree();
        CurrentWorldMode = world;
        // Four BK_USER behaviours push the next one to fifth place, the case the SecondBlock and
        // LinkedSecond rows cover.
        auto filler = [&](CFWorldNode* n)
        {
            for (int i = 0; i < 4; ++i)
                Attach(n, "filler", BK_USER);
        };
        CFBehaviour* ownLink = nullptr;
        CFBehaviour* nodeCam = nullptr;
        CFBehaviour* farCam = nullptr;
        Attach(further, "cam", BK_CAMERA);
        switch (r.has)
        {
        case Has::Nothing: break;
        case Has::Own: nodeCam = Attach(node, "cam", BK_CAMERA); break;
        case Has::OwnAndLink:
            nodeCam = Attach(node, "cam", BK_CAMERA);
            ownLink = Link(node, far);
            farCam = Attach(far, "cam", BK_CAMERA);
            break;
        case Has::Link:
            ownLink = Link(node, far);
            farCam = Attach(far, "cam", BK_CAMERA);
            break;
        case Has::LinkToLink:
            ownLink = Link(node, far);
            Link(far, further);
            break;
        case Has::SecondBlock:
            filler(node);
            nodeCam = Attach(node, "cam", BK_CAMERA);
            break;
        case Has::LinkedSecond:
            ownLink = Link(node, far);
            filler(far);
            farCam = Attach(far, "cam", BK_CAMERA);
            break;
        }
        // wantLink rows expect node's own link behaviour; other rows use the node name to pick the
        // camera attached to that node, or expect null.
        CFBehaviour* want = r.wantLink ? ownLink : !r.want ? nullptr : std::string(r.want) == "node" ? nodeCam : farCam;
        // The reference names "node" with mode 0 and no handle, and no context is passed, so it is
        // found by name through CurrentWorldMode.
        NodeReference ref{H("node"), 0, kNoNodeHandle, 0, nullptr};
        EXPECT_EQ(NodeReferenceFindBehaviour(&ref, r.kind, nullptr), want);
        // The seam takes the kind as a byte, so the beyond-a-byte row is checked only through
        // NodeReferenceFindBehaviour, where it finds nothing.
        if (r.kind < 256)
            EXPECT_EQ(seam()->FindBehaviour(&ref, uint8_t(r.kind), nullptr), want);
        // Code nodes give back no further blocks when the world goes.
        node->Behaviours().FreeChain();
        far->Behaviours().FreeChain();
    }
}

} // namespace
