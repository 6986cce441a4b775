// Package entry: callback vector, localised paths and the cached package-file size.
#include "runtime/resourcesystem/PackageEntry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

bool PackageEntry::ReserveResources(uint32_t count)
{
    // A count of 0 frees the vector and zeroes both counters.
    if (count == 0)
    {
        qkFree(callbacks);
        callbacks = nullptr;
        callbackCount = callbackCapacity = 0;
        return true;
    }
    // The vector is capped at 0x10000 entries.
    if (count > 0x10000)
        return false;
    auto* grown = static_cast<PackageCallback*>(
        qkReallocate(callbacks, count * sizeof(PackageCallback), qkAllocDesc(QK_AD_SHARED_PACKAGE_DATA)));
    // On failure the pointer and counters are left untouched.
    if (!grown)
        return false;
    callbacks = grown;
    callbackCapacity = count;
    // Shrinking below the count drops the callbacks past the new end.
    if (callbackCount > count)
        callbackCount = count;
    return true;
}

bool PackageEntry::AddCallback(PackageCallbackFn fn, void* user)
{
    if (!fn)
        return false;
    // The same {fn, user} pair is not added twice; the same fn with another user is a separate
    // entry.
    for (uint32_t i = 0; i < callbackCount; ++i)
        if (callbacks[i].fn == fn && callbacks[i].user == user)
            return true;
    // Capacity doubles from 4 (4, 8, 16, …) until 0x10000; the next request, 0x20000, is refused.
    if (callbackCount == callbackCapacity && !ReserveResources(callbackCapacity ? callbackCapacity * 2 : 4))
        return false;
    callbacks[callbackCount++] = {fn, user};
    return true;
}

void PackageEntry::RemoveCallback(PackageCallbackFn fn, void* user)
{
    for (uint32_t i = 0; i < callbackCount; ++i)
        if (callbacks[i].fn == fn && callbacks[i].user == user)
        {
            // Shifting keeps the callbacks in order; only the first match is removed and an absent
            // pair is ignored.
            std::memmove(callbacks + i, callbacks + i + 1, (callbackCount - i - 1) * sizeof(PackageCallback));
            --callbackCount;
            return;
        }
}

bool PackageEntry::BuildPath(const char* name, char* buffer, int size, bool localised, int language)
{
    if (!name || !buffer || size <= 0)
        return false;
    int n;
    // With language name L, "a/b/file" becomes "a/b/L/file" and "file" becomes "L/file".
    const char* lang = localised ? qkGetLanguageName(language) : nullptr;
    if (!lang)
        n = std::snprintf(buffer, size_t(size), "%s", name);
    else if (const char* slash = std::strrchr(name, '/'))
        n = std::snprintf(buffer, size_t(size), "%.*s/%s%s", int(slash - name), name, lang, slash);
    else
        n = std::snprintf(buffer, size_t(size), "%s/%s", lang, name);
    // A truncated path answers false.
    return n >= 0 && n < size;
}

uint32_t PackageEntry::GetFileSize(const char* path)
{
    // Cached only when it is a real size measured for the current language; 0 (missing) is
    // measured again on each call.
    if (fileSize != 0 && fileSize != 0x7fffffff && sizeLanguage == language)
        return fileSize;
    char file[PKG_PATH_SIZE + 4];
    // An over-long path answers unavailable without touching the cache.
    if (std::snprintf(file, sizeof file, "%s.pc", path) >= int(sizeof file))
        return 0x7fffffff;
    uint64_t bytes = 0;
    if (archive)
    {
        // An archive entry of size 0 is reported as 1, so it is not taken for missing.
        int index = qkFindPackageEntry(archive, qkStrCrc32(file));
        QkPakEntry e;
        if (index < 0 || !qkPackageEntry(archive, uint32_t(index), &e))
            bytes = 0;
        else
            bytes = e.unpackedSize ? e.unpackedSize : 1;
    }
    else
    {
        FILE* f = nullptr;
        char found[512];
        // Any result other than 1 or 2, or a failed seek, leaves 0: missing.
        int rc = qkOpenFile(file, &f, found, sizeof found, userName ? uint32_t(QK_OPENF_USER_NAME) : 0u);
        if (rc == 2)
            return 0x7fffffff; // the file system is busy: ask again later
        if (rc == 1 && f)
        {
            if (std::fseek(f, 0, SEEK_END) == 0)
            {
                long end = std::ftell(f);
                bytes = end > 0 ? uint64_t(end) : 0;
            }
            std::fclose(f);
        }
    }
    // Capped at 0x7ffffffe, so a real size can never equal the unavailable marker.
    fileSize = bytes >= 0x7fffffff ? 0x7ffffffe : uint32_t(bytes);
    sizeLanguage = language;
    return fileSize;
}

void PackageEntry::SetLocalised(bool localised, int lang, bool refresh, bool checkFiles)
{
    // When the flag already matches, the language is not updated either.
    if (((flags & PKG_LOCALISED) != 0) == localised)
        return;
    flags = localised ? (flags | PKG_LOCALISED) : (flags & ~PKG_LOCALISED);
    language = lang;
    if (refresh && checkFiles)
    {
        char path[PKG_PATH_SIZE];
        // Zeroed so GetFileSize cannot answer from the cache.
        fileSize = 0;
        if (BuildPath(name, path, sizeof path, localised, lang))
            GetFileSize(path);
    }
}

void PackageEntry::SetLocalisedCurrent(bool localised, bool refresh, bool checkFiles)
{
    SetLocalised(localised, qkGetLanguage(), refresh, checkFiles);
}

void PackageEntry::ClearRequests()
{
    // Every slot gets the empty owner and priority, and the entry's priority goes back to 0.
    for (Request& r : requests)
        r = {reinterpret_cast<void*>(PKG_EMPTY_OWNER), PKG_EMPTY_PRIORITY};
    priority = 0;
}
