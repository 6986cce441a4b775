// The simulation-data block: one check of every count, offset, index and chain when it is loaded, and the
// accessors that read it in place afterwards.
#include "physics/dynamics/SimulationData.h"

#include "kernel/services/qkLog.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Reads a 4-byte word at any byte offset through memcpy, so fields of a record need no alignment.
uint32_t SdLoad32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Where one record table's count and offset words sit in the header, and the size of each of its
// records.
struct SdTable
{
    uint32_t countAt;
    uint32_t offsetAt;
    uint32_t recordBytes;
    const char* name;
};

// The order is the table index used by the checks and by SdRecord: 0 shapes, 1 bodies, 2 joints, 3
// generators, 4 nodes.
const SdTable SdkTables[5] = {
    {SimDataShapeCountAt, SimDataShapesAt, SimDataShapeBytes, "shape"},
    {SimDataBodyCountAt, SimDataBodiesAt, SimDataBodyBytes, "body"},
    {SimDataJointCountAt, SimDataJointsAt, SimDataJointBytes, "joint"},
    {SimDataGeneratorCountAt, SimDataGeneratorsAt, SimDataGeneratorBytes, "generator"},
    {SimDataNodeCountAt, SimDataNodesAt, SimDataNodeBytes, "node"},
};

// The body-list count of a generator record and the room the record leaves for its entries.
bool SdGeneratorListSound(const uint8_t* g)
{
    const int32_t type = int32_t(SdLoad32(g));
    uint32_t countAt, listAt;
    // Only generator kinds 4, 5 and 6 carry a body list; any other kind passes. Example: kind 5
    // with count 28 ends at 48 + 28 * 4 = 160, exactly the record, and passes; a count of 29
    // fails.
    if (type == 4)
        countAt = 108, listAt = 112;
    else if (type == 5)
        countAt = 20, listAt = 48;
    else if (type == 6)
        countAt = 108, listAt = 80;
    else
        return true;
    const int32_t n = int32_t(SdLoad32(g + countAt));
    // The end is summed in 64 bits, so a huge count cannot wrap to a small value.
    return n >= 0 && uint64_t(listAt) + uint64_t(n) * 4 <= SimDataGeneratorBytes;
}

bool SdIsTriangleList(int32_t type)
{
    // These two types keep a triangle count and a triangle offset in their shape data, not floats
    // to copy.
    return type == 4 || type == 14;
}

// The meaningful bytes of the shape data of the types that are copied (0: not copied).
uint32_t SdCopiedFloatBytes(int32_t type)
{
    // The byte count bounds SdFinite's scan of the entry's shape data. A type answering 0 has only
    // its mass word checked.
    switch (type)
    {
    case 0: // point
    case 3: // plane
        return 16;
    case 1: // segment
    case 8: // box
        return 32;
    case 2: // triangle
        return 64;
    case 6: // cylinder, capsule, cone
    case 11:
    case 15:
        return 24;
    case 7: // oriented cylinder, capsule, cone
    case 12:
    case 16:
        return 40;
    case 9: // oriented box
        return 44;
    case 10: // sphere
        return 20;
    default:
        return 0;
    }
}

bool SdFinite(const uint8_t* p, uint32_t bytes)
{
    // Steps one float at a time; every size listed is a multiple of 4, so no partial word is read.
    // NaN and both infinities are refused.
    for (uint32_t at = 0; at < bytes; at += 4)
    {
        float f;
        std::memcpy(&f, p + at, 4);
        if (!std::isfinite(f))
            return false;
    }
    return true;
}

// Each entry's chain ends within shapeCount steps: states 0 unseen, 1 on the walk, 2 known to end.
bool SdChainsEnd(const uint8_t* shapes, uint32_t count)
{
    // The state is shared by all the walks, so each entry is walked at most once. Example: 0→1→2
    // ending marks all three 2, and the walk from 1 stops at once. Example: 0→1→0 meets state 1 at
    // entry 0 and fails.
    std::vector<uint8_t> state(count, 0);
    std::vector<uint32_t> path;
    for (uint32_t s = 0; s < count; ++s)
    {
        path.clear();
        uint32_t i = s;
        for (;;)
        {
            // The rest of this chain is already known to end.
            if (state[i] == 2)
                break;
            // This entry is already on the current walk, so the chain loops.
            if (state[i] == 1)
                return false;
            state[i] = 1;
            path.push_back(i);
            const uint8_t* e = shapes + size_t(i) * SimDataShapeBytes;
            if (!(e[8] & SimEntryChain))
                break;
            i = SdLoad32(e + 12); // checked in range before
        }
        // Entries are marked as ending only after the walk has finished, so a later walk that
        // joins them stops there.
        for (uint32_t p : path)
            state[p] = 2;
    }
    return true;
}
} // namespace

