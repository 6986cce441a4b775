// Debugger queries on a script: paths, literals, assignment, locals, members and the call stack, run
// inside the halted function's thread so they see its locals. Texts are never compiled.
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/LuaDebugHooks.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaStateGuard.h"
#include "scripting/lua/LuaVirtualMachine.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptParams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// The request kinds DebugPerform switches on; DebugQuery::kind holds one of them as an int.
enum DebugQueryKind
{
    QUERY_EVALUATE,
    QUERY_ASSIGN,
    QUERY_COUNT_LOCALS,
    QUERY_GET_LOCAL,
    QUERY_COUNT_MEMBERS,
    QUERY_GET_MEMBER,
    QUERY_CALL_STACK,
};

// The one request (queries run strictly one at a time, main thread only).
struct DebugQuery
{
    int kind = QUERY_EVALUATE;
    // The path text for evaluate and member queries, or the variable name for an assignment; only
    // pointed to, not copied.
    const char* expression = nullptr;
    // The literal text to assign, in one of the forms DebugParseLiteral accepts; only QUERY_ASSIGN
    // reads it.
    const char* value = nullptr;
    // The caller's output for the value text or the call stack; size is its capacity including the
    // terminator, and the buffer may be null.
    char* buffer = nullptr;
    int size = 0;
    // Where names go: a table key's text, a vector or node field name, a parameter hash in hex, or
    // a local's name.
    char* keyBuffer = nullptr;
    int keySize = 0;
    // Zero-based position of the local or member wanted; for locals it counts only names not
    // starting with '('.
    int index = 0;
    LuaScriptInstance* instance = nullptr;
    // Set only by DebugQueryHook, so a query run directly on a thread that is not halted or
    // suspended finds no locals.
    bool atLevel = false; // a halted function at level 0
    // Results: count for the counting kinds, length for the text kinds (bytes written, without the
    // terminator).
    int count = 0;
    int length = 0;
};
// DebugRequest resets it before each query, the public method fills it in, the hook or protected
// call reads it, and the method reads the result back.
DebugQuery sDebugQuery;

// Field names by member index for vectors and world nodes; DebugMemberOf reads indexes 0 to 2,
// matching the count of 3 that DebugCountMembersOf reports.
const char* const kDebugVectorMembers[] = {"x", "y", "z"};
const char* const kDebugNodeMembers[] = {"position", "enabled", "visible"};

// Copies at most size - 1 bytes, adds the terminator and returns the bytes copied; with a null
// buffer or a size that is not positive it writes nothing and returns 0. For example, size 4 and
// "hello" write "hel" and return 3.
int DebugWriteText(char* buffer, int size, const char* text, size_t length)
{
    if (!buffer || size <= 0)
        return 0;
    const size_t room = size_t(size - 1);
    const size_t n = length < room ? length : room;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return int(n);
}

// The value's text form; texts between double quotes.
int DebugValueToBuffer(lua_State* L, char* buffer, int size, int index)
{
    // Made absolute first because LuaValueToText pushes a value, which would shift a relative
    // index; with top 5, index -1 becomes 5.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    // Decided on the original value, so only real strings get quotes, not numbers shown as text.
    const bool quoted = lua_type(L, index) == LUA_TSTRING;
    size_t length = 0;
    LuaValueToText(L, index);
    const char* text = lua_tolstring(L, -1, &length);
    std::string out;
    if (quoted)
        out.push_back('"');
    out.append(text ? text : "", text ? length : 0);
    if (quoted)
        out.push_back('"');
    lua_pop(L, 1);
    return DebugWriteText(buffer, size, out.data(), out.size());
}

// The global "__StrictLuaEnabled__" off around a read or write of a global.
void DebugGlobalNonStrict(lua_State* L, const char* name, bool assign)
{
    // The flag's current value stays on the stack at remembered and is written back afterwards, so
    // the script's own strict setting survives the query. For an assignment the value must sit
    // just below it, at remembered - 1, and is left there for the caller to pop.
    lua_getglobal(L, "__StrictLuaEnabled__");
    const int remembered = lua_gettop(L);
    lua_pushboolean(L, 0);
    lua_setglobal(L, "__StrictLuaEnabled__");
    if (assign)
    {
        lua_pushvalue(L, remembered - 1); // the value under the remembered flag
        lua_setglobal(L, name);
    }
    else
        lua_getglobal(L, name);
    lua_pushvalue(L, remembered);
    lua_setglobal(L, "__StrictLuaEnabled__");
    // Removing the kept flag leaves the read global on top, or the stack as it was before the call
    // for an assignment.
    lua_remove(L, remembered);
}

