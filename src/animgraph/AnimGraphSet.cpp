// Building graph sets from stored AnimGraph images, and the playback contexts that run them.
#include "animgraph/AnimGraphSet.h"

#include "actor/qActorGraphResources.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFAnimClipNode.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Stored graph image fields.
constexpr uint32_t kNodeCount = 52, kNodes = 56, kSetHeader = 60, kOverrideTable = 68, kOverrideRecord = 16;
// Sizes in bytes of the stored node records, link records and set entries, and of the set header;
// every Holds check multiplies a stored count by one of these.
constexpr uint32_t kNodeRecord = 16, kLinkRecord = 20, kGraphEntry = 68, kUseEntry = 76, kReferenceEntry = 12,
                   kConnectionEntry = 12, kSetHeaderSize = 40;
// Component object: the designer class hash word.
constexpr uint32_t kComponentClassHash = 48;
// Node blocks are allocated with this alignment in BuildGraph, and DestroyGraph must hand the same
// value to the aligned delete.
constexpr size_t kBlockAlignment = 16;
// Cap on the summed node blocks and node pointer arrays of all uses of one set, checked in ReadSet
// before any graph is built; 64 << 20 bytes is the 64 MiB named in its fault text.
constexpr uint64_t kMaxUseBytes = uint64_t(64) << 20;

// Reads a resource image with range checks. A failed read keeps only the first fault message and
// answers 0, and later reads still go ahead, so callers check fault once after a batch of reads
// rather than after each read.
struct Reader
{
    const uint8_t* base;
    uint32_t size;
    const char* fault = nullptr;

    uint32_t U32(uint32_t at)
    {
        // The first test keeps size - at from wrapping. For example, size 10 and at 8 fail because
        // only 2 bytes remain.
        if (at > size || size - at < 4)
        {
            fault = fault ? fault : "field outside the image";
            return 0;
        }
        return qkLoadU32(base + at);
    }
    // count records of recordSize bytes at offset lie inside the image (count 0 always does).
    bool Holds(uint32_t offset, uint64_t count, uint32_t recordSize, const char* what)
    {
        if (!count)
            return true;
        // Offset 0 is refused as well as an offset past the end. The product is 64-bit, so a huge
        // stored count cannot wrap into a small span.
        if (offset && offset <= size && count * recordSize <= size - offset)
            return true;
        fault = fault ? fault : what;
        return false;
    }
};

