// Resource types, handlers, the registered-resource index, dictionaries, shared resources and languages.
#include "kernel/services/qkResourceTable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkStringTableResource.h"

namespace
{
// Index i names the type whose stored tag is kTags[i]. Names past the end of kTags have no tag, so
// qkResourceTypeTag answers 0 for them.
const char* const kTypeNames[QK_RES_COUNT] = {"Texture",
                                              "Actor",
                                              "Sample",
                                              "Font",
                                              "Stringtable",
                                              "Splash",
                                              "Collisionmesh",
                                              "Audiostream",
                                              "Lipsync",
                                              "StreamData",
                                              "ReflectionData",
                                              "SoundBank",
                                              "SoundPatchOld",
                                              "LightMatrix",
                                              "SimulationData",
                                              "Subtitle",
                                              "Material",
                                              "Vertex Shader",
                                              "Pixel Shader",
                                              "PostProcPipe",
                                              "RenderTarget",
                                              "AnimTree",
                                              "AnimGraph",
                                              "VertexFormat",
                                              "FacialAnimation",
                                              "SpeechGrammar",
                                              "UserProperties",
                                              "LuaScript",
                                              "LuaVM",
                                              "VertexBuffer",
                                              "IndexBuffer",
                                              "TerrainTile",
                                              "Sound",
                                              "SoundPatch",
                                              "Curve",
                                              "Sequence",
                                              "MaterialAppearance",
                                              "Dictionary",
                                              "Data",
                                              "AnimData",
                                              "EntityClass",
                                              "SpriteBatches",
                                              "Skybox",
                                              "DecalSystem",
                                              "Custom"};

// The tag word of a directory entry is compared with these four bytes read as a little-endian u32.
// The array index is the type number, which is why qkResourceTypeIndex searches linearly.
const char kTags[QK_RES_PACKAGE_TYPES][5] = {
    "TEXR", "ACTR", "SAMP", "FONT", "STAB", "SPLA", "CMES", "ASTR", "LIPS", "STRD", "REFD", "SBNK", "SPAT",
    "LTMX", "SIMD", "SUBT", "MTRL", "VSHR", "PSHR", "POST", "RNDT", "ANMT", "ANMG", "VTXD", "FACE", "SPGR",
    "USER", "LUAS", "LUVM", "VTXB", "IDXB", "TERR", "_SND", "_SPT", "CURV", "SEQU", "MAPP", "DICT"};

// Indexed by engine language id 1-23. Slot 0 is null, so language 0 has no code for LocalisedHash
// or qkGetLanguageName.
const char* const kLanguageCodes[24] = {nullptr, "uk", "f",  "d",  "e",  "it", "nl",  "sw",
                                        "fin",   "n",  "dk", "us", "jp", "pg", "br",  "kr",
                                        "ch",    "th", "hw", "po", "cz", "ru", "uss", "usf"};

// With no record made, qkFixupPackageEntries still counts the entry as handled but registers
// nothing and leaves its bytes in the package.
QkResourceRecord* DefaultLoad(QkPackage*, const char*, uint32_t, int*, void*)
{
    return nullptr;
}
// Answering 1 lets qkReleaseResourceImage go on to free the record's owned data.
int DefaultRelease(QkResourceRecord*)
{
    return 1;
}

QkResourceRecord* DictionaryLoad(QkPackage*, const char*, uint32_t, int*, void*);
int DictionaryRelease(QkResourceRecord*);

// The kernel's own handlers; the other layers install theirs at their start-up.
QkResourceLoadHandler BuiltInLoad(int type)
{
    // Also used by the setters to restore the built-in handler when they are given null.
    switch (type)
    {
    case QK_RES_STRINGTABLE:
        return qkStringTableFixUpHandler;
    case QK_RES_DICTIONARY:
        return DictionaryLoad;
    default:
        return DefaultLoad;
    }
}

QkResourceReleaseHandler BuiltInRelease(int type)
{
    switch (type)
    {
    case QK_RES_STRINGTABLE:
        return qkStringTableReleaseHandler;
    case QK_RES_DICTIONARY:
        return DictionaryRelease;
    default:
        return DefaultRelease;
    }
}

// Filled once by InitHandlers. Every public function that reads or writes these tables calls
// InitHandlers first, so a handler that was set cannot later be overwritten by the one-time fill.
QkResourceLoadHandler g_load[QK_RES_PACKAGE_TYPES];
QkResourceReleaseHandler g_release[QK_RES_PACKAGE_TYPES];
std::once_flag g_handlersOnce;

// call_once keeps the fill to a single run even when several threads reach it at once.
void InitHandlers()
{
    std::call_once(g_handlersOnce,
                   []
                   {
                       for (int i = 0; i < QK_RES_PACKAGE_TYPES; ++i)
                       {
                           g_load[i] = BuiltInLoad(i);
                           g_release[i] = BuiltInRelease(i);
                       }
                   });
}

// Starts at 1. qkSetLanguage ignores ids outside 1-23, so the value stays in that range.
std::atomic<int> g_language{1};
std::atomic<bool> g_headless{false};
std::atomic<bool> g_languageFiltering{false};
// The filter and its user pointer are written and read under g_indexLock.
QkEntryFilter g_entryFilter = nullptr;
void* g_entryFilterUser = nullptr;

// Registered resources, keyed by (name hash, type) with the language beside.
struct Registered
{
    // The language value the record was added with. FindLocked compares it exactly, while
    // FindServingLocked tests it as a bit mask.
    uint32_t language;
    QkResourceRecord* record;
};
std::mutex g_indexLock;
// A multimap, so records may share a key. Equal keys keep their order of insertion, and
// qkFindNewestResource relies on that.
std::multimap<uint64_t, Registered> g_index;
// Appended to the type name when hashing unnamed records. Each use increments it, so successive
// unnamed records of one type get different hashes.
uint32_t g_unnamedCounter = 0;
// Live dictionaries in order of loading, searched first-hit by qkLookupDictionary when no
// dictionary is given.
std::vector<QkResourceRecord*> g_dictionaries;

uint64_t Key(uint32_t hash, int type)
{
    // The hash goes above an 8-bit type: hash 0x12345678 with type 37 gives 0x1234567825. Type
    // values are cut to 8 bits.
    return (uint64_t(hash) << 8) | uint8_t(type);
}

// Answers the first record whose stored language equals language exactly. 0 and 0xFFFFFFFF are
// plain values here and are not treated as wildcards.
QkResourceRecord* FindLocked(uint32_t hash, int type, uint32_t language, bool)
{
    auto range = g_index.equal_range(Key(hash, type));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.language == language)
            return it->second.record;
    return nullptr;
}

