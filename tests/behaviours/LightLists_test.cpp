// Light lists over real light behaviours: fade sequences, ranked-out lights, priority lights, the
// ambient colour from rooms and light matrices, light-matrix grids per storage kind, colour hand-over.
#include <gtest/gtest.h>

#include <vector>

#include "app/contexts/CFLightingContext.h"
#include "behaviours/CFBehaviourLight.h"
#include "kernel/qkMemory.h"
#include "behaviours/CFBehaviourLightMatrix.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/RoomWorldHooks.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldLightTable.h"
#include "world/WorldRooms.h"
#include "display/qdLightMatrix.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/TokenWriter.h"
#include "world/RoomWorldFixture.h"
#include "world/TokenStream.h"

namespace
{
// Every test gets a 32-entry light table, a shown root sector and a target node at the origin with
// radius 1 for the lights to be chosen for.
class LightLists : public RoomWorld
{
  protected:
    void SetUp() override
    {
        RoomWorld::SetUp();
        // The table is released after RoomWorld::TearDown, the reverse of the order it was made
        // in.
        WorldCreateLightTable(32);
        root->flags |= SECTOR_SHOWN;
        target = Node({0, 0, 0, 1}, 1.0f);
    }
    void TearDown() override
    {
        // Each behaviour in made is taken out of root's kind list before the world is torn down.
        for (CFBehaviour* b : made)
            root->RemoveFromKindList(b);
        qkFree(list);
        RoomWorld::TearDown();
        WorldReleaseLightTable();
    }

    // The radius set here is what the tests treat as a light's reach or a target's size: a light
    // at 101 with radius 100 still reaches a target of radius 1.
    CFWorldNode* Node(const Vec4& at, float radius)
    {
        CFWorldNode* n = RoomWorld::Node(0, root, at);
        n->data->radius[n->slot] = radius;
        return n;
    }

    // A point light at distance x, reaching 100 units, with the colour value 100.
    CFBehaviourLight* Light(float x, uint32_t flags = 0)
    {
        // Type 2 is the point light. inverseIntensity 0.01 enters each ranking key squared: a
        // light 10 from the target gets the key 100 * 0.01 * 0.01.
        auto* l = new CFBehaviourLight(Node({x, 0, 0, 1}, 100.0f));
        l->lightType = 2;
        l->extent[0] = 0.01f;
        l->lightFlags = flags;
        l->inverseIntensity = 0.01f;
        made.push_back(l);
        // New lights are listed by root; the candidate test moves each one to another sector's
        // list.
        root->AddToKindList(l);
        return l;
    }

    void Enable(CFBehaviourLight* l, bool on)
    {
        // Only NODE_STATE_ENABLED is touched; the node's other state bits are left as they were.
        l->node->StateFlags() = on ? (l->node->StateFlags() | NODE_STATE_ENABLED)
                                   : (l->node->StateFlags() & ~NODE_STATE_ENABLED);
    }

    // Returns how many entries the list holds afterwards. The 1 is matched against each light's
    // selectionMask, so the case with mask 2 shares no bit and is not chosen.
    int32_t Select() { return world->SelectLights(target, list, 1, 0.0f); }

    // A linear search of the list's entries; -1 means the light is not listed.
    int32_t WeightOf(CFBehaviourLight* l)
    {
        for (int32_t i = 0; i < list->count; ++i)
            if (list->entries[i].light == l)
                return list->entries[i].weight;
        return -1;
    }

    void MakeList(int32_t capacity)
    {
        // Every list here is made with 10 as the second argument, and the fade tests see weights
        // change by 10 per selection.
        list = static_cast<LightList*>(world->CreateLightList(capacity, 10));
        ASSERT_NE(list, nullptr);
    }

