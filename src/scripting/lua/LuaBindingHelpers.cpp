// Pushing engine values and calling module functions from native code.
#include "scripting/lua/LuaBindingHelpers.h"

#include "kernel/qkNameHash.h"
#include "kernel/qkString.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "scripting/lua/ScriptAssetTypes.h"
#include "scripting/lua/ScriptBinding.h"
#include "world/CFWorldNode.h"

// The Lua headers are C, so they need C linkage when included from C++.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

void PushNode(lua_State* state, CFWorldNode* node)
{
    ScriptPush(state, node, SCRIPT_TYPE_WORLD_NODE, false);
    // The handle and anchor are written only when a node was given and a script block sits on top.
    if (ScriptUserdata* block = node ? ScriptBlockAt(state, -1) : nullptr)
    {
        block->nodeHandle = node->Handle(); // members resolve it: the slot may be emptied under the script
        block->anchor = SCRIPT_ANCHOR_NODE;
    }
}

CFWorldNode* ToNode(lua_State* state, int index)
{
    void* node = nullptr;
    // Any non-userdata value, or userdata that does not convert to a world node, gives null.
    if (!lua_isuserdata(state, index) || !ScriptConvert(state, index, SCRIPT_TYPE_WORLD_NODE, &node))
        return nullptr;
    return static_cast<CFWorldNode*>(node);
}

int CallModuleLuaFunction(lua_State* state, const char* table, const char* function, int minimum, int maximum)
{
    // The arguments already on the stack are counted before the function is fetched.
    int count = lua_gettop(state);
    if (count < minimum || count > maximum)
        return luaL_error(state, "Error in %s expected %d..%d args, got %d", function, minimum, maximum,
                          count);
    lua_getglobal(state, table);
    if (lua_istable(state, -1))
        lua_getfield(state, -1, function);
    else
        lua_pushnil(state);
    // Removes the table, or the nil standing in for it, so only the function is left above the
    // arguments.
    lua_remove(state, -2);
    if (!lua_isfunction(state, -1))
    {
        lua_settop(state, 0);
        return luaL_error(state, "%s.%s is not a function", table, function);
    }
    // The function goes under the arguments so that pcall gets all count of them: arguments a, b
    // become f, a, b. The results then fill the whole stack, so the stack top is their number.
    lua_insert(state, 1);
    if (lua_pcall(state, count, LUA_MULTRET, 0) != 0)
        return lua_error(state); // raised again in the caller
    return lua_gettop(state);
}

int ToAssetAttribute(lua_State* state, int index, uint32_t* nameHash, uint32_t* id)
{
    *nameHash = 0;
    *id = 0;
    void* object = nullptr;
    if (!lua_isuserdata(state, index))
        return 0;
    if (ScriptConvert(state, index, SCRIPT_TYPE_ASSET_ATTRIBUTE, &object) && object)
    {
        auto* attribute = static_cast<const TFAssetAttribute*>(object);
        *nameHash = attribute->hash;
        *id = attribute->attribute;
        return 1;
    }
    // The id of a text attribute is the name hash of its text, hashed over at most the size of its
    // text field.
    if (ScriptConvert(state, index, SCRIPT_TYPE_ASSET_ATTRIBUTE_STR, &object) && object)
    {
        auto* attribute = static_cast<const TFAssetAttributeStr*>(object);
        *nameHash = attribute->hash;
        *id = qkNameHash(attribute->text, 0, int(sizeof attribute->text));
        return 1;
    }
    return 0;
}

int LuaStringTableText(uint32_t nameHash, uint32_t id, char* out, size_t capacity)
{
    // The lookup goes from the record in the current language to the table, the entry and the
    // text. A null at any step gives 0 and leaves out untouched.
    if (!nameHash || !id || !out || capacity == 0)
        return 0;
    const StringTable* table =
        qkStringTableOfRecord(qkFindResourceCurrentLanguage(nameHash, QK_RES_STRINGTABLE));
    const StringTableEntry* entry = table ? qkStringTableFind(table, id) : nullptr;
    const char16_t* text = entry ? qkStringTableText(entry) : nullptr;
    if (!text)
        return 0;
    qkWideToNarrowN(out, text, capacity);
    return 1;
}
