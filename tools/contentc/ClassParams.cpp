/*
 * Turns the content compiler's class and call text into engine parameter data. ClassParamRows
 * collects a class's parameter rows from the framework, game or engine tables, ancestors' rows
 * first, and FindClassType and EngineClassParams keep the engine-derived ones in static maps so
 * pointers into them stay valid. ParseCall resolves an action or condition by name among
 * framework, game script and stock entries. ParseCallValues then turns its positional or key=value
 * words into ParamSettings through ParseParamSetting, checking limits and duplicates and recursing
 * for nested lists and expressions. WriteParamBlock and the writers after it emit each row's
 * tokens in row order, using the given setting or else the row's default.
 */
#include "ClassParams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkActions.h"
#include "game/script/tables/GameScriptRows.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamKinds.h"
#include "registry/stock/StockTables.h"
#include "SourceNumber.h"
#include "world/types/EngineTypeRows.h"

#include <map>
#include <set>

namespace
{
// Appends the row's parameters after its parent's, recursively, so ancestors come first; the depth
// limit stops a parent cycle or a negative row.
void AddRow(int row, std::vector<const FrameworkParamRow*>* rows, int depth)
{
    if (row < 0 || depth > 32)
        return;
    const FrameworkTypeRow& r = kFrameworkTypeRows[row];
    AddRow(r.parentRow, rows, depth + 1);
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        rows->push_back(&kFrameworkParamRows[i]);
}

// Accepts decimal or 0x hexadecimal text within [lo, hi] and stores it as a 32-bit word, so "-5"
// with INT32 limits becomes 0xFFFFFFFB.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, uint32_t* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Needs a digit after the prefix; "0x" alone takes the decimal path, where strtoll stops at
    // 'x' and the check below rejects it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long v =
        hex ? (long long)strtoull(text.c_str() + 2, &end, 16) : strtoll(text.c_str(), &end, 10);
    // Rejects trailing characters, out-of-range conversion reported through errno, and values
    // outside the limits.
    if (*end || errno || v < lo || v > hi)
        return false;
    *out = uint32_t(v);
    return true;
}

