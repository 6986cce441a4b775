#include "ClassParams.h"

#include <cerrno>
#include <cstdlib>

#include "registry/ParamKinds.h"

namespace
{
void AddRow(int row, std::vector<const FrameworkParamRow*>* rows, int depth)
{
    if (row < 0 || depth > 32)
        return;
    const FrameworkTypeRow& r = kFrameworkTypeRows[row];
    AddRow(r.parentRow, rows, depth + 1);
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        rows->push_back(&kFrameworkParamRows[i]);
}

bool ParseInt(const std::string& text, int64_t lo, int64_t hi, uint32_t* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long v =
        hex ? (long long)strtoull(text.c_str() + 2, &end, 16) : strtoll(text.c_str(), &end, 10);
    if (*end || errno || v < lo || v > hi)
        return false;
    *out = uint32_t(v);
    return true;
}
} // namespace

std::vector<const FrameworkParamRow*> ClassParamRows(const std::string& className)
{
    std::vector<const FrameworkParamRow*> rows;
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
        if (className == kFrameworkTypeRows[row].name)
            AddRow(int(row), &rows, 0);
    return rows;
}

const FrameworkParamRow* FindClassParam(const std::vector<const FrameworkParamRow*>& rows,
                                        const std::string& key)
{
    uint32_t hash = 0;
    const bool byHash =
        key.size() > 2 && key[0] == '0' && key[1] == 'x' && ParseInt(key, 0, 0xFFFFFFFFll, &hash);
    const std::string member = key.rfind("m_", 0) == 0 ? key.substr(2) : key;
    for (const FrameworkParamRow* row : rows)
        if (byHash ? row->hash == hash : (row->member && member == row->member))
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
        return true;
    default:
        return false; // lists, expressions and resources have readers of their own
    }
}

bool ParseParamSetting(const FrameworkParamRow& row, const std::string& text, ParamSetting* out,
                       std::string* why)
{
    out->hash = row.hash;
    bool ok = false;
    switch (row.kind)
    {
    case PK_FLOAT:
    {
        char* end = nullptr;
        out->f = strtof(text.c_str(), &end);
        ok = !text.empty() && !*end;
        *why = "wants a number";
        break;
    }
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
    case PK_NAME_HASH:
    case PK_COLOUR:
        ok = ParseInt(text, 0, 0xFFFFFFFFll, &out->a);
        *why = "wants a word (0x...)";
        break;
    default:
        *why = "kind " + std::to_string(row.kind) + " cannot be set from a world source yet";
        break;
    }
    return ok;
}

void WriteParamValue(TokenWriter& w, const FrameworkParamRow& row, const ParamSetting* setting)
{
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
    case PK_STRING:
        w.String("");
        break;
    case PK_COLOUR:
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
    default:
        break; // pointers store nothing
    }
}

int32_t ParamTokenCount(const FrameworkParamRow& row)
{
    switch (row.kind)
    {
    case PK_COLOUR:
        return 4;
    case PK_NODE:
    case PK_HASH_PAIR:
        return 2;
    case PK_POINTER:
        return 0;
    default:
        return 1;
    }
}
