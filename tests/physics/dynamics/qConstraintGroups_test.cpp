// Constraint groups and joint groups, by the cases of the grouping rules.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{
// Boxes of half size 0.5 stand 3 apart along x, so only the contacts and joints made by hand link
// bodies; rows keeps each joint row alive for the scene, as the world is given only a raw pointer.
struct GroupScene
{
    SimTestWorld t;
    std::vector<SimulationBody*> bodies;
    std::vector<std::unique_ptr<JointRow>> rows;

    explicit GroupScene(int count)
    {
        for (int i = 0; i < count; ++i)
            bodies.push_back(t.AddBox(V(float(i) * 3.0f, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f));
    }
    SimulationContact* Contact(int a, int b)
    {
        // A negative b makes a contact against no body, the world.
        return t.AddContact(bodies[size_t(a)], b < 0 ? nullptr : bodies[size_t(b)], V(0, 0, 0), V(0, 1, 0),
                            0.01f);
    }
    JointRow* Joint(SimulationBody* a, SimulationBody* b, uint32_t extraFlags = 0)
    {
        auto row = std::make_unique<JointRow>();
        // Zeroing the row starts every field not set below at 0, groupId and groupNext among them.
        std::memset(static_cast<void*>(row.get()), 0, sizeof(JointRow));
        row->bodyA = a;
        row->bodyB = b;
        row->flags = JointEnabled | JointFirstRow | extraFlags;
        t.AddJoint(row.get());
        rows.push_back(std::move(row));
        return rows.back().get();
    }
    JointRow* Joint(int a, int b, uint32_t extraFlags = 0)
    {
        return Joint(bodies[size_t(a)], bodies[size_t(b)], extraFlags);
    }
    // The contacts on the ring through c.
    static std::set<const SimulationContact*> Ring(const SimulationContact* c)
    {
        std::set<const SimulationContact*> ring;
        // Follows groupNext until null or until a contact comes round again, so a ring of any
        // length ends and the set's size is the ring's length.
        for (const SimulationContact* x = c; x && ring.insert(x).second; x = x->groupNext)
        {
        }
        return ring;
    }
    std::vector<int32_t> JointGroups() const
    {
        std::vector<int32_t> g;
        for (const SimulationBody* b : bodies)
            g.push_back(b->jointGroup);
        return g;
    }
};
} // namespace

TEST(qConstraintGroups, JointMergesTwoContactGroupsInTheFullPass)
{
    GroupScene s(4);
    SimulationContact* ab = s.Contact(0, 1);
    SimulationContact* cd = s.Contact(2, 3);
    JointRow* bc = s.Joint(1, 2);
    // Contacts 0–1 and 2–3 make two separate groups; the joint between bodies 1 and 2 joins them,
    // so all four bodies share one number.
    EXPECT_EQ(qSimulationBuildGroups(&s.t.world, 3), 2);
    const int32_t id = s.bodies[0]->groupId;
    EXPECT_GE(id, 1);
    for (const SimulationBody* b : s.bodies)
        EXPECT_EQ(b->groupId, id);
    EXPECT_EQ(bc->groupId, id);
    // The joint is alone in its own ring, while the two contacts share a second ring.
    EXPECT_EQ(bc->groupNext, bc);
    const auto ring = GroupScene::Ring(ab);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_TRUE(ring.count(cd));
    EXPECT_FALSE(ab->flags & ContactUngrouped);
    EXPECT_FALSE(bc->flags & JointUngrouped);
}

TEST(qConstraintGroups, StaticBodiesGetNoNumber)
{
    GroupScene s(2);
    // With BodyDynamic cleared body 1 is static: it stays at 0 while the contact still joins body
    // 0's group.
    s.bodies[1]->flags &= ~BodyDynamic;
    SimulationContact* c = s.Contact(0, 1);
    SimulationContact* world = s.Contact(0, -1);
    EXPECT_EQ(qSimulationBuildGroups(&s.t.world, 3), 1);
    EXPECT_EQ(s.bodies[0]->groupId, 1);
    EXPECT_EQ(s.bodies[1]->groupId, 0);
    EXPECT_EQ(GroupScene::Ring(c).size(), 2u);
    EXPECT_TRUE(GroupScene::Ring(c).count(world));
}