    CFWorldNode* target = nullptr;
    LightList* list = nullptr;
};

TEST_F(LightLists, ANewLightFadesInByTheStepAndAResetStartsItFull)
{
    MakeList(4);
    CFBehaviourLight* l = Light(5);
    // The first selection after the list is made counts as a reset, so the light enters at the
    // full 256.
    EXPECT_EQ(Select(), 1);
    EXPECT_EQ(WeightOf(l), 256) << "after a reset";

    world->ResetLightList(list);
    Enable(l, false);
    EXPECT_EQ(Select(), 0); // clears the reset
    Enable(l, true);
    std::vector<int32_t> weights;
    // After the reset is cleared, each selection adds 10 to the new light's weight: 11, 21, up to
    // 251 on the 25th, then 256 instead of 261.
    for (int i = 0; i < 26; ++i)
    {
        Select();
        weights.push_back(WeightOf(l));
    }
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(weights[size_t(i)], 11 + 10 * i) << i;
    EXPECT_EQ(weights[25], 256) << "the 25th selection after the first";
}

// With room for one entry, the near light must wait for the far one to fade out: 256 falls by 10
// each selection to 6 after 25.
TEST_F(LightLists, ALightRankedOutLosesTheStepAndLeavesAtZero)
{
    MakeList(1);
    CFBehaviourLight* farLight = Light(50);
    EXPECT_EQ(Select(), 1);
    EXPECT_EQ(WeightOf(farLight), 256);
    CFBehaviourLight* nearLight = Light(2);
    for (int i = 1; i <= 25; ++i)
    {
        Select();
        EXPECT_EQ(WeightOf(farLight), 256 - 10 * i) << i;
        EXPECT_EQ(WeightOf(nearLight), -1) << "no room while the other fades";
    }
    Select();
    EXPECT_EQ(WeightOf(farLight), -1) << "6 - 10 leaves";
    // The near light enters the freed slot at the first step, 11, as a new light does.
    EXPECT_EQ(WeightOf(nearLight), 11);
}

// Four plain lights at 10 to 13 fill the list; lights with flag 0x8 do not wait for a slot to
// fade.
TEST_F(LightLists, TwoNewPriorityLightsDropTwoRankedOutEntriesAtOnce)
{
    MakeList(4);
    std::vector<CFBehaviourLight*> plain;
    for (int i = 0; i < 4; ++i)
        plain.push_back(Light(10.0f + float(i)));
    EXPECT_EQ(Select(), 4);
    CFBehaviourLight* p1 = Light(1, 0x8);
    CFBehaviourLight* p2 = Light(2, 0x8);
    // Both priority lights enter at full weight, and the two farthest plain lights, at 12 and 13,
    // leave at once rather than fading.
    EXPECT_EQ(Select(), 4);
    EXPECT_EQ(WeightOf(p1), 256);
    EXPECT_EQ(WeightOf(p2), 256);
    EXPECT_EQ(WeightOf(plain[0]), 256);
    EXPECT_EQ(WeightOf(plain[1]), 256);
    EXPECT_EQ(WeightOf(plain[2]), -1);
    EXPECT_EQ(WeightOf(plain[3]), -1);
    EXPECT_EQ(list->entries[0].light, p1) << "nearest first";
}

// Each case makes a fresh light at the origin and then moves it, lists it in the main sector or in
// sector 1, and sets its type, mask, room and enable state. The expectations check whether one
// selection from a reset list takes it.
TEST_F(LightLists, WhichLightsAreCandidates)
{
    enum RoomOf
    {
        NoRoom,
        SameRoom,
        JoinedRoom,
        ApartRoom
    };
    struct Case
    {
        const char* what;
        Vec4 at;
        uint32_t flags;
        RoomOf room;
        bool chosen;
        // Any field a case leaves out takes these defaults: a point light sharing mask bit 1, an
        // unscaled target, and the light enabled in sector 1's list.
        uint32_t type = 2;
        uint32_t mask = 1;
        float targetScale = 1.0f;
        bool otherSector = false, disabled = false, listsOtherRoom = false;
        bool inMainSector = false; // the main sector's lights skip the room checks
    };
    const Case cases[] = {
        {"within its reach and the target's", {101, 0, 0, 1}, 0, NoRoom, true},
        {"just past both reaches", {101.5f, 0, 0, 1}, 0, NoRoom, false},
        {"a scaled target reaches farther", {0, 102, 0, 1}, 0, NoRoom, true, 2, 1, 3.0f},
        {"an unscaled one does not", {0, 102, 0, 1}, 0, NoRoom, false},
        {"no mask bit shared", {5, 0, 0, 1}, 0, NoRoom, false, 2, 2},
        {"disabled", {5, 0, 0, 1}, 0, NoRoom, false, 2, 1, 1.0f, false, true},
        {"own sector only, in another sector", {5, 0, 0, 1}, 0x1, NoRoom, false, 2, 1, 1.0f, true},
        {"own sector only, in the target's", {5, 0, 0, 1}, 0x1, NoRoom, true},
        {"the target's room", {5, 0, 0, 1}, 0x2, SameRoom, true},
        {"a room joined by a portal", {5, 0, 0, 1}, 0, JoinedRoom, true},
        {"own room only, in a joined room", {5, 0, 0, 1}, 0x2, JoinedRoom, false},
        {"a room with no portal to the target's", {5, 0, 0, 1}, 0, ApartRoom, false},
        {"a joined room, the target's not among its rooms",
         {5, 0, 0, 1},
         0,
         JoinedRoom,
         false,
         2,
         1,
         1.0f,
         false,
         false,
         true},
        {"type 0 lights nothing", {5, 0, 0, 1}, 0, NoRoom, false, 0},
        {"no portal, listed by the main sector",
         {5, 0, 0, 1},
         0x2,
         ApartRoom,
         true,
         2,
         1,
         1.0f,
         false,
         false,
         false,
         true},
        {"a spot facing the target", {0, 0, -10, 1}, 0, NoRoom, true, 3},
        {"a spot facing past it", {-10, 0, 0, 1}, 0, NoRoom, false, 3},
    };
    CFBehaviourRoom* home = Room(1, root);
    CFBehaviourRoom* joined = Room(2, root);
    CFBehaviourRoom* apart = Room(3, root);
    // Only home and joined share a portal, so apart can be reached only when the main sector lists
    // the light.
    PortalAt(home, joined, {50, 0, 0, 1}, 0, PORTAL_PASSABLE | PORTAL_TRANSPARENT);
    CFBehaviourRoom* roomOf[] = {nullptr, home, joined, apart};
    MakeList(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world->ResetLightList(list);
        // The target stands in home for every case with a room and in no room otherwise.
        target->Region() = c.room == NoRoom ? nullptr : home;
        target->CommittedTransform()->SetScale(c.targetScale, c.targetScale, c.targetScale);
        CFBehaviourLight* l = Light(0, c.flags);
        Sector* listing = c.inMainSector ? root : SectorAt(1);
        // Light() lists the new light in root, so it is moved to the case's sector before
        // selecting.
        root->RemoveFromKindList(l);
        listing->AddToKindList(l);
        l->node->CommittedTransform()->SetPosition(c.at);
        l->lightType = c.type;
        l->extent[1] = 1.0f;
        l->selectionMask = c.mask;
        l->node->Region() = roomOf[c.room];
        if (c.otherSector)
            l->node->NodeSector() = SectorAt(2);
        // With apart as its only reached room, the light does not count the target's home among
        // its rooms.
        if (c.listsOtherRoom)
            l->reachedRooms[0] = apart, l->roomCount = 1;
        Enable(l, !c.disabled);
        EXPECT_EQ(Select(), c.chosen ? 1 : 0);
        EXPECT_EQ(WeightOf(l), c.chosen ? 256 : -1);
        // Unlisting the light keeps it out of the following cases, so each case sees only its own
        // light.
        listing->RemoveFromKindList(l);
    }
    target->Region() = nullptr;
}

TEST_F(LightLists, TheBestAreKeptAndAnEqualKeyYieldsToTheEarlierLight)
{
    MakeList(2);
    // The two nearest lights are at 5 and 10, but two lights sit at 10 and only one fits.
    const float at[] = {30, 10, 20, 10, 5, 40};
    std::vector<CFBehaviourLight*> lights;
    for (float x : at)
        lights.push_back(Light(x));
    // Of the two at 10, the one the sector lists first.
    CFBehaviourLight* first = nullptr;
    // The kind list's order is not assumed; the test finds which light at 10 it holds first.
    for (CFBehaviour* b : root->KindList(BK_LIGHT))
        if (!first && (b == lights[1] || b == lights[3]))
            first = static_cast<CFBehaviourLight*>(b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Select(), 2);
    EXPECT_EQ(list->entries[0].light, lights[4]);
    EXPECT_EQ(list->entries[1].light, first);
    EXPECT_EQ(WeightOf(first == lights[1] ? lights[3] : lights[1]), -1);
}

TEST_F(LightLists, TheNearestToTheBoxAndBrightestComeFirst)
{
    MakeList(4);
    // The target's box runs from -20 to 20 in x, so distances are measured to the box, not to the
    // centre.
    target->data->box[target->slot] = NodeBox{{-20, -1, -1, 1}, {20, 1, 1, 1}};
    CFBehaviourLight* dim = Light(0);
    dim->node->CommittedTransform()->SetPosition({0, 0, 8, 1}); // 7 from the box
    dim->inverseIntensity = 0.05f;
    CFBehaviourLight* side = Light(0);
    side->node->CommittedTransform()->SetPosition({0, 25, 0, 1}); // 24 from the box, 25 from the centre
    // The keys are 10² * 0.01² = 0.01 for end, 24² * 0.01² = 0.0576 for side and 7² * 0.05² =
    // 0.1225 for dim. The lowest key comes first, so end leads even though side is nearer the
    // centre.
    CFBehaviourLight* end = Light(30);                            // 10 from the box, 30 from the centre
    EXPECT_EQ(Select(), 3);
    EXPECT_EQ(list->entries[0].light, end);
    EXPECT_EQ(list->entries[1].light, side);
    EXPECT_EQ(list->entries[2].light, dim);
    EXPECT_FLOAT_EQ(list->entries[0].key, 100.0f * 0.01f * 0.01f);

    // A light moved or given a wider reach between two selections is seen by the second.
    end->node->CommittedTransform()->SetPosition({200, 0, 0, 1});
    CFBehaviourLight* grown = Light(150);
    Select();
    // Moved out of reach, end starts fading from 256 by the step of 10.
    EXPECT_EQ(WeightOf(end), 246) << "out of reach: fades";
    EXPECT_EQ(WeightOf(grown), -1);
    grown->node->data->radius[grown->node->slot] = 200.0f;
    Select();
    // With its reach grown to 200, the light at 150 enters at the first fade-in step.
    EXPECT_EQ(WeightOf(grown), 11);

    // A turned and stretched box: each key is the transform's own box distance times the brightness term.
    Transform* t = target->CommittedTransform();
    t->SetRotationEuler(0.3f, 0.7f, 0.0f);
    t->SetScale(2.0f, 1.0f, 0.5f);
    // The reset makes the turned, stretched box take effect with full weights before the keys are
    // compared.
    world->ResetLightList(list);
    ASSERT_EQ(Select(), 3);
    for (int32_t i = 0; i < list->count; ++i)
    {
        auto* l = static_cast<CFBehaviourLight*>(list->entries[i].light);
        const NodeBox& box = target->data->box[target->slot];
        const float d =
            t->SquaredDistanceToBox(l->node->CommittedTransform()->position, TransformBox{box.min, box.max});
        // The comparison is exact, so the key must use the same box distance and brightness term
        // with no other rounding.
        EXPECT_EQ(list->entries[i].key, d * (l->inverseIntensity * l->inverseIntensity)) << i;
    }
}

TEST_F(LightLists, AmbientComesFromTheRoomOrItsLightMatrixHalved)
{
    auto* room = new CFBehaviourRoom(Node({0, 0, 0, 1}, 1));
    made.push_back(room);
    // With ROOM_FLAG_2 set, the room's bytesA give the ambient colour directly while it has no
    // light matrix.
    room->roomFlags |= ROOM_FLAG_2;
    room->bytesA[0] = 200, room->bytesA[1] = 100, room->bytesA[2] = 50;
    target->Region() = room;
    uint8_t rgb[3] = {};
    world->GetAmbientColour(target, rgb);
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 100);
    EXPECT_EQ(rgb[2], 50);

