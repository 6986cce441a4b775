// Light render objects: the constants and bounds of each kind.
#include "render/lighting/LightObjects.h"

#include <cmath>
#include <cstring>

#include "display/qdTexture.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "registry/ParamValues.h"
#include "render/lighting/ProjectedLight.h"
#include "render/lighting/ShadowFilterMaths.h"

namespace tarsktech::lighting
{
namespace
{
// Scales the light data's cone angles, which are in degrees by the constant's name, into the
// radians that std::tan and std::cos take.
constexpr float kLightDegrees = 0.017453292f;

// The world bounds of the node-space points under the light's transform.
void LightBoundsOfPoints(const Matrix44& m, const float (*points)[3], int n, float out[6])
{
    // Minimum and maximum start inverted, so the first point sets both; with no points the box
    // stays inverted.
    for (int k = 0; k < 3; ++k)
    {
        out[k] = 3.4028235e38f;
        out[k + 3] = -3.4028235e38f;
    }
    for (int i = 0; i < n; ++i)
    {
        const float* p = points[i];
        for (int k = 0; k < 3; ++k)
        {
            // Points are row vectors: x, y and z scale rows 0-2 and row 3 adds the translation,
            // the same row SyncTransform reads the position from.
            const float w = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
            out[k] = w < out[k] ? w : out[k];
            out[k + 3] = w > out[k + 3] ? w : out[k + 3];
        }
    }
}
// A receiver block before any camera wrote it: the identity, then three rows (0, 0, 0, 1).
void LightResetReceiver(float block[SHADOW_RECEIVER_ROWS][4])
{
    // Rows 0-3 are the identity and every later row is (0, 0, 0, 1).
    for (uint32_t r = 0; r < SHADOW_RECEIVER_ROWS; ++r)
        for (uint32_t k = 0; k < 4; ++k)
            block[r][k] = r < 4 ? (r == k ? 1.0f : 0.0f) : (k == 3 ? 1.0f : 0.0f);
}
} // namespace

// Selector i is 256 × i (0, 256, 512 …), built once on first call.
const uint16_t* LightPassSelectors()
{
    static const struct Table
    {
        uint16_t v[LIGHT_PASS_SELECTOR_COUNT];
        Table()
        {
            for (uint32_t i = 0; i < LIGHT_PASS_SELECTOR_COUNT; ++i)
                v[i] = uint16_t(256 * i);
        }
    } table;
    return table.v;
}

// OR-ing in the drawable bit lets a kind code with bit 7 clear map to the same case; matrix lights
// and unknown kinds give null. The casts assume that a light with a shadow part is of the matching
// Shadowed* class.
LightShadowPart* LightShadowOf(LightRenderObject* o)
{
    if (!o || !o->shadowPart)
        return nullptr;
    switch (o->kindCode | LIGHT_KIND_DRAWABLE)
    {
    case LIGHT_KIND_DIR:
        return static_cast<ShadowedDirLightObject*>(o)->shadow;
    case LIGHT_KIND_POINT:
        return static_cast<ShadowedPointLightObject*>(o)->shadow;
    case LIGHT_KIND_SPOT:
        return static_cast<ShadowedSpotLightObject*>(o)->shadow;
    default:
        return nullptr;
    }
}

// A zero divisor gives 0, not an infinity; a divisor of 4 gives 0.25.
void LightSetConstantAddOn(LightRenderObject& light, const LightData& d)
{
    light.hasConstantAddOn = d.constantAddOn != 0;
    light.constantAddOn[0] = d.constantValue;
    light.constantAddOn[1] = d.constantDivisor != 0.0f ? 1.0f / d.constantDivisor : 0.0f;
    light.constantAddOn[2] = light.constantAddOn[3] = 0.0f;
}

void LightSetProjectedAddOn(LightRenderObject& light, const LightData& d)
{
    // The add-on is cleared first, so turning it off in the data removes it; the value and texture
    // are copied even when it is off.
    light.projectedAddOn = LIGHT_ADD_ON_NONE;
    if (d.projectedTextureOn)
        light.projectedAddOn = (light.kindCode | LIGHT_KIND_DRAWABLE) == LIGHT_KIND_POINT
                                   ? LIGHT_ADD_ON_POINT_TEXTURE
                                   : LIGHT_ADD_ON_PROJECTOR;
    light.projectedValue = d.projectedTextureValue;
    light.projectedTexture = d.projectedTexture;
}

// Powers above 1 are cubed and the rest pass through: 2 gives 8, while 1 and 0.5 stay as they are.
float LightFalloffPower(float p)
{
    return p > 1.0f ? p * p * p : p;
}

LightShadowPart::LightShadowPart(bool isCube, const LightShadowFilter* f, const LightData& d)
    : filter(f), cube(isCube)
{
    // Cascades keep this identity order; for a cube, CubeFaces may rewrite both the face indices
    // and the cell request.
    uint8_t indices[SHADOW_CUBE_FACES] = {0, 1, 2, 3, 4, 5};
    uint32_t n;
    if (cube)
        n = ShadowViews::CubeFaces(d.cubeFaceSet, d.cellSizeRequest, indices, &cellRequest);
    else
    {
        n = ShadowViews::CascadeCount(d.shadowCameraCount);
        cellRequest = ShadowViews::CascadeRequest(n, d.cellSizeRequest);
    }
    // The camera count is stored in a byte.
    cameraCount = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Every camera asks for the same cell size.
        entries[i].request = cellRequest;
        entries[i].index = indices[i];
    }
    cascadeSplit = d.cascadeSplit;
    shadowDistance = d.shadowDistance;
    for (int k = 0; k < 3; ++k)
        filterValues[k] = d.filterValues[k];
    filterKind = d.shadowFilterKind;
    const float* w = d.shadowWords;
    // The kernel words are picked from the shadow data by filter kind: two for kind 2, three for
    // kind 4; other kinds leave the kernel as it was.
    if (filterKind == 2)
    {
        kernel[0] = w[24];
        kernel[1] = w[26];
    }
    else if (filterKind == 4)
    {
        kernel[0] = w[27];
        kernel[1] = w[30];
        kernel[2] = w[28];
    }
    // memcpy takes the mode's bytes as stored, without converting them from float.
    std::memcpy(&kind0Mode, &w[LIGHT_KIND0_MODE], sizeof kind0Mode);
    kind0Softness = w[LIGHT_KIND0_SOFTNESS];
    std::memcpy(kind0Table, &w[LIGHT_KIND0_TABLE], sizeof kind0Table);
    kind0OptionA = d.kind0OptionA;
    kind0OptionB = d.kind0OptionB;
    kind0Scale = d.kind0Scale;
    kind0Texture = d.kind0FilterTexture;
    // Every camera and receiver block starts in its cleared state, so a slot never written uploads
    // defaults.
    for (ShadowCamera& c : cameras)
        ClearCamera(c);
    for (auto& block : receiver)
        LightResetReceiver(block);
}

