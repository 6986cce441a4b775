// Rooms: the room record, portal slots, zones and linked rooms, the bounds tree and the room's place in
// the world's portal graph.
#include "behaviours/CFBehaviourRoom.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/ConfigStore.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourPortal.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/PortalViews.h"
#include "world/RoomBoundsTree.h"
#include "world/Sector.h"
#include "world/WorldRooms.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{

// Beyond these a record is taken as damaged: no room of a world comes near them.
constexpr int32_t kRmMaxPortalSlots = 4096;
// Tokens read per zone (name hash, three position floats, four rotation floats, two half extents,
// kind); Load caps the zone count at the bytes left divided by this.
constexpr int32_t kRmZoneTokens = 11;
// Tokens read per window (name hash, axis, u0, u1, v0, v1, flip, three position floats, four
// rotation floats); Load caps the window count at the bytes left divided by this.
constexpr int32_t kRmWindowTokens = 14;
// Resource type passed to FindResource when the sky box is looked up by its hash.
constexpr int kRmSkyboxType = 42;

// One test after a run of reads catches both a failed stream and a load already stopped by
// LoadStop, which sets load state 2.
bool RmBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}

// The node's world when the node is live and has one, else the stream's owner; with a null stream,
// as ApplyParameters passes, the result is null unless the node supplies a world.
CFMode_World* RmWorldOf(CFBehaviour* b, TokenStream* s)
{
    if (b->node && b->node->data)
        if (CFMode_World* w = b->node->World())
            return w;
    return s ? static_cast<CFMode_World*>(s->Owner()) : nullptr;
}

// Both ways in (the record and the entity class) end the same: an unbounded zone, shown, set up and registered.
void RmSetUpAndRegister(CFBehaviourRoom* room, CFMode_World* world)
{
    // Each axis at the largest float makes the zone unbounded, whatever the record said.
    room->extent = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f};
    room->scale = 1.0f;
    if (room->node && room->node->data)
        room->node->SetFlags(NODE_IN_VIEW | NODE_ENTER_SCENE, NODE_VIEW_TESTED | NODE_IN_VIEW | NODE_ENTER_SCENE, false,
                             true);
    // SetUp must come before Register, because Register hands boundsTree to the portal graph;
    // SetUp makes the tree only once.
    room->SetUp();
    // Register refuses a room that already has a graph index, so running this ending twice does
    // not add the room twice.
    room->Register(world);
}

PortalGraph* RmGraphOf(CFMode_World* world)
{
    // Null when there is no world or the world has no room store, which makes Register and
    // Unregister do nothing.
    return world && world->roomStore ? &world->roomStore->graph : nullptr;
}

// An action list of the record: its count, then the list; null for none. False when damaged.
bool RmReadList(TokenStream* s, CFAction** out)
{
    // A count above the bytes left is taken as damage. A zero count leaves *out as it was and
    // still succeeds.
    const int32_t count = s->ReadInt();
    if (RmBroken(s) || count < 0 || size_t(count) > s->BytesLeft())
        return false;
    if (count == 0)
        return true;
    *out = ReadActionList(s, count, nullptr);
    return !RmBroken(s);
}

} // namespace

// The configured minimum, 8 by default, raises small requests: with 8, a request of 3 gets 8, one
// of 20 gets 20, and a negative one gets 8.
int32_t RoomPortalSlots(int32_t wanted)
{
    const int32_t least = ConfigStore::GetInt("maxportalsperroom", "maxppr", 8);
    return wanted > least ? wanted : least;
}

CFBehaviourRoom::CFBehaviourRoom(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_ROOM) {}

// Each portal is told to forget the room before the slot array is freed, and the walk records are
// cleared last, so no portal or walk is left naming this room.
CFBehaviourRoom::~CFBehaviourRoom()
{
    // Portals that still name the room forget it, so none is left pointing at freed memory.
    for (int32_t i = 0; portals && i < portalCapacity; ++i)
        if (CFBehaviourPortal* p = portals[i])
            p->ForgetRoom(this, nullptr);
    DestroyActionList(entryList);
    DestroyActionList(exitList);
    delete[] portals;
    delete[] zones;
    delete[] strings;
    delete[] windows;
    delete boundsTree;
    ForgetRoomInPortalWalks(this);
}