// Turns one graph image into a GraphBuildRecord in three passes: node records with their component
// class and link count, then the links with child indices, then the block layout of the nodes with
// a class. Any range fault ends it with false and fault set, and g may then be partly filled.
bool ReadGraph(GraphBuildRecord& g, const ActorDataResource* resource, const char*& fault)
{
    Reader im{resource->image, resource->imageSize};
    g.resource = resource;
    const uint32_t count = im.U32(kNodeCount);
    // With no nodes the node offset is not read, so an empty graph needs no node array.
    const uint32_t at = count ? im.U32(kNodes) : 0;
    if (!im.Holds(at, count, kNodeRecord, "node records outside the image"))
    {
        fault = im.fault;
        return false;
    }
    const AnimGraphHashes& hashes = AnimGraphKnownHashes();
    // Maps an image offset to a node index. Offset 0 means no child (-1). An offset between
    // records or past the last one records a fault and also gives -1. For example, with at 100,
    // offset 132 gives (132 - 100) / 16 = node 2.
    auto childIndex = [&](uint32_t offset) -> int32_t
    {
        if (!offset)
            return -1;
        if (offset < at || (offset - at) % kNodeRecord || (offset - at) / kNodeRecord >= count)
        {
            im.fault = im.fault ? im.fault : "link to something other than a node record";
            return -1;
        }
        return static_cast<int32_t>((offset - at) / kNodeRecord);
    };
    g.nodes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t r = at + i * kNodeRecord;
        GraphNodeBuild& n = g.nodes[i];
        n.nodeKey = im.U32(r);
        const uint32_t data = im.U32(r + 4);
        if (data && im.Holds(data, 1, 8, "component data outside the image"))
        {
            // The component data record holds the object offset in its second word.
            const uint32_t object = im.U32(data + 4);
            // An object the bind did not mark loaded counts as none: no class, links skip past the node.
            if (object &&
                im.Holds(object, 1, kComponentClassHash + 4, "component object outside the image") &&
                (im.U32(object + kComponentFlagsAt) & kComponentParamsLoaded))
            {
                n.component = im.base + object;
                // This is the span from the object to the end of the image, not the object's own
                // size; hooks read fields against this bound.
                n.componentSize = im.size - object;
                n.classHash = im.U32(object + kComponentClassHash);
                n.record.classIndex = FindDesignerClass(n.classHash);
            }
        }
        const uint32_t links = im.U32(r + 8);
        // This only range-checks the stored link list; the second pass reads it again.
        im.Holds(im.U32(r + 12), links, kLinkRecord, "links outside the image");
        const bool reference =
            n.record.classIndex >= 0 && DesignerClassIsA(n.record.classIndex, hashes.designerReference);
        // A reference node always gets exactly one link, whatever the image stores;
        // BuildPlaybackContext later points it at the root of a connected use.
        n.linkCount = reference ? 1 : links;
    }
    if (im.fault)
    {
        fault = im.fault;
        return false;
    }
    // The root is the child named by node 0's first link, taken only when node 0 stores links; it
    // is -1 when there are no nodes.
    g.root = count && im.U32(at + 8) ? childIndex(im.U32(im.U32(at + 12))) : -1;
    std::vector<uint32_t> classNodes(static_cast<size_t>(DesignerClasses().Count()), 0);
    std::vector<uint32_t> classLinks(classNodes.size(), 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        GraphNodeBuild& n = g.nodes[i];
        // firstLink starts as the graph-wide running link index, but a node with a class takes the
        // running link count of its class instead, and ordinal numbers the nodes of each class.
        // For example, two class-3 nodes with 2 and 1 links get ordinals 0 and 1 and firstLinks 0
        // and 2.
        n.firstLink = g.totalLinks;
        if (n.record.classIndex >= 0)
        {
            const size_t c = static_cast<size_t>(n.record.classIndex);
            n.ordinal = classNodes[c]++;
            n.firstLink = classLinks[c];
            classLinks[c] += n.linkCount;
        }
        const uint32_t r = at + i * kNodeRecord;
        // For a reference node, stored may exceed linkCount, so only its first stored link is
        // read. Positions at or past stored get a link with no child and no component.
        const uint32_t stored = im.U32(r + 8), list = im.U32(r + 12);
        for (uint32_t k = 0; k < n.linkCount; ++k)
        {
            GraphLinkBuild l;
            l.parentClass = n.record.classIndex;
            l.parent = i;
            l.position = k;
            if (k < stored)
            {
                const uint32_t link = list + k * kLinkRecord;
                l.child = childIndex(im.U32(link));
                // A child without a class is skipped for its own first child.
                if (l.child >= 0 && g.nodes[static_cast<size_t>(l.child)].record.classIndex < 0)
                {
                    const uint32_t cr = at + static_cast<uint32_t>(l.child) * kNodeRecord;
                    // A classless node is never built, so the link takes that node's own first
                    // child instead. This goes one level only, so a classless grandchild ends up
                    // as a null child.
                    l.child = im.U32(cr + 8) ? childIndex(im.U32(im.U32(cr + 12))) : -1;
                }
                const uint32_t data = im.U32(link + 4);
                if (data && im.Holds(data, 1, 8, "link component outside the image"))
                    if (const uint32_t object = im.U32(data + 4))
                        if (im.Holds(object, 1, 4, "link component outside the image"))
                        {
                            l.component = im.base + object;
                            l.componentSize = im.size - object;
                        }
            }
            // Links are pushed in parent order and then in position order, and BuildGraph and
            // RunReadHooks rely on parent and position, not on the index.
            g.links.push_back(l);
        }
        g.totalLinks += n.linkCount;
    }
    if (im.fault)
    {
        fault = im.fault;
        return false;
    }
    std::vector<int32_t> classes;
    std::vector<uint32_t> linkCounts;
    // Only nodes with a class get layout entries, numbered in node order; classless nodes keep -1
    // and BuildGraph skips them.
    g.layoutIndex.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i)
        if (g.nodes[i].record.classIndex >= 0)
        {
            g.layoutIndex[i] = static_cast<int32_t>(classes.size());
            classes.push_back(g.nodes[i].record.classIndex);
            linkCounts.push_back(g.nodes[i].linkCount);
        }
    g.layout.resize(classes.size());
    if (!ComputeGraphLayout(DesignerClasses(), classes.data(), linkCounts.data(),
                            static_cast<uint32_t>(classes.size()), g.layout.data(), &g.blockSize))
    {
        fault = "graph block too large";
        return false;
    }
    return true;
}

