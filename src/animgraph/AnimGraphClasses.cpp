// Designer and playback class registries: growth, finalisation and look-ups.
#include "animgraph/AnimGraphClasses.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <cstring>

namespace
{
// Rounds value up to the next multiple of alignment, with 0 treated as 1, and truncates the result
// to 16 bits. For example, value 20 with alignment 8 gives (20+7)/8*8 = 24, and 24 stays 24.
uint16_t RoundUp16(uint32_t value, uint32_t alignment)
{
    if (alignment < 1)
        alignment = 1;
    return static_cast<uint16_t>((value + alignment - 1) / alignment * alignment);
}
} // namespace

template <typename Record> bool ClassRegistry<Record>::Register(const Record& record)
{
    // A full table doubles its capacity. The first growth uses the constructor's first capacity,
    // so with 64 the table holds 64, then 128, then 256 records. If reallocation fails, the record
    // is logged and dropped, and count and capacity are left unchanged.
    if (m_count == m_capacity)
    {
        const int32_t capacity = m_capacity ? m_capacity * 2 : m_firstCapacity;
        void* grown = qkReallocate(m_records, sizeof(Record) * static_cast<size_t>(capacity),
                                   qkAllocDesc(QK_AD_ANIMATION), 0, "AnimGraphClasses", __LINE__);
        if (!grown)
        {
            qkLog("AnimGraph: class table full, %s not registered\n", record.name);
            return false;
        }
        m_records = static_cast<Record*>(grown);
        m_capacity = capacity;
    }
    // The record is copied by value, but name and baseName are only pointers, so the strings must
    // stay alive for as long as FinaliseHashes or the hooks read them.
    m_records[m_count++] = record;
    return true;
}

// This runs in two passes because every hash must be stored before any base name is resolved: Find
// compares stored hashes, so a base registered after its derived class would otherwise not be
// found.
template <typename Record> void ClassRegistry<Record>::FinaliseHashes()
{
    for (int32_t i = 0; i < m_count; ++i)
        m_records[i].nameHash = qkNameHash(m_records[i].name);
    for (int32_t i = 0; i < m_count; ++i)
    {
        const char* base = m_records[i].baseName;
        // A null or empty base name marks a root. A base name that matches no registered hash also
        // gives -1.
        m_records[i].baseIndex = (base && base[0]) ? Find(qkNameHash(base)) : -1;
    }
}

// A linear scan that returns the first match, so with duplicate hashes the earliest registered
// record wins.
template <typename Record> int32_t ClassRegistry<Record>::Find(uint32_t hash) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_records[i].nameHash == hash)
            return i;
    return -1;
}

// Compares the hash of the class itself, then of each base in turn through baseIndex. An index out
// of range, or reaching a root, gives false.
template <typename Record> bool ClassRegistry<Record>::IsA(int32_t index, uint32_t hash) const
{
    // The chain is bounded by the count so that a base cycle cannot loop.
    for (int32_t steps = 0; index >= 0 && index < m_count && steps <= m_count; ++steps)
    {
        if (m_records[index].nameHash == hash)
            return true;
        index = m_records[index].baseIndex;
    }
    return false;
}