// Splits on runs of spaces; no empty words.
std::vector<std::string> CpSpaceWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    // For "a  b" the loop yields "a" then "b"; after the last word end is npos, and searching from
    // npos ends the loop.
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos)
    {
        const size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

bool IsHex(const std::string& text)
{
    // The same prefix test ParseInt applies, so hex-looking text is never hashed as a name.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A name or "0x<hash>"; names hash as the engine hashes them.
bool ParseNameOrHash(const std::string& text, uint32_t* out)
{
    // Text with a hex prefix must parse as a full 32-bit word; "0xZZ" fails instead of being
    // hashed.
    if (IsHex(text))
        return ParseInt(text, 0, 0xFFFFFFFFll, out);
    if (text.empty())
        return false;
    *out = qkNameHash(text.c_str());
    return true;
}

// A table parameter's limits, kept with the call so that its values are checked against them.
void AddCallRange(const FrameworkClassParamRow& p, SourceCall* out)
{
    // Only rows with limits add a range; ParseCallValues checks every value whose key matches one.
    if (p.hasLimits)
        out->ranges.push_back({p.key, p.lo, p.hi});
}

// The value a setting holds, as the kind reads it; false for kinds that hold no plain number.
bool SettingNumber(const FrameworkParamRow& row, const ParamSetting& s, double* value)
{
    // Reads the setting as a double for range checks; false makes those checks skip the value.
    switch (row.kind)
    {
    case PK_FLOAT:
        *value = s.f;
        return true;
    case PK_BYTE:
    case PK_UINT8:
    case PK_UINT16:
    case PK_UINT32:
        *value = double(s.a);
        return true;
    case PK_INT8:
        *value = double(int8_t(uint8_t(s.a)));
        return true;
    case PK_INT16:
        *value = double(int16_t(uint16_t(s.a)));
        return true;
    case PK_INT32:
        *value = double(int32_t(s.a));
        return true;
    default:
        return false;
    }
}

// An action's or condition's parameter as an entity-class parameter row of the same kind.
FrameworkParamRow CallParamRow(const FrameworkClassParamRow& p)
{
    // Value-initialised, so every field not copied here is zero.
    FrameworkParamRow row{};
    row.hash = p.key;
    row.member = p.name;
    row.kind = p.type;
    row.storedOffset = p.storedOffset;
    row.storedSize = p.storedSize;
    // For strings the stored size becomes the capacity that ParseParamSetting checks lengths
    // against.
    row.count = p.type == PK_STRING ? p.storedSize : 0;
    row.a = p.a;
    if (p.type == PK_NODE)
        row.b = DefaultNodeSearchMode(p.a); // as the engine's own defaults: "$self" and the menu node
    row.f = p.f;
    return row;
}

// The pointers stay valid only while the vector is neither resized nor destroyed.
std::vector<const FrameworkParamRow*> Pointers(const std::vector<FrameworkParamRow>& rows)
{
    std::vector<const FrameworkParamRow*> out;
    for (const FrameworkParamRow& row : rows)
        out.push_back(&row);
    return out;
}

// First setting with that key, or null; ParseCallValues rejects duplicates, so there is at most
// one.
const ParamSetting* Given(const std::vector<ParamSetting>& given, uint32_t hash)
{
    for (const ParamSetting& s : given)
        if (s.hash == hash)
            return &s;
    return nullptr;
}

void WriteCallHead(TokenWriter& w, const SourceCall& call, bool condition)
{
    // The block is written once into a scratch writer only to count its tokens, because the record
    // head, which precedes the values, must carry that count.
    TokenWriter scratch(TokenWriter::Binary);
    WriteParamBlock(scratch, Pointers(call.rows), call.settings);
    const int32_t tokens = 1 + int32_t(scratch.Tokens()); // the layout word and the values
    if (!condition)
        w.ActionRecord(call.hash, call.group, -1, 0, call.delayMs, 0, 0, 1, 0, tokens, call.layout);
    else
        w.ConditionLeaf(call.hash, call.group, tokens, call.layout);
    WriteParamBlock(w, Pointers(call.rows), call.settings);
}

void WriteExpression(TokenWriter& w, const ParamSetting* setting)
{
    const std::vector<SourceCall> none;
    const std::vector<SourceCall>& leaves = setting ? setting->calls : none;
    // op 0: true when every condition is (and with none); op 1: true when any is.
    w.ExpressionNode(setting ? setting->op : 0, 0, 0, int32_t(leaves.size()));
    for (const SourceCall& leaf : leaves)
    {
        WriteCallHead(w, leaf, true);
        // Each leaf is followed by a zero word.
        w.Int(0); // the child's mode
    }
}

// Declared ahead so ParseCall, defined outside this namespace before the body, can call it.
bool ParseCallValues(const std::vector<std::string>& words, const std::string& name, SourceCall* out,
                     std::string* why);

// The game's script entry of that name, as the framework's: its group, layout and parameters in stored
// order, members named without their "m_".
bool GameScriptCall(const std::string& name, bool condition, SourceCall* out)
{
    const FrameworkClassRow* rows = condition ? kGameScriptConditionRows : kGameScriptActionRows;
    const uint32_t count = condition ? kGameScriptConditionCount : kGameScriptActionCount;
    const FrameworkClassParamRow* params = condition ? kGameScriptConditionParamRows : kGameScriptActionParamRows;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The first entry with that name wins.
        if (name != rows[i].name)
            continue;
        out->group = kGameScriptGroup;
        out->name = rows[i].name;
        out->hash = rows[i].nameHash;
        out->layout = rows[i].layoutSignature;
        for (uint32_t p = rows[i].firstParam; p < rows[i].endParam; ++p)
        {
            FrameworkParamRow row = CallParamRow(params[p]);
            // Overrides the member CallParamRow copied: names without "m_" get none, so
            // FindClassParam matches those rows by key only.
            row.member = std::strncmp(params[p].name, "m_", 2) == 0 ? params[p].name + 2 : nullptr;
            out->rows.push_back(row);
            AddCallRange(params[p], out);
        }
        return true;
    }
    return false;
}

// A row's name for messages: its member, else its key.
std::string RowLabel(const FrameworkParamRow& row)
{
    if (row.member)
        return row.member;
    char key[16];
    // A key of 0x1A2B prints as "0x00001A2B".
    snprintf(key, sizeof key, "0x%08X", row.hash);
    return key;
}

// Default texts of stock classes, kept for the rows that point at them.
const char* KeepText(const std::string& text)
{
    // Set nodes never move, so each returned pointer lives to the end of the program and equal
    // texts share one copy.
    static std::set<std::string> kept;
    return kept.insert(text).first->c_str();
}

// A stock parameter as a row: its key, kind and the default a fresh instance holds. False for a value
// contentc cannot write in the class's stored form.
bool StockParamRow(const ReflectedParam& p, FrameworkParamRow* row)
{
    *row = FrameworkParamRow{};
    // An unknown kind hash fails the whole parameter.
    const int kind = FindParamKind(p.kindHash);
    if (kind < 0)
        return false;
    row->hash = p.nameHash;
    row->kind = uint16_t(kind);
    const auto* v = static_cast<const uint8_t*>(p.Element());
    uint32_t word = 0;
    // The first four bytes are read as a word only when the element holds at least four.
    if (v && p.Size() >= 4)
        memcpy(&word, v, 4);
    switch (kind)
    {
    case PK_FLOAT:
        memcpy(&row->f, &word, 4);
        return true;
    case PK_BYTE:
    case PK_INT8:
    case PK_UINT8:
        row->a = v ? v[0] : 0;
        return true;
    case PK_INT16:
    case PK_UINT16:
        // Little-endian: bytes 0x34, 0x12 give 0x1234.
        row->a = v ? uint32_t(v[0] | v[1] << 8) : 0;
        return true;
    case PK_FLAG_BIT:
        // Reduced to 0 or 1 by the parameter's bit mask.
        row->a = (word & p.bitMask) != 0;
        return true;
    case PK_COLOUR:
    case PK_INT32:
    case PK_UINT32:
    case PK_ENUM:
    case PK_NAME_HASH:
        row->a = word;
        return true;
    case PK_NODE:
    case PK_HASH_PAIR:
        row->a = word;
        if (v)
            memcpy(&row->b, v + 4, 4);
        return true;
    case PK_STRING:
        row->count = uint16_t(p.count);
        // strnlen bounds the copy by the declared count, so a buffer without a terminator still
        // yields a bounded text.
        row->inlineName =
            v ? KeepText(std::string(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), p.count)))
              : nullptr;
        return true;
    case PK_RESOURCE:
        // Only the plain reference: inline names and the extended forms carry more than contentc writes.
        if (p.flags & (kParamFlagResourceNamed | kParamFlagResourceFloats | kParamFlagResourceSecond))
            return false;
        row->a = word;
        if (v)
            memcpy(&row->b, v + 4, 4);
        return true;
    case PK_FLAG_WORD:
    case PK_POINTER:
    case PK_ACTION_LIST:
    case PK_EXPRESSION:
        return true; // their values come from their own readers or from nothing
    default:
        return false;
    }
}

