// Light volume draws.
#include "render/lighting/LightVolumeDraw.h"

#include <cmath>
#include <cstring>

#include "kernel/qmMatrix.h"
#include "render/RenderCommand.h"
#include "render/ModelDrawTable.h"
#include "render/RenderLayer.h"
#include "render/ShapeProducers.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightMaterialConstants.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LightVolumes.h"

namespace tarsktech::lighting
{
namespace
{
// Packs the shape's stream record, its per-level draw records and its level count into a
// LightKindDraw, in the aggregate's member order.
LightKindDraw LightKindOf(const VolumeShape& s)
{
    return {s.streamRecord, s.levelDraw, s.levelCount};
}

// A null record is skipped. This lets callers pass optional blocks, such as a missing pass
// selector or full-screen state, without branching.
void LightAppendIf(RenderLayer* layer, const uint8_t* record)
{
    if (record)
        layer->AppendCommand(record);
}

// Any nonzero flag picks variant 1. Resource blocks are indexed as variant * 3 + volume mode, so
// only the first two groups of three are reached through this.
uint32_t LightVariant(uint32_t flag)
{
    return flag ? 1u : 0u;
}

// The viewer a point light's sphere level is measured from: the view's eye and its vertical scale.
CameraRecord LightViewer(const RenderLayer* layer)
{
    // Without a view, the viewer sits at the origin with a scale of 1, so the metric becomes size
    // over the distance from the origin.
    CameraRecord c = {{0.0f, 0.0f, 0.0f}, 1.0f};
    if (const RenderViewData* v = layer->View())
    {
        c.position = {v->cameraPosition.x, v->cameraPosition.y, v->cameraPosition.z};
        // The diagonal entry is the same in the transposed matrix, so reading projectionT gives
        // the projection's vertical scale directly.
        c.sizeFactor = v->projectionT.m[1][1];
    }
    return c;
}

// The material pass a SetPass record selects; pass 0 without one.
uint32_t LightSelectedPass(const uint8_t* passSelector)
{
    // Reads the pass number from the record's second byte.
    return passSelector ? passSelector[1] : 0u;
}

bool LightReady(const LightRenderObject& light, const uint8_t* lightingMaterial)
{
    // Every DrawVolume and the matrix light's Draw return early unless the shared draw data, its
    // deferred resources and a lighting material are all present.
    return light.shared && light.shared->resources && lightingMaterial;
}

bool LightHasStencilObject(const LightRenderObject& light)
{
    // The option bit alone is not enough. Without an attached object, the light falls back to the
    // stock volume's marking.
    return (light.OptionByte() & LIGHT_OPTION_STENCIL_OBJECT) && light.stencilObject;
}

// The lighting draw where the stencil marks: the stencil-tested block of the variant and volume mode.
void LightStencilTestedDraw(RenderLayer* layer, LightRenderObject& light, const LightKindDraw& kind,
                            uint32_t level, const uint8_t* passSelector, const uint8_t* lightingMaterial,
                            uint32_t variant, const uint8_t* transform, const LightCamera& camera,
                            uint32_t blockRows)
{
    // An out-of-range level or a missing draw record appends nothing, so no state blocks are left
    // without a draw. For example, with drawCount 4, level 3 draws and level 4 does not.
    if (level >= kind.drawCount || !kind.drawRecords[level])
        return;
    const DeferredLightResources* r = light.shared->resources;
    // Each variant has three blocks, one per volume mode. For example, variant 1 with volume mode
    // 2 selects block 5.
    LightAppendIf(layer, r->StencilTested(variant * 3 + (light.drawFlags & LIGHT_DRAW_VOLUME_MODE)));
    LightAppendIf(layer, passSelector);
    LightAppendIf(layer, kind.stateBlock);
    LightAppendIf(layer, lightingMaterial);
    // The light's constants follow its material, covering blockRows rows of its constant block,
    // with the pass taken from the selector or 0.
    LightMaterialConstants::AppendForLight(layer, light, camera, LightSelectedPass(passSelector), blockRows);
    // The draw record is appended, then its transform constants, the order every draw in this file
    // uses.
    layer->AppendDraw(kind.drawRecords[level]);
    layer->AppendConstants(transform);
}
} // namespace

const uint8_t* LightPassSelectorRecord(uint32_t i)
{
    // A function-local static is built once on first use: one 4-byte SetPass record per pass
    // index.
    static const struct Records
    {
        uint8_t r[LIGHT_PASS_SELECTOR_COUNT][4];
        Records()
        {
            for (uint32_t k = 0; k < LIGHT_PASS_SELECTOR_COUNT; ++k)
                rcWriteSetPass(r[k], sizeof r[k], uint8_t(k));
        }
    } records;
    // Out-of-range indices give null, which LightAppendIf skips and LightSelectedPass reads as
    // pass 0.
    return i < LIGHT_PASS_SELECTOR_COUNT ? records.r[i] : nullptr;
}

bool LightDrawShared::FromStock(LightDrawShared& out, const DeferredLightResources* resources,
                                const FullScreenShapeProducer* fullScreen)
{
    // Resetting first means a failed call leaves null resources, which LightReady rejects for
    // every light.
    out = LightDrawShared();
    if (!resources)
        return false;
    out.resources = resources;
    // Copies the stock producers' record pointers as they are at this call; later changes to the
    // producers are not seen until FromStock runs again.
    out.box = LightKindOf(BoxShapeProducer::shape);
    out.cone = LightKindOf(CConeShapeProducer::shape);
    out.sphere = LightKindOf(CSphereShapeProducer::shape);
    if (fullScreen)
    {
        // The full-screen state is slot 1 of the producer's stream records. Without a producer,
        // fullScreenDraw stays null and the directional full-screen path draws nothing.
        out.fullScreenState = fullScreen->streamRecord[1];
        out.fullScreenDraw = fullScreen->drawRecord;
        out.fullScreenTransform = fullScreen->transformRecord;
    }
    return true;
}

Matrix44 LightVolumeDraw::WorldMatrix(const LightRenderObject& light, const float scale[3], bool rotate)
{
    // Starts zeroed. Row 3 carries the translation, following the row-vector convention.
    Matrix44 w = {};
    for (int i = 0; i < 3; ++i)
    {
        if (rotate)
        {
            const float* row = light.transform.m[i];
            // Dividing by the row's length removes the light transform's own scale and keeps only
            // its direction. For example, row (0, 2, 0) with scale 5 gives (0, 5, 0). A near-zero
            // row falls back to the axis row scaled by scale[i].
            const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
            for (int k = 0; k < 3; ++k)
                w.m[i][k] = len > QM_SMALL ? row[k] / len * scale[i] : (i == k ? scale[i] : 0.0f);
        }
        else
            w.m[i][i] = scale[i];
    }
    w.m[3][0] = light.position.x;
    w.m[3][1] = light.position.y;
    w.m[3][2] = light.position.z;
    w.m[3][3] = 1.0f;
    return w;
}

const uint8_t* LightVolumeDraw::TransformRecord(RenderLayer* layer, const Matrix44& world,
                                                const LightCamera& camera)
{
    // Asking the writer with no buffer returns the record's size.
    const uint32_t size = rcWriteConstantMatrices(nullptr, 0, nullptr, nullptr);
    // When the arena is full, this returns null and the caller drops the draw.
    uint8_t* record = layer->ArenaAppend(size);
    if (!record)
        return nullptr;
    Matrix44 worldT, viewProjectionT, wvp;
    // Both matrices are transposed before the product, so the record holds the combined matrix and
    // the world matrix in the transposed form the shaders read.
    qmMatTranspose(worldT, world);
    qmMatTranspose(viewProjectionT, camera.viewProjection);
    qmMatMultiply(wvp, worldT, viewProjectionT);
    float matrices[32];
    // Each matrix is 16 floats (64 bytes). The combined matrix fills floats 0 to 15 and the world
    // matrix fills 16 to 31.
    std::memcpy(matrices, &wvp.m[0][0], 64);
    std::memcpy(matrices + 16, &worldT.m[0][0], 64);
    rcWriteConstantMatrices(record, size, nullptr, matrices);
    return record;
}

bool LightVolumeDraw::ViewerOutside(const RenderLayer* layer, const Vec3& centre, float radius)
{
    const RenderViewData* v = layer ? layer->View() : nullptr;
    if (!v)
        return false;
    const Matrix44& p = v->projectionT; // transposed: m[3][2] is the w column's z entry
    // Only a perspective view passes: w must take view z, and both scales must be positive. Any
    // other view returns false, which keeps the stencil path.
    if (p.m[3][2] != 1.0f || p.m[2][2] == 0.0f || p.m[0][0] <= 0.0f || p.m[1][1] <= 0.0f)
        return false;
    // With clip z = a * z + b, the near plane is where clip z is 0, at z = -b / a. For example, a
    // = 1.001 and b = -0.1001 give near 0.1. A negative or NaN result is rejected.
    const float nearZ = -p.m[2][3] / p.m[2][2];
    if (!(nearZ >= 0.0f))
        return false;
    // The farthest the near rectangle reaches from the eye.
    const float sx = 1.0f / p.m[0][0], sy = 1.0f / p.m[1][1];
    // This is the distance from the eye to a corner of the near rectangle, near * |(sx, sy, 1)|.
    // For example, near 0.1 with sx = sy = 1 gives about 0.173.
    const float reach = nearZ * std::sqrt(1.0f + sx * sx + sy * sy);
    const float dx = centre.x - v->cameraPosition.x, dy = centre.y - v->cameraPosition.y,
                dz = centre.z - v->cameraPosition.z;
    // A 1% margin is added to the radius, and squared distances are compared. For example, radius
    // 10 and reach 0.173 give a limit of 10.273, so an eye 11 away counts as outside.
    const float limit = radius * 1.01f + reach;
    return dx * dx + dy * dy + dz * dz > limit * limit;
}

void LightVolumeDraw::MarkLightClear(RenderLayer* layer, LightRenderObject& light, const LightKindDraw& kind,
                                     uint32_t markLevel, uint32_t lightLevel, const uint8_t* passSelector,
                                     const uint8_t* lightingMaterial, uint32_t variant,
                                     const uint8_t* transform, const LightCamera& camera, uint32_t blockRows,
                                     bool viewerOutside)
{
    const DeferredLightResources* r = light.shared->resources;
    const uint32_t volumeMode = light.drawFlags & LIGHT_DRAW_VOLUME_MODE;
    // Source-alpha blending (mode 2) darkens where the light adds nothing, so it keeps the stencil.
    if (viewerOutside && volumeMode != 2 && r->FrontFaced(variant * 3 + volumeMode))
    {
        // In this path a missing marking-level record draws nothing at all; there is no fallback
        // to the stencil path.
        if (markLevel >= kind.drawCount || !kind.drawRecords[markLevel])
            return;
        // The front-faced block with the same variant and mode index replaces the stencil-tested
        // one. The marking level's mesh is drawn once, with no marks to test.
        layer->AppendCommand(r->FrontFaced(variant * 3 + volumeMode));
        LightAppendIf(layer, passSelector);
        LightAppendIf(layer, kind.stateBlock);
        LightAppendIf(layer, lightingMaterial);
        LightMaterialConstants::AppendForLight(layer, light, camera, LightSelectedPass(passSelector),
                                               blockRows);
        layer->AppendDraw(kind.drawRecords[markLevel]);
        layer->AppendConstants(transform);
        return;
    }
    // Marking, lighting, then clearing with StencilClear: lighting tests the marks the first draw
    // wrote, and the last draw resets them.
    LightDraw::Emit(layer, light.marking, kind, markLevel, transform, nullptr);
    LightStencilTestedDraw(layer, light, kind, lightLevel, passSelector, lightingMaterial, variant, transform,
                           camera, blockRows);
    LightDraw::Emit(layer, light.marking, kind, markLevel, transform, r->StencilClear());
}

void LightVolumeDraw::DrawStencilObject(RenderLayer* layer, const LightRenderObject& light,
                                        const uint8_t* transform, const uint8_t* stencilClear)
{
    // Nothing is drawn without an object or a transform record.
    if (!light.stencilObject || !transform)
        return;
    // There are at most two prefix records: the light's SetPass when it has a pass byte, then the
    // stencil clear. n counts them.
    const uint8_t* prefix[2];
    uint32_t n = 0;
    if (light.marking.passByte)
        prefix[n++] = light.marking.setPass;
    if (stencilClear)
        prefix[n++] = stencilClear;
    layer->SubmitMeshWithRecord(&light.stencilObject->table, transform, prefix, n, 0, 0, 0);
}

void LightVolumeDraw::StencilObjectMarkLightClear(RenderLayer* layer, LightRenderObject& light,
                                                  const LightKindDraw& kind, uint32_t lightLevel,
                                                  const uint8_t* passSelector,
                                                  const uint8_t* lightingMaterial, uint32_t variant,
                                                  const uint8_t* transform, const Matrix44& objectWorld,
                                                  const LightCamera& camera, uint32_t blockRows)
{
    // The object gets its own transform record from objectWorld. The stock shape's transform is
    // used only for the lighting draw.
    const uint8_t* objectTransform = TransformRecord(layer, objectWorld, camera);
    if (!objectTransform)
        return;
    // The object marks, the stock shape lights at lightLevel, and the object clears with the same
    // object transform.
    DrawStencilObject(layer, light, objectTransform, nullptr);
    LightStencilTestedDraw(layer, light, kind, lightLevel, passSelector, lightingMaterial, variant, transform,
                           camera, blockRows);
    DrawStencilObject(layer, light, objectTransform, light.shared->resources->StencilClear());
}

// --- Dir -----------------------------------------------------------------------------------------------

void DirLightObject::UploadConstants(const LightCamera& camera)
{
    LightConstantBlocks::Dir(*this, camera, constantRows);
}

void DirLightObject::Draw(RenderLayer* layer, uint32_t flag)
{
    // Drawing with no pass selector uses the light's own lighting state as the material.
    DrawVolume(layer, nullptr, lightingState, LightVariant(flag));
}

void DirLightObject::DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* material,
                                uint32_t variant)
{
    if (!layer || !LightReady(*this, material))
        return;
    const LightCamera camera = LightCameraFromView(layer->View());
    // The constants are refreshed on every draw before any record is appended.
    UploadConstants(camera);
    const LightDrawShared& s = *shared;
    // With unit scale, a stencil object keeps its own size and is only rotated and placed.
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    if (LightHasStencilObject(*this))
    {
        // The box is scaled by the extents and lights at level 0, while the object does the
        // marking.
        const Matrix44 world = LightVolumeDraw::WorldMatrix(*this, extents, true);
        if (const uint8_t* transform = LightVolumeDraw::TransformRecord(layer, world, camera))
            LightVolumeDraw::StencilObjectMarkLightClear(
                layer, *this, s.box, 0, passSelector, material, variant, transform,
                LightVolumeDraw::WorldMatrix(*this, unit, true), camera, LIGHT_DIR_ROWS);
        return;
    }
    if (OptionByte() & LIGHT_OPTION_FULL_SCREEN)
    {
        if (!s.fullScreenDraw)
            return;
        // The full-screen path has no marking or clearing. It uses the unmasked block for the
        // variant and volume mode, then draws one quad.
        LightAppendIf(layer, s.resources->Unmasked(variant * 3 + (drawFlags & LIGHT_DRAW_VOLUME_MODE)));
        LightAppendIf(layer, passSelector);
        LightAppendIf(layer, s.fullScreenState);
        LightAppendIf(layer, material);
        LightMaterialConstants::AppendForLight(layer, *this, camera, LightSelectedPass(passSelector),
                                               LIGHT_DIR_ROWS);
        layer->AppendDraw(s.fullScreenDraw);
        if (s.fullScreenTransform)
            layer->AppendConstants(s.fullScreenTransform);
        return;
    }
    const Matrix44 world = LightVolumeDraw::WorldMatrix(*this, extents, true);
    const uint8_t* transform = LightVolumeDraw::TransformRecord(layer, world, camera);
    if (!transform)
        return;
    // With clip planes, box level 1 marks; lighting always uses level 0. No viewerOutside is
    // passed, so directional boxes always take the stencil path.
    const uint32_t mark = (OptionByte() & LIGHT_OPTION_CLIP_PLANES) ? 1 : 0;
    LightVolumeDraw::MarkLightClear(layer, *this, s.box, mark, 0, passSelector, material, variant, transform,
                                    camera, LIGHT_DIR_ROWS);
}

