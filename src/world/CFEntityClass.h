// Entity classes: the data-table objects that describe node kinds, behaviour data and framework data
// types: a header, then a block of typed parameters laid out by the class's reference data.
#pragma once

#include <cstdint>
#include <new>

#include "registry/ReflectedParam.h"

struct AllocDesc;
struct QkResourceRecord;
struct TypeTableRecord;
class TokenStream;

// Instance flags.
constexpr uint32_t kEntityClassIncomplete = 0x8; // the parameters read from data were incomplete
constexpr uint32_t kEntityClassActive = 0x10;
constexpr uint32_t kEntityClassKeepMemory = 0x20; // the last release destroys without freeing
constexpr uint32_t kEntityClassZeroed = 0x40;     // the block was zeroed: the instance owns its references

// Reference-data flags (the reflection record's flags word).
constexpr uint32_t kRefDataAcquires = 0x1; // parameters hold things to acquire on activation
constexpr uint32_t kRefDataResolves = 0x2; // parameters hold references to resolve
constexpr uint32_t kRefDataOwns = 0x4;     // parameters own memory to free before deletion

// Memory comes from qkAllocate (type records' create functions) and goes back through delete.
class CFEntityClass : public CFReflectable
{
  public:
    CFEntityClass();
    // When users remain, users becomes 1 and Deactivate runs.
    ~CFEntityClass() override;
    CFEntityClass(const CFEntityClass&) = delete;
    CFEntityClass& operator=(const CFEntityClass&) = delete;

    static void operator delete(void* memory);

    int FindParam(uint32_t nameHash, ReflectedParam* out) override;
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override;
    virtual int Reserved5() { return 0; }
    virtual int Reserved6() { return 0; }
    virtual int Reserved7() { return 0; }
    virtual int CanBlend() { return 0; }
    // A new unshared instance of the same class and reference data: zeroed block (flag 0x40), defaults
    // set, values not copied. Null when it cannot be made.
    virtual CFEntityClass* Clone(const AllocDesc* desc);
    // With reference-data flag 0x2: every parameter bound to the world and node. Answers 0.
    virtual int ResolveReferences(void* world, void* node, int32_t flag);
    // The first user acquires what the parameters refer to (reference-data flag 0x1).
    virtual void Activate(void* a, void* b, void* c);
    // The last user gives it back; nothing on an inactive instance.
    virtual void Deactivate();
    // 1 when the hash names an ancestor class (the class's own hash is the caller's to compare).
    virtual int IsA(uint32_t) { return 0; }
    virtual void SetDefaults(void*) {}
    // Copies the source's values into target (this when null) by name hash: parameters the target
    // lacks are skipped. Copying onto itself does nothing.
    virtual void CopyParamsFrom(CFEntityClass* source, CFEntityClass* target, void* world, void* node,
                                void* context);
    // 0 at once while CanBlend answers 0 (every class does).
    virtual int BlendParamsFrom(CFEntityClass* a, CFEntityClass* b, float factor);
    // With reference-data flag 0x4: every parameter's owned memory freed. Answers 0.
    virtual int BeforeDelete();
    virtual void* CreateDefaultObject() { return nullptr; }
    // Base size plus the parameter data size.
    virtual uint32_t GetSize() { return sizeof(CFEntityClass); }

    uint8_t* ParamData() { return reinterpret_cast<uint8_t*>(this) + sizeof(CFEntityClass); }
    void AddRef() { ++refCount; }
    // Drops one reference: 0xffff while references remain (not the count). The last one deactivates
    // an active instance, runs BeforeDelete and destroys it, freeing the memory unless flag 0x20.
    uint16_t Release();
    // Takes the reference data (no reference is taken) and its parameter list; null clears them.
    void SetReferenceData(const QkResourceRecord* record);
    uint32_t RefDataFlags() const;

    // Shared instance: one more reference, itself. Otherwise a clone with the parameters copied.
    // Null for no class.
    static CFEntityClass* Instantiate(CFEntityClass* cls, void* world, void* node, void* context);
    static CFEntityClass* InstantiateDefaults(CFEntityClass* cls, void* a);

