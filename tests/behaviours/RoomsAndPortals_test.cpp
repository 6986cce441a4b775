// Rooms, portals and node references: their records in both stream forms, the portal slots, the portal
// graph, the fade quad and fade steps, behaviour search through references and the reference point's
// first stage.
#include <gtest/gtest.h>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRefPoint.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "world/RoomBoundsTree.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

namespace
{

// Counts and values written by WriteRoom. The defaults form a well-formed record with three portal
// slots, one zone, two links and two strings.
struct RoomRecord
{
    int32_t portals = 3;
    int32_t zones = 1;
    int32_t links = 2;
    int32_t strings = 2;
    uint32_t name = 0xABCD0001;
    int32_t claimedZones = -1; // a count written beyond the records that follow (-1: the true count)
    int32_t claimedLinks = -1;
};

void WriteRoom(TokenWriter& w, const RoomRecord& r)
{
    w.Int(1).Int(2).Int(3);     // three bytes
    w.Int(1).Int(0);            // flags 0x2 and 0x4
    w.Int(4).Int(5).Int(6);     // three more bytes
    w.Float(1).Float(2).Float(3);
    w.Int(1);                   // flag 0x1
    w.Int(99);                  // ignored
    w.Int(7).Int(8).Int(9).Int(10);
    // This value asks for a number of portal slots; RoomPortalSlots maps it to the capacity
    // actually made.
    w.Int(r.portals);
    w.Int(r.claimedZones >= 0 ? r.claimedZones : r.zones);
    // Each zone is written as a hex id, three floats, four floats, two floats and an int kind. The
    // room test reads the float 3 back as halfWidth and the int 2 as kind.
    for (int i = 0; i < r.zones; ++i)
    {
        w.Hex(0x5000 + uint32_t(i)).Float(1).Float(0).Float(2);
        w.Float(0).Float(0).Float(0).Float(1);
        w.Float(3).Float(4).Int(2);
    }
    w.Hex(r.name);
    // The claimed count is written, but only r.links ids follow it, so a large claim leaves the
    // reader short of data.
    w.Int(r.claimedLinks >= 0 ? r.claimedLinks : r.links);
    for (int i = 0; i < r.links; ++i)
        w.Hex(0x7000 + uint32_t(i));
    w.Int(r.strings);
    // The strings are kept packed with their terminators: "first" takes six bytes, so the second
    // string starts at offset 6.
    for (int i = 0; i < r.strings; ++i)
        w.String(i ? "second text" : "first");
    w.Int(0).Int(0); // no entry or exit list
    w.Hex(0).Int(0); // no sky box, no windows
}

// Writes the portal record: rectangle corners, kind, flag ints, the two rooms by name hash, fade
// distances, and a colour only when fading in.
void WritePortal(TokenWriter& w, uint32_t roomA, uint32_t roomB, float fadeOut, float fadeIn)
{
    // Corners (-1,-1), (1,-1), (1,1), (-1,1), read x then y for each.
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
        w.Float(xs[i]).Float(ys[i]);
    w.Int(5);                       // kind
    w.Int(1).Int(0).Int(1).Int(0);  // flags 0x1, 0x100, 0x2, 0x200
    w.Hex(roomA).Int(0);            // 0x20
    w.Hex(roomB).Int(1);
    w.Int(1);                       // 0x1000
    w.Float(fadeOut).Float(fadeIn);
    // With a fadeIn of 0 no colour follows, and the loaded portal then has no fade quad.
    if (fadeIn > 0)
        w.Int(10).Int(20).Int(30);
}

class RoomsAndPortals : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // Installs the node service hooks that reference lookups and the room lists rely on.
        BehavioursInstallNodeServiceHooks();
    }
    void TearDown() override
    {
        // The world goes first: its nodes still name these behaviours while it is taken down.
        SectorWorld::TearDown();
        for (CFBehaviour* b : made)
            delete b;
        made.clear();
    }

    TokenStream StreamOf(const TokenWriter& w, TokenWriter::Form form)
    {
        // TOKEN_BINARY selects the binary reader; passing 0 reads the same tokens as text.
        return TokenStream(world, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
    }

    template <class T> T* Make(CFWorldNode* node)
    {
        // Every behaviour made is recorded in made, so TearDown deletes it after the world has
        // gone.
        auto* b = new T(node);
        made.push_back(b);
        node->Behaviours().AddBehaviour(b);
        return b;
    }

    CFWorldNode* Named(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        return n;
    }

    CFBehaviourRoom* LoadedRoom(CFWorldNode* node, const RoomRecord& r, TokenWriter::Form form = TokenWriter::Binary)
    {
        TokenWriter w(form);
        WriteRoom(w, r);
        // A sentinel after the record: reading it back after Load shows that Load consumed exactly
        // the record, no more and no less.
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourRoom* room = Make<CFBehaviourRoom>(node);
        room->Load(&s);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the whole record is read";
        return room;
    }

    std::vector<CFBehaviour*> made;
};

