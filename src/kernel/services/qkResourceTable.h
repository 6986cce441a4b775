// Kernel resource table: type tags, fix-up and release handlers, the registered-resource index,
// the shared resource table, dictionaries and the language settings.
#pragma once

#include <cstddef>
#include <cstdint>

struct QkPackage;

enum : int
{
    QK_RES_TEXTURE = 0,
    QK_RES_STRINGTABLE = 4,
    QK_RES_STREAMDATA = 9,
    QK_RES_SOUNDPATCHOLD = 12,
    QK_RES_DICTIONARY = 37,
    QK_RES_PACKAGE_TYPES = 38, // ids 0-37 travel in packages
    QK_RES_DATA = 38,
    QK_RES_CUSTOM = 44,
    QK_RES_COUNT = 45,
    QK_RES_ALL = 46,
};

// Resource record flags.
enum : uint8_t
{
    QK_RESF_NOT_OWNED = 0x10,
    QK_RESF_FROM_PACKAGE = 0x20,
    QK_RESF_RELEASING = 0x40,
};

// The part of a resource record the kernel touches. data is the entry memory handed to the
// fix-up handler; it moves into the record and is freed on release unless QK_RESF_NOT_OWNED.
struct QkResourceRecord
{
    uint32_t nameHash = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t languages = 0;
    uint32_t value = 0;
    uint32_t size = 0;
    const char* displayName = nullptr;
    void* data = nullptr;
};

// A fix-up handler turns an entry's bytes into a record (or answers none).
using QkResourceLoadHandler = QkResourceRecord* (*)(QkPackage* package, const char* eventName,
                                                    uint32_t nameHash, int* keep, void* data);
// A release handler answers non-zero when the record's memory may be freed.
using QkResourceReleaseHandler = int (*)(QkResourceRecord* record);

int qkResourceTypeIndex(uint32_t tag);          // 0-37, or -1
uint32_t qkResourceTypeTag(int type);           // 0 for ids without a tag
const char* qkResourceTypeName(int type);       // "." for QK_RES_ALL, null outside the table
uint32_t qkResourceTypeAlignment(uint32_t tag); // 16 for "CMES", else 4
extern const uint8_t qkFixupOrder[QK_RES_PACKAGE_TYPES];

// Null puts back the kernel's own handler of the type (string tables, dictionaries), or none.
void qkSetResourceLoadHandler(int type, QkResourceLoadHandler handler);
void qkSetResourceReleaseHandler(int type, QkResourceReleaseHandler handler);
QkResourceLoadHandler qkGetResourceLoadHandler(int type);
// Unpacked size of the package entry whose bytes are data (what a fix-up handler is given); 0 when none.
uint32_t qkResourceEntrySize(const QkPackage* package, const void* data);

// Display without a device: records of the display's types are neither fixed up nor released through
// their handlers. Set by the display layer.
void qkSetResourceHeadless(bool headless);
bool qkResourceHeadless();
bool qkIsDisplayResourceType(int type);

// Languages 1-23; 0 means none.
void qkSetLanguage(int id);
int qkGetLanguage();
const char* qkGetLanguageName(int id);
int qkEngineLanguageForLangId(uint32_t langId); // bare primary ids get sublanguage 1 first
uint32_t qkSystemLangId();                      // from the locale (LC_ALL, LC_MESSAGES, LANG)
int qkGetSystemLanguage();

// Registered-resource index keyed by (name hash, type, language).
QkResourceRecord* qkFindResource(uint32_t nameHash, int type, uint32_t language);
QkResourceRecord* qkFindResourceCurrentLanguage(uint32_t nameHash, int type);
// The current language's record, else one of no language, else one marked for every language.
QkResourceRecord* qkFindServedResource(uint32_t nameHash, int type);
// The record of that name added last, neutral or serving the current language: the one of the package
// loaded most recently, whose users are freed no later than that package's.
QkResourceRecord* qkFindNewestResource(uint32_t nameHash, int type);
QkResourceRecord* qkFindLocalisedResource(int type, uint32_t baseHash);
void qkReleaseResource(QkResourceRecord* record);
void qkAddResource(QkResourceRecord* record, uint32_t value, uint32_t size, uint32_t language);
void qkAddResourceOfType(QkResourceRecord* record, QkPackage* package, int type, uint32_t value,
                         uint32_t size, uint32_t language);
