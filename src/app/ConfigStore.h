// The configuration store: the command line's key=value items, read through typed getters.
#pragma once

#include <cstdint>

struct ConfigEntry
{
    char name[32];     // the key as written, cut to 31 characters
    uint32_t nameHash; // case-insensitive hash of the whole key
    char* heapValue;   // values longer than 7 characters
    char inlineValue[8];

    const char* Value() const { return heapValue ? heapValue : inlineValue; }
};

class ConfigStore
{
  public:
    ConfigStore() = default;
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // The one store. Create makes it (replacing none), Destroy clears and deletes it. Main thread only.
    static ConfigStore* Create();
    static void Destroy();
    static ConfigStore* Instance();

    // Getters over the one store: long name first, then short name (may be null), then the default.
    // Without a store they answer the default.
    static const char* GetString(const char* longName, const char* shortName, const char* defaultValue);
    // A count option (FindConfigCountRange) given outside its range is logged and reads as the default.
    static int32_t GetInt(const char* longName, const char* shortName, int32_t defaultValue);
    static float GetFloat(const char* longName, const char* shortName, float defaultValue);
    // Repeated keys, in order, from position (start at 0); position becomes the entry index + 1.
    static const char* GetNext(const char* name, int32_t* position);
    static int32_t GetNextInt(const char* name, int32_t* position);
    static const ConfigEntry* FindEntry(const char* name, int32_t* position);
    static void Set(const char* key, const char* value, bool replace);
    static void SetInt(const char* key, int32_t value, bool replace);
    static void AddItem(const char* text);
    static void ReadCommandLine();
    static void Clear();

    // The same on this store.
    const char* FindString(const char* longName, const char* shortName, const char* defaultValue) const;
    const ConfigEntry* Find(const char* name, int32_t* position) const;
    void SetValue(const char* key, const char* value, bool replace);
    void Add(const char* text);
    // Items as the command line gives them, each one item; empty pieces are ignored. A relative value
    // of an option naming a file or folder becomes absolute against the working directory
    // (ResolveCommandLinePath); Add keeps values as given.
    void ReadItems(int count, char* const* items);
    void ClearAll();
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    const ConfigEntry& Entry(int32_t index) const { return m_entries[index]; }

  private:
    void AddPieces(const char* text, bool fromCommandLine);
    void Append(const char* key, int keyLength, const char* value, int valueLength);
    void AppendFromCommandLine(const char* key, int keyLength, const char* value, int valueLength);

    ConfigEntry* m_entries = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// The range of an option that sizes a table, a pool or the display, by long name (any case); null
// for other options.
struct ConfigCountRange
{
    const char* longName;
    int32_t minimum;
    int32_t maximum;
};
const ConfigCountRange* FindConfigCountRange(const char* longName);

// The decimal conversions of the getters: leading blanks, an optional sign, digits; 0 without digits.
int32_t ConfigTextToInt(const char* text);
float ConfigTextToFloat(const char* text);
