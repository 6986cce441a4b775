// The portal walk and the camera's room: crossing tables (flags, rectangles, loaded sectors), the
// world's current room on a stepped camera with the rooms' lists, environment fades and wanted sectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "world/RoomWorldFixture.h"

namespace
{
// Each run of a room list, kept in call order as "enter N" or "exit N", where N is the low byte of
// the room node's name hash; the rooms made with ids 0x1 to 0x3 show up as 1 to 3. The vector is
// global to the file, so SetUp empties it before every test.
std::vector<std::string> sListRuns;

// Installed as the world's runRoomList hook, so the sequence of calls shows which rooms were left
// and entered, and in what order.
void RecordList(CFBehaviour* room, CFMode_World*, bool enter)
{
    sListRuns.push_back(std::string(enter ? "enter " : "exit ") + std::to_string(room->node->NameHash() & 0xFF));
}

// Adds portal and camera helpers to RoomWorld's rooms, sectors and package bookkeeping.
class RoomTracking : public RoomWorld
{
  protected:
    void SetUp() override
    {
        RoomWorld::SetUp();
        sListRuns.clear();
    }

    // A portal in the x-z plane at height y: the near room above, the far room below.
    CFBehaviourPortal* Portal(CFBehaviourRoom* nearRoom, CFBehaviourRoom* farRoom, float y, uint32_t flags,
                              float half = 1.0f)
    {
        // The passage spans x from -half to half inclusive: with the default half of 1, a crossing
        // at x 1.5 is refused and one at exactly 1.0 passes.
        return PortalAt(nearRoom, farRoom, {0, y, 0, 1}, 0, flags, half);
    }

    CFCamera* Camera()
    {
        // The camera context and its active camera are made on first use, so any test can call
        // this without setting up a camera; later calls return the same camera.
        if (!world->cameraContext)
            world->cameraContext = new CFCameraContext();
        CFCameraContext* c = world->cameraContext;
        if (!c->activeCamera)
            c->activeCamera = &c->defaultCamera;
        return c->activeCamera;
    }

    void MoveCamera(CFCamera* camera, const Vec4& p)
    {
        // Position and ownPose.position are set together and CAMERA_DIRTY is cleared, so the
        // camera holds exactly p when the world reads it next.
        camera->position = p;
        camera->ownPose.position = p;
        camera->flags &= ~CAMERA_DIRTY;
    }

};

TEST_F(RoomTracking, CrossingFollowsFlagsRectanglesAndLoadedSectors)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool fromNear;
        float x;         // where the path crosses the plane
        bool farUnloaded;
        bool expected;
    };
    // Each flag is checked on its own. PORTAL_FLAG_2 lets a path pass from the near side,
    // PORTAL_FLAG_200 only from the far side, and transparency alone never lets it pass.
    // PORTAL_LOADED_ONLY refuses only while the far sector is unloaded.
    const Case cases[] = {
        {"passable from near", PORTAL_FLAG_2, true, 0, false, true},
        {"only passable from far", PORTAL_FLAG_200, true, 0, false, false},
        {"passable from far", PORTAL_FLAG_200, false, 0, false, true},
        {"transparent only", PORTAL_TRANSPARENT, true, 0, false, false},
        {"outside the passage", PORTAL_PASSABLE, true, 1.5f, false, false},
        {"on the passage edge", PORTAL_PASSABLE, true, 1.0f, false, true},
        {"unloaded beyond with 0x40000", PORTAL_PASSABLE | PORTAL_LOADED_ONLY, true, 0, true, false},
        {"unloaded beyond without it", PORTAL_PASSABLE, true, 0, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sector* farSector = SectorAt(1);
        CFBehaviourRoom* nearRoom = Room(0x101, root);
        CFBehaviourRoom* farRoom = Room(0x102, farSector);
        if (c.farUnloaded)
            Unloaded(farSector);
        CFBehaviourPortal* p = Portal(nearRoom, farRoom, 0.0f, c.flags);
        // The near room lies above the plane (y 1) and the far room below (y -1), so a walk from
        // the near room runs above to below.
        const Vec4 above = {c.x, 1, 0, 1}, below = {c.x, -1, 0, 1};
        CFBehaviourRoom* from = c.fromNear ? nearRoom : farRoom;
        CFBehaviourPortal* through = nullptr;
        CFBehaviourRoom* got = from->FindRoomThroughPortals(c.fromNear ? above : below, c.fromNear ? below : above,
                                                            &through, true, true);
        // A passed crossing yields the room on the other side and reports the portal crossed; a
        // refused one yields null and leaves through null.
        EXPECT_EQ(got, c.expected ? (c.fromNear ? farRoom : nearRoom) : nullptr);
        EXPECT_EQ(through, c.expected ? p : nullptr);
        // Crossing the wrong way round never counts.
        EXPECT_EQ(from->FindRoomThroughPortals(c.fromNear ? below : above, c.fromNear ? above : below, nullptr,
                                               true, true),
                  nullptr);
        // Undoes Unloaded, so that the next case starts with every sector loaded and without the
        // package flag.
        for (Sector* s : packaged)
            s->package = nullptr;
        packaged.clear();
        world->worldFlags &= ~WORLD_SECTOR_PACKAGES;
    }
}

