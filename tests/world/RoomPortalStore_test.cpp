// The room-and-portal store: portals and their passages per direction, removal and reuse, occluders, and
// full lists and arrays that refuse without writing.
#include <gtest/gtest.h>

#include <vector>

#include "world/RoomPortalStore.h"

namespace
{
StorePortalDesc PortalDesc(uint16_t a, uint16_t b, uint32_t directions, uint32_t user = 0x77)
{
    StorePortalDesc d = {};
    d.user = user;
    d.roomA = a;
    d.roomB = b;
    d.directions = directions;
    for (int i = 0; i < 9; ++i)
        d.rect[i] = float(i + 1);
    return d;
}

// The portal index of every used passage of the room, in entry order.
std::vector<uint16_t> Passages(const RoomPortalStore& s, uint16_t room)
{
    std::vector<uint16_t> out;
    for (const StorePassage& p : s.Room(room)->passages)
        if (p.portal != kStoreNone)
            out.push_back(p.portal);
    return out;
}
} // namespace

TEST(RoomPortalStore, PortalsGivePassagesPerDirection)
{
    struct Case
    {
        uint32_t directions;
        bool inA, inB;
    };
    const Case cases[] = {{0, false, false}, {STORE_A_TO_B, true, false}, {STORE_B_TO_A, false, true},
                          {STORE_A_TO_B | STORE_B_TO_A, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.directions);
        RoomPortalStore s;
        ASSERT_TRUE(s.Init(4, 4, 4));
        const uint16_t i = s.AddPortal(PortalDesc(1, 2, c.directions), 1);
        ASSERT_EQ(i, 0);
        EXPECT_EQ(Passages(s, 1).size(), c.inA ? 1u : 0u);
        EXPECT_EQ(Passages(s, 2).size(), c.inB ? 1u : 0u);
        EXPECT_EQ(s.Room(1)->passages[0].beyond, c.inA ? 2 : kStoreNone);
        EXPECT_EQ(s.Room(2)->passages[0].beyond, c.inB ? 1 : kStoreNone);
        // Both rooms count the portal whichever way it sees.
        EXPECT_EQ(s.Counts(1)->portals, 1);
        EXPECT_EQ(s.Counts(2)->portals, 1);
        ASSERT_NE(s.Portal(i), nullptr);
        EXPECT_EQ(s.Portal(i)->value, 1u);
        EXPECT_EQ(s.Portal(i)->beyond, 2);
        EXPECT_EQ(s.Portal(i)->rect[8], 9.0f);
        EXPECT_EQ(s.Link(i)->user, 0x77u);
    }
}

TEST(RoomPortalStore, DirectionsChangeRemovalAndReuse)
{
    RoomPortalStore s;
    ASSERT_TRUE(s.Init(3, 4, 0));
    const uint16_t first = s.AddPortal(PortalDesc(0, 1, STORE_A_TO_B | STORE_B_TO_A), 1);
    const uint16_t second = s.AddPortal(PortalDesc(0, 2, STORE_A_TO_B), 1);
    EXPECT_EQ(Passages(s, 0), (std::vector<uint16_t>{first, second}));

    // Setting a direction already held keeps its entry; a cleared one loses it.
    ASSERT_TRUE(s.SetPortalDirections(first, STORE_A_TO_B));
    EXPECT_EQ(Passages(s, 0), (std::vector<uint16_t>{first, second}));
    EXPECT_TRUE(Passages(s, 1).empty());
    ASSERT_TRUE(s.SetPortalDirections(first, STORE_B_TO_A));
    EXPECT_EQ(Passages(s, 0), (std::vector<uint16_t>{second}));
    EXPECT_EQ(Passages(s, 1), (std::vector<uint16_t>{first}));

    s.RemovePortal(first);
    EXPECT_TRUE(Passages(s, 1).empty());
    EXPECT_EQ(s.Counts(0)->portals, 1);
    EXPECT_EQ(s.Counts(1)->portals, 0);
    EXPECT_EQ(s.Link(first), nullptr);
    EXPECT_FALSE(s.SetPortalDirections(first, STORE_A_TO_B)) << "a free link has no directions";
    s.RemovePortal(first); // twice: nothing more
    EXPECT_EQ(s.Counts(0)->portals, 1);
    // The freed link is the first free one again.
    EXPECT_EQ(s.AddPortal(PortalDesc(2, 1, STORE_A_TO_B), 3), first);
    EXPECT_EQ(Passages(s, 2), (std::vector<uint16_t>{first}));
}