// A record that serves language id (its mask has the language's bit).
QkResourceRecord* FindServingLocked(uint32_t hash, int type, int language)
{
    // Ids outside 1-23 are refused before the shift. Language 11, for example, tests bit 0x800.
    if (language < 1 || language > 23)
        return nullptr;
    auto range = g_index.equal_range(Key(hash, type));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.language & (1u << language))
            return it->second.record;
    return nullptr;
}

struct DictionaryRecord : QkResourceRecord
{
    // The text pointers point into the entry's own bytes, so they are only usable while those
    // bytes are held.
    std::unordered_map<uint32_t, const char*> map;
};

// The entry holds a u32 pair count, then from byte 4 the pairs of u32 key and u32 offset. Each
// offset is counted from the entry's start to zero-terminated text.
QkResourceRecord* DictionaryLoad(QkPackage* package, const char*, uint32_t, int*, void* data)
{
    // The size of this very entry: another entry may share its name hash.
    uint32_t size = qkResourceEntrySize(package, data);
    // Fewer than 4 bytes cannot hold the count. 0 also comes back when data is not one of the
    // package's entry buffers.
    if (size < 4)
        return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t count = qkLoadU32(bytes);
    // The product is taken in 64 bits so a huge count cannot wrap. For example, 3 pairs need 3 * 8
    // + 4 = 28 bytes.
    if (uint64_t(count) * 8 + 4 > size)
    {
        qkLog("qkDictionaryFixup: %u pairs do not fit %u bytes\n", count, size);
        return nullptr;
    }
    auto* rec = new (std::nothrow) DictionaryRecord();
    if (!rec)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t key = qkLoadU32(bytes + 4 + i * 8);
        uint32_t offset = qkLoadU32(bytes + 8 + i * 8);
        // Each text must start inside the entry and reach its terminator before the end, so a
        // lookup never reads past the entry. A bad pair is skipped and the remaining pairs are
        // kept.
        if (offset >= size || !std::memchr(bytes + offset, 0, size - offset))
        {
            qkLog("qkDictionaryFixup: text of key 0x%08X outside the resource\n", key);
            continue;
        }
        // emplace keeps the first text seen for a repeated key.
        rec->map.emplace(key, reinterpret_cast<const char*>(bytes + offset));
    }
    // Added under g_indexLock because qkLookupDictionary walks the list under the same lock.
    std::lock_guard<std::mutex> lock(g_indexLock);
    g_dictionaries.push_back(rec);
    return rec;
}

// The record leaves the list under the lock before it is deleted, so a lookup never walks onto a
// deleted dictionary. Answering 1 lets the caller free the data.
int DictionaryRelease(QkResourceRecord* record)
{
    {
        std::lock_guard<std::mutex> lock(g_indexLock);
        g_dictionaries.erase(std::remove(g_dictionaries.begin(), g_dictionaries.end(), record),
                             g_dictionaries.end());
    }
    delete static_cast<DictionaryRecord*>(record);
    return 1;
}

