// The shared path-search state: its single allocation and its release by the last mesh.
#include "behaviours/PathSearchState.h"

#include <cstdlib>
#include <cstring>

PathSearchState* PathSearchStateCreate(int32_t polygonCount, int32_t meshCount)
{
    if (polygonCount < 0 || meshCount < 0 || polygonCount > kPathSearchMaxPolygons || meshCount > kPathSearchMaxMeshes)
        return nullptr;
    // Rounds the header up to a multiple of 16, so a 40-byte header takes 48 bytes; the search
    // nodes start there.
    const size_t header = (sizeof(PathSearchState) + 15) & ~size_t(15);
    const size_t nodes = size_t(polygonCount) * sizeof(PathSearchNode);
    const size_t open = size_t(meshCount + 2) * sizeof(int32_t);
    const size_t table = size_t(meshCount) * sizeof(CFBehaviourNavMesh*);
    // The mesh table follows the nodes and the open list, rounded up to pointer alignment. For
    // example, 10 polygons and 2 meshes take 160 node bytes and 16 open-list bytes.
    const size_t tableAt = (header + nodes + open + alignof(CFBehaviourNavMesh*) - 1) & ~(alignof(CFBehaviourNavMesh*) - 1);
    // calloc zeroes every byte, so open.count, released and every mesh table entry start at zero.
    auto* bytes = static_cast<uint8_t*>(std::calloc(1, tableAt + table));
    if (!bytes)
        return nullptr;
    auto* s = reinterpret_cast<PathSearchState*>(bytes);
    s->polygonCount = polygonCount;
    s->meshCount = meshCount;
    s->scale = 2.0f;
    s->unitFactors[0] = s->unitFactors[1] = 1.0f;
    s->nodes = reinterpret_cast<PathSearchNode*>(bytes + header);
    s->open.capacity = meshCount + 2;
    s->open.items = reinterpret_cast<int32_t*>(bytes + header + nodes);
    s->meshes = reinterpret_cast<CFBehaviourNavMesh**>(bytes + tableAt);
    return s;
}

bool PathSearchStateRelease(PathSearchState* state, CFBehaviourNavMesh* mesh)
{
    if (!state)
        return false;
    // Clears every entry equal to mesh, duplicates included.
    for (int32_t i = 0; i < state->meshCount; ++i)
        if (state->meshes[i] == mesh)
            state->meshes[i] = nullptr;
    // Counts calls, not distinct meshes: the call that brings released up to meshCount frees the
    // state. With meshCount 0, the first call frees it.
    if (++state->released < state->meshCount)
        return false;
    std::free(state);
    return true;
}
