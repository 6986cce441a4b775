// The overlay renderable's common part: the per-frame copy, the blend record, the transform record and
// the resource watch.
#include "render/OverlayRenderable.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "render/PackHalfRangeColour.h"
#include "render/RenderLayer.h"

#include <cstring>

namespace tarsktech::engine::render
{
using tarsktech::overlay::BehaviourOverlay;

namespace
{
// Swaps rows and columns; out must not be the same matrix as m, or values would be read after
// being overwritten.
void TransposedOverlayMatrix(Matrix44& out, const Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m.m[c][r];
}
} // namespace

// Each factor is the screen scale divided by the display size, for example 1 / 1280; a display
// size of zero gives a factor of 0 rather than a division by zero.
void OverlayScreenFactors(BehaviourOverlay& overlay, float* fx, float* fy)
{
    float sx = 1.0f, sy = 1.0f, w = 0.0f, h = 0.0f;
    overlay.GetScreenScale(&sx, &sy);
    tarsktech::overlay::OverlayDisplaySize(&w, &h);
    *fx = w > 0.0f ? sx / w : 0.0f;
    *fy = h > 0.0f ? sy / h : 0.0f;
}

OverlayRenderable::OverlayRenderable()
{
    // The identity gives the constant block a valid transform before the first CopyCommon.
    qmMatrix44Identity(transform);
    // The WorldTransform record is written once here; CopyCommon later overwrites only its payload
    // in place.
    rcWriteWorldTransform(constants, sizeof constants, this, nullptr, &transform.m[0][0]);
}

OverlayRenderable::~OverlayRenderable()
{
    // The call names the base class because the derived parts are already destroyed by the time
    // this destructor runs.
    OverlayRenderable::Unbind();
}

void OverlayRenderable::Unbind()
{
    for (const TextureHandle*& t : textureBindings)
        t = nullptr;
    // blendBlock points into the freed block, so it is cleared together with it.
    QK_FREE(commandBlock);
    commandBlock = nullptr;
    blendBlock = nullptr;
}

uint32_t OverlayRenderable::WriteBlend(void* out, uint32_t room, uint32_t blendMode)
{
    // The two pairs are (value, state): the mode goes to state 3, and state 2 gets 1, or 0 when
    // the mode is 4.
    const uint32_t entries[2][2] = {{blendMode, 3}, {blendMode != 4 ? 1u : 0u, 2}};
    return rcWriteRenderStates(out, room, entries, 2, false);
}

void OverlayRenderable::CopyCommon(BehaviourOverlay& overlay)
{
    width = overlay.width, height = overlay.height;
    pivotX = overlay.pivotX, pivotY = overlay.pivotY;
    PackHalfRangeColour(&colour, overlay.colour[0], overlay.colour[1], overlay.colour[2], overlay.colour[3]);
    is3D = overlay.space != tarsktech::overlay::OVERLAY_SPACE_SCREEN ? 1u : 0u;
    if (is3D)
        transform = overlay.matrix;
    else
    {
        float fx = 0.0f, fy = 0.0f;
        OverlayScreenFactors(overlay, &fx, &fy);
        // On screen, the x and y columns are scaled by the screen factors; z and w stay at 1.
        qmMatScaleColumns(transform, overlay.matrix, {fx, fy, 1.0f, 1.0f});
    }
    Matrix44 t;
    TransposedOverlayMatrix(t, transform);
    // The payload is stored transposed, which is the form the world-space draw uses directly from
    // constants.
    std::memcpy(constants + rc::WT_PAYLOAD, &t, sizeof t);
}

const uint8_t* OverlayRenderable::TransformRecord(RenderLayer* layer)
{
    // In world space the stored constant block is reused; on screen a new record goes into the
    // layer's arena each call, because it depends on that layer's view.
    if (is3D)
        return constants;
    const uint32_t size = rcWriteConstantMatrices(nullptr, 0, nullptr, nullptr);
    uint8_t* record = layer->ArenaAppend(size);
    if (!record)
        return nullptr;
    Matrix44 matrices[2];
    Matrix44 screen, combined;
    qmMatrix44Identity(screen);
    if (const RenderViewData* view = layer->View())
        screen = view->screenTransform;
    qmMatMultiply(combined, screen, transform); // the transform first, then the screen transform
    // Registers take matrices transposed, as the constant block holds them.
    TransposedOverlayMatrix(matrices[0], combined);
    // The second matrix is the overlay transform without the screen transform.
    TransposedOverlayMatrix(matrices[1], transform);
    rcWriteConstantMatrices(record, size, nullptr, &matrices[0].m[0][0]);
    return record;
}

void OverlayResourceWatch::Watch(CFResource* const* resources, uint32_t n,
                                 int (*fn)(int, CFResource*, CFResource*, void*), void* user)
{
    Unwatch();
    // Null entries are skipped and at most three are kept, so count can be smaller than n.
    for (uint32_t i = 0; i < n && count < 3; ++i)
        if (resources[i])
            watched[count++] = resources[i];
    // Registering may report "loaded" at once: every watched slot is filled first.
    for (uint32_t i = 0; i < count; ++i)
        watched[i]->AddLoadCallback(&records[i], fn, user);
}

void OverlayResourceWatch::Unwatch()
{
    for (uint32_t i = 0; i < count; ++i)
        if (watched[i])
            watched[i]->RemoveLoadCallback(&records[i], false);
    for (CFResource*& r : watched)
        r = nullptr;
    count = 0;
}

bool OverlayResourceWatch::AllReady() const
{
    // An empty watch never counts as ready, so an overlay with no watched resources is never bound
    // through the load callback.
    if (count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!watched[i] || !watched[i]->Loaded())
            return false;
    return true;
}

} // namespace tarsktech::engine::render
