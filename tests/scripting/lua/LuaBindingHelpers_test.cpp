// Module function calls from native code and the pending action a script yields for.
#include "LuaTestSupport.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/WorldSystem.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/ScriptError.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/StringTableImage.h"

#include <cstring>
#include <string>
#include <vector>

// The Lua headers are C, so they are included with C linkage.
extern "C"
{
#include <lauxlib.h>
}

namespace
{
// The last two arguments are the least and the most argument counts allowed, here exactly 1.
int CallTwice(lua_State* L)
{
    return CallModuleLuaFunction(L, "Helpers", "Twice", 1, 1);
}

// Helpers has no Missing, so the call fails before any count is checked.
int CallMissing(lua_State* L)
{
    return CallModuleLuaFunction(L, "Helpers", "Missing", 0, 3);
}

// Fail raises an error whose text must reach the caller unchanged.
int CallFailing(lua_State* L)
{
    return CallModuleLuaFunction(L, "Helpers", "Fail", 0, 0);
}
} // namespace

TEST(LuaBindingHelpers, ModuleFunctionsCheckTheirCountAndPassErrorsOn)
{
    AppGlobals owner;
    // An empty script still gives an instance with a Lua state to register the test functions on.
    LuaInstancePtr instance = LoadScript(&owner, "Door", "");
    lua_State* state = instance->Machine()->state;
    ASSERT_EQ(luaL_dostring(state, "Helpers = { Twice = function(x) return x * 2, 'done' end,"
                                   "            Fail = function() error('inner failure', 0) end }"),
              0);
    lua_register(state, "callTwice", CallTwice);
    lua_register(state, "callMissing", CallMissing);
    lua_register(state, "callFailing", CallFailing);
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // callTwice passes both of Twice's results back, hence a count of 2. A wrong argument count, a
    // missing function and an inner error each come back as the message from pcall.
    const Case cases[] = {
        {"return select('#', callTwice(4)), callTwice(4)", "2"},
        {"return (callTwice(4))", "8"},
        {"return select(2, pcall(callTwice))", "Error in Twice expected 1..1 args, got 0"},
        {"return select(2, pcall(callTwice, 1, 2))", "Error in Twice expected 1..1 args, got 2"},
        {"return select(2, pcall(callMissing))", "Helpers.Missing is not a function"},
        {"return select(2, pcall(callFailing))", "inner failure"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(luaL_loadstring(state, c.expression), 0) << c.expression;
        ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0) << lua_tostring(state, -1);
        EXPECT_NE(std::string(LuaValueToText(state, -1)).find(c.expected), std::string::npos)
            << c.expression << " gave " << lua_tostring(state, -1);
        // The stack is cleared so the next expression starts empty.
        lua_settop(state, 0);
    }
}

TEST(LuaBindingHelpers, PendingActionIsStoredAndTheScriptYields)
{
    AppGlobals owner;
    LuaInstancePtr instance = LoadScript(&owner, "Door", "function Door:Init() runAction() after = true end");
    // Only the address is used, as the pending action that the instance stores and the test
    // compares.
    static int sAction;
    lua_register(instance->Machine()->state, "runAction",
                 [](lua_State* L) -> int {
                     return GetActiveLuaInterpreter(L)->RunActionAndYield(
                         reinterpret_cast<ActionInterface*>(&sAction));
                 });
    // CallFunction returns 1 even though Init yielded partway.
    EXPECT_EQ(instance->CallFunction("Init", 0), 1);
    EXPECT_EQ(instance->runState, LUA_RUN_SUSPENDED);
    EXPECT_EQ(instance->pendingAction, reinterpret_cast<ActionInterface*>(&sAction));
    // Resume finishes Init after runAction, so after is set and the instance is idle again.
    EXPECT_EQ(instance->Resume(), 1);
    EXPECT_EQ(instance->runState, LUA_RUN_IDLE);
    lua_State* state = instance->Machine()->state;
    lua_getglobal(state, "after");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);
}

