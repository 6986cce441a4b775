// The walk from the camera's room through the portals in view: which rooms and sectors it reaches
// (flags, directions, the view, the narrowing region, loaded sectors, cycles), the room windows, and what
// the walk does to the sector walks and to the nodes of rooms it did not reach.
#include <gtest/gtest.h>

#include <vector>

#include "app/contexts/CFCamera.h"
#include "kernel/qmMatrix.h"
#include "world/PortalViews.h"
#include "world/RoomWorldFixture.h"
#include "world/ViewCulling.h"
#include "world/WorldDrawList.h"
#include "world/WorldRooms.h"

namespace
{
std::vector<Sector*> sWalked;

// Notes the view record it is drawn through and that record's current-clip word at the time.
class ClipProbe : public CFBehaviour
{
  public:
    explicit ClipProbe(CFMode_World* w) : CFBehaviour(nullptr, BK_USER), world(w) { phaseFlags = PHASE_RENDER0; }
    void Render0(CFDisplayContext*) override
    {
        seen = DrawingClipRecord(world);
        seenClip = seen ? seen->currentClip : 0xDEADu;
        ++draws;
    }
    CFMode_World* world;
    PortalViewRecord* seen = nullptr;
    uint32_t seenClip = 0;
    int32_t draws = 0;
};

void RecordSectorWalk(CFMode_World*, Sector* sector, const Frustum&)
{
    sWalked.push_back(sector);
}

Matrix44 PwIdentity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Rooms in a row along +z, joined by portals standing in x-y planes (normal -z): the camera at the
// origin looking along +z (the fixed view without a camera) stands on every portal's normal side, so the
// room nearer the camera is each portal's near room.
class PortalWalkTest : public RoomWorld
{
  protected:
    void SetUp() override
    {
        RoomWorld::SetUp();
        SetWorldSectorVisibilityWalk(RecordSectorWalk);
        sWalked.clear();
    }
    void TearDown() override
    {
        SetWorldSectorVisibilityWalk(nullptr);
        RoomWorld::TearDown();
    }

    // A 2 x 2 portal centred on (x, 0, z).
    CFBehaviourPortal* Portal(CFBehaviourRoom* nearRoom, CFBehaviourRoom* farRoom, float x, float z, uint32_t flags)
    {
        return PortalAt(nearRoom, farRoom, {x, 0, z, 1}, 1, flags);
    }

    PortalWalk& Walk()
    {
        PortalWalk* w = WorldPortalWalk(world, true);
        EXPECT_NE(w, nullptr);
        return *w;
    }