// The stock action or condition of that name, its parameters read off a fresh instance; false with the
// reason when there is none or it holds a kind contentc cannot write.
bool StockCall(const std::string& name, bool condition, SourceCall* out, std::string* why)
{
    uint32_t count = 0;
    const ActionTableRecord* table = condition ? StockConditionTable(&count) : StockActionTable(&count);
    const ActionTableRecord* record = nullptr;
    // No early exit, so a later record with the same name wins.
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].name && name == table[i].name)
            record = &table[i];
    // Leaves the reason empty, which lets ParseCall report the name as unknown.
    if (!record || !record->create)
        return false;
    CFActionListEntry* entry = static_cast<CFActionListEntry*>(record->create(nullptr));
    if (!entry)
    {
        *why = "'" + name + "' could not be made";
        return false;
    }
    // Parameters are initialised first so the values read below are a fresh instance's defaults.
    entry->InitParams();
    out->name = record->name;
    out->hash = qkNameHash(record->name);
    out->layout = entry->m_layoutHash;
    out->group = kStockActionGroup;
    bool ok = true;
    ReflectedParam p{};
    // The loop stops at the first parameter that cannot be written, leaving its reason in why.
    for (uint32_t i = 0; ok && entry->GetParamByIndex(i, &p); ++i)
    {
        // Parameters flagged as not stored get no row.
        if (p.flags & kParamFlagNotStored)
            continue;
        FrameworkParamRow row;
        ok = StockParamRow(p, &row);
        if (ok)
            out->rows.push_back(row);
        else
            *why = "'" + name + "' has a parameter of kind " + std::to_string(FindParamKind(p.kindHash)) +
                   ", which contentc cannot write yet";
    }
    // The instance is released on success and failure alike.
    entry->Release();
    return ok;
}
// Linear search by name; -1 when absent.
int EngineRow(const std::string& className)
{
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        if (className == kEngineTypeRows[row].name)
            return int(row);
    return -1;
}

