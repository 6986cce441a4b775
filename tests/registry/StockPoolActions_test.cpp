// Pool, room-sector and world-loading actions on the recording doubles: pool instances placed, locked
// and reserved; rooms given their sectors; worlds loaded by path.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

class StockPoolActionsTest : public StockActionFixture
{
  protected:
    // The pool template node, built afresh by SetUp for every test.
    FakeNode* templ = nullptr;
    // The template's pool-info behaviour. Instance appends each new instance to its instances
    // list, in call order, and that order is the order in which placement hands instances out.
    FakeBehaviour* pool = nullptr;

    // Runs the base setup first, then builds the template, so every test starts with capacity 8
    // and reserve 2.
    void SetUp() override
    {
        StockActionFixture::SetUp();
        templ = w.Node("template");
        MakeTemplate(templ);
    }
    // The template gets both flag bits plus a pool-info record. The reserve test clears
    // kNodePoolOwner and the change is then refused, which shows the owner bit is what marks a
    // template.
    void MakeTemplate(FakeNode* n)
    {
        n->flags[0] |= kNodePoolOwner;
        n->flags[1] |= kNode2HasPoolInfo;
        pool = n->Add(kKindPoolInfo);
        pool->hasRecord = true;
        pool->capacity = 8;
        pool->reserve = 2;
    }
    // An instance carries kNode2HasPoolInfo and its own pool-info behaviour but never the owner
    // bit. The lock test relies on that difference.
    FakeNode* Instance(const char* name)
    {
        FakeNode* i = w.Node(name);
        i->flags[1] |= kNode2HasPoolInfo;
        i->Add(kKindPoolInfo);
        pool->instances.push_back(i);
        return i;
    }
    // Only a point with a parent gets the reference-point behaviour and a parent link. A null
    // parent makes the root reference node, which counts only through its own position.
    FakeNode* Point(const char* name, FakeNode* parent, float x)
    {
        FakeNode* p = w.Node(name);
        p->transform.position = {x, 0, 0, 1};
        if (parent)
        {
            p->Add(kKindReferencePoint);
            w.parentOf[p] = parent;
        }
        return p;
    }
};

TEST_F(StockPoolActionsTest, PlacesAnInstanceAtTheReferenceNodeAndEachReferencePointChild)
{
    // Five instances but only four places (the root and three reference points), so i5 is never
    // placed.
    for (const char* name : {"i1", "i2", "i3", "i4", "i5"})
        Instance(name);
    FakeNode* refs = Point("refs", nullptr, 1);
    Point("a", refs, 2);
    // Parented through the last created node. With no reference-point behaviour it takes no
    // instance, so the placed x values go 1, 2, 3, 4 and skip it.
    w.Node("plain child"); // no reference-point behaviour
    w.parentOf[w.nodes.back().get()] = refs;
    Point("b", refs, 3);
    Point("c", refs, 4);
    // No template reference is set here, so the action falls back on the running node, which must
    // be the template.
    w.context = templ; // the default names the running node ("$self")
    CFActionListEntry* e = Make("faPlacePoolNodes");
    Ref(e, "BAF66D06", refs);
    Run(e);
    // Keeps only lines that start with "Place", because enable lines are interleaved in the same
    // log.
    std::vector<std::string> placed;
    for (const std::string& line : w.log)
        if (line.rfind("Place", 0) == 0)
            placed.push_back(line);
    EXPECT_EQ(placed, (std::vector<std::string>{"Place i1 (1 0 0) none 1", "Place i2 (2 0 0) none 1",
                                                "Place i3 (3 0 0) none 1", "Place i4 (4 0 0) none 1"}));
    // Only the first instance placed gets this enable line, and it is logged exactly once.
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "SetEnabledAndVisible i1 1 1 1 1"), 1);
    // The output reference names the first instance handed out.
    EXPECT_EQ(P<NodeReference>(e, "91977C56").nameHash, qkNameHash("i1"));
}

