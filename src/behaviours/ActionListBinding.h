// Binding an action list to a world and node, and the behaviour layer's parameter hooks.
#pragma once

class CFAction;
class CFMode_World;
class CFWorldNode;

// Binds every entry that has a registry record (entry Bind) and turns wait-for indices into entry
// pointers; an index outside the list, or naming the entry itself, waits for nothing.
void BindActionList(CFAction* head, CFMode_World* world, CFWorldNode* node);

// Installs the behaviour layer's hooks into the registry's parameter services: action lists and
// condition expressions held in parameters are bound, copied, activated and freed here.
void BehavioursInstallParamServices();