// Takes the light's pose, then builds the reference camera from its kind: orthographic from a
// directional light's extents, perspective from a spot's cone.
void LightShadowPart::Refresh(const LightRenderObject& light)
{
    ++refreshes;
    lightPosition = light.position;
    lightOrientation = ShadowCamera::OrientationOf(light.transform);
    switch (light.kindCode | LIGHT_KIND_DRAWABLE)
    {
    case LIGHT_KIND_DIR:
    {
        const auto& dir = static_cast<const DirLightObject&>(light);
        reference.SetPose(lightPosition, lightOrientation);
        reference.SetOrthographic(dir.extents[0], dir.extents[1], dir.extents[2]);
        // FitCascades does nothing unless all three extents are positive.
        referenceValid = dir.extents[0] > 0.0f && dir.extents[1] > 0.0f && dir.extents[2] > 0.0f;
        break;
    }
    case LIGHT_KIND_SPOT:
    {
        const auto& spot = static_cast<const SpotLightObject&>(light);
        // The full cone angle: cosHalfOuter 0.5 gives 2 × acos(0.5), about 2.09, which stays below
        // the π limit checked below.
        const float outer = 2.0f * std::acos(spot.cosHalfOuter);
        reference.SetPose(lightPosition, lightOrientation);
        reference.SetPerspective(outer, outer, ShadowViews::NearDistance(spot.range), spot.range);
        referenceValid = spot.range > 0.0f && outer > 0.0f && outer < 3.1415926f;
        break;
    }
    // A point light has no single reference view; BuildFaces uses volumeRadius instead, and the
    // return skips the copy below.
    case LIGHT_KIND_POINT:
        volumeRadius = static_cast<const PointLightObject&>(light).volumeRadius;
        referenceValid = false;
        return;
    default:
        referenceValid = false;
        return;
    }
    // The cameras start as copies of the light's view until the cascades are fitted.
    for (uint32_t i = 0; i < cameraCount; ++i)
        cameras[i] = reference;
}

