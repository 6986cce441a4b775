// Node hierarchy: linking into sectors and rings, ancestry, searches, visitors, collectors, the world's
// name tree and the update-suppression test.
#include <cmath>
#include <vector>

#include "world/CFBehaviour.h"
#include "kernel/qkMemory.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeLinks.h"
#include "world/NodeQueries.h"
#include "world/NodeWalk.h"
#include "world/ReadNodeLink.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{

// Keeps world nodes in two kinds of circular sibling ring: the children of a parent, and the
// top-level nodes that hang off a sector's root. It files nodes into sectors, keeping the sector's
// live count and detail lists and telling behaviours when a node enters or leaves. On top of those
// rings it climbs ancestry, searches, visits and collects nodes below a node, in a sector or
// across the world. It also keeps a binary tree ordered by name hash, held in per-slot lower,
// higher and parent links, and decides whether a node's update is suppressed. LinkAsChild and
// LinkAsSibling always unlink a node before relinking it and call SetSector only once the new
// links are in place.
bool sNameTreeToggle = false; // alternates the re-insertion order between removals

// The tree links live in arrays on the node's page, indexed by its slot; references are returned
// so that callers can set or clear a link in place.
NodeLink& TreeLower(CFWorldNode* n)
{
    return n->data->treeLower[n->slot];
}
NodeLink& TreeHigher(CFWorldNode* n)
{
    return n->data->treeHigher[n->slot];
}
NodeLink& TreeParentOf(CFWorldNode* n)
{
    return n->data->treeParent[n->slot];
}

} // namespace

// ---- sectors and rings ----

namespace
{
// Set while a node read from a world file is linked: the reader files it in its sector's rings once its
// record is read, so the link leaves the filing to it.
thread_local bool sFilingLeftToReader = false;

// A node linked somewhere (a parent, ring partners, or the root of its sector) is unlinked first, so
// that no ring or parent keeps naming it.
void LeaveCurrentPlace(CFWorldNode* node)
{
    const NodeLink self = node->Link();
    // A node whose next sibling is none, or is itself, has no ring partners to unhook.
    const bool inRing = !node->NextSibling().IsNone() && node->NextSibling() != self;
    const bool isRoot = node->NodeSector() && node->NodeSector()->rootNode == self;
    if (!node->Parent().IsNone() || inRing || isRoot)
    {
        node->Unlink();
        // Cleared here as well, so the caller starts from no parent and sets the new one itself.
        node->Parent() = NodeLink::None();
    }
}
} // namespace

// The sector's world is preferred; a node with no sector, or whose sector has no world, is
// answered by the worldOf hook, and by null when no hook is set.
CFMode_World* CFWorldNode::World()
{
    if (data && NodeSector() && NodeSector()->world)
        return NodeSector()->world;
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    return hooks.worldOf ? hooks.worldOf(this) : nullptr;
}

void CFWorldNode::SetSector(Sector* sector)
{
    if (!NodeLive(this))
        return;
    if (NodeSector() == sector)
    {
        // Already counted and told: only filed again.
        if (sector)
            sector->InsertNode(this, 0);
        return;
    }
    // The old sector drops the node, its count and its lists first, so each sector counts a node
    // only while it holds it.
    if (NodeSector())
        RemoveFromSector();
    NodeSector() = sector;
    if (!sector)
        return;
    // The count grows even when the reader does the filing, so a read node is counted before it is
    // filed.
    ++sector->liveNodeCount;
    if (!sFilingLeftToReader)
        sector->InsertNode(this, 0);
    // The node stands in its parent's room; a draw record whose room is filed elsewhere marks the node.
    CFWorldNode* parent = NodeAtLink(Parent());
    // SetSector runs after the parent link is set, so the parent's room is known here; a node with
    // no parent gets no region.
    SetRegion(parent ? parent->GetRoom() : nullptr);
    const DrawRecord* draw = data->drawRecord[slot];
    CFBehaviour* room = draw ? draw->farRoom : nullptr;
    // Elsewhere only when the draw record's far room belongs to a live node in a different sector;
    // a dead or missing room node never counts.
    const bool elsewhere = room && room->node && NodeLive(room->node) && room->node->NodeSector() != sector;
    // Only a change refiles the node; a live node whose flag already says so is left as it is.
    if (!NodeLive(this) || ((FeatureFlags() & NODE_PORTAL_TO_SECTOR) != 0) != elsewhere)
        SetFlags(elsewhere ? NODE_PORTAL_TO_SECTOR : 0u, NODE_PORTAL_TO_SECTOR, false, true);
    // Behaviours hear of the sector only after it, the region and the portal flag are set, so they
    // see the node's new place.
    ForEachNodeBehaviour(this, [&](CFBehaviour* b) { b->OnEnterSector(sector); });
    if (sector->WantsDetailLists(this))
        sector->AddToDetailLists(this);
}

