// Partner slots, the supporting contact and the pair table.
#include "physics/dynamics/qContactBookkeeping.h"

#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A contact of the world's array with its pair-table entry.
SimulationContact* Pair(SimTestWorld& t, SimulationBody* a, SimulationBody* b,
                        const Vec4& normal = V(0, 1, 0))
{
    SimulationContact* c = t.AddContact(a, b, V(0, 0, 0), normal, 0.01f);
    c->pairIndex = t.world.contactLast;
    t.world.pairs[c->pairIndex] = {a, b};
    return c;
}
} // namespace

// Five contacts with indices 0 to 4 all link body to a different box; others[0] has mass 0 and is
// the one static partner, and the other four are dynamic.
TEST(qContactBookkeeping, AFifthPartnerLeavesTheFourSlots)
{
    SimTestWorld t;
    SimulationBody* body = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* others[5];
    for (int i = 0; i < 5; ++i)
    {
        others[i] = t.AddBox(V(float(i) + 2.0f, 0, 0), V(0.5f, 0.5f, 0.5f), i == 0 ? 0.0f : 1.0f);
        Pair(t, body, others[i]);
    }
    qBodyUpdatePartners(&t.world, body, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        // Only four slots exist, so they hold partners 0 to 3 in contact order, each with its
        // contact's index; others[4], the fifth, is left out of body's slots.
        EXPECT_EQ(body->partners[i].body, others[i]) << i;
        EXPECT_EQ(body->partners[i].contactIndex, i) << i;
    }
    EXPECT_TRUE(body->state & BodyHasPair);
    EXPECT_TRUE(body->state & BodyTouchesDynamic);
    // The static partner alone: a pair, and as the entry's second body the static one counts as touching.
    qBodyUpdatePartners(&t.world, others[0], nullptr);
    EXPECT_EQ(others[0]->partners[0].body, body);
    EXPECT_TRUE(others[0]->state & BodyTouchesDynamic);
}

TEST(qContactBookkeeping, SupportNeedsMoreThanTheLimit)
{
    SimTestWorld t;
    t.world.gravity = {0, -9.8f, 0, 1};
    SimulationBody* body = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
    // g = -(up . normal) with up = (0, -1, 0): exactly 0.5 is not enough.
    const float s = std::sqrt(0.75f);
    // Because s squared plus 0.5 squared is 1, the normal is unit length and its g sits exactly at
    // the 0.5 limit, with no rounding from normalisation.
    SimulationContact* edge = Pair(t, body, ground, V(s, 0.5f, 0));
    qBodySelectSupportContact(&t.world, body, nullptr, edge);
    EXPECT_EQ(body->supportContact, nullptr);
    // This normal gives g = 0.8, which is above the limit, so this contact becomes the support.
    SimulationContact* slope = Pair(t, body, ground, V(0.6f, 0.8f, 0));
    qBodySelectSupportContact(&t.world, body, nullptr, slope);
    EXPECT_EQ(body->supportContact, slope);
    // The flat normal gives g = 1, and the test expects it to take over from the slope that was
    // already chosen.
    SimulationContact* flat = Pair(t, body, ground, V(0, 1, 0));
    qBodySelectSupportContact(&t.world, body, nullptr, flat);
    EXPECT_EQ(body->supportContact, flat);
    // Seen from the contact's second body the normal points the other way.
    qBodySelectSupportContact(&t.world, ground, nullptr, flat);
    // From the ground's side the flat normal gives g = -1, so the ground gets no support.
    EXPECT_EQ(ground->supportContact, nullptr);
}