// The override table {count, offset of 16-byte records}: each use gets the records naming its graph.
bool ReadOverrides(AnimGraphSet& set, Reader& im, const std::vector<uint32_t>& useGraphIds)
{
    // Every use starts with an empty range, so an image without a table leaves every use without
    // overrides.
    set.useOverrides.assign(useGraphIds.size(), {});
    const uint32_t t = im.U32(kOverrideTable);
    if (!t)
        return !im.fault;
    if (!im.Holds(t, 1, 8, "override table outside the image"))
        return false;
    const uint32_t count = im.U32(t), records = count ? im.U32(t + 4) : 0;
    if (!im.Holds(records, count, kOverrideRecord, "override records outside the image"))
        return false;
    std::unordered_map<uint32_t, uint32_t> usedGraphs;
    for (uint32_t id : useGraphIds)
        usedGraphs.emplace(id, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t r = records + i * kOverrideRecord;
        const AnimGraphSet::Override o{im.U32(r), im.U32(r + 4), im.U32(r + 8), im.U32(r + 12)};
        // Only records naming a graph that some use names are kept, so overrideRecords holds no
        // record that no use can reach.
        if (usedGraphs.count(o.graph))
            set.overrideRecords.push_back(o);
    }
    // The sort is stable, so records of one graph stay in image order. equal_range below then
    // slices each graph's run out of this order.
    std::stable_sort(set.overrideRecords.begin(), set.overrideRecords.end(),
                     [](const AnimGraphSet::Override& a, const AnimGraphSet::Override& b)
                     { return a.graph < b.graph; });
    for (size_t u = 0; u < useGraphIds.size(); ++u)
    {
        // The probe's only compared field is graph; its other words do not matter.
        const auto run = std::equal_range(set.overrideRecords.begin(), set.overrideRecords.end(),
                                          AnimGraphSet::Override{0, useGraphIds[u], 0, 0},
                                          [](const AnimGraphSet::Override& a, const AnimGraphSet::Override& b)
                                          { return a.graph < b.graph; });
        // Ranges point into overrideRecords, so that vector must not be resized afterwards. Uses
        // naming the same graph get the same run.
        set.useOverrides[u].first = set.overrideRecords.data() + (run.first - set.overrideRecords.begin());
        set.useOverrides[u].count = static_cast<size_t>(run.second - run.first);
    }
    return !im.fault;
}

// The clip nodes reached from node, depth first in link order. Each node is visited once: links may share
// children or loop back (through references too), and the walk keeps its own stack.
void CollectClipNodes(CFDesignerGraphNode* node, std::vector<CFDesignerGraphNode*>& out)
{
    // The walk starts from node itself; a null root yields nothing.
    std::vector<CFDesignerGraphNode*> pending{node};
    std::unordered_set<CFDesignerGraphNode*> seen;
    while (!pending.empty())
    {
        CFDesignerGraphNode* n = pending.back();
        pending.pop_back();
        if (!n || !seen.insert(n).second)
            continue;
        if (dynamic_cast<CFDesignerGraphNodeAnim*>(n))
            out.push_back(n);
        // Children are pushed last-to-first, so the first link is popped first, which gives
        // depth-first link order.
        for (uint32_t i = n->links.count; i-- > 0;)
            pending.push_back(n->links.entries[i].child);
    }
}

