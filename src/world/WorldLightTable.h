// The world's table of potential lights, sized by "maxnoofpotlights" when the display manager starts.
#pragma once

#include <cstdint>

class CFBehaviour;

struct WorldLightTable
{
    uint32_t capacity = 0;
    uint32_t count = 0;
    CFBehaviour** lights = nullptr; // capacity slots
    float* keys = nullptr;          // capacity slots: the candidates' keys while lights are selected
};

// The table between the display manager's start and its shut-down, else null.
WorldLightTable* GetWorldLightTable();
// Makes the table with size slots (a size of 0 or less makes none); an old table is released first.
void WorldCreateLightTable(int32_t size);
void WorldReleaseLightTable();
// Adds a light; false when the table is missing or full.
bool WorldLightTableAdd(CFBehaviour* light);
// Removes a light, keeping the order of the others; false when it is not there.
bool WorldLightTableRemove(CFBehaviour* light);
// Hands the two operations above to the display manager (main thread, at start-up).
void WorldInstallLightTableHooks();
