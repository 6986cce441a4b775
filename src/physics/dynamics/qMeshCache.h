// A system's cache of the parts of a large triangle mesh near its bodies: built on the stepping thread
// before a mesh pair is queued, read by the pair's collision job.
#pragma once

#include <cstdint>

struct MeshFrontier;
struct ShapeMeshData;
struct SimulationBody;
struct SimulationSystem;

// Meshes of more parts than this get a system cache.
constexpr int MeshCacheMinimumParts = 8;

// The mesh instance of b when a pair (a, b) may use a's system cache: a belongs to a system and b is a
// tree mesh of more than MeshCacheMinimumParts triangles. Null otherwise.
const ShapeMeshData* qMeshCacheMeshOf(const SimulationBody* a, const SimulationBody* b);
// Whether the cache must be rebuilt for mesh in frame: stamped before frame - 2, or at frame - 2 while it
// holds mesh.
bool qMeshCacheStale(const MeshFrontier& cache, const ShapeMeshData* mesh, uint32_t frame);
// Collects the parts of mesh that the box around the system's bodies touches, the region that covers and
// the frame stamp. False (the cache then holds no mesh) when the system has no placed body.
bool qMeshCacheBuild(const ShapeMeshData* mesh, SimulationSystem* system, MeshFrontier* cache, uint32_t frame);