int qkReleaseResourceImage(QkResourceRecord* record);
int qkResourceCount();
void qkClearResources(); // forgets every registration (shut-down and tests)

// Entry filter of package loads: language filtering and an optional callback.
using QkEntryFilter = bool (*)(const QkPackage* package, uint32_t index, void* user);
void qkSetLanguageFiltering(bool on);
void qkSetEntryFilter(QkEntryFilter filter, void* user);
bool qkResourceWantsEntry(const QkPackage* package, uint32_t index);

// Fixes up every entry of one type; answers the number handled.
int qkFixupPackageEntries(QkPackage* package, int type, const char* eventName);
// Asked before each entry is fixed up: true stops the pass there (a quit is pending and the main thread
// must get back to its message pump); the entries left stay unfixed. Null: never stops.
using QkFixupInterrupt = bool (*)();
void qkSetFixupInterrupt(QkFixupInterrupt interrupt);

// Run by the fix-up pass just before the entries of type 8 (the audio layer's lip-sync arrays); null: none.
using QkLipSyncLoader = int (*)(QkPackage* package);
void qkSetLipSyncLoader(QkLipSyncLoader loader);
QkLipSyncLoader qkGetLipSyncLoader();
// Run as a package unloads: the records its lip-sync array made go with it; null: none.
using QkLipSyncRelease = void (*)(QkPackage* package);
void qkSetLipSyncRelease(QkLipSyncRelease release);
QkLipSyncRelease qkGetLipSyncRelease();

// Dictionary resources: stored as u32 count, then count pairs {u32 key, u32 text offset from the start}.
const char* qkLookupDictionary(uint32_t key, const QkResourceRecord* dictionary);

// Shared resources.
struct QkSharedEntry
{
    QkResourceRecord* record;
    uint32_t key;
    uint16_t refs;
    uint16_t word; // kind (bits 0-3; 8 released) | language << 4
};
QkResourceRecord* qkFindSharedResource(uint32_t key, int kind, int language);
QkResourceRecord* qkAddRefSharedResource(uint32_t key, int kind, int language);
void qkAddSharedResource(uint32_t key, int kind, int language, QkResourceRecord* record);
int qkReleaseSharedResource(uint32_t key, int kind, int language, QkResourceRecord** out);
void qkSetStreamWindowSettings(uint32_t windowSize, uint32_t sharedCapacity, uint32_t alignment);
uint32_t qkGlobalAlignment();
uint32_t qkDefaultWindowSize();
void qkResetSharedResources(); // empties the table with the configured capacity
// Entries for the shared-resource table: the kernel's start-up gives it room in the default
// decompression window's block (null detaches; the entries are dropped either way).
void qkSetSharedResourceStorage(QkSharedEntry* entries, uint32_t capacity);
uint32_t qkSharedResourceCapacity(); // the configured capacity

// Deferred reads of a package's streamed part.
struct QkDeferredRead
{
    uint64_t position = 0; // from the start of the streamed part
    void* destination = nullptr;
    void* destination2 = nullptr; // optional second copy
    uint32_t storedSize = 0;      // below length: zlib data
    uint32_t length = 0;
    QkDeferredRead* next = nullptr;
    int kind = 0;
    void* object = nullptr;
};
int qkQueueResourceRead(QkPackage* package, QkDeferredRead* record);
void qkCountSharedResource(QkPackage* package);
using QkDeferredFinish = void (*)(int kind, QkDeferredRead* record);
// One completion handler per read kind 1-4 (3: collision-mesh payloads); null clears the slot.
void qkSetDeferredFinishHandler(int kind, QkDeferredFinish handler);
void qkFinishDeferredResources(QkPackage* package);
