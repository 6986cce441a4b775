// Entity classes: the base of every data class that worlds, behaviours and menus create by name.
// Only what the type registry and the engine's descriptors need so far.
#pragma once

#include <cstdint>
#include <new>

#include "registry/ReflectedParam.h"

struct AllocDesc;
struct QkResourceRecord;
struct TypeTableRecord;

// Instance flags.
constexpr uint32_t kEntityClassZeroed = 0x40; // parameter data was zeroed before the defaults

// Header of an instance; the parameter data follows at ParamData(). Memory comes from qkAllocate
// (type records' create functions) and goes back through delete.
class CFEntityClass : public CFReflectable
{
  public:
    CFEntityClass() = default;
    ~CFEntityClass() override;
    CFEntityClass(const CFEntityClass&) = delete;
    CFEntityClass& operator=(const CFEntityClass&) = delete;

    static void operator delete(void* memory);

    int FindParam(uint32_t nameHash, ReflectedParam* out) override;
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override;
    virtual int Reserved4() { return 0; }
    virtual int Reserved5() { return 0; }
    virtual int Reserved6() { return 0; }
    virtual int Reserved7() { return 0; }
    // A new unshared instance of the same class and reference data, defaults not set.
    virtual CFEntityClass* Clone(const AllocDesc* desc);
    virtual void ResolveReferences(void*, void*, void*) {}
    virtual void Activate(void*, void*, void*) {}
    virtual void Deactivate() {}
    // 1 when hash names an ancestor class (the class's own hash is the caller's to compare).
    virtual int IsA(uint32_t) { return 0; }
    virtual void SetDefaults(void*) {}
    // Copies the parameter data of an instance of the same class.
    virtual void CopyParamsFrom(CFEntityClass* source, int, void*, void*, void*);
    virtual int BlendParamsFrom(CFEntityClass*, CFEntityClass*, float) { return 0; }
    virtual void BeforeDelete() {}
    virtual void* CreateDefaultObject() { return nullptr; }
    // Base size plus the parameter data size.
    virtual uint32_t GetSize() { return sizeof(CFEntityClass); }

    uint8_t* ParamData() { return reinterpret_cast<uint8_t*>(this) + sizeof(CFEntityClass); }
    void AddRef() { ++refCount; }
    // Drops one reference; the last one deletes the instance. Answers the references left.
    uint16_t Release();

    // Shared instance: one more reference, itself. Otherwise a clone with its defaults set and (for
    // Instantiate) the parameters copied. Null for no class.
    static CFEntityClass* Instantiate(CFEntityClass* cls, void* a, void* b, void* c);
    static CFEntityClass* InstantiateDefaults(CFEntityClass* cls, void* a);

    uint32_t layoutHash = 0;
    const QkResourceRecord* refData = nullptr; // loaded reflection record, or null
    ReflectedParamList params = {};
    uint32_t reserved = 0;
    const char* className = "CFEntityClass";
    uint32_t classHash = 0;
    uint32_t flags = 0; // 1 shared, 2 created as shared
    uint32_t runtimeClassHash = 0;
    uint16_t refCount = 1;
    uint32_t dataSize = 0; // parameter data bytes of this instance
    CFEntityClass* (*create)(const AllocDesc*, uint32_t, uint32_t) = nullptr; // makes another of this class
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

// Creates an instance of a type record: the reflection record of refDataHash (type 10, when loaded)
// gives the data size and parameter list, else the record does; mode 1 zeroes the data first;
// defaults are set. desc null: the "Entity Class" descriptor.
CFEntityClass* CreateEntityClassInstance(const TypeTableRecord* record, uint32_t refDataHash,
                                         void* ownerContext, int32_t mode, const AllocDesc* desc);

// Installs instance creation and the instance operations into the world-system hooks, and the
// generic record's create function.
void WorldInstallEntityClassHooks();
