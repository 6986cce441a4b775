// Searches and visitors over a node's descendants, a sector's nodes and a whole world.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFMode_World;
class CFWorldNode;
class Sector;

// Searches below a node; the sector's root ring is searched when the node is null or has no children.
CFWorldNode* FindChildWithKind(Sector* sector, CFWorldNode* node, uint8_t kind, int32_t recursive,
                               int32_t includeSelf);
CFBehaviour* FindOverlayBehaviour(Sector* sector, CFWorldNode* node, uint32_t key, int32_t recursive,
                                  int32_t includeSelf);
CFWorldNode* FindChildByClass(Sector* sector, CFWorldNode* node, uint32_t classHash, int32_t exact,
                              int32_t recursive);
CFBehaviour* FindOverlayByClass(Sector* sector, CFWorldNode* node, uint32_t classHash, int32_t exact,
                                int32_t recursive);

// Visitors: the callback answers non-zero to go on; the optional counter is raised before every call.
// 0 as soon as a callback answers 0 (and for a null start or callback), 1 after a full walk. Only
// VisitWorldByClass hands its callback the sector.
using NodeVisitFn = int32_t (*)(Sector* sector, CFWorldNode* node, void* user);
int32_t VisitDescendantsByClass(NodeVisitFn callback, void* user, CFWorldNode* node, uint32_t classHash,
                                int32_t exact, int32_t* counter);
int32_t VisitSectorNodesByClass(NodeVisitFn callback, void* user, Sector* sector, uint32_t classHash,
                                int32_t exact, int32_t* counter);
int32_t VisitWorldByClass(NodeVisitFn callback, void* user, CFMode_World* world, uint32_t classHash,
                          int32_t exact, int32_t* counter);
int32_t VisitDescendantsWithKind(NodeVisitFn callback, void* user, CFWorldNode* node, uint8_t kind,
                                 int32_t* counter);
int32_t VisitSectorNodesWithKind(NodeVisitFn callback, void* user, Sector* sector, uint8_t kind,
                                 int32_t* counter);
int32_t VisitWorldWithKind(NodeVisitFn callback, void* user, CFMode_World* world, uint8_t kind,
                           int32_t* counter);

// Result array of CollectNodes: `count` of at most `limit` nodes.
constexpr int32_t kCollectNodesLimit = 1000; // items, components, destinations, slots, cursor regions
constexpr int32_t kCollectFlowsLimit = 50;   // menu flows
struct NodeCollection
{
    CFWorldNode** nodes;
    int32_t count;
    int32_t limit;
};
// Appends every node below start (not start itself), or of the sector when start is null, whose entity
// class is typeHash or derives from it and, unless kind is 50 (any), that carries a behaviour of that
// kind; stops once the array holds its limit. Answers the count.
int32_t CollectNodes(NodeCollection* out, Sector* sector, CFWorldNode* start, uint32_t typeHash,
                     uint8_t kind);

// The node of that hash in the name tree below root, or null.
CFWorldNode* FindInNameTree(CFWorldNode* root, uint32_t nameHash);
