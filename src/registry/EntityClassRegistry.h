// Entity-class registries: class names paired with reference data, and one shared instance per class.
#pragma once

#include <cstdint>

struct AllocDesc;
struct TypeTableRecord;
class CFEntityClass;

// Instance flags the registry sets.
constexpr uint32_t kEntityClassShared = 0x1;
constexpr uint32_t kEntityClassCreatedShared = 0x2;

struct EntityClassEntry
{
    uint32_t classHash; // 0: empty
    uint32_t refKey;
    uint32_t refDataHash;
    CFEntityClass* shared;
};

// One registry is global; each world has its own. Main thread only, no locks.
class EntityClassRegistry
{
  public:
    // capacity 0: no entries of its own (the type records carry the reference data).
    explicit EntityClassRegistry(uint32_t capacity = 0, void* ownerContext = nullptr);
    ~EntityClassRegistry();
    EntityClassRegistry(const EntityClassRegistry&) = delete;
    EntityClassRegistry& operator=(const EntityClassRegistry&) = delete;

    // A new, unshared instance (flags 1 and 2 clear), or null when neither the type registry nor
    // this registry knows the class. mode 1 asks for zeroed parameter data; desc null: "Entity Class".
    CFEntityClass* CreateInstance(uint32_t classHash, int32_t mode = 0, const AllocDesc* desc = nullptr);
    // The class's shared instance with one more reference (created on first use), or null.
    CFEntityClass* GetShared(uint32_t classHash);
    // Pairs the class with the reference data of that key: a type record without a key takes it;
    // otherwise this registry's entry does (when it has room), else the record. Nothing changes
    // when the key is already in place. A shared instance made from replaced data is released.
    void RegisterRefData(const char* className, uint32_t refKey);

    // Releases the shared instances this registry holds.
    void ReleaseShared();

    // The entry of that hash, or null.
    EntityClassEntry* Find(uint32_t classHash) const;
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }
    void* OwnerContext() const { return m_owner; }

  private:
    // Slot holding h, else the first empty slot of its probe run; null when neither (or no entries).
    EntityClassEntry* Slot(uint32_t classHash) const;
    CFEntityClass* Create(const TypeTableRecord* record, uint32_t classHash, uint32_t refDataHash,
                          int32_t mode, const AllocDesc* desc) const;

    EntityClassEntry* m_entries = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    void* m_owner;
};

EntityClassRegistry* GetGlobalEntityClassRegistry();

// Releases every shared instance held by the global registry and by the type records.
void ReleaseSharedEntityClasses();

// Name hash of "refdata_<name>_0x<key as eight lower-case hex digits>".
uint32_t RefDataHash(const char* className, uint32_t refKey);
