// A room made from its entity class instead of its record, the room's sky box found at its first stage, and
// portals registering in the world's room-and-portal store.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "support/RecordImage.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"
#include "world/RoomPortalStore.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"
#include "writers/WorldFileBuilder.h"

namespace
{

// Fixture on SectorWorld that clears the type registry and parameter services on both sides of
// each test, so entity classes built from reflection records in one test are gone before the next.
// Behaviours a test makes are kept in made and deleted only in TearDown, after the base world has
// been torn down.
class RoomFromItsClass : public SectorWorld
{
  protected:
    // The base world is set up first. The generic entity-class creator is then set to build
    // CFEntityClass objects, and the world's parameter value operations are installed, all before
    // any test calls CFEntityClass::CreateFromType.
    void SetUp() override
    {
        SectorWorld::SetUp();
        ClearTypeRegistry();
        ResetParamServices();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        WorldInstallParamValueOps();
    }
    void TearDown() override
    {
        SectorWorld::TearDown();
        for (CFBehaviour* b : made)
            delete b;
        made.clear();
        ResetParamServices();
        ClearTypeRegistry();
    }

    // Each call makes a fresh node linked under root with a room behaviour attached. The room goes
    // into made so TearDown frees it, which lets the case loops below make one room per case
    // without deleting any.
    CFBehaviourRoom* Room(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        auto* r = new CFBehaviourRoom(n);
        made.push_back(r);
        n->Behaviours().AddBehaviour(r);
        return r;
    }

    // Owned behaviours, rooms and portals alike, deleted in TearDown.
    std::vector<CFBehaviour*> made;
};

// A class whose only parameter is the required sectors' hash list, laid out as if loaded.
struct RequiredSectorsClass
{
    // Builds a one-parameter record image whose counted hash list holds capacity entries, opens
    // and lays it out, marks its header as reflection data, then creates the entity class from it.
    // If creation fails, instance stays null, and callers check for that.
    explicit RequiredSectorsClass(uint8_t capacity)
        : image({{"m_requiredSectors", PK_COUNTED_HASHES, capacity, 255, 0, false}}, 8, "CFRoomTestClass")
    {
        ReflectionRecordView view{};
        EXPECT_TRUE(image.Open(&view, 0, 4));
        EXPECT_TRUE(LayoutReflectionRecord(&view));
        // The header type is stamped after layout and before CreateFromType reads the record.
        reinterpret_cast<QkResourceRecord*>(image.bytes.data())->type = kReflectionDataType;
        instance = CFEntityClass::CreateFromType(
            GetGenericTypeRecord(), reinterpret_cast<QkResourceRecord*>(image.bytes.data()), 1, nullptr);
    }
    ~RequiredSectorsClass()
    {
        if (instance)
            instance->Release();
    }
    // Writes one hash into the counted list. A null slot pointer from GetCountedHashes fails the
    // test and returns before the write.
    void Set(uint32_t index, uint32_t hash)
    {
        ReflectedParam p{};
        ASSERT_TRUE(instance->FindParam(qkNameHash("m_requiredSectors"), &p));
        uint32_t* at = p.GetCountedHashes(index);
        ASSERT_NE(at, nullptr);
        *at = hash;
    }