// Without a set header, the image is one graph with one use. Otherwise the stages run in this
// order: graph entries (each resource read once), uses, the size cap, overrides, references, then
// connections. The order matters because each stage looks up maps built by the earlier ones.
bool ReadSet(AnimGraphSet& set, AnimGraphResolver resolve, void* user, const char*& fault)
{
    const ActorDataResource* resource = set.resource;
    Reader im{resource->image, resource->imageSize};
    const uint32_t h = im.U32(kSetHeader);
    if (!h)
    {
        // A graph on its own: one use of itself.
        set.graphs.resize(1);
        // The lone use has id 0, key 0 and graph entry 0.
        set.useGraph = {0};
        set.useIds = {0};
        set.useKeys = {0};
        set.useOverrides.assign(1, {});
        return ReadGraph(set.graphs[0], resource, fault);
    }
    if (!im.Holds(h, 1, kSetHeaderSize, "set header outside the image"))
    {
        fault = im.fault;
        return false;
    }
    // Counts are at header words 0 to 12 and the matching entry offsets at 24 to 36.
    const uint32_t gc = im.U32(h), uc = im.U32(h + 4), rc = im.U32(h + 8), cc = im.U32(h + 12);
    const uint32_t ge = im.U32(h + 24), ue = im.U32(h + 28), re = im.U32(h + 32), ce = im.U32(h + 36);
    if (!im.Holds(ge, gc, kGraphEntry, "graph entries outside the image") ||
        !im.Holds(ue, uc, kUseEntry, "use entries outside the image") ||
        !im.Holds(re, rc, kReferenceEntry, "reference entries outside the image") ||
        !im.Holds(ce, cc, kConnectionEntry, "connection entries outside the image"))
    {
        fault = im.fault;
        return false;
    }
    set.graphs.resize(gc);
    // Entries repeating a graph share the record of the first: each graph is read once, so the work is
    // bounded by the images' sizes and not by entries x nodes.
    std::vector<int32_t> readAs(gc, -1);
    std::unordered_map<const ActorDataResource*, int32_t> readEntry;
    std::unordered_map<uint32_t, int32_t> entryOfHandle;
    for (uint32_t i = 0; i < gc; ++i)
    {
        const uint32_t handle = im.U32(ge + i * kGraphEntry + 64);
        entryOfHandle.emplace(handle, static_cast<int32_t>(i));
        // The resolver is asked first. A handle equal to the set's own name hash falls back to the
        // set's resource, so a set can use its own graph without a resolver.
        const ActorDataResource* graph = resolve ? resolve(user, handle) : nullptr;
        if (!graph && handle == resource->nameHash)
            graph = resource;
        // Entries whose handle resolves to nothing keep an empty record whose resource is null;
        // BuildPlaybackContext skips uses of such entries.
        readAs[i] = static_cast<int32_t>(i);
        if (!graph)
            continue;
        const auto known = readEntry.emplace(graph, static_cast<int32_t>(i));
        // A second entry with the same resource leaves its own record empty and redirects to the
        // first entry's record.
        if (!known.second)
        {
            readAs[i] = known.first->second;
            continue;
        }
        if (!ReadGraph(set.graphs[i], graph, fault))
            return false;
    }
    std::vector<uint32_t> useGraphIds;
    std::unordered_map<uint32_t, int32_t> useOfId, useOfKey;
    for (uint32_t u = 0; u < uc; ++u)
    {
        const uint32_t e = ue + u * kUseEntry;
        set.useIds.push_back(im.U32(e + 64));
        const uint32_t graphId = im.U32(e + 68);
        set.useKeys.push_back(im.U32(e + 72));
        // emplace keeps the first use when ids or keys repeat, so later lookups by id or key find
        // the earliest use.
        useOfId.emplace(set.useIds.back(), static_cast<int32_t>(u));
        useOfKey.emplace(set.useKeys.back(), static_cast<int32_t>(u));
        const auto found = entryOfHandle.find(graphId);
        // Uses store readAs, so repeated entries point at the one record that was read; a graph id
        // matching no entry gives -1.
        set.useGraph.push_back(found == entryOfHandle.end() ? -1
                                                            : readAs[static_cast<size_t>(found->second)]);
        useGraphIds.push_back(graphId);
    }
    // Each use builds its own nodes: a small image naming one large graph many times must not cost
    // entries x nodes without bound.
    uint64_t useBytes = 0;
    for (const int32_t g : set.useGraph)
        if (g >= 0)
        {
            const GraphBuildRecord& graph = set.graphs[static_cast<size_t>(g)];
            // For example, a graph with a 1 MiB block named by 70 uses sums to over 70 MiB and the
            // set is refused, even though the image itself is small.
            useBytes += graph.blockSize + graph.nodes.size() * sizeof(void*);
        }
    if (useBytes > kMaxUseBytes)
    {
        fault = "its uses would build more than 64 MiB of graph nodes";
        return false;
    }
    if (!ReadOverrides(set, im, useGraphIds))
    {
        // ReadOverrides records its failure in im.fault, which is copied out here.
        fault = im.fault;
        return false;
    }
    // Per graph record, made when first asked: the first node with each key.
    std::vector<std::unordered_map<uint32_t, int32_t>> nodeOfKey(gc);
    std::vector<bool> nodeKeysMade(gc, false);
    std::unordered_map<uint64_t, int32_t> referenceOf; // (node key, use id) to the first reference entry
    for (uint32_t r = 0; r < rc; ++r)
    {
        const uint32_t e = re + r * kReferenceEntry;
        AnimGraphSet::Reference ref;
        ref.nodeKey = im.U32(e);
        const auto use = useOfId.find(im.U32(e + 4));
        ref.use = use == useOfId.end() ? -1 : use->second;
        ref.connections = im.U32(e + 8);
        // The node: in the graph of the first use with the same use key, the first node with the key.
        if (ref.use >= 0)
        {
            // at() finds every use key, because each use's key was entered in useOfKey above; it
            // answers the first use with that key.
            const int32_t first = useOfKey.at(set.useKeys[static_cast<size_t>(ref.use)]);
            const int32_t g = set.useGraph[static_cast<size_t>(first)];
            if (g >= 0)
            {
                const size_t at = static_cast<size_t>(g);
                if (!nodeKeysMade[at])
                {
                    const std::vector<GraphNodeBuild>& nodes = set.graphs[at].nodes;
                    for (size_t n = 0; n < nodes.size(); ++n)
                        nodeOfKey[at].emplace(nodes[n].nodeKey, static_cast<int32_t>(n));
                    nodeKeysMade[at] = true;
                }
                const auto node = nodeOfKey[at].find(ref.nodeKey);
                if (node != nodeOfKey[at].end())
                    ref.node = node->second;
            }
            // The node key goes in the high word and the use id in the low word. Only references
            // with a known use enter the map, and the first such entry for a pair wins.
            const uint64_t key = (uint64_t(ref.nodeKey) << 32) | set.useIds[static_cast<size_t>(ref.use)];
            referenceOf.emplace(key, static_cast<int32_t>(r));
        }
        set.references.push_back(ref);
    }
    for (uint32_t c = 0; c < cc; ++c)
    {
        const uint32_t e = ce + c * kConnectionEntry;
        AnimGraphSet::Connection con;
        const auto use = useOfId.find(im.U32(e));
        con.use = use == useOfId.end() ? -1 : use->second;
        // Connection words 4 and 8 form the same (node key, use id) pair, so a connection finds
        // the first reference entry with that node key in that use.
        const uint64_t key = (uint64_t(im.U32(e + 4)) << 32) | im.U32(e + 8);
        const auto ref = referenceOf.find(key);
        if (ref != referenceOf.end())
            con.reference = ref->second;
        set.connections.push_back(con);
        if (con.reference >= 0 && con.use >= 0)
        {
            const size_t u = static_cast<size_t>(con.use);
            const int32_t g = set.useGraph[u];
            // A use counts as loaded only when its graph record holds a resource, that is, when
            // the handle resolved.
            const bool loaded = g >= 0 && set.graphs[static_cast<size_t>(g)].resource;
            set.references[static_cast<size_t>(con.reference)].entries.push_back(
                {set.useKeys[u], static_cast<uint32_t>(u), loaded ? useGraphIds[u] : 0,
                 static_cast<uint32_t>(g)});
        }
    }
    if (im.fault)
    {
        fault = im.fault;
        return false;
    }
    return true;
}