// Mirrors AddRow for engine types: parent fields first, depth-guarded.
void AddEngineRow(int row, std::vector<FrameworkParamRow>* out, int depth)
{
    if (row < 0 || depth > 32)
        return;
    const EngineTypeRow& r = kEngineTypeRows[row];
    AddEngineRow(r.parent, out, depth + 1);
    for (uint32_t i = r.firstField; i < uint32_t(r.firstField) + r.fieldCount; ++i)
    {
        const EngineTypeField& f = kEngineTypeFields[i];
        FrameworkParamRow p{};
        p.hash = EngineTypeFieldKey(f);
        // The member by its name only where the key is that name's hash.
        p.member = !f.key && std::strncmp(f.name, "m_", 2) == 0 ? f.name + 2 : nullptr;
        p.kind = f.kind;
        p.storedOffset = f.storedOffset;
        p.count = f.kind == PK_STRING ? f.count : 0;
        if (f.kind == PK_FLOAT)
            std::memcpy(&p.f, &f.defaultBits, 4);
        else
            p.a = f.defaultBits;
        if (f.kind == PK_FLAG_BIT)
            p.b = f.bit; // its bit in the word, for the reference data
        out->push_back(p);
    }
}

// An engine class's parameters (its ancestors' first) as contentc's rows, made once and kept.
const std::vector<FrameworkParamRow>& EngineClassParams(const std::string& className)
{
    // Map nodes never move, so the returned vector, and pointers ClassParamRows takes into it,
    // stay valid; an unknown class caches an empty vector.
    static std::map<std::string, std::vector<FrameworkParamRow>> kept;
    const auto found = kept.find(className);
    if (found != kept.end())
        return found->second;
    std::vector<FrameworkParamRow> rows;
    AddEngineRow(EngineRow(className), &rows, 0);
    return kept.emplace(className, std::move(rows)).first->second;
}
} // namespace

// Framework and game matches both add rows; engine rows are used only when neither produced any.
std::vector<const FrameworkParamRow*> ClassParamRows(const std::string& className)
{
    std::vector<const FrameworkParamRow*> rows;
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
        if (className == kFrameworkTypeRows[row].name)
            AddRow(int(row), &rows, 0);
    for (const FrameworkTypeRow& type : kGameTypeRows)
        if (className == type.name)
        {
            // A game type's parent is a framework type, whose parameters come first.
            for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
                if (type.parentHash && type.parentHash == kFrameworkTypeRows[row].nameHash)
                    AddRow(int(row), &rows, 0);
            for (uint32_t i = type.firstParam; i < uint32_t(type.firstParam) + type.paramCount; ++i)
                rows.push_back(&kGameTypeParamRows[i]);
        }
    // A name matched by a type with no parameters also reaches the engine lookup.
    if (rows.empty())
        for (const FrameworkParamRow& row : EngineClassParams(className))
            rows.push_back(&row);
    return rows;
}

// True when the class or any ancestor within 16 levels is "Framework_PopulatorNode"; an empty name
// is false.
bool ClassIsDataTable(const std::string& className)
{
    const FrameworkTypeRow* row = className.empty() ? nullptr : FindClassType(className);
    for (int depth = 0; row && depth < 16; ++depth)
    {
        if (std::strcmp(row->name, "Framework_PopulatorNode") == 0)
            return true;
        row = row->parent ? FindClassType(row->parent) : nullptr;
    }
    return false;
}

