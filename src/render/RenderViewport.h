// A render viewport: one view of a world with its matrices, optional scissor rectangles and its ordered
// list of named render layers. Main thread, inside the render stage.
#pragma once

#include "kernel/TFArray.h"
#include "kernel/qmTypes.h"
#include "render/RenderLayer.h"

#include <cstdint>

struct AllocDesc;

// Viewport flags.
constexpr uint8_t RV_MATRIX_FLAG = 0x1;   // the flag given to SetMatrices
constexpr uint8_t RV_SCISSOR_RECTS = 0x2; // the rectangles are in force

struct RenderLayerRequest
{
    const char* name;
    uint32_t referenceHash; // 0: append
    bool before;            // insert before the reference layer, else after it
    const AllocDesc* desc;  // null: the "Render" descriptor
};

class RenderViewport
{
  public:
    RenderViewport();
    ~RenderViewport();
    RenderViewport(const RenderViewport&) = delete;
    RenderViewport& operator=(const RenderViewport&) = delete;

    // The new layer, or null for an empty or repeated name or when memory runs out.
    RenderLayer* AddLayer(const RenderLayerRequest& request);
    RenderLayer* FindLayer(uint32_t nameHash) const;
    void SetMatrices(const Matrix44& view, const Matrix44& projection, const Matrix44& screenTransform,
                     float fovH, float fovV, float nearDistance, float farDistance, float depthBias,
                     int flag);
    // The rectangles {x, y, width, height} in normalised target coordinates; the viewport keeps the pointer.
    void SetRects(const float (*rects)[4], uint8_t count);
    // Draws every layer, first to last, through the rectangles in force.
    void Draw();
    // Releases and deletes every layer and frees the constants block.
    void Release();

    uint32_t LayerCount() const { return m_layers.Count(); }
    RenderLayer* Layer(uint32_t i) const { return m_layers[i]; }
    const uint8_t* Constants() const { return m_constants; }
    // The rectangles kept by the last Draw (at most 128) and how many.
    uint32_t keptCount = 0;

    uint8_t rectCount = 0;
    uint8_t viewportFlags = RV_SCISSOR_RECTS;
    const float (*rects)[4] = nullptr;
    float fovH = 0.0f, fovV = 0.0f, inverseTanHalfFovH = 0.0f;
    Matrix44 projection, viewProjection, view, screenTransform, inverseProjection, inverseView;
    Matrix44 viewProjectionT, viewT, projectionT, screenTransformT;
    float nearDistance = 0.0f, farDistance = 0.0f;
    // What the layers read of this view (kept in step by SetMatrices).
    RenderViewData viewData = {};

  private:
    TFArray<RenderLayer*> m_layers;
    uint8_t* m_constants = nullptr;
    uint32_t m_constantsSize = 0;
    float m_kept[RL_MAX_SCISSOR_RECTS][4] = {};
    int32_t m_pixels[RL_MAX_SCISSOR_RECTS][4] = {};
};