TEST_F(RoomTracking, SettersSwitchBothDirectionsAndRoomsKeepTheirFirstPortals)
{
    CFBehaviourRoom* a = Room(0x101, root);
    CFBehaviourRoom* b = Room(0x102, root);
    CFBehaviourPortal* p = Portal(a, b, 0, 0);
    // Each setter touches only its own bit: passable on from zero gives just PORTAL_PASSABLE, and
    // turning it off later leaves the transparent bit alone.
    p->SetPassable(true);
    EXPECT_EQ(p->portalFlags, uint32_t(PORTAL_PASSABLE));
    p->SetTransparent(true);
    p->SetPassable(false);
    EXPECT_EQ(p->portalFlags, uint32_t(PORTAL_TRANSPARENT));

    // Eight slots: the ninth portal stays out; removing one moves the later ones down.
    std::vector<CFBehaviourPortal*> more;
    // Slot 0 already holds p, so only seven of these eight fit (slots 1 to 7, with more[6] last).
    // more[7] is left out, which the explicit AddPortal below confirms by returning false.
    for (int i = 0; i < 8; ++i)
        more.push_back(Portal(a, Room(0x200 + uint32_t(i), root), 0, PORTAL_PASSABLE));
    EXPECT_EQ(a->portalCount, 8);
    EXPECT_EQ(a->portals[7], more[6]);
    EXPECT_FALSE(a->AddPortal(more[7]));
    a->RemovePortal(p);
    EXPECT_EQ(a->portalCount, 7);
    EXPECT_EQ(a->portals[0], more[0]);
    EXPECT_EQ(a->portals[7], nullptr);
    // Neither names a room that does not list it any more.
    p->rooms[1] = nullptr;
    more[7]->rooms[1] = nullptr;
}

TEST_F(RoomTracking, TwoPortalsInOneFrameEndInTheSecondRoomWithEveryList)
{
    WorldRoomHooks record = {};
    record.runRoomList = RecordList;
    InstallWorldRoomHooks(record);
    CFBehaviourRoom* a = Room(0x1, root);
    CFBehaviourRoom* b = Room(0x2, root);
    CFBehaviourRoom* c = Room(0x3, root);
    // Two portals between a and b (the walk must not bounce between them), then b to c lower down.
    Portal(a, b, 0.0f, PORTAL_PASSABLE);
    Portal(a, b, 0.0f, PORTAL_PASSABLE, 5.0f);
    Portal(b, c, -2.0f, PORTAL_PASSABLE);
    CFCamera* camera = Camera();
    world->worldFlags |= WORLD_TRACK_ROOMS;

    // Returns 1 when the room changes and 0 when it is already current, and only the change runs
    // the enter list.
    EXPECT_EQ(world->SetCurrentRoom(a), 1);
    EXPECT_EQ(world->SetCurrentRoom(a), 0);
    EXPECT_EQ(sListRuns, (std::vector<std::string>{"enter 1"}));
    sListRuns.clear();

    MoveCamera(camera, {0.2f, 1, 0.1f, 1});
    world->UpdateCurrentRoom(); // the first frame only notes the position
    EXPECT_EQ(world->currentRoom, a);
    // The path from y 1 to y -3 at x 0.2 crosses y 0 inside both a-b passages and y -2 inside the
    // b-c one. So a single update walks a, then b, then c, running each exit and enter list once
    // without going back through the second a-b portal.
    MoveCamera(camera, {0.2f, -3, 0.1f, 1});
    world->UpdateCurrentRoom();
    EXPECT_EQ(world->currentRoom, c);
    EXPECT_EQ(sListRuns, (std::vector<std::string>{"exit 1", "enter 2", "exit 2", "enter 3"}));
    // The position is stored after the walk, so the next update measures its path from here.
    EXPECT_EQ(world->lastCameraPosition.y, -3.0f);

    // Back up outside every passage: no change.
    sListRuns.clear();
    // From (0.2, -3) to (9, 1), the path meets y -2 at x 2.4, outside the half-width of 1, and y 0
    // at x 6.8, outside even the half-width of 5. No portal is crossed.
    MoveCamera(camera, {9, 1, 0, 1});
    world->UpdateCurrentRoom();
    EXPECT_EQ(world->currentRoom, c);
    EXPECT_TRUE(sListRuns.empty());
}