void CFWorldNode::RemoveFromSector()
{
    if (!NodeLive(this))
        return;
    Sector* sector = NodeSector();
    if (!sector)
        return;
    // Taken out whether or not it would be listed now: its levels or the world's flags may have changed
    // since it came in, and the list must not keep a node that left.
    sector->RemoveFromDetailLists(this);
    // Teardown runs roughly in reverse of SetSector: lists, region, filing, count, then
    // behaviours.
    SetRegion(nullptr);
    sector->RemoveNode(this);
    // Guarded, so that an unbalanced removal leaves the count at zero and does not wrap it.
    if (sector->liveNodeCount > 0)
        --sector->liveNodeCount;
    // The behaviours are told while NodeSector still names the sector they are leaving; it is
    // cleared only afterwards.
    ForEachNodeBehaviour(this, [&](CFBehaviour* b) { b->OnLeaveSector(sector); });
    NodeSector() = nullptr;
}

void CFWorldNode::LinkAsChild(Sector* sector, CFWorldNode* parent)
{
    if (!NodeLive(this))
        return;
    // A missing or dead parent turns the call into linking the node at the end of the sector's
    // root ring.
    if (!parent || !NodeLive(parent))
    {
        LinkAsSibling(sector, nullptr);
        return;
    }
    // The link is taken before unlinking, so the ring can be rebuilt with it whatever Unlink
    // leaves behind.
    const NodeLink self = Link();
    LeaveCurrentPlace(this);
    CFWorldNode* first = NodeAtLink(parent->FirstChild());
    if (!first)
    {
        parent->FirstChild() = self;
        NextSibling() = PrevSibling() = self;
    }
    else
    {
        // The new child goes between the last and first members, which makes it the last child.
        // Example: with ring A→B→A and first child A, adding C sets C.next=A, C.prev=B, B.next=C
        // and A.prev=C, giving A→B→C→A.
        CFWorldNode* last = NodeAtLink(first->PrevSibling());
        NextSibling() = first->Link();
        // When the first child's previous link reads as no node, the first child stands in for the
        // last, as in a one-member ring.
        PrevSibling() = last ? last->Link() : first->Link();
        (last ? last : first)->NextSibling() = self;
        first->PrevSibling() = self;
    }
    Parent() = parent->Link();
    // Filing comes last because SetSector reads Parent() to find the room.
    SetSector(sector);
}

void LinkReadNode(CFWorldNode* node, Sector* sector, CFWorldNode* parent)
{
    // A node made with a behaviour is filed at once: its behaviours hear of the sector through the filing.
    sFilingLeftToReader = NodeHasNoBehaviours(node);
    if (parent)
        node->LinkAsChild(sector, parent);
    else
        node->LinkAsSibling(sector, nullptr);
    sFilingLeftToReader = false;
}

void CFWorldNode::TellWorldOfSectorMove(Sector* from)
{
    Sector* to = NodeLive(this) ? NodeSector() : nullptr;
    // Reported only for a real move between two different sectors of the same world; a node with
    // no sector, or a move between worlds, is not recorded.
    if (from && to && from != to && from->world && from->world == to->world)
        from->world->RecordCrossSectorNode(this, from, to);
}

bool CFWorldNode::Reparent(CFWorldNode* newParent, Sector* sector, CFWorldNode* anchor)
{
    if (!NodeLive(this))
        return false;
    // Refuses to make a node its own parent or ancestor: the new parent may not be the node
    // itself, a dead node, or one of its descendants.
    if (newParent && (!NodeLive(newParent) || newParent == this || IsDescendantOf(newParent, this)))
        return false;
    // The anchor is checked the same way, because the node takes on the anchor's parent when it
    // joins its ring.
    if (!newParent && anchor && (!NodeLive(anchor) || anchor == this || IsDescendantOf(anchor, this)))
        return false;
    Sector* before = NodeSector();
    // The target sector is the new parent's, else the anchor's, else the given sector, else the
    // one the node is already in.
    Sector* target = newParent ? newParent->NodeSector()
                               : (anchor ? anchor->NodeSector() : (sector ? sector : before));
    if (newParent)
        LinkAsChild(target, newParent);
    else
        LinkAsSibling(target, anchor);
    if (target != before)
    {
        TellWorldOfSectorMove(before);
        // Visit is called with includeSelf 0: the node itself was filed by the link above and
        // reported just before. Each descendant is then refiled and reported in turn, and the
        // callback always returns 1, so the whole subtree is covered.
        Visit(
            this,
            [](CFWorldNode* n, void* sector)
            {
                Sector* was = n->NodeSector();
                n->SetSector(static_cast<Sector*>(sector));
                n->TellWorldOfSectorMove(was);
                return int32_t(1);
            },
            target, 0);
    }
    // Last, every behaviour hears of its new place (an overlay joins the set above it).
    for (CFBehaviour* b = Behaviours().GetAt(0); b; b = Behaviours().NextBehaviour(b))
        b->OnParentChanged(newParent, anchor, nullptr, sector);
    return true;
}

