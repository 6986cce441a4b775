// Nodes named rather than pointed at: resolving a reference in a world, collecting every node of a
// class or behaviour kind, and the import of another world's sectors into this one.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/NodeQueries.h"
#include "world/WorldNodePools.h"

class CFBehaviour;
class CFMode_World;
class CFWorldNode;
class ModeStack;
class Sector;
struct NodeReference;

// NodeReference::Resolve. The node of the stored handle while it is live (a stale handle is reset to
// none); otherwise FindNode by name hash and search mode in the context node's world, else in the
// current world mode (or in the world given, for callers that hold a world but no node of it). The found
// handle is not stored back: relative modes answer each context anew.
inline CFWorldNode* NodeReferenceResolve(NodeReference* reference, CFWorldNode* context,
                                         CFMode_World* world = nullptr);
// NodeReference::FindBehaviour. The resolved node's first behaviour of the kind, else the one on the
// node its first kind-20 link points at (one link only). Null when there is none.
inline CFBehaviour* NodeReferenceFindBehaviour(NodeReference* reference, uint32_t kind, CFWorldNode* context);

// The slow halves of the two: the search by name, and the kind beyond the first block or by the link.
CFWorldNode* NodeReferenceResolveByName(NodeReference* reference, CFWorldNode* context, CFMode_World* world = nullptr);
CFBehaviour* NodeReferenceFindBeyondFirstBlock(CFWorldNode* node, uint8_t kind);

// A bound reference costs one validation and one table read, inline.
inline CFWorldNode* NodeReferenceResolve(NodeReference* reference, CFWorldNode* context, CFMode_World* world)
{
    if (!reference)
        return nullptr;
    const uint32_t handle = reference->handle;
    const uint32_t page = handle & 0xFF, slot = (handle >> 8) & 0xFF;
    if (page != 0xFF)
    {
        const NodePagePool& pool = GetNodePagePool();
        if (page < pool.pageCount && slot < pool.slotsPerPage)
        {
            const PagedPoolPage& entry = pool.pages[page];
            if (entry.bitmap && qPoolBitmapTest(entry.bitmap, slot))
            {
                const NodePage* d = static_cast<const NodePage*>(entry.storage);
                if (d->serial[slot] == uint16_t(handle >> 16))
                    return d->object[slot];
            }
        }
        reference->handle = kNoNodeHandle; // stale: only a handle whose pool is not none is reset
    }
    return NodeReferenceResolveByName(reference, context, world);
}

inline CFBehaviour* NodeReferenceFindBehaviour(NodeReference* reference, uint32_t kind, CFWorldNode* context)
{
    CFWorldNode* node = NodeReferenceResolve(reference, context);
    if (!node || kind > 0xFF)
        return nullptr;
    const BehaviourBlock& first = node->Behaviours();
    for (int32_t i = 0; i < 4; ++i)
        if (first.kinds[i] == kind && first.behaviours[i])
            return first.behaviours[i];
    return NodeReferenceFindBeyondFirstBlock(node, uint8_t(kind));
}

// NodeReference::Set. The node's name hash, search mode 0 and its handle whole; hash 0 and none for null.
void NodeReferenceSet(NodeReference* reference, CFWorldNode* node);

// Every node of the world (else of the sector, else below the node) whose entity class is the class or
// derives from it; with class 0, every node carrying a behaviour of the kind (50: nothing is walked).
// Stops once the collection holds its limit (at most 1000). Answers the count.
int32_t CollectNodes(NodeCollection* out, CFMode_World* world, Sector* sector, CFWorldNode* node,
                     uint32_t classHash, uint8_t kind);

// The sector a sector reference names: its cached sector, else the first of the world's sectors with
// its name hash (cached then). Null when there is none.
Sector* FindReferencedSector(NodeReference* reference, CFMode_World* world);

// Loads a second world and moves the nodes of its sectors (one by name, or every sector but the root,
// at most 8) by two offsets, for the world that imports them.
class SectorListener
{
  public:
    enum : int32_t
    {
        STATE_IDLE = 0,
        STATE_REQUESTED = 1,
        STATE_ATTACHED = 2,
        STATE_RESOLVED = 3,
    };
    static constexpr int32_t kMaxSectors = 8;

    SectorListener();
    // Names of at most 39 characters (a null sector name: every sector), the owner's value, the offsets
    // (null: (0, 0, 0, 1)).
    void Initialise(const char* sectorName, const char* worldName, int32_t value, const Vec4* offset,
                    const Vec4* secondOffset);
    // Creates the world mode ("CFMode_World", not rendered, one more user, never popped) on the stack.
    void LoadWorld(ModeStack* stack);
    // 1 once the sectors are attached; 0 while the world has not started.
    int32_t Attach();
    // After attaching: the listed sectors join `into` (its sectors when it is the loaded world itself),
    // their objects and then those of the sectors already there bind to it, their node-referencing
    // behaviours are resolved, and the state becomes resolved. Answers the count of sectors moved.
    int32_t ResolveCrossReferences(CFMode_World* into);
    // Resolved state only: nodes that crossed between the two worlds' sectors go back where they came
    // from, the listed sectors go back to the loaded world, so releasing it takes them;
    // then every node left in the importing world lets go of an attachment to a node of the loaded world,
    // and the loaded world's queued deletions join the nodes it destroys with its content.
    void UnloadSectors();
    // Back to idle: resolved sectors are unloaded first, the loaded world leaves the stack and is
    // released, the sectors are forgotten.
    void Close();

    Vec4 offset;
    Vec4 secondOffset;
    int32_t state;
    int32_t attachedCount;
    Sector* attached[kMaxSectors];
    CFMode_World* world;
    CFMode_World* host; // the world the sectors joined, while resolved
    int32_t value;
    char worldName[40];
    char sectorName[40];
};
