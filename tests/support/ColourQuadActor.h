// Writes an actor image of one square of one colour for pixel tests: a mesh node whose four vertices (stock
// format 13: position and packed colour) lie at the given depth, two triangles drawn as the model's solid
// group. Its texture is named but not packaged, so it draws with the stock white one; an untextured square
// names none. Header-only.
#pragma once

#include <cstdint>
#include <vector>

#include "actor/qActorImage.h"
#include "support/ActorImageBuilder.h"

// colour is 0xAARRGGBB; the square spans -half..half on x and y. Stock format 13 by default; format 0 adds a
// normal facing the viewer (-z) and zero texture coordinates, the format the lit mode's props draw.
// The square written into a builder; answers its mesh record. A format hash makes the mesh name that custom
// format (format 13's vertices).
// A second square in one image takes a node index of its own. A material hash draws it with that material
// instead of the stock one.
inline uint32_t AddColourQuad(ActorImageBuilder& b, uint32_t colour, float half = 2.0f, float depth = 0.0f,
                              bool textured = true, uint8_t stockFormat = 13, uint32_t formatHash = 0,
                              uint32_t nodeIndex = 0, uint32_t material = 0)
{
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS);
    const uint32_t node = b.AddNode(2, "quad", nodeIndex);
    ActorImageBuilder::Geometry g;
    const bool normals = stockFormat == 0;
    const uint32_t stride = normals ? 36 : 16;
    g.stockFormat = normals ? 0 : formatHash ? 127 : 13;
    g.formatHash = formatHash;
    g.vertexStride = stride;
    g.vertexCount = 4;
    g.indexCount = 6;
    g.batches = {{material, textured ? std::vector<uint32_t>{0x7E57C0DEu} : std::vector<uint32_t>{}}};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    const uint32_t vertices = b.Get32(mesh + QA_MESH_VERTICES);
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint32_t at = vertices + v * stride;
        b.PutF(at + 0, corners[v][0]);
        b.PutF(at + 4, corners[v][1]);
        b.PutF(at + 8, depth);
        if (normals)
        {
            b.PutF(at + 12, 0.0f), b.PutF(at + 16, 0.0f), b.PutF(at + 20, -1.0f);
            b.Put32(at + 24, colour);
            b.PutF(at + 28, 0.0f), b.PutF(at + 32, 0.0f);
        }
        else
            b.Put32(at + 12, colour);
    }
    const uint32_t indices = b.Get32(mesh + QA_MESH_INDICES);
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2}; // clockwise on screen: the front face
    for (uint32_t i = 0; i < 6; ++i)
        b.Put16(indices + i * 2, order[i]);
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    b.Put8(prim + 0, 4);   // triangle list
    b.Put16(prim + 2, 4);  // vertices
    b.Put16(prim + 4, 2);  // triangles
    b.Put32(prim + 8, 0);  // first index
    b.Put16(prim + 12, 0); // lowest vertex index
    return mesh;
}

inline std::vector<uint8_t> ColourQuadActorImage(uint32_t colour, float half = 2.0f, float depth = 0.0f,
                                                 bool textured = true, uint8_t stockFormat = 13)
{
    ActorImageBuilder b;
    AddColourQuad(b, colour, half, depth, textured, stockFormat);
    return b.Build();
}