// Logs the node's name hash (0 when the node is not live) and sets load state 2, which RmBroken
// then reports. It returns false so callers can stop with one return.
bool CFBehaviourRoom::LoadStop(TokenStream* s, const char* reason)
{
    qkLog("CFBehaviourRoom::Load: ERROR - node %08x: %s\n", node && node->data ? node->NameHash() : 0u, reason);
    s->loadState = 2;
    return false;
}

// Fields are read in the record's fixed order. The first failed section stops the load, leaving
// the room neither set up nor registered. The three flag ints map to ROOM_FLAG_2, ROOM_FLAG_4 (fog
// in GetEnvironment) and ROOM_FLAG_1 (own environment).
void CFBehaviourRoom::Load(TokenStream* s)
{
    for (uint8_t& b : bytesA)
        b = s->ReadByte();
    // Starting from zero also clears ROOM_VISITED left from any earlier walk.
    roomFlags = 0;
    if (s->ReadInt())
        roomFlags |= ROOM_FLAG_2;
    if (s->ReadInt())
        roomFlags |= ROOM_FLAG_4;
    for (uint8_t& b : bytesB)
        b = s->ReadByte();
    vector.x = s->ReadFloat();
    vector.y = s->ReadFloat();
    vector.z = s->ReadFloat();
    if (s->ReadInt())
        roomFlags |= ROOM_FLAG_1;
    (void)s->ReadInt();
    for (uint8_t& b : bytesC)
        b = s->ReadByte();
    const int32_t wanted = s->ReadInt();
    if (RmBroken(s))
        return (void)LoadStop(s, "settings damaged");
    // The cap is checked before RoomPortalSlots. A negative request passes the cap and receives
    // the configured minimum.
    if (wanted > kRmMaxPortalSlots)
        return (void)LoadStop(s, "portal capacity beyond any world");
    delete[] portals;
    portalCapacity = RoomPortalSlots(wanted);
    // The () value-initialises every slot to null; the destructor and OnRemovedFromWorld scan all
    // portalCapacity slots and skip the null ones.
    portals = new (std::nothrow) CFBehaviourPortal*[size_t(portalCapacity)]();
    if (!portals)
    {
        // Zero capacity makes AddPortal refuse and keeps the slot loops from reading the missing
        // array.
        portalCapacity = 0;
        return (void)LoadStop(s, "no memory for the portal slots");
    }

    const int32_t zonesWanted = s->ReadInt();
    // For example, 110 bytes left allow at most 10 zones; a negative count is also refused.
    if (RmBroken(s) || zonesWanted < 0 || size_t(zonesWanted) > s->BytesLeft() / kRmZoneTokens)
        return (void)LoadStop(s, "zone count beyond the data");
    delete[] zones;
    zones = zonesWanted ? new (std::nothrow) RoomZone[size_t(zonesWanted)]() : nullptr;
    // zoneCount grows only after a zone reads whole, so a damaged zone is never registered or
    // unregistered.
    zoneCount = 0;
    if (zonesWanted && !zones)
        return (void)LoadStop(s, "no memory for the zones");
    for (int32_t i = 0; i < zonesWanted; ++i)
    {
        RoomZone& z = zones[i];
        z.nameHash = s->ReadHex();
        z.position = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 1.0f};
        z.rotation.x = s->ReadFloat();
        z.rotation.y = s->ReadFloat();
        z.rotation.z = s->ReadFloat();
        z.rotation.w = s->ReadFloat();
        z.halfWidth = s->ReadFloat();
        z.halfHeight = s->ReadFloat();
        z.kind = s->ReadInt();
        // -1 marks the zone unregistered until Register stores the graph's index.
        z.graphIndex = -1;
        if (RmBroken(s))
            return (void)LoadStop(s, "zone damaged");
        ++zoneCount;
    }

    roomNameHash = s->ReadHex();
    const int32_t links = s->ReadInt();
    if (RmBroken(s) || links < 0 || size_t(links) > s->BytesLeft())
        return (void)LoadStop(s, "linked room count beyond the data");
    linkedCount = 0;
    for (int32_t i = 0; i < links; ++i)
    {
        const uint32_t hash = s->ReadHex();
        // Hashes beyond the eighth are still read, to keep the stream in step, but dropped: a
        // count of 10 keeps the first 8.
        if (i < kRoomLinkedMax)
            linked[linkedCount++] = hash;
    }

    const int32_t texts = s->ReadInt();
    if (RmBroken(s) || texts < 0 || size_t(texts) > s->BytesLeft())
        return (void)LoadStop(s, "string count beyond the data");
    delete[] strings;
    // The buffer gives each string 261 bytes, the size of the text buffer each token is read into,
    // so the packed copies cannot overrun it.
    strings = texts ? new (std::nothrow) char[size_t(texts) * (kRoomStringMax + 1)] : nullptr;
    stringCount = 0;
    if (texts && !strings)
        return (void)LoadStop(s, "no memory for the strings");
    // Offset where the next string is packed, just after the previous string's terminator.
    size_t used = 0;
    for (int32_t i = 0; i < texts; ++i)
    {
        char text[kRoomStringMax + 1];
        s->ReadToken(text, sizeof text);
        const size_t length = std::strlen(text);
        std::memcpy(strings + used, text, length + 1);
        used += length + 1;
        ++stringCount;
    }
    // One check after the loop covers every string read.
    if (RmBroken(s))
        return (void)LoadStop(s, "strings damaged");

    // The entry list is read before the exit list, and a damaged entry list stops the load before
    // the exit list is read.
    if (!RmReadList(s, &entryList) || !RmReadList(s, &exitList))
        return (void)LoadStop(s, "entry or exit list damaged");
    // The room asks for the update phase only when it has an action list.
    if (entryList || exitList)
        SetPhaseFlags(NODE_UPDATE, NODE_UPDATE, node && node->data);

    // The sky box, resolved at stage 0, and the windows, placed by the room node's world matrix.
    skyBoxHash = s->ReadHex();
    // The pointer is reset here and resolved at stage 0 by ResolveSkyBox.
    skyBox = nullptr;
    const int32_t windowsWanted = s->ReadInt();
    if (RmBroken(s) || windowsWanted < 0 || size_t(windowsWanted) > s->BytesLeft() / kRmWindowTokens)
        return (void)LoadStop(s, "window count beyond the data");
    // Stays the identity when the node is not live or has no committed transform; the windows then
    // sit in the room's local space.
    Matrix44 room;
    qmMatrix44Identity(room);
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->GetMatrix(room);
    windowCount = 0;
    for (int32_t i = 0; i < windowsWanted; ++i)
    {
        const uint32_t nameHash = s->ReadHex();
        const int32_t axis = s->ReadInt();
        const float u0 = s->ReadFloat(), u1 = s->ReadFloat(), v0 = s->ReadFloat(), v1 = s->ReadFloat();
        const bool flip = s->ReadInt() != 0;
        Vec4 position = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 1.0f};
        Quaternion rotation;
        rotation.x = s->ReadFloat();
        rotation.y = s->ReadFloat();
        rotation.z = s->ReadFloat();
        rotation.w = s->ReadFloat();
        // The axis must be 0, 1 or 2, the three layouts BuildRoomWindow knows.
        if (RmBroken(s) || axis < 0 || axis > 2)
            return (void)LoadStop(s, "window damaged");
        Matrix44 local, placed;
        // The unit scale keeps the window's size as given by its u and v bounds.
        qmMatFromPositionRotationScale(local, position, rotation, {1.0f, 1.0f, 1.0f, 1.0f});
        qmMatMultiply(placed, room, local); // the window's own placement acts first
        RoomWindow w;
        BuildRoomWindow(&w, axis, u0, u1, v0, v1, flip, placed, nameHash);
        if (!AddWindow(w))
            return (void)LoadStop(s, "no memory for the windows");
    }

    // Reached only when every section reads whole.
    RmSetUpAndRegister(this, RmWorldOf(this, s));
}

