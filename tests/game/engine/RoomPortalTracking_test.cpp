// Portal tracking over real rooms and portals: the node's neighbour room from where it stands.
#include <gtest/gtest.h>

#include <vector>

#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "game/engine/RoomPortalTracking.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{

// Every node gets a committed transform at its position, freed in TearDown; the rooms and portals
// made are kept so they can be deleted there.
class RoomPortalTracking : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        InstallRoomPortalTracking();
    }
    void TearDown() override
    {
        for (CFWorldNode* n : nodes)
        {
            delete n->CommittedTransform();
            n->CommittedTransform() = nullptr;
        }
        SectorWorld::TearDown(); // resets the hooks
        // The behaviours are deleted only after the base teardown has reset the hooks and torn the
        // world down.
        for (CFBehaviour* b : made)
            delete b;
    }

    CFWorldNode* RptNode(const char* name, const Vec4& at)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        auto* t = new Transform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        nodes.push_back(n);
        return n;
    }
    // A room at the origin with eight empty portal slots, enough for the single hatch.
    CFBehaviourRoom* RptRoom(const char* name)
    {
        auto* r = new CFBehaviourRoom(RptNode(name, {0, 0, 0, 1}));
        r->portalCapacity = 8;
        r->portals = new CFBehaviourPortal*[8]();
        made.push_back(r);
        return r;
    }

    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
};

TEST_F(RoomPortalTracking, TheNeighbourIsTheRoomAcrossThePortalTheNodeStandsOver)
{
    CFBehaviourRoom* upstairs = RptRoom("upstairs");
    CFBehaviourRoom* downstairs = RptRoom("downstairs");
    // A floor hatch at height 2 in the x-z plane, normal up: upstairs is its near side.
    auto* hatch = new CFBehaviourPortal(RptNode("hatch", {0, 2, 0, 1}));
    made.push_back(hatch);
    // Every rect of the hatch gets the same bounds, -1 to 1 on both axes.
    for (float* r : hatch->rect)
        r[0] = -1.0f, r[1] = 1.0f, r[2] = -1.0f, r[3] = 1.0f;
    hatch->portalFlags = PORTAL_TRANSPARENT | PORTAL_PASSABLE;
    // downstairs sits in slot 0 and upstairs in slot 1.
    hatch->rooms[0] = downstairs;
    hatch->rooms[1] = upstairs;
    ASSERT_TRUE(upstairs->AddPortal(hatch));
    ASSERT_TRUE(downstairs->AddPortal(hatch));

    struct Case
    {
        const char* what;
        CFBehaviourRoom* room;
        Vec4 at;
        CFBehaviourRoom* neighbour;
    };
    // The walker's radius of 2 reaches the hatch at height 2 from heights 3 and 1 but not from 5,
    // and x = 3 lies outside the hatch's -1 to 1 bounds.
    const Case cases[] = {
        {"just above the hatch", upstairs, {0.5f, 3.0f, -0.5f, 1}, downstairs},
        {"just below it", downstairs, {0.0f, 1.0f, 0.0f, 1}, upstairs},
        {"too high above it", upstairs, {0.0f, 5.0f, 0.0f, 1}, nullptr},
        {"beside it", upstairs, {3.0f, 3.0f, 0.0f, 1}, nullptr},
    };
    for (const Case& c : cases)
    {
        // Each case places a new walker, so no room state carries from one case to the next.
        CFWorldNode* n = RptNode("walker", c.at);
        n->StateFlags() |= 0x20000000; // tracks portals
        n->data->radius[n->slot] = 2.0f;
        n->Region() = c.room;
        // Passing true makes the draw record, which holds the neighbour room UpdateRoom fills in.
        DrawRecord* draw = n->GetDrawRecord(true);
        ASSERT_NE(draw, nullptr);
        n->UpdateRoom(false);
        EXPECT_EQ(draw->farRoom, c.neighbour) << c.what;
    }
}

} // namespace
