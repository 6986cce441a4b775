// A system's cache of mesh parts: when the pair search rebuilds it, which meshes get one, and what the
// contacts of a pair make of it (the same contacts as without it; none when nothing of the mesh is near).
#include "physics/dynamics/qMeshCache.h"

#include "../collision/MeshPayloadBuilder.h"
#include "ContactTestWorld.h"
#include "display/qdDisplay.h"
#include "physics/collision/MeshFrontier.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qContactPairs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A flat tree mesh of 2 x cells x cells triangles over [0, 4 cells]^2 at y = 0, and a system of spheres.
struct McScene
{
    std::unique_ptr<MeshPbImage> image;
    ShapeMeshData* mesh = nullptr;
    SimulationBody meshBody{};
    std::unique_ptr<SimulationSystem> system = std::make_unique<SimulationSystem>();
    std::vector<ShapeSphereData> spheres;
    std::vector<SimulationBody> bodies;
    std::vector<SimulationBody*> members;
    uint32_t savedFrame = qdDisplay.frameCounter;

    McScene(int cells, const std::vector<Vec4>& centres)
    {
        MeshPbSoup soup;
        for (int i = 0; i < cells; ++i)
            for (int k = 0; k < cells; ++k)
            {
                const float x0 = float(i) * 4, z0 = float(k) * 4, x1 = x0 + 4, z1 = z0 + 4;
                const float p[4][3] = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}};
                soup.Add(p[0], p[1], p[2]);
                soup.Add(p[0], p[2], p[3]);
            }
        MeshPayloadBuilder builder;
        builder.Tree(soup);
        image = std::make_unique<MeshPbImage>(builder.bytes);
        mesh = image->Fixup();
        std::memset(static_cast<void*>(&meshBody), 0, sizeof meshBody);
        meshBody.shapeType = ShapeMesh;
        meshBody.shapeInstance = mesh;
        spheres.resize(centres.size());
        bodies.resize(centres.size());
        for (size_t i = 0; i < centres.size(); ++i)
        {
            spheres[i] = {centres[i], 0.5f};
            SimulationBody& b = bodies[i];
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            b.flags = BodyDynamic;
            b.shapeType = ShapeSphere;
            b.shapeInstance = &spheres[i];
            b.meshContactLimit = 4;
            b.bodyId = int(i) + 1;
            b.system = system.get();
            b.bounds = &b.ownBounds;
            const Vec4& c = centres[i];
            b.ownBounds = {{c.x - 0.5f, c.y - 0.5f, c.z - 0.5f, 1}, {c.x + 0.5f, c.y + 0.5f, c.z + 0.5f, 1}};
            members.push_back(&b);
        }
        system->bodies = members.data();
        system->bodyCount = int(members.size());
        qdDisplay.frameCounter = 100;
    }
    ~McScene()
    {
        qdDisplay.frameCounter = savedFrame;
    }
    McScene(const McScene&) = delete;
    McScene& operator=(const McScene&) = delete;
};

TEST(MeshCache, OnlyASystemBodyAgainstALargeTreeMeshUsesOne)
{
    McScene large(4, {{1, 0.3f, 1, 1}});  // 32 triangles
    McScene small(2, {{1, 0.3f, 1, 1}});  // 8: not more than the minimum
    EXPECT_EQ(qMeshCacheMeshOf(&large.bodies[0], &large.meshBody), large.mesh);
    EXPECT_EQ(qMeshCacheMeshOf(&small.bodies[0], &small.meshBody), nullptr);
    large.bodies[0].system = nullptr;
    EXPECT_EQ(qMeshCacheMeshOf(&large.bodies[0], &large.meshBody), nullptr);
    // The mesh must be B: a mesh as A keeps no cache.
    large.bodies[0].system = large.system.get();
    EXPECT_EQ(qMeshCacheMeshOf(&large.meshBody, &large.bodies[0]), nullptr);
}

