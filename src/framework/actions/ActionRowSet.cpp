// Row sets: their parameter stores laid out from the generated rows, the defaults and editing ranges
// of a fresh block, the table records, and the action and condition classes every set shares.
#include "framework/actions/ActionRowSet.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "framework/data/NumberDefaults.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"

// Create places the object at the front of one allocation and its parameter block at kBlockStart
// after it, so each class must fit before that offset.
static_assert(sizeof(RowAction) <= RowAction::kBlockStart, "the block follows the class");
static_assert(sizeof(RowCondition) <= RowCondition::kBlockStart, "the block follows the class");

namespace
{

uint32_t RowRoundUp(uint32_t v, uint32_t a)
{
    // Rounds v up to a multiple of a, e.g. 5 by 4 gives 8; an alignment of 0 or 1 leaves v as is.
    return a > 1 ? (v + a - 1) / a * a : v;
}

template <class T> void PutRowLimits(RowParamLimits& l, T lo, T hi, T def, T steps)
{
    // Low, high, default and step count are packed back to back, 4 bytes in all for int8 and 16
    // for float.
    const T values[4] = {lo, hi, def, steps};
    std::memcpy(l.bytes, values, sizeof values);
}

// The editing range of a parameter, or false for the types that have none (texts, references, and
// unsigned 32-bit numbers unless the set's rules give them one).
bool MakeRowLimits(const FrameworkClassParamRow& p, uint32_t rules, RowParamLimits& l)
{
    switch (p.type)
    {
    case PK_FLOAT:
    {
        // The texture-layout fractions step in tenths.
        const bool tenths = (rules & kRowRangesUnitTenths) && p.hi - p.lo == 1.0f;
        // Ranges exactly 1 wide get 10 steps under the tenths rule, others 50; the default comes
        // from p.f.
        PutRowLimits<float>(l, p.lo, p.hi, p.f, tenths ? 10.0f : 50.0f);
        return true;
    }
    case PK_INT8:
        // Without limits the full range of the type is used; integer defaults come from p.a.
        PutRowLimits<int8_t>(l, p.hasLimits ? int8_t(p.lo) : INT8_MIN, p.hasLimits ? int8_t(p.hi) : INT8_MAX,
                             int8_t(p.a), 100);
        return true;
    case PK_UINT8:
        PutRowLimits<uint8_t>(l, p.hasLimits ? uint8_t(p.lo) : 0, p.hasLimits ? uint8_t(p.hi) : UINT8_MAX,
                              uint8_t(p.a), 100);
        return true;
    case PK_UINT16:
        PutRowLimits<uint16_t>(l, p.hasLimits ? uint16_t(p.lo) : 0, p.hasLimits ? uint16_t(p.hi) : UINT16_MAX,
                               uint16_t(p.a), 100);
        return true;
    case PK_INT32:
        PutRowLimits<int32_t>(l, int32_t(p.lo), int32_t(p.hi), int32_t(p.a), 100);
        return true;
    case PK_UINT32:
        if (!(rules & kRowRangesUint32))
            return false;
        PutRowLimits<uint32_t>(l, p.hasLimits ? uint32_t(p.lo) : 0, p.hasLimits ? uint32_t(p.hi) : UINT32_MAX,
                               p.a, 100);
        return true;
    case PK_COLOUR:
        // A colour's limit bytes hold only its 4-byte default taken from p.a.
        std::memcpy(l.bytes, &p.a, 4);
        return true;
    default:
        return false;
    }
}

void WriteRowDefaults(const RowClass& c, uint8_t* block)
{
    for (uint32_t i = c.row->firstParam; i < c.row->endParam; ++i)
    {
        const FrameworkClassParamRow& p = c.params[i];
        uint8_t* at = block + c.entries[i].offset;
        // Each field is zeroed before its default is written, so types without a default start as
        // all zero bytes.
        std::memset(at, 0, c.entries[i].size);
        // Texts, sounds, class references, action and data lists and expressions start empty.
        if (!WriteNumberDefault(p.type, p.a, p.f, at) && p.type == PK_NODE)
        {
            // A node parameter keeps its name hash from p.a and the search mode
            // DefaultNodeSearchMode gives for that hash.
            NodeReference node{};
            node.nameHash = p.a;
            node.searchMode = DefaultNodeSearchMode(p.a);
            std::memcpy(at, &node, sizeof node);
        }
    }
}

} // namespace

