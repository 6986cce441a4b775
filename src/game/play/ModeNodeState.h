// Greying and hiding a node of a mode's world by name, for the game's script actions and the IQ test's
// buttons. Greyed is the node's menu item locked; a node without a menu item is left as it is, and a
// missing node does nothing.
#pragma once

class CFMode_World;

void SetModeNodeGreyed(const char* nodeName, bool greyed, CFMode_World* mode);
void SetModeNodeVisible(const char* nodeName, bool visible, CFMode_World* mode, bool recursive);
