// Collision-mesh resources: payload checks, the offset fix-up, the shared stored-apart payloads.
#include "physics/collision/qCollisionMeshResource.h"

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

// Compilation stops on a target whose addresses are wider than eight bytes, because FixRecord and
// the cell pass store native addresses where the payload held offsets.
static_assert(sizeof(void*) <= 8, "native addresses must fit the record's eight-byte slots");

// A stored-apart payload, registered in the kernel's shared table under (name hash, kind 3, language 0).
struct SharedMeshPayload : QkResourceRecord
{
    // Set only when the shared table hands this record back right after it is added. DropPayload
    // goes through the table only when it is set; otherwise it frees the payload itself.
    bool registered = false;
    // Set after the first record of the hash passes the checks and is fixed up. Later records of
    // the hash take the data as it stands, without checking it or fixing it up again.
    bool fixedUp = false;
    // Set when the checks fail. Every record sharing this payload then gets null from
    // qCollisionMeshPayload, and qCollisionMeshFixup returns early for it.
    bool refused = false;
};

namespace
{
// The size of one record. It also sets the walk budget and the smallest stored-apart payload the
// handler accepts.
constexpr uint32_t kRecordBytes = ShapeMeshDataSize;
// A stored-apart entry keeps its read descriptor here (position words at +0 and +4, payload size
// at +20). An inline payload starts at the first 16-byte boundary at or after this byte.
// kDescriptorEnd is the shortest entry that can hold the descriptor.
constexpr uint32_t kDescriptorAt = 48;
constexpr uint32_t kDescriptorEnd = kDescriptorAt + 36;

uint32_t LoadU32(const uint8_t* p)
{
    // The word is copied because the entry's bytes need not be aligned for a four-byte load; it is
    // read in host byte order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes [offset, offset + bytes) lie inside the payload; offset 0 names nothing.
bool InPayload(uint32_t size, uint32_t offset, uint64_t bytes, uint32_t alignment)
{
    // offset <= size is tested first, so size - offset cannot wrap, and bytes is compared in 64
    // bits. Example: size 100, offset 96 and 8 bytes gives 8 <= 4, which fails.
    return offset != 0 && offset % alignment == 0 && offset <= size && bytes <= uint64_t(size - offset);
}

bool Finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Bytes [start, end) of a payload.
struct Span
{
    uint32_t start;
    uint32_t end;
    // Spans sort by start and then by end, so equal spans sit side by side and std::unique keeps
    // one of each.
    bool operator<(const Span& o) const { return start < o.start || (start == o.start && end < o.end); }
    bool operator==(const Span& o) const { return start == o.start && end == o.end; }
};

// A ring being walked: its first record and the one reached.
struct OpenRing
{
    uint32_t first;
    uint32_t at;
};

struct PayloadCheck
{
    const uint8_t* base;
    uint32_t size;
    int64_t budget; // records a walk may still visit; an unclosed ring runs it out
    const char* why = nullptr;
    // [start, end) of what the fix-up writes into (records, for their address slots, and grid cells) and
    // of the index arrays it leaves alone but which must stay as checked (triangles, tree nodes).
    std::vector<Span> written = {};
    std::vector<Span> indices = {};

    // The budget is the number of whole records the payload could hold, plus one. Only ring visits
    // spend it; the root record in Payload does not.
    PayloadCheck(const uint8_t* b, uint32_t s) : base(b), size(s), budget(int64_t(s / kRecordBytes) + 1) {}

    bool Fail(const char* reason)
    {
        why = reason;
        return false;
    }

    // The tree has as many nodes as the mesh has triangles. The walk starts at node 1, and node 0
    // stands for "no child". A triangle reference must be below the triangle count. A node
    // reference must be in range and not reached before, which rules out cycles and shared
    // subtrees and keeps the stack to at most nodes - 1 pushes.
    bool Tree(const ShapeMeshData* m)
    {
        const uint32_t nodes = m->triangleCount;
        if (nodes < 2)
            return true; // no root: the query answers nothing
        if (!InPayload(size, m->structure, uint64_t(nodes) * sizeof(MeshTreeNode), 4))
            return Fail("tree nodes");
        indices.push_back({m->structure, m->structure + nodes * uint32_t(sizeof(MeshTreeNode))});
        const auto* node = reinterpret_cast<const MeshTreeNode*>(base + m->structure);
        std::vector<uint8_t> seen(nodes, 0);
        std::vector<uint16_t> stack{1};
        // The root is marked first, so a child that points back at node 1 fails as already seen.
        seen[1] = 1;
        while (!stack.empty())
        {
            const MeshTreeNode& n = node[stack.back()];
            stack.pop_back();
            const uint16_t refs[2] = {n.refA, n.refB};
            const uint8_t triangleBits[2] = {MeshNodeRefATriangle, MeshNodeRefBTriangle};
            for (int c = 0; c < 2; ++c)
            {
                if (n.flags & triangleBits[c])
                {
                    if (refs[c] >= nodes)
                        return Fail("tree triangle index");
                }
                else if (refs[c] != 0)
                {
                    if (refs[c] >= nodes || seen[refs[c]])
                        return Fail("tree node reference");
                    seen[refs[c]] = 1;
                    stack.push_back(refs[c]);
                }
            }
        }
        return true;
    }

    bool Grid(const ShapeMeshData* m)
    {
        if (m->nx < 1 || m->ny < 1 || m->nz < 1)
            return Fail("grid cell counts");
        // Multiplied one axis at a time against the cells the payload could hold: three counts of up to
        // 2^31 make a product that wraps 64 bits.
        const uint64_t room = size / sizeof(MeshGridCell);
        // Before each multiply the running product is at most room, and room is below 2^32. A
        // factor below 2^31 therefore keeps the product below 2^63.
        uint64_t cells = uint64_t(m->nx);
        for (const int32_t n : {m->ny, m->nz})
        {
            if (cells > room)
                return Fail("grid cells");
            cells *= uint64_t(n);
        }
        if (cells > room || !InPayload(size, m->structure, cells * sizeof(MeshGridCell), 4))
            return Fail("grid cells");
        // A zero cell size passes; GridQuery then treats that axis as a single cell.
        for (int a = 0; a < 3; ++a)
            if (!std::isfinite(m->cellSize[a]) || m->cellSize[a] < 0.0f)
                return Fail("grid cell size");
        // The cell array goes on the written list because FixRecord overwrites each cell's list
        // offset with an address.
        written.push_back({m->structure, m->structure + uint32_t(cells * sizeof(MeshGridCell))});
        const auto* cell = reinterpret_cast<const MeshGridCell*>(base + m->structure);
        for (uint64_t c = 0; c < cells; ++c)
        {
            if (cell[c].count < 0)
                return Fail("grid cell count");
            // Each list holds count 16-bit entries, so it needs 2-byte alignment. A cell with
            // count 0 has its list left unchecked.
            if (cell[c].count > 0 && !InPayload(size, cell[c].list, uint64_t(cell[c].count) * 2, 2))
                return Fail("grid cell list");
        }
        return true;
    }

    bool Arrays(const ShapeMeshData* m)
    {
        if (!Finite3(m->boundsMin) || !Finite3(m->boundsMax))
            return Fail("bounds");
        // With vertexCount 0 the vertex offset is not checked. Any triangle then fails below,
        // since every index is >= 0.
        if (m->vertexCount && !InPayload(size, m->vertices, uint64_t(m->vertexCount) * 12, 4))
            return Fail("vertices");
        // Here only alignment is checked for normals and attributes. Their extent is bounded per
        // triangle by the largest index used. Offset 0 fails InPayload, so a mesh with triangles
        // must carry normals.
        if (m->normals && m->normals % 4)
            return Fail("normals");
        if (m->attributes && m->attributes % 4)
            return Fail("attributes");
        if (m->triangleCount)
        {
            if (!InPayload(size, m->triangles, uint64_t(m->triangleCount) * sizeof(MeshTriangle), 4))
                return Fail("triangles");
            indices.push_back(
                {m->triangles, m->triangles + m->triangleCount * uint32_t(sizeof(MeshTriangle))});
            const auto* t = reinterpret_cast<const MeshTriangle*>(base + m->triangles);
            for (uint32_t i = 0; i < m->triangleCount; ++i)
            {
                for (uint16_t v : t[i].vertex)
                    if (v >= m->vertexCount)
                        return Fail("triangle vertex index");
                if (!InPayload(size, m->normals, (uint64_t(t[i].normal) + 1) * 12, 4))
                    return Fail("triangle normal index");
                if (m->attributes &&
                    !InPayload(size, m->attributes,
                               (uint64_t(t[i].attribute) + 1) * MeshTriangleAttributesSize, 4))
                    return Fail("triangle attribute index");
            }
        }
        if (m->kind == MeshGrid)
            return Grid(m);
        if (m->kind == MeshTree)
            return Tree(m);
        return true;
    }

    // A group's own arrays are never fixed up, yet the plane and hull tests read any mesh's vertices.
    bool NoVertices(const ShapeMeshData* m) { return m->vertexCount == 0 || Fail("group vertices"); }

    const ShapeMeshData* Record(uint32_t at)
    {
        // The base address may itself be unaligned, so both the offset and the resulting address
        // must be multiples of 16. at > size is tested before size - at so the subtraction cannot
        // wrap.
        if (at % 16 || (reinterpret_cast<uintptr_t>(base) + at) % 16 || at > size || size - at < kRecordBytes)
        {
            Fail("record placement");
            return nullptr;
        }
        return reinterpret_cast<const ShapeMeshData*>(base + at);
    }

    // A record the fix-up turns into addresses; the group records' placement checks add none.
    const ShapeMeshData* Visit(uint32_t at)
    {
        const ShapeMeshData* m = Record(at);
        if (m)
            written.push_back({at, at + kRecordBytes});
        return m;
    }

    // What the fix-up writes must not land on another record, cell array or index array: the walk after
    // it, and every query, would read changed offsets and indices. A shared array is one span.
    bool Apart()
    {
        for (std::vector<Span>* spans : {&written, &indices})
        {
            // Once sorted and deduplicated, a cell array shared by two grid records counts once
            // and does not clash with itself.
            std::sort(spans->begin(), spans->end());
            spans->erase(std::unique(spans->begin(), spans->end()), spans->end());
        }
        // Spans are sorted by start, so any overlap shows up between neighbours. A span nested
        // inside an earlier one begins before that earlier span ends.
        for (size_t i = 1; i < written.size(); ++i)
            if (written[i].start < written[i - 1].end)
                return Fail("records or grid cells overlap");
        for (const Span& x : indices)
        {
            // The written spans are disjoint and sorted, so their ends are sorted too. That makes
            // this search valid: it finds the first span ending after x starts. Example: written
            // [0,100) and [200,300), index [150,210): the search finds [200,300), and 200 < 210
            // fails.
            auto after = std::lower_bound(written.begin(), written.end(), x,
                                          [](const Span& w, const Span& v) { return w.end <= v.start; });
            if (after != written.end() && after->start < x.end)
                return Fail("records or grid cells overlap an index array");
        }
        return true;
    }

    // Rings nest as deep as the payload has records, so the rings still open are kept on a list rather
    // than the stack; the budget bounds the records visited, rings that never close included.
    bool Ring(uint32_t first)
    {
        std::vector<OpenRing> open{{first, first}};
        while (!open.empty())
        {
            // Each ring visit spends one unit, so a ring that never returns to its first record
            // ends here instead of looping.
            if (--budget < 0)
                return Fail("group ring does not close");
            const ShapeMeshData* m = Visit(open.back().at);
            if (!m)
                return false;
            if (m->kind == MeshGroup ? !NoVertices(m) : !Arrays(m))
                return false;
            // A nested group's structure is checked only for placement; it is neither added to the
            // written list nor walked from here.
            if (m->kind == MeshGroup && m->structure && !Record(m->structure))
                return false;
            // Offset 0 can never close a ring, because a ring closes only when it comes back to
            // its own first record.
            if (m->nextSibling == 0)
                return Fail("group ring does not close");
            // Example: for ring A→B→A, visiting A moves the position to B; B's next is A, the
            // ring's first record, so the ring is popped.
            if (m->nextSibling == open.back().first)
                open.pop_back();
            else
                open.back().at = m->nextSibling;
            // The child ring is pushed after the parent's position has moved on. It is walked to
            // its end before the parent resumes, and FixRing repeats this same order.
            if (m->firstChild)
                open.push_back({m->firstChild, m->firstChild});
        }
        return true;
    }

    bool Payload(uint32_t at)
    {
        const ShapeMeshData* m = Visit(at);
        if (!m)
            return false;
        if (m->kind != MeshGroup)
            return Arrays(m) && Apart();
        // For a group, structure names the first record of its top ring, and 0 means an empty
        // group. Apart runs last, once every span has been gathered.
        return NoVertices(m) && (m->structure == 0 || Ring(m->structure)) && Apart();
    }
};

// Fixing up: every slot is written, null where the offset field holds 0.
void SetSlot(ShapeMeshData* m, MeshSlot slot, uint8_t* base, uint32_t offset)
{
    // Offset 0 becomes null, so a slot never points at base itself.
    qMeshSetSlot(m, slot, offset ? base + offset : nullptr);
}

// Cell arrays already turned into addresses (records may share one).
using FixedCells = std::vector<uint32_t>;

void FixRecord(ShapeMeshData* m, uint8_t* base, bool inRing, FixedCells& fixedCells)
{
    // Every slot is cleared first, so a slot the record's kind does not use reads null.
    for (int s = 0; s < MeshSlotCount; ++s)
        qMeshSetSlot(m, MeshSlot(s), nullptr);
    if (m->kind != MeshGroup)
    {
        SetSlot(m, MeshSlotVertices, base, m->vertices);
        SetSlot(m, MeshSlotNormals, base, m->normals);
        SetSlot(m, MeshSlotTriangles, base, m->triangles);
        SetSlot(m, MeshSlotAttributes, base, m->attributes);
    }
    if (m->kind <= MeshGroup)
        SetSlot(m, MeshSlotStructure, base, m->structure);
    // The list of fixed arrays keeps a shared cell array from being converted twice. A second pass
    // would add base to what is already an address.
    if (m->kind == MeshGrid &&
        std::find(fixedCells.begin(), fixedCells.end(), m->structure) == fixedCells.end())
    {
        fixedCells.push_back(m->structure);
        auto* cell = reinterpret_cast<MeshGridCell*>(base + m->structure);
        // Grid already bounded this product below what the payload can hold.
        const int64_t cells = int64_t(m->nx) * m->ny * m->nz;
        for (int64_t c = 0; c < cells; ++c)
        {
            const uint8_t* list = cell[c].list ? base + cell[c].list : nullptr;
            // The address is copied over the cell's list bytes, so the offset is gone after this
            // pass.
            std::memcpy(&cell[c].list, &list, sizeof list);
        }
    }
    // Only records inside a ring get sibling and child slots; the root record's stay null.
    if (inRing)
    {
        SetSlot(m, MeshSlotNextSibling, base, m->nextSibling);
        SetSlot(m, MeshSlotFirstChild, base, m->firstChild);
    }
}

// The checked rings in the check's order, without recursion (see PayloadCheck::Ring).
void FixRing(uint8_t* base, uint32_t first, FixedCells& fixedCells)
{
    std::vector<OpenRing> open{{first, first}};
    while (!open.empty())
    {
        // Here nextSibling and firstChild are read after FixRecord has run on the record.
        auto* m = reinterpret_cast<ShapeMeshData*>(base + open.back().at);
        FixRecord(m, base, true, fixedCells);
        if (m->nextSibling == open.back().first)
            open.pop_back();
        else
            open.back().at = m->nextSibling;
        if (m->firstChild)
            open.push_back({m->firstChild, m->firstChild});
    }
}

// Returns the distance from the image to its first 16-byte-aligned address at or after byte 48.
// Example: an image at 0x1008 gives 0x1038, which rounds up to 0x1040, an offset of 0x38.
uint32_t InlineAt(const uint8_t* image)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(image) + kDescriptorAt;
    return uint32_t(((p + 15) & ~uintptr_t(15)) - reinterpret_cast<uintptr_t>(image));
}

void FinishMeshRead(int, QkDeferredRead* read)
{
    if (read && read->object)
        qCollisionMeshFixup(static_cast<CollisionMeshResource*>(read->object));
}

// Kept at namespace scope so the pointer PayloadDesc returns stays valid after the call. Each call
// copies the descriptor again.
AllocDesc g_payloadDesc;

const AllocDesc* PayloadDesc()
{
    g_payloadDesc = *qkAllocDesc(QK_AD_COLLISION_GEOMETRY);
    g_payloadDesc.flags |= QK_ALLOC_NO_POOL;
    return &g_payloadDesc;
}

void DropPayload(CollisionMeshResource* r)
{
    // The record's pointers are cleared before anything is released, so the record never points at
    // freed memory.
    SharedMeshPayload* s = r->shared;
    r->shared = nullptr;
    r->payload = nullptr;
    if (!s)
        return;
    if (s->registered)
    {
        QkResourceRecord* last = nullptr;
        // The table is keyed by the image's hash, the same key the handler registered under. The
        // name hash is used only when there is no image.
        qkReleaseSharedResource(r->image ? LoadU32(r->image + 8) : r->nameHash, CollisionMeshReadKind, 0,
                                &last);
        // The payload is freed only when the release reports this entry as its last holder; any
        // other answer leaves it to the remaining records.
        if (last != s)
            return;
    }
    qkFree(s->data);
    delete s;
}
} // namespace