    // An instance of a type record: the reference data (when given) sets the block's size and
    // alignment (never below the record's) and its parameter list; mode 1 zeroes the block and sets
    // flag 0x40; SetDefaults runs with the descriptor. desc null: "Entity Class".
    static CFEntityClass* CreateFromType(const TypeTableRecord* record, const QkResourceRecord* refData,
                                         int32_t mode, const AllocDesc* desc);
    // The same with reference data found by name hash as a type-10 ("ReflectionData") resource;
    // a hash that finds no loaded record gives none.
    static CFEntityClass* CreateFromTypeByName(const TypeTableRecord* record, uint32_t refDataHash,
                                               void* owner, int32_t mode, const AllocDesc* desc);

    uint32_t layoutHash = 0;
    const QkResourceRecord* refData = nullptr; // loaded reflection record, or null
    // Every live class, so that one whose reference data goes with its package can move to another copy.
    CFEntityClass* nextLive = nullptr;
    CFEntityClass* prevLive = nullptr;
    ReflectedParamList params = {};
    int32_t users = 0; // activations
    const char* className = "CFEntityClass";
    uint32_t classHash = 0;
    uint32_t flags = 0;            // 1 shared, 2 created as shared; the instance flags above
    uint32_t runtimeClassHash = 0; // the behaviour class this data configures
    uint16_t refCount = 1;
    uint32_t dataSize = 0; // parameter data bytes of this instance
    CFEntityClass* (*create)(const AllocDesc*, uint32_t, uint32_t) = nullptr; // makes another of this class

  private:
    template <class F> void ForEachParam(F&& fn);
};

// Allocates size bytes with the descriptor (kind 2, "Unknown") and constructs T there; null on failure.
void* AllocateEntityClass(const AllocDesc* desc, uint32_t alignment, uint32_t size);
template <class T>
CFEntityClass* CreateEntityClassOf(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    void* memory = AllocateEntityClass(desc, alignment, size < sizeof(T) ? uint32_t(sizeof(T)) : size);
    if (!memory)
        return nullptr;
    T* e = new (memory) T();
    e->create = CreateEntityClassOf<T>;
    return e;
}

// The world-system hook's form of CreateFromTypeByName.
CFEntityClass* CreateEntityClassInstance(const TypeTableRecord* record, uint32_t refDataHash,
                                         void* ownerContext, int32_t mode, const AllocDesc* desc);

// The element of the entity-class-list parameter type: counted references to instances.
class EntityClassList
{
  public:
    EntityClassList() = default;
    EntityClassList(const EntityClassList&) = delete;
    EntityClassList& operator=(const EntityClassList&) = delete;
    static void* operator new(size_t size) noexcept; // null when memory runs out
    static void operator delete(void* memory);

    // Every entry released, the array freed.
    virtual ~EntityClassList();
    // A count, then that many entity-class records through the installed record reader. False (with
    // a log line) on a count the data cannot hold or without a reader.
    virtual bool Load(TokenStream* stream);
    virtual void ResolveReferences(void* world, void* node, int32_t flag);
    virtual void Activate(void* a, void* b, void* c);
    virtual void Deactivate();
    // Same count, a new array, the same entries with one more reference each; empty gives empty.
    virtual void CopyTo(EntityClassList* target, const AllocDesc* desc);

    // Takes one reference of each entry given (none are skipped).
    bool Assign(CFEntityClass* const* entries, uint32_t n, const AllocDesc* desc = nullptr);

    uint32_t count = 0;
    CFEntityClass** entries = nullptr;
};

// Reads one entity-class record (own instance with parameters) for EntityClassList::Load.
using EntityClassRecordReader = CFEntityClass* (*)(TokenStream* stream);
void SetEntityClassRecordReader(EntityClassRecordReader reader);

// Installs instance creation and the instance operations into the world-system hooks, the generic
// record's create function, the entity-class record reader of lists, and the binding of classes and
// class lists held in parameters.
void WorldInstallEntityClassHooks();
