// The display manager's shared dynamic vertex pools.
#include "app/managers/DisplayManager.h"

#include "display/qdBuffers.h"
#include "display/qdVertexFormat.h"

namespace
{
// Every pool draws through this function, which sets the pool's vertex format before drawing its
// vertices.
void DrawFromPool(const VertexFormat* format, const uint8_t* data, uint32_t count, uint32_t primitive)
{
    qdSetVertexFormat(const_cast<VertexFormat*>(format), 0);
    qdDrawVertices(primitive, data, count);
}

// A positive count sizes the pool with the stock format; zero or a negative count only resets it.
void InitPool(VertexPool* pool, uint32_t stockFormat, int32_t vertices)
{
    pool->SetDrawFunction(DrawFromPool);
    if (vertices > 0)
        pool->Init(qdGetStockVertexFormat(stockFormat, 0), uint32_t(vertices));
    else
        pool->Reset();
}
} // namespace

void DisplayManager::CreateRenderPools(int32_t verts2d, int32_t verts3d)
{
    // Stock format 1 serves the 2D pool and 0 the 3D pool.
    InitPool(&pool2d, 1, verts2d);
    InitPool(&pool3d, 0, verts3d);
}