TEST_F(StockPoolActionsTest, ATemplateThatHandsOutItselfEndsAtTheLastPlaceAndTenPlacesAtMost)
{
    // The pool hands out the template itself, so each place moves the same node and its final
    // position is the last place reached.
    pool->handsOut = templ;
    FakeNode* refs = Point("refs", nullptr, 0);
    // The root plus twelve children make 13 places. The cap of 10 stops after the root (x 0) and
    // p1 to p9, which leaves the template at x 9.
    for (int i = 1; i <= 12; ++i)
        Point(("p" + std::to_string(i)).c_str(), refs, static_cast<float>(i));
    CFActionListEntry* e = Make("faPlacePoolNodes");
    Ref(e, "F2B386B3", templ);
    Ref(e, "BAF66D06", refs);
    Run(e);
    EXPECT_EQ(std::count_if(w.log.begin(), w.log.end(),
                            [](const std::string& l) { return l.rfind("Place", 0) == 0; }),
              10);
    EXPECT_EQ(templ->transform.position.x, 9.0f);
    EXPECT_EQ(P<NodeReference>(e, "91977C56").nameHash, templ->nameHash);

    // No reference node, or a node without pool information: nothing.
    w.log.clear();
    // The template is set but no reference node is.
    CFActionListEntry* none = Make("faPlacePoolNodes");
    Ref(none, "F2B386B3", templ);
    Run(none);
    // refs is used as the template; it has neither pool flag nor pool info, so nothing is placed.
    CFActionListEntry* notPool = Make("faPlacePoolNodes");
    Ref(notPool, "F2B386B3", refs);
    Ref(notPool, "BAF66D06", refs);
    Run(notPool);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockPoolActionsTest, ReserveSizeChangesOnlyBelowTheCapacity)
{
    // Capacity is 8. Neither 8 nor 9 is below it, 0x10003 is far above it, and only 5 is taken,
    // giving a single log line.
    for (uint32_t size : {8u, 9u, 0x10003u, 5u})
    {
        CFActionListEntry* e = Make("faSetPoolReserveSize");
        Ref(e, "F2B386B3", templ);
        P<uint32_t>(e, "716ECBFF") = size;
        Run(e);
    }
    EXPECT_EQ(w.log, std::vector<std::string>{"Reserve 5"});
    EXPECT_EQ(pool->reserve, 5);
    // Not a template (no owner flag): nothing.
    templ->flags[0] &= ~kNodePoolOwner;
    CFActionListEntry* e = Make("faSetPoolReserveSize");
    Ref(e, "F2B386B3", templ);
    P<uint32_t>(e, "716ECBFF") = 1;
    Run(e);
    EXPECT_EQ(pool->reserve, 5);
}

TEST_F(StockPoolActionsTest, LockPoolNodeLocksTheSlotOfTheIndexedInstance)
{
    // i0 sits at index 0 and the bare node at index 1.
    Instance("i0");
    FakeNode* bare = w.Node("bare"); // an instance without pool information
    pool->instances.push_back(bare);
    // Index -1 and index 2 fall outside the two instances, and index 1 is the bare node without
    // pool info. Only index 0 locks.
    for (int32_t index : {-1, 2, 1, 0})
    {
        CFActionListEntry* e = Make("faLockPoolNode");
        Ref(e, "F2B386B3", templ);
        P<int32_t>(e, "593B60BF") = index;
        Run(e);
    }
    EXPECT_EQ(w.log, std::vector<std::string>{"SlotLocked i0 1"});
}

