// Binding an action list to a world and node.
#pragma once

class CFAction;
class CFMode_World;
class CFWorldNode;

// Binds every entry of the list (entry Bind) and turns wait-for indices into entry pointers; an
// index outside the list waits for nothing.
void BindActionList(CFAction* head, CFMode_World* world, CFWorldNode* node);

// Installs the behaviour layer's hooks into the registry's parameter services.
void BehavioursInstallParamServices();