// Builds from the class what Load builds from a record: default portal slots, required-sector
// hashes and a sky box hash, but no windows, strings or action lists. It ends in the same set-up
// and registration.
void CFBehaviourRoom::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    // The node's class (index 1) is used when none is passed.
    CFEntityClass* ec = entityClass ? entityClass : GetEntityClass(1);
    // An existing slot array, from an earlier Load, is kept; otherwise the configured minimum is
    // allocated.
    if (!portals)
    {
        portalCapacity = RoomPortalSlots(0);
        portals = new (std::nothrow) CFBehaviourPortal*[size_t(portalCapacity)]();
        if (!portals)
        {
            portalCapacity = 0;
            qkLog("CFBehaviourRoom::ApplyParameters: ERROR - node %08x: no memory for the portal slots\n",
                  node && node->data ? node->NameHash() : 0u);
        }
    }
    // Linked hashes are refilled from m_requiredSectors; zero hashes are skipped, and the ninth
    // hash onward is dropped.
    for (uint32_t& l : linked)
        l = 0;
    linkedCount = 0;
    ReflectedParam p{};
    if (ec && ec->FindParam(qkNameHash("m_requiredSectors"), &p))
        for (uint32_t i = 0; i < p.count && linkedCount < kRoomLinkedMax; ++i)
            if (const uint32_t* hash = p.GetCountedHashes(i))
                if (*hash)
                    linked[linkedCount++] = *hash;
    // The sky box by name; a class gives no windows.
    if (ec && ec->FindParam(qkNameHash("m_skyBox"), &p))
        if (const uint32_t* hash = p.GetNameHash(0))
            skyBoxHash = *hash;
    // Any lists from an earlier Load are destroyed and nulled, since a class gives none.
    DestroyActionList(entryList);
    DestroyActionList(exitList);
    entryList = exitList = nullptr;
    // With a null stream, the world comes only from the node.
    RmSetUpAndRegister(this, RmWorldOf(this, nullptr));
}

