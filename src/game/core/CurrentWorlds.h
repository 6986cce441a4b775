// The worlds the game's props look their nodes up in: the current world, then the results world.
// Neither is owned; both are null until the game sets them.
#pragma once

class CFMode_World;
class CFWorldNode;
class Sector;

void SetCurrentWorld(CFMode_World* world);
CFMode_World* GetCurrentWorld();
void SetResultsWorld(CFMode_World* world);
CFMode_World* GetResultsWorld();

// The node of that name in the current world, else in the results world; null in neither.
CFWorldNode* FindGameNode(const char* name);
// The node of that name in the current world only.
CFWorldNode* FindCurrentWorldNode(const char* name);
// The main sector of the world the node belongs to; null without one.
Sector* GetMainSectorOf(CFWorldNode* node);
