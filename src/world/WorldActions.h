// The world layer's part of the stock world actions: loading and closing worlds by name, and the
// viewports of the current world.
#pragma once

#include <cstddef>
#include <cstdint>

class CFMode_World;
class ModeStack;

// Splits at the last backslash: folder before (empty without one), world name after.
void SplitWorldPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize);
// A path from data stays below the data root: not absolute, no drive, no ".." part.
bool IsDataRootPath(const char* path);
// Starts a "CFMode_World" (load kind 4) for the path's world in the path's folder (none without one).
// Null for an empty or unsafe path, or when no mode could be made.
CFMode_World* LoadWorldFromPath(ModeStack* stack, const char* path);
// With a name, the first world mode on the stack (mode flag 0x8) of that world name, compared without
// case; without one, the current world. Null when none matches.
CFMode_World* FindWorldToClose(ModeStack* stack, CFMode_World* current, const char* name);
// Queues that world's removal; nothing when none matches.
void CloseWorldByName(ModeStack* stack, CFMode_World* current, const char* name);

// An area given in a 640 x 480 frame centred on the screen, in pixels of a width x height display:
// x, y, width, height, truncated towards zero.
void ViewportAreaPixels(const float area[4], int32_t width, int32_t height, int32_t out[4]);
// The viewport becomes active (with its display context) and moves to the area (curve 5 over 60.0),
// its context flag 0x8 set. Indices above 3 do nothing.
void SetWorldViewportArea(CFMode_World* world, int32_t index, const float area[4], int32_t width,
                          int32_t height);
void EnableWorldViewport(CFMode_World* world, int32_t index, bool enable);