TEST_F(RoomsAndPortals, RoomRecordInBothForms)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        CFWorldNode* n = Named("room");
        RoomRecord r;
        // Nine links are written so that the cap at eight is exercised.
        r.links = 9;
        CFBehaviourRoom* room = LoadedRoom(n, r, form);
        EXPECT_EQ(room->bytesA[2], 3);
        EXPECT_EQ(room->bytesB[0], 4);
        EXPECT_EQ(room->bytesC[3], 10);
        EXPECT_EQ(room->roomFlags, uint32_t(ROOM_FLAG_1 | ROOM_FLAG_2));
        EXPECT_EQ(room->vector.z, 3.0f);
        EXPECT_EQ(room->roomNameHash, 0xABCD0001u);
        EXPECT_EQ(room->linkedCount, 8); // of nine, the first eight
        EXPECT_EQ(room->linked[7], 0x7007u);
        ASSERT_EQ(room->zoneCount, 1);
        EXPECT_EQ(room->zones[0].halfWidth, 3.0f);
        EXPECT_EQ(room->zones[0].kind, 2);
        EXPECT_EQ(room->stringCount, 2);
        EXPECT_STREQ(room->strings, "first");
        EXPECT_STREQ(room->strings + 6, "second text");
        // The largest finite float, the value the test expects in the room's extent after loading.
        EXPECT_EQ(room->extent.x, 3.4028235e38f);
        EXPECT_EQ(room->scale, 1.0f);
        // Loading leaves the node in view and entering the scene, with NODE_VIEW_TESTED cleared.
        EXPECT_EQ(n->FeatureFlags() & (NODE_VIEW_TESTED | NODE_IN_VIEW | NODE_ENTER_SCENE),
                  uint32_t(NODE_IN_VIEW | NODE_ENTER_SCENE));
        ASSERT_NE(room->boundsTree, nullptr);
        EXPECT_EQ(room->boundsTree->SlotCount(), 50u);
        ASSERT_NE(room->graphIndex, 0xFFFF);
        const PortalGraph& graph = world->roomStore->graph;
        ASSERT_NE(graph.Room(room->graphIndex), nullptr);
        EXPECT_EQ(graph.Room(room->graphIndex)->zoneCount, 1);
        ASSERT_NE(graph.Zone(room->zones[0].graphIndex), nullptr);
        EXPECT_EQ(graph.Zone(room->zones[0].graphIndex)->edge[0].x, 3.0f);
        // Removal frees the room's graph entry, leaving no rooms in use.
        room->OnRemovedFromWorld(world);
        EXPECT_EQ(graph.Room(room->graphIndex), nullptr);
        EXPECT_EQ(graph.UsedRooms(), 0);
    }
}

TEST_F(RoomsAndPortals, TheSectorsPairedPassRebuildsBothRootsOfItsRooms)
{
    CFWorldNode* n = Named("room");
    CFBehaviourRoom* room = LoadedRoom(n, RoomRecord{});
    // Puts the room on the sector's kind list so that RunPhase55 reaches it; it is taken off again
    // at the end.
    root->AddToKindList(room);
    int user = 0;
    room->boundsTree->Insert(BoundsRegistration{"", &user, 1, 7, {0, 0, 0, 1, 1, 1}});
    const float moved[6] = {0, 0, 0, 2, 1, 1};
    room->boundsTree->Insert(BoundsRegistration{"", &user + 1, 2, 8, {0, 0, 0, 1, 1, 1}});
    // Moves the second registration's max x from 1 to 2, which root 1 reports as bounds[3].
    room->boundsTree->UpdateBounds(1, moved);
    root->RunPhase55();
    EXPECT_EQ(room->boundsTree->Root(0).valid, 1u);
    EXPECT_EQ(room->boundsTree->Root(1).valid, 1u);
    // The first registration's values 1 and 7 appear in root 0's mask, as bit 1 and as 7 in the
    // high half.
    EXPECT_EQ(room->boundsTree->Root(0).node.mask, 0x2u | (7u << 16));
    EXPECT_EQ(room->boundsTree->Root(1).node.bounds[3], 2.0f);
    root->RemoveFromKindList(room);
}

