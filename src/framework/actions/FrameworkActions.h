// The framework's action and condition classes: the framework's row set (one parameter store per
// kind) and the registration of the three groups.
#pragma once

#include <cstdint>

#include "framework/actions/ActionRowSet.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

struct ReflectedParamTable;

constexpr uint32_t kFrameworkActionGroup = 0xEA9E9EDFu;
constexpr uint32_t kFrameworkConditionGroup = 0xFF39299Du;

// A framework action or condition is a row action or condition of the framework's set.
using FrameworkAction = RowAction;
using FrameworkCondition = RowCondition;

// The framework's row set; an instance is the framework's when its Set() is this one.
ActionRowSet& FrameworkActionRowSet();

// The tables as registered: the null record, then the classes sorted by hash.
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