// All cameras are cleared first, so a camera that fits nothing stays cleared; the result is the
// number kept.
uint32_t LightShadowPart::FitCascades(float atlasTexels, const ShadowViewer& viewer)
{
    for (ShadowCamera& c : cameras)
        ClearCamera(c);
    if (!referenceValid || cameraCount == 0)
        return 0;
    // A limit of 0 (no shadow range for this viewer) keeps no camera.
    const float limit = ShadowViews::CascadeLimit(viewer.nearDistance, viewer.farDistance, shadowDistance);
    if (limit == 0.0f)
        return 0;
    float splits[SHADOW_MAX_CASCADES + 1];
    // cameraCount + 1 distances: camera i covers splits[i] to splits[i + 1].
    ShadowCamera::SplitDistances(splits, int(cameraCount), cascadeSplit, viewer.nearDistance, limit);
    Plane lightPlanes[6];
    Vec3 lightCorners[8];
    Planes::FromMatrix(reference.viewProjection, lightPlanes);
    Planes::CornersOf(lightPlanes, lightCorners);
    // The snap size handed to both crops is the cell's scale times the atlas texel count.
    const float snapSize = ShadowViews::CellScale(cellRequest) * atlasTexels;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cameraCount; ++i)
    {
        // The slice of the viewer's frustum between two splits.
        ShadowCamera slice;
        slice.view = viewer.view;
        slice.SetPerspective(viewer.fieldOfViewX, viewer.fieldOfViewY, splits[i], splits[i + 1]);
        Plane slicePlanes[6];
        Vec3 sliceCorners[8];
        Planes::FromMatrix(slice.viewProjection, slicePlanes);
        Planes::CornersOf(slicePlanes, sliceCorners);
        // Where the slice and the light's volume meet: the slice's faces clipped to the light, then the
        // light's corners inside the slice.
        Vec4 clipped[68];
        const int faces = ShadowCamera::ClipBoxFaces(lightPlanes, sliceCorners, clipped);
        Vec3 points[68];
        for (int k = 0; k < faces; ++k)
            points[k] = {clipped[k].x, clipped[k].y, clipped[k].z};
        const int n = faces + Planes::PointsInside(slicePlanes, lightCorners, points + faces);
        ProjectedBounds bounds = {};
        if (n > 0)
            Points::ProjectedBounds(points, n, reference.viewProjection, bounds);
        ShadowCamera& c = cameras[i];
        // Each crop starts again from the reference, so crops from earlier frames do not build on
        // each other.
        c = reference;
        if (n == 0 || bounds.degenerate)
        {
            ClearCamera(c);
            continue;
        }
        const Matrix44 crop = ShadowCamera::CropMatrix(bounds.minimum, bounds.maximum, snapSize, true);
        Vec3 nearMinimum = bounds.minimum;
        // A second crop with its z minimum fixed at 0.01 goes to UpdateMatrices, while the
        // projection keeps the fitted crop.
        nearMinimum.z = 0.01f;
        const Matrix44 nearCrop = ShadowCamera::CropMatrix(nearMinimum, bounds.maximum, snapSize, true);
        c.projection = MatrixThen(reference.projection, crop);
        c.UpdateMatrices(MatrixThen(reference.projection, nearCrop));
        // A camera whose camera-relative matrix is singular is cleared and not counted.
        if (qmMatDeterminant(c.cameraRelative) == 0.0f)
        {
            ClearCamera(c);
            continue;
        }
        ++kept;
    }
    return kept;
}