// A literal pushed and 1, or 0 and nothing: quoted text, nil, booleans, "table", plain numbers.
int DebugParseLiteral(lua_State* L, const char* text)
{
    // The checks run in order, so "nil", "true" and "false" match in any letter case while "table"
    // and the type names must match exactly. A number may contain only digits, '-', '.' and 'e'
    // and needs at least one digit; strtod reads its leading number, so "1e3" pushes 1000 and "-"
    // alone is rejected.
    const size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"')
    {
        lua_pushlstring(L, text + 1, length - 2);
        return 1;
    }
    // An empty text counts as nil, so assigning an empty value clears the variable.
    if (length == 0 || strcasecmp(text, "nil") == 0)
    {
        lua_pushnil(L);
        return 1;
    }
    if (strcasecmp(text, "true") == 0 || strcasecmp(text, "false") == 0)
    {
        lua_pushboolean(L, strcasecmp(text, "true") == 0);
        return 1;
    }
    if (std::strcmp(text, "table") == 0)
    {
        lua_newtable(L);
        return 1;
    }
    for (const char* word : {"userdata", "lightuserdata", "thread", "function"})
        if (std::strcmp(text, word) == 0)
            return 0;
    if (std::strchr(text, ':') || std::strstr(text, "Vector") || std::strstr(text, "Colour"))
        return 0;
    bool digit = false;
    for (const char* c = text; *c; ++c)
    {
        if (*c >= '0' && *c <= '9')
            digit = true;
        else if (*c != '-' && *c != '.' && *c != 'e')
            return 0;
    }
    if (!digit)
        return 0;
    lua_pushnumber(L, std::strtod(text, nullptr));
    return 1;
}

// The local of level 0 of that name pushed, or 0.
int DebugPushLocal(lua_State* L, const char* name)
{
    lua_Debug ar;
    // Only inside the halted function; otherwise nothing is pushed. On a match the local's value
    // stays pushed and 1 is returned even when it is nil, so callers test the value themselves.
    if (!sDebugQuery.atLevel || !lua_getstack(L, 0, &ar))
        return 0;
    for (int i = 1;; ++i)
    {
        // lua_getlocal pushes each local's value, which is popped unless the name matches, so the
        // first local of that name in slot order wins.
        const char* local = lua_getlocal(L, &ar, i);
        if (!local)
            return 0;
        if (std::strcmp(local, name) == 0)
            return 1;
        lua_pop(L, 1);
    }
}

