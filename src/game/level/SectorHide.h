// Hiding a sector: every root node of it (at most 1000) disabled and hidden with its children.
#pragma once

class Sector;

void HideSectorNodes(Sector* sector);
// The sector of that name in the game level's world, else in the game mode's; logged when neither
// holds it.
void HideSectorByName(const char* name);