void CFWorldNode::LinkAsSibling(Sector* sector, CFWorldNode* anchor)
{
    // Without a sector there is no root ring to join, and the node is left where it was.
    if (!NodeLive(this) || !sector)
        return;
    const NodeLink self = Link();
    LeaveCurrentPlace(this);
    CFWorldNode* root = sector->RootNode();
    if (root && root != this)
    {
        // A live anchor is the node the new one follows. Otherwise it follows the root's previous
        // member, so it is appended at the end of the root ring.
        CFWorldNode* after = anchor && NodeLive(anchor) ? anchor : NodeAtLink(root->PrevSibling());
        if (!after)
            after = root;
        CFWorldNode* next = NodeAtLink(after->NextSibling());
        NextSibling() = next ? next->Link() : after->Link();
        PrevSibling() = after->Link();
        (next ? next : after)->PrevSibling() = self;
        after->NextSibling() = self;
        // The node takes the parent of the node it follows, so an anchor inside a child ring makes
        // it that parent's child.
        Parent() = after->Parent();
    }
    else
    {
        // An empty sector, or one whose root is this node, gets the node as its root, alone in its
        // ring and with no parent.
        sector->rootNode = self;
        NextSibling() = PrevSibling() = self;
        Parent() = NodeLink::None();
    }
    SetSector(sector);
}

// ---- ancestry ----

bool CFWorldNode::IsDescendantOf(CFWorldNode* node, CFWorldNode* ancestor)
{
    // Climbs parent links from the node's parent, so a node is never its own descendant. The climb
    // is bounded at 0x10000 steps.
    if (!node || !ancestor || !NodeLive(node) || !NodeLive(ancestor))
        return false;
    const NodeLink wanted = ancestor->Link();
    CFWorldNode* n = NodeAtLink(node->Parent());
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        if (n->Link() == wanted)
            return true;
        n = NodeAtLink(n->Parent());
    }
    return false;
}

CFWorldNode* CFWorldNode::FindInRingByName(CFWorldNode* node, uint32_t nameHash)
{
    if (!node || !NodeLive(node))
        return nullptr;
    CFWorldNode* found = nullptr;
    // Depth-first: each member is checked, then its children are searched, before the next member.
    // Once found is set the callback returns at once, so the first match in that order wins.
    ForEachInRing(node,
                  [&](CFWorldNode* n)
                  {
                      if (found)
                          return;
                      if (n->NameHash() == nameHash)
                          found = n;
                      else if (CFWorldNode* child = NodeAtLink(n->FirstChild()))
                          found = FindInRingByName(child, nameHash);
                  });
    return found;
}

bool CFWorldNode::MatchesClass(uint32_t classHash, int32_t exact)
{
    CFEntityClass* cls = data ? EntityClass() : nullptr;
    // Non-zero exact requires the very class hash; zero also accepts any class for which IsA
    // answers true.
    return cls && (cls->classHash == classHash || (!exact && cls->IsA(classHash)));
}

CFWorldNode* CFWorldNode::FindAncestorByClass(CFWorldNode* node, uint32_t classHash, int32_t exact)
{
    if (!node || !NodeLive(node))
        return nullptr;
    // The search starts at the parent, so the node's own class is never tested.
    CFWorldNode* n = NodeAtLink(node->Parent());
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        if (n->MatchesClass(classHash, exact))
            return n;
        n = NodeAtLink(n->Parent());
    }
    return nullptr;
}

bool CFWorldNode::HasKind(uint8_t kind)
{
    if (!data)
        return false;
    // Behaviours sit in chained blocks of four slots, and a kind counts only where its slot holds
    // a behaviour.
    for (BehaviourBlock* b = &Behaviours(); b; b = b->next)
        for (int i = 0; i < 4; ++i)
            if (b->behaviours[i] && b->kinds[i] == kind)
                return true;
    return false;
}

CFBehaviour* CFWorldNode::FirstBehaviourOfKind(uint8_t kind)
{
    if (!data)
        return nullptr;
    // Returns the first in chain order, block by block and slot by slot.
    for (BehaviourBlock* b = &Behaviours(); b; b = b->next)
        for (int i = 0; i < 4; ++i)
            if (b->behaviours[i] && b->kinds[i] == kind)
                return b->behaviours[i];
    return nullptr;
}

// ---- searches below a node ----

namespace
{

// The shared walk: members of the ring from the node's first child (or the sector's root); the test
// answers the result for a member, else null; recursion searches each member's subtree first.
template <class R, class Test>
R* SearchBelow(Sector* sector, CFWorldNode* node, int32_t recursive, int32_t includeSelf, Test& test,
               int depth)
{
    // includeSelf applies only at the top level, because every recursive call passes 0.
    if (node && includeSelf)
        if (R* r = test(node))
            return r;
    CFWorldNode* start = node ? NodeAtLink(node->FirstChild()) : nullptr;
    // Only the top-level call can fall back to the sector's root ring; recursion passes a null
    // sector, so a childless member ends its branch instead of restarting at the root.
    if (!start && sector)
        start = sector->RootNode();
    // Depth past 4096 ends that branch as not found.
    if (!start || depth > 4096)
        return nullptr;
    R* found = nullptr;
    ForEachInRing(start,
                  [&](CFWorldNode* m)
                  {
                      if (found)
                          return;
                      // A member that passes is not searched below; a member that fails has its
                      // subtree searched (when recursive) before the next member.
                      if (R* r = test(m))
                          found = r;
                      else if (recursive)
                          found = SearchBelow<R>(nullptr, m, recursive, 0, test, depth + 1);
                  });
    return found;
}

} // namespace