// Shared resources, kept sorted by key.
std::mutex g_sharedLock;
// The shared-resource table keeps its entries in the block of the default decompression window once
// the kernel has made it; before that (tools, tests) in memory of its own.
class SharedTable
{
  public:
    size_t size() const { return m_count; }
    QkSharedEntry& operator[](size_t i) { return m_entries[i]; }
    QkSharedEntry* begin() { return m_entries; }
    QkSharedEntry* end() { return m_entries + m_count; }
    uint32_t capacity() const { return m_capacity; }
    void clear() { m_count = 0; }
    // Moves the tail down over [first, last) bytewise and shrinks the count by the number removed.
    void erase(QkSharedEntry* first, QkSharedEntry* last)
    {
        std::memmove(static_cast<void*>(first), last, size_t(end() - last) * sizeof(QkSharedEntry));
        m_count -= uint32_t(last - first);
    }
    // Moves the tail up one slot to open a gap at at. The caller must already have ensured that
    // the count is below the capacity.
    void insert(QkSharedEntry* at, const QkSharedEntry& entry) // room checked by the caller
    {
        std::memmove(static_cast<void*>(at + 1), at, size_t(end() - at) * sizeof(QkSharedEntry));
        *at = entry;
        ++m_count;
    }
    // Release zeroes the count, so entries held before attaching are dropped. The block is used
    // without being owned, and null leaves an empty table with capacity 0.
    void Attach(QkSharedEntry* entries, uint32_t capacity)
    {
        Release();
        m_entries = entries;
        m_capacity = entries ? capacity : 0;
    }
    // Own memory for at least capacity entries, unless the attached block already holds them.
    bool Reserve(uint32_t capacity)
    {
        // A large enough attached block is kept. Otherwise the table moves to its own memory,
        // copying the current entries before the old memory is released.
        if (m_entries && m_capacity >= capacity)
            return true;
        // Asking for 0 still allocates one entry, so the table has memory after any successful
        // call.
        auto* own = static_cast<QkSharedEntry*>(std::calloc(capacity ? capacity : 1, sizeof(QkSharedEntry)));
        if (!own)
            return false;
        if (m_count)
            std::memcpy(static_cast<void*>(own), m_entries, m_count * sizeof(QkSharedEntry));
        uint32_t count = m_count;
        Release();
        m_entries = own;
        m_capacity = capacity;
        m_count = count;
        m_owned = true;
        return true;
    }

  private:
    // Frees only memory the table allocated itself; an attached block is simply forgotten.
    void Release()
    {
        if (m_owned)
            std::free(m_entries);
        m_entries = nullptr;
        m_capacity = m_count = 0;
        m_owned = false;
    }
    QkSharedEntry* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_owned = false;
};
SharedTable g_shared;
// Defaults: 1024 entries, a 65536-byte window and 128-byte alignment. qkSetStreamWindowSettings
// changes them.
uint32_t g_sharedCapacity = 1024;
uint32_t g_windowSize = 65536;
uint32_t g_globalAlignment = 128;
// The number of entries marked with kind 8 by qkReleaseSharedResource that are still waiting for
// qkAddSharedResource to purge them.
uint32_t g_releasedShared = 0;

uint16_t SharedWord(int kind, int language)
{
    // Kind goes in the low 4 bits and language above them: kind 2 with language 11 gives 0xB2.
    // Kinds above 15 lose their high bits.
    return uint16_t((kind & 0xF) | (language << 4));
}

// Relies on the table being sorted by key. The halving keeps g_shared[lo].key below key (or lo at
// 0) until at most 4 candidates remain. The scan then covers every entry with that key and matches
// the whole word, so an entry whose kind became 8 no longer matches its old kind.
QkSharedEntry* FindSharedLocked(uint32_t key, int kind, int language)
{
    uint16_t word = SharedWord(kind, language);
    size_t lo = 0, hi = g_shared.size();
    while (hi - lo > 4)
    {
        size_t mid = lo + (hi - lo) / 2;
        if (g_shared[mid].key < key)
            lo = mid;
        else
            hi = mid;
    }
    for (size_t i = lo; i < g_shared.size() && g_shared[i].key <= key; ++i)
        if (g_shared[i].key == key && g_shared[i].word == word)
            return &g_shared[i];
    return nullptr;
}

std::mutex g_deferredLock;
// Indexed directly by read kind, so slot 0 is never set.
QkDeferredFinish g_deferredFinish[5] = {}; // by read kind 1-4
} // namespace

// Type numbers in fix-up order. Dictionary (37) comes first, so in a pass following this order
// package->dictionary is already set when the other types' records take their display names.
const uint8_t qkFixupOrder[QK_RES_PACKAGE_TYPES] = {37, 10, 23, 29, 30, 17, 18, 20, 0,  16, 36, 1,  2,
                                                    3,  4,  5,  6,  7,  8,  11, 12, 13, 14, 15, 19, 21,
                                                    22, 24, 25, 26, 27, 28, 31, 32, 34, 9,  33, 35};

// A linear search over kTags that answers -1 for a tag of no package type.
int qkResourceTypeIndex(uint32_t tag)
{
    for (int i = 0; i < QK_RES_PACKAGE_TYPES; ++i)
        if (qkFourCC(kTags[i]) == tag)
            return i;
    return -1;
}

uint32_t qkResourceTypeTag(int type)
{
    // 0 for types without a stored tag, which qkFixupPackageEntries treats as nothing to do.
    return (type >= 0 && type < QK_RES_PACKAGE_TYPES) ? qkFourCC(kTags[type]) : 0;
}

const char* qkResourceTypeName(int type)
{
    // QK_RES_ALL and QK_RES_COUNT get their own names; any other value outside the table answers
    // null.
    if (type == QK_RES_ALL)
        return ".";
    if (type == QK_RES_COUNT)
        return "noof";
    return (type >= 0 && type < QK_RES_COUNT) ? kTypeNames[type] : nullptr;
}

