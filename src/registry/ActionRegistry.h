// The condition, action and factory-callback registries: group keys to tables, hashes to callbacks.
#pragma once

#include <cstdint>

#include "registry/ActionTableRecord.h"

struct CompiledParam;
struct TypeTableRecord;

// Makes a resource object for a resource parameter: (parameter metadata, package index, resource
// name hash) -> new object or null.
using FactoryCallback = void* (*)(const void* metadata, int packageIndex, uint32_t nameHash);

// Group key of the engine's stock tables.
constexpr uint32_t kStockActionGroup = 0x743BC4A1u;

struct RegistryNode
{
    uint32_t key;
    RegistryNode* next; // one chain through every bucket, in bucket order
};

struct ActionGroupNode : RegistryNode
{
    uint32_t count; // records, the null record included
    ActionTableRecord* records;
};

struct FactoryCallbackNode : RegistryNode
{
    FactoryCallback callback;
};

// Buckets keyed by the low bits of the key; all nodes form one chain in ascending bucket order,
// insertion order within a bucket. The first registration of a key wins.
class ActionGroupMap
{
  public:
    explicit ActionGroupMap(uint32_t bucketMask) : m_mask(bucketMask) {}
    ~ActionGroupMap() { Resize(0, false); }
    ActionGroupMap(const ActionGroupMap&) = delete;
    ActionGroupMap& operator=(const ActionGroupMap&) = delete;

    // Returns the node of the key, allocating nodeSize zeroed bytes for a new one; *existed is set
    // to 1 when the key was present. Null when out of memory (nothing changed).
    RegistryNode* Insert(uint32_t key, uint32_t nodeSize, int* existed);
    // The node of the key, searching only its bucket.
    RegistryNode* Find(uint32_t key) const;
    // Head of the chain, or null.
    RegistryNode* First() const;
    // Sets the bucket count to n (with keep, at least the highest non-empty bucket + 1); nodes of
    // dropped buckets are freed. False when the new array cannot be allocated.
    bool Resize(uint32_t n, bool keep);

    uint32_t BucketCount() const { return m_count; }
    RegistryNode* Bucket(uint32_t index) const { return index < m_count ? m_buckets[index] : nullptr; }

  private:
    RegistryNode* EndOfBucket(uint32_t index) const;

    uint32_t m_reserved = 0;
    RegistryNode** m_buckets = nullptr;
    uint32_t m_count = 0;
    uint32_t m_mask;
};

// Creates the three empty registries / empties and destroys them (world-system start and end).
void InitActionRegistries();
void ShutdownActionRegistries();
// One registry at a time, for the world system's shut-down order.
void ShutdownConditionRegistry();
void ShutdownActionRegistry();
void ShutdownFactoryCallbackRegistry();

// Registers a table under a group key. count includes the null record at index 0. The first time a
// key is registered, the table's hashes are computed from its names and its records sorted by hash;
// a table with a broken null record, a nameless zero hash or a repeated hash is refused with a log
// line. Returns the group's node (existing one with *existed = 1 when the key was taken), or null.
ActionGroupNode* RegisterConditionTable(uint32_t groupKey, uint32_t count, ActionTableRecord* records,
                                        int* existed = nullptr);
ActionGroupNode* RegisterActionTable(uint32_t groupKey, uint32_t count, ActionTableRecord* records,
                                     int* existed = nullptr);
FactoryCallbackNode* RegisterFactoryCallback(uint32_t hash, FactoryCallback callback, int* existed = nullptr);

// Group 0 searches every group in bucket order (key & 15), then registration order. Null when absent.
const ActionTableRecord* FindCondition(uint32_t nameHash, uint32_t groupKey);
const ActionTableRecord* FindAction(uint32_t nameHash, uint32_t groupKey);
FactoryCallback FindFactoryCallback(uint32_t hash);

// Binary search of a table sorted by hash: the record's index, 0 when absent (or hash 0).
uint32_t FindSortedByHash(uint32_t count, const ActionTableRecord* records, uint32_t nameHash);

// Computes hashes from names and sorts records 1..count-1 by hash. False (with a log line) when the
// null record is missing or a hash is 0 or repeated.
bool PrepareActionTable(ActionTableRecord* records, uint32_t count, const char* caller);

// A factory callback that RegisterStockActions registers.
struct StockFactoryCallback
{
    uint32_t hash;
    FactoryCallback callback;
};

// The typed-resource layer hands in its callbacks before start-up; the list must outlive the call
// of RegisterStockActions. Null or 0 clears it.
void SetStockFactoryCallbacks(const StockFactoryCallback* callbacks, uint32_t count);

// The engine's type table, handed in by the descriptor library before start-up (null or 0 clears it);
// it must outlive the type registry.
void SetStockTypeTable(uint32_t count, TypeTableRecord* records, const CompiledParam* params);

// Registers the engine's stock condition and action tables under kStockActionGroup, the engine's
// type table, then the stock factory callbacks in the order given.
void RegisterStockActions();

// The maps themselves (null before InitActionRegistries), for inspection.
ActionGroupMap* GetConditionMap();
ActionGroupMap* GetActionMap();
ActionGroupMap* GetFactoryCallbackMap();
