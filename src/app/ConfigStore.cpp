// The configuration store and its getters.
#include "app/ConfigStore.h"

#include "app/CommandLinePaths.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// The one store behind the static getters: null before Create and after Destroy, when every getter
// answers its default.
ConfigStore* g_store = nullptr;
// kGrowth is the number of entries added per reallocation; kItemSize is the longest command-line
// item plus its terminator.
constexpr int kGrowth = 256;
constexpr int kItemSize = 512;
} // namespace

namespace
{
// Counts and sizes read at start-up: outside these they would wrap to huge allocations or none.
constexpr ConfigCountRange kCountRanges[] = {
    {"maxtasks", 1, 65536},
    {"maximmediatetasks", 1, 65536},
    {"maxtaskpools", 3, 256}, // the application makes three pools
    {"maxthreads", 0, 256},
    {"applicationglobals", 0, 65536},
    {"refcountedfactories", 0, 65536},
    {"entitydatafactories", 0, 65536},
    {"modefactories", 0, 65536},
    {"sectorfactories", 0, 65536},
    {"behaviourfactories", 0, 65536},
    {"designernodefactories", 0, 65536},
    {"propertytasks", 0, 65536},
    {"interfacevariables", 0, 65536},
    {"modestackdepth", 1, 4096},
    {"modestackactionqueuesize", 1, 4096},
    {"maxpackages", 1, 4096},
    {"resourcelinks", 1, 1 << 20},
    {"maxresourceclienttablepackages", 1, 65536},
    {"resourceResourcesNumEntriesPerPage", 1, 65536},
    {"resourceResourcesNumPages", 1, 65536},
    {"resourceResourcesPreallocPageContents", 0, 65536},
    {"verts2d", 0, 1 << 22},
    {"verts3d", 0, 1 << 22},
    {"nqi", 0, 1 << 22},
    {"xres", 0, 16384},
    {"yres", 0, 16384},
    {"bpp", 0, 32},
    {"zdepth", 0, 32},
    {"maxvidinstances", 0, 64},
    {"resourcestreamwindowsize", 4096, 64 << 20},
    {"resourcestreammaxsharedresources", 1, 1 << 20},
    {"resourcestreamwindowalignment", 16, 4096},
};
} // namespace

// Case-insensitive linear search by long name only, so GetInt checks the long name's range even
// when the value was found under the short name.
const ConfigCountRange* FindConfigCountRange(const char* longName)
{
    if (!longName)
        return nullptr;
    for (const ConfigCountRange& range : kCountRanges)
        if (strcasecmp(range.longName, longName) == 0)
            return &range;
    return nullptr;
}

int32_t ConfigTextToInt(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // No digits answers 0 and trailing text is ignored ("12abc" gives 12). Values beyond 32 bits
    // are clamped: "99999999999" answers INT32_MAX.
    if (end == text)
        return 0;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

float ConfigTextToFloat(const char* text)
{
    if (!text)
        return 0.0f;
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text)
        return 0.0f;
    // The double is narrowed to float; text without digits answers 0.
    return (float)value;
}

ConfigStore::~ConfigStore()
{
    ClearAll();
}

ConfigStore* ConfigStore::Create()
{
    // A second Create returns the existing store unchanged.
    if (!g_store)
        g_store = new ConfigStore();
    return g_store;
}

void ConfigStore::Destroy()
{
    delete g_store;
    g_store = nullptr;
}

ConfigStore* ConfigStore::Instance()
{
    return g_store;
}

void ConfigStore::Append(const char* key, int keyLength, const char* value, int valueLength)
{
    // The array grows by kGrowth entries at a time; if realloc fails the item is dropped and the
    // old array stays valid.
    if (m_count == m_capacity)
    {
        int32_t capacity = m_capacity + kGrowth;
        void* grown = realloc(m_entries, sizeof(ConfigEntry) * (size_t)capacity);
        if (!grown)
            return; // the item is dropped; capacity stays as it was
        m_entries = (ConfigEntry*)grown;
        m_capacity = capacity;
    }
    char* heapValue = nullptr;
    // Values over 7 characters go to the heap. Shorter ones fit inlineValue with room for a
    // terminator, which the memset below provides. Example: "1280" is stored inline, "/tmp/data"
    // on the heap.
    if (valueLength > 7)
    {
        heapValue = (char*)malloc((size_t)valueLength + 1);
        if (!heapValue)
            return;
        memcpy(heapValue, value, (size_t)valueLength);
        heapValue[valueLength] = 0;
    }
    ConfigEntry& entry = m_entries[m_count++];
    memset(&entry, 0, sizeof(entry));
    // The stored name is cut to 31 characters, but the hash is taken over the full keyLength,
    // since key is not terminated here.
    int nameLength = keyLength < 31 ? keyLength : 31;
    memcpy(entry.name, key, (size_t)nameLength);
    entry.nameHash = qkNameHash(key, 0, keyLength);
    entry.heapValue = heapValue;
    if (!heapValue)
        memcpy(entry.inlineValue, value, (size_t)valueLength);
}

