// The start-up options that choose the first world, modes and packages, and the screen-space culling
// values read with them.
#pragma once

#include <cstdint>

class ModeStack;

// Starts the world of that file: folder (backslash-separated, may be null) and name; mode 1 for a
// "world" value, 2 for the option's default. Set by the world layer (its world-mode start).
using WorldStartHook = void (*)(uint32_t worldClassHash, const char* name, const char* folder, int32_t mode);
void SetWorldStartHook(WorldStartHook hook);

struct ScreenSpaceCulling
{
    float globalCull = 0;
    float innerRadiusSqr = 0;
    float outerRadiusSqr = 0;
    float factor = 0; // 1 / (inner - outer) when outer > inner, else 0
};
const ScreenSpaceCulling& GetScreenSpaceCulling();
// The world class named by "worldclass" at the last ApplyStartupOptions ("CFMode_World" by default).
const char* GetWorldClassName();

// "worldclass", every "mode" (queued pushes on stack), every "world" through the world-start hook, every
// "package" (priority 4, no owner) and the screen-space culling values. Answers the worlds started.
int ApplyStartupOptions(ModeStack* stack);
