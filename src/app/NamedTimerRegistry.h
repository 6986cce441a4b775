// Named program variables: typed values published under the hash of their name, read as integers.
#pragma once

#include <cstdint>

enum : int32_t
{
    NAMED_VAR_U8 = 0,
    NAMED_VAR_BOOL = 1,
    NAMED_VAR_I32 = 2,
    NAMED_VAR_I32_B = 3,
    NAMED_VAR_BITS = 4, // minimum's low byte: bit position, maximum's low byte: width
    NAMED_VAR_FLOAT = 5,
    NAMED_VAR_I32_C = 6,
    NAMED_VAR_FLOAT_RECORD = 7, // float first in 8-byte records
};

struct NamedVariable
{
    void* value;
    float minimum;
    float maximum;
    float step;
    int32_t count;
    int32_t currentIndex;
    const void* valueNames;
    const void* namePairs;
    int32_t namePairCount;
    uint32_t nameHash;
    int32_t kind;
    int32_t flag;
};

class NamedTimerRegistry
{
  public:
    // Capacity from "interfacevariables".
    NamedTimerRegistry();
    explicit NamedTimerRegistry(int32_t capacity);
    ~NamedTimerRegistry();
    NamedTimerRegistry(const NamedTimerRegistry&) = delete;
    NamedTimerRegistry& operator=(const NamedTimerRegistry&) = delete;

    // 0 when full or the name hash is taken; the entries stay sorted by name hash.
    int Add(const NamedVariable& variable);
    // Copies the entry whose hash is variable->nameHash; 0 when absent or the hash is 0.
    int Find(NamedVariable* variable) const;
    // Sets the flag of the entry with that hash; 0 when absent.
    int SetFlag(uint32_t nameHash, int32_t flag);
    // Removes the entry with that hash, keeping the rest sorted; 0 when absent.
    int Remove(uint32_t nameHash);

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

  private:
    NamedVariable* m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// The value at index (negative: the current index) as an integer; 0 for anything out of range.
int32_t NamedVariableReadInt(const NamedVariable* variable, int32_t index);

// The application's registry (null before start-up and after shut-down).
NamedTimerRegistry* GetNamedTimerRegistry();
// Creates the registry and publishes the frame time step as "timedelta" (flag 1).
void CreateNamedTimerRegistry(float* frameDeltaTime);
void DestroyNamedTimerRegistry();