const ConfigEntry* ConfigStore::Find(const char* name, int32_t* position) const
{
    if (!name)
        return nullptr;
    // Resumes at *position (a negative one counts as 0) and stores index + 1 on a hit, so the next
    // call continues past the match. Example: entries a, b, a: the first call finds index 0 and
    // sets 1, the second finds index 2 and sets 3, and the third answers null with position left
    // at 3.
    int32_t start = position && *position > 0 ? *position : 0;
    uint32_t hash = qkNameHash(name);
    for (int32_t i = start; i < m_count; ++i)
    {
        if (m_entries[i].nameHash == hash)
        {
            if (position)
                *position = i + 1;
            return &m_entries[i];
        }
    }
    return nullptr;
}

const char* ConfigStore::FindString(const char* longName, const char* shortName,
                                    const char* defaultValue) const
{
    if (const ConfigEntry* entry = Find(longName, nullptr))
        return entry->Value();
    // A null shortName finds nothing, so the default follows.
    if (const ConfigEntry* entry = Find(shortName, nullptr))
        return entry->Value();
    return defaultValue;
}

void ConfigStore::SetValue(const char* key, const char* value, bool replace)
{
    if (!key)
        return;
    const char* text = value ? value : "";
    int valueLength = (int)strlen(text);
    // Replacing changes only the first entry with this key; later duplicates stay. Without
    // replace, or when the key is absent, a new entry is appended.
    if (replace)
    {
        int32_t position = 0;
        if (ConfigEntry* entry = const_cast<ConfigEntry*>(Find(key, &position)))
        {
            // The new heap copy is made before the old one is freed, so a failed allocation leaves
            // the old value in place.
            char* heapValue = nullptr;
            if (valueLength > 7)
            {
                heapValue = (char*)malloc((size_t)valueLength + 1);
                if (!heapValue)
                    return;
                memcpy(heapValue, text, (size_t)valueLength + 1);
            }
            free(entry->heapValue);
            entry->heapValue = heapValue;
            // Cleared so a shorter inline value keeps no tail of the previous one.
            memset(entry->inlineValue, 0, sizeof(entry->inlineValue));
            if (!heapValue)
                memcpy(entry->inlineValue, text, (size_t)valueLength);
            return;
        }
    }
    Append(key, (int)strlen(key), text, valueLength);
}

void ConfigStore::AppendFromCommandLine(const char* key, int keyLength, const char* value, int valueLength)
{
    // Pieces come from one item, so each fits the item size.
    char keyText[kItemSize];
    char valueText[kItemSize];
    // key and value point into the item without terminators, so they are copied out as terminated
    // strings for path resolution; a failed resolution drops the item.
    snprintf(keyText, sizeof(keyText), "%.*s", keyLength, key);
    snprintf(valueText, sizeof(valueText), "%.*s", valueLength, value);
    char resolved[COMMAND_LINE_PATH_SIZE];
    if (!ResolveCommandLinePath(keyText, valueText, resolved, sizeof(resolved)))
        return; // logged
    Append(key, keyLength, resolved, (int)strlen(resolved));
}

void ConfigStore::Add(const char* text)
{
    AddPieces(text, false);
}

