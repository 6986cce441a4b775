// One row of an action or condition table: how a stored name hash becomes code.
#pragma once

#include <cstdint>

struct AllocDesc;
class CFActionListEntry;

// Action handler (result unused) or condition handler (nonzero = true).
using ActionHandlerFn = int (*)(CFActionListEntry* instance);
// Makes a new instance with its defaults set; desc null means the default heap. Null on failure.
using ActionCreateFn = CFActionListEntry* (*)(const AllocDesc* desc);

struct ActionTableRecord
{
    ActionHandlerFn handler;
    uint32_t nameHash; // computed from name when the table is registered
    ActionCreateFn create;
    const char* name;
};