// Framework rows first, then game rows, then engine rows converted once and cached so the returned
// pointer stays valid.
const FrameworkTypeRow* FindClassType(const std::string& className)
{
    for (const FrameworkTypeRow& row : kFrameworkTypeRows)
        if (className == row.name)
            return &row;
    for (const FrameworkTypeRow& row : kGameTypeRows)
        if (className == row.name)
            return &row;
    // The engine's classes, as rows of the same form, made once and kept.
    static std::map<std::string, FrameworkTypeRow> engine;
    const auto kept = engine.find(className);
    if (kept != engine.end())
        return &kept->second;
    const int row = EngineRow(className);
    if (row < 0)
        return nullptr;
    const EngineTypeRow& r = kEngineTypeRows[row];
    FrameworkTypeRow type{};
    type.name = r.name;
    type.nameHash = qkNameHash(r.name);
    type.parent = r.parent >= 0 ? kEngineTypeRows[r.parent].name : nullptr;
    type.parentHash = r.parent >= 0 ? qkNameHash(kEngineTypeRows[r.parent].name) : 0;
    type.layoutHash = r.layoutHash;
    type.runtimeClass = r.runtimeClass;
    // The runtime class name's hash when it has a name, else the stored hash.
    type.runtimeClassHash = r.runtimeClass ? qkNameHash(r.runtimeClass) : r.runtimeHash;
    // Set to -1 so AddRow given this row adds nothing and never indexes the framework table with
    // an engine row.
    type.parentRow = -1;
    type.storedSize = r.storedSize;
    return &engine.emplace(className, type).first->second;
}

// Matches a key three ways: a hex key by hash; a row with a member by name without "m_"; any other
// row by the hash of "m_" + name. Both "speed" and "m_speed" therefore find the same row.
const FrameworkParamRow* FindClassParam(const std::vector<const FrameworkParamRow*>& rows,
                                        const std::string& key)
{
    uint32_t hash = 0;
    // Hex text that fails to parse falls back to matching by name.
    const bool byHash = IsHex(key) && ParseInt(key, 0, 0xFFFFFFFFll, &hash);
    const std::string member = key.rfind("m_", 0) == 0 ? key.substr(2) : key;
    // Stock parameters keep only their key, mostly the hash of "m_" + member.
    const uint32_t memberHash = qkNameHash(("m_" + member).c_str());
    for (const FrameworkParamRow* row : rows)
        if (byHash ? row->hash == hash : row->member ? member == row->member : row->hash == memberHash)
            return row;
    return nullptr;
}

bool CanWriteParam(const FrameworkParamRow& row)
{
    switch (row.kind)
    {
    case PK_FLOAT:
    case PK_BYTE:
    case PK_INT8:
    case PK_UINT8:
    case PK_INT16:
    case PK_UINT16:
    case PK_INT32:
    case PK_UINT32:
    case PK_ENUM:
    case PK_NAME_HASH:
    case PK_STRING:
    case PK_COLOUR:
    case PK_NODE:
    case PK_HASH_PAIR:
    case PK_POINTER:
    case PK_ACTION_LIST:
    case PK_RESOURCE:
    case PK_EXPRESSION:
    case PK_FLAG_WORD:
    case PK_FLAG_BIT:
    case PK_SCRIPT_OBJECT:
    case PK_COUNTED_HASHES:
        return true;
    default:
        return false; // kinds no framework type the content uses stores
    }
}