TEST_F(RoomsAndPortals, PortalSlotsAreAtLeastTheOption)
{
    // The capacity is never below 8: 3, 0 and -5 all give 8, while 12 stays 12.
    const std::pair<int32_t, int32_t> table[] = {{3, 8}, {8, 8}, {12, 12}, {0, 8}, {-5, 8}};
    for (auto [asked, slots] : table)
    {
        EXPECT_EQ(RoomPortalSlots(asked), slots) << asked;
        RoomRecord r;
        r.portals = asked;
        CFBehaviourRoom* room = LoadedRoom(Named("r"), r);
        EXPECT_EQ(room->portalCapacity, slots);
        for (int32_t i = 0; i < slots; ++i)
            EXPECT_EQ(room->portals[i], nullptr);
    }
}

// Each case ends the load in loadState 2, and the room is never entered in the portal graph
// (graphIndex 0xFFFF).
TEST_F(RoomsAndPortals, DamagedRoomRecordsStopTheLoad)
{
    struct Case
    {
        const char* what;
        RoomRecord record;
        size_t cut; // bytes taken off the end (0: none)
    };
    // The counts claimed here go far beyond the records actually written; the slot request is just
    // as oversized.
    RoomRecord zones;
    zones.claimedZones = 100000;
    RoomRecord links;
    links.claimedLinks = 1 << 30;
    RoomRecord slots;
    slots.portals = 1 << 30;
    const Case cases[] = {{"zone count", zones, 0}, {"link count", links, 0}, {"portal slots", slots, 0},
                          {"cut short", RoomRecord{}, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TokenWriter w(TokenWriter::Binary);
        WriteRoom(w, c.record);
        // Cutting 6 bytes off the end leaves the default record incomplete.
        TokenStream s(world, w.Bytes().data(), w.Size() - c.cut, TOKEN_BINARY);
        CFBehaviourRoom* room = Make<CFBehaviourRoom>(Named("bad"));
        room->Load(&s);
        EXPECT_EQ(s.loadState, 2);
        EXPECT_EQ(room->graphIndex, 0xFFFF);
    }
}

TEST_F(RoomsAndPortals, PortalRecordFadeQuadAndLinks)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        // The nodes of earlier passes stay in the world, so each form uses its own names to keep
        // the hash lookups unambiguous.
        const std::string suffix = form == TokenWriter::Binary ? "b" : "t";
        CFWorldNode* a = Named(("roomA" + suffix).c_str());
        CFWorldNode* b = Named(("roomB" + suffix).c_str());
        CFBehaviourRoom* roomA = LoadedRoom(a, RoomRecord{});
        CFBehaviourRoom* roomB = LoadedRoom(b, RoomRecord{});
        CFWorldNode* pn = Named("portal");
        // Builds the node tree so that the portal's stored name hashes can be resolved to nodes at
        // stage 0.
        world->BuildNodeTree();
        TokenWriter w(form);
        WritePortal(w, H(("roomA" + suffix).c_str()), H(("roomB" + suffix).c_str()), 20.0f, 10.0f);
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourPortal* portal = Make<CFBehaviourPortal>(pn);
        portal->Load(&s);
        EXPECT_EQ(s.ReadInt(), 0x4242);
        EXPECT_EQ(portal->portalKind, 5);
        EXPECT_EQ(portal->portalFlags, uint32_t(PORTAL_FLAG_1 | PORTAL_FLAG_2 | PORTAL_FLAG_FIRST_OPEN |
                                                PORTAL_FLAG_1000 | PORTAL_FADE_OUT | PORTAL_FADE_IN));
        EXPECT_EQ(portal->rect[0][1], 1.0f);
        EXPECT_EQ(portal->rect[1][1], -1.0f);
        EXPECT_TRUE(pn->FeatureFlags() & NODE_UPDATE);
        ASSERT_NE(portal->fadeQuad, nullptr);
        // Strip order: corners 1, 2, 4, 3.
        const float x[4] = {-1, 1, -1, 1}, y[4] = {-1, -1, 1, 1}, u[4] = {0, 0, 1, 1}, v[4] = {0, 1, 0, 1};
        // The expected colour comes from the display's channel tables, indexed by the written 10,
        // 20 and 30 with alpha step 0.
        const uint32_t colour = qdDisplay.red[10] | qdDisplay.green[20] | qdDisplay.blue[30] | qdDisplay.alpha[0];
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(portal->fadeQuad[i].position[0], x[i]) << i;
            EXPECT_EQ(portal->fadeQuad[i].position[1], y[i]) << i;
            EXPECT_EQ(portal->fadeQuad[i].uv[0], u[i]) << i;
            EXPECT_EQ(portal->fadeQuad[i].uv[1], v[i]) << i;
            EXPECT_EQ(portal->fadeQuad[i].colour, colour) << i;
        }

        // Stage 0 resolves both rooms and puts the portal in roomA's first slot. It also sets bits
        // 0x10040 in the world flags and enters the portal in the graph.
        portal->InitialiseStage(world, 0);
        EXPECT_EQ(portal->rooms[0], roomA);
        EXPECT_EQ(portal->rooms[1], roomB);
        EXPECT_EQ(roomA->portals[0], portal);
        EXPECT_EQ(world->worldFlags & 0x10040u, 0x10040u);
        ASSERT_NE(portal->graphIndex, 0xFFFF);
        const PortalGraphPortal* entry = world->roomStore->graph.Portal(portal->graphIndex);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->room[0], roomA->graphIndex);
        EXPECT_EQ(entry->flags, 0x2u); // flag 0x1 gives 0x2, 0x100 would give 0x1
        EXPECT_EQ(entry->corner[2].y, 1.0f);

        // A room that leaves takes the portal out of the graph.
        roomA->OnRemovedFromWorld(world);
        EXPECT_EQ(portal->rooms[0], nullptr);
        EXPECT_EQ(portal->graphIndex, 0xFFFF);
        EXPECT_EQ(world->roomStore->graph.PortalCount(), 0);
        // Removing the portal also clears it from the remaining room's slot.
        portal->OnRemovedFromWorld(world);
        EXPECT_EQ(roomB->portals[0], nullptr);
        roomB->OnRemovedFromWorld(world);
    }
}

