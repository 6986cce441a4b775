// A dynamic vertex pool: vertices written from the current position and drawn, each draw starting the
// next run on a 64-byte boundary ("verts2d", "verts3d" and the world's buffers).
#pragma once

#include <cstdint>

struct VertexFormat;

class VertexPool
{
  public:
    // Draws count vertices from data; set by the display side, none in tests.
    using DrawFn = void (*)(const VertexFormat* format, const uint8_t* data, uint32_t count, uint32_t primitive);

    VertexPool() = default;
    ~VertexPool();
    VertexPool(const VertexPool&) = delete;
    VertexPool& operator=(const VertexPool&) = delete;

    void Reset();
    // Back to the start of the block for the next frame; the block and its high-water mark stay.
    void Rewind() { m_position = 0; }
    // The stride comes from the format; false (nothing allocated) when it has none or memory runs out.
    bool Init(const VertexFormat* format, uint32_t capacity);
    bool InitWithStride(const VertexFormat* format, uint32_t stride, uint32_t capacity);
    // Room for at least max(count, 1) vertices: the free space and its size in vertices; else null and 0.
    uint8_t* Reserve(uint32_t count, uint32_t* freeCount);
    void Draw(uint32_t count, uint32_t primitive);

    void SetDrawFunction(DrawFn fn) { m_draw = fn; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Position() const { return m_position; }
    uint32_t Stride() const { return m_stride; }
    uint32_t HighWater() const { return m_mark; }

  private:
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
    const VertexFormat* m_format = nullptr;
    uint32_t m_stride = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_mark = 0;
    DrawFn m_draw = nullptr;
};