TEST_F(RoomTracking, AnUnloadedSectorBeyondAFlaggedPortalKeepsTheCamera)
{
    Sector* far = SectorAt(1);
    CFBehaviourRoom* a = Room(0x1, root);
    CFBehaviourRoom* b = Room(0x2, far);
    // The portal is passable but refuses while the far sector is unloaded, so the crossing at y 0
    // below leaves the camera in a.
    Portal(a, b, 0.0f, PORTAL_PASSABLE | PORTAL_LOADED_ONLY);
    Unloaded(far);
    CFCamera* camera = Camera();
    world->worldFlags |= WORLD_TRACK_ROOMS;
    world->SetCurrentRoom(a);
    world->SetEnvironmentSector(root);
    MoveCamera(camera, {0, 1, 0, 1});
    world->UpdateCurrentRoom();
    MoveCamera(camera, {0, -1, 0, 1});
    world->UpdateCurrentRoom();
    EXPECT_EQ(world->currentRoom, a);
}

TEST_F(RoomTracking, EnvironmentFadesOverTheNewSectorsTime)
{
    if (!world->displayContext)
        world->displayContext = new CFDisplayContext();
    CFDisplayContext* dc = world->displayContext;
    ASSERT_NE(dc, nullptr);
    Sector* slow = SectorAt(1);
    Sector* quick = SectorAt(2);
    for (Sector* s : {slow, quick})
    {
        s->flags |= SECTOR_OWN_ENVIRONMENT | SECTOR_ENVIRONMENT_DISPLAY;
        s->colourD = 100;
    }
    slow->environment[2] = 2.0f;
    quick->environment[2] = 0.5f;
    quick->colourD = 20;
    // With no environment sector set, the first one counts as first and is applied immediately
    // instead of faded.
    world->environmentSector = nullptr;
    EXPECT_EQ(world->SetEnvironmentSector(slow), 1);
    EXPECT_EQ(dc->fogColour[0], 100) << "the first sector sets at once";
    EXPECT_TRUE(dc->flags & DISPLAY_CONTEXT_FOG);
    // Setting the same sector again changes nothing and returns 0.
    EXPECT_EQ(world->SetEnvironmentSector(slow), 0);
    EXPECT_EQ(world->SetEnvironmentSector(quick), 1);
    // A switch starts a fog colour move toward the new sector's colourD of 20. The test expects a
    // duration of 30 for the new sector's environment[2] of 0.5, not the slow sector's 2.0.
    EXPECT_EQ(dc->fogColourMove.duration, 30.0f);
    EXPECT_EQ(dc->fogColourMove.target[0], 20);
}

TEST_F(RoomTracking, ARoomsWantedSectorsAreWantedAndItsWorldsOthersReleased)
{
    Sector* wanted = SectorAt(1);
    Sector* other = SectorAt(2);
    // This sector starts out wanted, so clearing its flag shows that the room's change releases
    // sectors the room does not list.
    other->flags |= SECTOR_PACKAGE_WANTED;
    CFBehaviourRoom* a = Room(0x1, root);
    Sector* list[1] = {wanted};
    a->SetRequiredSectors(list, 1);
    world->SetCurrentRoom(a);
    EXPECT_TRUE(wanted->flags & SECTOR_PACKAGE_WANTED);
    EXPECT_FALSE(other->flags & SECTOR_PACKAGE_WANTED);
    // The hook returns 1 for a sector in the room's list, 0 for one outside it, and -1 once the
    // room has no list at all.
    EXPECT_EQ(GetWorldNodeHooks().roomListsSector(a, wanted), 1);
    EXPECT_EQ(GetWorldNodeHooks().roomListsSector(a, other), 0);
    a->SetRequiredSectors(nullptr, 0);
    EXPECT_EQ(GetWorldNodeHooks().roomListsSector(a, other), -1);
}

} // namespace
