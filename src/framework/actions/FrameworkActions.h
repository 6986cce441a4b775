// The framework's action and condition classes: one class per record, its parameter block built from
// the generated rows, the two parameter databases, and the registration of the three groups.
#pragma once

#include <cstdint>

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

struct ReflectedParamTable;

constexpr uint32_t kFrameworkActionGroup = 0xEA9E9EDFu;
constexpr uint32_t kFrameworkConditionGroup = 0xFF39299Du;
// The menu actions' special node reference: search mode 6, meaning the menu node running the list.
constexpr uint32_t kMenuNodeReference = 0x8C17DB9Du;
// "$self": the node the list runs for.
constexpr uint32_t kSelfNodeReference = 0xDC26D74Au;
// The search mode a default node reference carries: none (0); the menu node and "$self" are the running
// node itself (6); any other name is looked up by name (1).
constexpr uint32_t DefaultNodeSearchMode(uint32_t nameHash)
{
    return nameHash == 0 ? 0 : (nameHash == kMenuNodeReference || nameHash == kSelfNodeReference) ? 6 : 1;
}

// An action of the framework: the action base, then the parameter block of its class.
class FrameworkAction final : public CFAction
{
  public:
    explicit FrameworkAction(uint32_t row);
    int FindParam(uint32_t key, ReflectedParam* out) override;
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override;
    void InitParams() override;
    const char* GetName() const override;
    uint32_t GetSize() const override;
    int HasParamsToUpdate() const override;
    int HasParamsToDetach() const override;
    int HasParamsToBind() const override;

    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this) + kBlockStart; }
    uint32_t Row() const { return m_row; }
    static constexpr uint32_t kBlockStart = (sizeof(CFAction) + sizeof(uint32_t) + 7) / 8 * 8;

  private:
    uint32_t m_row;
};

// A condition of the framework: the condition base, then the parameter block of its class.
class FrameworkCondition final : public CFActionListEntry
{
  public:
    explicit FrameworkCondition(uint32_t row);
    int FindParam(uint32_t key, ReflectedParam* out) override;
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override;
    void InitParams() override;
    const char* GetName() const override;
    uint32_t GetSize() const override;
    int HasParamsToBind() const override;

    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this) + kBlockStart; }
    uint32_t Row() const { return m_row; }
    static constexpr uint32_t kBlockStart = (sizeof(CFActionListEntry) + sizeof(uint32_t) + 7) / 8 * 8;

  private:
    uint32_t m_row;
};

// The tables as registered: the null record, then the classes (sorted by hash once registered).
ActionTableRecord* FrameworkActionTable(uint32_t* count = nullptr);
ActionTableRecord* FrameworkConditionTable(uint32_t* count = nullptr);
// The two parameter databases (entries in memory layout, keys from the key table).
const ReflectedParamTable* FrameworkActionParams();
const ReflectedParamTable* FrameworkConditionParams();
// In-memory offset of parameter i of a database (the generated rows give the stored one).
uint32_t FrameworkActionParamOffset(uint32_t i);
uint32_t FrameworkConditionParamOffset(uint32_t i);

// Registers the action table under kFrameworkActionGroup with an empty condition table, then the
// condition table under kFrameworkConditionGroup with an empty action table. Framework registration
// step 2.
void RegisterFrameworkActionTables();