// Each face orientation is composed with the light's orientation; a face is kept only where its
// frustum meets the viewer's.
uint32_t LightShadowPart::BuildFaces(const ShadowViewer& viewer)
{
    constexpr float s = 0.70710677f;
    static const Quaternion kFaces[SHADOW_CUBE_FACES] = {{0, 0, 0, 1},  {0, 1, 0, 0}, {0, s, 0, s},
                                                         {0, -s, 0, s}, {0, s, s, 0}, {0, s, -s, 0}};
    for (ShadowCamera& c : cameras)
        ClearCamera(c);
    if (volumeRadius <= 0.0f)
        return 0;
    Plane viewPlanes[6];
    Vec3 viewCorners[8];
    Planes::FromMatrix(viewer.viewProjection, viewPlanes);
    Planes::CornersOf(viewPlanes, viewCorners);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cameraCount; ++i)
    {
        ShadowCamera& c = cameras[i];
        Quaternion q;
        // The entry's index picks which of the six faces this camera is.
        qmQuatMultiply(q, kFaces[entries[i].index], lightOrientation);
        c.SetPose(lightPosition, q);
        // faceFieldOfView is widened by AllocateCells, so a new border takes effect from the next
        // rebuild.
        c.SetPerspective(faceFieldOfView, faceFieldOfView, ShadowViews::NearDistance(volumeRadius),
                         volumeRadius);
        // Kept only where the face's frustum meets the viewer's.
        Plane facePlanes[6];
        Vec3 faceCorners[8];
        Planes::FromMatrix(c.viewProjection, facePlanes);
        Planes::CornersOf(facePlanes, faceCorners);
        Vec4 clipped[68];
        const int faces = ShadowCamera::ClipBoxFaces(facePlanes, viewCorners, clipped);
        Vec3 points[68];
        for (int k = 0; k < faces; ++k)
            points[k] = {clipped[k].x, clipped[k].y, clipped[k].z};
        const int n = faces + Planes::PointsInside(viewPlanes, faceCorners, points + faces);
        ProjectedBounds bounds = {};
        if (n > 0)
            Points::ProjectedBounds(points, n, c.viewProjection, bounds);
        if (n == 0 || bounds.degenerate)
            ClearCamera(c);
        else
            ++kept;
    }
    return kept;
}

// Cells from the last frame are given back before the cameras are rebuilt.
uint32_t LightShadowPart::AllocateCells(ShadowAtlasPage* page, float atlasTexels, const ShadowViewer& viewer)
{
    ReleaseCells();
    const uint32_t kept = cube ? BuildFaces(viewer) : FitCascades(atlasTexels, viewer);
    if (!kept || !page)
        return 0;
    // Every kept camera gets a cell, or the light draws unshadowed this frame.
    const uint16_t before = page->occupancy;
    ShadowCell cells[SHADOW_CUBE_FACES];
    for (uint32_t k = 0; k < kept; ++k)
    {
        cells[k] = ShadowAtlas::Allocate(*page, cellRequest);
        if (cells[k].sizeClass == SHADOW_CELL_NONE)
        {
            page->occupancy = before;
            return 0;
        }
    }
    uint32_t next = 0;
    // Cells go, in camera order, only to the cameras in use, matching the count kept.
    for (uint32_t i = 0; i < cameraCount; ++i)
        if (CameraInUse(i))
        {
            entries[i].cellSize = cells[next].sizeClass;
            entries[i].cellIndex = cells[next].firstUnit;
            ++next;
        }
    atlas = page;
    count = uint8_t(kept);
    // This makes IsPlaced true for the light, and so its groups can lead the shadow orderings.
    state.camerasWithCasters = kept;
    // The point filters that sample around a texel widen the faces by their border, so taps near a
    // face's edge still read its own cell; the next rebuild uses it.
    if (cube && filter && filter->pointVariant && filter->kind <= 1)
    {
        const float scale = ShadowViews::CellScale(cellRequest);
        const float texels = atlasTexels > 0.0f ? atlasTexels : 1.0f;
        float border;
        if (filter->kind == 1)
            border = ShadowFilterMaths::FilterRadiusInCell(scale, texels, 2.0f);
        else
        {
            float u, v;
            ShadowFilterMaths::FilterWidths(kind0Softness, scale, texels, 2.0f, 2.0f, &u, &v);
            // Kind 0 measures its border as 2 / scale times the larger of its two widths.
            border = 2.0f / scale * (u > v ? u : v);
        }
        faceFieldOfView = ShadowViews::FaceFieldOfView(border, ShadowViews::NearDistance(volumeRadius));
    }
    return kept;
}

