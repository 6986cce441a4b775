// Batches runs of screen quads written into a shared vertex container into indexed draws over the quad
// index pattern.
#pragma once

#include <cstdint>

class RenderLayer;
struct AllocDesc;

// Appends to the layer the draws of n quad vertices starting at container vertex `first`, split where a
// run outgrows the quad index container.
void EmitQuadDraws(RenderLayer* layer, uint32_t n, uint32_t first);

class QuadBatch
{
  public:
    QuadBatch(RenderLayer* layer, uint32_t format, const AllocDesc* desc);
    virtual ~QuadBatch();
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // corners: four (x, y); colours: four packed colours; uv: left, top, right, bottom. Writes the
    // container's format 5 layout; a quad that finds no room is dropped.
    virtual void AddQuad(const float (*corners)[2], const uint32_t* colours, const float* uv, float z);

    // Four vertices of the container, or null; flushes first when another writer broke the run.
    uint8_t* Reserve();
    void Flush();

    RenderLayer* layer = nullptr;
    uint32_t firstVertex = 0;
    uint16_t pendingVertices = 0;
    uint32_t format = 11;
    uint32_t indexContainer = 1;
    const uint8_t* streamCommand = nullptr;
    const uint8_t* stateCommand = nullptr;
    const uint8_t* currentCommand = nullptr;
    uint8_t* commandStorage = nullptr;
};
