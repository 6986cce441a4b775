// System types: what each gives the bodies, the root body and the joints.
#include "physics/dynamics/qSimSystemModes.h"

#include "actor/qActorIk.h"
#include "actor/qActorNodes.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Root, then bodies 0..2 on nodes n0 <- n1 <- n2 (n2 under n1 under n0); joint i joins body i to i + 1.
class SimSystemModes : public testing::Test
{
  protected:
    // The system starts with type 9, which is not one of the types the tests pass, so the first
    // change in each test is never a repeat of the current type.
    SimulationSystem s{};
    SimulationBody root{}, store[3]{};
    BodyNodeLink rootLink{}, links[3]{};
    NodeInstance nodes[3]{};
    // The system sees these pointers into store, so every flag the call writes can be read back
    // from store, links and nodes.
    SimulationBody* bodies[3] = {&store[0], &store[1], &store[2]};
    // Each joint is a run of eight rows, but only its first row is filled in and marked
    // JointFirstRow; joints points at that first row.
    JointRow rows[2][8]{};
    JointRow* joints[2] = {&rows[0][0], &rows[1][0]};

    // Zero clears a body and then sets nodePage and nodeSlot to 0xFFFF, so neither field reads as
    // 0.
    static void Zero(SimulationBody& b)
    {
        std::memset(static_cast<void*>(&b), 0, sizeof b);
        b.nodePage = b.nodeSlot = 0xFFFF;
    }
    void SetUp() override
    {
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        Zero(root);
        root.nodeLink = &rootLink;
        for (int i = 0; i < 3; ++i)
        {
            Zero(store[i]);
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof nodes[i]);
            // Node 0 has no parent and node i hangs under node i - 1; the sub-tree test depends on
            // this chain.
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
            links[i].node = &nodes[i];
            // Bit 0x1 lies outside the 0x3E mask the table checks, so its survival shows the
            // change keeps link bits it does not own.
            links[i].flags = 0x1;
            store[i].nodeLink = &links[i];
        }
        for (int i = 0; i < 2; ++i)
        {
            std::memset(static_cast<void*>(rows[i]), 0, sizeof rows[i]);
            rows[i][0].kind = JointBall;
            rows[i][0].flags = JointFirstRow;
            rows[i][0].bodyA = bodies[i];
            rows[i][0].bodyB = bodies[i + 1];
        }
        s.bodies = bodies;
        s.bodyCount = 3;
        s.rootBody = &root;
        s.joints = joints;
        s.jointCount = 2;
        // The fixture only fills in the fields the type change reads: the bodies, the root, the
        // joints and their counts.
        s.type = 9;
    }
};

TEST_F(SimSystemModes, EachTypeGivesItsTableRow)
{
    // Each row gives the type to pass and the expected masked flags: bodies under 0xD00, the root
    // under 0x500, each body's link under 0x3E, the root link under 0x13E and each joint's first
    // row under 0x2108101. The last field says whether SimSystemFollowsActor survives.
    const struct
    {
        int type;
        uint32_t body, root, link, rootLink, joint;
        bool follows;
    } cases[] = {
        {0, 0xC00, 0x400, 0x02, 0x02, 0, false},        {1, 0xC00, 0x100, 0x02, 0x112, 0, false},
        {2, 0x800, 0x100, 0x30, 0x02, 0x100101, true},  {3, 0x800, 0x100, 0x2C, 0x02, 0x101, true},
        {4, 0x800, 0x100, 0x24, 0x02, 0x101, true},     {5, 0x800, 0x100, 0x28, 0x02, 0x101, true},
        {6, 0, 0, 0x10, 0, 0x101, false},
    };
    // All rows run on one fixture, so each row also shows that the old type's bits are replaced,
    // not added to. For example, type 1 leaves the root at 0x100 right after type 0 set it to
    // 0x400.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The follow flag is set again before every change. Types 2 to 5 keep it; types 0, 1 and 6
        // clear it.
        s.flags = SimSystemFollowsActor;
        // A null body with zero for the last two arguments changes the whole system.
        qSimSystemChangeType(&s, c.type, nullptr, 0, 0);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.flags & SimSystemFollowsActor, c.follows ? uint32_t(SimSystemFollowsActor) : 0u);
        EXPECT_EQ(root.flags & 0x500u, c.root);
        EXPECT_EQ(rootLink.flags & 0x13Eu, c.rootLink);
        for (const SimulationBody& b : store)
        {
            EXPECT_EQ(b.flags & 0xD00u, c.body);
            EXPECT_EQ(b.nodeLink->flags & 0x3Eu, c.link);
            EXPECT_TRUE(b.nodeLink->flags & 0x1); // outside the mask: kept
        }
        for (JointRow* j : joints)
            EXPECT_EQ(j->flags & 0x2108101u, c.joint);
    }
}

