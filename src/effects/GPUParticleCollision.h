// The GPU particle system's collision texture: the bodies of a simulation near the system packed as
// half-float records, and the seam through which the simulation's bodies are read. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFBehaviour;

// Shape types the packing reads.
enum : int32_t
{
    GPU_SHAPE_PLANE = 3,
    GPU_SHAPE_MESH = 5,
    GPU_SHAPE_AABOX = 8,
    GPU_SHAPE_BOX = 9,
    GPU_SHAPE_SPHERE = 10,
    GPU_SHAPE_CAPSULE = 11, // upright
    GPU_SHAPE_ORIENTED_CAPSULE = 12,
};

constexpr uint32_t kGPUCollisionBodySkipped = 0x2; // body flag: left out
constexpr uint32_t kGPUMaxSpheres = 30, kGPUMaxAABoxes = 20, kGPUMaxBoxes = 20, kGPUMaxPlanes = 10;
constexpr uint32_t kGPUMaxTriangles = 250;
// The triangle buffer of a mesh query: 131072 bytes of 64-byte triangles.
constexpr uint32_t kGPUTriangleBufferBytes = 0x20000;
constexpr uint32_t kGPUTriangleBufferTriangles = kGPUTriangleBufferBytes / 64;
constexpr uint32_t kGPUCollisionTextureSize = 64;

// What the packing reads of one body, in world space.
struct GPUCollisionBody
{
    uint32_t flags = 0;
    int32_t shapeType = 0;
    Vec4 boundsMin = {}, boundsMax = {};
    Vec4 velocity = {}; // linear velocity; w is carried into the sphere record
    // Sphere and capsules: centre, radius, capsule length and orientation.
    Vec4 centre = {};
    float radius = 0.0f;
    float length = 0.0f;
    Quaternion orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    // Axis-aligned box corners; box centre, half extents (w as stored) and orientation.
    Vec4 boxMin = {}, boxMax = {};
    Vec4 boxCentre = {}, halfExtents = {};
    // Plane: normal and distance.
    Vec4 normal = {};
    float distance = 0.0f;
    // Triangle mesh: its triangle count and the shape the query reads.
    uint16_t meshTriangles = 0;
    const void* mesh = nullptr;
};

// A triangle of a mesh query: three vertices and the normal (64 bytes).
struct GPUCollisionTriangle
{
    Vec4 v[3];
    Vec4 normal;
};

// A simulation's bodies as the packing sees them.
class GPUCollisionSource
{
  public:
    virtual ~GPUCollisionSource() = default;
    // The bodies in the order of the world's all-bodies list.
    virtual uint32_t BodyCount() = 0;
    virtual bool Body(uint32_t index, GPUCollisionBody* out) = 0;
    // The mesh's triangles within the box, at most `capacity`; answers how many were written.
    virtual uint32_t QueryMeshBox(const void* mesh, const Vec4& boxMin, const Vec4& boxMax,
                                  GPUCollisionTriangle* out, uint32_t capacity) = 0;
};

// Where the collision pass finds the bodies of a simulation behaviour; the default finds none, and the
// pass is then skipped.
using GPUCollisionSourceFinder = GPUCollisionSource* (*)(CFBehaviour* simulation);
void SetGPUCollisionSourceFinder(GPUCollisionSourceFinder finder); // null: the default
GPUCollisionSource* FindGPUCollisionSource(CFBehaviour* simulation);

struct GPUCollisionCounts
{
    uint32_t spheres = 0, aaBoxes = 0, boxes = 0, planes = 0, triangles = 0, texels = 0;
};

struct GPUCollisionInput
{
    Matrix44 matrix;  // node to world
    Matrix44 inverse; // world to node
    Vec4 nodePosition;
    Vec4 boxMin, boxMax; // the query box in world space
    bool meshCollision = false;
    int32_t meshTriangleLimit = 300;
    GPUCollisionTriangle* triangleBuffer = nullptr; // kGPUTriangleBufferTriangles of them, or null
};

// Writes the records from texel 0 on (four half floats a texel) into `texels`, which holds `capacity`
// texels; answers the counts.
GPUCollisionCounts PackGPUCollision(GPUCollisionSource& source, const GPUCollisionInput& in, uint16_t* texels,
                                    uint32_t capacity);
// The world box of a node's local bounds under its matrix (rows are axes; position added once).
void GPUCollisionQueryBox(const Vec4& localMin, const Vec4& localMax, const Matrix44& matrix,
                          const Vec4& nodePosition, Vec4* boxMin, Vec4* boxMax);