TEST(LuaBindingHelpers, OutermostCallsRunUnderTheLuaCategoryAndTheInstanceWorld)
{
    AppGlobals owner;
    LuaInstancePtr instance = LoadScript(&owner, "Door",
                                         "function Door:Init() probe() Door.Nested(self) end\n"
                                         "function Door:Nested() probe() end\n");
    static std::vector<uint32_t> sDepths;
    sDepths.clear();
    lua_register(instance->Machine()->state, "probe",
                 [](lua_State*) -> int
                 {
                     sDepths.push_back(GetActiveWorldDepth());
                     return 0;
                 });
    uint32_t depth = GetActiveWorldDepth();
    EXPECT_EQ(instance->CallFunction("Init", 0), 1);
    // Only the outermost call raises the active world depth, so the probe in Nested sees the same
    // depth + 1 as the probe in Init.
    EXPECT_EQ(sDepths, (std::vector<uint32_t>{depth + 1, depth + 1}));
    EXPECT_EQ(GetActiveWorldDepth(), depth);
    // After the call the depth is restored and no world is active.
    EXPECT_EQ(GetActiveWorld(), nullptr);
}

TEST(ScriptError, FlagAndTextOfTheLastFailedCheck)
{
    ClearScriptError();
    EXPECT_EQ(GetScriptError(), nullptr);
    // A passing check returns true and leaves no error.
    EXPECT_TRUE(ScriptErrorCheck(true, "unused %d", 1));
    EXPECT_EQ(GetScriptError(), nullptr);
    EXPECT_FALSE(ScriptErrorCheck(false, "bad index %d", 7));
    EXPECT_STREQ(GetScriptError(), "bad index 7");
    std::string longText(600, 'x');
    EXPECT_FALSE(ScriptErrorCheck(false, "%s", longText.c_str()));
    // Longer text is cut to 511 characters.
    EXPECT_EQ(std::string(GetScriptError()).size(), 511u);
    ClearScriptError();
    EXPECT_EQ(GetScriptError(), nullptr);
}

TEST(LuaStringTableText, TextOfALoadedTableInTheCurrentLanguage)
{
    qkClearResources();
    // The table below serves language 1 only, so the current language is set to match.
    qkSetLanguage(1);
    qkSetResourceLoadHandler(QK_RES_STRINGTABLE, nullptr);
    qkSetResourceReleaseHandler(QK_RES_STRINGTABLE, nullptr);
    const uint32_t hash = qkNameHash("menu_texts");
    std::u16string longText(1500, u'x');
    auto package = LoadPackageFromBytes(
        PackageBuilder(16).Add(hash, "STAB", StringTableImage({{7, u"Start"}, {9, longText}}), false, 1u << 1).Build(),
        "strings.pc");
    ASSERT_EQ(package->status, QK_PAK_OK);
    ASSERT_EQ(qkProcessPackage(package->package, "PAKLOADED"), 1);

    char text[1024];
    ASSERT_EQ(LuaStringTableText(hash, 7, text, sizeof text), 1);
    EXPECT_STREQ(text, "Start");
    ASSERT_EQ(LuaStringTableText(hash, 9, text, sizeof text), 1);
    // The 1500-character text is cut to fit the 1024-byte buffer: 1023 characters and the
    // terminator.
    EXPECT_EQ(std::strlen(text), 1023u);
    struct Case
    {
        uint32_t hash;
        uint32_t id;
    };
    // A missing id, id 0, hash 0 and an unknown table each return 0.
    for (const Case& c : {Case{hash, 8}, Case{hash, 0}, Case{0, 7}, Case{qkNameHash("other"), 7}})
        EXPECT_EQ(LuaStringTableText(c.hash, c.id, text, sizeof text), 0) << c.hash << " " << c.id;
    qkSetLanguage(2); // the table serves language 1 only
    EXPECT_EQ(LuaStringTableText(hash, 7, text, sizeof text), 0);
    qkSetLanguage(1);
    // The record is released and the resources are cleared, so later tests start with no loaded
    // tables.
    if (QkResourceRecord* record = qkFindResourceCurrentLanguage(hash, QK_RES_STRINGTABLE))
    {
        qkReleaseResource(record);
        qkReleaseResourceImage(record);
    }
    qkClearResources();
}