TEST(MeshCache, RebuiltWhenOlderThanTwoFramesOrAtTwoForTheSameMesh)
{
    struct Case
    {
        uint32_t stamp;
        bool holdsThisMesh;
        bool rebuilt;
    };
    const Case cases[] = {
        {97, false, true}, {97, true, true},   {98, true, true},
        {98, false, false}, {99, true, false}, {100, true, false},
    };
    for (const Case& c : cases)
    {
        McScene s(4, {{1, 0.3f, 1, 1}});
        ShapeMeshData other{};
        MeshFrontier& cache = s.system->meshCache;
        cache.frame = c.stamp;
        cache.mesh = c.holdsThisMesh ? s.mesh : &other;
        cache.count = 0;
        EXPECT_EQ(qMeshCacheStale(cache, s.mesh, 100), c.rebuilt) << c.stamp << " " << c.holdsThisMesh;
        // The pair search applies the same rule; a rebuild stamps the frame and takes the mesh.
        ContactTestWorld t;
        qContactAddPair(t.world, &s.bodies[0], &s.meshBody);
        qContactBatchFinish(t.world);
        EXPECT_EQ(cache.frame, c.rebuilt ? 100u : c.stamp) << c.stamp;
        EXPECT_EQ(cache.mesh == s.mesh, c.rebuilt || c.holdsThisMesh) << c.stamp;
    }
}

TEST(MeshCache, ContactsWithTheCacheAreThoseWithout)
{
    // Two bodies of one system: one resting on the mesh, one a little way off.
    McScene s(8, {{5, 0.3f, 5, 1}, {9, 0.4f, 6, 1}});
    ContactRecord without[2][8];
    int counts[2];
    for (int i = 0; i < 2; ++i)
        counts[i] = qCollideBodies(&s.bodies[size_t(i)], &s.meshBody, nullptr, 0x1016u, without[i], 4);
    ASSERT_GE(counts[0], 1);
    ASSERT_TRUE(qMeshCacheBuild(s.mesh, s.system.get(), &s.system->meshCache, 100));
    EXPECT_GE(s.system->meshCache.count, 1);
    EXPECT_EQ(s.system->meshCache.frame, 100u);
    for (int i = 0; i < 2; ++i)
    {
        ContactRecord with[8];
        ASSERT_EQ(qCollideBodies(&s.bodies[size_t(i)], &s.meshBody, nullptr, 0x1016u, with, 4), counts[i]) << i;
        EXPECT_EQ(std::memcmp(with, without[i], sizeof(ContactRecord) * size_t(counts[i])), 0) << i;
    }
}

TEST(MeshCache, AnEmptyCacheAnswersNothingOnlyInsideItsRegion)
{
    McScene s(8, {{5, 0.3f, 5, 1}});
    MeshFrontier& cache = s.system->meshCache;
    ASSERT_TRUE(qMeshCacheBuild(s.mesh, s.system.get(), &cache, 100));
    // Say that nothing of the mesh is near inside a region around the body: the pair is not tested.
    cache.count = 0;
    cache.valid = {{4, -1, 4, 1}, {6, 1, 6, 1}};
    ContactRecord out[8];
    EXPECT_EQ(qCollideBodies(&s.bodies[0], &s.meshBody, nullptr, 0x1016u, out, 4), 0);
    // A region that does not hold the body's bounds says nothing: the mesh is tested in full.
    cache.valid = {{4, -1, 4, 1}, {5.2f, 1, 6, 1}};
    EXPECT_GE(qCollideBodies(&s.bodies[0], &s.meshBody, nullptr, 0x1016u, out, 4), 1);
    // Nor does a cache of another mesh.
    cache.valid = {{4, -1, 4, 1}, {6, 1, 6, 1}};
    ShapeMeshData other{};
    cache.mesh = &other;
    EXPECT_GE(qCollideBodies(&s.bodies[0], &s.meshBody, nullptr, 0x1016u, out, 4), 1);
}

TEST(MeshCache, ASystemWithoutPlacedBodiesGetsNoCache)
{
    McScene s(8, {{5, 0.3f, 5, 1}});
    s.bodies[0].bounds = nullptr;
    MeshFrontier& cache = s.system->meshCache;
    cache.mesh = s.mesh;
    EXPECT_FALSE(qMeshCacheBuild(s.mesh, s.system.get(), &cache, 100));
    EXPECT_EQ(cache.mesh, nullptr);
    EXPECT_EQ(cache.frame, 100u); // not asked again in this frame
}
} // namespace