TEST_F(SimSystemModes, TypeSevenStoresTheTypeOnly)
{
    // Type 2 goes first, so the checks below are type 2's table values and show that type 7 leaves
    // them all in place.
    qSimSystemChangeType(&s, 2, nullptr, 0, 0);
    qSimSystemChangeType(&s, 7, nullptr, 0, 0);
    EXPECT_EQ(s.type, 7);
    EXPECT_EQ(store[0].flags & 0xD00u, 0x800u);
    EXPECT_EQ(links[0].flags & 0x3Eu, 0x30u);
    EXPECT_EQ(joints[0]->flags & 0x2108101u, 0x100101u);
    EXPECT_TRUE(s.flags & SimSystemFollowsActor);
}

TEST_F(SimSystemModes, SubTreeChangesBodiesBelowTheBodyAndKeepsTheType)
{
    qSimSystemChangeType(&s, 0, nullptr, 0, 0);
    // Passing store[1] limits type 6 to store[1] and the bodies whose nodes sit under its node. n2
    // is under n1, so store[2] changes, while store[0] on n0 does not.
    qSimSystemChangeType(&s, 6, &store[1], 0, 0);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(store[0].flags & 0xD00u, 0xC00u); // above: unchanged
    EXPECT_EQ(store[1].flags & 0xD00u, 0u);
    EXPECT_EQ(store[2].flags & 0xD00u, 0u);
    EXPECT_EQ(links[0].flags & 0x3Eu, 0x02u);
    EXPECT_EQ(links[2].flags & 0x3Eu, 0x10u);
    EXPECT_EQ(joints[0]->flags & 0x101u, 0x101u); // second body 1 is in the sub-tree
    EXPECT_EQ(root.flags & 0x500u, 0x400u);        // the root is left alone
    EXPECT_EQ(rootLink.flags & 0x3Eu, 0x02u);
}

