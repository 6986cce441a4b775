// Shadow view rules: camera counts and cell requests of cascaded and cube views, near distances, the
// cascade range, the widened face field of view and atlas cell release.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/qmMatrix.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/ShadowAtlas.h"
#include "render/lighting/ShadowViews.h"

namespace lit = tarsktech::lighting;
namespace views = tarsktech::lighting::ShadowViews;

// Each case pins what CubeFaces returns for a face mask and a requested cell size: the face count,
// the first and last face it writes, and the request it hands back. For example, 0x28 sets bits 3
// and 5, so there are two faces, 3 and 5. 0xC0 sets only bits above the sixth, so there are no
// faces at all.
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
        // The request starts at 99, which no case expects, so a call that leaves it unwritten
        // fails the check below.
        uint8_t request = 99;
        EXPECT_EQ(views::CubeFaces(c.mask, c.request, faces, &request), c.faces) << int(c.mask);
        EXPECT_EQ(request, c.effective) << int(c.mask) << " " << c.request;
        // With no faces there is no first or last entry to compare, so the array checks are
        // skipped.
        if (c.faces)
        {
            EXPECT_EQ(faces[0], c.firstFace);
            EXPECT_EQ(faces[c.faces - 1], c.lastFace);
        }
    }
}

// In these cases CascadeCount keeps at most four cameras: six become four and zero stays zero.
// CascadeRequest is then given the kept count, not the asked one, and the cases pin its result.
// For example, two cascades asking 0 come back as 1, and three asking 5 come back as 2.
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
    // These two points pin the near distance: a range of 10 gives 0.1 and a range of 5000 gives
    // 0.5.
    EXPECT_FLOAT_EQ(views::NearDistance(10.0f), 0.1f);
    EXPECT_FLOAT_EQ(views::NearDistance(5000.0f), 0.5f);
    const struct
    {
        float viewNear, viewFar, shadowDistance, limit;
    } cases[] = {{1, 100, 50, 50}, {1, 30, 50, 30}, {60, 100, 50, 0}, {50, 100, 50, 0}};
    // The limit is the smaller of the view's far distance and the shadow distance, so 100 against
    // 50 gives 50 and 30 against 50 gives 30. It is 0 once the view's near distance reaches the
    // shadow distance, whether past it (60) or equal to it (50).
    for (const auto& c : cases)
        EXPECT_EQ(views::CascadeLimit(c.viewNear, c.viewFar, c.shadowDistance), c.limit) << c.viewNear;
    // 57.29578 turns radians into degrees. With no border a face spans 90.1 degrees, a little more
    // than a quarter turn, and a border of 0.1 widens it further.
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
    // Occupancy holds one bit per smallest cell. A size-2 cell is one bit (index 5 clears 0x20), a
    // size-1 cell is four bits from its index (index 4 clears 0xF0), and a size-0 cell is all
    // sixteen. The size-3 case leaves the word as it was. Every case leaves the entry with no cell
    // and index 0.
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
    // Mask 0x07 gives three faces, and the request of 1 stays 1, as in the CubeFaces case with
    // this mask.
    EXPECT_EQ(cube.cameraCount, 3);
    EXPECT_EQ(cube.cellRequest, 1);
    EXPECT_EQ(cube.entries[2].index, 2);
    // The cascade part reads the same data through shadowCameraCount: six are asked for and four
    // are kept, matching CascadeCount(6).
    lit::LightShadowPart cascades(false, nullptr, d);
    EXPECT_EQ(cascades.cameraCount, 4);
    EXPECT_EQ(cascades.entries[3].index, 3);
    // Entries start out holding no atlas cell.
    EXPECT_EQ(cascades.entries[0].cellSize, lit::SHADOW_CELL_NONE);
}

// Cell indices count smallest cells in Z order: x comes from the even bits and y from the odd
// bits, each in quarters of the atlas. Index 5 (0101) gives x 3 and y 0, so (0.75, 0). Index 6
// (0110) gives x 2 and y 1, so (0.5, 0.25). Index 12 (1100) at size 1 gives (0.5, 0.5). The span
// halves with each size step: 1, 0.5, 0.25.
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
        // CellScale gives the same span as the position's scale, worked out from the size alone.
        EXPECT_EQ(views::CellScale(c.size), c.span);
    }
}