    RecordImage image;
    CFEntityClass* instance = nullptr;
};

// ApplyParameters is given an entity class in place of a loaded record. The class's
// required-sector hashes become the room's linked list, eight portal slots are made when none
// exist, and the room is registered with the world's graph.
TEST_F(RoomFromItsClass, TheClassStandsInForTheRecord)
{
    struct Case
    {
        const char* what;
        int32_t slotsBefore; // 0: none yet
        uint8_t capacity;    // of the class's hash list (0: no class)
        uint32_t hashes;     // how many are set
        // Expected portalCapacity and linkedCount after ApplyParameters.
        int32_t slots, linked;
    };
    // The nine-hash case expects eight linked and eight slots, so the linked list is capped at
    // eight even when the class holds more. The last case expects the twelve slots allocated
    // beforehand to survive while only one hash is linked.
    const Case cases[] = {
        {"no class", 0, 0, 0, 8, 0},
        {"three hashes", 0, 4, 3, 8, 3},
        {"nine hashes: the first eight", 0, 9, 9, 8, 8},
        {"slots of an earlier record stay", 12, 2, 1, 12, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourRoom* room = Room("room");
        if (c.slotsBefore)
        {
            // The array is value-initialised, so every slot starts null.
            room->portalCapacity = c.slotsBefore;
            room->portals = new CFBehaviourPortal*[size_t(c.slotsBefore)]();
        }
        // A stale entry and count are planted so each case shows the linked list is rebuilt rather
        // than appended to; the no-class case expects a count of 0.
        room->linked[0] = 0xDEAD; // left from before: replaced
        room->linkedCount = 1;
        std::unique_ptr<RequiredSectorsClass> cls;
        if (c.capacity)
        {
            cls = std::make_unique<RequiredSectorsClass>(c.capacity);
            ASSERT_NE(cls->instance, nullptr);
            for (uint32_t i = 0; i < c.hashes; ++i)
                cls->Set(i, 0x5000 + i);
        }
        room->ApplyParameters(cls ? cls->instance : nullptr, nullptr);
        EXPECT_EQ(room->portalCapacity, c.slots);
        ASSERT_NE(room->portals, nullptr);
        // Reading the last expected slot checks that the array reaches that length and that the
        // slot is still null.
        EXPECT_EQ(room->portals[c.slots - 1], nullptr);
        EXPECT_EQ(room->linkedCount, c.linked);
        for (int32_t i = 0; i < c.linked; ++i)
            EXPECT_EQ(room->linked[i], 0x5000u + uint32_t(i));
        EXPECT_EQ(room->entryList, nullptr);
        EXPECT_EQ(room->exitList, nullptr);
        // 3.4028235e38f is the largest finite float; the extent's x is expected to be reset to it.
        EXPECT_EQ(room->extent.x, 3.4028235e38f);
        EXPECT_NE(room->boundsTree, nullptr);
        // The test treats 0xFFFF as "not registered in the world's graph".
        EXPECT_NE(room->graphIndex, 0xFFFF) << "registered as after a record";
        // Of these three flags, in-view and enter-scene must be set and view-tested must be clear.
        EXPECT_EQ(room->node->FeatureFlags() & (NODE_VIEW_TESTED | NODE_IN_VIEW | NODE_ENTER_SCENE),
                  uint32_t(NODE_IN_VIEW | NODE_ENTER_SCENE));
        // Each case's room leaves the world before the next one is made; its memory is freed in
        // TearDown.
        room->OnRemovedFromWorld(world);
    }
}

// The sky box hash is resolved against the resource manager only when InitialiseStage runs at
// stage 0, and only to a resource of the matching kind. A class's m_skyBox parameter supplies the
// hash through ApplyParameters.
TEST_F(RoomFromItsClass, TheSkyBoxIsFoundByNameAtTheFirstStage)
{
    // The warehouse is made before the manager and destroyed after it at the end of the test.
    ResWarehouse::Create(16, 1);
    ResourceManager* manager = ResourceManager::CreateWith(64, 4);
    // The sky is registered with 42 and dusk with 0 in the same argument. The case table calls
    // dusk a name of another type, and it is expected not to be found.
    auto* sky = new CFResource(RES_NO_PACKAGE, qkNameHash("evening"), 42);
    manager->Register(sky, true, false);
    auto* texture = new CFResource(RES_NO_PACKAGE, qkNameHash("dusk"), 0);
    manager->Register(texture, true, false);

    struct Case
    {
        const char* what;
        const char* name; // null: none named
        int32_t stage;
        CFResource* found;
    };
    const Case cases[] = {
        {"named and loaded", "evening", 0, sky},
        {"only at the first stage", "evening", 1, nullptr},
        {"a name of another type", "dusk", 0, nullptr},
        {"a name nothing has", "night", 0, nullptr},
        {"none named", nullptr, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourRoom* room = Room("room");
        // A case with no name gives the room hash 0.
        room->skyBoxHash = c.name ? qkNameHash(c.name) : 0;
        room->InitialiseStage(world, c.stage);
        EXPECT_EQ(room->skyBox, c.found);
    }
    // A class names the sky box in m_skyBox.
    RecordImage image({{"m_skyBox", PK_NAME_HASH, 1, 255, 0, false}}, 8, "CFRoomSkyClass");
    ReflectionRecordView view{};
    ASSERT_TRUE(image.Open(&view, 0, 4));
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    reinterpret_cast<QkResourceRecord*>(image.bytes.data())->type = kReflectionDataType;
    CFEntityClass* named = CFEntityClass::CreateFromType(
        GetGenericTypeRecord(), reinterpret_cast<QkResourceRecord*>(image.bytes.data()), 1, nullptr);
    ASSERT_NE(named, nullptr);
    ReflectedParam p{};
    ASSERT_TRUE(named->FindParam(qkNameHash("m_skyBox"), &p));
    ASSERT_NE(p.GetNameHash(0), nullptr);
    *p.GetNameHash(0) = qkNameHash("evening");
    CFBehaviourRoom* classed = Room("classed room");
    classed->ApplyParameters(named, nullptr);
    EXPECT_EQ(classed->skyBoxHash, qkNameHash("evening"));
    classed->InitialiseStage(world, 0);
    EXPECT_EQ(classed->skyBox, sky);
    // Cleanup runs room, class, resources, then manager and warehouse, the reverse of creation.
    classed->OnRemovedFromWorld(world);
    named->Release();
    sky->Release();
    texture->Release();
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}

// Load reads a room record in both binary and text token forms: the sky box hash, then the
// windows. Each window is placed in world space by the room node's committed transform, and a
// damaged window fails the load.
TEST_F(RoomFromItsClass, TheRecordsSkyBoxAndWindowsArePlacedByTheRoom)
{
    ResWarehouse::Create(16, 1);
    ResourceManager* manager = ResourceManager::CreateWith(64, 4);
    auto* sky = new CFResource(RES_NO_PACKAGE, qkNameHash("evening"), 42);
    manager->Register(sky, true, false);

    // The room stands 3 along z; its first window 5 further on (a 4 x 4 quad facing back), its second
    // turned a quarter about y, off to the side.
    WorldRoomDesc desc;
    desc.nameHash = 0xA;
    desc.skyBox = qkNameHash("evening");
    WorldRoomWindowDesc ahead;
    ahead.nameHash = 0x1;
    ahead.u0 = ahead.v0 = -2;
    ahead.u1 = ahead.v1 = 2;
    ahead.flip = 1;
    // Five along z from a room standing at z 3, so the window's corners lie at z 8, as checked
    // below.
    ahead.position[2] = 5;
    WorldRoomWindowDesc side;
    side.nameHash = 0x2;
    side.position[0] = 30;
    // The side window's normal is expected to swing from +z onto the x axis while its corner keeps
    // x at 30.
    side.rotation[1] = 0.70710678f, side.rotation[3] = 0.70710678f;
    desc.windows = {ahead, side};
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form == TokenWriter::Binary ? "binary" : "text");
        TokenWriter w(form);
        WriteWorldRoomRecord(w, desc);
        // A trailing integer after the record. Reading it back after Load checks that Load
        // consumed exactly the record and nothing more.
        w.Int(0x5EA1); // what follows the record stays unread
        CFBehaviourRoom* room = Room("room");
        auto* placed = new Transform();
        placed->SetPosition({0, 0, 3, 1});
        // The transform is set before Load so window placement can use it; it is taken off and
        // deleted at the end of each form.
        room->node->CommittedTransform() = placed;
        TokenStream s(world, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        room->Load(&s);
        // loadState 2 is what the damaged records below produce.
        EXPECT_NE(s.loadState, 2);
        EXPECT_EQ(s.ReadInt(), 0x5EA1);
        EXPECT_EQ(room->skyBoxHash, qkNameHash("evening"));
        room->InitialiseStage(world, 0);
        EXPECT_EQ(room->skyBox, sky);
        ASSERT_EQ(room->windowCount, 2);
        EXPECT_EQ(room->windows[0].nameHash, 0x1u);
        EXPECT_EQ(room->windows[1].nameHash, 0x2u);
        EXPECT_FLOAT_EQ(room->windows[0].corners[0].z, 8.0f);
        EXPECT_NEAR(std::fabs(room->windows[1].normal.x), 1.0f, 1e-5f) << "turned from +z";
        EXPECT_NEAR(room->windows[1].normal.z, 0.0f, 1e-5f);
        EXPECT_NEAR(room->windows[1].corners[0].x, 30.0f, 1e-4f);
        // What lies wholly behind the window ahead is seen through it; what stands before it is not.
        const Vec4 eye = {0, 0, 0, 1};
        // The window spans x and y from -2 to 2 at z 8. A box at z 11 to 12 inside that span lies
        // behind it and gives 1.
        EXPECT_EQ(room->BoxInWindows({-1, -1, 11, 1}, {1, 1, 12, 1}, nullptr, eye, false), 1);
        // At z 3 to 4 the box stands before the window, so the result is 0.
        EXPECT_EQ(room->BoxInWindows({-1, -1, 3, 1}, {1, 1, 4, 1}, nullptr, eye, true), 0);
        // x 3 to 5 lies outside the window's span of -2 to 2, so the result is 0 even though the
        // box is behind it.
        EXPECT_EQ(room->BoxInWindows({3, -1, 11, 1}, {5, 1, 12, 1}, nullptr, eye, true), 0);
        room->OnRemovedFromWorld(world);
        // Cleared before the delete so the node holds no pointer to freed memory.
        room->node->CommittedTransform() = nullptr;
        delete placed;
    }

    // Damaged windows stop the world with one log line.
    struct Case
    {
        const char* what;
        // axis is written into the first window; count, when it is not 1, replaces the window
        // count.
        int32_t axis, count;
    };
    const Case cases[] = {{"an axis beyond z", 3, 1}, {"more windows than the data", 1, 100000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldRoomDesc bad = desc;
        bad.windows[0].axis = c.axis;
        TokenWriter w;
        WriteWorldRoomRecord(w, bad);
        std::vector<uint8_t> bytes = w.Bytes();
        // For the count case, the record is rebuilt without windows. Its last token is cut off by
        // the byte size of one integer token, and 100000 is appended, so the record claims far
        // more windows than its bytes hold.
        if (c.count != 1)
        {
            TokenWriter head;
            WorldRoomDesc none = bad;
            none.windows.clear();
            WriteWorldRoomRecord(head, none);
            head.Bytes();
            TokenWriter count;
            count.Int(c.count);
            // The window count is the record's last token when there are none.
            bytes = head.Bytes();
            bytes.resize(bytes.size() - count.Bytes().size());
            bytes.insert(bytes.end(), count.Bytes().begin(), count.Bytes().end());
        }
        CFBehaviourRoom* room = Room("bad room");
        // The bytes came from a default TokenWriter and are read here without TOKEN_BINARY.
        TokenStream s(world, bytes.data(), bytes.size());
        // Stderr is captured to check that the failure logs a line naming CFBehaviourRoom::Load.
        testing::internal::CaptureStderr();
        room->Load(&s);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.loadState, 2);
        EXPECT_NE(log.find("CFBehaviourRoom::Load"), std::string::npos) << log;
    }
    sky->Release();
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}

// The portal flags decide which rooms get a passage. The store link records both rooms' graph
// indices, and a passage index of 0 or more only on the sides the flags open. Removing the portal
// clears both its store index and its link.
TEST_F(RoomFromItsClass, PortalsRegisterOnceInTheWorldsStore)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool fromFar, fromNear; // passages in the far room (A) and the near room (B)
    };
    const Case cases[] = {
        {"both ways", PORTAL_TRANSPARENT, true, true},
        {"from the near room only", PORTAL_FLAG_1, false, true},
        {"from the far room only", PORTAL_FLAG_100, true, false},
        {"shut", PORTAL_PASSABLE, false, false},
    };
    RoomPortalStore* store = WorldRoomPortalStore(world);
    ASSERT_NE(store, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourRoom* farRoom = Room("far");
        CFBehaviourRoom* nearRoom = Room("near");
        // With no parameters each room is still registered, giving it the graphIndex the link must
        // carry.
        farRoom->ApplyParameters(nullptr, nullptr);
        nearRoom->ApplyParameters(nullptr, nullptr);
        CFWorldNode* n = MakeNode("portal");
        n->LinkAsSibling(root, nullptr);
        auto* p = new CFBehaviourPortal(n);
        made.push_back(p);
        // The rectangle spans x from -1 to 1 and z from -2 to 2 in the plane y = 0, which gives
        // the corners named further down.
        p->rect[0][0] = -1, p->rect[0][1] = 1, p->rect[0][2] = -2, p->rect[0][3] = 2;
        p->portalFlags = c.flags;
        p->rooms[0] = farRoom;
        p->rooms[1] = nearRoom;
        // A second Register returns false, so a portal already in the store is not added again.
        ASSERT_TRUE(p->Register(world));
        ASSERT_NE(p->storeIndex, kStoreNone);
        EXPECT_FALSE(p->Register(world)) << "once";
        const StoreLink* link = store->Link(p->storeIndex);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->roomA, farRoom->graphIndex);
        EXPECT_EQ(link->roomB, nearRoom->graphIndex);
        // A negative passage index means no passage on that side.
        EXPECT_EQ(link->passageA >= 0, c.fromFar);
        EXPECT_EQ(link->passageB >= 0, c.fromNear);
        // Origin the fourth corner (1, 0, -2); edges to the first (-1, 0, -2) and the third (1, 0, 2).
        const float rect[9] = {1, 0, -2, -2, 0, 0, 0, 0, 4};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(store->Portal(p->storeIndex)->rect[i], rect[i]) << i;
        EXPECT_EQ(store->Portal(p->storeIndex)->value, 1u);
        // The rooms are fresh each case, so the far room counts exactly this one portal.
        EXPECT_EQ(store->Counts(farRoom->graphIndex)->portals, 1);

        // Leaving the world takes it out of the store.
        const uint16_t index = p->storeIndex;
        p->OnRemovedFromWorld(world);
        EXPECT_EQ(p->storeIndex, kStoreNone);
        EXPECT_EQ(store->Link(index), nullptr);
        farRoom->OnRemovedFromWorld(world);
        nearRoom->OnRemovedFromWorld(world);
    }
}

} // namespace
