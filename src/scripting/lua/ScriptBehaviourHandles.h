// Behaviour handles for scripts: a behaviour with its owner node's handle, checked before each use.
#pragma once

#include <cstdint>

struct lua_State;
class CFBehaviour;

namespace tarsktech::engine
{
struct BehaviourHandle
{
    uint32_t node = 0xFFFF; // the owner node's handle, 0xffff when none
    CFBehaviour* behaviour = nullptr;

    // The node still lives and a behaviour is held (a stale node handle becomes 0xffff).
    bool Usable();
};
} // namespace tarsktech::engine

// Registers Behaviour, PropBehaviour, SplineBehaviour, CameraBehaviour and DataTableBehaviour with their
// constructors in TarskTech.
void RegisterBehaviourHandleClasses(lua_State* state);
// A new handle owned by the script, of the class the behaviour's kind chooses; nil for none.
void PushBehaviour(lua_State* state, CFBehaviour* behaviour);
