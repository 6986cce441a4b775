// World-system set-up and shut-down, the class-factory tables of the world layer, the active-world
// stack and the small helpers the world and behaviour code share.
#pragma once

#include <cstdint>

struct ClassFactoryTable;
class CFMode;

// Creates the factory tables, the collision and world-node pools, the behaviour kind hashes, the
// default render-state record, the three action registries and the type-10 handlers. Main thread.
void InitWorldSystem();
// Undoes it all; afterwards every registry and type look-up finds nothing and type 10 has the
// kernel's default handlers.
void ShutdownWorldSystem();

// Class-factory tables of capacity n: the table, or null when its memory could not be had (the
// capacity is still recorded). A table made earlier is freed first.
ClassFactoryTable* CreateSectorFactoryTable(uint32_t capacity);
ClassFactoryTable* CreateBehaviourFactoryTable(uint32_t capacity);
ClassFactoryTable* CreateDesignerNodeFactoryTable(uint32_t capacity);
// The tables (null before creation, after shut-down or when their allocation failed).
ClassFactoryTable* GetSectorFactoryTable();
ClassFactoryTable* GetBehaviourFactoryTable();
ClassFactoryTable* GetDesignerNodeFactoryTable();
// Capacity recorded for table 0 (sectors), 1 (behaviours) or 2 (designer nodes).
uint32_t GetFactoryTableCapacity(int which);

// The active-world stack: the world being processed. A mode becomes the current world only when it
// renders (mode flag 0x8); otherwise the current world is null until the matching pop.
constexpr uint32_t kActiveWorldStackSize = 16;
CFMode* PushActiveWorld(CFMode* mode); // answers the previous current world
void PopActiveWorld();
CFMode* GetActiveWorld();
uint32_t GetActiveWorldDepth();

// Package a resource parameter is looked up in: -1 for scopes 0 and 4, b for 1 and 3, a for 2, else 0.
int32_t SelectResourcePackage(int32_t scope, int32_t a, int32_t b);

// World render callback: runs the action list once, now (the first word is not read).
void RunActionListAsRenderCallback(void* unused, void* actionList);