TEST(qContactBookkeeping, PairTableOrderUsesBodyIds)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* b = t.AddBox(V(2, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    // Both slot sets full of other partners: the table decides, lower id first.
    SimulationBody filler = {};
    for (BodyPartner& p : a->partners)
        p = {&filler, 0};
    for (BodyPartner& p : b->partners)
        p = {&filler, 0};
    t.AddContact(a, b, V(0, 0, 0), V(1, 0, 0), 0.01f); // slot 0 stays free in the table
    SimulationContact* c = Pair(t, a, b);
    // The argument order does not matter: both queries find the one entry {a, b}, which sits at
    // index 1.
    EXPECT_EQ(qSimulationFindPairContact(&t.world, b, a), c);
    EXPECT_EQ(qSimulationFindPairContact(&t.world, a, b), c);
    // An entry stored the other way round is not this pair's.
    t.world.pairs[c->pairIndex] = {b, a};
    EXPECT_EQ(qSimulationFindPairContact(&t.world, a, b), nullptr);
    // With the ids the other way (whatever the addresses) the entry order follows them.
    a->bodyId = 7;
    // With a's id at 7, above b's, the stored {b, a} is now in id order and is found.
    EXPECT_EQ(qSimulationFindPairContact(&t.world, a, b), c);
    // Restoring the id puts a before b again for the checks that follow.
    a->bodyId = 0;
    // A free slot that does not name the other means no contact, table or not.
    t.world.pairs[c->pairIndex] = {a, b};
    a->partners[3] = {nullptr, 0};
    EXPECT_EQ(qSimulationFindPairContact(&t.world, a, b), nullptr);
}

TEST(qContactBookkeeping, RemovingAPairFreesItsContactsAndSupport)
{
    SimTestWorld t;
    t.world.gravity = {0, -9.8f, 0, 1};
    SimulationBody* body = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
    // c0 and c1 get indices 0 and 1 and two entries for the same bodies; the chainNext links make
    // them a ring of two.
    SimulationContact* c0 = Pair(t, body, ground);
    SimulationContact* c1 = Pair(t, body, ground);
    c0->chainNext = c1;
    c1->chainNext = c0;
    // Passing ground as the second argument fills the slots of both bodies.
    qBodyUpdatePartners(&t.world, body, ground);
    qBodySelectSupportContact(&t.world, body, nullptr, c1);
    ASSERT_EQ(body->supportContact, c1);
    // With two entries for the same pair, the lookup returns c0, the one with the lower index.
    EXPECT_EQ(qSimulationFindPairContact(&t.world, body, ground), c0);
    // Removing through c0 also reaches c1 through the ring, so the contact count drops from 2 to 0
    // and both flag words are cleared.
    qSimulationRemovePairContacts(&t.world, c0, 1);
    EXPECT_EQ(t.world.contactCount, 0);
    EXPECT_EQ(c0->flags, 0u);
    EXPECT_EQ(c1->flags, 0u);
    EXPECT_EQ(t.world.pairs[0].bodyA, nullptr);
    // The support and the partner slot both pointed into the removed pair, so both are cleared and
    // BodyHasPair goes away.
    EXPECT_EQ(body->supportContact, nullptr);
    EXPECT_EQ(body->partners[0].body, nullptr);
    EXPECT_FALSE(body->state & BodyHasPair);
}

// Each round edits one table slot at random while pairLinks is in use, then updates the partners;
// the result must match an update with pairLinks null, which scans the whole table.
TEST(qContactBookkeeping, EntryListsRebuildAsTheTableScanDoes)
{
    SimTestWorld t;
    // There is one link record per contact slot, and the vector keeps them alive for the whole
    // test.
    std::vector<SimPairLinks> links(size_t(t.world.contactCapacity));
    t.world.pairLinks = links.data();
    // contactLast is set to the top index, so every table slot up to the capacity is in range.
    t.world.contactLast = t.world.contactCapacity - 1;
    SimulationBody* bodies[7];
    for (int i = 0; i < 7; ++i)
        bodies[i] = t.AddBox(V(float(i) * 2.0f, 0, 0), V(0.5f, 0.5f, 0.5f), i == 0 ? 0.0f : 1.0f);
    // With a fixed-seed linear congruential generator the same 400 rounds run each time, so a
    // failing round number can be reproduced; the low 8 bits are shifted out before the modulo.
    uint32_t seed = 94;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    for (int round = 0; round < 400; ++round)
    {
        const int index = next(t.world.contactCapacity);
        // About one round in three clears the slot instead of setting it.
        if (next(3) == 0)
            qSimulationSetPair(&t.world, index, nullptr, nullptr);
        else
        {
            // b = (a + 1 + 0..5) mod 7 can never equal a; for example, a = 6 and a draw of 2 give
            // b = 2.
            const int a = next(7), b = (a + 1 + next(6)) % 7;
            qSimulationSetPair(&t.world, index, bodies[a], bodies[b]);
        }
        SimulationBody* body = bodies[next(7)];
        // Half the rounds also update a second body, and that body may be body itself.
        SimulationBody* other = next(2) ? bodies[next(7)] : nullptr;
        qBodyUpdatePartners(&t.world, body, other);
        BodyPartner listed[2][4];
        // The state and slots after the linked update are saved here as the values to compare
        // against.
        uint32_t listedState[2] = {body->state, other ? other->state : 0u};
        std::copy(body->partners, body->partners + 4, listed[0]);
        if (other)
            std::copy(other->partners, other->partners + 4, listed[1]);
        t.world.pairLinks = nullptr; // the whole table
        qBodyUpdatePartners(&t.world, body, other);
        t.world.pairLinks = links.data();
        EXPECT_EQ(body->state, listedState[0]) << round;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(body->partners[k].body, listed[0][k].body) << round << " " << k;
            EXPECT_EQ(body->partners[k].contactIndex, listed[0][k].contactIndex) << round << " " << k;
            if (other)
            {
                EXPECT_EQ(other->partners[k].body, listed[1][k].body) << round << " " << k;
                EXPECT_EQ(other->partners[k].contactIndex, listed[1][k].contactIndex) << round << " " << k;
            }
        }
    }
}

