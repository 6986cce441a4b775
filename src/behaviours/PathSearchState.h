// The path-search state the nav meshes of a world share: one allocation holding its header, one search
// node per polygon, an open list of meshCount + 2 entries and the table of the world's nav meshes. The
// search over it belongs to navigation; here it is made, shared and released. Main thread only.
#pragma once

#include <cstdint>

class CFBehaviourNavMesh;

struct PathSearchNode
{
    float cost;
    float estimate;
    int32_t parent;
    uint32_t flags;
};

struct PathOpenList
{
    int32_t count;
    int32_t capacity;
    int32_t* items;
};

struct PathSearchState
{
    int32_t polygonCount;
    int32_t meshCount;
    float scale;          // 2.0
    float unitFactors[2]; // 1.0 each
    int32_t released;     // meshes that gave up their share
    PathSearchNode* nodes;
    PathOpenList open;
    CFBehaviourNavMesh** meshes;
};

// Counts past these are refused (null).
constexpr int32_t kPathSearchMaxPolygons = 1 << 22;
constexpr int32_t kPathSearchMaxMeshes = 1 << 16;

// One zeroed allocation for the totals; null for negative or oversized counts.
PathSearchState* PathSearchStateCreate(int32_t polygonCount, int32_t meshCount);
// The mesh gives up its share: its table entry is cleared; the last share frees the state. True when freed.
bool PathSearchStateRelease(PathSearchState* state, CFBehaviourNavMesh* mesh);
