// The navigation mesh's record: vertices, edges, quads, triangles and links, then the edge orientation
// pass. Every count and index is checked against the data and the arrays before use.
#include "behaviours/CFBehaviourNavMesh.h"

#include <cmath>

#include "behaviours/ItemClassRecords.h"
#include "behaviours/PathSearchState.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{

// Fewest values of a stored vertex, edge, quad, triangle and link.
constexpr size_t kNmVertexTokens = 2;
constexpr size_t kNmEdgeTokens = 4;
constexpr size_t kNmQuadTokens = 10;
constexpr size_t kNmTriangleTokens = 8;
constexpr size_t kNmLinkTokens = 3;
// The most faces WalkMeetsOpenEdge crosses before it gives up without meeting an edge that is not
// a main edge.
constexpr int32_t kNmWalkSteps = 4;

// True once a read has failed or a Stop has set load state 2; reads are tested after the fact, so
// values from a failed read are only trusted once this says false.
bool NmBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}

} // namespace

// The type bits 0x2 to 0x8 stay clear of NAV_EDGE_MAIN (0x1) and the 0x20, 0x40 and 0x80 flags, so
// Load ORs them with those without clashing; type 2 is 0x2 and 0x4 together.
uint32_t CFBehaviourNavMesh::EdgeTypeFlag(int32_t type)
{
    switch (type)
    {
    case 0:
        return 0x2;
    case 1:
        return 0x4;
    case 2:
        return 0x6;
    case 5:
        return 0x8;
    default:
        return 0;
    }
}

// Clear releases every face and edge class first; then this mesh's share of the path-search state
// is given back, passing this mesh.
CFBehaviourNavMesh::~CFBehaviourNavMesh()
{
    Clear();
    PathSearchStateRelease(searchState, this);
    searchState = nullptr;
}

void CFBehaviourNavMesh::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Everything here is stage-0 work and needs the world to resolve names against.
    if (stage != 0 || !world)
        return;
    // Each link is reset first, so one whose target has gone since an earlier pass ends with no
    // target and no area.
    for (NavMeshLink& l : links)
    {
        l.target = nullptr;
        l.area = nullptr;
        CFWorldNode* n = world->FindNode(l.hash, nullptr, node, 0);
        CFBehaviour* b = n && n->IsValid() ? n->FirstBehaviourOfKind(BK_NAV_MESH) : nullptr;
        // Only a valid node whose first nav-mesh-kind behaviour really is this class becomes a
        // target.
        if (b && b->IsA(ClassNameHash()))
            l.target = static_cast<CFBehaviourNavMesh*>(b);
        // The area index is the target's to check: outside its areas the link has none.
        if (l.target && l.value >= 0 && size_t(l.value) < l.target->faces.size())
            l.area = &l.target->faces[size_t(l.value)];
    }
    // The first mesh to reach stage 0 counts the faces of every nav mesh in every sector and hands
    // the one state to all of them, so later meshes find searchState set and skip this; when
    // creation fails, each later mesh tries and logs again.
    if (!searchState)
    {
        // The face total is summed in 64 bits so that it cannot wrap before it is compared with
        // kPathSearchMaxPolygons.
        int64_t polygons = 0;
        int32_t meshes = 0;
        for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
            if (c->sector)
                for (CFBehaviour* b : c->sector->KindList(BK_NAV_MESH))
                    if (b && b->IsA(ClassNameHash()))
                    {
                        polygons += int64_t(static_cast<CFBehaviourNavMesh*>(b)->faces.size());
                        ++meshes;
                    }
        PathSearchState* shared = polygons <= kPathSearchMaxPolygons ? PathSearchStateCreate(int32_t(polygons), meshes)
                                                                     : nullptr;
        if (!shared)
            qkLog("CFBehaviourNavMesh: no path-search state for %lld polygons in %d meshes\n", (long long)polygons,
                  int(meshes));
        int32_t at = 0;
        // The second walk visits the meshes in the same order as the count, and the test against
        // meshCount keeps the writes within the state's mesh slots.
        for (WorldSectorCell* c = world->sectorHead; shared && c; c = c->next)
            if (c->sector)
                for (CFBehaviour* b : c->sector->KindList(BK_NAV_MESH))
                    if (b && b->IsA(ClassNameHash()) && at < shared->meshCount)
                    {
                        auto* mesh = static_cast<CFBehaviourNavMesh*>(b);
                        shared->meshes[at++] = mesh;
                        mesh->searchState = shared;
                    }
        if (shared && meshes == 0)
            PathSearchStateRelease(shared, nullptr); // no mesh holds a share to free it later
    }
    // Class references are resolved only after every mesh is loaded, with this node as the place
    // they are resolved from.
    for (NavMeshFace& f : faces)
        if (f.cls)
            f.cls->ResolveReferences(world, node, 0);
    for (NavMeshEdge& e : edges)
        if (e.cls)
            e.cls->ResolveReferences(world, node, 0);
}

