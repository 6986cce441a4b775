// The script state of tests that see only Lua.
#include "LuaEval.h"

#include "scripting/lua/LuaVirtualMachine.h"

lua_State* OpenTestScriptState(void** handle)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    *handle = machine;
    return machine ? machine->state : nullptr;
}

void CloseTestScriptState(void* handle)
{
    ReleaseLuaVirtualMachine(static_cast<LuaVirtualMachine*>(handle), nullptr);
}