uint32_t qkResourceTypeAlignment(uint32_t tag)
{
    // Only the "CMES" tag gets 16. Every other tag, known or not, gets 4.
    return tag == qkFourCC("CMES") ? 16 : 4;
}

void qkSetResourceLoadHandler(int type, QkResourceLoadHandler handler)
{
    InitHandlers();
    // Types outside the package types are ignored.
    if (type >= 0 && type < QK_RES_PACKAGE_TYPES)
        g_load[type] = handler ? handler : BuiltInLoad(type);
}

void qkSetResourceReleaseHandler(int type, QkResourceReleaseHandler handler)
{
    InitHandlers();
    if (type >= 0 && type < QK_RES_PACKAGE_TYPES)
        g_release[type] = handler ? handler : BuiltInRelease(type);
}

QkResourceLoadHandler qkGetResourceLoadHandler(int type)
{
    InitHandlers();
    // Null for a type outside the package types.
    return (type >= 0 && type < QK_RES_PACKAGE_TYPES) ? g_load[type] : nullptr;
}

void qkSetResourceHeadless(bool headless)
{
    g_headless = headless;
}

bool qkResourceHeadless()
{
    return g_headless;
}

uint32_t qkResourceEntrySize(const QkPackage* package, const void* data)
{
    // Finds the entry by comparing buffer pointers rather than name hashes, so entries sharing a
    // hash each get their own size. It is linear in the entry count, and answers 0 once the
    // entry's buffer has been cleared by fix-up.
    if (!package || !data || !package->entryData)
        return 0;
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkPakEntry e;
        if (package->entryData[i] == data && qkPackageEntry(package, i, &e))
            return e.unpackedSize;
    }
    return 0;
}

bool qkIsDisplayResourceType(int type)
{
    // By kTypeNames these are Texture, Actor, Font, Splash, LightMatrix, Subtitle, Material, both
    // shaders, PostProcPipe, RenderTarget, VertexFormat and VertexBuffer. In headless mode their
    // images are freed without calling a release handler.
    switch (type)
    {
    case 0:
    case 1:
    case 3:
    case 5:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 23:
    case 29:
        return true;
    default:
        return false;
    }
}

// ---- languages ----

void qkSetLanguage(int id)
{
    // An out-of-range id leaves the language unchanged.
    if (id >= 1 && id <= 23)
        g_language = id;
}

int qkGetLanguage()
{
    return g_language;
}

const char* qkGetLanguageName(int id)
{
    // Id 0, like any id outside 1-23, answers null.
    return (id >= 1 && id <= 23) ? kLanguageCodes[id] : nullptr;
}

namespace
{
// Several ids can map to one engine language. Ids that appear in kLocales but have no row here,
// such as 0x0419, come out as 0.
struct LangRow
{
    uint16_t langId;
    uint8_t language;
};
// Rows that map to an engine language; every other id maps to 0.
const LangRow kLangRows[] = {
    {0x0809, 1},  {0x1809, 1},  {0x040C, 2},  {0x080C, 2},  {0x0C0C, 2},  {0x100C, 2},  {0x140C, 2},
    {0x180C, 2},  {0x0407, 3},  {0x0807, 3},  {0x0C07, 3},  {0x1007, 3},  {0x1407, 3},  {0x0410, 5},
    {0x040A, 4},  {0x080A, 4},  {0x0C0A, 4},  {0x100A, 4},  {0x140A, 4},  {0x180A, 4},  {0x1C0A, 4},
    {0x200A, 4},  {0x240A, 4},  {0x280A, 4},  {0x2C0A, 4},  {0x300A, 4},  {0x340A, 4},  {0x380A, 4},
    {0x3C0A, 4},  {0x400A, 4},  {0x440A, 4},  {0x480A, 4},  {0x4C0A, 4},  {0x500A, 4},  {0x0810, 5},
    {0x0413, 6},  {0x0813, 6},  {0x041D, 7},  {0x081D, 7},  {0x040B, 8},  {0x0414, 9},  {0x0814, 9},
    {0x0406, 10}, {0x0409, 11}, {0x0C09, 11}, {0x1009, 11}, {0x1409, 11}, {0x1C09, 11}, {0x2009, 11},
    {0x2409, 11}, {0x2809, 11}, {0x2C09, 11}, {0x3009, 11}, {0x3409, 11}, {0x0411, 12}, {0x0816, 13},
    {0x0416, 14}, {0x0412, 15}, {0x0404, 16}, {0x0804, 16}, {0x0C04, 16}, {0x1004, 16}, {0x1404, 16},
    {0x041E, 17}, {0x040D, 18},
};

struct LocaleRow
{
    // A null country matches any country, including none.
    const char* language;
    const char* country; // null: any
    uint16_t langId;
};
// The first match wins, so each language's country rows come before its catch-all row. "en_GB"
// gives 0x0809, while "en_US" falls through to the "en" row, 0x0409.
const LocaleRow kLocales[] = {
    {"en", "GB", 0x0809},    {"en", "IE", 0x1809},    {"en", "AU", 0x0C09},    {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409},    {"en", nullptr, 0x0409}, {"fr", "BE", 0x080C},    {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C},    {"fr", nullptr, 0x040C}, {"de", "CH", 0x0807},    {"de", "AT", 0x0C07},
    {"de", nullptr, 0x0407}, {"es", "MX", 0x080A},    {"es", nullptr, 0x0C0A}, {"it", "CH", 0x0810},
    {"it", nullptr, 0x0410}, {"nl", "BE", 0x0813},    {"nl", nullptr, 0x0413}, {"sv", "FI", 0x081D},
    {"sv", nullptr, 0x041D}, {"fi", nullptr, 0x040B}, {"nb", nullptr, 0x0414}, {"no", nullptr, 0x0414},
    {"nn", nullptr, 0x0814}, {"da", nullptr, 0x0406}, {"ja", nullptr, 0x0411}, {"pt", "BR", 0x0416},
    {"pt", nullptr, 0x0816}, {"ko", nullptr, 0x0412}, {"zh", "TW", 0x0404},    {"zh", "HK", 0x0C04},
    {"zh", nullptr, 0x0804}, {"th", nullptr, 0x041E}, {"he", nullptr, 0x040D}, {"ru", nullptr, 0x0419},
    {"pl", nullptr, 0x0415}, {"cs", nullptr, 0x0405}, {"el", nullptr, 0x0408}, {"hu", nullptr, 0x040E},
    {"tr", nullptr, 0x041F},
};
} // namespace

