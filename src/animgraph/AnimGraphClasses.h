// Run-time class registries of the animation graph's designer and playback node classes, keyed by name hash.
#pragma once

#include <cstdint>

class CFDesignerGraphNode;
class CFPlaybackGraphNode;
struct DesignerLink;
struct PlaybackLink;

// A class hook used while a graph is built and while values move between a graph and its resource data.
using DesignerHook = void (*)(CFDesignerGraphNode* node, void* argument);
using CreateDesignerNodeFn = CFDesignerGraphNode* (*)(void* memory);
using CreateDesignerLinkFn = DesignerLink* (*)(void* memory);
using CreatePlaybackNodeFn = CFPlaybackGraphNode* (*)(void* memory);
using CreatePlaybackLinkFn = PlaybackLink* (*)(void* memory);

enum DesignerHookId : int
{
    DH_ATTACH_TO_GRAPH = 0,
    DH_DETACH_FROM_GRAPH,
    DH_READ_VALUES,
    DH_READ_LINK_VALUES,
    DH_READ_NODE_FIELDS,
    DH_READ_LINK_FIELDS,
    DH_COUNT
};

// Sizes and alignments are native: classes that hold pointers align to 8 on 64-bit.
struct DesignerClassRecord
{
    const char* name;
    const char* baseName; // "" for the root
    uint16_t nodeSize;
    uint16_t valuesSize; // 0: no values
    uint16_t linkValuesSize;
    uint16_t linkSize;
    uint8_t alignments[4]; // node, values, link values, link
    DesignerHook hooks[DH_COUNT];
    CreateDesignerNodeFn createNode;
    CreateDesignerLinkFn createLink;
    // Filled by FinaliseDesignerClasses.
    uint32_t nameHash;
    int32_t baseIndex;
    uint16_t paddedNodeSize;
    uint16_t paddedValuesSize;
    uint16_t paddedLinkValuesSize;
    uint16_t paddedLinkSize;
    uint16_t linkValuesOffset;
    uint16_t linkEntrySize;
    uint16_t linkEntryStride;
    uint8_t linkEntryAlignment;
};

struct PlaybackClassRecord
{
    const char* name;
    const char* baseName; // "" for the root
    uint32_t nodeSize;
    uint32_t linkSize;
    uint32_t nodeAlignment;
    uint32_t linkAlignment;
    CreatePlaybackNodeFn createNode; // null for abstract classes
    CreatePlaybackLinkFn createLink;
    // Filled by FinalisePlaybackClasses.
    uint32_t nameHash;
    int32_t baseIndex;
};

// A growable table of class records. Filled once at start-up, read-only afterwards.
template <typename Record> class ClassRegistry
{
  public:
    ClassRegistry(int32_t firstCapacity) : m_firstCapacity(firstCapacity) {}
    ~ClassRegistry() { Clear(); }
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // Appends a copy; false when memory runs out.
    bool Register(const Record& record);
    // Name hashes, then base indices (-1 for an empty or unknown base name).
    void FinaliseHashes();
    int32_t Find(uint32_t hash) const;
    bool IsA(int32_t index, uint32_t hash) const;
    void Clear();
    int32_t Count() const { return m_count; }
    const Record* Get(int32_t index) const
    {
        return index >= 0 && index < m_count ? &m_records[index] : nullptr;
    }
    Record* GetMutable(int32_t index) { return index >= 0 && index < m_count ? &m_records[index] : nullptr; }

  private:
    Record* m_records = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_firstCapacity;
};

using DesignerClassRegistry = ClassRegistry<DesignerClassRecord>;
using PlaybackClassRegistry = ClassRegistry<PlaybackClassRecord>;

// Padded sizes and the link entry layout of one record, then its hash.
void FinaliseDesignerRecord(DesignerClassRecord& record);
void FinaliseDesignerClasses(DesignerClassRegistry& registry);
void FinalisePlaybackClasses(PlaybackClassRegistry& registry);
uint8_t MaxDesignerAlignment(const DesignerClassRegistry& registry);

// The module's registries (first capacities 64 and 32).
DesignerClassRegistry& DesignerClasses();
PlaybackClassRegistry& PlaybackClasses();

void RegisterDesignerClass(const DesignerClassRecord& record);
void RegisterPlaybackClass(const PlaybackClassRecord& record);
void FinaliseDesignerClasses();
void FinalisePlaybackClasses();
int32_t FindDesignerClass(uint32_t hash);
int32_t FindPlaybackClass(uint32_t hash);
bool DesignerClassIsA(int32_t index, uint32_t hash);
bool PlaybackClassIsA(int32_t index, uint32_t hash);
uint8_t MaxDesignerAlignment();
const DesignerClassRecord* GetDesignerClass(int32_t index);
const PlaybackClassRecord* GetPlaybackClass(int32_t index);
// The playback record of a class name, or null when not registered.
const PlaybackClassRecord* FindPlaybackClassRecord(const char* name);

// Runs hook id of the class and of every base, root first.
void RunDesignerHook(const DesignerClassRegistry& registry, int32_t classIndex, int hook, CFDesignerGraphNode* node,
                     void* argument);