    std::vector<uint8_t> grid;
    for (int i = 0; i < 8; ++i)
        grid.insert(grid.end(), {200, 100, 50});
    // A 2 x 2 x 2 dense grid of (200, 100, 50) at every point; once the room has it, the ambient
    // comes back halved as (100, 50, 25).
    LightMatrixData data{2, 2, 2, LIGHT_MATRIX_DENSE, grid.data(), grid.size()};
    auto* matrix = new CFBehaviourLightMatrix(nullptr);
    made.push_back(matrix);
    matrix->data = &data;
    // The box from -10 to 10 surrounds the target at the origin, so the sample falls inside the
    // grid.
    const float box[6] = {-10, -10, -10, 10, 10, 10};
    std::copy(box, box + 6, matrix->box);
    room->lightMatrix = matrix;
    world->GetAmbientColour(target, rgb);
    EXPECT_EQ(rgb[0], 100);
    EXPECT_EQ(rgb[1], 50);
    EXPECT_EQ(rgb[2], 25);
    target->Region() = nullptr;
}

TEST(LightMatrix, GridsPerStorageKindAtFacesAndOutside)
{
    // Dense 3 x 2 x 2: point (x, y, z) at x + (z + y * nz) * nx holds red = 10 * x + 100 * y + 50 * z.
    std::vector<uint8_t> dense;
    std::vector<uint8_t> words16;
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 3; ++x)
            {
                dense.insert(dense.end(), {uint8_t(10 * x + 100 * y + 50 * z), 7, 9});
                const uint16_t e = uint16_t((x * 8) << 8 | 0x1F); // red 8x, blue 248
                words16.insert(words16.end(), {uint8_t(e & 0xFF), uint8_t(e >> 8)});
            }
    // Octree over a 2-cube: one block of eight leaves, child x + 2z + 4y.
    std::vector<uint8_t> octree;
    for (uint32_t child = 0; child < 8; ++child)
    {
        const uint32_t w = (child * 20u) << 16 | 0x0305;
        octree.insert(octree.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    }
    // All four use the box (0,0,0)-(2,1,1) given below. The 3 x 2 x 2 grids therefore have points
    // one unit apart, and the octree's 2-cube spans the same box.
    LightMatrixData d1{3, 2, 2, LIGHT_MATRIX_DENSE, dense.data(), dense.size()};
    LightMatrixData d2{3, 2, 2, LIGHT_MATRIX_DENSE | LIGHT_MATRIX_16BIT, words16.data(), words16.size()};
    LightMatrixData d3{2, 2, 2, LIGHT_MATRIX_OCTREE, octree.data(), octree.size()};
    // Same dense bytes with no storage flag, so nothing is read.
    LightMatrixData none{3, 2, 2, 0, dense.data(), dense.size()};
    struct Case
    {
        const char* what;
        const LightMatrixData* data;
        Vec4 point;
        int32_t answer;
        uint8_t red, blue;
    };
    // The dense far corner (2, 1, 1) holds 10*2 + 100*1 + 50*1 = 170. Halfway between red 0 and 10
    // gives 5. A point at x 5 lies outside and returns 0 but reads the clamped face value 20. The
    // octree's far corner is child 1 + 2 + 4 = 7, holding red 7 * 20 = 140.
    const Case cases[] = {
        {"dense lower corner", &d1, {0, 0, 0, 1}, 1, 0, 9},
        {"dense upper face in x", &d1, {2, 0, 0, 1}, 1, 20, 9},
        {"dense far corner", &d1, {2, 1, 1, 1}, 1, 170, 9},
        {"dense midway in x", &d1, {0.5f, 0, 0, 1}, 1, 5, 9},
        {"dense outside clamps", &d1, {5, 0, 0, 1}, 0, 20, 9},
        {"16-bit upper face", &d2, {2, 1, 1, 1}, 1, 16, 248},
        {"octree far corner", &d3, {2, 1, 1, 1}, 1, 140, 5},
        {"octree child 1", &d3, {2, 0, 0, 1}, 1, 20, 5},
        {"no storage flag", &none, {1, 0, 0, 1}, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourLightMatrix m(nullptr);
        m.data = c.data;
        const float box[6] = {0, 0, 0, 2, 1, 1};
        std::copy(box, box + 6, m.box);
        uint8_t rgb[3] = {};
        EXPECT_EQ(m.SampleColour(c.point, rgb), c.answer);
        EXPECT_EQ(rgb[0], c.red);
        EXPECT_EQ(rgb[2], c.blue);
    }
    // A matrix with no data at all answers 0 and writes 127 to the channels.
    CFBehaviourLightMatrix empty(nullptr);
    uint8_t rgb[3] = {};
    EXPECT_EQ(empty.SampleColour({0, 0, 0, 1}, rgb), 0);
    EXPECT_EQ(rgb[0], 127);
    EXPECT_EQ(rgb[1], 127);
}

TEST(LightHandOver, ChannelsAboveTheLimitHandTheLimit)
{
    CFBehaviourLight light(nullptr);
    light.lightType = 2;
    ContextLight cl;
    light.colour[0].value = 255;
    light.colour[1].value = 100;
    light.colour[2].value = 0;
    light.brightness.value = 1.0f;
    // With the scale 256, red 255 comes back as 127 and green 100 is unchanged.
    EXPECT_EQ(light.ApplyToContextLight(&cl, 0.0f, 256.0f), 1);
    EXPECT_EQ(light.red, 127);
    EXPECT_EQ(light.green, 100);
    EXPECT_EQ(light.blue, 0);
    // The scale 128 halves green 100 to 50.
    EXPECT_EQ(light.ApplyToContextLight(&cl, 0.0f, 128.0f), 1);
    EXPECT_EQ(light.green, 50);
    // With no context light to fill, it returns 0.
    EXPECT_EQ(light.ApplyToContextLight(nullptr, 0.0f, 256.0f), 0);
}

} // namespace

