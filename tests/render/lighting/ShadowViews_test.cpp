// Shadow view rules: camera counts and cell requests of cascaded and cube views, near distances, the
// cascade range, the widened face field of view and atlas cell release.
#include <gtest/gtest.h>

#include <cmath>

#include "render/lighting/LightObjects.h"
#include "render/lighting/ShadowAtlas.h"
#include "render/lighting/ShadowViews.h"

namespace lit = tarsktech::lighting;
namespace views = tarsktech::lighting::ShadowViews;

TEST(ShadowViews, CubeFacesAndTheirRequest)
{
    const struct
    {
        uint8_t mask;
        uint32_t request;
        uint32_t faces;
        uint8_t firstFace, lastFace;
        uint8_t effective;
    } cases[] = {
        {0x07, 1, 3, 0, 2, 1}, {0x3f, 1, 6, 0, 5, 2}, {0x3f, 0, 6, 0, 5, 2},
        {0x1f, 1, 5, 0, 4, 2}, {0x0f, 0, 4, 0, 3, 0}, {0x28, 1, 2, 3, 5, 1},
        {0x3f, 9, 6, 0, 5, 2}, {0x01, 7, 1, 0, 0, 2}, {0xC0, 1, 0, 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        uint8_t faces[6] = {};
        uint8_t request = 99;
        EXPECT_EQ(views::CubeFaces(c.mask, c.request, faces, &request), c.faces) << int(c.mask);
        EXPECT_EQ(request, c.effective) << int(c.mask) << " " << c.request;
        if (c.faces)
        {
            EXPECT_EQ(faces[0], c.firstFace);
            EXPECT_EQ(faces[c.faces - 1], c.lastFace);
        }
    }
}

TEST(ShadowViews, CascadeCountsAndRequests)
{
    const struct
    {
        uint32_t cameras, request;
        uint32_t kept;
        uint8_t effective;
    } cases[] = {{1, 0, 1, 0}, {2, 0, 2, 1}, {4, 2, 4, 2}, {6, 0, 4, 1}, {0, 0, 0, 0}, {3, 5, 3, 2}};
    for (const auto& c : cases)
    {
        const uint32_t kept = views::CascadeCount(c.cameras);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(views::CascadeRequest(kept, c.request), c.effective) << c.cameras << " " << c.request;
    }
}

TEST(ShadowViews, DistancesAndFieldOfView)
{
    EXPECT_FLOAT_EQ(views::NearDistance(10.0f), 0.1f);
    EXPECT_FLOAT_EQ(views::NearDistance(5000.0f), 0.5f);
    const struct
    {
        float viewNear, viewFar, shadowDistance, limit;
    } cases[] = {{1, 100, 50, 50}, {1, 30, 50, 30}, {60, 100, 50, 0}, {50, 100, 50, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(views::CascadeLimit(c.viewNear, c.viewFar, c.shadowDistance), c.limit) << c.viewNear;
    EXPECT_NEAR(views::FaceFieldOfView(0.0f, 0.3f) * 57.29578f, 90.1f, 1e-3f);
    EXPECT_GT(views::FaceFieldOfView(0.1f, 0.3f), views::FaceFieldOfView(0.0f, 0.3f));
}

TEST(ShadowViews, ReleasingACellClearsItsBitsOnly)
{
    const struct
    {
        uint8_t size, index;
        uint16_t before, after;
    } cases[] = {
        {2, 5, 0x0021, 0x0001}, {1, 4, 0x00F1, 0x0001}, {0, 0, 0xFFFF, 0x0000}, {3, 0, 0x00FF, 0x00FF}};
    for (const auto& c : cases)
    {
        lit::ShadowCameraEntry e;
        e.cellSize = c.size;
        e.cellIndex = c.index;
        uint16_t occupancy = c.before;
        e.ReleaseCell(&occupancy);
        EXPECT_EQ(occupancy, c.after) << int(c.size) << " " << int(c.index);
        EXPECT_EQ(e.cellSize, lit::SHADOW_CELL_NONE);
        EXPECT_EQ(e.cellIndex, 0);
    }
}

TEST(ShadowViews, ShadowPartsTakeTheirCamerasFromTheData)
{
    lit::LightData d;
    d.cubeFaceSet = 0x07;
    d.cellSizeRequest = 1;
    d.shadowCameraCount = 6;
    lit::LightShadowPart cube(true, nullptr, d);
    EXPECT_EQ(cube.cameraCount, 3);
    EXPECT_EQ(cube.cellRequest, 1);
    EXPECT_EQ(cube.entries[2].index, 2);
    lit::LightShadowPart cascades(false, nullptr, d);
    EXPECT_EQ(cascades.cameraCount, 4);
    EXPECT_EQ(cascades.entries[3].index, 3);
    EXPECT_EQ(cascades.entries[0].cellSize, lit::SHADOW_CELL_NONE);
}

TEST(ShadowViews, AtlasCellsInZOrder)
{
    const struct
    {
        uint8_t size, index;
        float x, y, span;
    } cases[] = {{2, 5, 0.75f, 0.0f, 0.25f}, {2, 6, 0.5f, 0.25f, 0.25f}, {2, 15, 0.75f, 0.75f, 0.25f},
                 {1, 4, 0.5f, 0.0f, 0.5f},   {1, 12, 0.5f, 0.5f, 0.5f},  {0, 0, 0.0f, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        const lit::ShadowCellPosition p = lit::ShadowAtlas::CellPosition({c.size, c.index});
        EXPECT_EQ(p.x, c.x) << int(c.size) << " " << int(c.index);
        EXPECT_EQ(p.y, c.y) << int(c.size) << " " << int(c.index);
        EXPECT_EQ(p.scale, c.span);
        EXPECT_EQ(views::CellScale(c.size), c.span);
    }
}
