// korvo runs a world of two rooms joined by a doorway, with the camera on a fly-around control in the
// first room and, in the second, a lit statue and a lamp that the second room's enter list switches on.
// Held arrow keys walk the camera through the doorway: the world's current room becomes the second
// room, and the lamp fades into the statue's light list one selection at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "FlyCameraNode.h"
#include "KorvoWorldRun.h"
#include "behaviours/CFBehaviourProp.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "registry/ActionRegistry.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldRooms.h"
#include "world/WorldLightTable.h"

namespace
{
// The doorway lies in the x-y plane at z = 0, its normal -z: the hall (its near room) is on the -z
// side, the gallery (its far room) on the +z side. The camera starts in the hall facing the doorway.
constexpr float kStartZ = -300.0f;

void WriteRoomRecord(TokenWriter& w, const std::vector<uint32_t>& enabledOnEntry)
{
    for (int i = 0; i < 8; ++i)
        w.Int(0); // environment bytes and switches
    w.Float(0).Float(0).Float(0).Int(0).Int(0);
    for (int i = 0; i < 4; ++i)
        w.Int(0);
    w.Int(2).Int(0).Hex(0).Int(0).Int(0); // portal slots, no zones, name, no sectors, no imports
    w.Int(int32_t(enabledOnEntry.size()));
    if (!enabledOnEntry.empty())
    {
        w.Int(0);
        for (uint32_t node : enabledOnEntry)
        {
            w.ActionRecord(qkNameHash("faEnableNode"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 5,
                           0x2CC3E663u);
            w.Hex(node).Int(0).Int(1).Int(0); // enable, not the children
        }
    }
    w.Int(0);        // no exit list
    w.Hex(0).Int(0); // no sky box, no windows
}

// A doorway 400 wide and high, open and see-through both ways, from the hall to the gallery.
void WriteDoorRecord(TokenWriter& w)
{
    for (float v : {-200.0f, -200.0f, 200.0f, 200.0f, -200.0f, -200.0f, 200.0f, 200.0f})
        w.Float(v); // corner and passage rectangles, interleaved
    w.Int(1);       // the x-y plane
    w.Int(1).Int(1).Int(1).Int(1);
    w.Hex(qkNameHash("gallery")).Int(1).Hex(qkNameHash("hall")).Int(1);
    w.Int(0).Float(0).Float(0);
}

// A statue of the quad mesh with a light list of four.
void WriteStatueRecord(TokenWriter& w)
{
    w.Int(1).Int(0).Int(3).Int(0).Int(0);
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String("statue").Float(0.0f).String("");
    w.Int(0);
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0);
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(4).Int(1).Int(0).Int(0).Int(
        0); // faces, list capacity, light list on, 0x80, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>");
    w.Int(0).Int(0);
}

// A white point light of fall-off 0.005 (it reaches 1.6667 / 0.005, about 333), none of the selection
// switches set, no projector.
void WriteLampRecord(TokenWriter& w)
{
    w.Int(0).Int(0).Int(0).Int(0).Int(0);
    w.Hex(0).Int(255).Int(255).Int(255).Int(2).Float(0.005f).Int(0);
}

std::vector<uint8_t> RoomWalkWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    sector.items22to29[1] = 1; // and is shown: its lights light
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(6).Int(3);

    WorldNodeDataDesc hall;
    hall.drawable = 1; // room and portal nodes carry draw data
    hall.position[0] = hall.position[1] = hall.position[2] = 0;
    hall.behaviourData = [](TokenWriter& w) { WriteRoomRecord(w, {}); };
    world.TypedNode("room", "hall", hall, 1);
    world.Int(1);
    WorldNodeDataDesc flyer = FlyCameraNode(0, 0, kStartZ);
    flyer.flag1000 = 1; // follows rooms
    world.TypedNode("user", "flyer", flyer, 0);

