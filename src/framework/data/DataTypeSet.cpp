// Type sets: the memory layout of their rows, their records, defaults, type tests and parameter
// look-up.
#include "framework/data/DataTypeSet.h"

#include <cassert>
#include <cstring>

#include "framework/data/NumberDefaults.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"

namespace
{

// Rounds v up to the next multiple of a, and returns v unchanged when a is 0 or 1; for example v
// 13 and a 4 give (13 + 3) / 4 * 4 = 16, while v 16 stays 16.
uint32_t TypeSetRoundUp(uint32_t v, uint32_t a)
{
    return a > 1 ? (v + a - 1) / a * a : v;
}

// Bytes and alignment of one parameter in memory: asset references and pointers take their native
// size, fixed texts their character count, the rest their stored size.
void TypeParamNativeSize(const FrameworkParamRow& p, uint32_t* size, uint32_t* alignment)
{
    // The alignment always comes from the kind table, even for texts and resources, whose size is
    // worked out separately; a resource's size depends on whether the row's count is nonzero,
    // which selects the named form.
    const ReflectedParamKind& k = GetParamKindTable()[p.kind];
    *alignment = k.alignment;
    if (p.kind == PK_STRING)
        *size = p.count;
    else if (p.kind == PK_RESOURCE)
        *size = ParamElementSize(PK_RESOURCE, p.count ? kParamFlagResourceNamed : 0);
    else
        *size = k.size;
}

void WriteTypeDefault(const FrameworkParamRow& p, uint8_t* at)
{
    // Numeric kinds are fully written by WriteNumberDefault, which returns true for them; only the
    // remaining kinds reach the switch.
    if (WriteNumberDefault(p.kind, p.a, p.f, at))
        return;
    switch (p.kind)
    {
    case PK_STRING:
        // A text with a count of zero occupies no bytes, so nothing may be written there.
        if (p.count)
            at[0] = 0; // an empty text
        break;
    case PK_NODE:
    {
        // The reference is zero-filled first so that fields the row does not set start at zero
        // before the whole struct is copied in.
        NodeReference node{};
        node.nameHash = p.a;
        node.searchMode = int32_t(p.b);
        std::memcpy(at, &node, sizeof node);
        break;
    }
    case PK_RESOURCE:
    {
        ResourceRef ref{};
        ref.nameHash = p.a;
        ref.packageWord = 4; // none
        std::memcpy(at, &ref, sizeof ref);
        // The name buffer exists only in the named form (nonzero count); it is cleared in full,
        // and at most size - 1 characters are copied, so its last byte always stays zero.
        if (char* name = ResourceRefName(at, p.count ? kParamFlagResourceNamed : 0))
        {
            std::memset(name, 0, kResourceRefNameSize);
            if (p.inlineName)
                std::strncpy(name, p.inlineName, kResourceRefNameSize - 1);
        }
        break;
    }
    case PK_HASH_PAIR:
        // Two 32-bit words: the row's a at offset 0 and its b at offset 4.
        std::memcpy(at, &p.a, 4);
        std::memcpy(at + 4, &p.b, 4);
        break;
    default: // action lists, runtime pointers and condition expressions start empty
    {
        uint32_t size = 0, align = 1;
        TypeParamNativeSize(p, &size, &align);
        std::memset(at, 0, size);
        break;
    }
    }
}

} // namespace

// Lays out the parent before the row, because the row's own parameters begin where the parent's
// data ends; done makes each row run once, however many children reach it. For example, a parent
// of 12 bytes with alignment 4, plus a bool and then an 8-byte value aligned to 8, places the bool
// at 12 and the value at 16, ends at 24 and gives dataSize 24 with alignment 8. A parent outside
// the set supplies only its size, and the alignment stays at 4.
void DataTypeSet::LayOut(uint32_t row)
{
    TypeRowLayout* layout = m_space.layout;
    if (layout[row].done)
        return;
    const FrameworkTypeRow& r = m_rows.rows[row];
    uint32_t end = 0, alignment = 4;
    if (r.parentRow >= 0)
    {
        LayOut(uint32_t(r.parentRow));
        end = layout[r.parentRow].dataSize;
        alignment = layout[r.parentRow].alignment;
    }
    else if (r.parentHash)
    {
        // A parent outside the set: its data comes first (none when it is not known).
        const int outer = m_rows.outer.find(r.parentHash);
        end = outer >= 0 ? m_rows.outer.dataSize(uint32_t(outer)) : 0;
    }
    layout[row].ownStart = uint16_t(end);
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
    {
        uint32_t size = 0, align = 1;
        TypeParamNativeSize(m_rows.params[i], &size, &align);
        const uint32_t offset = TypeSetRoundUp(end, align);
        m_space.paramOffset[i] = uint16_t(offset);
        end = offset + size;
        if (align > alignment)
            alignment = align;
        m_space.params[i] = CompiledParam{m_rows.params[i].hash, m_rows.params[i].kind, uint16_t(offset)};
    }
    layout[row].dataSize = uint16_t(TypeSetRoundUp(end, alignment));
    layout[row].alignment = uint16_t(alignment);
    layout[row].done = true;
}