    static bool Visited(const CFBehaviourRoom* r) { return (r->roomFlags & ROOM_VISITED) != 0; }

};

// Sees both ways and may be looked through after another portal.
constexpr uint32_t kOpen = PORTAL_TRANSPARENT | PORTAL_FLAG_SECOND_OPEN | PORTAL_FLAG_FIRST_OPEN;

TEST_F(PortalWalkTest, RoomsReachedFollowFlagsViewRegionAndLoadedSectors)
{
    struct Case
    {
        const char* what;
        uint32_t first;  // flags of the portal from A to B (at z 10)
        float firstX;
        uint32_t second; // flags of the portal from B to C (at z 20)
        float secondX;
        int unloadC;   // 0 loaded; 1 unloaded and must be loaded to be walked (0x1000); 2 unloaded, need not be
        bool lookBack; // the camera looks along -z instead of +z
        bool seesB, seesC;
    };
    const bool ahead = false, back = true;
    const Case cases[] = {
        {"both open", kOpen, 0, kOpen, 0, 0, ahead, true, true},
        {"first closed", PORTAL_PASSABLE, 0, kOpen, 0, 0, ahead, false, false},
        {"first seen only from its far room", PORTAL_FLAG_100 | PORTAL_FLAG_SECOND_OPEN, 0, kOpen, 0, 0, ahead,
         false, false},
        {"first off screen", kOpen, 100, kOpen, 0, 0, ahead, false, false},
        {"camera looking away", kOpen, 0, kOpen, 0, 0, back, false, false},
        {"second outside what the first shows", kOpen, 0, kOpen, 6, 0, ahead, true, false},
        {"second not looked through after a portal", kOpen, 0, PORTAL_TRANSPARENT, 0, 0, ahead, true, false},
        {"second never looked through", kOpen, 0, kOpen | PORTAL_BEYOND, 0, 0, ahead, true, false},
        {"beyond in an unloaded sector with 0x40000", kOpen, 0, kOpen | PORTAL_LOADED_ONLY, 0, 2, ahead, true,
         false},
        {"beyond in an unloaded sector without it", kOpen, 0, kOpen, 0, 2, ahead, true, true},
        {"beyond in an unloaded sector that must be loaded", kOpen, 0, kOpen, 0, 1, ahead, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sector* sectorC = SectorAt(2);
        CFBehaviourRoom* a = Room(0xA, root);
        CFBehaviourRoom* b = Room(0xB, SectorAt(1));
        CFBehaviourRoom* roomC = Room(0xC, sectorC);
        Portal(a, b, c.firstX, 10, c.first);
        Portal(b, roomC, c.secondX, 20, c.second);
        if (c.unloadC)
            Unloaded(sectorC);
        if (c.unloadC == 2)
            sectorC->flags &= ~SECTOR_BLOCKS_START;
        CFCamera camera;
        camera.fovH = 90.0f;
        camera.fovV = 90.0f;
        camera.farDistance = 1000.0f;
        camera.position = {0, 0, 0, 1};
        camera.rotation = c.lookBack ? Quaternion{0, 1, 0, 0} : Quaternion{0, 0, 0, 1};
        camera.flags &= ~CAMERA_DIRTY;
        world->currentRoom = a;
        sWalked.clear();
        world->DetermineVisibility(0, &camera);

        EXPECT_TRUE(Walk().ran);
        EXPECT_TRUE(Visited(a));
        EXPECT_EQ(Visited(b), c.seesB);
        EXPECT_EQ(Visited(roomC), c.seesC);
        std::vector<Sector*> expected = {root};
        if (c.seesB)
            expected.push_back(SectorAt(1));
        if (c.seesC)
            expected.push_back(sectorC);
        EXPECT_EQ(sWalked, expected) << "only the sectors the walk reached are walked";
        EXPECT_EQ(a->GetViewRecord(world), &Walk().records[0]);
        EXPECT_EQ(b->GetViewRecord(world) != nullptr, c.seesB);
        if (c.seesC)
        {
            PortalViewRecord* r = roomC->GetViewRecord(world);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->flags & PORTAL_VIEW_CROSS_SECTOR, uint32_t(PORTAL_VIEW_CROSS_SECTOR));
        }

        // The next walk starts afresh: nothing is left marked from this one.
        world->currentRoom = nullptr;
        ResetWorldPortalWalk(world);
        EXPECT_FALSE(Visited(a) || Visited(b) || Visited(roomC));
        sectorC->flags |= SECTOR_BLOCKS_START;
        if (!packaged.empty())
        {
            LoadAll();
            world->worldFlags &= ~WORLD_SECTOR_PACKAGES;
        }
    }
}

TEST_F(PortalWalkTest, CyclesOfPortalsEndAndRevisitsMergeIntoTheRoomsRecord)
{
    // Two rooms joined by two portals side by side, and a third portal from B back into A further on:
    // every way round the loop is open.
    CFBehaviourRoom* a = Room(0xA, root);
    CFBehaviourRoom* b = Room(0xB, root);
    Portal(a, b, -1.5f, 10, kOpen);
    Portal(a, b, 1.5f, 10, kOpen);
    Portal(b, a, 0, 20, kOpen);
    world->currentRoom = a;
    world->DetermineVisibility(0, nullptr);

    ASSERT_TRUE(Walk().ran);
    EXPECT_LE(Walk().recordCount, kPortalViewRecords);
    EXPECT_EQ(world->portalViewCount, uint32_t(Walk().recordCount));
    ASSERT_TRUE(Visited(b));
    // B is reached through both portals: its own record counts both visits.
    PortalViewRecord* rb = b->GetViewRecord(world);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->visits, 2u);
    // A is seen again through the far portal, once along each way into B.
    EXPECT_EQ(a->GetViewRecord(world)->visits, 3u);
    for (CFBehaviour* m : made)
    {
        const bool traversed = m->IsA(CFBehaviourPortal::ClassNameHash()) &&
                               (static_cast<CFBehaviourPortal*>(m)->portalFlags & PORTAL_TRAVERSED);
        EXPECT_FALSE(traversed);
    }
    // Each sector once.
    EXPECT_EQ(Walk().sectorCount, 1);
}

