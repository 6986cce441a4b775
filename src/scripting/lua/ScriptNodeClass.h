// The script class of world nodes: identity, flags, the node tree and the node's entity class.
#pragma once

struct lua_State;

// Registers CFWorldNode with its constructor in TarskTech.
void RegisterNodeClass(lua_State* state);
// The node methods the module adds by hand: GetConsitentUserdata and GetScript.
void InstallNodeExtras(lua_State* state);
