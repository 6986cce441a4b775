// Render viewports: the layer list, the view matrices and the per-frame draw through scissor rectangles.
#include "render/RenderViewport.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "render/RenderCommand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// One matrix of 16 four-byte floats.
constexpr uint32_t kMatrixBytes = 64;

void Transposed(Matrix44& out, const Matrix44& m)
{
    qmMatTranspose(out, m);
}
} // namespace

RenderViewport::RenderViewport() : m_layers(qkAllocDesc(QK_AD_RENDER))
{
    for (Matrix44* m : {&projection, &viewProjection, &view, &screenTransform, &inverseProjection,
                        &inverseView, &viewProjectionT, &viewT, &projectionT, &screenTransformT})
        qmMatrix44Identity(*m);
    viewData.cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    qmMatrix44Identity(viewData.screenTransform);
    // Two matrices, eight registers: 0-3 the world-to-clip matrix at every Draw, 4-7 the identity.
    float matrices[32] = {};
    // Indices 0, 5, 10 and 15 are the diagonal of each 4 by 4 block, so both matrices start as
    // identity.
    for (int i = 0; i < 4; ++i)
        matrices[i * 5] = matrices[16 + i * 5] = 1.0f;
    // The first call with no buffer measures; the second writes. If the allocation fails, Draw
    // skips its constant update.
    m_constantsSize = rcWriteConstantMatrices(nullptr, 0, nullptr, matrices);
    m_constants = static_cast<uint8_t*>(QK_ALLOC(m_constantsSize, qkAllocDesc(QK_AD_RENDER)));
    if (m_constants)
        rcWriteConstantMatrices(m_constants, m_constantsSize, nullptr, matrices);
}

RenderViewport::~RenderViewport()
{
    Release();
}

RenderLayer* RenderViewport::AddLayer(const RenderLayerRequest& request)
{
    // Layers are keyed by the hash of their name, so an empty name or a hash already in the list
    // adds nothing.
    if (!request.name || !request.name[0])
        return nullptr;
    const uint32_t hash = qkNameHash(request.name);
    if (FindLayer(hash))
        return nullptr;
    const AllocDesc* desc = request.desc ? request.desc : qkAllocDesc(QK_AD_RENDER);
    void* memory =
        qkAllocate(sizeof(RenderLayer), desc, QK_KIND_RAW, alignof(RenderLayer), __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    RenderLayer* layer = new (memory) RenderLayer(hash, request.desc);
    uint32_t at = m_layers.Count();
    // The new layer goes before or after the layer with the reference hash; an unknown or zero
    // reference puts it at the end.
    if (request.referenceHash)
        for (uint32_t i = 0; i < m_layers.Count(); ++i)
            if (m_layers[i]->nameHash == request.referenceHash)
            {
                at = request.before ? i : i + 1;
                break;
            }
    if (!m_layers.PushBack(layer))
    {
        // A failed push undoes the placement construction before freeing the memory.
        layer->~RenderLayer();
        QK_FREE(memory);
        return nullptr;
    }
    // Move the new layer from the end to its place.
    for (uint32_t i = m_layers.Count() - 1; i > at; --i)
        m_layers[i] = m_layers[i - 1];
    m_layers[at] = layer;
    return layer;
}

RenderLayer* RenderViewport::FindLayer(uint32_t nameHash) const
{
    for (uint32_t i = 0; i < m_layers.Count(); ++i)
        if (m_layers[i]->nameHash == nameHash)
            return m_layers[i];
    return nullptr;
}

void RenderViewport::SetMatrices(const Matrix44& viewMatrix, const Matrix44& projectionMatrix,
                                 const Matrix44& screen, float h, float v, float nearD, float farD,
                                 float depthBias, int flag)
{
    // The screen transform acts after the projection.
    qmMatMultiply(projection, screen, projectionMatrix);
    // The depth bias is added to the combined projection after the screen transform has been
    // applied.
    projection.m[3][2] += depthBias;
    screenTransform = screen;
    view = viewMatrix;
    // A view or projection that cannot be inverted leaves an identity inverse.
    if (!qmMatInverseAffine(inverseView, view))
        qmMatrix44Identity(inverseView);
    // The camera position is the fourth row of the inverse view.
    viewData.cameraPosition = {inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2],
                               inverseView.m[3][3]};
    qmMatMultiply(viewProjection, projection, view);
    if (!qmMatInverse(inverseProjection, projection))
        qmMatrix44Identity(inverseProjection);
    Transposed(viewProjectionT, viewProjection);
    Transposed(viewT, view);
    Transposed(projectionT, projection);
    Transposed(screenTransformT, screenTransform);
    fovH = h;
    fovV = v;
    // A horizontal field of view of pi/2 gives tan(pi/4) = 1, so the stored value is 1.
    inverseTanHalfFovH = 1.0f / std::tan(h * 0.5f);
    nearDistance = nearD;
    farDistance = farD;
    viewportFlags = static_cast<uint8_t>((viewportFlags & ~RV_MATRIX_FLAG) | (flag ? RV_MATRIX_FLAG : 0));

    viewData.viewProjectionT = viewProjectionT;
    viewData.screenTransform = screenTransform;
    viewData.viewT = viewT;
    viewData.projectionT = projectionT;
    Matrix44 inverseViewAffine = inverseView;
    Transposed(viewData.inverseViewT, inverseViewAffine);
    Transposed(viewData.inverseProjectionT, inverseProjection);
    viewData.view = view;
}

