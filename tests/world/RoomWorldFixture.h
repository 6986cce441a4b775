// A sector world with rooms joined by portals, each on its own node with a committed transform.
#pragma once

#include <vector>

#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/RoomWorldHooks.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldRooms.h"

class RoomWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        ResetWorldRoomHooks();
        BehavioursInstallRoomHooks();
    }
    void TearDown() override
    {
        LoadAll();
        // The pools do not release the transforms the fixture gave its nodes.
        for (CFWorldNode* n : nodes)
        {
            delete n->CommittedTransform();
            n->CommittedTransform() = nullptr;
        }
        SectorWorld::TearDown();
        for (CFBehaviour* b : made)
            delete b;
        made.clear();
        ResetWorldRoomHooks();
    }

    CFWorldNode* Node(uint32_t name, Sector* sector, const Vec4& at = {0, 0, 0, 1}, uint32_t features = 0,
                      bool drawable = false)
    {
        CFWorldNode* n = MakeNode("n", features, drawable);
        n->NameHash() = name;
        n->NodeSector() = sector;
        auto* t = new Transform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        nodes.push_back(n);
        return n;
    }

    CFBehaviourRoom* Room(uint32_t name, Sector* sector)
    {
        auto* r = new CFBehaviourRoom(Node(name, sector));
        r->portalCapacity = 8;
        r->portals = new CFBehaviourPortal*[8]();
        made.push_back(r);
        return r;
    }

    // A square portal of side 2 * half centred on `at`: kind 0 lies in the x-z plane (normal +y), kind 1 in
    // an x-y plane (normal -z). The near room is on the normal's side.
    CFBehaviourPortal* PortalAt(CFBehaviourRoom* nearRoom, CFBehaviourRoom* farRoom, const Vec4& at, int32_t kind,
                                uint32_t flags, float half = 1.0f)
    {
        auto* p = new CFBehaviourPortal(Node(0x900 + uint32_t(made.size()), root, at));
        for (int r = 0; r < 2; ++r)
        {
            p->rect[r][0] = -half, p->rect[r][1] = half;
            p->rect[r][2] = -half, p->rect[r][3] = half;
        }
        p->portalKind = kind;
        p->portalFlags = flags;
        p->rooms[0] = farRoom;
        p->rooms[1] = nearRoom;
        nearRoom->AddPortal(p);
        farRoom->AddPortal(p);
        made.push_back(p);
        return p;
    }

    // The sector's package is still loading.
    void Unloaded(Sector* s)
    {
        world->worldFlags |= WORLD_SECTOR_PACKAGES;
        pending.state = PKG_STATE_LOADING;
        s->package = &pending;
        packaged.push_back(s);
    }

    void LoadAll()
    {
        for (Sector* s : packaged)
            s->package = nullptr;
        packaged.clear();
    }

    std::vector<CFBehaviour*> made;
    std::vector<CFWorldNode*> nodes;
    std::vector<Sector*> packaged;
    PackageEntry pending;
};