TEST_F(RoomsAndPortals, APortalWhoseRoomIsMissingStaysOutOfTheGraph)
{
    LoadedRoom(Named("only"), RoomRecord{});
    CFWorldNode* pn = Named("portal");
    world->BuildNodeTree();
    TokenWriter w(TokenWriter::Binary);
    WritePortal(w, H("only"), H("nowhere"), 0.0f, 0.0f);
    TokenStream s = StreamOf(w, TokenWriter::Binary);
    CFBehaviourPortal* portal = Make<CFBehaviourPortal>(pn);
    portal->Load(&s);
    // A fadeIn of 0 makes no fade quad and gives no update phase.
    EXPECT_EQ(portal->fadeQuad, nullptr);
    EXPECT_FALSE(portal->phaseFlags & PHASE_UPDATE);
    portal->InitialiseStage(world, 0);
    EXPECT_NE(portal->rooms[0], nullptr);
    // "nowhere" names no node, so the second room stays null and the portal never enters the
    // graph.
    EXPECT_EQ(portal->rooms[1], nullptr);
    EXPECT_EQ(portal->graphIndex, 0xFFFF);
}

TEST_F(RoomsAndPortals, FadeStepsFollowTheDistance)
{
    struct Case
    {
        float distance;
        bool hasFadeIn;
        int32_t step;
        bool beyond;
    };
    // Fade in at 10, fade out at 20; the step is (distance - 10) / 10 * 127, truncated. 15 gives
    // 63.5, so 63; 19.9 gives 125.73, so 125. From 20 on the step is 127 and beyond is set.
    // Without fade in the step is 0, and beyond depends only on reaching 20.
    const Case cases[] = {
        {15.0f, true, 63, false}, {10.0f, true, 0, false},  {5.0f, true, 0, false},   {20.0f, true, 127, true},
        {25.0f, true, 127, true}, {19.9f, true, 125, false}, {25.0f, false, 0, true}, {15.0f, false, 0, false},
    };
    for (const Case& c : cases)
    {
        // beyond starts opposite to the expected value, so the check passes only if the call
        // writes it.
        bool beyond = !c.beyond;
        EXPECT_EQ(PortalFadeStep(c.distance, c.hasFadeIn, 10.0f, 20.0f, &beyond), c.step) << c.distance;
        EXPECT_EQ(beyond, c.beyond) << c.distance;
    }
}