// Each class reference is released before the arrays are cleared, since the arrays alone would
// drop the pointers; Load calls this first, so a reload starts empty.
void CFBehaviourNavMesh::Clear()
{
    for (NavMeshEdge& e : edges)
        if (e.cls)
            e.cls->Release();
    for (NavMeshFace& f : faces)
        if (f.cls)
            f.cls->Release();
    vertices.clear();
    edges.clear();
    faces.clear();
    faceEdges.clear();
    links.clear();
    mainEdgeCount = 0;
}

// The node's name hash is logged as 0 when the node has no data; returning false lets every caller
// end with `return Stop(...)`, and state 2 makes NmBroken report the stream broken from then on.
bool CFBehaviourNavMesh::Stop(TokenStream* s, const char* reason)
{
    qkLog("CFBehaviourNavMesh::Load: ERROR - node %08x: %s\n", node && node->data ? node->NameHash() : 0u, reason);
    s->loadState = 2;
    return false;
}

bool CFBehaviourNavMesh::ReadFace(TokenStream* s, int32_t corners, int32_t sides, const ItemClassTemplate& templ)
{
    NavMeshFace f = {};
    f.vertexCount = corners;
    // The vertex array holds x, z pairs, so 10 floats give 5 vertices and index 5 is refused.
    const int32_t vertexCount = int32_t(vertices.size() / 2);
    for (int32_t i = 0; i < corners; ++i)
    {
        f.vertex[i] = s->ReadInt();
        if (f.vertex[i] < 0 || f.vertex[i] >= vertexCount)
            return Stop(s, "face vertex outside the vertex array");
    }
    s->ReadToken(f.value[0], sizeof f.value[0]);
    s->ReadToken(f.value[1], sizeof f.value[1]);
    // The bounds start at plus and minus the float maximum, so the first corner sets all four of
    // them.
    f.bounds[0] = f.bounds[1] = 3.4028235e38f;
    f.bounds[2] = f.bounds[3] = -3.4028235e38f;
    float zs[4];
    for (int32_t i = 0; i < corners; ++i)
    {
        const float x = vertices[size_t(f.vertex[i]) * 2], z = vertices[size_t(f.vertex[i]) * 2 + 1];
        zs[i] = z;
        f.bounds[0] = std::fmin(f.bounds[0], x);
        f.bounds[1] = std::fmin(f.bounds[1], z);
        f.bounds[2] = std::fmax(f.bounds[2], x);
        f.bounds[3] = std::fmax(f.bounds[3], z);
    }
    if (corners == 3)
    {
        int atTop = 0, atBottom = 0;
        for (float z : zs)
        {
            atTop += z == f.bounds[3];
            atBottom += z == f.bounds[1];
        }
        f.kind = atTop >= 2 ? 2 : (atBottom >= 2 ? 4 : 6);
    }
    // The face's index is the one it will have once pushed, so its edges can record it before the
    // face is stored.
    const int32_t faceIndex = int32_t(faces.size());
    f.firstEdge = int32_t(faceEdges.size());
    for (int32_t side = 0; side < sides; ++side)
    {
        // A side lists any number of edges, including none; the bytes left are a cheap upper bound
        // that refuses a huge count before the loop.
        const int32_t count = s->ReadInt();
        if (NmBroken(s) || count < 0 || size_t(count) > s->BytesLeft())
            return Stop(s, "face edge list beyond the data");
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t e = s->ReadInt();
            if (NmBroken(s) || e < 0 || size_t(e) >= edges.size())
                return Stop(s, "face edge outside the edge array");
            // An edge takes the first free face slot; a third face is logged and not recorded on
            // the edge, but the edge still joins this face's ring.
            NavMeshEdge& edge = edges[size_t(e)];
            if (edge.face[0] < 0)
                edge.face[0] = faceIndex;
            else if (edge.face[1] < 0)
                edge.face[1] = faceIndex;
            else
                qkLog("CFBehaviourNavMesh::Load: node %08x: edge %d names a third face, which is left out\n",
                      node && node->data ? node->NameHash() : 0u, int(e));
            // A face that touches any edge which is not a main edge is marked, whatever its other
            // edges are.
            if (!(edge.flags & NAV_EDGE_MAIN))
                f.flags |= NAV_FACE_TOUCHES_EXTRA;
            faceEdges.push_back(e);
        }
    }
    // The ring is the edges appended since firstEdge, in the order read, which Orient and
    // WalkMeetsOpenEdge rely on.
    f.edgeCount = int32_t(faceEdges.size()) - f.firstEdge;
    // A class that was partly read is released here, because the face is never pushed and Clear
    // would not see it.
    if (!ReadItemClass(s, templ, &f.cls, nullptr))
    {
        if (f.cls)
            f.cls->Release();
        return Stop(s, "face class damaged");
    }
    faces.push_back(f);
    // True only when the class read also left the stream unbroken.
    return !NmBroken(s);
}