int qSimDataValidate(const uint8_t* data, uint32_t size, const char** why)
{
    // fault keeps the first message. fail stores it and answers 0, so `return done(fail(...))`
    // records the reason, passes it to *why and returns 0 in one expression.
    const char* fault = nullptr;
    auto fail = [&](const char* text)
    {
        fault = text;
        return 0;
    };
    auto done = [&](int ok)
    {
        if (why)
            *why = fault;
        return ok;
    };
    // Null data is refused like a short block.
    if (!data || size < SimDataHeaderBytes)
        return done(fail("header shorter than 96 bytes"));
    // An empty table keeps offset and count 0, so the later loops over it do nothing.
    uint32_t offsets[5] = {};
    uint32_t counts[5] = {};
    for (int t = 0; t < 5; ++t)
    {
        const SdTable& table = SdkTables[t];
        const uint32_t count = SdLoad32(data + table.countAt);
        const uint32_t offset = SdLoad32(data + table.offsetAt);
        // Signed counts (bodies, joints, generators) may not be negative; none may pass the block.
        if (int32_t(count) < 0)
            return done(fail("negative or oversized count"));
        // The offset word of an empty table is not checked.
        if (count == 0)
            continue;
        // Example: offset 96 with 2 shapes needs 96 + 2 * 224 = 544 ≤ size. The sum is taken in 64
        // bits so it cannot wrap.
        if (offset < SimDataHeaderBytes || (offset & 3) ||
            uint64_t(offset) + uint64_t(count) * table.recordBytes > size)
            return done(fail("a record table lies outside the block"));
        offsets[t] = offset;
        counts[t] = count;
    }
    const uint32_t flags = SdLoad32(data + SimDataFlagsAt);
    const uint8_t* shapes = data + offsets[0];
    // The chain index is bounded here, before SdChainsEnd uses it as an unchecked index.
    for (uint32_t i = 0; i < counts[0]; ++i)
    {
        const uint8_t* e = shapes + size_t(i) * SimDataShapeBytes;
        if ((e[8] & SimEntryChain) && SdLoad32(e + 12) >= counts[0])
            return done(fail("a shape chain names an entry out of range"));
        if (!SdFinite(e + 4, 4) || !SdFinite(e + SimShapeDataAt, SdCopiedFloatBytes(int32_t(SdLoad32(e)))))
            return done(fail("a shape holds a number that is not finite"));
        if (SdIsTriangleList(int32_t(SdLoad32(e))))
        {
            const int32_t n = int32_t(SdLoad32(e + SimShapeDataAt));
            const uint32_t at = SdLoad32(e + SimShapeTrianglesAt);
            // The triangle offset counts from the entry itself. Example: entry at 96, offset 224
            // and 3 triangles end at 96 + 224 + 192 = 512 ≤ size. Only an empty list may have
            // offset 0.
            const uint64_t entry = uint64_t(offsets[0]) + uint64_t(i) * SimDataShapeBytes;
            if (n < 0 || (n > 0 && (at == 0 || (at & 3) || entry + at + uint64_t(n) * 64 > size)))
                return done(fail("a triangle list lies outside the block"));
        }
    }
    if (!SdChainsEnd(shapes, counts[0]))
        return done(fail("a shape chain loops"));
    // With key naming, word 32 of a body is not an index and is skipped. Otherwise -1 names no
    // shape.
    if (!(flags & SimDataByKey))
        for (uint32_t i = 0; i < counts[1]; ++i)
        {
            const int32_t first = int32_t(SdLoad32(data + offsets[1] + size_t(i) * SimDataBodyBytes + 32));
            if (first < -1 || (first >= 0 && uint32_t(first) >= counts[0]))
                return done(fail("a body names a shape entry out of range"));
        }
    for (uint32_t i = 0; i < counts[3]; ++i)
        if (!SdGeneratorListSound(data + offsets[3] + size_t(i) * SimDataGeneratorBytes))
            return done(fail("a generator body list runs past its record"));
    return done(1);
}

