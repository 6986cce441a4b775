// Writes an actor image of a white square as a soft skin of the skinned stock format (format 9, packaged
// under kSkinnedSquareFormat) for pixel tests: the square was modelled `offset` to the right of its one bone
// (slot 0), whose inverse bind takes the offset away, so only a draw with the pose's bone palette places it
// around its owner; unposed it stands aside, with a zero palette it collapses. Header-only.
#pragma once

#include <cstdint>
#include <vector>

#include "actor/qActorImage.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

inline const uint32_t kSkinnedSquareFormat = qkNameHash("skinned_square_format");

// The square spans -half..half on x and y at depth 0 once posed; every vertex wholly on the first palette
// slot (bone index 0, weight 1).
inline std::vector<uint8_t> SkinnedSquareActorImage(float half, float offset)
{
    constexpr uint32_t stride = 60; // position, weights at 12, indices at 24, normal, colour, texcoord 0
    ActorImageBuilder b{1};
    const uint32_t bone = b.AddNode(QA_KIND_BONE, "bone", 0);
    b.Put32(bone + QA_NODE_BONE_SLOT, 0);
    for (uint32_t i = 0; i < 4; ++i)
        b.PutF(bone + QA_NODE_INVERSE_BIND + i * 20, 1.0f);
    b.PutF(bone + QA_NODE_INVERSE_BIND + 48, -offset); // row 3: the translation
    ActorImageBuilder::Geometry g;
    g.vertexCount = 4;
    g.vertexStride = stride;
    g.formatHash = kSkinnedSquareFormat;
    g.indexCount = 6;
    g.batches = {ActorImageBuilder::Batch{}};
    g.groups[0] = 1;
    g.boneSlots = {0};
    const uint32_t skin = b.AddSoftSkin(g);
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS);
    const uint32_t data = b.Get32(skin + 4);
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint32_t at = data + v * stride;
        for (uint32_t k = 0; k < stride; ++k)
            b.Put8(at + k, 0); // bone indices (0, 0, 0)
        b.PutF(at + 0, corners[v][0] + offset), b.PutF(at + 4, corners[v][1]), b.PutF(at + 8, 0.0f);
        b.PutF(at + 12, 1.0f);         // weights (1, 0, 0)
        b.PutF(at + 44, -1.0f);        // the normal faces the viewer
        b.Put32(at + 48, 0xFFFFFFFFu); // white
    }
    const uint32_t indices = b.Get32(skin + QA_SKIN_INDICES);
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
    for (uint32_t i = 0; i < 6; ++i)
        b.Put16(indices + i * 2, order[i]);
    const uint32_t prim = b.Get32(skin + 16);
    b.Put8(prim + 0, 4);   // triangle list
    b.Put16(prim + 2, 4);  // vertices
    b.Put16(prim + 6, 2);  // triangles
    b.Put32(prim + 68, 0); // first index
    b.Put16(prim + 72, 0); // lowest vertex index
    return b.Build();
}

// A white square of half-width `half` as a rigid mesh node in the skinned stock format (format 9, 60-byte
// vertices), every vertex wholly on palette slot 0: it stands on its node only when drawn with an identity
// palette.
inline std::vector<uint8_t> RigidSkinnedSquareActorImage(float half)
{
    constexpr uint32_t stride = 60;
    ActorImageBuilder b;
    b.SetFlags(b.Flags() | QA_MF_SOLID_PRIMS);
    const uint32_t node = b.AddNode(QA_KIND_MESH, "square", 0);
    ActorImageBuilder::Geometry g;
    g.stockFormat = 9;
    g.vertexStride = stride;
    g.vertexCount = 4;
    g.indexCount = 6;
    g.batches = {ActorImageBuilder::Batch{}};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    const uint32_t vertices = b.Get32(mesh + QA_MESH_VERTICES);
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint32_t at = vertices + v * stride;
        for (uint32_t k = 0; k < stride; ++k)
            b.Put8(at + k, 0); // bone indices (0, 0, 0)
        b.PutF(at + 0, corners[v][0]), b.PutF(at + 4, corners[v][1]);
        b.PutF(at + 12, 1.0f);         // weights (1, 0, 0)
        b.PutF(at + 44, -1.0f);        // the normal faces the viewer
        b.Put32(at + 48, 0xFFFFFFFFu); // white
    }
    const uint32_t indices = b.Get32(mesh + QA_MESH_INDICES);
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
    for (uint32_t i = 0; i < 6; ++i)
        b.Put16(indices + i * 2, order[i]);
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    b.Put8(prim + 0, 4);  // triangle list
    b.Put16(prim + 2, 4); // vertices
    b.Put16(prim + 4, 2); // triangles
    return b.Build();
}

// Format 9 as a packaged vertex format.
inline std::vector<uint8_t> SkinnedSquareFormatImage()
{
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(9), image.data() + 48);
    image[576] = 9;
    return image;
}