void DataTypeSet::Build()
{
    // The owner's static storage must hold at least one layout and record per row and one offset
    // per parameter.
    assert(m_rows.count <= m_space.typeCount && m_rows.paramCount <= m_space.paramCount);
    // All layouts are finished before any record is filled; rows may come in any order because
    // LayOut recurses to parents.
    for (uint32_t row = 0; row < m_rows.count; ++row)
        LayOut(row);
    for (uint32_t row = 0; row < m_rows.count; ++row)
    {
        const FrameworkTypeRow& r = m_rows.rows[row];
        const TypeRowLayout& l = m_space.layout[row];
        // Sizes are packed as dataSize in the low 16 bits and alignment in the high 16 bits, so 24
        // and 8 give 0x00080018; the parameter range is packed as first index low and count high.
        m_space.records[row] = TypeTableRecord{m_rows.creates[row],
                                               uint32_t(l.dataSize) | uint32_t(l.alignment) << 16,
                                               r.name,
                                               uint32_t(r.firstParam) | uint32_t(r.paramCount) << 16,
                                               r.parentHash,
                                               0,
                                               0,
                                               nullptr};
    }
}

void DataTypeSet::Ensure()
{
    // call_once makes the first concurrent users build exactly once; every accessor that reads
    // m_space calls this first.
    std::call_once(m_once, [this] { Build(); });
}

TypeTableRecord* DataTypeSet::Table(uint32_t* count)
{
    Ensure();
    if (count)
        *count = m_rows.count;
    return m_space.records;
}

const CompiledParam* DataTypeSet::Params(uint32_t* count)
{
    Ensure();
    if (count)
        *count = m_rows.paramCount;
    return m_space.params;
}

int DataTypeSet::FindRow(uint32_t typeHash) const
{
    // The rows are sorted by name, not hash: a plain scan.
    for (uint32_t row = 0; row < m_rows.count; ++row)
        if (m_rows.rows[row].nameHash == typeHash)
            return int(row);
    return -1;
}

uint32_t DataTypeSet::DataSize(uint32_t row)
{
    Ensure();
    // Rows out of range give 0 rather than reading past the layout.
    return row < m_rows.count ? m_space.layout[row].dataSize : 0;
}

uint32_t DataTypeSet::OwnStart(uint32_t row)
{
    Ensure();
    return row < m_rows.count ? m_space.layout[row].ownStart : 0;
}

// The walk starts at the row's parent, so the row's own hash never matches. Within the set it
// follows parentRow; at the first parent outside the set it hands the rest to outer.isA, which
// also compares that parent itself. The 64-step cap ends the walk on a parent cycle, and a zero
// hash always gives 0.
int DataTypeSet::IsDerivedFrom(uint32_t row, uint32_t hash) const
{
    if (row >= m_rows.count || !hash)
        return 0;
    int r = m_rows.rows[row].parentRow;
    uint32_t parent = m_rows.rows[row].parentHash;
    for (int steps = 0; parent && steps < 64; ++steps)
    {
        if (parent == hash)
            return 1;
        if (r >= 0)
        {
            // parentHash must be read before r is overwritten by that same row's parentRow.
            parent = m_rows.rows[r].parentHash;
            r = m_rows.rows[r].parentRow;
            continue;
        }
        // A parent outside the set: its own ancestors decide.
        const int outer = m_rows.outer.find(parent);
        return outer >= 0 ? m_rows.outer.isA(uint32_t(outer), hash) : 0;
    }
    return 0;
}

void DataTypeSet::SetDefaults(uint32_t row, uint8_t* data)
{
    if (row >= m_rows.count || !data)
        return;
    Ensure();
    const FrameworkTypeRow& r = m_rows.rows[row];
    // Ancestors write first, and their data ends where this row's own offsets begin, so the later
    // writes here do not land on theirs.
    if (r.parentRow >= 0)
        SetDefaults(uint32_t(r.parentRow), data);
    else if (r.parentHash)
    {
        const int outer = m_rows.outer.find(r.parentHash);
        if (outer >= 0)
            m_rows.outer.setDefaults(uint32_t(outer), data);
    }
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        WriteTypeDefault(m_rows.params[i], data + m_space.paramOffset[i]);
}

void* DataTypeSet::Param(CFEntityClass* data, uint32_t paramHash)
{
    if (!data)
        return nullptr;
    Ensure();
    // Only rows of this set are searched: the walk stops at a parent outside the set, whose
    // parameters are never found. The first matching hash decides; if its offset lies at or beyond
    // the instance's dataSize, the result is null without looking further.
    int row = FindRow(data->classHash);
    for (int steps = 0; row >= 0 && steps < 64; ++steps)
    {
        const FrameworkTypeRow& r = m_rows.rows[row];
        for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
            if (m_rows.params[i].hash == paramHash)
                return m_space.paramOffset[i] < data->dataSize ? data->ParamData() + m_space.paramOffset[i]
                                                               : nullptr;
        row = r.parentRow;
    }
    return nullptr;
}

void DataTypeSet::Describe(uint32_t row, CFEntityClass* e, uint32_t size) const
{
    const FrameworkTypeRow& r = m_rows.rows[row];
    e->className = r.name;
    e->classHash = r.nameHash;
    e->flags = 0;
    e->layoutHash = r.layoutHash;
    e->runtimeClassHash = r.runtimeClassHash;
    // Data size is the allocation minus the CFEntityClass header; an allocation no larger than the
    // header gives 0.
    e->dataSize = size > sizeof(CFEntityClass) ? size - uint32_t(sizeof(CFEntityClass)) : 0;
}