    WorldNodeDataDesc gallery;
    gallery.drawable = 1;
    gallery.position[0] = gallery.position[1] = gallery.position[2] = 0;
    gallery.behaviourData = [](TokenWriter& w) { WriteRoomRecord(w, {qkNameHash("lamp")}); };
    world.TypedNode("room", "gallery", gallery, 1);
    world.Int(2);
    WorldNodeDataDesc lamp;
    lamp.position[0] = 0, lamp.position[1] = 50, lamp.position[2] = 350;
    lamp.enabled = 0; // off until the gallery is entered
    lamp.behaviourData = WriteLampRecord;
    world.TypedNode("dynamic_light", "lamp", lamp, 0);
    WorldNodeDataDesc statue;
    statue.drawable = 1;
    statue.position[0] = 0, statue.position[1] = 0, statue.position[2] = 400;
    statue.scale[0] = statue.scale[1] = statue.scale[2] = 40.0f;
    statue.behaviourData = WriteStatueRecord;
    world.TypedNode("prop", "statue", statue, 0);

    WorldNodeDataDesc door;
    door.drawable = 1;
    door.position[0] = door.position[1] = door.position[2] = 0;
    door.behaviourData = WriteDoorRecord;
    world.TypedNode("portal", "door", door, 0);
    world.End();
    return world.Binary();
}

// What the run saw, in room taken before it (the run lives inside the kernel's heaps).
struct RoomWalk
{
    static constexpr size_t kFrames = 600;
    int step = 0;
    int frames = 0;
    bool startedInHall = false;
    bool statueChosenEmpty = false; // the statue's list was chosen, with no light, before the walk
    int lightSlots = -1;     // the potential-light table's size, -1 without a table
    bool tracking = false;   // the door's linking turned the camera's room tracking on
    int crossing = -1;       // the frame index at which the gallery became current
    int lampSwitchedOn = -1; // the frame index at which the lamp's node was first enabled
    std::vector<int> room;   // per frame: 0 hall, 1 gallery, -1 other
    std::vector<float> cameraZ;
    std::vector<int> lampWeight; // per frame: the lamp's weight in the statue's list, 0 when absent
};

int LampWeight(const LightList* list, CFBehaviour* lamp)
{
    for (int i = 0; list && i < list->count; ++i)
        if (list->entries[i].light == lamp)
            return list->entries[i].weight;
    return 0;
}

bool WatchRoomWalk(CFMode_World* world, void* user)
{
    auto* run = static_cast<RoomWalk*>(user);
    CFWorldNode* hallNode = world->FindNodeByName("hall", 0);
    CFWorldNode* galleryNode = world->FindNodeByName("gallery", 0);
    CFWorldNode* flyer = world->FindNodeByName("flyer", 0);
    CFWorldNode* lampNode = world->FindNodeByName("lamp", 0);
    CFWorldNode* statueNode = world->FindNodeByName("statue", 0);
    if (!hallNode || !galleryNode || !flyer || !lampNode || !statueNode)
        return false;
    CFBehaviour* hall = hallNode->FirstBehaviourOfKind(BK_ROOM);
    CFBehaviour* gallery = galleryNode->FirstBehaviourOfKind(BK_ROOM);
    CFBehaviour* lamp = lampNode->FirstBehaviourOfKind(BK_LIGHT);
    auto* statue = static_cast<CFBehaviourProp*>(statueNode->FirstBehaviourOfKind(BK_PROP));
    Transform* at = flyer->CommittedTransform();
    if (!hall || !gallery || !lamp || !statue || !at)
        return false;
    plInputInjectFocus(true);
    ++run->frames;
    if (run->step > 0 && run->room.size() < RoomWalk::kFrames)
    {
        const int index = int(run->room.size());
        const int room = world->currentRoom == hall ? 0 : world->currentRoom == gallery ? 1 : -1;
        run->room.push_back(room);
        run->cameraZ.push_back(at->position.z);
        run->lampWeight.push_back(LampWeight(static_cast<const LightList*>(statue->lightRig), lamp));
        if (room == 1 && run->crossing < 0)
            run->crossing = index;
        if (run->lampSwitchedOn < 0 && (lampNode->StateFlags() & NODE_STATE_ENABLED))
            run->lampSwitchedOn = index;
    }
    switch (run->step)
    {
    case 0: // settle, then walk
        if (run->frames < 10)
            return false;
        run->startedInHall = world->currentRoom == hall;
        if (const auto* list = static_cast<const LightList*>(statue->lightRig))
            run->statueChosenEmpty = list->count == 0 && list->reset == 0;
        run->lightSlots = GetWorldLightTable() ? int(GetWorldLightTable()->capacity) : -1;
        run->tracking = (world->worldFlags & WORLD_TRACK_ROOMS) != 0;
        plInputInjectKey(PL_VK_UP, true);
        run->step = 1, run->frames = 0;
        return false;
    case 1: // walk until the gallery is current, and a little further
        if (run->crossing < 0 ? run->frames < 400 : run->frames < run->crossing + 5)
            return false;
        plInputInjectKey(PL_VK_UP, false);
        run->step = 2, run->frames = 0;
        return false;
    default: // then stand in the gallery for a second
        return run->frames >= 60 || run->room.size() >= RoomWalk::kFrames;
    }
}
} // namespace