CFWorldNode* FindChildWithKind(Sector* sector, CFWorldNode* node, uint8_t kind, int32_t recursive,
                               int32_t includeSelf)
{
    auto test = [&](CFWorldNode* n) -> CFWorldNode* { return n->HasKind(kind) ? n : nullptr; };
    return SearchBelow<CFWorldNode>(sector, node, recursive, includeSelf, test, 0);
}

CFBehaviour* FindOverlayBehaviour(Sector* sector, CFWorldNode* node, uint32_t key, int32_t recursive,
                                  int32_t includeSelf)
{
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    auto test = [&](CFWorldNode* n) -> CFBehaviour*
    {
        // Only the first behaviour of kind 23 on each node is offered. The overlayAcceptsKey hook
        // decides when it is set, else IsA on the key.
        CFBehaviour* overlay = n->FirstBehaviourOfKind(23);
        if (!overlay)
            return nullptr;
        const bool accepts =
            hooks.overlayAcceptsKey ? hooks.overlayAcceptsKey(overlay, key) : overlay->IsA(key);
        return accepts ? overlay : nullptr;
    };
    return SearchBelow<CFBehaviour>(sector, node, recursive, includeSelf, test, 0);
}

CFWorldNode* FindChildByClass(Sector* sector, CFWorldNode* node, uint32_t classHash, int32_t exact,
                              int32_t recursive)
{
    auto test = [&](CFWorldNode* n) -> CFWorldNode*
    { return n->MatchesClass(classHash, exact) ? n : nullptr; };
    // The node itself is never tested here, whatever the caller wants.
    return SearchBelow<CFWorldNode>(sector, node, recursive, 0, test, 0);
}

CFBehaviour* FindOverlayByClass(Sector* sector, CFWorldNode* node, uint32_t classHash, int32_t exact,
                                int32_t recursive)
{
    auto test = [&](CFWorldNode* n) -> CFBehaviour*
    { return n->MatchesClass(classHash, exact) ? n->FirstBehaviourOfKind(23) : nullptr; };
    return SearchBelow<CFBehaviour>(sector, node, recursive, 0, test, 0);
}

// ---- visitors ----

namespace
{

template <class Test>
int32_t VisitBelow(NodeVisitFn callback, void* user, CFWorldNode* node, Test& test, int32_t* counter,
                   int depth)
{
    // The node itself is not visited; its children ring is walked and each member's subtree
    // follows it.
    CFWorldNode* first = NodeAtLink(node->FirstChild());
    // No children, or a depth past 4096, counts as finished and lets the caller go on.
    if (!first || depth > 4096)
        return 1;
    int32_t go = 1;
    ForEachInRing(first,
                  [&](CFWorldNode* m)
                  {
                      if (!go)
                          return;
                      if (test(m))
                      {
                          if (counter)
                              ++*counter;
                          // The node callback gets a null sector here. A zero return stops this
                          // ring and, through go, every level above it.
                          if (!callback(nullptr, m, user))
                          {
                              go = 0;
                              return;
                          }
                      }
                      // Subtrees are walked for every member, including those that fail the test.
                      go = VisitBelow(callback, user, m, test, counter, depth + 1);
                  });
    return go;
}

// Every node of the sector, ring by ring; the sector is handed over when withSector.
template <class Test>
int32_t VisitSector(NodeVisitFn callback, void* user, Sector* sector, Test& test, int32_t* counter,
                    bool withSector)
{
    // The sector's own cursor, which removals during a callback move on.
    CFWorldNode* saved = sector->cursor;
    int32_t go = 1;
    // Categories are walked in order, each through the sector's own walk, and the walk stops at
    // the first callback that returns zero.
    for (int c = 0; go && c < kSectorCategoryCount; ++c)
        for (CFWorldNode* n = sector->NextInCategoryWalk(c, nullptr); go && n;
             n = sector->NextInCategoryWalk(c, n))
        {
            if (!test(n))
                continue;
            if (counter)
                ++*counter;
            if (!callback(withSector ? sector : nullptr, n, user))
                go = 0;
        }
    // The cursor is put back, so whatever used it before this walk finds it as it was.
    sector->cursor = saved;
    return go;
}

} // namespace

int32_t VisitDescendantsByClass(NodeVisitFn callback, void* user, CFWorldNode* node, uint32_t classHash,
                                int32_t exact, int32_t* counter)
{
    // Zero means either bad input or a callback that stopped; a complete walk returns 1.
    if (!callback || !node || !NodeLive(node))
        return 0;
    auto test = [&](CFWorldNode* n) { return n->MatchesClass(classHash, exact); };
    return VisitBelow(callback, user, node, test, counter, 0);
}