// Does nothing without a hash or once found. If the manager has no such resource, skyBox stays
// null, and a later call tries again.
void CFBehaviourRoom::ResolveSkyBox()
{
    if (!skyBoxHash || skyBox)
        return;
    if (ResourceManager* resources = ResourceManager::Instance())
        skyBox = resources->FindResource(skyBoxHash, kRmSkyboxType, 0);
}

// Makes one tree per room. If allocation fails, boundsTree stays null and a later call tries
// again.
void CFBehaviourRoom::SetUp()
{
    if (boundsTree)
        return;
    RoomBoundsTreeSettings settings;
    // An empty name with a node, "NULL" without one.
    settings.name = node ? "" : "NULL";
    boundsTree = new (std::nothrow) RoomBoundsTree(qkAllocDesc(QK_AD_SPATIAL), settings);
}

// Returns true for a portal already present, without using a second slot. Returns false for null,
// when there are no slots, or when every slot is taken.
bool CFBehaviourRoom::AddPortal(CFBehaviourPortal* portal)
{
    if (!portal || !portals || portalCapacity < 1)
        return false;
    for (int32_t i = 0; i < portalCount; ++i)
        if (portals[i] == portal)
            return true;
    if (portalCount >= portalCapacity)
        return false;
    portals[portalCount++] = portal;
    return true;
}

// Moving the later portals down keeps the used slots packed and ordered. The freed last slot is
// nulled, and an absent portal changes nothing.
void CFBehaviourRoom::RemovePortal(CFBehaviourPortal* portal)
{
    for (int32_t i = 0; portals && i < portalCount; ++i)
        if (portals[i] == portal)
        {
            for (int32_t j = i + 1; j < portalCount; ++j)
                portals[j - 1] = portals[j];
            portals[--portalCount] = nullptr;
            return;
        }
}