int qkEngineLanguageForLangId(uint32_t langId)
{
    // An id with none of the bits 0xFC00 set gets 0x0400 added: 0x0009 becomes 0x0409, which maps
    // to 11.
    if ((langId & 0xFC00) == 0)
        langId |= 0x0400;
    for (const LangRow& r : kLangRows)
        if (r.langId == langId)
            return r.language;
    return 0;
}

uint32_t qkSystemLangId()
{
    // The first variable that is set and non-empty decides, in this order.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* locale = nullptr;
    for (const char* n : names)
    {
        const char* v = std::getenv(n);
        if (v && *v)
        {
            locale = v;
            break;
        }
    }
    // No locale, "C", "C.<anything>" or "POSIX" all count as 0x0409.
    if (!locale || !std::strcmp(locale, "C") || !std::strncmp(locale, "C.", 2) ||
        !std::strcmp(locale, "POSIX"))
        return 0x0409;
    char lang[4] = {}, country[4] = {};
    size_t i = 0;
    // Takes up to 3 lowercase letters, then up to 3 uppercase letters after '_'. "pt_BR.UTF-8"
    // gives "pt" and "BR", so 0x0416 and engine language 14. The 4-byte buffers keep a terminator.
    while (i < 3 && locale[i] >= 'a' && locale[i] <= 'z')
    {
        lang[i] = locale[i];
        ++i;
    }
    if (locale[i] == '_')
        for (size_t j = 0; j < 3 && locale[i + 1 + j] >= 'A' && locale[i + 1 + j] <= 'Z'; ++j)
            country[j] = locale[i + 1 + j];
    for (const LocaleRow& r : kLocales)
        if (!std::strcmp(r.language, lang) && (!r.country || !std::strcmp(r.country, country)))
            return r.langId;
    // A locale with no row answers 0, and qkEngineLanguageForLangId turns 0 into 0x0400, which
    // also maps to 0.
    return 0;
}

int qkGetSystemLanguage()
{
    // Can answer 0, which qkSetLanguage would ignore.
    return qkEngineLanguageForLangId(qkSystemLangId());
}

// The name hash continued with "_" and the current language's code.
static uint32_t LocalisedHash(uint32_t hash)
{
    // With language 2 the hash continues with "_" and then "f".
    hash = qkNameHash("_", hash);
    int lang = qkGetLanguage();
    if (lang >= 1 && lang <= 23)
        hash = qkNameHash(kLanguageCodes[lang], hash);
    return hash;
}

// ---- registered resources ----

QkResourceRecord* qkFindResource(uint32_t nameHash, int type, uint32_t language)
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    return FindLocked(nameHash, type, language, false);
}

QkResourceRecord* qkFindResourceCurrentLanguage(uint32_t nameHash, int type)
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    return FindServingLocked(nameHash, type, qkGetLanguage());
}

QkResourceRecord* qkFindServedResource(uint32_t nameHash, int type)
{
    // Hash 0 is never served.
    if (!nameHash)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_indexLock);
    // Search order: a record whose mask serves the current language, then one added with language
    // 0, then one added with exactly 0xFFFFFFFF.
    QkResourceRecord* r = FindServingLocked(nameHash, type, qkGetLanguage());
    if (!r)
        r = FindLocked(nameHash, type, 0, false);
    if (!r)
        r = FindLocked(nameHash, type, 0xFFFFFFFFu, false);
    return r;
}

QkResourceRecord* qkFindNewestResource(uint32_t nameHash, int type)
{
    const int language = qkGetLanguage();
    // serving is 0 when the language is out of range, and then only language-0 records count.
    const uint32_t serving = language >= 1 && language <= 23 ? 1u << language : 0u;
    std::lock_guard<std::mutex> lock(g_indexLock);
    QkResourceRecord* newest = nullptr;
    auto range = g_index.equal_range(Key(nameHash, type)); // equal keys keep their order of addition
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.language == 0 || (it->second.language & serving))
            newest = it->second.record;
    return newest;
}