// --- Point ---------------------------------------------------------------------------------------------

void PointLightObject::UploadConstants(const LightCamera& camera)
{
    LightConstantBlocks::Point(*this, camera, constantRows);
}

void PointLightObject::TessellationLevels(const CameraRecord& camera, int* marking, int* lighting) const
{
    // The clip-plane bit forces marking level 3 in TessellationLevels.
    LightVolumes::TessellationLevels(ScreenMetric(camera), (OptionByte() & LIGHT_OPTION_CLIP_PLANES) != 0,
                                     marking, lighting);
}

void PointLightObject::Draw(RenderLayer* layer, uint32_t flag)
{
    DrawVolume(layer, nullptr, lightingState, LightVariant(flag));
}

void PointLightObject::DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* material,
                                  uint32_t variant)
{
    if (!layer || !LightReady(*this, material))
        return;
    const LightCamera camera = LightCameraFromView(layer->View());
    UploadConstants(camera);
    // A uniform radius is used, without rotation, since the sphere looks the same from every
    // direction.
    const float scale[3] = {volumeRadius, volumeRadius, volumeRadius};
    const uint8_t* transform =
        LightVolumeDraw::TransformRecord(layer, LightVolumeDraw::WorldMatrix(*this, scale, false), camera);
    if (!transform)
        return;
    int mark = 0, light = 0;
    // For example, a metric of 0.1 scales to 2, giving marking 2 and lighting 1.
    TessellationLevels(LightViewer(layer), &mark, &light);
    if (LightHasStencilObject(*this))
    {
        const float unit[3] = {1.0f, 1.0f, 1.0f};
        LightVolumeDraw::StencilObjectMarkLightClear(
            layer, *this, shared->sphere, uint32_t(light), passSelector, material, variant, transform,
            LightVolumeDraw::WorldMatrix(*this, unit, false), camera, LIGHT_POINT_ROWS);
        return;
    }
    const bool outside =
        LightVolumeDraw::ViewerOutside(layer, position, volumeRadius * CSphereShapeProducer::levelRadius[0]);
    LightVolumeDraw::MarkLightClear(layer, *this, shared->sphere, uint32_t(mark), uint32_t(light),
                                    passSelector, material, variant, transform, camera, LIGHT_POINT_ROWS,
                                    outside);
}

