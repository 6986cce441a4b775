// Graph sets: the designer graphs built from an AnimGraph resource (its graph uses joined through reference
// nodes), and the playback context that evaluates one set for one run context.
#pragma once

#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFDesignerGraphNode.h"

#include <cstdint>
#include <string>
#include <vector>

struct ActorDataResource;

// Finds a loaded AnimGraph resource by handle (name hash); null when none.
using AnimGraphResolver = const ActorDataResource* (*)(void* user, uint32_t handle);

struct GraphNodeBuild
{
    DesignerBuildRecord record; // class index -1: no designer class
    uint32_t classHash = 0;
    uint32_t ordinal = 0;
    uint32_t firstLink = 0;
    uint32_t linkCount = 0;
    uint32_t nodeKey = 0;
    const uint8_t* component = nullptr; // the stored component object, null when none
    uint32_t componentSize = 0;
};

struct GraphLinkBuild
{
    int32_t parentClass = -1;
    uint32_t parent = 0;
    int32_t child = -1;
    uint32_t position = 0;
    const uint8_t* component = nullptr;
    uint32_t componentSize = 0;
};

struct GraphBuildRecord
{
    const ActorDataResource* resource = nullptr; // null: the entry's handle resolved to nothing
    std::vector<GraphNodeBuild> nodes;
    std::vector<GraphLinkBuild> links;
    std::vector<GraphLayoutEntry> layout; // per node with a class, in node order
    std::vector<int32_t> layoutIndex;     // per node: its layout entry, -1 none
    int32_t root = -1;
    uint32_t totalLinks = 0;
    uint32_t blockSize = 0;
};

struct AnimGraphSet
{
    std::string name;
    const ActorDataResource* resource = nullptr;
    std::vector<GraphBuildRecord> graphs; // per graph entry
    std::vector<int32_t> useGraph;        // per use: graph entry, -1 none
    std::vector<uint32_t> useIds;
    std::vector<uint32_t> useKeys;
    struct Reference
    {
        int32_t use = -1;
        int32_t node = -1;
        uint32_t nodeKey = 0;
        uint32_t connections = 0;
        // Build-time attachment entries: one per connection that targets this reference, in connection order.
        struct Entry
        {
            uint32_t useKey;
            uint32_t use;
            uint32_t graphHandle; // 0 when the use has no loaded graph
            uint32_t graph;       // the use's graph entry
        };
        std::vector<Entry> entries;
        // Run-time attachments of this slot, in the order they were made.
        struct Attachment
        {
            uint32_t handle;
            uint32_t value;
        };
        std::vector<Attachment> attachments;
    };
    std::vector<Reference> references;
    struct Connection
    {
        int32_t reference = -1;
        int32_t use = -1;
    };
    std::vector<Connection> connections;
    struct Override
    {
        uint32_t word0;
        uint32_t graph;
        uint32_t value;
        uint32_t word3;
    };
    // A run of overrideRecords.
    struct OverrideRange
    {
        const Override* first = nullptr;
        size_t count = 0;
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const Override& operator[](size_t i) const { return first[i]; }
        const Override* begin() const { return first; }
        const Override* end() const { return first + count; }
    };
    // Override records of the set's resource, those naming one graph together, in image order within it.
    std::vector<Override> overrideRecords;
    // Per use: the records naming the use's graph. Uses of one graph share one run, so a set repeating a
    // graph holds each record once.
    std::vector<OverrideRange> useOverrides;
    // With the build flag, per use: {node key, reference index} of the references the use holds, sorted by
    // node key. Empty without the flag.
    struct LinkMapEntry
    {
        uint32_t nodeKey;
        int32_t reference;
    };
    std::vector<std::vector<LinkMapEntry>> linkMaps;
};

// The reference entry of the slot a node name names: the first node of the set's uses, in use order, whose
// name (the component's text at 56) equals slot, then the set's first reference entry with that node's key
// (with link maps: the first in the map of the use the node was found in). Null when no node has the name
// or no reference entry has its key.
AnimGraphSet::Reference* FindAttachmentSlot(AnimGraphSet& set, const char* slot);

// Reads the resource into set. False, with one log line, when the image is damaged (counts, offsets or
// component fields outside it); the set is then left empty. linkMaps: the build flag (per-use link maps).
bool BuildAnimGraphSet(AnimGraphSet& set, const ActorDataResource* resource, const char* name,
                       AnimGraphResolver resolve, void* user, bool linkMaps = false);

// One binding entry: the use and the node index in its graph; (-1, -1) while unbound.
struct AnimBinding
{
    int32_t use = -1;
    int32_t node = -1;
};

struct DesignerGraph
{
    std::vector<AnimBinding> bindings; // created on first binding
    const GraphBuildRecord* build = nullptr;
    std::vector<CFDesignerGraphNode*> nodes; // per node record; null for nodes without a class
    CFDesignerGraphNode* root = nullptr;
    uint8_t* block = nullptr;
    AnimGraphSet::OverrideRange overrides; // the use's override records, held by the set
    // With overrides for more than one use: the clip nodes of the use's tree, from its root.
    std::vector<CFDesignerGraphNode*> overrideClips;
};

struct AnimPlaybackContext
{
    AnimGraphSet* set = nullptr;
    std::vector<DesignerGraph> graphs; // per use
    CFDesignerGraphNode* root = nullptr;
    AnimRunContext* run = nullptr;
    AnimGraphHookArgs hookBase;        // actor, bones, run context, lists, listener, batch setting
    std::vector<AnimBinding> bindings; // created on first binding
};

// Builds the designer graphs of every use, runs AttachToGraph and resolves the references. False, logged,
// when a component field lies outside its object; the context is then torn down.
bool BuildPlaybackContext(AnimPlaybackContext& context, AnimGraphSet& set, const AnimGraphHookArgs& base);
// ReadNodeFields, ReadValues, ReadLinkFields, ReadLinkValues over every node; false, logged, as above.
bool RunReadHooks(AnimPlaybackContext& context);
// DetachFromGraph over every node, then the graphs go.
void TearDownPlaybackContext(AnimPlaybackContext& context);
