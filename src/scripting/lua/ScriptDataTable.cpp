// CFDataTable for scripts: construction, text, equality, the row count and rows by index.
#include "scripting/lua/ScriptDataTable.h"

#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptError.h"
#include "scripting/lua/ScriptInterfaceClasses.h"

#include <cstdio>

extern "C"
{
#include <lua.h>
}

namespace
{
// Pointer kind, so a nil self converts to null and still reaches the work: the count reads 0, the
// text reads "Data Table: 0 rows", and any row index is out of range.
constexpr ScriptParamSpec kTableSelf{ScriptParam::Pointer, SCRIPT_TYPE_DATA_TABLE, "CFDataTable *"};
constexpr ScriptParamSpec kTableOther{ScriptParam::Pointer, SCRIPT_TYPE_DATA_TABLE, "CFDataTable const *"};
// Int kind with -1 as no object type; numbers are truncated toward zero, so GetRow(2.7) asks for
// row 2 and -0.5 asks for row 0.
constexpr ScriptParamSpec kTableIndex{ScriptParam::Int, -1, "int"};

CFDataTable* TableArg(const ScriptArgs& args, int i)
{
    return static_cast<CFDataTable*>(args.object[i]);
}

int TableText(lua_State* state, const ScriptArgs& args)
{
    // Lua copies the string on push, so one static buffer serves every call; 64 bytes holds the
    // prefix and any int.
    static char text[64];
    const CFDataTable* table = TableArg(args, 0);
    std::snprintf(text, sizeof text, "Data Table: %d rows", table ? DataTableRowCount(*table) : 0);
    lua_pushstring(state, text);
    return 1;
}

int TableEquals(lua_State* state, const ScriptArgs& args)
{
    // Identity of the native objects: every push makes a new userdata, so two blocks over one
    // table still compare equal here.
    lua_pushboolean(state, TableArg(args, 0) == TableArg(args, 1));
    return 1;
}

int TableRows(lua_State* state, const ScriptArgs& args)
{
    const CFDataTable* table = TableArg(args, 0);
    lua_pushnumber(state, table ? DataTableRowCount(*table) : 0);
    return 1;
}

int TableRow(lua_State* state, const ScriptArgs& args)
{
    // Stands in for a nil table so PushDataTableRow raises its usual range message, here "(1 to
    // 0)".
    static const CFDataTable kEmpty; // a nil table has no rows
    const CFDataTable* table = TableArg(args, 0);
    return PushDataTableRow(state, table ? *table : kEmpty, args.integer[1]);
}

int NewTable(lua_State* state, const ScriptArgs&)
{
    // Owned, so collecting the userdata runs the class's DestroyTable on it.
    ScriptPush(state, new CFDataTable(), SCRIPT_TYPE_DATA_TABLE, true);
    return 1;
}

void DestroyTable(void* object)
{
    delete static_cast<CFDataTable*>(object); // through its virtual destructor
}

// String literal concatenation builds the check names, e.g. "CFDataTable::GetRow".
#define TABLE(member) "CFDataTable::" member
const ScriptSignature kTableNew{TABLE("CFDataTable"), "new_CFDataTable", 0, {}, NewTable};
const ScriptSignature kTableEq{
    TABLE("__eq__"), "CFDataTable___eq", 2, {kTableSelf, kTableOther}, TableEquals};
const ScriptSignature kTableStr{TABLE("__str__"), "CFDataTable___tostring", 1, {kTableSelf}, TableText};
const ScriptSignature kTableRows{
    TABLE("GetNumberOfRows"), "CFDataTable_GetNumberOfRows", 1, {kTableSelf}, TableRows};
const ScriptSignature kTableGetRow{
    TABLE("GetRow"), "CFDataTable_GetRow", 2, {kTableSelf, kTableIndex}, TableRow};
// Shares TableRow with GetRow, so indexing and GetRow give the same rows and the same range
// message.
const ScriptSignature kTableItem{
    TABLE("__getitem__"), "CFDataTable___getitem", 2, {kTableSelf, kTableIndex}, TableRow};
#undef TABLE

int ConstructTable(lua_State* state)
{
    return ScriptCall(state, kTableNew);
}

const ScriptMethod kTableMethods[] = {{"__eq", &kTableEq, nullptr},
                                      {"__tostring", &kTableStr, nullptr},
                                      {"GetNumberOfRows", &kTableRows, nullptr},
                                      {"GetRow", &kTableGetRow, nullptr},
                                      {"__getitem", &kTableItem, nullptr},
                                      {nullptr, nullptr, nullptr}};
// No attributes: only the terminating entry.
const ScriptAttribute kTableAttributes[] = {{nullptr, nullptr, nullptr}};
const ScriptClassDescriptor kTableClass{"CFDataTable", SCRIPT_TYPE_DATA_TABLE, ConstructTable, DestroyTable,
                                        kTableMethods, kTableAttributes,       nullptr};
} // namespace

int PushDataTableRow(lua_State* state, const CFDataTable& table, int32_t index)
{
    const int32_t count = DataTableRowCount(table);
    // With 3 rows, index 4 formats "GetRow: Datatable row index 4 is out of range (1 to 3)",
    // returns 0 and pushes nothing; the wrapper then raises that text.
    if (!ScriptErrorCheck(index >= 1 && index <= count,
                          "GetRow: Datatable row index %d is out of range (1 to %d)", index, count))
        return 0;
    // The row may be null; the class hash is then 0 rather than read through it.
    CFEntityClass* row = DataTableRow(table, index);
    // A row is a record of its own: attached to no node and no behaviour.
    PushEntityClass(state, GetActiveLuaInterpreter(state), nullptr, row, row ? row->classHash : 0);
    return 1;
}

void RegisterDataTableClass(lua_State* state)
{
    ScriptRegisterClass(state, &kTableClass);
}