// Links and nodes live inside the shared block, so their destructors run in place before the block
// is freed with its allocation alignment. The function clears nodes, root and block but leaves
// build and overrides as they were.
void DestroyGraph(DesignerGraph& g)
{
    for (CFDesignerGraphNode* n : g.nodes)
    {
        if (!n)
            continue;
        for (uint32_t i = 0; i < n->links.count; ++i)
            if (n->links.entries[i].link)
                n->links.entries[i].link->~DesignerLink();
        n->~CFDesignerGraphNode();
    }
    g.nodes.clear();
    g.root = nullptr;
    ::operator delete[](g.block, std::align_val_t{kBlockAlignment});
    g.block = nullptr;
}

// Allocates one zeroed block of the layout's size and constructs each class node in place at its
// layout entry. It then wires the link children and runs the attach hook on every built node. It
// returns false when any hook reported failure, and the nodes stay built either way.
bool BuildGraph(DesignerGraph& g, const GraphBuildRecord& build, uint32_t useKey,
                const AnimGraphHookArgs& base)
{
    g.build = &build;
    g.nodes.assign(build.nodes.size(), nullptr);
    // A size of 0 still allocates 1 byte, so block is never null for a built graph.
    g.block = new (std::align_val_t{kBlockAlignment}) uint8_t[build.blockSize ? build.blockSize : 1]();
    const AnimGraphHashes& hashes = AnimGraphKnownHashes();
    for (size_t i = 0; i < build.nodes.size(); ++i)
    {
        const GraphNodeBuild& n = build.nodes[i];
        if (build.layoutIndex[i] < 0)
            continue;
        const GraphLayoutEntry& entry = build.layout[static_cast<size_t>(build.layoutIndex[i])];
        CFDesignerGraphNode* node =
            ConstructGraphNode(DesignerClasses(), n.record.classIndex, n.linkCount, g.block, entry);
        if (!node)
            continue;
        const DesignerClassRecord* r = GetDesignerClass(n.record.classIndex);
        // A class with no values gets null values, and an unknown class record is treated the same
        // way.
        if (!r || !r->valuesSize)
            node->values = nullptr;
        node->nodeKey = n.nodeKey;
        node->useKey = useKey;
        node->parameters = reinterpret_cast<uintptr_t>(n.component);
        // buildRecord points into the set's GraphBuildRecord, so the set must outlive every graph
        // built from it.
        node->buildRecord = const_cast<DesignerBuildRecord*>(&n.record);
        g.nodes[i] = node;
    }
    for (const GraphLinkBuild& l : build.links)
    {
        CFDesignerGraphNode* parent = g.nodes[l.parent];
        if (!parent || l.position >= parent->links.count)
            continue;
        const bool reference = DesignerClassIsA(l.parentClass, hashes.designerReference);
        parent->links.entries[l.position].child =
            reference || l.child < 0 ? nullptr : g.nodes[static_cast<size_t>(l.child)];
    }
    bool ok = true;
    for (size_t i = 0; i < g.nodes.size(); ++i)
    {
        if (!g.nodes[i])
            continue;
        AnimGraphHookArgs args = base;
        args.component = build.nodes[i].component;
        args.componentSize = build.nodes[i].componentSize;
        args.linkCount = build.nodes[i].linkCount;
        RunDesignerHook(DesignerClasses(), build.nodes[i].record.classIndex, DH_ATTACH_TO_GRAPH, g.nodes[i],
                        &args);
        // The hook runs on every node even after a failure; failed only decides the result.
        ok = ok && !args.failed;
    }
    g.root = build.root >= 0 ? g.nodes[static_cast<size_t>(build.root)] : nullptr;
    return ok;
}
} // namespace