// Frees the storage and empties the table. m_firstCapacity is kept, so a later Register grows
// again from it.
template <typename Record> void ClassRegistry<Record>::Clear()
{
    qkFree(m_records);
    m_records = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// Explicit instantiations, so other files can use these member definitions for both record types.
template class ClassRegistry<DesignerClassRecord>;
template class ClassRegistry<PlaybackClassRecord>;

void FinaliseDesignerRecord(DesignerClassRecord& r)
{
    r.paddedNodeSize = RoundUp16(r.nodeSize, r.alignments[0]);
    r.paddedValuesSize = RoundUp16(r.valuesSize, r.alignments[1]);
    r.paddedLinkValuesSize = RoundUp16(r.linkValuesSize, r.alignments[2]);
    r.paddedLinkSize = RoundUp16(r.linkSize, r.alignments[3]);
    // Link values follow the link at the next values boundary. For example, linkSize 12,
    // linkValuesSize 8 and alignments 8 and 4 give offset 16, entry size 24, entry alignment 8 and
    // stride 24.
    r.linkValuesOffset = RoundUp16(r.linkSize, r.alignments[2]);
    r.linkEntrySize = static_cast<uint16_t>(r.linkValuesOffset + r.linkValuesSize);
    r.linkEntryAlignment = r.alignments[2] > r.alignments[3] ? r.alignments[2] : r.alignments[3];
    r.linkEntryStride = RoundUp16(r.linkEntrySize, r.linkEntryAlignment);
    r.nameHash = qkNameHash(r.name);
}

// Layout is filled per record before FinaliseHashes. That pass then rewrites nameHash with the
// same value and resolves base indices.
void FinaliseDesignerClasses(DesignerClassRegistry& registry)
{
    for (int32_t i = 0; i < registry.Count(); ++i)
        FinaliseDesignerRecord(*registry.GetMutable(i));
    registry.FinaliseHashes();
}

void FinalisePlaybackClasses(PlaybackClassRegistry& registry)
{
    registry.FinaliseHashes();
}

// The largest of all four alignments across every record; 0 for an empty registry.
uint8_t MaxDesignerAlignment(const DesignerClassRegistry& registry)
{
    uint8_t largest = 0;
    for (int32_t i = 0; i < registry.Count(); ++i)
        for (uint8_t a : registry.Get(i)->alignments)
            largest = a > largest ? a : largest;
    return largest;
}

DesignerClassRegistry& DesignerClasses()
{
    // A function-local static is built on its first call, so registering from other start-up code
    // does not depend on the order of static initialisation across files.
    static DesignerClassRegistry registry(64);
    return registry;
}

PlaybackClassRegistry& PlaybackClasses()
{
    static PlaybackClassRegistry registry(32);
    return registry;
}

void RegisterDesignerClass(const DesignerClassRecord& record)
{
    DesignerClasses().Register(record);
}
void RegisterPlaybackClass(const PlaybackClassRecord& record)
{
    PlaybackClasses().Register(record);
}
void FinaliseDesignerClasses()
{
    FinaliseDesignerClasses(DesignerClasses());
}
void FinalisePlaybackClasses()
{
    FinalisePlaybackClasses(PlaybackClasses());
}
int32_t FindDesignerClass(uint32_t hash)
{
    return DesignerClasses().Find(hash);
}
int32_t FindPlaybackClass(uint32_t hash)
{
    return PlaybackClasses().Find(hash);
}
bool DesignerClassIsA(int32_t index, uint32_t hash)
{
    return DesignerClasses().IsA(index, hash);
}
bool PlaybackClassIsA(int32_t index, uint32_t hash)
{
    return PlaybackClasses().IsA(index, hash);
}
uint8_t MaxDesignerAlignment()
{
    return MaxDesignerAlignment(DesignerClasses());
}
const DesignerClassRecord* GetDesignerClass(int32_t index)
{
    return DesignerClasses().Get(index);
}
const PlaybackClassRecord* GetPlaybackClass(int32_t index)
{
    return PlaybackClasses().Get(index);
}
const PlaybackClassRecord* FindPlaybackClassRecord(const char* name)
{
    // An unregistered name makes Find return -1, which Get maps to null.
    return PlaybackClasses().Get(PlaybackClasses().Find(qkNameHash(name)));
}

void RunDesignerHook(const DesignerClassRegistry& registry, int32_t classIndex, int hook, CFDesignerGraphNode* node,
                     void* argument)
{
    // Hook ids outside 0 to DH_COUNT-1 are ignored.
    if (hook < 0 || hook >= DH_COUNT)
        return;
    int32_t chain[64];
    int32_t depth = 0;
    // Collects the class and its bases, nearest first, up to 64 levels. The walk stops at a root
    // or at an index with no record.
    for (int32_t i = classIndex; i >= 0 && depth < 64; i = registry.Get(i) ? registry.Get(i)->baseIndex : -1)
        chain[depth++] = i;
    // Walks the chain backwards, so the root's hook runs first and the class's own hook runs last;
    // null hook entries are skipped.
    while (depth-- > 0)
        if (DesignerHook fn = registry.Get(chain[depth])->hooks[hook])
            fn(node, argument);
}