bool ParseParamSetting(const FrameworkParamRow& row, const std::string& text, ParamSetting* out,
                       std::string* why)
{
    // Key and b come from the row first, so kinds that never parse b keep the row's value, such as
    // a flag bit's position.
    out->hash = row.hash;
    out->b = row.b;
    bool ok = false;
    switch (row.kind)
    {
    case PK_FLOAT:
        ok = ParseFiniteFloat(text, &out->f);
        *why = "wants a number";
        break;
    case PK_BYTE:
    case PK_UINT8:
        ok = ParseInt(text, 0, 255, &out->a);
        *why = "wants 0 to 255";
        break;
    case PK_INT8:
        ok = ParseInt(text, -128, 127, &out->a);
        *why = "wants -128 to 127";
        break;
    case PK_INT16:
        ok = ParseInt(text, -32768, 32767, &out->a);
        *why = "wants -32768 to 32767";
        break;
    case PK_UINT16:
        ok = ParseInt(text, 0, 65535, &out->a);
        *why = "wants 0 to 65535";
        break;
    case PK_INT32:
    case PK_ENUM:
        ok = ParseInt(text, INT32_MIN, INT32_MAX, &out->a);
        *why = "wants an integer";
        break;
    case PK_UINT32:
    case PK_COLOUR:
        ok = ParseInt(text, 0, 0xFFFFFFFFll, &out->a);
        *why = "wants a word (0x...)";
        break;
    case PK_NAME_HASH:
        ok = ParseNameOrHash(text, &out->a);
        *why = "wants a name or a hash (0x...)";
        break;
    case PK_NODE:
        // A node by name (or name hash), searched for as the engine's own defaults are.
        ok = ParseNameOrHash(text, &out->a);
        out->b = DefaultNodeSearchMode(out->a);
        *why = "wants a node name or hash";
        break;
    case PK_FLAG_BIT:
        ok = ParseInt(text, 0, 1, &out->a);
        *why = "wants 0 or 1";
        break;
    case PK_HASH_PAIR:
    {
        // A text of a string table: <table>:<text id>, each a name or a hash.
        const size_t colon = text.find(':');
        ok = colon != std::string::npos && ParseNameOrHash(text.substr(0, colon), &out->a) &&
             ParseNameOrHash(text.substr(colon + 1), &out->b);
        *why = "wants <table>:<text id>, names or hashes";
        break;
    }
    case PK_STRING:
        out->text = text;
        // Leaves room for the terminator: a count of 16 allows 15 characters, and a count of 0
        // allows any length.
        ok = row.count == 0 || text.size() < row.count;
        *why = "holds fewer than " + std::to_string(row.count) + " characters";
        break;
    case PK_RESOURCE:
    {
        // name[:package word]
        const size_t colon = text.rfind(':');
        const std::string name = text.substr(0, colon);
        ok = ParseNameOrHash(name, &out->a) &&
             (colon == std::string::npos || ParseInt(text.substr(colon + 1), INT32_MIN, INT32_MAX, &out->b));
        *why = "wants a resource name or hash, then ':' and a package word if any";
        break;
    }
    case PK_ENTITY_CLASS:
        // A class by its name (or hash); the reference carries no record of its own.
        ok = ParseNameOrHash(text, &out->a);
        *why = "wants a class name or hash";
        break;
    case PK_EXPRESSION:
    {
        // Conditions joined by '&' (all) or '|' (any); "none" for the empty expression.
        if (text == "none")
            return true;
        const bool any = text.find('|') != std::string::npos;
        if (any && text.find('&') != std::string::npos)
        {
            *why = "mixes '&' and '|'";
            return false;
        }
        out->op = any ? 1 : 0;
        size_t from = 0;
        for (;;)
        {
            // Each piece between separators is split into words and parsed as a condition call.
            const size_t at = text.find(any ? '|' : '&', from);
            // A condition with values: "<name> <value> <key>=<value> ...".
            SourceCall leaf;
            if (!ParseCall(CpSpaceWords(text.substr(from, at == std::string::npos ? std::string::npos : at - from)),
                           true, &leaf, why))
                return false;
            out->calls.push_back(leaf);
            if (at == std::string::npos)
                break;
            from = at + 1;
        }
        return true;
    }
    case PK_ACTION_LIST:
        *why = "is an action list: give its actions on 'on <list>:' lines";
        break;
    default:
        *why = "kind " + std::to_string(row.kind) + " cannot be set from a world source yet";
        break;
    }
    return ok;
}