// Node names are compared by length and then by bytes, so a slot "arm" does not match a stored
// "arm_l". The search stops at the first node with the name, even if that node holds no reference.
AnimGraphSet::Reference* FindAttachmentSlot(AnimGraphSet& set, const char* slot)
{
    // The name is a text field of 32 bytes at offset 56 of a node's component object.
    constexpr uint32_t kNameAt = 56, kNameSize = 32;
    if (!slot)
        return nullptr;
    for (size_t use = 0; use < set.useGraph.size(); ++use)
    {
        const int32_t g = set.useGraph[use];
        if (g < 0 || static_cast<size_t>(g) >= set.graphs.size())
            continue;
        for (const GraphNodeBuild& n : set.graphs[static_cast<size_t>(g)].nodes)
        {
            if (!n.component || n.componentSize < kNameAt + kNameSize)
                continue;
            // The stored text stops at its field.
            const char* name = reinterpret_cast<const char*>(n.component + kNameAt);
            // strnlen stops at the field's end when the stored text fills all 32 bytes without a
            // terminator.
            const size_t length = strnlen(name, kNameSize);
            if (std::strlen(slot) != length || std::memcmp(name, slot, length) != 0)
                continue;
            if (use < set.linkMaps.size())
            {
                const std::vector<AnimGraphSet::LinkMapEntry>& map = set.linkMaps[use];
                // lower_bound lands on the first entry with the key, which the stable sort in
                // BuildAnimGraphSet keeps as the earliest in the image.
                const auto found = std::lower_bound(map.begin(), map.end(), n.nodeKey,
                                                    [](const AnimGraphSet::LinkMapEntry& e, uint32_t key)
                                                    { return e.nodeKey < key; });
                if (found != map.end() && found->nodeKey == n.nodeKey)
                    return &set.references[static_cast<size_t>(found->reference)];
                return nullptr;
            }
            // Without link maps, the scan runs over all references of every use and returns the
            // first with the node's key.
            for (AnimGraphSet::Reference& r : set.references)
                if (r.nodeKey == n.nodeKey)
                    return &r;
            return nullptr; // the named node is no reference slot
        }
    }
    return nullptr;
}