Sector* CFBehaviourRoom::OwnSector() const
{
    return node && node->data ? node->NodeSector() : nullptr;
}

// Scans the portals in slot order and returns the first match.
CFBehaviourRoom* CFBehaviourRoom::FindRoomThroughPortals(const Vec4& from, const Vec4& to,
                                                         CFBehaviourPortal** outPortal, bool acrossSectors,
                                                         bool anyGroup)
{
    Sector* own = OwnSector();
    for (int32_t i = 0; i < portalCount; ++i)
    {
        CFBehaviourPortal* p = portals[i];
        if (!p)
            continue;
        CFBehaviourRoom* behind = nullptr;
        // From the far room a portal needs PORTAL_FLAG_200; from the near room it needs
        // PORTAL_FLAG_2; otherwise it is not passable this way.
        if (this == p->FarRoom() && (p->portalFlags & PORTAL_FLAG_200))
            behind = p->NearRoom();
        else if (this == p->NearRoom() && (p->portalFlags & PORTAL_FLAG_2))
            behind = p->FarRoom();
        if (!behind)
            continue;
        Sector* there = behind->OwnSector();
        // For example, with this room in sector A (group 1) and the other in sector B (group 1),
        // acrossSectors true and anyGroup false pass; acrossSectors false skips. A null sector
        // fails the group test.
        if (there != own && !(acrossSectors && (anyGroup || (there && own && there->groupIndex == own->groupIndex))))
            continue;
        // Entering the room behind: from the near room the path runs against the normal.
        const bool crossed = this == p->NearRoom() ? p->IntersectSegment(to, from, true, PORTAL_PASSAGE_RECT, nullptr)
                                                   : p->IntersectSegment(from, to, true, PORTAL_PASSAGE_RECT, nullptr);
        if (!crossed)
            continue;
        // A loaded-only portal counts only when the room behind is in this room's sector or a
        // loaded sector.
        if ((p->portalFlags & PORTAL_LOADED_ONLY) && !(there == own || (there && there->IsLoaded())))
            continue;
        // outPortal is written only on a match and left as it was when null is returned.
        if (outPortal)
            *outPortal = p;
        return behind;
    }
    return nullptr;
}

void CFBehaviourRoom::SetRequiredSectors(Sector* const* sectors, int32_t count)
{
    // Clamps the count: 12 becomes 8 and -1 becomes 0; entries past the count are cleared.
    count = count < 0 ? 0 : count > kRoomLinkedMax ? kRoomLinkedMax : count;
    for (int32_t i = 0; i < kRoomLinkedMax; ++i)
        requiredSectors[i] = i < count && sectors ? sectors[i] : nullptr;
    requiredCount = count;
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    if (world && world->currentRoom == this)
        world->ActivateRoomSectors(this);
}

// requiredCount follows linkedCount. Entries already set, such as by SetRequiredSectors, are kept,
// and only null ones are looked up by their hash.
void CFBehaviourRoom::ResolveRequiredSectors(CFMode_World* world)
{
    if (!world)
        return;
    requiredCount = linkedCount;
    for (int32_t i = 0; i < linkedCount; ++i)
    {
        if (requiredSectors[i])
            continue;
        requiredSectors[i] = world->FindSectorByHash(linked[i]);
        // Only the world's current room marks its sectors wanted, and only those not already
        // marked.
        if (world->currentRoom == this && requiredSectors[i] && !(requiredSectors[i]->flags & SECTOR_PACKAGE_WANTED))
            requiredSectors[i]->SetPackageWanted(1, 0);
    }
}

// Null entries are skipped, so a room with no required sectors, or none found, reports true.
bool CFBehaviourRoom::RequiredSectorsLoaded()
{
    for (int32_t i = 0; i < requiredCount; ++i)
        if (requiredSectors[i] && !requiredSectors[i]->IsLoaded())
            return false;
    return true;
}

