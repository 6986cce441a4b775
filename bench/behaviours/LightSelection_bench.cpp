// Light selection for 1,000 props among 64 lights in 8 rooms joined in a ring of portals, beside a plain
// sort of the same lights by distance and brightness. The lights sit in a sector of their own: the main
// sector's record flag would skip the room checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/ConfigStore.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/RoomWorldHooks.h"
#include "kernel/qkMemory.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldLightTable.h"
#include "world/WorldNodePools.h"
#include "world/WorldRooms.h"

namespace
{
constexpr int kRooms = 8, kLights = 64, kProps = 1000;

struct Scene
{
    CFMode_World* world = nullptr;
    std::vector<CFBehaviourRoom*> rooms;
    std::vector<CFBehaviourPortal*> portals;
    std::vector<CFBehaviourLight*> lights;
    std::vector<CFWorldNode*> props;
    std::vector<void*> lists;
    Sector* sector = nullptr; // the lights' and props' sector

    // Creates an enabled, visible node in the benchmark's sector with a new committed transform at
    // the given position, radius and region. Returns null if CFWorldNode::Create fails.
    CFWorldNode* Node(const Vec4& at, float radius, CFBehaviour* region)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        if (!n)
            return nullptr;
        n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        n->NodeSector() = sector;
        auto* t = new Transform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        n->data->radius[n->slot] = radius;
        n->Region() = region;
        return n;
    }

    bool Build()
    {
        ConfigStore::Create();
        WorldNodePoolsInit(64, 64, 0, 1, 0);
        WorldCreateLightTable(32);
        BehavioursInstallRoomHooks();
        world = new CFMode_World();
        world->CreateCodeSectors(2);
        if (!world->mainSector || !world->sectorHead || !world->sectorHead->next)
            return false;
        // The second sector in the list holds the lights and props. Build fails if it is missing,
        // is the main sector or has the record flag set.
        sector = world->sectorHead->next->sector;
        if (!sector || sector == world->mainSector || (sector->flags & SECTOR_RECORD_0x400))
            return false;
        sector->flags |= SECTOR_SHOWN;
        for (int r = 0; r < kRooms; ++r)
        {
            // Rooms sit 100 units apart along x, from 0 to 700, each with space for 8 portals.
            CFWorldNode* n = Node({float(r) * 100.0f, 0, 0, 1}, 1.0f, nullptr);
            if (!n)
                return false;
            auto* room = new CFBehaviourRoom(n);
            room->portalCapacity = 8;
            room->portals = new CFBehaviourPortal*[8]();
            rooms.push_back(room);
        }
        // Portal r sits halfway between rooms r and r + 1 and joins them; room 7's portal joins
        // back to room 0. Each room ends up with two portals, closing the ring.
        for (int r = 0; r < kRooms; ++r)
        {
            auto* p = new CFBehaviourPortal(Node({float(r) * 100.0f + 50.0f, 0, 0, 1}, 1.0f, nullptr));
            p->portalFlags = PORTAL_PASSABLE | PORTAL_TRANSPARENT;
            p->rooms[0] = rooms[size_t((r + 1) % kRooms)];
            p->rooms[1] = rooms[size_t(r)];
            rooms[size_t(r)]->AddPortal(p);
            p->rooms[0]->AddPortal(p);
            portals.push_back(p);
        }
        // Light i lies in room i % 8, offset (i % 7) * 5 along x and i % 3 along y, with radius
        // 150, so it reaches past its own room. Light 9, for example, is in room 1 at (110, 0, 0).
        // Inverse intensity runs 1 / (20 + i), from 1/20 for light 0 to 1/83 for light 63.
        for (int i = 0; i < kLights; ++i)
        {
            const int r = i % kRooms;
            CFWorldNode* n = Node({float(r) * 100.0f + float(i % 7) * 5.0f, float(i % 3), 0, 1}, 150.0f, rooms[size_t(r)]);
            if (!n)
                return false;
            auto* l = new CFBehaviourLight(n);
            l->lightType = 2;
            l->extent[0] = 0.01f;
            l->inverseIntensity = 1.0f / float(20 + i);
            l->roomCount = 0;
            sector->AddToKindList(l);
            lights.push_back(l);
        }
        // Prop i lies in room i % 8, at offsets i % 40, i % 5 and i % 11 on x, y and z. Each prop
        // gets its own light list, passed to SelectLights with it.
        for (int i = 0; i < kProps; ++i)
        {
            const int r = i % kRooms;
            CFWorldNode* n = Node({float(r) * 100.0f + float(i % 40), float(i % 5), float(i % 11), 1}, 1.0f,
                                  rooms[size_t(r)]);
            if (!n)
                return false;
            props.push_back(n);
            lists.push_back(world->CreateLightList(3, 10));
        }
        return true;
    }