// Starts from an empty set, and a null resource or image is refused without a log line. On a read
// failure it logs and empties the set again, so no partial set is left behind.
bool BuildAnimGraphSet(AnimGraphSet& set, const ActorDataResource* resource, const char* name,
                       AnimGraphResolver resolve, void* user, bool linkMaps)
{
    set = AnimGraphSet{};
    if (!resource || !resource->image)
        return false;
    set.name = name ? name : "";
    set.resource = resource;
    const char* fault = nullptr;
    if (!ReadSet(set, resolve, user, fault))
    {
        qkLog("AnimGraph: graph set \"%s\" (0x%08X) refused: %s\n", set.name.c_str(), resource->nameHash,
              fault ? fault : "damaged");
        set = AnimGraphSet{};
        return false;
    }
    if (linkMaps)
    {
        // Each reference goes into its own use's map; references with no known use are left out.
        set.linkMaps.assign(set.useGraph.size(), {});
        for (size_t r = 0; r < set.references.size(); ++r)
            if (set.references[r].use >= 0)
                set.linkMaps[static_cast<size_t>(set.references[r].use)].push_back(
                    {set.references[r].nodeKey, static_cast<int32_t>(r)});
        // Stable: of references sharing a key the first in the image stays first.
        for (std::vector<AnimGraphSet::LinkMapEntry>& map : set.linkMaps)
            std::stable_sort(map.begin(), map.end(),
                             [](const AnimGraphSet::LinkMapEntry& a, const AnimGraphSet::LinkMapEntry& b)
                             { return a.nodeKey < b.nodeKey; });
    }
    return true;
}

