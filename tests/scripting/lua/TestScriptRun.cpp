// Script instances behind an opaque handle for tests that include the world.
#include "TestScriptRun.h"

#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaVirtualMachine.h"

#include <cstring>

// Holds the instance, so callers only ever see a pointer to a type their header leaves incomplete.
struct TestScript
{
    LuaScriptInstance* instance;
};

TestScript* OpenTestScript()
{
    return new TestScript{CreateLuaScriptInstance(nullptr, nullptr, "")};
}

void CloseTestScript(TestScript* script)
{
    // A null script is ignored, as delete would ignore it.
    if (!script)
        return;
    DestroyLuaScriptInstance(script->instance);
    delete script;
}

lua_State* TestScriptState(TestScript* script)
{
    // Without a machine the instance has no state, and null is returned.
    return script->instance->Machine() ? script->instance->Machine()->state : nullptr;
}

void SetTestScriptContext(TestScript* script, CFWorldNode* node, CFMode_World* world)
{
    script->instance->actionContext.node = node;
    script->instance->actionContext.world = world;
}

int RunTestScript(TestScript* script, const char* text)
{
    // The length comes from strlen, so text must end in a NUL. "Test" is the name the chunk runs
    // under.
    return script->instance->RunChunk(text, int(std::strlen(text)), "Test");
}