SimDataView qSimDataView(const uint8_t* data, uint32_t size)
{
    SimDataView v;
    // Only a sound block fills the view. An empty view makes every accessor answer 0 or null.
    if (qSimDataValidate(data, size, nullptr))
    {
        v.base = data;
        v.size = size;
    }
    return v;
}

uint32_t qSimDataU32(const SimDataView& view, uint32_t at)
{
    // A read outside the block, or through an empty view, answers 0.
    return view.base && uint64_t(at) + 4 <= view.size ? SdLoad32(view.base + at) : 0;
}

int32_t qSimDataI32(const SimDataView& view, uint32_t at)
{
    return int32_t(qSimDataU32(view, at));
}

float qSimDataF32(const SimDataView& view, uint32_t at)
{
    // Reinterprets the bits of the word as a float; nothing is converted.
    const uint32_t u = qSimDataU32(view, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

namespace
{
// Counts and offsets are read again from the header on each call. Validation ensures that any
// index below the count lies inside the block. table must be 0..4.
const uint8_t* SdRecord(const SimDataView& view, int table, uint32_t index)
{
    if (!view.base)
        return nullptr;
    const SdTable& t = SdkTables[table];
    // The count is compared unsigned; validation refused any count with the top bit set.
    if (index >= SdLoad32(view.base + t.countAt))
        return nullptr;
    return view.base + SdLoad32(view.base + t.offsetAt) + size_t(index) * t.recordBytes;
}
} // namespace

const uint8_t* qSimDataShape(const SimDataView& view, uint32_t index)
{
    return SdRecord(view, 0, index);
}
const uint8_t* qSimDataBody(const SimDataView& view, uint32_t index)
{
    return SdRecord(view, 1, index);
}
const uint8_t* qSimDataJoint(const SimDataView& view, uint32_t index)
{
    return SdRecord(view, 2, index);
}
const uint8_t* qSimDataGenerator(const SimDataView& view, uint32_t index)
{
    return SdRecord(view, 3, index);
}
const uint8_t* qSimDataNode(const SimDataView& view, uint32_t index)
{
    return SdRecord(view, 4, index);
}

const uint8_t* qSimDataTriangles(const SimDataView& view, uint32_t entryIndex)
{
    const uint8_t* e = qSimDataShape(view, entryIndex);
    if (!e || !SdIsTriangleList(int32_t(SdLoad32(e))))
        return nullptr;
    const uint32_t at = SdLoad32(e + SimShapeTrianglesAt);
    // Offset 0, which only an empty list may hold, answers null.
    return at ? e + at : nullptr;
}

QkResourceRecord* qSimDataFixup(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    if (!data)
        return nullptr;
    const auto* block = static_cast<const uint8_t*>(data);
    // The size the loader gives for the entry bounds every check.
    const uint32_t size = qkResourceEntrySize(package, data);
    const char* why = nullptr;
    if (!qSimDataValidate(block, size, &why))
    {
        qkLog("Simulation data %08x refused: %s\n", nameHash, why);
        return nullptr;
    }
    // nothrow: a failed allocation answers no record and does not throw.
    auto* r = new (std::nothrow) SimulationDataResource();
    if (!r)
        return nullptr;
    r->nameHash = nameHash;
    r->view.base = block;
    r->view.size = size;
    if (keep)
        *keep = 1; // read in place for the record's life
    return r;
}

int qSimDataRelease(QkResourceRecord* record)
{
    // The record was made as a SimulationDataResource in qSimDataFixup, so it is deleted through
    // that type.
    delete static_cast<SimulationDataResource*>(record);
    return 1;
}

void qSimDataRegisterHandlers()
{
    qkSetResourceLoadHandler(14, qSimDataFixup);
    qkSetResourceReleaseHandler(14, qSimDataRelease);
}

const SimDataView* qSimDataOfRecord(const QkResourceRecord* record)
{
    // Also checks that qSimDataFixup is the registered loader, so a type-14 record made by any
    // other handler is not cast.
    if (!record || record->type != 14 || qkGetResourceLoadHandler(14) != qSimDataFixup)
        return nullptr;
    return &static_cast<const SimulationDataResource*>(record)->view;
}