TEST(RoomPortalStore, FullListsAndArraysRefuseWithoutWriting)
{
    // A room's passage list: the portal that finds it full is not added at all.
    RoomPortalStore s;
    ASSERT_TRUE(s.Init(2, kStorePassagesPerRoom + 2, 0));
    for (int i = 0; i < kStorePassagesPerRoom; ++i)
        ASSERT_NE(s.AddPortal(PortalDesc(0, 1, STORE_A_TO_B), 1), kStoreNone);
    EXPECT_EQ(s.AddPortal(PortalDesc(0, 1, STORE_A_TO_B | STORE_B_TO_A), 1), kStoreNone);
    EXPECT_EQ(s.Link(uint16_t(kStorePassagesPerRoom)), nullptr);
    EXPECT_EQ(s.Counts(0)->portals, kStorePassagesPerRoom);
    EXPECT_TRUE(Passages(s, 1).empty()) << "the other room's entry is not written either";
    // Turning on a direction out of the full room fails and changes nothing.
    const uint16_t shut = s.AddPortal(PortalDesc(1, 0, 0), 1);
    ASSERT_NE(shut, kStoreNone);
    EXPECT_FALSE(s.SetPortalDirections(shut, STORE_B_TO_A));
    EXPECT_EQ(Passages(s, 0).size(), size_t(kStorePassagesPerRoom));
    EXPECT_EQ(s.Link(shut)->passageB, -1);
    // The other way still has room.
    EXPECT_NE(s.AddPortal(PortalDesc(1, 0, STORE_A_TO_B), 1), kStoreNone);

    // The portal array, unknown rooms.
    RoomPortalStore small;
    ASSERT_TRUE(small.Init(2, 1, 0));
    EXPECT_EQ(small.AddPortal(PortalDesc(0, 5, STORE_A_TO_B), 1), kStoreNone);
    EXPECT_EQ(small.AddPortal(PortalDesc(0, 1, STORE_A_TO_B), 1), 0);
    EXPECT_EQ(small.AddPortal(PortalDesc(1, 0, STORE_A_TO_B), 1), kStoreNone);
    EXPECT_TRUE(Passages(small, 1).empty());
    EXPECT_EQ(small.Counts(1)->portals, 1);
}

TEST(RoomPortalStore, OccludersTakeARoomRecordAndAReference)
{
    struct Case
    {
        const char* what;
        int32_t references;
        int32_t added;    // occluders added to room 0
        uint16_t last;    // the last answer
        int32_t inRoom;   // occluder records in use afterwards
    };
    const Case cases[] = {
        {"room for all", 20, 3, 2, 3},
        {"the room's list fills", 20, kStoreOccludersPerRoom + 1, kStoreNone, kStoreOccludersPerRoom},
        {"the references fill", 2, 3, kStoreNone, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoomPortalStore s;
        ASSERT_TRUE(s.Init(2, 0, c.references));
        uint16_t last = kStoreNone;
        for (int32_t i = 0; i < c.added; ++i)
        {
            StoreOccluderDesc d = {};
            d.user = uint32_t(i);
            d.room = 0;
            d.values[8] = float(i);
            last = s.AddOccluder(d);
        }
        EXPECT_EQ(last, c.last);
        int32_t used = 0;
        for (const StoreOccluder& o : s.Room(0)->occluders)
            used += o.inUse ? 1 : 0;
        EXPECT_EQ(used, c.inRoom);
        EXPECT_EQ(s.Counts(0)->occluders, c.inRoom);
        ASSERT_NE(s.OccluderRef(1), nullptr);
        EXPECT_EQ(s.OccluderRef(1)->occluder, 1);
        EXPECT_EQ(s.OccluderRef(1)->user, 1u);
        EXPECT_EQ(s.Room(0)->occluders[1].values[8], 1.0f);
        StoreOccluderDesc unknown = {};
        unknown.room = 9;
        EXPECT_EQ(s.AddOccluder(unknown), kStoreNone);
    }
}