void CFBehaviourNavMesh::Load(TokenStream* s)
{
    Clear();
    // Counts: vertices, main edges, other edges, quads, triangles; then six extents and the reset
    // flag.
    int32_t counts[5];
    for (int32_t& c : counts)
        c = s->ReadInt();
    for (float& e : extents)
        e = s->ReadFloat();
    const int32_t reset = s->ReadInt();
    if (NmBroken(s))
        return (void)Stop(s, "counts damaged");
    // The edge total is summed in 64 bits so that two large counts cannot wrap.
    const int64_t edgeTotal = int64_t(counts[1]) + counts[2];
    const size_t left = s->BytesLeft();
    for (int32_t c : counts)
        if (c < 0)
            return (void)Stop(s, "negative count");
    // Each count times its fewest tokens must fit in the bytes left, so 100 bytes allow at most 50
    // vertices; dividing instead of multiplying keeps the test free of overflow.
    if (size_t(counts[0]) > left / kNmVertexTokens || size_t(edgeTotal) > left / kNmEdgeTokens ||
        size_t(counts[3]) > left / kNmQuadTokens || size_t(counts[4]) > left / kNmTriangleTokens)
        return (void)Stop(s, "counts beyond the data");
    // A reset puts the committed transform at the origin with no turn, and copies it to the
    // pending one so both agree.
    if (reset && node && node->data)
        if (Transform* t = node->CommittedTransform())
        {
            t->SetPosition(Vec4{0, 0, 0, 1});
            t->SetRotation(qmIdentityQuat);
            if (Transform* pending = node->PendingTransform())
                pending->CopyFrom(*t);
        }
    // Both class templates are freed by drop on every exit after they are read.
    CFMode_World* world = static_cast<CFMode_World*>(s->Owner());
    ItemClassTemplate faceTemplate, edgeTemplate;
    auto drop = [&]
    {
        DropItemTemplate(&faceTemplate);
        DropItemTemplate(&edgeTemplate);
    };
    if (!ReadItemTemplate(s, world, &faceTemplate) || !ReadItemTemplate(s, world, &edgeTemplate))
        return drop();

    // Two floats per vertex, x then z.
    vertices.resize(size_t(counts[0]) * 2);
    for (float& v : vertices)
        v = s->ReadFloat();
    // The first counts[1] edges are main edges; the counts[2] after them are not.
    mainEdgeCount = counts[1];
    edges.reserve(size_t(edgeTotal));
    for (int64_t i = 0; i < edgeTotal; ++i)
    {
        NavMeshEdge e = {};
        e.start = s->ReadInt();
        e.end = s->ReadInt();
        e.flags = EdgeTypeFlag(s->ReadInt());
        s->ReadToken(e.value, sizeof e.value);
        if (i < mainEdgeCount)
            e.flags |= NAV_EDGE_MAIN;
        // Face slots stay -1 until ReadFace fills them.
        e.face[0] = e.face[1] = -1;
        if (NmBroken(s) || e.start < 0 || e.start >= counts[0] || e.end < 0 || e.end >= counts[0])
            return drop(), (void)Stop(s, "edge vertex outside the vertex array");
        // The edge is pushed even when its class read fails, so Clear releases whatever class was
        // set.
        const bool ok = ReadItemClass(s, edgeTemplate, &e.cls, nullptr);
        edges.push_back(e);
        if (!ok)
            return drop(), (void)Stop(s, "edge class damaged");
    }
    // Quads have four corners and four sides, triangles three and three; every edge index must
    // already exist, since all edges are read first.
    for (int32_t i = 0; i < counts[3]; ++i)
        if (!ReadFace(s, 4, 4, faceTemplate))
            return drop();
    for (int32_t i = 0; i < counts[4]; ++i)
        if (!ReadFace(s, 3, 3, faceTemplate))
            return drop();
    // The templates are needed only for the face and edge classes, so they are freed before the
    // links.
    drop();
    const int32_t linkCount = s->ReadInt();
    if (NmBroken(s) || linkCount < 0 || size_t(linkCount) > s->BytesLeft() / kNmLinkTokens)
        return (void)Stop(s, "link count beyond the data");
    for (int32_t i = 0; i < linkCount; ++i)
    {
        NavMeshLink l{};
        l.edge = s->ReadInt();
        l.value = s->ReadInt();
        l.hash = s->ReadHex();
        if (NmBroken(s) || l.edge < 0 || size_t(l.edge) >= edges.size())
            return (void)Stop(s, "link edge outside the edge array");
        // The edge a link starts from is marked as linked.
        edges[size_t(l.edge)].flags |= NAV_EDGE_LINKED;
        links.push_back(l);
    }
    // Orientation needs every face's ring and both face slots of each edge, so it runs last.
    Orient();
}