// Builds one graph per use; uses without a loaded graph stay empty. Then each connected reference
// node's link points at the root of the connected use, and override ranges are copied in. Clip
// lists are collected only when more than one use has overrides.
bool BuildPlaybackContext(AnimPlaybackContext& context, AnimGraphSet& set, const AnimGraphHookArgs& base)
{
    context.set = &set;
    context.run = base.run;
    context.hookBase = base;
    context.graphs.resize(set.useGraph.size());
    bool ok = true;
    for (size_t u = 0; u < set.useGraph.size(); ++u)
    {
        const int32_t g = set.useGraph[u];
        if (g < 0 || !set.graphs[static_cast<size_t>(g)].resource)
            continue;
        // BuildGraph is called before ok is tested, so every use is built even after an earlier
        // failure.
        ok = BuildGraph(context.graphs[u], set.graphs[static_cast<size_t>(g)], set.useKeys[u], base) && ok;
    }
    context.root = context.graphs.empty() ? nullptr : context.graphs[0].root;
    for (const AnimGraphSet::Connection& c : set.connections)
    {
        if (c.reference < 0 || c.use < 0)
            continue;
        const AnimGraphSet::Reference& ref = set.references[static_cast<size_t>(c.reference)];
        // References whose use or node did not resolve are skipped.
        if (ref.use < 0 || ref.node < 0)
            continue;
        DesignerGraph& holder = context.graphs[static_cast<size_t>(ref.use)];
        CFDesignerGraphNode* node = ref.node < static_cast<int32_t>(holder.nodes.size())
                                        ? holder.nodes[static_cast<size_t>(ref.node)]
                                        : nullptr;
        if (!node || !node->links.count)
            continue;
        // A reference whose stored connection count is 1 takes the connected use's root; any other
        // count clears the link. When several connections target one reference, the last one
        // processed decides.
        node->links.entries[0].child =
            ref.connections == 1 ? context.graphs[static_cast<size_t>(c.use)].root : nullptr;
    }
    size_t withOverrides = 0;
    for (size_t u = 0; u < context.graphs.size() && u < set.useOverrides.size(); ++u)
    {
        context.graphs[u].overrides = set.useOverrides[u];
        withOverrides += set.useOverrides[u].empty() ? 0 : 1;
    }
    // When only one use has overrides, overrideClips stays empty for every graph.
    if (withOverrides > 1)
        for (DesignerGraph& g : context.graphs)
            if (!g.overrides.empty())
                CollectClipNodes(g.root, g.overrideClips);
    if (!ok)
    {
        qkLog("AnimGraph: graph set \"%s\" refused: a component field lies outside its object\n",
              set.name.c_str());
        // Teardown runs the detach hook on the nodes built so far and frees them; context.set and
        // run stay as they were.
        TearDownPlaybackContext(context);
    }
    return ok;
}

// Each built node runs in node order: node fields, values, and then link fields and link values
// for each of its links. args is made fresh for each node, and failed builds up across that node's
// hooks. This does not tear the context down on failure.
bool RunReadHooks(AnimPlaybackContext& context)
{
    bool ok = true;
    for (DesignerGraph& g : context.graphs)
    {
        if (!g.build)
            continue;
        for (size_t i = 0; i < g.nodes.size(); ++i)
        {
            CFDesignerGraphNode* node = g.nodes[i];
            if (!node)
                continue;
            const GraphNodeBuild& n = g.build->nodes[i];
            AnimGraphHookArgs args = context.hookBase;
            args.context = &context;
            args.component = n.component;
            args.componentSize = n.componentSize;
            args.linkCount = n.linkCount;
            RunDesignerHook(DesignerClasses(), n.record.classIndex, DH_READ_NODE_FIELDS, node, &args);
            RunDesignerHook(DesignerClasses(), n.record.classIndex, DH_READ_VALUES, node, &args);
            for (const GraphLinkBuild& l : g.build->links)
            {
                // The whole link list of the graph is scanned for each node, and only that node's
                // links are passed.
                if (l.parent != i)
                    continue;
                // link is set only for the link hooks, and component then switches from the node's
                // object to the link's object.
                args.link = static_cast<int32_t>(l.position);
                args.component = l.component;
                args.componentSize = l.componentSize;
                RunDesignerHook(DesignerClasses(), n.record.classIndex, DH_READ_LINK_FIELDS, node, &args);
                RunDesignerHook(DesignerClasses(), n.record.classIndex, DH_READ_LINK_VALUES, node, &args);
            }
            ok = ok && !args.failed;
        }
    }
    if (!ok)
        qkLog("AnimGraph: graph set \"%s\" refused: a component field lies outside its object\n",
              context.set ? context.set->name.c_str() : "");
    return ok;
}

void TearDownPlaybackContext(AnimPlaybackContext& context)
{
    for (DesignerGraph& g : context.graphs)
    {
        for (size_t i = 0; i < g.nodes.size(); ++i)
            if (g.nodes[i] && g.build)
            {
                AnimGraphHookArgs args = context.hookBase;
                RunDesignerHook(DesignerClasses(), g.build->nodes[i].record.classIndex, DH_DETACH_FROM_GRAPH,
                                g.nodes[i], &args);
            }
        DestroyGraph(g);
    }
    // Only the graphs and root are cleared; set, run and hookBase remain.
    context.graphs.clear();
    context.root = nullptr;
}
