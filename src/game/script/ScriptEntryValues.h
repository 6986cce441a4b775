// How the game's script handlers read their entry: a numeric parameter by its key, a node parameter
// resolved against the node that runs the list, and that node's sector.
#pragma once

#include <cstdint>

class CFActionListEntry;
class CFWorldNode;
class Sector;

// The 4-byte value of the parameter of that key (enum, int32, uint32); fallback when the entry has none.
int32_t ScriptEntryInt(CFActionListEntry* entry, uint32_t key, int32_t fallback);
// The node a node parameter names: stored handle still valid, else found by name relative to the running
// node; "self" is the running node. Null when nothing resolves.
CFWorldNode* ScriptEntryNode(CFActionListEntry* entry, uint32_t key);
// The node running the entry's list, and its sector; null without one.
CFWorldNode* ScriptEntryContextNode(CFActionListEntry* entry);
Sector* ScriptEntrySector(CFActionListEntry* entry);