TEST(KorvoWorldRoomWalk, TheCameraWalksIntoTheGalleryAndItsLampFadesIn)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-roomwalk");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(files.Add(qkNameHash("statue"), "ACTR", KorvoQuadActor()).Write("roomwalk", RoomWalkWorld()));

    RoomWalk run;
    run.room.reserve(RoomWalk::kFrames);
    run.cameraZ.reserve(RoomWalk::kFrames);
    run.lampWeight.reserve(RoomWalk::kFrames);
    KorvoWorldWatch watch;
    watch.world = "roomwalk";
    watch.watch = WatchRoomWalk;
    watch.user = &run;
    std::string failure;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&watch, files.Dir(), {}, &failure)) << "no window";
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(watch.running);
    ASSERT_TRUE(watch.done) << "the walk did not finish";

    std::string trace;
    for (size_t i = 0; i < run.room.size(); ++i)
        trace += std::to_string(i) + ": room " + std::to_string(run.room[i]) + ", camera z " +
                 std::to_string(run.cameraZ[i]) + ", lamp weight " + std::to_string(run.lampWeight[i]) + "\n";
    // The display's start made the table that light selection ranks its candidates in.
    EXPECT_EQ(run.lightSlots, 32);
    EXPECT_TRUE(run.tracking);
    // Setting the camera made its node's room the current one.
    EXPECT_TRUE(run.startedInHall) << trace;
    ASSERT_GE(run.crossing, 2) << "the camera never reached the gallery\n" << trace;

    // The room changes once, within a frame of the camera passing the doorway's plane, and stays changed.
    for (int i = 0; i < int(run.room.size()); ++i)
        EXPECT_EQ(run.room[i], i < run.crossing ? 0 : 1) << i << "\n" << trace;
    EXPECT_LT(run.cameraZ[size_t(run.crossing) - 2], 0.0f) << trace;
    EXPECT_GT(run.cameraZ[size_t(run.crossing)], 0.0f) << trace;
    // The gallery's enter list switched the lamp on as the camera came in, and not before.
    EXPECT_EQ(run.lampSwitchedOn, run.crossing) << trace;

    // The statue's list was chosen, empty, before the walk; the lamp joins it after the crossing at 11
    // and gains 10 a selection up to 256.
    EXPECT_TRUE(run.statueChosenEmpty) << trace;
    std::vector<int> weights;
    int first = -1;
    for (int i = 0; i < int(run.lampWeight.size()); ++i)
    {
        const int w = run.lampWeight[i];
        if (w && first < 0)
            first = i;
        if (w && (weights.empty() || weights.back() != w))
            weights.push_back(w);
    }
    EXPECT_GE(first, run.crossing) << trace;
    std::vector<int> expected;
    for (int w = 11; w <= 251; w += 10)
        expected.push_back(w);
    expected.push_back(256);
    EXPECT_EQ(weights, expected) << trace;
    EXPECT_EQ(run.lampWeight.back(), 256) << trace;
}