void ActionRowSet::Build()
{
    // With no condition index the conditions share store 0, their entries placed after every
    // action entry (m_base[1] is the action parameter count); otherwise conditions use store 1
    // from entry 0.
    const bool shared = m_rows.conditionIndexSize == 0;
    m_store[0] = &m_stores[0];
    m_store[1] = shared ? &m_stores[0] : &m_stores[1];
    m_base[1] = shared ? m_rows.actions.paramCount : 0;
    m_stores[0].entryCount = m_rows.actions.paramCount + (shared ? m_rows.conditions.paramCount : 0);
    m_stores[0].indexSize = m_rows.actionIndexSize;
    m_stores[1].entryCount = shared ? 0 : m_rows.conditions.paramCount;
    m_stores[1].indexSize = shared ? 0 : m_rows.conditionIndexSize;
    assert(m_rows.actions.count + m_rows.conditions.count <= m_space.classCount);
    assert(m_stores[0].entryCount + m_stores[1].entryCount <= m_space.paramCount);
    assert(m_stores[0].indexSize + m_stores[1].indexSize <= m_space.indexSlots);
    // Stores are carved in order from m_space; a store with no index gets no slices.
    uint32_t entries = 0, descriptors = 0, slots = 0;
    for (Store& s : m_stores)
    {
        if (s.indexSize == 0)
            continue;
        s.entries = m_space.entries + entries;
        s.limits = m_space.limits + entries;
        s.descriptors = m_space.descriptors + descriptors;
        s.index = m_space.index + slots;
        entries += s.entryCount;
        // Descriptors take one more slot than the entries: slot 0 is a default descriptor and
        // entry n uses n + 1, so entries with no range of their own keep index 0 and thus the
        // default.
        descriptors += s.entryCount + 1;
        slots += s.indexSize;
        s.descriptors[0] = {0xFFFFFFFFu, 1, 2, nullptr};
    }
    m_classes[0] = m_space.classes;
    m_classes[1] = m_space.classes + m_rows.actions.count;
    m_records[0] = m_space.records;
    // The condition records start after the action records plus the action table's leading empty
    // record.
    m_records[1] = m_space.records + m_rows.actions.count + 1;

    const ReflectedParamKind* paramKinds = GetParamKindTable();
    for (uint32_t k = 0; k < 2; ++k)
    {
        const ActionRowKind& kind = Kind(k);
        Store& s = *m_store[k];
        const uint32_t first = m_base[k];
        for (uint32_t r = 0; r < kind.count; ++r)
        {
            const FrameworkClassRow& row = kind.rows[r];
            // Offsets restart at 0 for each row, because every class instance has its own block.
            uint32_t end = 0;
            for (uint32_t i = row.firstParam; i < row.endParam; ++i)
            {
                const FrameworkClassParamRow& p = kind.params[i];
                const ReflectedParamKind& pk = paramKinds[p.type];
                // Texts take their stored size, every other type the size of its kind, each placed
                // at the kind's alignment.
                const uint32_t size = p.type == PK_STRING ? p.storedSize : pk.size;
                const uint32_t offset = RowRoundUp(end, pk.alignment);
                end = offset + size;
                // Entries are indexed by the kind-wide parameter index plus the store base, so
                // condition parameter 2 in a shared store after 5 action parameters sits at entry
                // 7.
                const uint32_t at = first + i;
                uint16_t descriptor = 0;
                if (p.type == PK_STRING)
                {
                    s.descriptors[at + 1] = {0xFFFFFFFFu, size, 2, nullptr};
                    descriptor = uint16_t(at + 1);
                }
                else if (MakeRowLimits(p, m_rows.rangeRules, s.limits[at]))
                {
                    s.descriptors[at + 1] = {0xFFFFFFFFu, 1, 2, s.limits[at].bytes};
                    descriptor = uint16_t(at + 1);
                }
                s.entries[at] = ReflectedParamEntry{p.key, uint16_t(offset), uint16_t(size), p.type,
                                                    0,     descriptor,       nullptr};
            }
            // Each class's view covers only its row's entries in the store table, and its block
            // size is the end of its last field rounded up to 8.
            m_classes[k][r] =
                RowClass{this,
                         &row,
                         kind.params,
                         s.entries + first,
                         ReflectedParamView{&s.table, first + row.firstParam, first + row.endParam},
                         RowRoundUp(end, 8),
                         r};
        }
    }
    // Tables are built only after both kinds have filled their entries, since a shared store holds
    // both.
    for (Store& s : m_stores)
    {
        if (s.indexSize == 0)
            continue;
        s.table = ReflectedParamTable{s.index,      s.indexSize - 1, s.entries,
                                      s.entryCount, s.descriptors,   s.entryCount + 1};
        BuildReflectedParamTable(&s.table); // the entries have no names: the keys stay as copied
    }

    for (uint32_t k = 0; k < 2; ++k)
    {
        const ActionRowKind& kind = Kind(k);
        ActionTableRecord* records = m_records[k];
        // Record 0 of each table is an empty entry, so each table is one longer than its row
        // count.
        records[0] = {nullptr, 0, nullptr, ""};
        for (uint32_t r = 0; r < kind.count; ++r)
            records[r + 1] = {m_rows.handler(kind.rows[r], RowKind(k)), 0, kind.creates[r],
                              kind.rows[r].name};
        // Sorted once here, so that the tables are in registry order before anyone registers them.
        PrepareActionTable(records, kind.count + 1, kind.tableName);
    }
}

