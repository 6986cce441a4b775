// The game's script action and condition classes: the game's row set, whose classes share one
// parameter store; and the registration of the tables and the game's data types.
#pragma once

#include <cstdint>

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

struct ReflectedParamTable;

constexpr uint32_t kGameScriptGroup = 0xD467083Du;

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
// Every record back to the empty handler: the handler families set them once per process, so a test of
// the bare table starts from here.
void ResetGameScriptHandlers();

// Registers the condition and action tables under kGameScriptGroup, then the game's data types. Once,
// from the game's class registration, after the framework's and the engine modules' tables.
void RegisterGameScriptTables();