TEST(qContactBookkeeping, AGroundLosingEntriesKeepsTheSlotsTheTableScanGives)
{
    // A ground under many bodies: entries come and go, mostly of partners past its four slots.
    SimTestWorld t;
    std::vector<SimPairLinks> links(size_t(t.world.contactCapacity));
    t.world.pairLinks = links.data();
    t.world.contactLast = t.world.contactCapacity - 1;
    constexpr int kBodies = 12;
    SimulationBody* bodies[kBodies];
    for (int i = 0; i < kBodies; ++i)
        bodies[i] = t.AddBox(V(float(i) * 2.0f, 0, 0), V(0.5f, 0.5f, 0.5f), i == 0 ? 0.0f : 1.0f);
    SimulationBody* ground = bodies[0];
    uint32_t seed = 17;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    // Every slot starts filled, with slot i pairing body 1 + i mod 11 with the ground as the
    // second body, so the ground has far more partners than its four slots.
    for (int i = 0; i < t.world.contactCapacity; ++i)
        qSimulationSetPair(&t.world, i, bodies[1 + i % (kBodies - 1)], ground);
    qBodyUpdatePartners(&t.world, ground, nullptr);
    for (int round = 0; round < 300; ++round)
    {
        const int index = next(t.world.contactCapacity);
        // Only one round in four refills a slot and the rest empty one, so the ground's entries
        // drain away over the rounds.
        if (next(4) == 0)
            qSimulationSetPair(&t.world, index, bodies[1 + next(kBodies - 1)], ground);
        else
            qSimulationSetPair(&t.world, index, nullptr, nullptr);
        if (next(5) == 0) // a partner turned static: its entries no longer mark the ground touched
            bodies[1 + next(kBodies - 1)]->flags ^= BodyDynamic;
        qBodyUpdatePartners(&t.world, ground, nullptr);
        BodyPartner listed[4];
        std::copy(ground->partners, ground->partners + 4, listed);
        const uint32_t listedState = ground->state;
        t.world.pairLinks = nullptr; // the whole table
        // This scan rewrites ground's slots and state, and the checks below compare them with the
        // linked result saved above.
        qBodyUpdatePartners(&t.world, ground, nullptr);
        // A body whose slots are full of others finds its ground entry as the table scan does.
        SimulationBody* box = bodies[1 + next(kBodies - 1)];
        for (int k = 0; k < 4; ++k)
            box->partners[k] = {bodies[1 + (k + 1) % (kBodies - 1)] == box ? bodies[kBodies - 1] : bodies[1 + (k + 1) % (kBodies - 1)], 0};
        // pairLinks is still null here, so this lookup gives the table-scan answer.
        const SimulationContact* scanned = qSimulationFindPairContact(&t.world, box, ground);
        t.world.pairLinks = links.data();
        // The same lookup with the links back in place must give the same contact.
        EXPECT_EQ(qSimulationFindPairContact(&t.world, box, ground), scanned) << round;
        EXPECT_EQ(ground->state, listedState) << round;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(ground->partners[k].body, listed[k].body) << round << " " << k;
            EXPECT_EQ(ground->partners[k].contactIndex, listed[k].contactIndex) << round << " " << k;
        }
    }
}