TEST_F(PortalWalkTest, WithoutARoomShownEveryShownSectorIsWalked)
{
    CFBehaviourRoom* a = Room(0xA, SectorAt(1));
    world->currentRoom = nullptr;
    world->DetermineVisibility(0, nullptr);
    EXPECT_FALSE(Walk().ran);
    EXPECT_EQ(sWalked.size(), 3u);

    // A room in a hidden sector cannot start a walk either.
    SectorAt(1)->flags &= ~SECTOR_SHOWN;
    world->currentRoom = a;
    sWalked.clear();
    world->DetermineVisibility(0, nullptr);
    EXPECT_FALSE(Walk().ran);
    EXPECT_FALSE(Visited(a));
    EXPECT_EQ(sWalked.size(), 2u);
    world->currentRoom = nullptr;
}

TEST_F(PortalWalkTest, NodesOfRoomsTheWalkDidNotReachAreOutOfView)
{
    CFBehaviourRoom* a = Room(0xA, root);
    CFBehaviourRoom* b = Room(0xB, root);
    CFBehaviourRoom* shut = Room(0xC, root);
    Portal(a, b, 0, 10, kOpen);
    Portal(a, shut, 5, 10, PORTAL_PASSABLE);
    world->currentRoom = a;
    world->DetermineVisibility(0, nullptr);
    ViewTestContext view;
    Frustum f;
    f.SetFromCamera(nullptr);
    view.volume.Clear();
    view.volume.AddPlanes(&view.range, f.planes, 6, false, nullptr, 0.0f);
    view.noView = false;

    struct Case
    {
        const char* what;
        CFBehaviourRoom* room;
        Vec4 at;
        bool inView;
    };
    const Case cases[] = {
        {"in the camera's room", a, {0, 0, 5, 1}, true},
        {"in the room seen through the portal", b, {0, 0, 15, 1}, true},
        {"in that room but outside the portal's view", b, {12, 0, 15, 1}, false},
        {"in a room behind a closed portal", shut, {5, 0, 15, 1}, false},
        {"in no room", nullptr, {5, 0, 15, 1}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = Node(0, root, c.at, NODE_VIEW_TESTED, true);
        n->data->radius[n->slot] = 0.5f;
        n->Region() = c.room;
        EXPECT_EQ(NodeTestInView(world, n, view), c.inView);
        n->Region() = nullptr;
    }
    world->currentRoom = nullptr;
}

TEST_F(PortalWalkTest, WindowsFaceTheEyeAndHidePortalsInsideThem)
{
    // Window quads on each axis: corners and normals as placed by the matrix.
    struct Case
    {
        int32_t axis;
        bool flip;
        Vec4 normal;
        Vec4 second; // the second corner
    };
    const Case cases[] = {
        {0, false, {0, 1, 0, 0}, {-1, 5, 7, 1}},
        {1, true, {0, 0, -1, 0}, {-1, 7, 5, 1}},
        {1, false, {0, 0, 1, 0}, {1, 3, 5, 1}}, // second and fourth corners swapped
        {2, false, {1, 0, 0, 0}, {0, 7, 4, 1}},
    };
    Matrix44 m = PwIdentity();
    m.m[3][1] = 5.0f; // placed 5 up
    m.m[3][2] = 5.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis * 2 + c.flip);
        RoomWindow w;
        BuildRoomWindow(&w, c.axis, -1, 1, -2, 2, c.flip, m, 0x77);
        EXPECT_FLOAT_EQ(w.normal.x, c.normal.x);
        EXPECT_FLOAT_EQ(w.normal.y, c.normal.y);
        EXPECT_FLOAT_EQ(w.normal.z, c.normal.z);
        EXPECT_FLOAT_EQ(w.corners[1].x, c.second.x);
        EXPECT_FLOAT_EQ(w.corners[1].y, c.second.y);
        EXPECT_FLOAT_EQ(w.corners[1].z, c.second.z);
        EXPECT_FLOAT_EQ(w.distance, w.normal.x * w.corners[0].x + w.normal.y * w.corners[0].y +
                                        w.normal.z * w.corners[0].z);
    }

    // A room with a 4 x 4 window at z 8: what lies wholly behind it, seen from the eye, is inside.
    CFBehaviourRoom* a = Room(0xA, root);
    RoomWindow w;
    Matrix44 at8 = PwIdentity();
    at8.m[3][2] = 8.0f;
    BuildRoomWindow(&w, 1, -2, 2, -2, 2, true, at8, 0x1);
    ASSERT_TRUE(a->AddWindow(w));
    const Vec4 eye = {0, 0, 0, 1};
    EXPECT_EQ(a->BoxInWindows({-1, -1, 11, 1}, {1, 1, 12, 1}, nullptr, eye, false), 1);
    EXPECT_EQ(a->BoxInWindows({-1, -1, 3, 1}, {1, 1, 4, 1}, nullptr, eye, true), 0) << "before the window";
    EXPECT_EQ(a->BoxInWindows({3, -1, 11, 1}, {5, 1, 12, 1}, nullptr, eye, true), 0) << "off to the side";
    Matrix44 moved = PwIdentity();
    moved.m[3][0] = 4.0f; // the same box placed 4 to the side
    EXPECT_EQ(a->BoxInWindows({-1, -1, 11, 1}, {1, 1, 12, 1}, &moved, eye, true), 0);
    Matrix44 grown = PwIdentity();
    grown.m[0][0] = 4.0f; // four times as wide: it sticks out
    EXPECT_EQ(a->BoxInWindows({-1, -1, 11, 1}, {1, 1, 12, 1}, &grown, eye, true), 0);
    // The planes follow the eye: from the other side the box behind the window is not behind it any more.
    EXPECT_EQ(a->BoxInWindows({-1, -1, 11, 1}, {1, 1, 12, 1}, nullptr, {0, 0, 20, 1}, false), 0);
    EXPECT_EQ(a->BoxInWindows({-1, -1, 3, 1}, {1, 1, 4, 1}, nullptr, {0, 0, 20, 1}, true), 1);

    // A portal behind the window is not looked through: the walk stops at the window.
    CFBehaviourRoom* b = Room(0xB, root);
    CFBehaviourPortal* p = Portal(a, b, 0, 10, kOpen);
    world->currentRoom = a;
    world->DetermineVisibility(0, nullptr);
    EXPECT_FALSE(Visited(b));
    world->currentRoom = nullptr;
    ResetWorldPortalWalk(world);
    // The portal's own test: inside the room's windows it is hidden, and says so; moved aside it is not.
    PortalViewRecord record = {};
    record.room = a;
    PortalWalkView view = {eye, {0, 0, 1, 0}, 0.9f};
    EXPECT_EQ(p->TestPortalVisibility(record, Walk().volume, view), 1);
    EXPECT_TRUE(p->portalFlags & PORTAL_IN_WINDOWS);
    p->node->CommittedTransform()->SetPosition({5, 0, 10, 1});
    EXPECT_EQ(p->TestPortalVisibility(record, Walk().volume, view), 0);
    EXPECT_FALSE(p->portalFlags & PORTAL_IN_WINDOWS);
    EXPECT_EQ(a->QuadInWindows(p->worldCorners, eye, true), 0);
}