namespace
{
// Eight portals lead from home to eight rooms. With scanInterval 3, only every third call lists
// rooms, and at most six of the eight.
TEST_F(LightLists, RoomScansRunEveryIntervalAndListAtMostSixRooms)
{
    auto* home = new CFBehaviourRoom(Node({0, 0, 0, 1}, 1));
    made.push_back(home);
    home->portalCapacity = 8;
    home->portals = new CFBehaviourPortal*[8]();
    std::vector<CFBehaviourPortal*> portals;
    for (int i = 0; i < 8; ++i)
    {
        auto* other = new CFBehaviourRoom(Node({float(i), 0, 0, 1}, 1));
        made.push_back(other);
        auto* p = new CFBehaviourPortal(Node({float(i), 0, 0, 1}, 0));
        p->rooms[0] = other;
        p->rooms[1] = home;
        home->AddPortal(p);
        portals.push_back(p);
    }
    CFBehaviourLight* l = Light(0);
    l->node->Region() = home;
    l->scanInterval = 3;
    l->phaseCounter = 0;
    std::vector<int> counts;
    for (int i = 0; i < 6; ++i)
    {
        l->ScanRooms();
        counts.push_back(l->roomCount);
        // roomCount is zeroed after each call, so each count shows what one call listed on its
        // own.
        l->roomCount = 0;
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 6, 0, 0, 6}));
    // The sixth listed room is the far room of the sixth portal added, so listing follows portal
    // order.
    EXPECT_EQ(l->reachedRooms[5], portals[5]->FarRoom());
    l->node->Region() = nullptr;
    // The room's portal slots are emptied before the portals are deleted, and each portal's room
    // links are cleared first, so nothing still points at a deleted portal.
    home->portalCount = 0;
    for (int i = 0; i < 8; ++i)
        home->portals[i] = nullptr;
    for (CFBehaviourPortal* p : portals)
    {
        p->rooms[0] = p->rooms[1] = nullptr;
        delete p;
    }
}