QkResourceRecord* qkFindLocalisedResource(int type, uint32_t baseHash)
{
    // Matches only records added with language exactly 0.
    return qkFindResource(LocalisedHash(baseHash), type, 0);
}

void qkReleaseResource(QkResourceRecord* record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(g_indexLock);
    // Removes only the index entry for this exact pointer and leaves the record itself alone. A
    // record whose hash or type changed after adding is not found, and the call does nothing.
    auto range = g_index.equal_range(Key(record->nameHash, record->type));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.record == record)
        {
            g_index.erase(it);
            return;
        }
}

void qkAddResource(QkResourceRecord* record, uint32_t value, uint32_t size, uint32_t language)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(g_indexLock);
    // An unnamed record gets a hash of its type name continued with the counter, or of "" when the
    // type has no name.
    record->flags |= QK_RESF_FROM_PACKAGE;
    if (record->nameHash == 0)
    {
        const char* name = qkResourceTypeName(record->type);
        record->nameHash = qkStrCrc32(name ? name : "", g_unnamedCounter++);
    }
    record->value = value;
    record->size = size;
    // Stored both as the exact value for qkFindResource and as the mask tested by the serving
    // lookups.
    record->languages = language;
    g_index.emplace(Key(record->nameHash, record->type), Registered{language, record});
}

void qkAddResourceOfType(QkResourceRecord* record, QkPackage*, int type, uint32_t value, uint32_t size,
                         uint32_t language)
{
    if (!record)
        return;
    // The type is cut to 8 bits, as Key does.
    record->type = uint8_t(type);
    qkAddResource(record, value, size, language);
}

int qkReleaseResourceImage(QkResourceRecord* record)
{
    // Null and type-255 records answer 0 without calling anything.
    if (!record || record->type == 255)
        return 0;
    InitHandlers();
    int type = record->type;
    void* data = record->data;
    // Ownership is read before the handler runs because the handler may delete the record.
    bool owned = !(record->flags & QK_RESF_NOT_OWNED);
    // Headless display types skip their handler: only owned data is freed, and the record stays
    // indexed.
    if (g_headless && qkIsDisplayResourceType(type))
    {
        if (owned)
            qkFreeAligned(data);
        return 1;
    }
    record->flags |= QK_RESF_RELEASING;
    // Types past the package types use DefaultRelease, which always answers 1.
    QkResourceReleaseHandler handler = type < QK_RES_PACKAGE_TYPES ? g_release[type] : DefaultRelease;
    if (!handler(record)) // the handler may have deleted the record when it answers non-zero
    {
        // On refusal the flag is cleared and the data kept, answering 0.
        record->flags &= uint8_t(~QK_RESF_RELEASING);
        return 0;
    }
    if (owned)
        qkFreeAligned(data);
    return 1;
}

int qkResourceCount()
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    // Counts index entries, not distinct records.
    return int(g_index.size());
}

void qkClearResources()
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    // Only the index and the dictionary list are emptied; no record or image is released here.
    g_index.clear();
    g_dictionaries.clear();
}

void qkSetLanguageFiltering(bool on)
{
    g_languageFiltering = on;
}

void qkSetEntryFilter(QkEntryFilter filter, void* user)
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    g_entryFilter = filter;
    g_entryFilterUser = user;
}

// False for a bad index. With language filtering on, a non-Dictionary entry whose language mask
// lacks the current language is refused, while mask 0 passes. The user filter then runs with
// g_indexLock held, so it must not call functions here that take that lock. Finally the entry is
// refused when a record with the same hash, type and exact language already holds data; unknown
// tags skip that last test.
bool qkResourceWantsEntry(const QkPackage* package, uint32_t index)
{
    QkPakEntry e;
    if (!qkPackageEntry(package, index, &e))
        return false;
    int type = qkResourceTypeIndex(e.tag);
    int lang = qkGetLanguage();
    if (g_languageFiltering && type != QK_RES_DICTIONARY && e.languages != 0 && !(e.languages & (1u << lang)))
        return false;
    std::lock_guard<std::mutex> lock(g_indexLock);
    if (g_entryFilter && !g_entryFilter(package, index, g_entryFilterUser))
        return false;
    QkResourceRecord* held = type >= 0 ? FindLocked(e.nameHash, type, e.languages, true) : nullptr;
    return !(held && held->data);
}

namespace
{
// Atomic so the setters and getters may run on any thread.
std::atomic<QkLipSyncLoader> g_lipSyncLoader{nullptr};
std::atomic<QkLipSyncRelease> g_lipSyncRelease{nullptr};
} // namespace

void qkSetLipSyncRelease(QkLipSyncRelease release)
{
    g_lipSyncRelease = release;
}

QkLipSyncRelease qkGetLipSyncRelease()
{
    return g_lipSyncRelease.load();
}

void qkSetLipSyncLoader(QkLipSyncLoader loader)
{
    g_lipSyncLoader = loader;
}