int qCollisionMeshCheckPayload(const uint8_t* base, uint32_t size, uint32_t at)
{
    PayloadCheck check(base, size);
    return check.Payload(at) ? 1 : 0;
}

void qCollisionMeshFixup(CollisionMeshResource* r)
{
    // Returns at once if the image's fixed bit is already set or the record was refused, so a
    // second call never converts offsets twice.
    if (!r || !r->image || r->refused || (r->image[7] & MeshResourceFixedUp))
        return;
    const uint32_t hash = LoadU32(r->image + 8);
    uint8_t* base;
    uint32_t size;
    uint32_t at;
    if (r->image[7] & MeshResourceStoredApart)
    {
        SharedMeshPayload* s = r->shared;
        if (!s || s->refused)
            return;
        // Another record of the same hash has already checked and converted this buffer, so this
        // record only takes it over.
        if (s->fixedUp)
        {
            r->payload = static_cast<ShapeMeshData*>(s->data);
            r->image[7] |= MeshResourceFixedUp;
            return;
        }
        base = static_cast<uint8_t*>(s->data);
        size = s->size;
        // A stored-apart payload starts with its record.
        at = 0;
    }
    else
    {
        base = r->image;
        size = r->imageSize;
        at = InlineAt(r->image);
    }
    PayloadCheck check(base, size);
    if (!check.Payload(at))
    {
        qkLog("Collision mesh %08x refused: %s\n", hash, check.why);
        // Both the record and the shared payload are marked, so every record of this hash then
        // reads null.
        r->refused = true;
        if (r->shared)
            r->shared->refused = true;
        return;
    }
    auto* m = reinterpret_cast<ShapeMeshData*>(base + at);
    FixedCells fixedCells;
    FixRecord(m, base, false, fixedCells);
    if (m->kind == MeshGroup && m->structure)
        FixRing(base, m->structure, fixedCells);
    r->payload = m;
    // The size is counted from the record, not from the start of the image.
    r->payloadSize = size - at;
    r->image[7] |= MeshResourceFixedUp;
    if (r->shared)
        r->shared->fixedUp = true;
}