// --- Spot ----------------------------------------------------------------------------------------------

void SpotLightObject::UploadConstants(const LightCamera& camera)
{
    LightConstantBlocks::Spot(*this, camera, constantRows);
}

void SpotLightObject::Draw(RenderLayer* layer, uint32_t flag)
{
    DrawVolume(layer, nullptr, lightingState, LightVariant(flag));
}

void SpotLightObject::DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* material,
                                 uint32_t variant)
{
    if (!layer || !LightReady(*this, material))
        return;
    const LightCamera camera = LightCameraFromView(layer->View());
    UploadConstants(camera);
    // The base radius is used across x and y, and the length along the volume's z axis.
    const float scale[3] = {volumeBaseRadius, volumeBaseRadius, volumeLength};
    const uint8_t* transform =
        LightVolumeDraw::TransformRecord(layer, LightVolumeDraw::WorldMatrix(*this, scale, true), camera);
    if (!transform)
        return;
    // The same level, 2 with clip planes or 1 without, is used for both marking and lighting.
    const uint32_t level = (OptionByte() & LIGHT_OPTION_CLIP_PLANES) ? 2 : 1;
    if (LightHasStencilObject(*this))
    {
        const float unit[3] = {1.0f, 1.0f, 1.0f};
        LightVolumeDraw::StencilObjectMarkLightClear(
            layer, *this, shared->cone, level, passSelector, material, variant, transform,
            LightVolumeDraw::WorldMatrix(*this, unit, true), camera, LIGHT_SPOT_ROWS);
        return;
    }
    // The cone inside the sphere about its middle that reaches its apex and its base's rim, with room
    // for the levels' outward scale.
    const float* z = this->transform.m[2]; // the volume's length runs along it, as in WorldMatrix
    const float zLength = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    const float half = volumeLength * 0.5f, toMiddle = zLength > QM_SMALL ? half / zLength : 0.0f;
    // The z row is normalised, then moved half the length. For example, row (0, 0, 2) with length
    // 10 gives toMiddle 2.5, so the middle is position + (0, 0, 5). A degenerate row leaves the
    // middle at position.
    const Vec3 middle = {position.x + z[0] * toMiddle, position.y + z[1] * toMiddle, position.z + z[2] * toMiddle};
    // For example, half 5 and base radius 12 give 13, which is then scaled by levelScale[0] and a
    // 5% margin.
    const float reach = std::sqrt(half * half + volumeBaseRadius * volumeBaseRadius) *
                        CConeShapeProducer::levelScale[0] * 1.05f;
    const bool outside = LightVolumeDraw::ViewerOutside(layer, middle, reach);
    LightVolumeDraw::MarkLightClear(layer, *this, shared->cone, level, level, passSelector, material, variant,
                                    transform, camera, LIGHT_SPOT_ROWS, outside);
}