QkLipSyncLoader qkGetLipSyncLoader()
{
    return g_lipSyncLoader.load();
}

namespace
{
// A plain pointer, set and read on the main thread like the pass itself.
QkFixupInterrupt g_fixupInterrupt = nullptr; // main thread, as the pass
} // namespace

void qkSetFixupInterrupt(QkFixupInterrupt interrupt)
{
    g_fixupInterrupt = interrupt;
}

// A record already indexed with the same hash, type and exact language wins: the package's bytes
// are freed and its slot points at that record unless already set. Otherwise the type's load
// handler makes a record, which is indexed and takes the slot and the bytes. Answers the entries
// handled, counting held ones and those the handler turned down, but not entries with no bytes.
int qkFixupPackageEntries(QkPackage* package, int type, const char* eventName)
{
    uint32_t tag = qkResourceTypeTag(type);
    // Types without a tag, a null package or a package with no entry buffers answer 0.
    if (!package || !tag || !package->entryData)
        return 0;
    InitHandlers();
    int handled = 0;
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkPakEntry e;
        qkPackageEntry(package, i, &e);
        if (e.tag != tag)
            continue;
        // Checked before each entry of this type. A true answer ends the pass with the count so
        // far.
        if (g_fixupInterrupt && g_fixupInterrupt())
            break;
        QkResourceRecord* held;
        {
            std::lock_guard<std::mutex> lock(g_indexLock);
            held = FindLocked(e.nameHash, type, e.languages, true);
        }
        uint8_t*& data = package->entryData[i];
        if (held)
        {
            // When the held record already owns these very bytes, from an earlier fix-up of this
            // entry, they are kept.
            if (held->data != data)
            {
                if (!package->slots[i])
                    package->slots[i] = held;
                qkFreeAligned(data);
                data = nullptr;
            }
            ++handled;
            continue;
        }
        if (!data)
            continue;
        // keep starts at 1. A handler that sets it to 0 has the bytes freed right after it
        // returns.
        int keep = 1;
        QkResourceRecord* rec = g_load[type](package, eventName, e.nameHash, &keep, data);
        ++handled;
        if (!rec)
            continue;
        // Records of other types take their display name from the package's own dictionary.
        if (package->dictionary && type != QK_RES_DICTIONARY)
            rec->displayName = qkLookupDictionary(e.nameHash, package->dictionary);
        rec->nameHash = e.nameHash;
        rec->type = uint8_t(type);
        rec->data = data;
        if (!keep)
        {
            qkFreeAligned(data);
            rec->data = nullptr;
        }
        // qkAddResource overwrites value, size and languages with the entry's words.
        qkAddResource(rec, e.value, e.unpackedSize, e.languages);
        // The first dictionary fixed up becomes the package's own.
        if (type == QK_RES_DICTIONARY && !package->dictionary)
            package->dictionary = rec;
        // Running totals of fixed-up bytes (0x3C) and entries (0x40) kept in the header.
        qkPackageSetHeaderWord(package, QK_PAKH_FIXED_BYTES,
                               qkPackageHeaderWord(package, QK_PAKH_FIXED_BYTES) + e.unpackedSize);
        qkPackageSetHeaderWord(package, QK_PAKH_FIXED_ENTRIES,
                               qkPackageHeaderWord(package, QK_PAKH_FIXED_ENTRIES) + 1);
        package->slots[i] = rec;
        // The bytes now belong to the record or were freed, so clearing the buffer keeps the
        // package from freeing them again when it unloads.
        data = nullptr;
    }
    return handled;
}

const char* qkLookupDictionary(uint32_t key, const QkResourceRecord* dictionary)
{
    std::lock_guard<std::mutex> lock(g_indexLock);
    // With a dictionary given, only that one is searched, and null comes back if it is not a
    // Dictionary record. Without one, the first hit across all dictionaries in load order wins.
    // The text lives in the dictionary's bytes.
    if (dictionary)
    {
        if (dictionary->type != QK_RES_DICTIONARY)
            return nullptr;
        const auto& map = static_cast<const DictionaryRecord*>(dictionary)->map;
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }
    for (QkResourceRecord* d : g_dictionaries)
    {
        const auto& map = static_cast<const DictionaryRecord*>(d)->map;
        auto it = map.find(key);
        if (it != map.end())
            return it->second;
    }
    return nullptr;
}

// ---- shared resources ----

QkResourceRecord* qkFindSharedResource(uint32_t key, int kind, int language)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    QkSharedEntry* e = FindSharedLocked(key, kind, language);
    return e ? e->record : nullptr;
}

QkResourceRecord* qkAddRefSharedResource(uint32_t key, int kind, int language)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    QkSharedEntry* e = FindSharedLocked(key, kind, language);
    if (!e)
        return nullptr;
    // The reference count saturates at 0xFFFF rather than wrapping.
    if (e->refs < 0xFFFF)
        e->refs++;
    return e->record;
}