// A packaged light matrix: kind, x, y and z sizes, a data slot and three texture names, then the grid.
std::vector<uint8_t> MatrixImage(uint32_t kind, uint32_t n, const std::vector<uint8_t>& payload)
{
    // Eight little-endian 32-bit words: the kind, the same size n for x, y and z, then four zero
    // words, with the grid bytes after them.
    const uint32_t head[8] = {kind, n, n, n, 0, 0, 0, 0};
    std::vector<uint8_t> image;
    for (uint32_t w : head)
        image.insert(image.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

TEST_F(LightLists, ALoadedMatrixLightsItsRoomOrElseItsSector)
{
    auto* room = new CFBehaviourRoom(Node({0, 0, 0, 1}, 1));
    made.push_back(room);
    struct Case
    {
        const char* what;
        bool inRoom;
        int32_t floats; // box floats written (6: the whole record)
        bool lightsRoom, lightsSector;
    };
    // Loading attaches the matrix to the node's room when it has one and otherwise to root. A
    // record missing box floats attaches nowhere and sets loadState 2.
    const Case cases[] = {
        {"in a room", true, 6, true, false},
        {"in no room", false, 6, false, true},
        {"a record cut short", true, 4, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both slots are cleared per case, so each expectation sees only this case's matrix.
        room->lightMatrix = nullptr;
        root->lightMatrix = nullptr;
        CFWorldNode* n = Node({0, 0, 0, 1}, 1);
        n->Region() = c.inRoom ? room : nullptr;
        TokenWriter w;
        w.Int(3);
        for (int i = 0; i < c.floats; ++i)
            w.Float(i < 3 ? -2.0f - float(i) : 2.0f + float(i));
        TokenStream stream(nullptr, w.Bytes().data(), w.Size());
        CFBehaviourLightMatrix m(n);
        m.Load(&stream);
        EXPECT_EQ(room->lightMatrix == &m, c.lightsRoom);
        EXPECT_EQ(root->lightMatrix == &m, c.lightsSector);
        EXPECT_EQ(stream.loadState == 2, c.floats < 6);
        if (c.floats == 6)
        {
            EXPECT_EQ(m.packageMode, 3u);
            EXPECT_FLOAT_EQ(m.box[0], -2.0f);
            EXPECT_FLOAT_EQ(m.box[5], 7.0f);
            // The copy must carry packageMode and the box; both are checked on it.
            CFBehaviourLightMatrix copy(Node({0, 0, 0, 1}, 1));
            m.CopyTo(&copy, nullptr, copy.node, nullptr);
            EXPECT_EQ(copy.packageMode, 3u);
            EXPECT_FLOAT_EQ(copy.box[5], 7.0f);
        }
        n->Region() = nullptr;
    }
    room->lightMatrix = nullptr;
    root->lightMatrix = nullptr;
}

TEST_F(LightLists, AnActiveMatrixSamplesTheGridNamedLikeItsNode)
{
    // Headless mode is turned off so the package's light matrices go through the load handler; the
    // old setting is restored at the end.
    const bool headless = qkResourceHeadless();
    qkSetResourceHeadless(false);
    qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, qdFixupLightMatrix);
    qkSetResourceReleaseHandler(QD_RES_LIGHT_MATRIX, qdReleaseLightMatrix);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 8; ++i)
        rgb.insert(rgb.end(), {200, 100, 50});
    std::vector<uint8_t> packed;
    for (int i = 0; i < 8; ++i)
        packed.insert(packed.end(), {0x00, 0xF8}); // red 248
    std::vector<uint8_t> octree;
    for (int i = 0; i < 8; ++i)
        octree.insert(octree.end(), {0x00, 0x00, 0x40, 0x00}); // red 64
    auto loaded = LoadPackageFromBytes(PackageBuilder(16)
                                           .Add(qkNameHash("dense"), "LTMX", MatrixImage(1, 2, rgb))
                                           .Add(qkNameHash("packed"), "LTMX", MatrixImage(5, 2, packed))
                                           .Add(qkNameHash("octree"), "LTMX", MatrixImage(2, 2, octree))
                                           .Add(qkNameHash("textured"), "LTMX", MatrixImage(8, 1, {}))
                                           .Build(),
                                       "lights.pc");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    qkProcessPackage(loaded->package, "PAKLOADED");

    struct Case
    {
        const char* name;
        int32_t bound;
        int32_t answer; // the sample inside the box
        uint8_t red;
    };
    // The textured grid binds but has neither grid flag, so its sample reads nothing. The missing
    // name binds no data and reads mid-grey.
    const Case cases[] = {
        {"dense", 1, 1, 200},
        {"packed", 1, 1, 248},
        {"octree", 1, 1, 64},
        {"textured", 1, 0, 0},   // neither grid flag: nothing is read
        {"missing", 0, 0, 127},  // no data: mid-grey
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFWorldNode* n = Node({0, 0, 0, 1}, 1);
        // Activate looks the grid up by this name hash.
        n->NameHash() = qkNameHash(c.name);
        CFBehaviourLightMatrix m(n);
        // The box from -10 to 10 puts the sample point (1, 1, 1) inside every grid.
        const float box[6] = {-10, -10, -10, 10, 10, 10};
        std::copy(box, box + 6, m.box);
        m.Activate(world, nullptr, nullptr);
        EXPECT_EQ(m.data != nullptr, c.bound != 0);
        EXPECT_EQ(m.BindData(), c.bound);
        uint8_t out[3] = {};
        EXPECT_EQ(m.SampleColour({1, 1, 1, 1}, out), c.answer);
        EXPECT_EQ(out[0], c.red);
        // After Deactivate the data is gone, so the same sample answers 0 and mid-grey.
        m.Deactivate();
        EXPECT_EQ(m.data, nullptr);
        EXPECT_EQ(m.SampleColour({1, 1, 1, 1}, out), 0);
        EXPECT_EQ(out[0], 127) << "unbound: mid-grey";
    }
    // Only the names that were found are released, then the package. The handlers and the headless
    // flag go back last, the reverse of setup.
    for (const char* name : {"dense", "packed", "octree", "textured"})
        if (QkResourceRecord* r = qkFindResource(qkNameHash(name), QD_RES_LIGHT_MATRIX, 0))
        {
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
    loaded.reset();
    qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, nullptr);
    qkSetResourceReleaseHandler(QD_RES_LIGHT_MATRIX, nullptr);
    qkSetResourceHeadless(headless);
}
} // namespace
