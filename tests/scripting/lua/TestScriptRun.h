// A script instance for tests that also include the world, whose pool names clash with the script
// contexts': the instance stays behind these functions.
#pragma once

struct lua_State;
class CFMode_World;
class CFWorldNode;
struct TestScript;

// An instance with a state of its own (no owner).
TestScript* OpenTestScript();
void CloseTestScript(TestScript* script);
lua_State* TestScriptState(TestScript* script);
// The node and world the script acts for.
void SetTestScriptContext(TestScript* script, CFWorldNode* node, CFMode_World* world);
// Runs text as the running script (the active interpreter); 1 when it ran without error.
int RunTestScript(TestScript* script, const char* text);