TEST_F(StockPoolActionsTest, NodeRefAssignmentLocksWhenExactlyOneSideIsFound)
{
    FakeNode* holder = w.Node("holder");
    FakeBehaviour* ref = holder->Add(kKindNodeRef);
    FakeNode* target = w.Node("target");
    ref->link = target;
    // A null reference stands for a side that is not found.
    FakeNode* missing = nullptr;
    struct Case
    {
        const char* what;
        FakeNode* node;
        FakeNode* nodeRef;
        const char* expected;
    };
    // A lock happens only when exactly one side resolves. A node found directly must also be a
    // pool owner, so templ locks and target does not. A found node-ref locks its link target even
    // though target has no owner bit.
    const Case cases[] = {
        {"both found", templ, holder, ""},
        {"neither", missing, missing, ""},
        {"the node, a pool owner", templ, missing, "PoolNodeLocked template 0"},
        {"the node, not a pool owner", target, missing, ""},
        {"the behaviour's node", missing, holder, "PoolNodeLocked target 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        w.log.clear();
        CFActionListEntry* e = Make("faLockNodeRefAssignment");
        Ref(e, "F2B386B3", c.node);
        Ref(e, "ACB2F598", c.nodeRef);
        P<uint8_t>(e, "4FFDE81E") = 0;
        Run(e);
        // An empty expected string means the run must log nothing.
        if (c.expected[0])
            EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(w.log.empty());
    }
}

TEST_F(StockPoolActionsTest, RoomsGetTheSectorsFoundAndLoadThem)
{
    FakeNode* roomNode = w.Node("room");
    FakeBehaviour* room = roomNode->Add(kKindRoom);
    // Both ints serve only as distinct addresses that stand for sectors.
    int sectorB = 0, cached = 0;
    // Only "B" is registered, so the reference to "missing" resolves to nothing and is dropped
    // from the list.
    w.sectors[qkNameHash("B")] = &sectorB;

    CFActionListEntry* e = Make("faSetSectorsRequiredForRoom");
    Ref(e, "5E138E26", roomNode);
    P<NodeReference>(e, "5642CE85").nameHash = qkNameHash("missing");
    P<NodeReference>(e, "5B01E85C").nameHash = qkNameHash("B");
    Run(e);
    EXPECT_EQ(room->required, std::vector<void*>{&sectorB});
    // A cached sector is used as it is, in reference order.
    P<NodeReference>(e, "4187A5EE").cached = &cached;
    Run(e);
    EXPECT_EQ(room->required, (std::vector<void*>{&sectorB, &cached}));
    // No sector at all still sets an empty list.
    P<NodeReference>(e, "5B01E85C").nameHash = 0;
    P<NodeReference>(e, "4187A5EE").cached = nullptr;
    Run(e);
    EXPECT_TRUE(room->required.empty());
    EXPECT_EQ(w.log.back(), "RequiredSectors 0");

    w.log.clear();
    CFActionListEntry* load = Make("faLoadRequiredSectors");
    // With no room referenced, this run adds nothing to the log.
    Run(load); // no room
    Ref(load, "5E138E26", roomNode);
    Run(load);
    EXPECT_EQ(w.log, std::vector<std::string>{"LoadSectorsForRoom room"});
}

TEST_F(StockPoolActionsTest, LoadWorldSplitsTheFolderAtTheLastSeparator)
{
    struct Case
    {
        const char* path;
        const char* expected; // empty: nothing loaded
    };
    // Both '\\' and '/' split the path. A leading separator gives an empty folder, logged as
    // "(none)". A trailing separator leaves an empty world name and nothing loads, as does an
    // empty path.
    const Case cases[] = {
        {"levels\\world01", "LoadWorld world01 levels"},
        {"world01", "LoadWorld world01 (none)"},
        {"data\\levels\\world01", "LoadWorld world01 data\\levels"},
        {"levels/world01", "LoadWorld world01 levels"},
        {"\\world01", "LoadWorld world01 (none)"},
        {"levels\\", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        w.log.clear();
        CFActionListEntry* e = Make("faLoadWorld");
        ReflectedParam p{};
        // FindParam returns 1 when it finds the parameter. The path is then written in place into
        // the resource ref's name buffer.
        ASSERT_EQ(e->FindParam(0x46230A47, &p), 1);
        // snprintf bounds the write to kResourceRefNameSize and always terminates the name.
        snprintf(ResourceRefName(p.Element(), p.flags), kResourceRefNameSize, "%s", c.path);
        Run(e);
        if (c.expected[0])
            EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(w.log.empty());
    }
}

} // namespace