TEST_F(RoomsAndPortals, FadeStepsSwitchRenderPhasesAndAlpha)
{
    CFWorldNode* pn = Named("portal");
    TokenWriter w(TokenWriter::Binary);
    WritePortal(w, 1, 2, 20.0f, 10.0f);
    TokenStream s = StreamOf(w, TokenWriter::Binary);
    CFBehaviourPortal* portal = Make<CFBehaviourPortal>(pn);
    portal->Load(&s);
    // The camera's distance to the rectangle: straight in front, or past an edge.
    EXPECT_FLOAT_EQ(portal->DistanceTo(Vec4{0, 0, 15, 1}), 15.0f);
    // The point at x 4 lies past the rectangle's edge at x 1, so its distance is 3.
    EXPECT_FLOAT_EQ(portal->DistanceTo(Vec4{4, 0, 0, 1}), 3.0f);
    // A middle step shows the portal only in render phase 2, with the fade quad's alpha taken from
    // the table at that step.
    portal->ApplyFadeStep(63);
    EXPECT_EQ(portal->phaseFlags & (PHASE_RENDER0 | PHASE_RENDER1 | PHASE_RENDER2 | PHASE_RENDER3), PHASE_RENDER2);
    EXPECT_TRUE(pn->FeatureFlags() & NODE_RENDER2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(portal->fadeQuad[i].colour >> 24, qdDisplay.alpha[63] >> 24);
    // A full step moves the portal from render phase 2 to render phase 1.
    portal->ApplyFadeStep(127);
    EXPECT_EQ(portal->phaseFlags & (PHASE_RENDER1 | PHASE_RENDER2), PHASE_RENDER1);
    // Step 0 clears every render phase and the node's render flags.
    portal->ApplyFadeStep(0);
    EXPECT_EQ(portal->phaseFlags & (PHASE_RENDER0 | PHASE_RENDER1 | PHASE_RENDER2 | PHASE_RENDER3), 0);
    EXPECT_FALSE(pn->FeatureFlags() & NODE_RENDER_ANY);
}

TEST_F(RoomsAndPortals, BehavioursAreFoundThroughNodeReferences)
{
    CFWorldNode* a = Named("linked");
    CFWorldNode* b = Named("target");
    CFWorldNode* c = Named("plain");
    world->BuildNodeTree();
    CFBehaviourNodeRef* ref = Make<CFBehaviourNodeRef>(a);
    EXPECT_EQ(ref->kind, BK_NODE_REF);
    EXPECT_FALSE(ref->phaseFlags & (PHASE_UPDATE | PHASE_POST_UPDATE));
    ProbeBehaviour* camera = Attach(b, "camera", BK_CAMERA);
    // The reference is not yet set, so looking up through "linked" finds nothing.
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("linked"), world), nullptr);
    ref->SetReferencedNode(b, nullptr);
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("linked"), world), camera);
    // A node reached by name directly is also searched; a node with neither a reference nor the
    // behaviour gives null, and so does a name with no node.
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("target"), world), camera);
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("plain"), world), nullptr);
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("missing"), world), nullptr);
    (void)c;
    // A referenced node that has gone is no longer followed.
    b->Delete();
    // Deleting the target clears what the reference returns, so lookups through it stop.
    EXPECT_EQ(ref->GetReferencedNode(), nullptr);
    EXPECT_EQ(CFWorldNode::FindBehaviourThroughRef(BK_CAMERA, H("linked"), world), nullptr);
}

TEST_F(RoomsAndPortals, ARefPointAloneOnItsNodeLeavesEveryPhaseAtStageZero)
{
    struct Case
    {
        const char* what;
        bool plainClass;
        bool second;
        bool timer;
        bool quiet; // the rule applies
    };
    // Only a plain CFBehaviourRefPoint that is its node's only behaviour and has no timer running
    // goes quiet at stage 0.
    const Case cases[] = {{"alone", true, false, false, true},
                          {"derived class", false, false, false, false},
                          {"with another behaviour", true, true, false, false},
                          {"timer running", true, false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = Named("point");
        CFBehaviourRefPoint* point = Make<CFBehaviourRefPoint>(n);
        point->classHash = c.plainClass ? CFBehaviourRefPoint::ClassNameHash() : H("CFBehaviourTextHolderRefPoint");
        // The update and render-1 phases are turned on first, so clearing them at stage 0 can be
        // observed.
        point->SetPhaseFlags(NODE_UPDATE | NODE_RENDER1, NODE_UPDATE | NODE_RENDER1, true);
        if (c.second)
            Attach(n, "other");
        if (c.timer)
            n->StateFlags() |= NODE_STATE_TIMER_RUNNING;
        point->InitialiseStage(world, 0);
        EXPECT_EQ(point->phaseFlags == 0, c.quiet);
        // A quiet point also clears its node's enabled and visible state; in every other case the
        // state stays set.
        EXPECT_EQ((n->StateFlags() & (NODE_STATE_ENABLED | NODE_STATE_VISIBLE)) == 0, c.quiet);
    }
}

} // namespace