void ActionRowSet::Ensure()
{
    // call_once runs Build exactly once even when several threads reach a first accessor together;
    // every public method below goes through here.
    std::call_once(m_once, [this] { Build(); });
}

ActionTableRecord* ActionRowSet::Table(RowKind kind, uint32_t* count)
{
    Ensure();
    const uint32_t k = uint32_t(kind);
    if (count)
        *count = Kind(k).count + 1;
    return m_records[k];
}

const ReflectedParamTable* ActionRowSet::Params(RowKind kind)
{
    Ensure();
    return &m_store[uint32_t(kind)]->table;
}

uint32_t ActionRowSet::ParamOffset(RowKind kind, uint32_t i)
{
    Ensure();
    const uint32_t k = uint32_t(kind);
    // i counts within the kind; past its parameters the answer is 0.
    return i < Kind(k).paramCount ? m_store[k]->entries[m_base[k] + i].offset : 0;
}

ActionHandlerFn ActionRowSet::SetHandler(const char* name, ActionHandlerFn handler)
{
    Ensure();
    // Actions are searched before conditions, skipping each empty record 0; the first name match
    // gets the new handler and its old one is returned, nullptr when nothing matches.
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t i = 1; i < Kind(k).count + 1; ++i)
            if (name && std::strcmp(m_records[k][i].name, name) == 0)
                return std::exchange(m_records[k][i].handler, handler);
    return nullptr;
}

CFActionListEntry* ActionRowSet::Create(RowKind kind, uint32_t row, const AllocDesc* desc)
{
    Ensure();
    const RowClass& c = m_classes[uint32_t(kind)][row];
    if (kind == RowKind::Action)
    {
        // One allocation holds the object and its parameter block; a failed allocation returns
        // nullptr before anything is constructed.
        void* memory = AllocateActionEntry(RowAction::kBlockStart + c.blockSize, desc);
        if (!memory)
            return nullptr;
        auto* e = new (memory) RowAction(c);
        // Defaults are written only after construction, into the block that follows the object.
        e->InitParams();
        return e;
    }
    void* memory = AllocateActionEntry(RowCondition::kBlockStart + c.blockSize, desc);
    if (!memory)
        return nullptr;
    auto* e = new (memory) RowCondition(c);
    e->InitParams();
    return e;
}

// --- RowAction -------------------------------------------------------------------------------------

RowAction::RowAction(const RowClass& rowClass) : CFAction(rowClass.row->layoutSignature), m_class(&rowClass)
{
}

int RowAction::FindParam(uint32_t key, ReflectedParam* out)
{
    // Lookups search the class's share of the store table, reading values from this instance's
    // block.
    return m_class->view.Find(out, key, Block());
}

int RowAction::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return m_class->view.GetByIndex(out, index, Block());
}

void RowAction::InitParams()
{
    WriteRowDefaults(*m_class, Block());
}

void RowAction::OnBind(CFMode_World*, CFWorldNode*)
{
    // The set-wide bind hook, when the rows supply one, runs for any row action being bound.
    if (auto onBind = m_class->set->Rows().onBind)
        onBind(this);
}

const char* RowAction::GetName() const
{
    return m_class->row->name;
}

uint32_t RowAction::GetSize() const
{
    return kBlockStart + m_class->blockSize;
}

int RowAction::HasParamsToUpdate() const
{
    // Update and detach both depend on the prepared flag; binding depends on the bindable flag.
    return (m_class->row->flags & kFrameworkClassPrepared) ? 1 : 0;
}

int RowAction::HasParamsToDetach() const
{
    return (m_class->row->flags & kFrameworkClassPrepared) ? 1 : 0;
}

int RowAction::HasParamsToBind() const
{
    return (m_class->row->flags & kFrameworkClassBindable) ? 1 : 0;
}

// --- RowCondition ----------------------------------------------------------------------------------

RowCondition::RowCondition(const RowClass& rowClass)
    : CFActionListEntry(rowClass.row->layoutSignature), m_class(&rowClass)
{
}

int RowCondition::FindParam(uint32_t key, ReflectedParam* out)
{
    return m_class->view.Find(out, key, Block());
}

int RowCondition::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return m_class->view.GetByIndex(out, index, Block());
}

void RowCondition::InitParams()
{
    WriteRowDefaults(*m_class, Block());
}

const char* RowCondition::GetName() const
{
    return m_class->row->name;
}

uint32_t RowCondition::GetSize() const
{
    return kBlockStart + m_class->blockSize;
}

int RowCondition::HasParamsToBind() const
{
    // Conditions report only bindability; they give no update or detach answers here.
    return (m_class->row->flags & kFrameworkClassBindable) ? 1 : 0;
}