// Only entries holding a cell give it back; clearing camerasWithCasters makes IsPlaced false.
void LightShadowPart::ReleaseCells()
{
    if (atlas)
        for (uint32_t i = 0; i < cameraCount; ++i)
            if (entries[i].cellSize != SHADOW_CELL_NONE)
                entries[i].ReleaseCell(&atlas->occupancy);
    atlas = nullptr;
    atlasTexture = nullptr;
    count = 0;
    state.camerasWithCasters = 0;
}

// The white texture stands in when there is no atlas, so the atlas stage is always rebound.
uint32_t LightShadowPart::ReceiverUploads(const LightCamera& camera, LightConstantUpload* out, uint32_t room,
                                          const TextureHandle** atlasOut)
{
    *atlasOut = atlasTexture ? atlasTexture : qdGetWhiteTexture();
    if (!room || !cameraCount)
        return 0;
    // Without a filter, kind 3 is used: only the matrices are uploaded.
    const uint32_t kind = filter ? filter->kind : 3u;
    const float texels = atlasTexels > 0.0f ? atlasTexels : 1.0f;
    for (uint32_t i = 0; i < cameraCount; ++i)
    {
        float(*block)[4] = receiver[i];
        const ShadowCellPosition cell = CellViewport(i);
        // A camera with no cell uploads a reset block and zero filter rows.
        if (!CameraInUse(i) || cell.scale <= 0.0f)
        {
            LightResetReceiver(block);
            std::memset(filterRows[i], 0, sizeof filterRows[i]);
            std::memset(kind0Rows[i], 0, sizeof kind0Rows[i]);
            continue;
        }
        // Reprojection then the shadow camera, transposed so that rows 0-3 carry the matrix's
        // columns.
        const Matrix44 texture = MatrixThen(camera.reprojection, cameras[i].viewProjection);
        Matrix44 textureT;
        qmMatTranspose(textureT, texture);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                block[r][k] = textureT.m[r][k];
        // The filtering kinds keep their taps inside the cell: the cell shrinks by the filter's reach.
        float border = 0.0f;
        if (kind == 1)
            border = ShadowFilterMaths::FilterRadiusInCell(cell.scale, texels, 2.0f);
        else if (kind == 0)
        {
            Kind0Row(i, cell.scale, texels, kind0Rows[i]);
            // Kind 0's border is the larger of its row's two widths.
            border = kind0Rows[i][0] > kind0Rows[i][1] ? kind0Rows[i][0] : kind0Rows[i][1];
        }
        ShadowCellPosition used;
        // CellBordered fills row 6; row 4 becomes (x, y, scale, scale) of the bordered cell, and
        // row 5 the cell's rectangle from CellRect.
        ShadowFilterMaths::CellBordered(cell, border, block[6], used);
        block[4][0] = used.x;
        block[4][1] = used.y;
        block[4][2] = block[4][3] = used.scale;
        ShadowFilterMaths::CellRect(cell, texels, block[5]);
        if (kind == 1)
        {
            ShadowFilterMaths::FilterConstants(cameras[i].projection, filterValues[1], cameras[i].farDepth,
                                               filterValues[2], &filterRows[i][0][0]);
            // A zero filter value or far depth would hand the shader an infinity.
            if (!std::isfinite(filterRows[i][1][0]))
                filterRows[i][1][0] = 0.0f;
        }
    }
    uint32_t n = 0;
    // The matrices always come first: SHADOW_RECEIVER_ROWS rows per camera, one contiguous run.
    out[n++] = {SHADOW_MATRICES_KEY, &receiver[0][0][0], cameraCount * SHADOW_RECEIVER_ROWS};
    // At most one filter upload follows, chosen by kind, and only while room remains.
    if (kind == 1 && n < room)
        out[n++] = {SHADOW_FILTERED_KEY, &filterRows[0][0][0], cameraCount * 2u};
    else if (kind == 2 && n < room)
        out[n++] = {SHADOW_KERNEL_KEY, kernel, 1};
    else if (kind == 0)
    {
        if (n < room)
            out[n++] = {SHADOW_KIND0_KEY, &kind0Rows[0][0], cameraCount};
        if (kind0OptionA && n < room)
        {
            // Screen to shadow space: the viewer's stored matrix (option B), else its reprojection then
            // the light's own camera (the reference camera, or a cube view's first face).
            const Matrix44 m = kind0OptionB ? camera.filterMatrix
                                            : MatrixThen(camera.reprojection,
                                                         (cube ? cameras[0] : reference).viewProjection);
            Matrix44 mT;
            qmMatTranspose(mT, m);
            std::memcpy(kind0Extra, mT.m, sizeof mT.m);
            // With option B the scale is kind0Scale as it is; otherwise it is multiplied by
            // filterValues[0]. Row 4 is (s, s, 0, 0), making five rows.
            const float s = float(kind0Scale) * (kind0OptionB ? 1.0f : filterValues[0]);
            kind0Extra[4][0] = kind0Extra[4][1] = s;
            kind0Extra[4][2] = kind0Extra[4][3] = 0.0f;
            out[n++] = {SHADOW_KIND0_EXTRA_KEY, &kind0Extra[0][0], 5};
        }
    }
    // At least one upload (the matrices), at most three.
    return n;
}