// --- Matrix --------------------------------------------------------------------------------------------

void MatrixLightObject::UploadMatrices(const LightCamera& camera)
{
    LightConstantBlocks::MatrixMatrices(*this, camera, matrixRows);
}

void MatrixLightObject::UploadColours()
{
    LightConstantBlocks::MatrixColours(*this, constantRows);
}

void MatrixLightObject::Draw(RenderLayer* layer, uint32_t flag)
{
    if (!layer || !LightReady(*this, lightingState))
        return;
    const LightCamera camera = LightCameraFromView(layer->View());
    // The matrix light's own world matrix is the transform; no WorldMatrix is built from it.
    const uint8_t* transform = LightVolumeDraw::TransformRecord(layer, world, camera);
    if (!transform)
        return;
    const LightDrawShared& s = *shared;
    const uint32_t variant = LightVariant(flag);
    const bool object = LightHasStencilObject(*this);
    // Marking is done by the stencil object when one is attached, otherwise by box level 0.
    if (object)
        LightVolumeDraw::DrawStencilObject(layer, *this, transform, nullptr);
    else
        LightDraw::Emit(layer, marking, s.box, 0, transform, nullptr);
    // The matrices are refreshed after the marking records. The colours are refreshed only when
    // box level 0 has a draw record.
    UploadMatrices(camera);
    if (s.box.drawCount && s.box.drawRecords[0])
    {
        // The block is fixed at volume mode 1 (index variant * 3 + 1), whatever the light's
        // drawFlags hold.
        LightAppendIf(layer, s.resources->StencilTested(variant * 3 + 1));
        // The light's own state block comes before the box's state block and the lighting state.
        LightAppendIf(layer, ownStateBlock);
        LightAppendIf(layer, s.box.stateBlock);
        LightAppendIf(layer, lightingState);
        UploadColours();
        LightMaterialConstants::AppendForLight(layer, *this, camera, 0, LIGHT_MATRIX_COLOUR_ROWS);
        layer->AppendDraw(s.box.drawRecords[0]);
        layer->AppendConstants(transform);
    }
    // Clearing uses the same mesh that marked, with the stencil-clear block.
    if (object)
        LightVolumeDraw::DrawStencilObject(layer, *this, transform, s.resources->StencilClear());
    else
        LightDraw::Emit(layer, marking, s.box, 0, transform, s.resources->StencilClear());
}
} // namespace tarsktech::lighting