TEST_F(SimSystemModes, Flag1000AddsTheRowBitAboveTypeOne)
{
    // Only bit 0x1000 is set, with no mode bits.
    s.flags = 0x1000;
    qSimSystemChangeType(&s, 1, nullptr, 0, 0);
    // Type 1 does not set the row bit 0x2000000 even with 0x1000 on, but type 3 does.
    EXPECT_EQ(joints[0]->flags & 0x2000000u, 0u);
    qSimSystemChangeType(&s, 3, nullptr, 0, 0);
    EXPECT_EQ(joints[0]->flags & 0x2000000u, 0x2000000u);
}
TEST_F(SimSystemModes, DrivenBodiesAreFrozenAndTheirNodesLosePhysicsUnlessAsked)
{
    // Each node carries a physics block with bit 0x2 set; the third link asks for it (0x20000000).
    NodePhysicsBlock blocks[3]{};
    for (int i = 0; i < 3; ++i)
    {
        // 0x100 is a bit the change must leave alone; 0x2 is the bit it may clear.
        blocks[i].flags = 0x2 | 0x100;
        nodes[i].physics = reinterpret_cast<uint8_t*>(&blocks[i]);
        // Every body starts dynamic, so each type's effect on collideGroup is measured from the
        // same start.
        store[i].flags |= BodyDynamic;
    }
    // Bit 0x20000000 on the third link keeps its node's 0x2 through every type.
    links[2].flags |= 0x20000000;
    const struct
    {
        int type;
        uint32_t group; // collideGroup bit 0x1 of every body
    } cases[] = {{0, 0x1}, {6, 0}, {1, 0x1}, {4, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Block 1's bit is set again before each type, so every row shows the bit being cleared
        // anew.
        blocks[1].flags |= 0x2;
        qSimSystemChangeType(&s, c.type, nullptr, 0, 0);
        for (const SimulationBody& b : store)
            EXPECT_EQ(b.collideGroup & 0x1u, c.group);
        EXPECT_EQ(blocks[0].flags, 0x102u); // the first body's node keeps its bit
        EXPECT_EQ(blocks[1].flags, 0x100u); // cleared, other bits kept
        EXPECT_EQ(blocks[2].flags, 0x102u); // asked for by its link
    }
}

TEST_F(SimSystemModes, SetFlagsKeepsOneModeAndFallsBackToFreeBodies)
{
    struct Case
    {
        bool root, bodies;
        uint32_t old, mask, values, modes;
    };
    // Each row gives: whether a root exists, whether there are bodies, the old modes, the mask,
    // the values and the resulting modes. The result always has exactly one of 0x100 and 0x200.
    // For example, asking for 0x100 with no root body gives 0x200, and asking for 0x000 with no
    // bodies falls back to 0x100.
    const Case cases[] = {
        {true, true, 0x100, 0x300, 0x000, 0x100}, // clearing both keeps the old mode
        {true, true, 0x200, 0x300, 0x000, 0x200},
        {true, true, 0x100, 0x300, 0x200, 0x200},
        {true, true, 0x200, 0x300, 0x100, 0x100},
        {false, true, 0x200, 0x300, 0x100, 0x200}, // without a root body: free bodies
        {false, true, 0x100, 0x100, 0x100, 0x200},
        {true, false, 0x200, 0x300, 0x000, 0x100}, // without bodies: root-driven
        {false, false, 0x000, 0x300, 0x000, 0x200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.old << " " << c.mask << " " << c.values << " root "
                                        << c.root << " bodies " << c.bodies);
        s.rootBody = c.root ? &root : nullptr;
        s.bodyCount = c.bodies ? 3 : 0;
        s.flags = c.old | 0x40; // a bit outside the mask stays
        // firstBody is cleared so that a mode change must set it again to pass the check below.
        s.firstBody = nullptr;
        qSimSystemSetFlags(&s, c.mask, c.values);
        EXPECT_EQ(s.flags & 0x300u, c.modes);
        EXPECT_TRUE(s.flags & 0x40u);
        // This check runs only when the mode changed. firstBody becomes the root for 0x100, and
        // for 0x200 it becomes bodies[0], or null when the count is 0.
        if ((c.old ^ c.modes) & 0x300u)
            EXPECT_EQ(s.firstBody, (c.modes & 0x100u) ? s.rootBody : (c.bodies ? bodies[0] : nullptr));
    }
}

TEST_F(SimSystemModes, SetFlagsCopiesLowBitsToBodiesAndJoints)
{
    struct Case
    {
        uint32_t systemFlags;
        int type;
        uint32_t body, linkSelf, rootHeight, row;
    };
    // Fields: the system bits to set, the type, then the expected body bits under 0x1A, links[1]
    // bit 0x40, root link bit 0x80 and joint row bits under 0x2000200. For example, 0x2 | 0x8
    // gives bodies 0x12, 0x400 clears the link's 0x40, and 0x1000 sets the row bit for type 2 but
    // not for type 1.
    const Case cases[] = {
        {0x1, 2, 0x8, 0x40, 0, 0},
        {0x2 | 0x8, 2, 0x12, 0x40, 0, 0},
        {0x400, 2, 0, 0, 0, 0},
        {0x4000, 2, 0, 0x40, 0x80, 0},
        {0x1000, 2, 0, 0x40, 0, 0x2000000},
        {0x1000, 1, 0, 0x40, 0, 0},
        {0x800, 0, 0, 0x40, 0, 0x200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.systemFlags << " type " << c.type);
        s.type = c.type;
        s.flags = SimSystemRootDriven;
        // Earlier cases leave these bits set on the links, so they are cleared before each case.
        rootLink.flags &= ~0xC0u;
        for (BodyNodeLink& l : links)
            l.flags &= ~0x40u;
        // Every tested bit is in the mask, so a bit missing from systemFlags is written as clear,
        // not left as it was.
        const uint32_t all = 0x1 | 0x2 | 0x8 | 0x400 | 0x800 | 0x1000 | 0x4000;
        qSimSystemSetFlags(&s, all, c.systemFlags);
        for (SimulationBody* b : {&root, &store[0], &store[2]})
            EXPECT_EQ(b->flags & 0x1Au, c.body);
        EXPECT_EQ(links[1].flags & 0x40u, c.linkSelf);
        EXPECT_EQ(rootLink.flags & 0x80u, c.rootHeight);
        for (JointRow* j : joints)
            EXPECT_EQ(j->flags & 0x2000200u, c.row);
    }
}

} // namespace
