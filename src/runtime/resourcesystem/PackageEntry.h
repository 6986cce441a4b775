// One known package of the package handler: its request slots, list links, state, flags and loader context.
#pragma once

#include <cstdint>

struct QkPackage;
struct KernelHeap;
class CFResource;
struct PackageEventRecord;

// Called with every event of one package (or of every package, for the handler's global callbacks).
using PackageCallbackFn = void (*)(const PackageEventRecord& record, void* user);

struct PackageCallback
{
    PackageCallbackFn fn;
    void* user;
};

struct PackageEventRecord
{
    struct PackageEntry* entry;
    uint32_t nameHash;
    int32_t event;
    char text[12]; // the event number as "%d"
};

enum : uint8_t
{
    PKG_STATE_IDLE = 0,
    PKG_STATE_LOADING = 1,
    PKG_STATE_LOADED = 2,
    PKG_STATE_FIXUP = 3, // loaded, fix-up still running
};

enum : uint32_t
{
    PKG_KEEP_CONTEXT = 0x1,
    PKG_NOT_FOUND = 0x4,
    PKG_NO_CONTEXT_NEEDED = 0x8,
    PKG_LOCALISED = 0x10,
    PKG_RELEASE_WHEN_IDLE = 0x20,
    PKG_NO_ROOM = 0x40,
    PKG_IN_USE = 0x80,
    PKG_UNAVAILABLE = 0x400,
    PKG_PREEMPTIBLE = 0x800,
    PKG_NO_BIND = 0x1000,
    PKG_NO_LOWER_UNLOAD = 0x2000,
    PKG_FAILED = 0x4000,
    PKG_BINDS_ALL = 0x8000,
};

constexpr int PKG_EMPTY_PRIORITY = 6;
constexpr uintptr_t PKG_EMPTY_OWNER = 0xdeadbeef;
constexpr uint32_t PKG_SIZE_UNAVAILABLE = 0x7fffffff;
constexpr int PKG_PATH_SIZE = 260;

struct PackageEntry
{
    struct Request
    {
        void* owner;
        int32_t priority;
    };

    PackageCallback* callbacks = nullptr;
    uint32_t callbackCount = 0;
    uint32_t callbackCapacity = 0;
    PackageEntry* next = nullptr;
    PackageEntry* prev = nullptr;
    char name[PKG_PATH_SIZE] = {};
    uint32_t nameHash = 0;
    int32_t priority = 0;
    QkPackage* context = nullptr;
    uint32_t fileSize = 0;
    void* owningMode = nullptr;
    CFResource* properties = nullptr;
    int32_t language = 0;
    int32_t sizeLanguage = 0;
    uint64_t loadStartTick = 0;
    float loadSeconds = 0.0f;
    QkPackage* archive = nullptr; // container to load from (null: from disk, with the free-space check)
    uint32_t loaderWords[3] = {};
    KernelHeap* heap = nullptr;
    Request requests[3];
    uint8_t state = PKG_STATE_IDLE;
    uint32_t flags = 0;
    bool userName = false; // named by the user (command line): opened as given
    uintptr_t loadToken = 0;  // value of the running loader request
    uint32_t recordCount = 0; // warehouse records this package provides
    struct PackageRecords* records = nullptr;

    // Sizes the callback vector; 0 frees it.
    bool ReserveResources(uint32_t count);
    bool AddCallback(PackageCallbackFn fn, void* user);
    void RemoveCallback(PackageCallbackFn fn, void* user);
    // name with the language's folder inserted before the file name when localised.
    static bool BuildPath(const char* name, char* buffer, int size, bool localised, int language);
    // Cached size of name + ".pc" for the entry's language (0 missing, 0x7fffffff unavailable).
    uint32_t GetFileSize(const char* path);
    void SetLocalised(bool localised, int language, bool refresh, bool checkFiles);
    // The same with the current language.
    void SetLocalisedCurrent(bool localised, bool refresh, bool checkFiles);
    void ClearRequests();
    bool Idle() const { return state == PKG_STATE_IDLE; }
    // Loaded, or carrying any flag of the mask.
    bool IsLoadedOr(uint32_t mask) const { return state == PKG_STATE_LOADED || (flags & mask) != 0; }
    // 1 when the entry's heap has room for its package file (clears PKG_NO_ROOM); else sets PKG_NO_ROOM,
    // gives the mode stack package event 7 for the entry, and answers 0. Lives with the handler, whose
    // free-space query and mode hook it uses.
    int CheckMemory();
};
