// korvo runs a world whose room record names a sky box and two windows: the running world's room holds
// both windows, placed by the room node as the world loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlyCameraNode.h"
#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qkNameHash.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
// The hall stands 3 along z; its first window 5 further on (a 4 x 4 quad facing back), its second turned a
// quarter about y, off to the side.
std::vector<uint8_t> RoomWindowsWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    sector.items22to29[1] = 1; // and is shown
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(1);
    WorldRoomDesc desc;
    desc.portalSlots = 2;
    desc.skyBox = qkNameHash("evening");
    WorldRoomWindowDesc ahead;
    ahead.nameHash = 0x1;
    ahead.u0 = ahead.v0 = -2;
    ahead.u1 = ahead.v1 = 2;
    ahead.flip = 1;
    ahead.position[2] = 5;
    WorldRoomWindowDesc side;
    side.nameHash = 0x2;
    side.position[0] = 30;
    side.rotation[1] = 0.70710678f, side.rotation[3] = 0.70710678f;
    desc.windows = {ahead, side};
    WorldNodeDataDesc hall;
    hall.drawable = 1; // room nodes carry draw data
    hall.position[0] = 0, hall.position[1] = 0, hall.position[2] = 3;
    hall.behaviourData = [desc](TokenWriter& w) { WriteWorldRoomRecord(w, desc); };
    world.TypedNode("room", "hall", hall, 1);
    world.Int(1);
    world.TypedNode("user", "flyer", FlyCameraNode(0, 0, -300.0f), 0);
    world.End();
    return world.Binary();
}

struct RoomSeen
{
    bool found = false;
    uint32_t skyBoxHash = 0;
    int32_t windowCount = 0;
    uint32_t names[2] = {};
    float aheadZ = 0.0f, sideX = 0.0f, sideNormalX = 0.0f;
};

bool WatchRoom(CFMode_World* world, void* user)
{
    auto* seen = static_cast<RoomSeen*>(user);
    CFWorldNode* hall = world->FindNode(qkNameHash("hall"), nullptr, nullptr, 0);
    CFBehaviour* b = hall && hall->data ? hall->FirstBehaviourOfKind(BK_ROOM) : nullptr;
    if (!b || !b->IsA(CFBehaviourRoom::ClassNameHash()))
        return false;
    auto* room = static_cast<CFBehaviourRoom*>(b);
    seen->found = true;
    seen->skyBoxHash = room->skyBoxHash;
    seen->windowCount = room->windowCount;
    if (room->windows && room->windowCount == 2)
    {
        seen->names[0] = room->windows[0].nameHash;
        seen->names[1] = room->windows[1].nameHash;
        seen->aheadZ = room->windows[0].corners[0].z;
        seen->sideX = room->windows[1].corners[0].x;
        seen->sideNormalX = std::fabs(room->windows[1].normal.x);
    }
    return true;
}
} // namespace

TEST(KorvoWorldRoomWindows, TheRunningRoomHoldsItsSkyBoxNameAndItsPlacedWindows)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-roomwindows");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(files.Write("roomwindows", RoomWindowsWorld()));

    RoomSeen seen;
    KorvoWorldWatch watch;
    watch.world = "roomwindows";
    watch.watch = WatchRoom;
    watch.user = &seen;
    // The search path as a user types it: relative to the folder the run starts in.
    const std::string search =
        std::filesystem::relative(files.Dir(), std::filesystem::current_path()).string();
    std::string failure;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&watch, search, {}, &failure)) << "no window";
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(watch.running);
    ASSERT_TRUE(seen.found) << "the hall has no room";
    EXPECT_EQ(seen.skyBoxHash, qkNameHash("evening"));
    ASSERT_EQ(seen.windowCount, 2);
    EXPECT_EQ(seen.names[0], 0x1u);
    EXPECT_EQ(seen.names[1], 0x2u);
    EXPECT_FLOAT_EQ(seen.aheadZ, 8.0f);
    EXPECT_NEAR(seen.sideX, 30.0f, 1e-4f);
    EXPECT_NEAR(seen.sideNormalX, 1.0f, 1e-5f);
}