// Steps around a face ring from the edge, towards the previous edge (-1) or the next (+1); meeting
// an edge that is not a main edge is open, while a main edge leads into the face on its other
// side.
bool CFBehaviourNavMesh::WalkMeetsOpenEdge(int32_t edge, int32_t direction) const
{
    // An edge with no first face ends the walk at once with false, as does a main edge with no
    // face beyond it.
    int32_t face = edges[size_t(edge)].face[0];
    int32_t current = edge;
    for (int32_t step = 0; step < kNmWalkSteps && face >= 0; ++step)
    {
        const NavMeshFace& f = faces[size_t(face)];
        if (f.edgeCount == 0)
            return false;
        // When the edge is not in the face's ring the walk stops with false.
        int32_t at = -1;
        for (int32_t i = 0; i < f.edgeCount; ++i)
            if (faceEdges[size_t(f.firstEdge + i)] == current)
                at = i;
        if (at < 0)
            return false;
        // The added edgeCount keeps the index from going negative: with 4 edges, position 0 and
        // direction -1 give (0 - 1 + 4) % 4 = 3.
        const int32_t next = faceEdges[size_t(f.firstEdge + (at + direction + f.edgeCount) % f.edgeCount)];
        const NavMeshEdge& e = edges[size_t(next)];
        if (!(e.flags & NAV_EDGE_MAIN))
            return true;
        // A main edge: the walk goes on in the face on its other side.
        face = e.face[0] == face ? e.face[1] : e.face[0];
        current = next;
    }
    return false;
}

// Gives main edges a direction along their first face's ring, then sets the open flags from walks
// each way.
void CFBehaviourNavMesh::Orient()
{
    // An edge whose start is not shared with the ring's previous edge is turned: previous (3, 7)
    // and this (9, 7) becomes (7, 9), so start is the shared vertex.
    for (int32_t i = 0; i < int32_t(edges.size()); ++i)
    {
        NavMeshEdge& e = edges[size_t(i)];
        if (!(e.flags & NAV_EDGE_MAIN))
            continue;
        if (e.face[0] < 0)
            continue;
        const NavMeshFace& f = faces[size_t(e.face[0])];
        for (int32_t k = 0; k < f.edgeCount; ++k)
        {
            if (faceEdges[size_t(f.firstEdge + k)] != i)
                continue;
            const NavMeshEdge& before =
                edges[size_t(faceEdges[size_t(f.firstEdge + (k + f.edgeCount - 1) % f.edgeCount)])];
            if (e.start != before.start && e.start != before.end)
                std::swap(e.start, e.end);
            break;
        }
    }
    // Edges that are not main edges are open both ways by definition; main edges get each flag
    // only from a walk.
    for (int32_t i = 0; i < int32_t(edges.size()); ++i)
    {
        NavMeshEdge& e = edges[size_t(i)];
        if (!(e.flags & NAV_EDGE_MAIN))
        {
            e.flags |= NAV_EDGE_OPEN_BACK | NAV_EDGE_OPEN_AHEAD;
            continue;
        }
        if (WalkMeetsOpenEdge(i, -1))
            e.flags |= NAV_EDGE_OPEN_BACK;
        if (WalkMeetsOpenEdge(i, 1))
            e.flags |= NAV_EDGE_OPEN_AHEAD;
    }
}

// The factory is given the class's size and alignment with its create function.
ClassFactoryEntry* RegisterNavMeshBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourNavMesh", uint32_t(sizeof(CFBehaviourNavMesh)),
                                  uint32_t(alignof(CFBehaviourNavMesh)), 0, CreateBehaviourOf<CFBehaviourNavMesh>);
}
