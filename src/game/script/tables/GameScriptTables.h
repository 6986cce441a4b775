// The game's script action and condition classes: one class per record, its parameter block laid out
// from the generated rows and bound through one shared parameter store; and the registration of the
// tables and the game's data types.
#pragma once

#include <cstdint>

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

struct ReflectedParamTable;

constexpr uint32_t kGameScriptGroup = 0xD467083Du;

// An action of the game: the action base, then the parameter block of its class.
class GameScriptAction final : public CFAction
{
  public:
    explicit GameScriptAction(uint32_t row);
    int FindParam(uint32_t key, ReflectedParam* out) override;
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override;
    void InitParams() override;
    void OnBind(CFMode_World* world, CFWorldNode* node) override;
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

// A condition of the game: the condition base, then the parameter block of its class.
class GameScriptCondition final : public CFActionListEntry
{
  public:
    explicit GameScriptCondition(uint32_t row);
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

// The tables: the null record, then the classes sorted by name hash.
ActionTableRecord* GameScriptActionTable(uint32_t* count = nullptr);
ActionTableRecord* GameScriptConditionTable(uint32_t* count = nullptr);
// The shared parameter store of every class (actions first, then conditions).
const ReflectedParamTable* GameScriptParams();

// Puts a handler on the record of that script name (action or condition) and returns the one it had;
// null and nothing changed for an unknown name. The handler families fill the records through it.
ActionHandlerFn SetGameScriptHandler(const char* name, ActionHandlerFn handler);
// The handler every record starts with: does nothing, and is false as a condition.
int GameScriptEmptyHandler(CFActionListEntry* entry);

// Registers the condition and action tables under kGameScriptGroup, then the game's data types. Once,
// from the game's class registration, after the framework's and the engine modules' tables.
void RegisterGameScriptTables();