bool ParseCall(const std::vector<std::string>& wordsIn, bool condition, SourceCall* out, std::string* why)
{
    // A copy, so a leading "after=" word can be removed before the name is read.
    std::vector<std::string> words = wordsIn;
    if (!condition && !words.empty() && words[0].rfind("after=", 0) == 0)
    {
        // The list runs over frames: the action waits this long after the list starts.
        float seconds = 0.0f;
        if (!ParseFiniteFloat(words[0].substr(6), &seconds) || seconds < 0.0f || seconds > 600.0f)
        {
            *why = "after= wants seconds, 0 to 600";
            return false;
        }
        // Rounded to milliseconds: 1.5 s gives 1500, 0.0004 s gives 0.
        out->delayMs = int32_t(seconds * 1000.0f + 0.5f);
        words.erase(words.begin());
    }
    const std::string& name = words.empty() ? std::string() : words[0];
    const FrameworkClassRow* found = nullptr;
    const FrameworkClassRow* rows = condition ? kFrameworkConditionRows : kFrameworkActionRows;
    const uint32_t count = condition ? kFrameworkConditionCount : kFrameworkActionCount;
    // The last match wins here, unlike the game script lookup.
    for (uint32_t i = 0; i < count; ++i)
        if (name == rows[i].name)
            found = &rows[i];
    if (!found)
    {
        // Cleared so a reason set by StockCall can be told apart from no match at all.
        why->clear();
        if (GameScriptCall(name, condition, out))
            return ParseCallValues(words, name, out, why);
        if (StockCall(name, condition, out, why))
            return ParseCallValues(words, name, out, why);
        if (why->empty())
            *why = std::string("unknown ") + (condition ? "condition" : "action") + " '" + name + "'";
        return false;
    }
    out->group = condition ? kFrameworkConditionGroup : kFrameworkActionGroup;
    out->name = found->name;
    out->hash = found->nameHash;
    out->layout = found->layoutSignature;
    const FrameworkClassParamRow* params =
        condition ? kFrameworkConditionParamRows : kFrameworkActionParamRows;
    for (uint32_t i = found->firstParam; i < found->endParam; ++i)
    {
        out->rows.push_back(CallParamRow(params[i]));
        AddCallRange(params[i], out);
    }
    return ParseCallValues(words, name, out, why);
}

namespace
{
// The values after a call's name, positional or key=value, against the call's rows.
bool ParseCallValues(const std::vector<std::string>& words, const std::string& name, SourceCall* out,
                     std::string* why)
{
    // Taken once; out->rows is not changed below, so the pointers stay valid through the loop.
    const std::vector<const FrameworkParamRow*> pointers = Pointers(out->rows);
    // Index 0 is the call's name, so values start at 1.
    for (size_t i = 1; i < words.size(); ++i)
    {
        const size_t eq = words[i].find('=');
        const FrameworkParamRow* row = nullptr;
        std::string value = words[i];
        if (eq != std::string::npos)
        {
            row = FindClassParam(pointers, words[i].substr(0, eq));
            value = words[i].substr(eq + 1);
            if (!row)
            {
                *why = "unknown parameter '" + words[i].substr(0, eq) + "' of '" + name + "'";
                return false;
            }
        }
        else if (i - 1 < pointers.size())
            row = pointers[i - 1]; // positional: the parameters in stored order
        else
        {
            *why = "'" + name + "' takes " + std::to_string(pointers.size()) + " parameters";
            return false;
        }
        ParamSetting setting;
        std::string reason;
        if (row->kind == PK_ACTION_LIST)
        {
            // A list inside a call: its actions in one value, each "<name> <values>", joined by ';'.
            setting.hash = row->hash;
            size_t from = 0;
            for (;;)
            {
                // Empty pieces between semicolons are skipped; each other piece is parsed as a
                // nested action, not a condition.
                const size_t at = value.find(';', from);
                const std::vector<std::string> inner =
                    CpSpaceWords(value.substr(from, at == std::string::npos ? std::string::npos : at - from));
                if (!inner.empty())
                {
                    SourceCall action;
                    if (!ParseCall(inner, false, &action, &reason))
                    {
                        *why = "list '" + RowLabel(*row) + "' of '" + name + "': " + reason;
                        return false;
                    }
                    setting.calls.push_back(action);
                }
                if (at == std::string::npos)
                    break;
                from = at + 1;
            }
        }
        else if (!ParseParamSetting(*row, value, &setting, &reason))
        {
            *why = "parameter '" + RowLabel(*row) + "' of '" + name + "' " +
                   reason;
            return false;
        }
        double number = 0.0;
        // Only values SettingNumber can read are range-checked: a range of 0 to 10 rejects 12 with
        // "is 12; it wants 0 to 10".
        for (const CallParamRange& range : out->ranges)
            if (range.hash == row->hash && SettingNumber(*row, setting, &number) &&
                !(number >= double(range.lo) && number <= double(range.hi)))
            {
                char limits[64];
                snprintf(limits, sizeof limits, "%g to %g", double(range.lo), double(range.hi));
                *why = "parameter '" + RowLabel(*row) + "' of '" + name + "' is " + value + "; it wants " + limits;
                return false;
            }
        // Keys are compared, so a positional value and a keyed value naming the same row fail as
        // given twice.
        if (Given(out->settings, setting.hash))
        {
            *why = "parameter '" + RowLabel(*row) + "' given twice";
            return false;
        }
        out->settings.push_back(setting);
    }
    return true;
}
} // namespace

