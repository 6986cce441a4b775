// World imports as the current room changes (open, closed to the free list, reused by name), names
// refused by the data-root rule, and actors leaving the preparation list.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/SectorTestWorld.h"
#include "world/WorldFrame.h"
#include "world/WorldRooms.h"

namespace
{
std::map<CFBehaviour*, std::vector<const char*>> sImports;

// Copies at most max names into out and answers how many were written; any names past max are
// dropped.
int32_t ImportsOf(CFBehaviour* room, const char** out, int32_t max)
{
    int32_t n = 0;
    for (const char* name : sImports[room])
        if (n < max)
            out[n++] = name;
    return n;
}

class WorldImports : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // Hooks are reset before installing so importNames is the only one set; TearDown resets
        // them again so later tests see none.
        ResetWorldRoomHooks();
        WorldRoomHooks h = {};
        h.importNames = ImportsOf;
        InstallWorldRoomHooks(h);
        sImports.clear();
        world->worldFlags |= WORLD_ALWAYS;
    }
    void TearDown() override
    {
        SectorWorld::TearDown();
        ResetWorldRoomHooks();
    }

    std::vector<std::string> Open()
    {
        std::vector<std::string> out;
        for (WorldImport* i = world->openImports; i; i = i->next)
            out.push_back(i->listener.worldName);
        return out;
    }

    CFBehaviour town{nullptr, BK_ROOM}, plain{nullptr, BK_ROOM}, harbour{nullptr, BK_ROOM}, again{nullptr, BK_ROOM};
};

TEST_F(WorldImports, ARoomWithoutImportsKeepsThemAndAFreeRecordIsReusedByName)
{
    sImports[&town] = {"town"};
    sImports[&harbour] = {"Harbour"};
    // TOWN differs from the town record only in case, yet that record is expected to be reused, so
    // free records match by name regardless of case.
    sImports[&again] = {"TOWN"};
    world->SetCurrentRoom(&town);
    EXPECT_EQ(Open(), (std::vector<std::string>{"town"}));
    WorldImport* townRecord = world->openImports;

    world->SetCurrentRoom(&plain);
    EXPECT_EQ(Open(), (std::vector<std::string>{"town"})) << "a room without imports changes nothing";

    world->SetCurrentRoom(&harbour);
    EXPECT_EQ(Open(), (std::vector<std::string>{"Harbour"}));
    // Switching to a room with other imports moves the town record to the free list rather than
    // dropping it.
    ASSERT_NE(world->freeImports, nullptr);
    EXPECT_EQ(world->freeImports, townRecord);

    world->SetCurrentRoom(&again);
    EXPECT_EQ(Open(), (std::vector<std::string>{"town"}));
    EXPECT_EQ(world->openImports, townRecord) << "the free record of that name is taken again";
    // The Harbour record, closed by this switch, is now at the head of the free list.
    EXPECT_EQ(world->freeImports->listener.worldName, std::string("Harbour"));
}

TEST_F(WorldImports, NamesOutsideTheDataRootsAreRefused)
{
    for (const char* bad : {"../town", "/etc/town", "c:town", "a/../../b", ""})
        EXPECT_FALSE(WorldImportNameAllowed(bad)) << bad;
    EXPECT_TRUE(WorldImportNameAllowed("worlds/town"));
    // Of the two names only town passes the rule, so exactly one record opens.
    sImports[&town] = {"../secret", "town"};
    world->SetCurrentRoom(&town);
    EXPECT_EQ(Open(), (std::vector<std::string>{"town"}));
}

class PrepActor : public FrameActor
{
  public:
    void Prepare(int32_t, int32_t) override {}
};

TEST(ActorPrep, RemovingAnActorTakesEveryEntryAndKeepsTheOrder)
{
    WorldFrameLists lists;
    PrepActor a, b, c;
    // b appears twice, so removal must take both entries and answer 2 while a and c keep their
    // order.
    lists.listA = {&a, &b, &c, &b};
    EXPECT_EQ(RemoveActorFromPrep(lists, &b), 2);
    EXPECT_EQ(lists.listA, (std::vector<FrameActor*>{&a, &c}));
    EXPECT_EQ(RemoveActorFromPrep(lists, nullptr), 0);
}

} // namespace
