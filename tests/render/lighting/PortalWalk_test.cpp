// The portal walk: rooms reached through the portals the eye looks through, never through a portal
// whose plane the eye stands on or in front of, and never back through the path.
#include <gtest/gtest.h>

#include <vector>

#include "render/lighting/PortalVisibility.h"
#include "render/lighting/PortalWalk.h"
#include "world/PortalGraph.h"

namespace lit = tarsktech::lighting;

namespace
{
struct LitWalkRecord
{
    std::vector<int32_t> rooms;
    std::vector<lit::PlaneList> volumes;
};
} // namespace

TEST(PortalWalk, EntersOnlyPortalsTheEyeLooksThrough)
{
    // Room 0 below z = 5, room 1 above; a 2 x 2 portal in the plane z = 5.
    PortalGraph graph;
    graph.Init(2, 0, 1);
    ASSERT_EQ(graph.AddRoom("below", 1, nullptr, 0), 0);
    ASSERT_EQ(graph.AddRoom("above", 1, nullptr, 0), 1);
    const Vec4 corners[4] = {{-1, -1, 5, 1}, {1, -1, 5, 1}, {1, 1, 5, 1}, {-1, 1, 5, 1}};
    ASSERT_EQ(graph.AddPortal(0, 1, 0, corners), 0);
    const struct
    {
        float eyeZ;
        int32_t start;
        std::vector<int32_t> rooms;
    } cases[] = {
        {0.0f, 0, {0, 1}}, // looking up through it
        {5.0f, 0, {0}},    // on its plane
        {7.0f, 0, {0}},    // in front of it
        {9.0f, 1, {1, 0}}, // from the other room, looking down
        {5.0f, 1, {1}},
    };
    for (const auto& c : cases)
    {
        lit::PlaneSet planes;
        ASSERT_TRUE(planes.Init(300, nullptr));
        lit::BitArray path;
        ASSERT_TRUE(path.Init(1, nullptr));
        LitWalkRecord record;
        lit::PortalWalk walk;
        walk.graph = &graph;
        walk.planes = &planes;
        walk.path = &path;
        walk.eye = {0.0f, 0.0f, c.eyeZ};
        walk.user = &record;
        walk.visit = [](void* user, int32_t room, const lit::PlaneList& volume)
        {
            static_cast<LitWalkRecord*>(user)->rooms.push_back(room);
            static_cast<LitWalkRecord*>(user)->volumes.push_back(volume);
        };
        walk.VisitRoom(c.start, {0, 0});
        EXPECT_EQ(record.rooms, c.rooms) << c.eyeZ;
        if (record.rooms.size() == 2)
        {
            EXPECT_GT(record.volumes[1].total, 0u) << c.eyeZ;
            // A box beyond the portal but outside its volume is not seen through it.
            lit::PlaneSet& p = planes;
            const float inside[6] = {-0.5f, -0.5f, c.start == 0 ? 8.0f : 1.0f,
                                     0.5f,  0.5f,  c.start == 0 ? 9.0f : 2.0f};
            const float outside[6] = {20.0f, 20.0f, c.start == 0 ? 8.0f : 1.0f,
                                      21.0f, 21.0f, c.start == 0 ? 9.0f : 2.0f};
            const lit::PlaneList through = record.volumes[1];
            EXPECT_NE(p.TestAabb(inside, through), 0) << c.eyeZ;
            EXPECT_EQ(p.TestAabb(outside, through), 0) << c.eyeZ;
        }
        EXPECT_FALSE(path.Test(0));
    }
}