TEST(qConstraintGroups, PassBitsAndSkippedJointRows)
{
    struct Case
    {
        int pass;
        uint32_t mask;
        uint32_t jointFlags;
        bool contactGrouped;
        bool jointGrouped;
    };
    // Each row gives the pass, the solver pass mask and the joint's extra flags, then whether the
    // contact and the joint should end up grouped; mask 0x01 in pass 0 takes only the contact,
    // 0x08 only the joint.
    const Case cases[] = {
        {0, 0x01, 0, true, false},
        {0, 0x08, 0, false, true},
        {1, 0x01, 0, false, false},
        {1, 0x12, 0, true, true},
        {0, 0x09, JointRecordForce, true, false},
        {3, 0x00, JointRecordForce, true, true},
        {0, 0x09, JointSkipForcePass, true, false},
        {2, 0x24, JointErrorLarge, true, false},
    };
    for (const Case& c : cases)
    {
        // A fresh scene per case keeps flags and numbers from one case out of the next.
        GroupScene s(4);
        SimulationContact* contact = s.Contact(0, 1);
        JointRow* row = s.Joint(2, 3, c.jointFlags);
        s.t.world.solverPassMask = c.mask;
        qSimulationBuildGroups(&s.t.world, c.pass);
        EXPECT_EQ(!(contact->flags & ContactUngrouped), c.contactGrouped) << c.pass << " " << c.mask;
        EXPECT_EQ(!(row->flags & JointUngrouped), c.jointGrouped)
            << c.pass << " " << c.mask << " " << c.jointFlags;
        // A grouped joint shows three ways: its ungrouped flag is clear, it has a number, and so
        // does body 2.
        EXPECT_EQ(row->groupId != 0, c.jointGrouped);
        EXPECT_EQ(s.bodies[2]->groupId != 0, c.jointGrouped);
    }
}

TEST(qConstraintGroups, ReleasedNumberIsHandedOutAgain)
{
    GroupScene s(6);
    s.Contact(0, 1); // 1
    s.Contact(2, 3); // 2
    s.Contact(1, 2); // merges 2 into 1; 2 is recycled
    s.Contact(4, 5); // takes 2 again
    // After the merge, bodies 0 to 3 hold number 1 and bodies 4 and 5 reuse number 2.
    EXPECT_EQ(qSimulationBuildGroups(&s.t.world, 3), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.bodies[size_t(i)]->groupId, 1) << i;
    EXPECT_EQ(s.bodies[4]->groupId, 2);
    EXPECT_EQ(s.bodies[5]->groupId, 2);
    // Frozen and asleep bodies keep joint rows out outside the full pass.
    s.bodies[4]->state |= BodyAsleep;
    s.bodies[5]->state |= BodyAsleep;
    JointRow* sleeping = s.Joint(4, 5);
    // Pass 0 with mask 0x08 groups a joint row in the case table, so here only the asleep bodies
    // keep it ungrouped.
    s.t.world.solverPassMask = 0x08;
    qSimulationBuildGroups(&s.t.world, 0);
    EXPECT_TRUE(sleeping->flags & JointUngrouped);
}

TEST(qConstraintGroups, JointGroupsOnAddAndRemove)
{
    GroupScene s(4);
    JointRow* ab = s.Joint(0, 1);
    // Joint groups are numbered per body by qJointGroupsOnAdd and counted in jointGroupCount,
    // apart from the contact group ids.
    qJointGroupsOnAdd(&s.t.world, ab);
    JointRow* cd = s.Joint(2, 3);
    qJointGroupsOnAdd(&s.t.world, cd);
    EXPECT_EQ(s.JointGroups(), (std::vector<int32_t>{1, 1, 2, 2}));
    EXPECT_EQ(s.t.world.jointGroupCount, 2);

    JointRow* bc = s.Joint(1, 2);
    // Joint bc links both groups, so every body takes number 1 and the count falls to 1.
    qJointGroupsOnAdd(&s.t.world, bc);
    EXPECT_EQ(s.JointGroups(), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(s.t.world.jointGroupCount, 1);

    // Removing the only link between the halves splits them again, numbered 1 and 2.
    qJointGroupsOnRemove(&s.t.world, bc);
    EXPECT_EQ(s.JointGroups(), (std::vector<int32_t>{1, 1, 2, 2}));
    EXPECT_EQ(s.t.world.jointGroupCount, 2);
}

TEST(qConstraintGroups, RemovingTheOnlyJointOfAPairLowersHigherNumbers)
{
    GroupScene s(4);
    JointRow* ab = s.Joint(0, 1);
    qJointGroupsOnAdd(&s.t.world, ab);
    JointRow* cd = s.Joint(2, 3);
    qJointGroupsOnAdd(&s.t.world, cd);
    // Bodies 0 and 1 lose their group and fall to 0, and the group of bodies 2 and 3 moves down
    // from 2 to 1.
    qJointGroupsOnRemove(&s.t.world, ab);
    EXPECT_EQ(s.JointGroups(), (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(s.t.world.jointGroupCount, 1);

    // A second joint between the same two bodies keeps the group when one goes.
    JointRow* cd2 = s.Joint(2, 3);
    qJointGroupsOnAdd(&s.t.world, cd2);
    qJointGroupsOnRemove(&s.t.world, cd);
    EXPECT_EQ(s.JointGroups(), (std::vector<int32_t>{0, 0, 1, 1}));
}
