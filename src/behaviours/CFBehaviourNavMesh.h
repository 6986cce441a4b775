// The navigation mesh (kind 19): a walkable mesh of convex faces (quads and triangles) over x-z
// vertices, joined by edges that know the faces on either side, with an entity class per face and edge.
#pragma once

#include <cstdint>
#include <vector>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
class CFBehaviourNavMesh;
struct ItemClassTemplate;

enum : uint32_t
{
    NAV_EDGE_MAIN = 0x1,
    NAV_EDGE_LINKED = 0x20,
    NAV_EDGE_OPEN_BACK = 0x40,  // walking backwards meets an edge that is not a main edge within 4 steps
    NAV_EDGE_OPEN_AHEAD = 0x80, // the same forwards
    NAV_FACE_TOUCHES_EXTRA = 0x1,
};

struct NavMeshEdge
{
    int32_t start, end;
    uint32_t flags;
    char value[16]; // kept as read
    int32_t face[2]; // -1: none
    CFEntityClass* cls;
};

struct NavMeshFace
{
    uint32_t flags;
    uint8_t kind; // triangles: 2 two vertices share the top, 4 share the bottom, 6 neither
    int32_t vertexCount;
    int32_t vertex[4];
    char value[2][16];
    int32_t firstEdge; // into the face-edge list, the face's edges in ring order
    int32_t edgeCount;
    float bounds[4]; // min x, min z, max x, max z
    CFEntityClass* cls;
};

struct NavMeshLink
{
    int32_t edge;
    int32_t value; // the area index in the target
    uint32_t hash; // the target node's name hash
    CFBehaviourNavMesh* target; // resolved at initialisation; null when missing
    NavMeshFace* area;          // the target's area record; null when missing or out of range
};

struct PathSearchState;

class CFBehaviourNavMesh : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourNavMesh")

  public:
    explicit CFBehaviourNavMesh(CFWorldNode* node) : CFBehaviour(node, BK_NAV_MESH) {}
    ~CFBehaviourNavMesh() override;
    // A damaged record stops the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    // Stage 0: resolves the links, shares the world's path-search state (made by the first mesh for the
    // totals over every sector) and resolves the faces' and edges' class references.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    // The flag of an edge type: 0 gives 0x2, 1 0x4, 2 0x6, 5 0x8, others none.
    static uint32_t EdgeTypeFlag(int32_t type);

    float extents[6] = {};
    int32_t mainEdgeCount = 0;
    std::vector<float> vertices; // x, z pairs
    std::vector<NavMeshEdge> edges;
    std::vector<NavMeshFace> faces;
    std::vector<int32_t> faceEdges;
    std::vector<NavMeshLink> links;
    PathSearchState* searchState = nullptr;

  private:
    void Clear();
    bool Stop(TokenStream* stream, const char* reason);
    bool ReadFace(TokenStream* stream, int32_t corners, int32_t sides, const ItemClassTemplate& templ);
    void Orient();
    bool WalkMeetsOpenEdge(int32_t edge, int32_t direction) const;
};

ClassFactoryEntry* RegisterNavMeshBehaviourClass();
