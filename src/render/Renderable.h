// Renderables: the objects that draw into render layers. The sort key's low byte selects the layer, its
// upper 24 bits the order.
#pragma once

#include <cstdint>

class CFCamera;
class RenderLayer;

// What a pass hands each renderable it draws.
struct RenderDrawContext
{
    const void* view[2];
    CFCamera* camera;
    RenderLayer* layer;
    uint16_t variant; // which variant (props: which level of detail) to draw
    uint32_t depth;   // clamped to 0xFFFFFF in keys
    uint32_t passMask;
    uint32_t orderWord; // its second byte is the order class of the keys
};

constexpr uint32_t RENDERABLE_DEFAULT_KEY = 0xFFFFFF00u; // layer 0, the last order
constexpr uint32_t RENDERABLE_NO_FORMAT = 11;

class Renderable
{
  public:
    Renderable() = default;
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;
    virtual ~Renderable() = default;
    virtual void Draw(const RenderDrawContext& context) = 0;
    virtual uint32_t GetRecordValue(uint32_t) { return 0; }

    uint32_t Layer() const { return sortKey & 0xFFu; }
    uint32_t Order() const { return sortKey >> 8; }
    void SetLayer(uint32_t layer) { sortKey = (sortKey & ~0xFFu) | (layer & 0xFFu); }
    void SetOrder(uint32_t order) { sortKey = (sortKey & 0xFFu) | (order << 8); }

    uint32_t sortKey = RENDERABLE_DEFAULT_KEY;
    uint32_t vertexFormat = 0; // dynamic vertex format drawn with, 0 for none
};