void RenderViewport::SetRects(const float (*r)[4], uint8_t count)
{
    rects = r;
    // A null rectangle list always means no rectangles, whatever count is given.
    rectCount = r ? count : 0;
}

void RenderViewport::Draw()
{
    const uint32_t count = m_layers.Count();
    if (count == 0)
        return;
    // At each Draw, the first matrix of the constants is refreshed with the current transposed
    // view-projection.
    if (m_constants)
        std::memcpy(m_constants + rc::CM_PAYLOAD, &viewProjectionT, kMatrixBytes);
    bool scissor = false;
    keptCount = 0;
    if (rectCount && (viewportFlags & RV_SCISSOR_RECTS) && rects)
    {
        for (uint32_t i = 0; i < rectCount && keptCount < RL_MAX_SCISSOR_RECTS; ++i)
        {
            // Clipped to the unit square; only rectangles with area stay.
            const float x0 = std::max(rects[i][0], 0.0f), y0 = std::max(rects[i][1], 0.0f);
            const float x1 = std::min(rects[i][0] + rects[i][2], 1.0f);
            const float y1 = std::min(rects[i][1] + rects[i][3], 1.0f);
            if (x1 - x0 > 0.0f && y1 - y0 > 0.0f)
            {
                float* k = m_kept[keptCount++];
                k[0] = x0, k[1] = y0, k[2] = x1 - x0, k[3] = y1 - y0;
            }
        }
        if (keptCount == 0)
            return; // every rectangle clipped away: nothing this frame
        // A single kept rectangle covering the whole unit square needs no scissor test.
        scissor = !(keptCount == 1 && m_kept[0][2] * m_kept[0][3] == 1.0f);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderLayer* layer = m_layers[i];
        layer->SetView(&viewData);
        // Layers not marked RL_SCISSORED, or any layer when no scissor is needed, get their
        // rectangles cleared and draw once as a group.
        if (!scissor || !(layer->flags & RL_SCISSORED))
        {
            layer->SetScissorRects(nullptr, nullptr, 0);
            layer->Draw(RenderLayer::DrawMethod::Group);
            continue;
        }
        layer->SetScissorRects(m_kept, m_pixels, static_cast<uint8_t>(keptCount));
        // The test is on only around this layer's draw, and several rectangles use the
        // multi-rectangle draw.
        layer->SetScissorEnable(true);
        layer->Draw(keptCount == 1 ? RenderLayer::DrawMethod::Group : RenderLayer::DrawMethod::MultiRect);
        layer->SetScissorEnable(false);
    }
    RenderLayer* last = m_layers[count - 1];
    qdInitDeviceStateBlock(&last->mirror); // back to the defaults without device calls
}

void RenderViewport::Release()
{
    for (uint32_t i = 0; i < m_layers.Count(); ++i)
    {
        RenderLayer* layer = m_layers[i];
        // Each layer is released and destroyed before its memory goes back; the list is then
        // emptied and the constants freed.
        layer->Release();
        layer->~RenderLayer();
        QK_FREE(layer);
    }
    m_layers.Resize(0);
    QK_FREE(m_constants);
    m_constants = nullptr;
}