void qkAddSharedResource(uint32_t key, int kind, int language, QkResourceRecord* record)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // Released entries are purged here, before the insert, so their room is reused.
    if (g_releasedShared)
    {
        g_shared.erase(std::remove_if(g_shared.begin(), g_shared.end(),
                                      [](const QkSharedEntry& e) { return (e.word & 0xF) == 8; }),
                       g_shared.end());
        g_releasedShared = 0;
    }
    // When the table is full or memory cannot be had, the record is not added and the caller is
    // not told; the Reserve is capped at 1 << 20 entries.
    if (g_shared.size() >= g_sharedCapacity || !g_shared.Reserve(std::min(g_sharedCapacity, 1u << 20)))
    {
        qkLog("qkAddSharedResource: table full (%u)\n", g_sharedCapacity);
        return;
    }
    // A new entry starts with one reference.
    QkSharedEntry entry{record, key, 1, SharedWord(kind, language)};
    // upper_bound places the entry after any with an equal key, keeping the key order
    // FindSharedLocked relies on.
    auto at = std::upper_bound(g_shared.begin(), g_shared.end(), key,
                               [](uint32_t k, const QkSharedEntry& e) { return k < e.key; });
    g_shared.insert(at, entry);
}

int qkReleaseSharedResource(uint32_t key, int kind, int language, QkResourceRecord** out)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    if (out)
        *out = nullptr;
    QkSharedEntry* e = FindSharedLocked(key, kind, language);
    if (!e)
        return 0;
    // An entry already at 0 is left as it is. Dropping to 0 sets kind 8, so lookups under the old
    // kind miss it until the next add purges it, and the record is handed out once for the caller
    // to free. Answers 1 whenever the entry was found.
    if (e->refs > 0 && --e->refs == 0)
    {
        e->word = uint16_t((e->word & ~0xF) | 8);
        g_releasedShared++;
        if (out)
            *out = e->record;
    }
    return 1;
}

void qkSetStreamWindowSettings(uint32_t windowSize, uint32_t sharedCapacity, uint32_t alignment)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // A 0 argument keeps the current value, and the window is capped at QK_PAK_MAX_WINDOW.
    // Alignment only grows, and only to a power of two up to 4096: with 128 set, 64 is ignored and
    // 256 accepted.
    if (windowSize)
        g_windowSize = std::min(windowSize, QK_PAK_MAX_WINDOW);
    if (sharedCapacity)
        g_sharedCapacity = sharedCapacity;
    if (alignment > g_globalAlignment && (alignment & (alignment - 1)) == 0 && alignment <= 4096)
        g_globalAlignment = alignment;
}

uint32_t qkGlobalAlignment()
{
    return g_globalAlignment;
}

uint32_t qkDefaultWindowSize()
{
    return g_windowSize;
}

void qkSetSharedResourceStorage(QkSharedEntry* entries, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // Attaching drops the entries already held, so it belongs before any qkAddSharedResource.
    g_shared.Attach(entries, capacity);
    g_releasedShared = 0;
}

uint32_t qkSharedResourceCapacity()
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    return g_sharedCapacity;
}

void qkResetSharedResources()
{
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // Reserve keeps an attached block that is large enough and otherwise allocates.
    g_shared.clear();
    g_shared.Reserve(std::min(g_sharedCapacity, 1u << 20));
    g_releasedShared = 0;
}

// ---- deferred reads ----

int qkQueueResourceRead(QkPackage* package, QkDeferredRead* record)
{
    // Every call raises the count mirrored in header word 0x2C, even for a zero-length record,
    // which is counted but not queued. The list is kept sorted by position, and equal positions
    // stay in queueing order. Answers 1 when queued.
    if (!package || !record)
        return 0;
    std::lock_guard<std::mutex> lock(g_deferredLock);
    package->deferredCount++;
    qkPackageSetHeaderWord(package, QK_PAKH_DEFERRED_COUNT, package->deferredCount);
    if (record->length == 0)
        return 0;
    QkDeferredRead** link = &package->deferred;
    while (*link && (*link)->position <= record->position)
        link = &(*link)->next;
    record->next = *link;
    *link = record;
    return 1;
}

void qkCountSharedResource(QkPackage* package)
{
    // Counts toward the same total as queued reads without adding anything to the list.
    if (!package)
        return;
    std::lock_guard<std::mutex> lock(g_deferredLock);
    package->deferredCount++;
    qkPackageSetHeaderWord(package, QK_PAKH_DEFERRED_COUNT, package->deferredCount);
}

void qkSetDeferredFinishHandler(int kind, QkDeferredFinish handler)
{
    // Kinds 1-4 only; a null handler clears that kind's slot.
    if (kind < 1 || kind > 4)
        return;
    std::lock_guard<std::mutex> lock(g_deferredLock);
    g_deferredFinish[kind] = handler;
}

void qkFinishDeferredResources(QkPackage* package)
{
    if (!package)
        return;
    // The handlers are copied under the lock and called outside it, so a handler may itself set
    // handlers without deadlocking. Records of other kinds, or with no handler, are passed over,
    // and the list is left unchanged.
    QkDeferredFinish finish[5];
    {
        std::lock_guard<std::mutex> lock(g_deferredLock);
        std::copy(g_deferredFinish, g_deferredFinish + 5, finish);
    }
    for (QkDeferredRead* r = package->deferred; r; r = r->next)
        if (r->kind >= 1 && r->kind <= 4 && finish[r->kind])
            finish[r->kind](r->kind, r);
}