QkResourceRecord* qCollisionMeshFixupHandler(QkPackage* package, const char*, uint32_t nameHash, int* keep,
                                             void* data)
{
    if (!data)
        return nullptr;
    auto* image = static_cast<uint8_t*>(data);
    const uint32_t size = qkResourceEntrySize(package, data);
    // byte 7 is read only when the entry holds it. The length test then needs the whole descriptor
    // for a stored-apart entry and 48 bytes for an inline one. The image must also sit on an
    // 8-byte boundary.
    const bool apart = size > 7 && (image[7] & MeshResourceStoredApart);
    if (size < (apart ? kDescriptorEnd : kDescriptorAt) || (reinterpret_cast<uintptr_t>(image) & 7))
    {
        qkLog("Collision mesh %08x refused: short or misaligned entry\n", nameHash);
        return nullptr;
    }
    auto* r = new (std::nothrow) CollisionMeshResource();
    if (!r)
        return nullptr;
    r->nameHash = nameHash;
    r->image = image;
    r->imageSize = size;
    // A stale fixed bit in the package bytes would otherwise make qCollisionMeshFixup skip the
    // checks.
    image[7] &= uint8_t(~MeshResourceFixedUp); // the bit is ours to set
    if (keep)
        *keep = 1;
    // An inline payload is checked and fixed up now; a refused one gives no record at all.
    if (!apart)
    {
        qCollisionMeshFixup(r);
        if (r->refused)
        {
            delete r;
            return nullptr;
        }
        return r;
    }
    // The shared table is keyed by the hash stored at byte 8, not by the nameHash argument.
    const uint32_t hash = LoadU32(image + 8);
    const uint32_t payloadSize = LoadU32(image + kDescriptorAt + 20);
    // The read position is joined from two words, low first.
    r->read.position = uint64_t(LoadU32(image + kDescriptorAt)) | uint64_t(LoadU32(image + kDescriptorAt + 4))
                                                                      << 32;
    r->read.length = r->read.storedSize = payloadSize;
    r->read.kind = CollisionMeshReadKind;
    r->read.object = r;
    if (payloadSize < kRecordBytes)
    {
        qkLog("Collision mesh %08x refused: payload of %u bytes\n", hash, payloadSize);
        delete r;
        return nullptr;
    }
    // A second record of the same hash gets no read of its own. It takes a reference to the first
    // record's buffer, and the two sizes must match.
    if (QkResourceRecord* hit = qkFindSharedResource(hash, CollisionMeshReadKind, 0))
    {
        if (hit->size != payloadSize)
        {
            qkLog("Collision mesh %08x refused: payload of %u bytes where %u are shared\n", hash, payloadSize,
                  hit->size);
            delete r;
            return nullptr;
        }
        qkAddRefSharedResource(hash, CollisionMeshReadKind, 0);
        r->shared = static_cast<SharedMeshPayload*>(hit);
        r->payloadSize = payloadSize;
        r->read.destination = hit->data;
        // If the shared buffer was already fixed up, this record takes it over now; otherwise the
        // first record's read completion does the fix-up.
        if (r->shared->fixedUp)
            qCollisionMeshFixup(r);
        qkCountSharedResource(package);
        return r;
    }
    // The buffer is 16-byte aligned because PayloadCheck::Record requires the record's address to
    // be a multiple of 16.
    void* payload = qkAllocate(payloadSize, PayloadDesc(), QK_KIND_RAW, 16, "Collision Geometry");
    auto* s = payload ? new (std::nothrow) SharedMeshPayload() : nullptr;
    if (!s)
    {
        qkLog("Collision mesh %08x refused: no memory for %u bytes\n", hash, payloadSize);
        qkFree(payload);
        delete r;
        return nullptr;
    }
    s->nameHash = hash;
    s->data = payload;
    s->size = payloadSize;
    r->shared = s;
    r->payloadSize = payloadSize;
    r->read.destination = payload;
    qkQueueResourceRead(package, &r->read);
    qkAddSharedResource(hash, CollisionMeshReadKind, 0, s);
    // The add is checked by looking the hash up again. If the table holds something else, the
    // payload stays unregistered, and DropPayload frees it directly.
    s->registered = qkFindSharedResource(hash, CollisionMeshReadKind, 0) == s;
    if (!s->registered)
        qkLog("Collision mesh %08x: shared table full, payload kept by its record\n", hash);
    return r;
}