// Pushes the script's self table, found in the registry with the behaviour pointer as a light
// userdata key; nil when there is no instance or behaviour.
void DebugPushSelf(lua_State* L, LuaScriptInstance* instance)
{
    if (!instance || !instance->actionContext.behaviour)
    {
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, instance->actionContext.behaviour);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

bool DebugIndexable(lua_State* L, int index)
{
    return lua_istable(L, index) || lua_isuserdata(L, index);
}

// Leaves one value on top; for a member step it replaces the container on top. 1 when found, not nil.
int DebugEvaluatePath(lua_State* L, LuaScriptInstance* instance, const std::string& path, bool member)
{
    // A dot or colon before any bracket splits the path: the head is evaluated, then the tail as a
    // member of it. For "a.b[c].d" this evaluates "a", then "b[c].d" as a member; the bracket
    // branch takes field b, uses the root value of c as the key, then field d.
    const size_t dot = path.find_first_of(".:");
    const size_t bracket = path.find('[');
    if (dot != std::string::npos && (bracket == std::string::npos || dot < bracket))
    {
        if (!DebugEvaluatePath(L, instance, path.substr(0, dot), member))
            return 0;
        return DebugEvaluatePath(L, instance, path.substr(dot + 1), true);
    }
    if (bracket != std::string::npos)
    {
        // Brackets are matched by depth, so "t[u[1]]" takes "u[1]" as the key; an unclosed bracket
        // gives an empty key and nil.
        size_t close = bracket;
        for (int depth = 0; close < path.size(); ++close)
        {
            depth += path[close] == '[' ? 1 : path[close] == ']' ? -1 : 0;
            if (depth == 0)
                break;
        }
        const std::string inner = close < path.size() ? path.substr(bracket + 1, close - bracket - 1) : "";
        if (inner.empty())
        {
            // In a member step the nil replaces the container on top, so one value stays on top.
            if (member)
                lua_pop(L, 1);
            lua_pushnil(L);
            return 0;
        }
        const std::string before = path.substr(0, bracket);
        // An empty head in a member step means the container is already on top, as with the "[2]"
        // left over from "t[1][2]".
        if (!(before.empty() && member) && !DebugEvaluatePath(L, instance, before, member))
            return 0;
        if (!DebugIndexable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return 0;
        }
        // The key is evaluated as a root path, so "t[i]" uses local i, "t[1]" the number 1 and
        // t["k"] the text k; a key that resolves to nil fails.
        const int found = DebugEvaluatePath(L, instance, inner, false);
        if (!found)
        {
            // Drops the container and the nil key before the nil result is pushed.
            lua_pop(L, 2);
            lua_pushnil(L);
            return 0;
        }
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
            return 0;
        // A dot after the bracket is dropped, so "t[1].x" goes on with "x" as a member.
        std::string rest = path.substr(close + 1);
        if (!rest.empty() && rest[0] == '.')
            rest.erase(0, 1);
        return rest.empty() ? 1 : DebugEvaluatePath(L, instance, rest, true);
    }
    if (member)
    {
        if (!DebugIndexable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return 0;
        }
        lua_getfield(L, -1, path.c_str());
        lua_remove(L, -2);
        return !lua_isnil(L, -1);
    }
    // A root name is tried as a level-0 local, then as self, then as a global with strict mode
    // off, and only then as a literal; a local or global named like a literal hides that literal.
    if (DebugPushLocal(L, path.c_str()))
        return !lua_isnil(L, -1);
    if (path == "self")
    {
        DebugPushSelf(L, instance);
        return !lua_isnil(L, -1);
    }
    DebugGlobalNonStrict(L, path.c_str(), false);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    if (DebugParseLiteral(L, path.c_str()))
        return !lua_isnil(L, -1);
    lua_pushnil(L);
    return 0;
}

// The expression as a root path, else as a member of the self table.
int DebugEvaluateExpression(lua_State* L, LuaScriptInstance* instance, const char* expression)
{
    // A name that is not a local, global or literal, such as a field that exists only on the
    // script's table, falls back to self's field of that name after the failed nil is popped.
    // Without a behaviour the nil stays on top and 0 is returned.
    const std::string path = expression ? expression : "";
    if (DebugEvaluatePath(L, instance, path, false))
        return 1;
    if (!instance->actionContext.behaviour)
        return 0;
    lua_pop(L, 1);
    DebugPushSelf(L, instance);
    return DebugEvaluatePath(L, instance, path, true);
}

// The value on top goes to the path; it is popped.
void DebugAssignPath(lua_State* L, LuaScriptInstance* instance, const std::string& path)
{
    // With a dot or colon, the container is evaluated and its last segment is set as a field; the
    // value and the container (or the nil it got) are then popped together. A container that
    // cannot be indexed makes the assignment do nothing.
    const size_t last = path.find_last_of(".:");
    if (last != std::string::npos)
    {
        DebugEvaluatePath(L, instance, path.substr(0, last), false);
        if (DebugIndexable(L, -1))
        {
            lua_pushvalue(L, -2);
            lua_setfield(L, -2, path.substr(last + 1).c_str());
        }
        lua_pop(L, 2);
        return;
    }
    lua_Debug ar;
    // Otherwise the first level-0 local of that name is set, except that a local holding a table
    // is not replaced by a table; the search then goes on and the value can end up in a global of
    // that name.
    if (sDebugQuery.atLevel && lua_getstack(L, 0, &ar))
        for (int i = 1;; ++i)
        {
            const char* local = lua_getlocal(L, &ar, i);
            if (!local)
                break;
            const bool tables = lua_istable(L, -1) && lua_istable(L, -2);
            lua_pop(L, 1);
            if (path == local && !tables)
            {
                lua_setlocal(L, &ar, i);
                return;
            }
        }
    // DebugGlobalNonStrict stores the value from below its flag and leaves it there, hence the
    // pop.
    DebugGlobalNonStrict(L, path.c_str(), true);
    lua_pop(L, 1);
}

bool DebugIsType(lua_State* L, int index, int type)
{
    const ScriptUserdata* block = ScriptBlockAt(L, index);
    return block && block->type == GetScriptType(type);
}

tarsktech::scripting::ReflectableInterface* DebugInterfaceAt(lua_State* L, int index)
{
    void* object = nullptr;
    if (!lua_isuserdata(L, index) || !ScriptConvert(L, index, SCRIPT_TYPE_REFLECTABLE_INTERFACE, &object))
        return nullptr;
    return static_cast<tarsktech::scripting::ReflectableInterface*>(object);
}

// Asks the reflected object for parameters by index until one is missing, stopping at 4096; 0 for
// null.
int DebugCountParams(CFReflectable* held)
{
    int count = 0;
    ReflectedParam p{};
    while (held && count < 4096 && held->GetParamByIndex(uint32_t(count), &p))
        ++count;
    return count;
}

// The member count of the value on top (a vector 3, a node 3, an interface its parameters, a table
// its keys).
int DebugCountMembersOf(lua_State* L)
{
    if (DebugIsType(L, -1, SCRIPT_TYPE_VECTOR3) || DebugIsType(L, -1, SCRIPT_TYPE_WORLD_NODE))
        return 3;
    if (auto* object = DebugInterfaceAt(L, -1))
        return DebugCountParams(object->held);
    if (!lua_istable(L, -1))
        return 0;
    int count = 0;
    lua_pushnil(L);
    // lua_next visits every key once, numeric and named alike, so this counts pairs, not the
    // length of the array part.
    while (lua_next(L, -2))
    {
        lua_pop(L, 1);
        ++count;
    }
    return count;
}

// Writes the key and value text of the index-th member and returns the value's length; 0 for a
// negative or too large index, or for a value of another type.
int DebugMemberOf(lua_State* L, int index, char* key, int keySize, char* value, int valueSize)
{
    const bool vector = DebugIsType(L, -1, SCRIPT_TYPE_VECTOR3);
    if ((vector || DebugIsType(L, -1, SCRIPT_TYPE_WORLD_NODE)) && index >= 0 && index < 3)
    {
        const char* name = vector ? kDebugVectorMembers[index] : kDebugNodeMembers[index];
        DebugWriteText(key, keySize, name, std::strlen(name));
        lua_getfield(L, -1, name);
        const int length = DebugValueToBuffer(L, value, valueSize, -1);
        lua_pop(L, 1);
        return length;
    }
    if (auto* object = DebugInterfaceAt(L, -1))
    {
        ReflectedParam p{};
        if (!object->held || index < 0 || !object->held->GetParamByIndex(uint32_t(index), &p))
            return 0;
        // Interface parameters are known here only by hash, so the key shows the hash in hex; a
        // value that cannot be pushed reads "nil".
        char text[16];
        const int n = std::snprintf(text, sizeof text, "0x%x", p.nameHash);
        DebugWriteText(key, keySize, text, size_t(n));
        if (!PushReflectedParamValue(L, p))
            return DebugWriteText(value, valueSize, "nil", 3);
        const int length = DebugValueToBuffer(L, value, valueSize, -1);
        lua_pop(L, 1);
        return length;
    }
    if (!lua_istable(L, -1) || index < 0)
        return 0;
    // Tables are walked in lua_next order, so an index names the same pair only while the table is
    // unchanged between calls; the key is written after the value, and both use
    // DebugValueToBuffer's quoting.
    int at = 0;
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        if (at++ == index)
        {
            const int length = DebugValueToBuffer(L, value, valueSize, -1);
            DebugValueToBuffer(L, key, keySize, -2);
            lua_pop(L, 2);
            return length;
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Lists each stack level from the innermost as "Line N: name" and skips levels without a current
// line, such as C functions. With a buffer it stops before a line that would not fit, so the text
// ends on a whole line; a line longer than 127 characters is cut.
int DebugCallStack(lua_State* L, char* buffer, int size)
{
    std::string out;
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
    {
        lua_getinfo(L, "nl", &ar);
        if (ar.currentline <= 0)
            continue;
        char line[128];
        const int n =
            std::snprintf(line, sizeof line, "Line %d: %s\n", ar.currentline, ar.name ? ar.name : "");
        if (buffer && int(out.size()) + n >= size)
            break;
        out.append(line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    }
    return DebugWriteText(buffer, size, out.data(), out.size());
}

// Performs the request on the thread; leaves the stack as it found it.
void DebugPerform(lua_State* L)
{
    DebugQuery& q = sDebugQuery;
    // Any case may leave values on the stack; the top saved here is restored at the end.
    const int top = lua_gettop(L);
    switch (q.kind)
    {
    case QUERY_EVALUATE:
        DebugEvaluateExpression(L, q.instance, q.expression);
        q.length = DebugValueToBuffer(L, q.buffer, q.size, -1);
        break;
    case QUERY_ASSIGN:
    {
        // The assignment prefers the script's own field: when self has a non-nil field of that
        // name, "self.<name>" becomes the target; otherwise the name is resolved as a local,
        // global or dotted path.
        const std::string self = std::string("self.") + (q.expression ? q.expression : "");
        std::string target = q.expression ? q.expression : "";
        if (q.instance->actionContext.behaviour && DebugEvaluatePath(L, q.instance, self, false))
            target = self;
        lua_settop(L, top);
        DebugEvaluatePath(L, q.instance, target, false);
        // Assigning the text "table" to a variable that already holds a table keeps the existing
        // table instead of replacing it with an empty one.
        const bool keepTable = lua_istable(L, -1) && q.value && std::strcmp(q.value, "table") == 0;
        lua_settop(L, top);
        // A value text that is not an accepted literal assigns nothing.
        if (!keepTable && q.value && DebugParseLiteral(L, q.value))
            DebugAssignPath(L, q.instance, target);
        break;
    }
    case QUERY_COUNT_LOCALS:
    case QUERY_GET_LOCAL:
    {
        lua_Debug ar;
        q.count = 0;
        if (!q.atLevel || !lua_getstack(L, 0, &ar))
            break;
        for (int i = 1;; ++i)
        {
            const char* name = lua_getlocal(L, &ar, i);
            if (!name)
                break;
            // Lua names its internal slots, such as loop controls, with a leading '('; they are
            // skipped and not counted, so indexes match the visible locals.
            if (name[0] != '(')
            {
                if (q.kind == QUERY_GET_LOCAL && q.count == q.index)
                {
                    DebugWriteText(q.keyBuffer, q.keySize, name, std::strlen(name));
                    q.length = DebugValueToBuffer(L, q.buffer, q.size, -1);
                }
                ++q.count;
            }
            lua_pop(L, 1);
        }
        break;
    }
    case QUERY_COUNT_MEMBERS:
        DebugEvaluateExpression(L, q.instance, q.expression);
        q.count = DebugCountMembersOf(L);
        break;
    case QUERY_GET_MEMBER:
        DebugEvaluateExpression(L, q.instance, q.expression);
        q.length = DebugMemberOf(L, q.index, q.keyBuffer, q.keySize, q.buffer, q.size);
        break;
    case QUERY_CALL_STACK:
        q.length = DebugCallStack(L, q.buffer, q.size);
        break;
    default:
        break;
    }
    lua_settop(L, top);
}

// The first hook event after the resume: the request runs at the halted function, then the thread
// yields before the script moves on.
void DebugQueryHook(lua_State* L, lua_Debug*)
{
    sDebugQuery.atLevel = true;
    lua_sethook(L, nullptr, 0, 0);
    DebugPerform(L);
    lua_yield(L, 0);
}

// The body for LuaProtect, so an error in a query on a thread that is not halted or suspended is
// caught.
int DebugPerformProtected(lua_State* L, void*)
{
    DebugPerform(L);
    return 0;
}

// Resets every field so nothing from the previous query remains, and empties the buffer so a query
// that writes nothing reads as empty text.
void DebugRequest(int kind, LuaScriptInstance* instance, const char* expression, char* buffer, int size)
{
    sDebugQuery = DebugQuery{};
    sDebugQuery.kind = kind;
    sDebugQuery.instance = instance;
    sDebugQuery.expression = expression;
    sDebugQuery.buffer = buffer;
    sDebugQuery.size = size;
    if (buffer && size > 0)
        buffer[0] = 0;
}
} // namespace

// A halted or suspended thread is resumed for one hook event so the query sees the halted frame;
// in other states the query runs directly and sees no locals. Returns false only when the resume
// ended the thread and the instance was reset; reportsError chooses whether that error is logged
// or written to the buffer as the answer.
bool LuaScriptInstance::RunDebugQuery(bool reportsError)
{
    if (!thread)
        return false;
    if (runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED)
    {
        sDebugQuery.atLevel = false;
        // On an error the stack is emptied; the call still returns true.
        if (LuaProtect(thread, DebugPerformProtected, nullptr, 0, 0) != 0)
            lua_settop(thread, 0);
        return true;
    }
    ActiveInterpreterScope scope(thread, this, machine->activeKeyRef);
    // The current hook is saved and put back after the yield, so breakpoints and the budget's
    // count hook stay as they were.
    lua_Hook hook = lua_gethook(thread);
    const int mask = lua_gethookmask(thread);
    const int count = lua_gethookcount(thread);
    // A count event at the first instruction: the script runs nothing before the request.
    lua_sethook(thread, DebugQueryHook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
    const int status = lua_resume(thread, 0);
    if (status == LUA_YIELD)
    {
        lua_settop(thread, 0);
        lua_sethook(thread, hook, mask, count);
        return true;
    }
    // The thread is dead: its error is the query's answer or its report, and the script starts over.
    size_t length = 0;
    const char* text = lua_tolstring(thread, -1, &length);
    if (reportsError)
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Lua script on '%s': debugger query failed: %s\n", className ? className : Name(),
                   text ? text : kLuaErrorObjectText);
    else
        sDebugQuery.length =
            DebugWriteText(sDebugQuery.buffer, sDebugQuery.size, text ? text : kLuaErrorObjectText,
                           text ? length : std::strlen(kLuaErrorObjectText));
    lua_settop(thread, 0);
    // A dead thread cannot be resumed, so the script goes back to idle, its halt is cleared, the
    // game pause is released (wasHalted true), and a new thread is made before the reset is
    // requested.
    runState = LUA_RUN_IDLE;
    haltLine = 0;
    suspendedFunction = 0;
    LuaUpdateGamePause(this, true);
    NewThread();
    RequestReset();
    return false;
}

// Returns the length of the text written; an error that ends the thread becomes the buffer's text.
int LuaScriptInstance::EvaluateExpression(const char* expression, char* buffer, int size)
{
    DebugRequest(QUERY_EVALUATE, this, expression, buffer, size);
    RunDebugQuery(false);
    return sDebugQuery.length;
}

// A failure is only logged; the caller is not told whether the value was set.
void LuaScriptInstance::SetVariable(const char* name, const char* value)
{
    DebugRequest(QUERY_ASSIGN, this, name, nullptr, 0);
    sDebugQuery.value = value;
    RunDebugQuery(true);
}

// 0 unless halted or suspended, and 0 as well when the query ended the thread.
int LuaScriptInstance::CountLocals()
{
    if (runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED)
        return 0;
    DebugRequest(QUERY_COUNT_LOCALS, this, nullptr, nullptr, 0);
    return RunDebugQuery(true) ? sDebugQuery.count : 0;
}

// The local's name goes to name and its value text to value; returns the value's length, or 0 when
// index is past the visible locals.
int LuaScriptInstance::GetLocal(int index, char* name, int nameSize, char* value, int valueSize)
{
    if (runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED)
        return 0;
    DebugRequest(QUERY_GET_LOCAL, this, nullptr, value, valueSize);
    sDebugQuery.index = index;
    sDebugQuery.keyBuffer = name;
    sDebugQuery.keySize = nameSize;
    RunDebugQuery(false);
    return sDebugQuery.length;
}

// Also runs when the thread is not halted, and then sees globals and self but no locals.
int LuaScriptInstance::CountMembers(const char* expression)
{
    DebugRequest(QUERY_COUNT_MEMBERS, this, expression, nullptr, 0);
    return RunDebugQuery(true) ? sDebugQuery.count : 0;
}

int LuaScriptInstance::GetMember(const char* expression, int index, char* key, int keySize, char* value,
                                 int valueSize)
{
    DebugRequest(QUERY_GET_MEMBER, this, expression, value, valueSize);
    sDebugQuery.index = index;
    sDebugQuery.keyBuffer = key;
    sDebugQuery.keySize = keySize;
    RunDebugQuery(false);
    return sDebugQuery.length;
}

int LuaScriptInstance::GetCallStackText(char* buffer, int size)
{
    if (runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED)
    {
        char text[32];
        const int n =
            std::snprintf(text, sizeof text, "Line 0: %s", runState == LUA_RUN_RUNNING ? "Running" : "Idle");
        return DebugWriteText(buffer, size, text, size_t(n));
    }
    DebugRequest(QUERY_CALL_STACK, this, nullptr, buffer, size);
    return RunDebugQuery(true) ? sDebugQuery.length : 0;
}
