// Nav meshes of a world share one path-search state: made by the first mesh to initialise for the
// totals over every sector, found by the others, freed by the last mesh released (run under ASan).
#include <gtest/gtest.h>

#include "behaviours/CFBehaviourNavMesh.h"
#include "behaviours/PathSearchState.h"
#include "kernel/qkNameHash.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"
#include "world/SectorTestWorld.h"

namespace
{
class NavMeshSharingTest : public SectorWorld
{
  protected:
    // A mesh of `polygons` faces on a node of the sector (adding it enters the sector's kind list).
    CFBehaviourNavMesh* Mesh(const char* name, Sector* sector, size_t polygons)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(sector, nullptr);
        auto* m = new CFBehaviourNavMesh(n);
        m->faces.resize(polygons);
        n->AddBehaviour(m);
        return m;
    }
    void Drop(CFBehaviourNavMesh* m, Sector* sector)
    {
        sector->RemoveFromKindList(m);
        m->node->Behaviours().RemoveBehaviour(m);
        delete m;
    }
};
} // namespace

TEST_F(NavMeshSharingTest, OneStateForEveryMeshFreedByTheLast)
{
    CFBehaviourNavMesh* a = Mesh("MeshA", SectorAt(1), 10);
    CFBehaviourNavMesh* b = Mesh("MeshB", SectorAt(2), 20);
    a->InitialiseStage(world, 0);
    PathSearchState* s = a->searchState;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->polygonCount, 30);
    EXPECT_EQ(s->meshCount, 2);
    EXPECT_EQ(s->scale, 2.0f);
    EXPECT_EQ(s->open.capacity, 4);
    EXPECT_EQ(b->searchState, s) << "the second mesh finds it set";
    b->InitialiseStage(world, 0);
    EXPECT_EQ(b->searchState, s);
    EXPECT_EQ(s->meshes[0], a);
    EXPECT_EQ(s->meshes[1], b);
    s->nodes[29].cost = 1.0f; // the last node lies inside the allocation
    s->open.items[3] = 7;
    Drop(a, SectorAt(1));
    EXPECT_EQ(s->meshes[0], nullptr) << "an earlier release clears only its entry";
    EXPECT_EQ(s->meshes[1], b);
    Drop(b, SectorAt(2)); // the last one frees it (ASan would see a leak or a double free)
}

TEST_F(NavMeshSharingTest, LinksResolveTargetsAndCheckedAreas)
{
    CFBehaviourNavMesh* a = Mesh("MeshA", SectorAt(1), 2);
    CFBehaviourNavMesh* b = Mesh("MeshB", SectorAt(1), 3);
    a->links = {{0, 2, qkNameHash("MeshB"), nullptr, nullptr},
                {0, 3, qkNameHash("MeshB"), nullptr, nullptr},
                {0, -1, qkNameHash("MeshB"), nullptr, nullptr},
                {0, 0, qkNameHash("Nowhere"), nullptr, nullptr}};
    a->InitialiseStage(world, 0);
    EXPECT_EQ(a->links[0].target, b);
    EXPECT_EQ(a->links[0].area, &b->faces[2]);
    EXPECT_EQ(a->links[1].target, b);
    EXPECT_EQ(a->links[1].area, nullptr) << "past the target's areas";
    EXPECT_EQ(a->links[2].area, nullptr);
    EXPECT_EQ(a->links[3].target, nullptr);
    EXPECT_EQ(a->links[3].area, nullptr);
    Drop(a, SectorAt(1));
    Drop(b, SectorAt(1));
}

TEST(PathSearchState, RefusesBadCounts)
{
    EXPECT_EQ(PathSearchStateCreate(-1, 1), nullptr);
    EXPECT_EQ(PathSearchStateCreate(1, -1), nullptr);
    EXPECT_EQ(PathSearchStateCreate(kPathSearchMaxPolygons + 1, 1), nullptr);
    PathSearchState* s = PathSearchStateCreate(0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(PathSearchStateRelease(s, nullptr));
}