int qCollisionMeshRelease(QkResourceRecord* record)
{
    // The release always answers 1, even for a null record.
    auto* r = static_cast<CollisionMeshResource*>(record);
    if (!r)
        return 1;
    const ShapeMeshData* m = qCollisionMeshPayload(r);
    if (m && m->instanceCount) // the instances keep pointing into the payload
        qkLog("Collision mesh %08x released with %u live instances\n", r->nameHash, m->instanceCount);
    DropPayload(r);
    delete r;
    return 1;
}

ShapeMeshData* qCollisionMeshPayload(const CollisionMeshResource* r)
{
    if (!r || r->refused || !r->image)
        return nullptr;
    if (r->shared) // a later record of the hash shares the first one's fix-up
        return r->shared->fixedUp && !r->shared->refused ? static_cast<ShapeMeshData*>(r->shared->data)
                                                         : nullptr;
    // An inline payload is returned only after the fix-up has set the image's bit.
    return (r->image[7] & MeshResourceFixedUp) ? r->payload : nullptr;
}

void qCollisionMeshRegisterHandlers()
{
    // Collision meshes are resource type 6 in the package. Their deferred reads finish through
    // FinishMeshRead.
    qkSetResourceLoadHandler(6, qCollisionMeshFixupHandler);
    qkSetResourceReleaseHandler(6, qCollisionMeshRelease);
    qkSetDeferredFinishHandler(CollisionMeshReadKind, FinishMeshRead);
}