// Cube faces use widths of 2 and column 0; a cascade reads its widths from its projection, and if
// that fails they fall to 0.
void LightShadowPart::Kind0Row(uint32_t i, float cellScale, float texels, float row[4]) const
{
    float a = 2.0f, b = 2.0f;
    if (!cube && i < cameraCount && !ShadowFilterMaths::ScaleFromProjection(cameras[i].projection, &a, &b))
        a = b = 0.0f;
    ShadowFilterMaths::FilterWidths(kind0Softness, cellScale, texels, a, b, &row[0], &row[1]);
    row[2] = ShadowFilterMaths::ColumnValue(kind0Table, kind0Mode, cube ? 0u : i);
    row[3] = 0.0f;
}

// Only a kind 0 filter with option A has a second texture; a resource that is not a texture falls
// back to the white one.
const TextureHandle* LightShadowPart::FilterTexture() const
{
    if (!filter || filter->kind != 0 || !kind0OptionA)
        return nullptr;
    const auto* record =
        kind0Texture ? static_cast<const QkResourceRecord*>(kind0Texture->resource) : nullptr;
    return record && record->type == QK_RES_TEXTURE ? static_cast<const TextureHandle*>(record)
                                                    : qdGetWhiteTexture();
}

// For a cascade, 0.5 in cascade 0's projection against 0.25 in its own gives 2; cube faces and
// out-of-range indices give 1.
void LightShadowPart::CellScale(uint32_t i, float* x, float* y) const
{
    *x = *y = 1.0f;
    if (cube || cameraCount == 0 || i >= cameraCount)
        return;
    // A projection's extent is the inverse of its scale: cascade i's size over cascade 0's.
    const Matrix44& first = cameras[0].projection;
    const Matrix44& own = cameras[i].projection;
    if (own.m[0][0] != 0.0f && first.m[0][0] != 0.0f)
        *x = first.m[0][0] / own.m[0][0];
    if (own.m[1][1] != 0.0f && first.m[1][1] != 0.0f)
        *y = first.m[1][1] / own.m[1][1];
}

// A camera with no cell gets scale 0, which ReceiverUploads treats as unused.
ShadowCellPosition LightShadowPart::CellViewport(uint32_t i) const
{
    if (i >= cameraCount || entries[i].cellSize == SHADOW_CELL_NONE)
        return {0.0f, 0.0f, 0.0f};
    return ShadowAtlas::CellPosition({entries[i].cellSize, entries[i].cellIndex});
}