int32_t VisitDescendantsWithKind(NodeVisitFn callback, void* user, CFWorldNode* node, uint8_t kind,
                                 int32_t* counter)
{
    if (!callback || !node || !NodeLive(node))
        return 0;
    auto test = [&](CFWorldNode* n) { return n->HasKind(kind); };
    return VisitBelow(callback, user, node, test, counter, 0);
}

int32_t VisitSectorNodesByClass(NodeVisitFn callback, void* user, Sector* sector, uint32_t classHash,
                                int32_t exact, int32_t* counter)
{
    // A sector with no root has no nodes to walk and answers 0, like bad input.
    if (!callback || !sector || !sector->RootNode())
        return 0;
    auto test = [&](CFWorldNode* n) { return n->MatchesClass(classHash, exact); };
    return VisitSector(callback, user, sector, test, counter, false);
}

int32_t VisitSectorNodesWithKind(NodeVisitFn callback, void* user, Sector* sector, uint8_t kind,
                                 int32_t* counter)
{
    if (!callback || !sector || !sector->RootNode())
        return 0;
    auto test = [&](CFWorldNode* n) { return n->HasKind(kind); };
    return VisitSector(callback, user, sector, test, counter, false);
}

int32_t VisitWorldByClass(NodeVisitFn callback, void* user, CFMode_World* world, uint32_t classHash,
                          int32_t exact, int32_t* counter)
{
    if (!callback || !world)
        return 0;
    auto test = [&](CFWorldNode* n) { return n->MatchesClass(classHash, exact); };
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
    {
        Sector* s = c->sector;
        if (!s)
            continue;
        CFEntityClass* cls = s->entityClass;
        // The sector itself is matched by its entity class and handed over with a null node,
        // before any of its nodes.
        if (cls && (cls->classHash == classHash || (!exact && cls->IsA(classHash))))
        {
            if (counter)
                ++*counter;
            if (!callback(s, nullptr, user))
                return 0;
        }
        // Nodes here receive their sector, unlike in VisitWorldWithKind, which passes null.
        if (s->RootNode() && !VisitSector(callback, user, s, test, counter, true))
            return 0;
    }
    return 1;
}

int32_t VisitWorldWithKind(NodeVisitFn callback, void* user, CFMode_World* world, uint8_t kind,
                           int32_t* counter)
{
    if (!callback || !world)
        return 0;
    auto test = [&](CFWorldNode* n) { return n->HasKind(kind); };
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
        if (c->sector && c->sector->RootNode() &&
            !VisitSector(callback, user, c->sector, test, counter, false))
            return 0;
    return 1;
}

int32_t CFWorldNode::Visit(CFWorldNode* node, int32_t (*callback)(CFWorldNode*, void*), void* user,
                           int32_t includeSelf)
{
    if (!node || !callback || !NodeLive(node))
        return 0;
    // Pre-order: the node is called before its children, which are taken last to first, each with
    // its whole subtree before the next.
    if (includeSelf && !callback(node, user))
        return 0;
    int32_t go = 1;
    // Once a callback returns zero, go stays zero and the remaining children are skipped.
    ForEachChildBackward(node,
                         [&](CFWorldNode* c)
                         {
                             if (go)
                                 go = Visit(c, callback, user, 1);
                         });
    return go;
}

// ---- collectors ----

namespace
{

// Ring order from the member after the first child round to the first child; each member is tested,
// stored, then its subtree walked. Stops once `limit` nodes are stored (limit < 0: no limit).
void CollectBelow(CFWorldNode* node, uint8_t kind, CFWorldNode** out, int32_t limit, int32_t& stored,
                  int depth)
{
    CFWorldNode* first = NodeAtLink(node->FirstChild());
    if (!first || depth > 4096)
        return;
    // Order starts after the first child and ends with it. Example: ring A→B→C→A with first child
    // A is taken as B, C, A, and each subtree follows its member.
    CFWorldNode* m = NodeAtLink(first->NextSibling());
    if (!m)
        m = first;
    for (uint32_t guard = 0; guard < 0x10000; ++guard)
    {
        // Checked before each member as well, so a limit reached inside a subtree stops the outer
        // rings too.
        if (limit >= 0 && stored >= limit)
            return;
        // Kind 50 takes every node without testing.
        if (kind == 50 || m->HasKind(kind))
        {
            if (out)
                out[stored] = m;
            ++stored;
            if (limit >= 0 && stored >= limit)
                return;
        }
        CollectBelow(m, kind, out, limit, stored, depth + 1);
        if (m == first)
            return;
        CFWorldNode* next = NodeAtLink(m->NextSibling());
        // A broken next link falls back to the first child, which ends the loop on the following
        // round.
        m = next ? next : first;
    }
}

} // namespace