    // Lights leave the sector's kind list and the light lists are freed before the world is
    // deleted. Rooms and portals point at each other, so those pointers are nulled before each is
    // deleted. The global tables are released last.
    ~Scene()
    {
        for (CFBehaviourLight* l : lights)
            if (sector)
                sector->RemoveFromKindList(l);
        for (void* l : lists)
            qkFree(l);
        delete world;
        for (CFBehaviourLight* l : lights)
            delete l;
        for (CFBehaviourPortal* p : portals)
        {
            p->rooms[0] = p->rooms[1] = nullptr;
            delete p;
        }
        for (CFBehaviourRoom* r : rooms)
        {
            r->portalCount = 0;
            for (int32_t i = 0; i < r->portalCapacity; ++i)
                r->portals[i] = nullptr;
            delete r;
        }
        WorldReleaseLightTable();
        WorldNodePoolsShutdown();
        ResetWorldRoomHooks();
        ConfigStore::Destroy();
    }
};

void BM_SelectLights(benchmark::State& state)
{
    Scene scene;
    if (!scene.Build())
    {
        state.SkipWithError("the scene could not be built");
        return;
    }
    // Sums what SelectLights returns across every prop and iteration. A total of zero skips the
    // run, and the counter reports the average per prop.
    int64_t chosen = 0;
    for (auto _ : state)
        for (size_t i = 0; i < scene.props.size(); ++i)
            chosen += scene.world->SelectLights(scene.props[i], scene.lists[i], 0xFFFFFFFFu, 0.0f);
    if (chosen == 0)
        state.SkipWithError("no light was chosen");
    state.SetItemsProcessed(state.iterations() * kProps);
    state.counters["lights_per_prop"] = double(chosen) / double(state.iterations() * kProps);
}
BENCHMARK(BM_SelectLights);

void BM_PlainSortByDistanceAndBrightness(benchmark::State& state)
{
    Scene scene;
    if (!scene.Build())
    {
        state.SkipWithError("the scene could not be built");
        return;
    }
    struct Keyed
    {
        CFBehaviourLight* light;
        float key;
    };
    std::vector<Keyed> keyed(scene.lights.size());
    int64_t chosen = 0;
    for (auto _ : state)
        for (CFWorldNode* prop : scene.props)
        {
            const Vec4 p = prop->CommittedTransform()->position;
            for (size_t i = 0; i < scene.lights.size(); ++i)
            {
                CFBehaviourLight* l = scene.lights[i];
                const Vec4 q = l->node->CommittedTransform()->position;
                const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                // The key is squared distance times squared inverse intensity, so nearer and
                // brighter lights sort first. Light 0 at 10 units gives 100 x (1/20)^2 = 0.25.
                keyed[i] = {l, (dx * dx + dy * dy + dz * dz) * l->inverseIntensity * l->inverseIntensity};
            }
            std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
            chosen += keyed[0].light ? 3 : 0;
            benchmark::DoNotOptimize(keyed.data());
        }
    state.SetItemsProcessed(state.iterations() * kProps);
    benchmark::DoNotOptimize(chosen);
}
BENCHMARK(BM_PlainSortByDistanceAndBrightness);
} // namespace