namespace
{
// A viewer at the origin looking along +z.
lit::ShadowViewer ViewerAlongZ(float fieldOfView, float nearDistance, float farDistance)
{
    // The camera sits at the origin with the identity quaternion. Only its view and
    // view-projection are copied into the viewer, together with the same field of view on both
    // axes and the near and far distances.
    lit::ShadowCamera c;
    c.SetPose({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    c.SetPerspective(fieldOfView, fieldOfView, nearDistance, farDistance);
    lit::ShadowViewer v;
    v.view = c.view;
    v.viewProjection = c.viewProjection;
    v.fieldOfViewX = v.fieldOfViewY = fieldOfView;
    v.nearDistance = nearDistance;
    v.farDistance = farDistance;
    return v;
}

Matrix44 Translation(float x, float y, float z)
{
    // This is an identity matrix with the translation in the bottom row, m[3][0..2], as row
    // vectors need.
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A quarter turn in radians, used as a viewer's field of view.
constexpr float kRightAngle = 1.5707964f;
} // namespace

TEST(ShadowViews, ASpotLightsCamerasTakeItsConeAndNearDistance)
{
    const struct
    {
        float range;
        float nearDistance;
    } cases[] = {{10.0f, 0.1f}, {5000.0f, 0.5f}};
    for (const auto& c : cases)
    {
        lit::LightData d;
        d.shadowCameraCount = 2;
        d.range = c.range;
        d.outerConeAngle = 90.0f;
        d.volumeScale = 1.0f;
        d.coneRadiusScale = 1.0f;
        lit::SpotLightObject spot;
        spot.SyncTransform(Translation(0, 0, 0));
        spot.SetConstants(d);
        lit::LightShadowPart part(false, nullptr, d);
        // Refresh takes the spot's cone and range into the reference camera. The near depth
        // follows NearDistance of the range (10 gives 0.1, 5000 gives 0.5), and the tolerances
        // grow with the range.
        part.Refresh(spot);
        EXPECT_NEAR(part.reference.nearDepth, c.nearDistance, 1e-4f * c.range) << c.range;
        EXPECT_NEAR(part.reference.farDepth, c.range, 1e-3f * c.range) << c.range;
        // A 90 degree cone has a half angle of 45 degrees, and its cotangent, the projection's x
        // scale, is 1.
        EXPECT_NEAR(part.reference.projection.m[0][0], 1.0f, 1e-5f) << "a 90 degree cone";
        for (uint32_t i = 0; i < part.cameraCount; ++i)
            EXPECT_EQ(part.cameras[i].farDepth, part.reference.farDepth) << "cameras copy the light's view";
    }
}

TEST(ShadowViews, CascadesFitTheViewerAndTakeAtlasCellsForTheFrame)
{
    lit::LightData d;
    d.shadowCameraCount = 2;
    d.cellSizeRequest = 1;
    // For a viewer spanning 1 to 500, CascadeLimit against this shadow distance is 300.
    d.shadowDistance = 300.0f;
    d.cascadeSplit = 0.5f;
    d.range = 1000.0f;
    d.outerConeAngle = 120.0f;
    d.volumeScale = 1.0f;
    d.coneRadiusScale = 1.0f;
    lit::SpotLightObject spot; // behind the viewer, looking the same way
    spot.SyncTransform(Translation(0, 0, -50));
    spot.SetConstants(d);
    lit::LightShadowPart part(false, nullptr, d);
    part.Refresh(spot);

    lit::ShadowAtlasPage atlas = {0};
    // Each of the two cascades asks for a size-1 cell of four occupancy bits, so together they
    // fill the low eight bits, 0x00FF.
    ASSERT_EQ(part.AllocateCells(&atlas, 1024.0f, ViewerAlongZ(kRightAngle, 1.0f, 500.0f)), 2u);
    EXPECT_EQ(part.count, 2u);
    EXPECT_EQ(part.state.camerasWithCasters, 2u);
    EXPECT_EQ(atlas.occupancy, 0x00FFu) << "two quarter cells";
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(part.CameraInUse(i)) << i;
        EXPECT_EQ(part.entries[i].cellSize, 1u) << i;
        // A viewport scale of 0.5 is CellScale(1).
        EXPECT_EQ(part.CellViewport(i).scale, 0.5f) << i;
    }
    EXPECT_NE(part.entries[0].cellIndex, part.entries[1].cellIndex);
    // The far cascade covers more than the near one.
    float sx = 0.0f, sy = 0.0f;
    part.CellScale(0, &sx, &sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    part.CellScale(1, &sx, &sy);
    EXPECT_GT(sx, 1.0f);
    EXPECT_GT(sy, 1.0f);
    // Each cascade's crop keeps its slice on the map: the slice's centre projects inside the clip box.
    const Vec4 inFirst = {0.0f, 0.0f, 3.0f, 1.0f};
    Vec4 clip;
    // A point three units ahead lies in the first slice. After the perspective divide, both its x
    // and y must fall within -1..1.
    qmMatTransformPoint(clip, part.cameras[0].viewProjection, inFirst);
    EXPECT_LE(std::fabs(clip.x / clip.w), 1.0f);
    EXPECT_LE(std::fabs(clip.y / clip.w), 1.0f);

    // Releasing clears the part's bits from the atlas and resets its count, so the second
    // allocation below starts from an empty page.
    part.ReleaseCells();
    EXPECT_EQ(atlas.occupancy, 0u);
    EXPECT_EQ(part.count, 0u);
    EXPECT_EQ(part.entries[0].cellSize, lit::SHADOW_CELL_NONE);

    // A viewer whose near distance lies beyond the shadow distance: no cascades, no cells.
    EXPECT_EQ(part.AllocateCells(&atlas, 1024.0f, ViewerAlongZ(kRightAngle, 400.0f, 500.0f)), 0u);
    EXPECT_EQ(atlas.occupancy, 0u);
    EXPECT_EQ(part.count, 0u);
}

TEST(ShadowViews, PointFacesOutsideTheViewAreClearedAndAFullAtlasPlacesNone)
{
    lit::LightData d;
    d.cubeFaceSet = 0x3f;
    d.cellSizeRequest = 1; // six faces ask for the smallest cells
    d.radius = 100.0f;
    d.volumeScale = 1.0f;
    lit::PointLightObject point;
    point.SyncTransform(Translation(0, 0, 0));
    point.SetConstants(d);
    lit::LightShadowPart part(true, nullptr, d);
    part.Refresh(point);
    ASSERT_EQ(part.cameraCount, 6u);
    // For six faces a request of 1 comes back as 2, as CubeFaces gives for mask 0x3f. A size-2
    // cell is one occupancy bit.
    EXPECT_EQ(part.cellRequest, 2u);

    // A wide view along +z meets every face but the one looking back.
    const lit::ShadowViewer viewer = ViewerAlongZ(2.0f, 1.0f, 500.0f);
    lit::ShadowAtlasPage atlas = {0};
    // Five kept faces each take one size-2 cell.
    ASSERT_EQ(part.AllocateCells(&atlas, 1024.0f, viewer), 5u);
    uint32_t bits = 0;
    // Each pass clears the lowest set bit, so the loop counts the set bits.
    for (uint16_t o = atlas.occupancy; o; o &= uint16_t(o - 1))
        ++bits;
    EXPECT_EQ(bits, 5u) << "one unit cell per kept face";
    uint32_t cleared = 0;
    for (uint32_t i = 0; i < 6; ++i)
        if (!part.CameraInUse(i))
        {
            ++cleared;
            EXPECT_EQ(part.entries[i].cellSize, lit::SHADOW_CELL_NONE) << i;
        }
    EXPECT_EQ(cleared, 1u);
    part.ReleaseCells();
    EXPECT_EQ(atlas.occupancy, 0u);

    // Not enough cells: nothing is placed and the atlas is as it was.
    atlas.occupancy = 0xFFF0;
    // 0xFFF0 leaves four free cells, fewer than the five faces need. The call places none rather
    // than some and leaves the word untouched.
    EXPECT_EQ(part.AllocateCells(&atlas, 1024.0f, viewer), 0u);
    EXPECT_EQ(atlas.occupancy, 0xFFF0u);
    EXPECT_EQ(part.count, 0u);
}

TEST(ShadowViews, PointFiltersThatSampleAroundATexelWidenTheFacesOnceCellsAreTaken)
{
    const float quarter = 1.5707964f; // the faces' starting field of view
    const float nearDistance = views::NearDistance(100.0f);
    struct Case
    {
        const char* what;
        uint32_t kind;
        bool point;
        float softness;
        float border; // 0: the face keeps a quarter turn
    };
    // Cells of size 2 (scale 0.25) on a 1024 atlas: kind 1 reaches 2 x 2 / (0.25^2 x 1024); kind 0 reaches
    // 2 / 0.25 x its filter width (softness x 2 texels, clamped to 0.6 .. 16, over 0.25 x 1024).
    const Case cases[] = {
        {"kind 1 point variant", 1, true, 0.0f, 4.0f / (0.0625f * 1024.0f)},
        {"kind 0 point variant", 0, true, 1.0f, 8.0f * (2.0f / 256.0f)},
        {"kind 0 clamps a tiny softness to 0.6 texels", 0, true, 0.01f, 8.0f * (0.6f / 256.0f)},
        {"kind 2 keeps the faces", 2, true, 1.0f, 0.0f},
        {"no filter keeps the faces", 3, true, 1.0f, 0.0f},
    };
    // Worked numbers: kind 1 gives 4 / 64 = 0.0625. Kind 0 with softness 1 has a 2-texel filter,
    // so 8 x 2 / 256 = 0.0625. Softness 0.01 gives 0.02 texels, which is raised to 0.6, so 8 x 0.6
    // / 256 = 0.01875.
    for (const Case& c : cases)
    {
        lit::LightData d;
        d.cubeFaceSet = 0x3f;
        d.cellSizeRequest = 2;
        d.radius = 100.0f;
        d.volumeScale = 1.0f;
        d.shadowWords[lit::LIGHT_KIND0_SOFTNESS] = c.softness;
        lit::PointLightObject point;
        point.SyncTransform(Translation(0, 0, 0));
        point.SetConstants(d);
        const lit::LightShadowFilter filter = {c.kind, c.point};
        lit::LightShadowPart part(true, &filter, d);
        part.Refresh(point);
        lit::ShadowAtlasPage atlas = {0};
        ASSERT_GT(part.AllocateCells(&atlas, 1024.0f, ViewerAlongZ(2.0f, 1.0f, 500.0f)), 0u) << c.what;
        // A border of 0 stands for the unwidened quarter turn. Otherwise the expected value is
        // FaceFieldOfView at the near distance NearDistance gives for this radius of 100.
        const float want = c.border == 0.0f ? quarter : views::FaceFieldOfView(c.border, nearDistance);
        EXPECT_NEAR(part.faceFieldOfView, want, 1e-6f) << c.what;
        if (c.border != 0.0f)
            EXPECT_GT(part.faceFieldOfView, quarter + 0.0017f) << c.what;
        part.ReleaseCells();
    }
}

TEST(ShadowViews, ATurnedLightsReferenceCameraLooksAlongItsZAxis)
{
    // Rows of the light's transform are its axes; a scaled transform turns the same way.
    struct Case
    {
        const char* what;
        float x[3], z[3];
        float scale;
        float world[3]; // a point down the light's z axis at 5
    };
    const Case cases[] = {
        {"a quarter turn about y: z along -x", {0, 0, 1}, {-1, 0, 0}, 1.0f, {-5, 0, 0}},
        {"a quarter turn about x: z along y", {1, 0, 0}, {0, 1, 0}, 1.0f, {0, 5, 0}},
        {"scaled by 3", {0, 0, 1}, {-1, 0, 0}, 3.0f, {-5, 0, 0}},
    };
    for (const Case& c : cases)
    {
        lit::LightData d;
        d.shadowCameraCount = 1;
        d.range = 10.0f;
        d.outerConeAngle = 90.0f;
        d.volumeScale = 1.0f;
        d.coneRadiusScale = 1.0f;
        // Rows 0 and 2 take the light's x and z axes times the scale, and row 1 takes their cross
        // product. For x (0,0,1) and z (-1,0,0), row 1 is (0,1,0).
        Matrix44 m = Translation(0, 0, 0);
        for (int k = 0; k < 3; ++k)
        {
            m.m[0][k] = c.x[k] * c.scale;
            m.m[2][k] = c.z[k] * c.scale;
        }
        // y = z x x keeps the frame right-handed.
        m.m[1][0] = (c.z[1] * c.x[2] - c.z[2] * c.x[1]) * c.scale;
        m.m[1][1] = (c.z[2] * c.x[0] - c.z[0] * c.x[2]) * c.scale;
        m.m[1][2] = (c.z[0] * c.x[1] - c.z[1] * c.x[0]) * c.scale;
        lit::SpotLightObject spot;
        spot.SyncTransform(m);
        spot.SetConstants(d);
        lit::LightShadowPart part(false, nullptr, d);
        part.Refresh(spot);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&part.reference.viewPlane.x)[k], c.z[k], 1e-5f) << c.what;
        const Matrix44& v = part.reference.view;
        // Taking the point as a row vector, column 2 of the view plus its bottom row gives the
        // point's view-space depth. It comes out as 5 whether the transform is scaled or not.
        const float depth =
            c.world[0] * v.m[0][2] + c.world[1] * v.m[1][2] + c.world[2] * v.m[2][2] + v.m[3][2];
        EXPECT_NEAR(depth, 5.0f, 1e-4f) << c.what << ": the point lies ahead of the light";
    }
}
