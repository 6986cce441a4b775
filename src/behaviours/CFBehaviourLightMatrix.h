// The light-matrix behaviour (kind 18): a box in its node's space filled with a grid of colours, which
// the world samples for the ambient colour of a room or a sector. The lights of the lit renderer that
// read a light matrix derive from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

enum : uint32_t
{
    LIGHT_MATRIX_DENSE = 0x1,  // 3-byte RGB grid points
    LIGHT_MATRIX_OCTREE = 0x2, // 32-bit words over a cube of side nx
    LIGHT_MATRIX_16BIT = 0x4,  // dense points of 16 bits
};

// The loaded grid: its dimensions, storage flags and bytes (not owned).
struct LightMatrixData
{
    int32_t nx = 0, ny = 0, nz = 0;
    uint32_t storage = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

class CFBehaviourLightMatrix : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourLightMatrix")

  public:
    explicit CFBehaviourLightMatrix(CFWorldNode* node) : CFBehaviour(node, BK_LIGHT_MATRIX) {}
    // The package mode and the box; the matrix then lights its node's room, or without one its sector.
    // A damaged record is refused with a log line and registers nothing.
    void Load(TokenStream* stream) override;
    // The grid is bound from the loaded resources when the matrix activates and forgotten when it stops.
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // Package mode and box: the copy names the same resource (its node's name), so it shares the grid.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // The grid of the light-matrix resource (type 13) named with the node's name hash, in the current
    // language or none; 0 when there is none (the matrix keeps no data).
    int32_t BindData();
    void UnloadData();

    // 1 with the trilinear colour when the point lies inside the box; 0 outside (the colour is still
    // computed). Without data the colour is mid-grey and the answer 0; data that cannot be read (no
    // storage flag, too short) gives 0 with no grid read.
    int32_t SampleColour(const Vec4& point, uint8_t rgb[3]);

    const LightMatrixData* data = nullptr;
    LightMatrixData bound; // what data points at once the resource is bound
    float box[6] = {}; // lower x, y, z, upper x, y, z in the node's space
    uint32_t packageMode = 0;
};