void ConfigStore::AddPieces(const char* text, bool fromCommandLine)
{
    if (!text)
        return;
    const char* piece = text;
    size_t left = strlen(text);
    while (true)
    {
        // separator receives the separator's size after the piece, and 0 at the end of text, which
        // ends the loop.
        size_t separator = 0;
        int length = (int)qkFindItemSeparator(piece, left, &separator);
        // The search is bounded by the piece, and only the first '=' splits it: "a=b=c" gives key
        // "a" and value "b=c".
        const char* equals = (const char*)memchr(piece, '=', (size_t)length);
        if (length == 0)
        {
            // an empty piece is no option
        }
        else if (!equals)
        {
            // A piece without '=' becomes a key with an empty value.
            Append(piece, length, "", 0);
        }
        else
        {
            int keyLength = (int)(equals - piece);
            const char* value = equals + 1;
            int valueLength = length - keyLength - 1;
            // Quotes are stripped only when both ends carry one and the value has at least two
            // characters: a lone quote is kept as it is.
            if (valueLength >= 2 && value[0] == '"' && value[valueLength - 1] == '"')
            {
                ++value;
                valueLength -= 2;
            }
            if (fromCommandLine)
                AppendFromCommandLine(piece, keyLength, value, valueLength);
            else
                Append(piece, keyLength, value, valueLength);
        }
        if (!separator)
            break;
        piece += (size_t)length + separator;
        left -= (size_t)length + separator;
    }
}

void ConfigStore::ReadItems(int count, char* const* items)
{
    // Each item is one option whatever it holds: a quote inside never joins it to the next.
    for (int i = 0; i < count; ++i)
    {
        const char* item = items[i] ? items[i] : "";
        size_t length = strlen(item);
        // Refusing items of kItemSize characters or more keeps every key and value copy in
        // AppendFromCommandLine within its buffers.
        if (length >= (size_t)kItemSize)
        {
            qkLog("ConfigStore::ReadCommandLine: item of %zu characters refused (at most %d)\n", length,
                  kItemSize - 1);
            continue;
        }
        AddPieces(item, true);
    }
}

void ConfigStore::ClearAll()
{
    // Each heap value is freed before the array, leaving an empty store that can be filled again.
    for (int32_t i = 0; i < m_count; ++i)
        free(m_entries[i].heapValue);
    free(m_entries);
    m_entries = nullptr;
    m_count = 0;
    m_capacity = 0;
}

const char* ConfigStore::GetString(const char* longName, const char* shortName, const char* defaultValue)
{
    if (!g_store)
        return defaultValue;
    return g_store->FindString(longName, shortName, defaultValue);
}

int32_t ConfigStore::GetInt(const char* longName, const char* shortName, int32_t defaultValue)
{
    const char* text = GetString(longName, shortName, nullptr);
    if (!text)
        return defaultValue;
    // Text without digits reads as 0 before the range check, so "abc" for "modestackdepth"
    // (minimum 1) answers the default. Example: "maxtaskpools=2" is below 3, so it is logged and
    // the default returned.
    int32_t value = ConfigTextToInt(text);
    const ConfigCountRange* range = FindConfigCountRange(longName);
    if (range && (value < range->minimum || value > range->maximum))
    {
        qkLog("ConfigStore::GetInt: %s=%s out of range (%d to %d), %d kept\n", longName, text, range->minimum,
              range->maximum, defaultValue);
        return defaultValue;
    }
    return value;
}

float ConfigStore::GetFloat(const char* longName, const char* shortName, float defaultValue)
{
    const char* text = GetString(longName, shortName, nullptr);
    // Floats have no range check; text without digits answers 0.
    return text ? ConfigTextToFloat(text) : defaultValue;
}

const char* ConfigStore::GetNext(const char* name, int32_t* position)
{
    const ConfigEntry* entry = FindEntry(name, position);
    return entry ? entry->Value() : nullptr;
}

int32_t ConfigStore::GetNextInt(const char* name, int32_t* position)
{
    const char* text = GetNext(name, position);
    // Answers 0 both when no entry remains and when the value is "0"; GetNext tells them apart by
    // returning null.
    return text ? ConfigTextToInt(text) : 0;
}

const ConfigEntry* ConfigStore::FindEntry(const char* name, int32_t* position)
{
    return g_store ? g_store->Find(name, position) : nullptr;
}

void ConfigStore::Set(const char* key, const char* value, bool replace)
{
    if (g_store)
        g_store->SetValue(key, value, replace);
}

void ConfigStore::SetInt(const char* key, int32_t value, bool replace)
{
    // Sixteen characters hold any int32, the longest being "-2147483648" with its terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    Set(key, text, replace);
}

void ConfigStore::AddItem(const char* text)
{
    if (g_store)
        g_store->Add(text);
}

void ConfigStore::ReadCommandLine()
{
    if (!g_store)
        return;
    int count = 0;
    char** items = nullptr;
    qkGetCommandLine(&count, &items);
    // Without command-line items, nothing is added.
    if (items)
        g_store->ReadItems(count, items);
}

void ConfigStore::Clear()
{
    if (g_store)
        g_store->ClearAll();
}