TEST_F(PortalWalkTest, NodesBehindTheirRoomsWindowsAreOutOfView)
{
    // No walk runs: the node's room hides it on its own through its window, a 4 x 4 quad at z 8.
    CFBehaviourRoom* a = Room(0xA, root);
    CFBehaviourRoom* bare = Room(0xB, root);
    RoomWindow w;
    Matrix44 at8 = PwIdentity();
    at8.m[3][2] = 8.0f;
    BuildRoomWindow(&w, 1, -2, 2, -2, 2, true, at8, 0x1);
    ASSERT_TRUE(a->AddWindow(w));
    ViewTestContext view;
    Frustum f;
    f.SetFromCamera(nullptr);
    view.volume.Clear();
    view.volume.AddPlanes(&view.range, f.planes, 6, false, nullptr, 0.0f);
    view.viewpoint = {0, 0, 0, 1};

    struct Case
    {
        const char* what;
        CFBehaviourRoom* room;
        Vec4 at;
        float scale;
        bool inView;
    };
    const Case cases[] = {
        {"behind the window", a, {0, 0, 12, 1}, 1.0f, false},
        {"before the window", a, {0, 0, 4, 1}, 1.0f, true},
        {"behind it but off to the side", a, {4, 0, 12, 1}, 1.0f, true},
        {"behind it but scaled past its edges", a, {0, 0, 12, 1}, 8.0f, true},
        {"behind the same place in a room without windows", bare, {0, 0, 12, 1}, 1.0f, true},
        {"in no room", nullptr, {0, 0, 12, 1}, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = Node(0, root, c.at, NODE_VIEW_TESTED, true);
        if (c.scale != 1.0f)
            n->CommittedTransform()->SetScale(c.scale, c.scale, c.scale);
        n->data->radius[n->slot] = 0.9f;
        n->data->box[n->slot] = {{-0.5f, -0.5f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}};
        n->Region() = c.room;
        EXPECT_EQ(NodeTestInView(world, n, view), c.inView);
        if (!c.inView)
            EXPECT_EQ(n->GetDrawRecord(false)->cullResult, 0);
        n->Region() = nullptr;
    }
}

TEST_F(PortalWalkTest, DrawnItemsGoThroughTheirViewRecordsAndHandOverTheSecondsClipWord)
{
    CFBehaviourRoom* a = Room(0xA, root);
    CFBehaviourRoom* b = Room(0xB, root);
    Portal(a, b, 0, 10, kOpen);
    world->currentRoom = a;
    world->DetermineVisibility(0, nullptr);
    ASSERT_EQ(Walk().recordCount, 2);
    PortalViewRecord* records = Walk().records;
    ASSERT_EQ(records[0].room, a);
    ASSERT_EQ(records[1].room, b);

    // The records the view test puts a node's items through: its room's, with its far room's second.
    struct Room
    {
        const char* what;
        CFBehaviourRoom* own;
        CFBehaviourRoom* far;
        uint32_t clip, second;
    };
    const Room rooms[] = {
        {"in the camera's room", a, nullptr, 0, 0xFF},
        {"in the room beyond", b, nullptr, 1, 0xFF},
        {"in the camera's room, drawn from the room beyond too", a, b, 0, 1},
        {"in no room, drawn from the room beyond", nullptr, b, 1, 0xFF},
        {"in no room", nullptr, nullptr, 0xFF, 0xFF},
    };
    ViewTestContext view;
    Frustum f;
    f.SetFromCamera(nullptr);
    view.volume.Clear();
    view.volume.AddPlanes(&view.range, f.planes, 6, false, nullptr, 0.0f);
    for (const Room& r : rooms)
    {
        SCOPED_TRACE(r.what);
        CFWorldNode* n = MakeNode("thing", NODE_VIEW_TESTED | NODE_RENDER0, true);
        n->NodeSector() = root;
        auto* t = new Transform();
        t->SetPosition({0, 0, 12, 1});
        n->CommittedTransform() = t;
        nodes.push_back(n);
        n->data->radius[n->slot] = 0.5f;
        n->Region() = r.own;
        n->GetDrawRecord(false)->farRoom = r.far;
        ASSERT_TRUE(NodePrepareForView(world, n, view));
        const auto* list = static_cast<DrawList*>(world->drawList);
        const DrawItem& item = list->items[n->GetDrawRecord(false)->drawListIndex[0]];
        EXPECT_EQ(item.flags & DRAW_ITEM_CLIP_MASK, r.clip);
        EXPECT_EQ((item.flags >> DRAW_ITEM_SECOND_CLIP_SHIFT) & 0xFF, r.second);
        n->Region() = nullptr;
    }

    // The walker draws each item through its record; the second record's clip word is the first's
    // current one while it draws, and cleared after.
    records[0].clip = 7;
    records[1].clip = 9;
    struct Item
    {
        const char* what;
        int32_t clip, second;
        PortalViewRecord* seen;
        uint32_t seenClip;
    };
    const Item items[] = {
        {"no record", -1, -1, nullptr, 0xDEADu},
        {"its record alone", 0, -1, &records[0], 0},
        {"with a second", 1, 0, &records[1], 7},
        {"the other way round", 0, 1, &records[0], 9},
        {"a record past those in use", 5, 0, nullptr, 0xDEADu},
        {"a second past those in use", 1, 5, &records[1], 0},
    };
    for (const Item& c : items)
    {
        SCOPED_TRACE(c.what);
        auto* list = static_cast<DrawList*>(world->drawList);
        for (int32_t i = 0; i < list->count; ++i)
            list->items[i].Blank();
        CFWorldNode* n = MakeNode("drawn", NODE_RENDER0, true);
        ClipProbe probe(world);
        probe.node = n;
        ASSERT_TRUE(n->Behaviours().AddBehaviour(&probe));
        world->AddNodeToDrawList(n, c.clip, c.second);
        world->DrawListWalker();
        EXPECT_EQ(probe.draws, 1);
        EXPECT_EQ(probe.seen, c.seen);
        EXPECT_EQ(probe.seenClip, c.seenClip);
        EXPECT_EQ(records[0].currentClip, 0u);
        EXPECT_EQ(records[1].currentClip, 0u);
        EXPECT_EQ(DrawingClipRecord(world), nullptr);
        n->Behaviours().RemoveBehaviour(&probe);
    }
    world->currentRoom = nullptr;
}

} // namespace