// Maps the record onto the environment: flag 1 is own, flag 4 is fog, bytesB the fog colour,
// bytesC the clear colour, and vector the fog start, fog end and transition seconds.
void CFBehaviourRoom::GetEnvironment(WorldEnvironment* out) const
{
    out->own = (roomFlags & ROOM_FLAG_1) != 0;
    out->fog = (roomFlags & ROOM_FLAG_4) != 0;
    for (int i = 0; i < 3; ++i)
        out->fogColour[i] = bytesB[i];
    for (int i = 0; i < 4; ++i)
        out->clearColour[i] = bytesC[i];
    out->fogStart = vector.x;
    out->fogEnd = vector.y;
    out->transitionSeconds = vector.z;
}

void CFBehaviourRoom::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Sectors and the sky box are resolved once, at stage 0.
    if (stage == 0)
    {
        ResolveRequiredSectors(world);
        ResolveSkyBox();
    }
}

bool CFBehaviourRoom::Register(CFMode_World* world)
{
    PortalGraph* graph = RmGraphOf(world);
    // 0xFFFF marks an unregistered room, so a second Register fails without touching the graph.
    if (!graph || graphIndex != 0xFFFF)
        return false;
    char name[16];
    // The room hash as eight hex digits, which fits the 16-byte buffer.
    std::snprintf(name, sizeof name, "%08x", roomNameHash);
    const int32_t index = graph->AddRoom(node ? name : nullptr, portalCapacity, boundsTree, zoneCount);
    if (index < 0)
    {
        qkLog("CFBehaviourRoom::Register: ERROR - world %s: the portal graph has no room left\n",
              world->worldName);
        return false;
    }
    graphIndex = uint16_t(index);
    for (int32_t i = 0; i < zoneCount; ++i)
    {
        RoomZone& z = zones[i];
        // Half-extent vectors are rotated into the zone's orientation before they go to the graph;
        // an identity rotation leaves them as (halfWidth, 0, 0) and (0, halfHeight, 0).
        Vec4 across = {z.halfWidth, 0, 0, 0}, up = {0, z.halfHeight, 0, 0};
        qmQuatRotateVectorInPlace(z.rotation, across);
        qmQuatRotateVectorInPlace(z.rotation, up);
        z.graphIndex = graph->AddZone(index, z.position, across, up, z.halfWidth, z.halfHeight);
    }
    return true;
}

// Without a graph nothing changes, and graphIndex keeps its value. Otherwise the zones are removed
// before the room, and the room is marked unregistered.
void CFBehaviourRoom::Unregister(CFMode_World* world)
{
    PortalGraph* graph = RmGraphOf(world);
    if (!graph)
        return;
    for (int32_t i = 0; i < zoneCount; ++i)
    {
        graph->RemoveZone(zones[i].graphIndex);
        zones[i].graphIndex = -1;
    }
    if (graphIndex != 0xFFFF)
        graph->RemoveRoom(graphIndex);
    graphIndex = 0xFFFF;
}

// Clears every reference the world holds to the room, then empties the portal slots and leaves the
// portal graph.
void CFBehaviourRoom::OnRemovedFromWorld(CFMode_World* world)
{
    if (world)
    {
        if (world->currentRoom == this)
            world->currentRoom = nullptr;
        for (WorldViewport& v : world->viewports)
            if (v.room == this)
                v.room = nullptr;
        // The last walk's records may still name the room.
        ForgetRoomInPortalWalks(this);
        roomFlags &= ~ROOM_VISITED;
    }
    for (uint32_t& l : linked)
        l = 0;
    linkedCount = 0;
    for (int32_t i = 0; portals && i < portalCapacity; ++i)
        if (CFBehaviourPortal* p = portals[i])
        {
            // The slot is emptied before the portal is told to forget the room.
            portals[i] = nullptr;
            p->ForgetRoom(this, world);
        }
    portalCount = 0;
    // Unregister runs last, after the room's references and portal slots are cleared.
    Unregister(world);
}

ClassFactoryEntry* RegisterRoomBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourRoom", uint32_t(sizeof(CFBehaviourRoom)),
                                  uint32_t(alignof(CFBehaviourRoom)), 1, CreateBehaviourOf<CFBehaviourRoom>);
}
