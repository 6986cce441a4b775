// Shared light-volume and full-screen geometry: counted static buffers and the ready-made stream and
// draw records that bind and draw them.
#pragma once

#include <cstdint>
#include <vector>

struct AllocDesc;
struct IndexBuffer;
struct VertexBuffer;
struct VertexFormat;

// One producer's geometry before it is written: positions (x, y, z), indices already offset by their
// level's first vertex, and per level {first index, index count}.
struct ShapeGeometry
{
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> levelStart, levelCount;
};

// Splits each triangle `depth` times at its edge midpoints, depth first: (a, ab, ca), (ab, b, bc),
// (ca, bc, c), (ab, bc, ca). New midpoints are appended to positions, one per edge.
void SubdivideTriangles(std::vector<float>& positions, const std::vector<uint16_t>& triangles, uint32_t depth,
                        std::vector<uint16_t>& out);
ShapeGeometry BuildBoxShape();
ShapeGeometry BuildConeShape();
ShapeGeometry BuildSphereShape();

// The records and buffers of one counted volume shape.
struct VolumeShape
{
    int32_t refCount;
    VertexBuffer* vertices;
    IndexBuffer* indices;
    uint8_t* storage;
    const uint8_t* streamRecord;
    const uint8_t* levelDraw[4];
    uint32_t levelCount;
};

class BoxShapeProducer
{
  public:
    static void Acquire();
    static void Release();
    static VolumeShape shape;
};

class CConeShapeProducer
{
  public:
    static void Acquire();
    static void Release();
    static VolumeShape shape;
    static const float levelScale[3]; // 1/cos(pi/n) of each level's segment count
};

class CSphereShapeProducer
{
  public:
    static void Acquire();
    static void Release();
    static VolumeShape shape;
    static const float levelRadius[4];
};

class FullScreenShapeProducer
{
  public:
    static FullScreenShapeProducer* Acquire(const AllocDesc* desc);
    static void Release(FullScreenShapeProducer*& handle);
    static int32_t RefCount();

    VertexFormat* format[2]; // float2 position; float2 position and float2 texcoord0
    VertexBuffer* buffer[2];
    uint8_t* storage;
    const uint8_t* streamRecord[2];
    const uint8_t* drawRecord;
    // Identity matrices: a layer draws a group once per transform record, and the full-screen programs
    // read none of them.
    const uint8_t* transformRecord;
};