// The volume size is the largest extent: 10, 20 and 5 give 20.
void DirLightObject::SetConstants(const LightData& d)
{
    scales[2] = d.coefficientB;
    coefficientB = d.coefficientB;
    extents[0] = d.extentX;
    extents[1] = d.extentY;
    extents[2] = d.range;
    float largest = extents[0] > extents[1] ? extents[0] : extents[1];
    volumeSize = extents[2] > largest ? extents[2] : largest;
}

void DirLightObject::GetBounds(float out[6]) const
{
    // The box spans ±x and ±y, and runs along local z from 0 to the range.
    const float x = extents[0], y = extents[1], z = extents[2];
    const float corners[8][3] = {{-x, -y, 0}, {x, -y, 0}, {-x, y, 0}, {x, y, 0},
                                 {-x, -y, z}, {x, -y, z}, {-x, y, z}, {x, y, z}};
    LightBoundsOfPoints(transform, corners, 8, out);
}

// A radius of 0 gives an inverse of 0; a volume scale of 1.2 with radius 5 gives volumeRadius 6.
void PointLightObject::SetConstants(const LightData& d)
{
    coefficientB = d.coefficientB;
    radius = d.radius;
    inverseRadius = radius != 0.0f ? 1.0f / radius : 0.0f;
    falloffPower = LightFalloffPower(d.falloffPower);
    volumeRadius = d.volumeScale * radius;
    volumeSize = radius;
}

void PointLightObject::GetBounds(float out[6]) const
{
    // An axis-aligned cube around the position with the larger of the two radii; the transform's
    // rotation plays no part.
    const float r = volumeRadius > radius ? volumeRadius : radius;
    const float p[3] = {position.x, position.y, position.z};
    for (int k = 0; k < 3; ++k)
    {
        out[k] = p[k] - r;
        out[k + 3] = p[k] + r;
    }
}

// Half the outer angle sets baseRadius: range 10 with a 90-degree cone gives 10 × tan(45°) = 10.
// The inner half-angle is the fraction times half the outer angle, and coneFactor is 1 / (cos
// inner − cos outer), or 0 when they are equal.
void SpotLightObject::SetConstants(const LightData& d)
{
    coefficientB = d.coefficientB;
    range = d.range;
    inverseRange = range != 0.0f ? 1.0f / range : 0.0f;
    const float a = d.outerConeAngle * kLightDegrees;
    baseRadius = range * std::tan(a * 0.5f);
    const float b = d.innerConeFraction * d.outerConeAngle * kLightDegrees * 0.5f;
    innerRadius = range * std::tan(b);
    falloffPower = LightFalloffPower(d.distanceFalloff);
    cosHalfOuter = std::cos(a * 0.5f);
    const float gap = std::cos(b) - cosHalfOuter;
    coneFactor = gap != 0.0f ? 1.0f / gap : 0.0f;
    // The drawn volume's length and base radius scale the cone by volumeScale and coneRadiusScale.
    volumeLength = d.volumeScale * range;
    volumeBaseRadius = std::tan(a * 0.5f) * volumeLength * d.coneRadiusScale;
    volumeSize = baseRadius > range ? baseRadius : range;
}

void SpotLightObject::GetBounds(float out[6]) const
{
    // The apex at the origin plus the square at the far end, each measured by the larger of the
    // light's and the volume's sizes.
    const float r = volumeBaseRadius > baseRadius ? volumeBaseRadius : baseRadius;
    const float z = volumeLength > range ? volumeLength : range;
    const float points[5][3] = {{0, 0, 0}, {-r, -r, z}, {r, -r, z}, {-r, r, z}, {r, r, z}};
    LightBoundsOfPoints(transform, points, 5, out);
}

// Matrix lights report the node bounds they store as they are.
void MatrixLightObject::GetBounds(float out[6]) const
{
    for (int k = 0; k < 6; ++k)
        out[k] = nodeBounds[k];
}
} // namespace tarsktech::lighting
