// The jump-link store: ids, removal by moving the last link, capacity, and links reaching the mesh.
#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <vector>

#include "NavTestWorld.h"
#include "navigation/NavJumpLinkStore.h"
#include "navigation/RecastBuildContext.h"

namespace
{

using namespace tarsktech::gameai;

std::vector<uint32_t> Ids(const NavJumpLinkStore& s)
{
    // The live ids in array order; entries past count are not included.
    return std::vector<uint32_t>(s.id, s.id + s.count);
}

TEST(NavJumpLinkStore, AddRemoveTable)
{
    struct Row
    {
        const char* what;
        uint32_t capacity;
        int adds;
        std::vector<uint32_t> removes;
        std::vector<int32_t> answers; // Add's answers in order
        std::vector<uint32_t> ids;    // afterwards, in array order
    };
    // Ids start at 1. Removing a link moves the last one into its slot, so removing id 1 of three
    // leaves [3, 2]. Unknown ids, 0 and the -1 from a failed Add remove nothing.
    const Row rows[] = {
        {"ids from 1", 4, 2, {}, {1, 2}, {1, 2}},
        {"first of three: the third moves in", 4, 3, {1}, {1, 2, 3}, {3, 2}},
        {"last of three", 4, 3, {3}, {1, 2, 3}, {1, 2}},
        {"unknown id", 4, 2, {7}, {1, 2}, {1, 2}},
        {"id 0 never names a link", 4, 2, {0}, {1, 2}, {1, 2}},
        {"a full store answers -1", 2, 3, {}, {1, 2, -1}, {1, 2}},
        {"the -1 a behaviour keeps removes nothing", 2, 3, {uint32_t(-1)}, {1, 2, -1}, {1, 2}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        NavJumpLinkStore s;
        ASSERT_EQ(s.Resize(r.capacity, nullptr), 1);
        std::vector<int32_t> answers;
        for (int i = 0; i < r.adds; ++i)
        {
            // Every value is derived from i, and link i gets id i + 1, so the checks below can
            // tell whether a moved link brought its own values with it.
            const float a[3] = {float(i), 0, 0}, b[3] = {float(i), 1, 5};
            answers.push_back(s.Add(a, b, 10.0f + float(i), 1, uint8_t(i), 0, 0));
        }
        for (uint32_t id : r.removes)
            s.Remove(id);
        EXPECT_EQ(answers, r.answers);
        EXPECT_EQ(Ids(s), r.ids);
        // Each link's values travel with its id.
        for (uint32_t i = 0; i < s.count; ++i)
        {
            EXPECT_EQ(s.radius[i], 10.0f + float(s.id[i] - 1));
            // Endpoints hold six floats per link, a first; the first of them is a's x.
            EXPECT_EQ(s.endpoints[i * 6], float(s.id[i] - 1));
            EXPECT_EQ(s.area[i], uint8_t(s.id[i] - 1));
        }
    }
}

TEST(NavJumpLinkStore, ClearKeepsTheNextIdAndResizeEmpties)
{
    NavJumpLinkStore s;
    const float a[3] = {}, b[3] = {1, 0, 0};
    ASSERT_EQ(s.Resize(2, nullptr), 1);
    s.Add(a, b, 1, 0, 0, 0, 0);
    // Clear drops the capacity to 0, so Add fails with -1, yet the id counter carries on: after
    // Resize the next Add gets 2, not 1.
    s.Clear();
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.Add(a, b, 1, 0, 0, 0, 0), -1);
    ASSERT_EQ(s.Resize(3, nullptr), 1);
    EXPECT_EQ(s.Add(a, b, 1, 0, 0, 0, 0), 2);
    // Resizing to 0 frees the arrays.
    ASSERT_EQ(s.Resize(0, nullptr), 1);
    EXPECT_EQ(s.endpoints, nullptr);
}

class JumpLinksInTiles : public navtest::NavWorld
{
};

TEST_F(JumpLinksInTiles, LinksReachTheTileHoldingTheirStart)
{
    AddBox(-1000, -10, -1000, 1000, 0, 1000);
    RecastBuildContext c;
    const float bmin[3] = {-1000, -100, -1000}, bmax[3] = {1000, 100, 1000};
    // Bounds of 2000 by 2000 with tiles of 1000 give a 2 x 2 grid.
    ASSERT_EQ(c.Initialise(&world, bmin, bmax, 1000, 20, 30, 200, 30, 25, 20, 1, 0, 4, nullptr, nullptr, 1), 0);
    // Ends at the mesh's height: the detail mesh lies one cell height above the floor's top (20 + 30).
    const float start[3] = {-500, 40, -500}, end[3] = {-500, 40, -300};
    // Both ends fall inside tile (0, 0), so only that tile should carry the link; radius 50 and
    // the true argument reappear as the connection's rad and its DT_OFFMESH_CON_BIDIR flag.
    EXPECT_EQ(c.AddJumpLink(start, end, 50, true, 3, 0), 1);
    c.RequestAllTiles(nullptr);
    // Builds until finished, capped at 100 updates.
    for (int i = 0; i < 100 && !(c.state == 1 && c.error == NAV_ERR_NOT_FINISHED); ++i)
        c.Update(0, nullptr, 0);
    ASSERT_EQ(c.tilesCommitted, 4u);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
        {
            const dtMeshTile* t = c.navMesh->getTileAt(x, y, 0);
            ASSERT_TRUE(t && t->header);
            EXPECT_EQ(t->header->offMeshConCount, x == 0 && y == 0 ? 1 : 0) << x << "," << y;
        }
    const dtMeshTile* first = c.navMesh->getTileAt(0, 0, 0);
    EXPECT_EQ(first->offMeshCons[0].rad, 50.0f);
    EXPECT_EQ(first->offMeshCons[0].flags & DT_OFFMESH_CON_BIDIR, DT_OFFMESH_CON_BIDIR);
}

} // namespace