void WriteParamValue(TokenWriter& w, const FrameworkParamRow& row, const ParamSetting* setting)
{
    // The parsed setting when one is given, else the row's defaults.
    const uint32_t a = setting ? setting->a : row.a;
    const uint32_t b = setting ? setting->b : row.b;
    const float f = setting ? setting->f : row.f;
    switch (row.kind)
    {
    case PK_FLOAT:
        w.Float(f);
        break;
    case PK_BYTE:
    case PK_UINT8:
        w.Int(int32_t(a & 0xFF));
        break;
    case PK_INT8:
        // The low byte read as signed, so 0xFFFFFF80 writes -128.
        w.Int(int8_t(a));
        break;
    case PK_INT16:
        w.Int(int16_t(a));
        break;
    case PK_UINT16:
        w.Int(int32_t(a & 0xFFFF));
        break;
    case PK_INT32:
    case PK_ENUM:
        w.Int(int32_t(a));
        break;
    case PK_UINT32:
    case PK_NAME_HASH:
        w.Hex(a);
        break;
    case PK_FLAG_BIT:
        w.Int(a ? 1 : 0);
        break;
    case PK_STRING:
        w.String(setting ? setting->text.c_str() : row.inlineName ? row.inlineName : "");
        break;
    case PK_COLOUR:
        // Lowest byte first: 0x11223344 writes 68, 51, 34, 17.
        w.Int(int32_t(a & 0xFF))
            .Int(int32_t((a >> 8) & 0xFF))
            .Int(int32_t((a >> 16) & 0xFF))
            .Int(int32_t(a >> 24));
        break;
    case PK_NODE:
        w.Hex(a).Int(int32_t(b));
        break;
    case PK_HASH_PAIR:
        w.Hex(a).Hex(b);
        break;
    case PK_RESOURCE:
        // Name hash and package word: the engine's descriptors of these parameters keep no inline name.
        w.Hex(a).Int(int32_t(b));
        break;
    case PK_ENTITY_CLASS:
        w.Hex(a).Int(0); // no nested entity-class record
        break;
    case PK_ACTION_LIST:
        WriteActionList(w, setting ? setting->calls : std::vector<SourceCall>());
        break;
    case PK_EXPRESSION:
        WriteExpression(w, setting);
        break;
    case PK_ENTITY_CLASS_LIST:
        w.Int(0); // an empty data list: its entries are not written from a call's words
        break;
    case PK_SCRIPT_OBJECT:
        w.Int(1).Int(0); // a script record with no script, as a node without one writes it
        break;
    case PK_COUNTED_HASHES:
        w.Int(0); // none
        break;
    // Every kind not listed, PK_FLAG_WORD and PK_POINTER among them, writes no token.
    default:
        break; // pointers store nothing
    }
}

void WriteParamBlock(TokenWriter& w, const std::vector<const FrameworkParamRow*>& rows,
                     const std::vector<ParamSetting>& given)
{
    // Tokens follow row order; rows without a setting write their defaults.
    for (const FrameworkParamRow* row : rows)
        WriteParamValue(w, *row, Given(given, row->hash));
}

void WriteActionRecords(TokenWriter& w, const std::vector<SourceCall>& actions)
{
    w.Int(0); // not an immediate list
    for (const SourceCall& action : actions)
        WriteCallHead(w, action, false);
}

void WriteActionList(TokenWriter& w, const std::vector<SourceCall>& actions)
{
    // The count comes first; an empty list writes only that zero, without the list's leading word.
    w.Int(int32_t(actions.size()));
    if (!actions.empty())
        WriteActionRecords(w, actions);
}

int32_t ParamBlockTokens(const std::vector<const FrameworkParamRow*>& rows,
                         const std::vector<ParamSetting>& given)
{
    // Counts tokens the same way WriteCallHead does, without keeping the output.
    TokenWriter scratch(TokenWriter::Binary);
    WriteParamBlock(scratch, rows, given);
    return int32_t(scratch.Tokens());
}