int32_t CFWorldNode::CollectChildrenWithKind(CFWorldNode* node, uint8_t kind, CFWorldNode*** outArray,
                                             int32_t* outCount)
{
    // The outputs are zeroed first, so every early return leaves them empty.
    if (outArray)
        *outArray = nullptr;
    if (outCount)
        *outCount = 0;
    if (!node || !NodeLive(node) || node->FirstChild().IsNone())
        return 0;
    int32_t count = 0;
    // Two passes: this one only counts (null output, no limit), then the array is sized to the
    // count and filled with the count as its limit.
    CollectBelow(node, kind, nullptr, -1, count, 0);
    if (outCount)
        *outCount = count;
    if (!count || !outArray)
        return count;
    auto* array = static_cast<CFWorldNode**>(qkAllocate(sizeof(CFWorldNode*) * size_t(count),
                                                        qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW, 0,
                                                        "WorldNode", __LINE__));
    // When the allocation fails the count is still returned and *outArray stays null.
    if (!array)
        return count;
    int32_t filled = 0;
    CollectBelow(node, kind, array, count, filled, 0);
    *outArray = array;
    return count;
}

int32_t CFWorldNode::CollectChildrenWithKindInto(CFWorldNode* node, uint8_t kind, CFWorldNode** array,
                                                 int32_t limit)
{
    // A non-positive limit stores nothing; otherwise at most limit nodes are stored, in
    // CollectBelow's order.
    if (!node || !NodeLive(node) || !array || limit <= 0)
        return 0;
    int32_t stored = 0;
    CollectBelow(node, kind, array, limit, stored, 0);
    return stored;
}

// ---- the name tree ----

NodeLink CFWorldNode::InsertIntoNameTree(CFWorldNode* root, CFWorldNode* node)
{
    // Returns the tree parent the node was hung under. None means bad input, a node given as its
    // own root, a hash already in the tree, or a walk past the guard.
    if (!root || !node || !NodeLive(root) || !NodeLive(node) || root == node)
        return NodeLink::None();
    const uint32_t hash = node->NameHash();
    // Walked down the page arrays by link, never through the node objects, and both children are read
    // before the side is chosen: the comparisons go either way at random, so a branch on them would
    // mispredict half the time. A used slot always has its owner here (it is cleared only just before
    // the slot is freed), so "slot used" is what NodeAtLink would answer.
    const NodePagePool& pool = GetNodePagePool();
    NodeLink cur = root->Link();
    for (uint32_t guard = 0; guard < 0x10000; ++guard)
    {
        NodePage* pg = pool.PageData(cur.page);
        const uint32_t h = pg->nameHash[cur.slot];
        if (h == hash)
            return NodeLink::None(); // hashes in the tree are unique
        // Larger hashes go to the higher side. Example: a root hash of 10 sends 15 higher and 7
        // lower.
        const bool higher = h < hash;
        const NodeLink lower = pg->treeLower[cur.slot];
        const NodeLink upper = pg->treeHigher[cur.slot];
        const NodeLink next = higher ? upper : lower;
        if (!pool.IsSlotUsed(next.page, next.slot))
        {
            (higher ? pg->treeHigher : pg->treeLower)[cur.slot] = node->Link();
            // Only the new node's parent link is written; its own lower and higher links are kept,
            // so a whole subtree moves with it. RemoveFromNameTree relies on this when it hangs
            // children back into the tree.
            TreeParentOf(node) = cur;
            return cur;
        }
        cur = next;
    }
    return NodeLink::None();
}

void CFWorldNode::RemoveFromNameTree(CFWorldNode* node, CFMode_World* world)
{
    if (!node || !NodeLive(node))
        return;
    // The world is used to find the tree root; when none is given, the node's own world is used.
    CFMode_World* w = world ? world : node->World();
    CFWorldNode* lower = NodeAtLink(TreeLower(node));
    CFWorldNode* higher = NodeAtLink(TreeHigher(node));
    // A node with a tree parent is cut loose, and its two subtrees are inserted again from the
    // root, each as a whole.
    if (CFWorldNode* parent = NodeAtLink(TreeParentOf(node)))
    {
        const NodeLink self = node->Link();
        if (TreeLower(parent) == self)
            TreeLower(parent) = NodeLink::None();
        else if (TreeHigher(parent) == self)
            TreeHigher(parent) = NodeLink::None();
        // The root the subtrees go back under: the world's, else the top of this tree.
        CFWorldNode* root = w ? w->nodeTreeRoot : nullptr;
        if (!root)
        {
            root = parent;
            for (uint32_t guard = 0; guard < 0x10000; ++guard)
            {
                CFWorldNode* up = NodeAtLink(TreeParentOf(root));
                if (!up)
                    break;
                root = up;
            }
        }
        // The toggle flips on every such removal, so lower and higher subtrees take turns being
        // inserted first.
        const bool wasSet = sNameTreeToggle;
        sNameTreeToggle = !sNameTreeToggle;
        CFWorldNode* first = wasSet ? lower : higher;
        CFWorldNode* second = wasSet ? higher : lower;
        for (CFWorldNode* sub : {first, second})
            if (sub)
                InsertIntoNameTree(root, sub);
        // The subtree pointers were read before the re-insertion, so clearing the node's links
        // last loses nothing.
        TreeParentOf(node) = TreeLower(node) = TreeHigher(node) = NodeLink::None();
        return;
    }
    // Compared as the slot's own node object, which is what the world holds.
    if (!w || !w->nodeTreeRoot || w->nodeTreeRoot != node->data->object[node->slot])
        return;
    // Removing the root: the lower subtree becomes the root and the higher subtree is hung beneath
    // it. Failing that the higher subtree becomes the root, and an empty tree leaves the world
    // with no root.
    if (lower)
    {
        w->nodeTreeRoot = lower;
        TreeParentOf(lower) = NodeLink::None();
        if (higher)
            InsertIntoNameTree(lower, higher);
    }
    else if (higher)
    {
        w->nodeTreeRoot = higher;
        TreeParentOf(higher) = NodeLink::None();
    }
    else
        w->nodeTreeRoot = nullptr;
    TreeLower(node) = TreeHigher(node) = NodeLink::None();
}

