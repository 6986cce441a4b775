// The world's name tree: built balanced by name hash once the file is read, and FindNode with its
// search modes (tree descent, or walks from a start node).
#include <algorithm>
#include <vector>

#include "kernel/services/qkSharedRandom.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/NodeQueries.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"

namespace
{

struct NtEntry
{
    uint32_t hash;
    uint32_t order; // sector order, which decides between equal hashes
    CFWorldNode* node;
};

// Links the middle node of [lo, hi) under `parent` and each half under it: the tree a balanced insertion
// (middle first, then each half) makes, built in one pass. Answers the middle node's link.
NodeLink NtLinkBalanced(const std::vector<NtEntry>& nodes, size_t lo, size_t hi, NodeLink parent)
{
    if (lo >= hi)
        return NodeLink::None();
    const size_t mid = lo + (hi - 1 - lo) / 2;
    CFWorldNode* n = nodes[mid].node;
    NodePage* d = n->data;
    const NodeLink self = n->Link();
    d->treeParent[n->slot] = parent;
    d->treeLower[n->slot] = NtLinkBalanced(nodes, lo, mid, self);
    d->treeHigher[n->slot] = NtLinkBalanced(nodes, mid + 1, hi, self);
    return self;
}

// Sorts by hash, equal hashes keeping their order: the entries arrive in sector order, so a stable
// byte-wise radix sort gives the (hash, order) order without comparisons.
void NtSortByHash(std::vector<NtEntry>& nodes)
{
    std::vector<NtEntry> scratch(nodes.size());
    for (uint32_t shift = 0; shift < 32; shift += 8)
    {
        size_t counts[257] = {};
        for (const NtEntry& e : nodes)
            ++counts[((e.hash >> shift) & 0xFF) + 1];
        if (counts[((nodes.front().hash >> shift) & 0xFF) + 1] == nodes.size())
            continue; // every key has the same byte here
        for (int i = 0; i < 256; ++i)
            counts[i + 1] += counts[i];
        for (const NtEntry& e : nodes)
            scratch[counts[(e.hash >> shift) & 0xFF]++] = e;
        nodes.swap(scratch);
    }
}

CFWorldNode* NtAncestorWith(CFWorldNode* s, uint8_t kind, uint32_t featureMask)
{
    for (CFWorldNode* n = CFWorldNode::FromLink(s->Parent()); n; n = CFWorldNode::FromLink(n->Parent()))
        if ((n->FeatureFlags() & featureMask) == featureMask && n->HasKind(kind))
            return n;
    return nullptr;
}

struct NtRingSearch
{
    uint32_t hash;
    CFWorldNode* found;
};

// Visit's callback: stops the walk at the first node of the hash.
int32_t NtVisitForName(CFWorldNode* n, void* user)
{
    auto* s = static_cast<NtRingSearch*>(user);
    if (n->NameHash() == s->hash)
        s->found = n;
    return s->found ? 0 : 1;
}

} // namespace

void CFMode_World::BuildNodeTree()
{
    // Every sector's rings in list order, followed by link as NextInCategory does: nothing changes the
    // rings on the way, so neither the walk cursor nor the node objects are needed to step.
    std::vector<NtEntry> nodes;
    const NodePagePool& pool = GetNodePagePool();
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
    {
        const Sector* s = c->sector;
        if (!s)
            continue;
        for (const NodeLink head : s->categoryHead)
            for (NodeLink at = head; !at.IsNone() && pool.IsSlotUsed(at.page, at.slot);)
            {
                const NodePage* pg = pool.PageData(at.page);
                CFWorldNode* n = pg->object[at.slot];
                if (!n)
                    break;
                nodes.push_back({pg->nameHash[at.slot], uint32_t(nodes.size()), n});
                at = pg->categoryNext[at.slot];
                if (at == head)
                    break;
            }
    }
    // Equal hashes keep the first in sector order; the later ones stay out of the tree.
    if (!nodes.empty())
        NtSortByHash(nodes);
    nodes.erase(std::unique(nodes.begin(), nodes.end(),
                            [](const NtEntry& a, const NtEntry& b) { return a.hash == b.hash; }),
                nodes.end());
    nodeTreeRoot = nodes.empty() ? nullptr : nodes[(nodes.size() - 1) / 2].node;
    NtLinkBalanced(nodes, 0, nodes.size(), NodeLink::None());
}

CFWorldNode* CFMode_World::FindNode(uint32_t nameHash, Sector** outSector, CFWorldNode* start,
                                    int32_t searchMode)
{
    if (nameHash == 0)
        return nullptr;
    if (!nodeTreeRoot)
    {
        // Before the tree is built: every sector's rings in list order.
        NtRingSearch search{nameHash, nullptr};
        ForEachWorldNode(
            this, 50,
            [](CFWorldNode* n, void* user)
            {
                auto* s = static_cast<NtRingSearch*>(user);
                if (!s->found && n->NameHash() == s->hash)
                    s->found = n;
            },
            &search);
        // A node waiting to be filed (linked during a pass) is in no ring yet, but is in its sector's
        // hierarchy.
        for (WorldSectorCell* c = sectorHead; c && !search.found; c = c->next)
        {
            CFWorldNode* top = c->sector ? c->sector->RootNode() : nullptr;
            for (CFWorldNode* n = top; n && !search.found;)
            {
                CFWorldNode::Visit(n, NtVisitForName, &search, 1);
                n = CFWorldNode::FromLink(n->NextSibling());
                if (n == top)
                    break;
            }
        }
        if (search.found && outSector)
            *outSector = search.found->NodeSector();
        return search.found;
    }
    CFWorldNode* node = nullptr;
    if (searchMode <= 5)
        node = FindInNameTree(nodeTreeRoot, nameHash);
    else if (searchMode == 13)
        node = nodeResolver ? nodeResolver(nameHash, start, nodeResolverUser) : nullptr;
    else if (start)
    {
        switch (searchMode)
        {
        case 6:
            node = start;
            break;
        case 7:
            node = CFWorldNode::FromLink(start->Parent());
            break;
        case 8:
            if (CFWorldNode* child = CFWorldNode::FromLink(start->FirstChild()))
                node = CFWorldNode::FromLink(child->NextSibling());
            break;
        case 9:
            node = NtAncestorWith(start, 28, 0x40000);
            break;
        case 10:
            node = NtAncestorWith(start, 47, 0);
            break;
        case 11:
            node = NtAncestorWith(start, 31, 0);
            break;
        case 12:
        {
            node = CFWorldNode::FromLink(start->FirstChild());
            for (int32_t steps = 0; node; ++steps)
            {
                if (steps >= qkSharedRandom() % 50)
                    break;
                node = CFWorldNode::FromLink(node->NextSibling());
            }
            break;
        }
        default:
            break;
        }
    }
    if (node && outSector)
        *outSector = node->NodeSector();
    return node;
}

void WorldInstallFindNodeService()
{
    ParamServices s = {};
    s.findNode = [](CFMode_World* world, uint32_t nameHash, CFWorldNode* context) -> CFWorldNode*
    { return world ? world->FindNode(nameHash, nullptr, context, 0) : nullptr; };
    s.resolveNodeHandle = [](NodeReference* reference, CFWorldNode* context) -> uint32_t
    {
        CFWorldNode* node = NodeReferenceResolve(reference, context);
        return node ? node->Handle() : kNoNodeHandle;
    };
    InstallParamServices(s);
}