void CFWorldNode::DissolveNameTree(CFWorldNode* root)
{
    if (!root || !NodeLive(root))
        return;
    // An explicit stack: a tree grown by inserts can be far deeper than it is wide.
    std::vector<CFWorldNode*> pending{root};
    // Each node popped has its children pushed and then all three links cleared, so every node of
    // the tree ends up detached. The work is bounded by the guard.
    for (uint32_t guard = 0; !pending.empty() && guard < 0x100000; ++guard)
    {
        CFWorldNode* n = pending.back();
        pending.pop_back();
        for (CFWorldNode* sub : {NodeAtLink(TreeLower(n)), NodeAtLink(TreeHigher(n))})
            if (sub)
                pending.push_back(sub);
        TreeParentOf(n) = TreeLower(n) = TreeHigher(n) = NodeLink::None();
    }
}

int32_t CFWorldNode::CountNameTree(CFWorldNode* node)
{
    if (!node || !NodeLive(node))
        return 0;
    // Down lower-first, then higher, and back up through the tree parents to the start.
    int32_t count = 1;
    CFWorldNode* cur = node;
    CFWorldNode* from = nullptr; // the child we came back from; null when we just came down
    for (uint32_t guard = 0; guard < 0x100000; ++guard)
    {
        CFWorldNode* lo = NodeAtLink(TreeLower(cur));
        CFWorldNode* hi = NodeAtLink(TreeHigher(cur));
        CFWorldNode* next = nullptr;
        if (!from)
            next = lo ? lo : hi;
        else if (from == lo)
            next = hi;
        if (next)
        {
            cur = next;
            from = nullptr;
            ++count;
            continue;
        }
        // Only the subtree of the starting node is counted; reaching the start again ends the walk
        // rather than climbing further.
        if (cur == node)
            break;
        from = cur;
        cur = NodeAtLink(TreeParentOf(cur));
        if (!cur)
            break;
    }
    return count;
}

CFWorldNode* FindInNameTree(CFWorldNode* root, uint32_t nameHash)
{
    CFWorldNode* cur = root && NodeLive(root) ? root : nullptr;
    for (uint32_t guard = 0; cur && guard < 0x10000; ++guard)
    {
        const uint32_t h = cur->NameHash();
        if (h == nameHash)
            return cur;
        // The same direction rule as insertion, so a hash is found along the one path it could
        // have been inserted on.
        cur = NodeAtLink(h < nameHash ? TreeHigher(cur) : TreeLower(cur));
    }
    return nullptr;
}

// ---- node and world look-ups ----

CFBehaviour* CFWorldNode::FindBehaviourByClass(uint32_t classHash, int32_t exact, CFBehaviour* after)
{
    if (!NodeLive(this))
        return nullptr;
    // With an `after`, behaviours up to and including it are skipped; an `after` not in the chain
    // yields null.
    bool passed = after == nullptr;
    return FindNodeBehaviour(this,
                             [&](CFBehaviour* b)
                             {
                                 if (!passed)
                                 {
                                     passed = b == after;
                                     return false;
                                 }
                                 // A behaviour without a class of its own is matched by the node's
                                 // class.
                                 CFEntityClass* cls = b->entityClass ? b->entityClass : EntityClass();
                                 return cls &&
                                        (cls->classHash == classHash || (!exact && cls->IsA(classHash)));
                             });
}

CFBehaviour* CFWorldNode::GetRoom()
{
    if (!NodeLive(this))
        return nullptr;
    // The region set at filing wins; a kind-32 behaviour on the node is the fallback.
    if (Region())
        return Region();
    return FirstBehaviourOfKind(32);
}

CFBehaviour* CFWorldNode::GetRegion(bool)
{
    // No attachment records exist yet, so no node follows a target's room.
    return NodeLive(this) ? Region() : nullptr;
}

CFBehaviour* CFWorldNode::FindSimulation(CFWorldNode* node, bool useWorldDefault)
{
    CFWorldNode* n = node && NodeLive(node) ? node : nullptr;
    CFMode_World* world = n ? n->World() : nullptr;
    // The climb starts with the node itself, then goes up through its parents. The world is taken
    // from the starting node for the fallback below.
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        if (CFBehaviour* sim = n->FirstBehaviourOfKind(42))
            return sim;
        n = NodeAtLink(n->Parent());
    }
    if (!useWorldDefault || !world || !world->mainSector)
        return nullptr;
    // The fallback is the first entry of the main sector's kind-42 list, and null when that list
    // is empty.
    const std::vector<CFBehaviour*>& sims = world->mainSector->KindList(42);
    return sims.empty() ? nullptr : sims.front();
}

float CFWorldNode::GetLargestExtent()
{
    if (!NodeLive(this))
        return 0.0f;
    const NodeBox& box = data->box[slot];
    // Box sizes per axis, scaled only when the committed transform says it is scaled. Example: a
    // box of 2×4×1 with scale (1, 0.5, 3) gives 2, 2, 3, and the answer is 3.
    float e[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    if (Transform* t = CommittedTransform(); t && t->IsScaled())
    {
        e[0] *= t->scale.x;
        e[1] *= t->scale.y;
        e[2] *= t->scale.z;
    }
    float largest = e[0];
    for (float v : e)
        if (v > largest)
            largest = v;
    return largest;
}

CFWorldNode* CFWorldNode::GetLookAtTarget()
{
    CFBehaviour* observe = NodeLive(this) ? FirstBehaviourOfKind(22) : nullptr;
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // Both a kind-22 behaviour and the observedTarget hook are needed; without either the answer
    // is null.
    return observe && hooks.observedTarget ? hooks.observedTarget(observe) : nullptr;
}

bool CFWorldNode::IsSectorLoaded(CFWorldNode* node)
{
    // A node with no sector, or whose sector has no world, counts as loaded.
    if (!node || !NodeLive(node) || !node->NodeSector() || !node->NodeSector()->world)
        return true;
    Sector* sector = node->NodeSector();
    CFBehaviour* room = node->GetRoom();
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // Under room visibility, a node in a room is loaded when the hook says the room's sectors are;
    // otherwise the sector's own state decides.
    if (room && (sector->world->worldFlags & WORLD_ROOM_VISIBILITY) && hooks.roomSectorsLoaded)
        return hooks.roomSectorsLoaded(room);
    return sector->IsLoaded();
}

bool CFWorldNode::IsUpdateSuppressed(CFWorldNode* node, bool sectorAllows, bool sectorVisible,
                                     bool inCurrentSector, CFBehaviour* currentRoom)
{
    // A dead or disabled node is always suppressed.
    if (!node || !NodeLive(node))
        return true;
    const uint32_t state = node->StateFlags();
    if (!(state & NODE_STATE_ENABLED))
        return true;
    // Each further state bit ties the update to one condition the caller passes in, tested in
    // turn; the first that fails suppresses the update.
    if ((state & 0x20000) && !sectorVisible)
        return true;
    if ((state & 0x10000) && !inCurrentSector)
        return true;
    if ((state & 0x8000) && node->Region() != currentRoom)
        return true;
    if ((state & 0x4000) && !sectorAllows)
        return true;
    if ((state & 0x2000) && node->Region())
    {
        const WorldNodeHooks& hooks = GetWorldNodeHooks();
        // With this bit and a region, the roomMarked hook must answer true, and a missing hook
        // suppresses; a node with no region passes this test.
        if (!(hooks.roomMarked && hooks.roomMarked(node->Region())))
            return true;
    }
    // This bit requires both the in-view feature flag and the visible state flag.
    if ((state & 0x800) && !((node->FeatureFlags() & NODE_IN_VIEW) && (state & NODE_STATE_VISIBLE)))
        return true;
    return false;
}

int32_t CollectNodes(NodeCollection* out, Sector* sector, CFWorldNode* start, uint32_t typeHash, uint8_t kind)
{
    // A collection with no node array takes nothing and answers 0.
    if (!out || !out->nodes)
        return 0;
    struct Collecting
    {
        NodeCollection* out;
        uint8_t kind;
    } collecting{out, kind};
    auto append = [](Sector*, CFWorldNode* n, void* user) -> int32_t
    {
        auto* c = static_cast<Collecting*>(user);
        // The walk stops as soon as the array is full; a node of the wrong kind is skipped, but
        // the walk goes on.
        if (c->out->count >= c->out->limit)
            return 0;
        if (c->kind != kBehaviourKindFree && !n->HasKind(c->kind))
            return 1;
        c->out->nodes[c->out->count++] = n;
        return c->out->count < c->out->limit;
    };
    // Class matching is never exact. A start node's descendants are collected when given, else the
    // sector's nodes. The returned count includes entries that were already in the collection.
    if (out->count < out->limit)
    {
        if (start)
            VisitDescendantsByClass(append, &collecting, start, typeHash, 0, nullptr);
        else if (sector)
            VisitSectorNodesByClass(append, &collecting, sector, typeHash, 0, nullptr);
    }
    return out->count;
}
